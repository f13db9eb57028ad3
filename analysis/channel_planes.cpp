// SPDX-License-Identifier: MIT
#include "channel_planes.h"

#include "vector_pixels.h"

namespace channel_planes {
namespace {


// out = (word & keep) | set: the one step of every channel picture.
template <std::uint32_t keep, std::uint32_t set>
struct MaskOp {
    VEXLOR_AVX2 static void Eight(const std::uint8_t* bgr, std::uint32_t* out) {
        using namespace avx2;
        // `keep` has a zero top byte in every picture, so the top byte of the result comes from
        // `set`, whatever the load leaves there.
        Store(out, _mm256_or_si256(_mm256_and_si256(LoadEight(bgr), Splat(keep)), Splat(set)));
    }
    VEXLOR_AVX512 static void Sixteen(const std::uint8_t* bgr, std::uint32_t* out) {
        using namespace avx512;
        Store(out, _mm512_or_si512(_mm512_and_si512(LoadSixteen(bgr), Splat(keep)), Splat(set)));
    }
};

// The seven kernels of one vector unit, whose `Kernel` makes a row kernel of an op.
template <template <class, RowKernel> class VectorRow>
void SetVectorKernels(RowKernels& k) {
    // Each op is paired with the plain row of the same picture; the two must give the same words,
    // or a picture would depend on the processor.
    k.source = VectorRow<MaskOp<0x00ffffff, 0xff000000>, PlainRow<Source>>::kernel;
    k.red = VectorRow<MaskOp<0x00ff0000, 0xff000000>, PlainRow<Red>>::kernel;
    k.green = VectorRow<MaskOp<0x0000ff00, 0xff000000>, PlainRow<Green>>::kernel;
    k.blue = VectorRow<MaskOp<0x000000ff, 0xff000000>, PlainRow<Blue>>::kernel;
    // Setting a channel to 255 needs no clearing first, so the CMY ops keep all three colour
    // bytes: for cyan, 0x00123456 becomes 0xff12ffff.
    k.cyan = VectorRow<MaskOp<0x00ffffff, 0xff00ffff>, PlainRow<Cyan>>::kernel;
    k.magenta = VectorRow<MaskOp<0x00ffffff, 0xffff00ff>, PlainRow<Magenta>>::kernel;
    k.yellow = VectorRow<MaskOp<0x00ffffff, 0xffffff00>, PlainRow<Yellow>>::kernel;
}

}  // namespace

// Writes only its own seven members, so hsv_planes::SetKernels can fill its three in the same
// RowKernels before or after.
void SetKernels(RowKernels& k, VectorUnit unit) {
    if (unit == VectorUnit::Avx2) return SetVectorKernels<avx2::Kernel>(k);
    if (unit == VectorUnit::Avx512) return SetVectorKernels<avx512::Kernel>(k);
    k.source = PlainRow<Source>;
    k.red = PlainRow<Red>;
    k.green = PlainRow<Green>;
    k.blue = PlainRow<Blue>;
    k.cyan = PlainRow<Cyan>;
    k.magenta = PlainRow<Magenta>;
    k.yellow = PlainRow<Yellow>;
}

}  // namespace channel_planes
