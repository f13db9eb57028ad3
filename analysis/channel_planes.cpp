#include "channel_planes.h"

#include "vector_pixels.h"

namespace channel_planes {
namespace {

using Colour = std::uint32_t (*)(std::uint8_t r, std::uint8_t g, std::uint8_t b);

template <Colour colour>
void Row(const std::uint8_t* bgr, std::uint32_t* out, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x, bgr += 3) out[x] = colour(bgr[2], bgr[1], bgr[0]);
}

// out = (word & keep) | set: the one step of every channel picture.
template <std::uint32_t keep, std::uint32_t set>
struct MaskOp {
    VEXLOR_AVX2 static void Eight(const std::uint8_t* bgr, std::uint32_t* out) {
        using namespace avx2;
        Store(out, _mm256_or_si256(_mm256_and_si256(LoadEight(bgr), Splat(keep)), Splat(set)));
    }
};

}  // namespace

void SetPortableKernels(RowKernels& k) {
    k.source = Row<Source>;
    k.red = Row<Red>;
    k.green = Row<Green>;
    k.blue = Row<Blue>;
    k.cyan = Row<Cyan>;
    k.magenta = Row<Magenta>;
    k.yellow = Row<Yellow>;
}

bool SetAvx2Kernels(RowKernels& k) {
    if (!__builtin_cpu_supports("avx2")) return false;
    k.source = avx2::Row<MaskOp<0x00ffffff, 0xff000000>, Row<Source>>;
    k.red = avx2::Row<MaskOp<0x00ff0000, 0xff000000>, Row<Red>>;
    k.green = avx2::Row<MaskOp<0x0000ff00, 0xff000000>, Row<Green>>;
    k.blue = avx2::Row<MaskOp<0x000000ff, 0xff000000>, Row<Blue>>;
    k.cyan = avx2::Row<MaskOp<0x00ffffff, 0xff00ffff>, Row<Cyan>>;
    k.magenta = avx2::Row<MaskOp<0x00ffffff, 0xffff00ff>, Row<Magenta>>;
    k.yellow = avx2::Row<MaskOp<0x00ffffff, 0xffffff00>, Row<Yellow>>;
    return true;
}

}  // namespace channel_planes
