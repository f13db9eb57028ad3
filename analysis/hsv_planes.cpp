// SPDX-License-Identifier: MIT
#include "hsv_planes.h"

#include <array>
#include <vector>

#include "color_convert.h"
#include "extremes.h"
#include "vector_pixels.h"

namespace hsv_planes {

// ---- The definitions: the double arithmetic of the conversions. ----

namespace {
// A fraction in [0, 1] to a byte: times 255.0, truncated, low 8 bits.
std::uint32_t ToByte(double c) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(c * 255.0)) & 0xffu; }

struct Hsv {
    double h, s, v;
};

Hsv Convert(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Hsv hsv{};
    RgbToHsv(r / 255.0, g / 255.0, b / 255.0, hsv.h, hsv.s, hsv.v);
    return hsv;
}
}  // namespace

std::uint32_t Hue(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Black unless HsvToRgb writes, which it always does for hues from bytes.
    double rr = 0, gg = 0, bb = 0;
    HsvToRgb(Convert(r, g, b).h, 0.9, 0.9, rr, gg, bb);
    return PackRgb(ToByte(rr), ToByte(gg), ToByte(bb));
}

std::uint32_t Saturation(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return PackRgb(ToByte(Convert(r, g, b).s), 0, 0); }

std::uint32_t Value(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint32_t v = ToByte(Convert(r, g, b).v);
    return PackRgb(v, v, v);
}

std::uint8_t BrightnessByte(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>(ToByte(Convert(r, g, b).v));
}

// ---- The integer shortcuts, tabulated from the definitions. ----

const std::uint8_t* SaturationTable() {
    static const auto table = [] {
        std::array<std::uint8_t, 256 * 256 + 3> t{};
        for (int max = 0; max < 256; ++max) {
            for (int min = 0; min <= max; ++min) {
                const auto hi = static_cast<std::uint8_t>(max), lo = static_cast<std::uint8_t>(min);
                t[static_cast<std::size_t>(max * 256 + min)] = static_cast<std::uint8_t>(Saturation(hi, lo, lo) >> 16);
            }
        }
        return t;
    }();
    return table.data();
}

namespace {
// One bit per (r, g, b), set where the middle byte is one less than N / D.
const std::uint64_t* RoundsDownTable() {
    static const std::vector<std::uint64_t> table = [] {
        std::vector<std::uint64_t> t(std::size_t{1} << 18);
        // Only a channel strictly between the others can land on a whole
        // number, so walk those triples in all six orders.
        for (int max = 2; max < 256; ++max) {
            for (int min = 0; min + 1 < max; ++min) {
                for (int mid = min + 1; mid < max; ++mid) {
                    const std::int32_t n = HueNumerator(max - min, max - mid), d = HueDenominator(max - min);
                    if (n % d != 0) continue;
                    const int orders[6][3] = {{max, mid, min}, {max, min, mid}, {mid, max, min},
                                              {min, max, mid}, {mid, min, max}, {min, mid, max}};
                    for (const auto& o : orders) {
                        const auto r = static_cast<std::uint8_t>(o[0]), g = static_cast<std::uint8_t>(o[1]),
                                   b = static_cast<std::uint8_t>(o[2]);
                        const std::uint32_t exact = Hue(r, g, b);
                        const std::uint32_t channel = o[0] == mid ? exact >> 16 : o[1] == mid ? exact >> 8 : exact;
                        if (static_cast<std::int32_t>(channel & 0xff) != n / d) {
                            const std::uint32_t index = (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
                            t[index >> 6] |= std::uint64_t{1} << (index & 63);
                        }
                    }
                }
            }
        }
        return t;
    }();
    return table.data();
}
}  // namespace

bool HueRoundsDown(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint32_t index = (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
    return (RoundsDownTable()[index >> 6] >> (index & 63)) & 1;
}

std::uint32_t HuePixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::int32_t max = Max3(r, g, b), min = Min3(r, g, b);
    const std::int32_t spread = max - min;
    if (spread == 0) return PackRgb(kHueMax, kHueMin, kHueMin);  // grey has hue 0, drawn as red
    const std::int32_t mid = r + g + b - max - min;
    const std::int32_t n = HueNumerator(spread, max - mid);
    const std::int32_t d = HueDenominator(spread);
    const std::int32_t middle = n / d - (n % d == 0 && HueRoundsDown(r, g, b) ? 1 : 0);
    const auto place = [&](std::int32_t c) {
        return static_cast<std::uint32_t>(c == max ? kHueMax : c == min ? kHueMin : middle);
    };
    return PackRgb(place(r), place(g), place(b));
}

// ---- Plain C++ row kernels on the shortcuts. ----

namespace {


std::uint32_t TabulatedSaturation(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    static const std::uint8_t* const table = SaturationTable();
    return PackRgb(table[Max3(r, g, b) * 256 + Min3(r, g, b)], 0, 0);
}

// The value byte is the largest channel byte: the double arithmetic restores it exactly.
std::uint32_t LargestByte(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint8_t v = Max3(r, g, b);
    return PackRgb(v, v, v);
}

// ---- Vector kernels: AVX2, eight pixels a step; AVX-512, sixteen. ----

// (v, v, v) with v = max(r, g, b)
struct ValueOp {
    VEXLOR_AVX2 static void Eight(const std::uint8_t* bgr, std::uint32_t* out) {
        using namespace avx2;
        const __m256i v = Max(LoadEight(bgr));
        Store(out, Pack(v, v, v));
    }
    VEXLOR_AVX512 static void Sixteen(const std::uint8_t* bgr, std::uint32_t* out) {
        using namespace avx512;
        const __m512i v = Max(LoadSixteen(bgr));
        Store(out, Pack(v, v, v));
    }
};

// (table[max * 256 + min], 0, 0), the table read by a gather
struct SaturationOp {
    VEXLOR_AVX2 static void Eight(const std::uint8_t* bgr, std::uint32_t* out) {
        using namespace avx2;
        static const std::uint8_t* const table = SaturationTable();
        const __m256i rgb = LoadEight(bgr);
        const __m256i index = _mm256_or_si256(_mm256_slli_epi32(Max(rgb), 8), Min(rgb));
        const __m256i s = _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 1),
                                           Splat(0xff));
        Store(out, Pack(s, _mm256_setzero_si256(), _mm256_setzero_si256()));
    }
    VEXLOR_AVX512 static void Sixteen(const std::uint8_t* bgr, std::uint32_t* out) {
        using namespace avx512;
        static const std::uint8_t* const table = SaturationTable();
        const __m512i rgb = LoadSixteen(bgr);
        const __m512i index = _mm512_or_si512(_mm512_slli_epi32(Max(rgb), 8), Min(rgb));
        const __m512i s = _mm512_and_si512(_mm512_i32gather_epi32(index, table, 1), Splat(0xff));
        Store(out, Pack(s, _mm512_setzero_si512(), _mm512_setzero_si512()));
    }
};

// max -> 229, min -> 22, the middle channel -> floor(N / D), in single
// precision, where N, D and the products are whole numbers under 2^24 and so
// exact, and no quotient lies close enough below a whole number to round up
// to it; the few triples that round down are looked up one by one.
struct HueOp {
    // The middle byte moved 256 per step away from the middle channel, then
    // clamped, lands on 229 for the largest and 22 for the smallest channel
    // (and on the middle byte for a channel that ties with the middle one,
    // whose middle byte is then 229 or 22 anyway).
    VEXLOR_AVX2 static __m256i Place(__m256i c, __m256i mid, __m256i middle) {
        using namespace avx2;
        const __m256i moved = _mm256_add_epi32(middle, _mm256_slli_epi32(_mm256_sub_epi32(c, mid), 8));
        return _mm256_min_epi32(_mm256_max_epi32(moved, Splat(kHueMin)), Splat(kHueMax));
    }

    VEXLOR_AVX2 static void Eight(const std::uint8_t* bgr, std::uint32_t* out) {
        using namespace avx2;
        const __m256i rgb = LoadEight(bgr);
        const __m256i r = Red(rgb), g = Green(rgb), b = Blue(rgb);
        const __m256i max = Max(rgb), min = Min(rgb);
        const __m256i spread = _mm256_sub_epi32(max, min);
        const __m256i mid = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(r, g), b), max), min);
        const __m256 spreadF = _mm256_cvtepi32_ps(spread);
        const __m256 belowF = _mm256_cvtepi32_ps(_mm256_sub_epi32(max, mid));
        const __m256 n = _mm256_sub_ps(_mm256_mul_ps(spreadF, _mm256_set1_ps(22950.0f)),
                                       _mm256_mul_ps(belowF, _mm256_set1_ps(20655.0f)));
        const __m256 d = _mm256_mul_ps(spreadF, _mm256_set1_ps(100.0f));
        const __m256 whole = _mm256_round_ps(_mm256_div_ps(n, d), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256i middle = _mm256_cvttps_epi32(whole);
        // Grey gives 0 / 0, whose NaN never compares equal, so it is never flagged.
        const int exact = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_mul_ps(whole, d), n, _CMP_EQ_OQ));

        const __m256i grey = _mm256_cmpeq_epi32(spread, _mm256_setzero_si256());
        const __m256i words = _mm256_blendv_epi8(Pack(Place(r, mid, middle), Place(g, mid, middle), Place(b, mid, middle)),
                                                 Splat(PackRgb(kHueMax, kHueMin, kHueMin)), grey);
        Store(out, words);
        FixRoundingDown(bgr, out, static_cast<unsigned>(exact));
    }

    VEXLOR_AVX512 static __m512i Place(__m512i c, __m512i mid, __m512i middle) {
        using namespace avx512;
        const __m512i moved = _mm512_add_epi32(middle, _mm512_slli_epi32(_mm512_sub_epi32(c, mid), 8));
        return _mm512_min_epi32(_mm512_max_epi32(moved, Splat(kHueMin)), Splat(kHueMax));
    }

    // The same steps as Eight, sixteen lanes wide.
    VEXLOR_AVX512 static void Sixteen(const std::uint8_t* bgr, std::uint32_t* out) {
        using namespace avx512;
        const __m512i rgb = LoadSixteen(bgr);
        const __m512i r = Red(rgb), g = Green(rgb), b = Blue(rgb);
        const __m512i max = Max(rgb), min = Min(rgb);
        const __m512i spread = _mm512_sub_epi32(max, min);
        const __m512i mid = _mm512_sub_epi32(_mm512_sub_epi32(_mm512_add_epi32(_mm512_add_epi32(r, g), b), max), min);
        const __m512 spreadF = _mm512_cvtepi32_ps(spread);
        const __m512 belowF = _mm512_cvtepi32_ps(_mm512_sub_epi32(max, mid));
        const __m512 n = _mm512_sub_ps(_mm512_mul_ps(spreadF, _mm512_set1_ps(22950.0f)),
                                       _mm512_mul_ps(belowF, _mm512_set1_ps(20655.0f)));
        const __m512 d = _mm512_mul_ps(spreadF, _mm512_set1_ps(100.0f));
        const __m512 whole = _mm512_roundscale_ps(_mm512_div_ps(n, d), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m512i middle = _mm512_cvttps_epi32(whole);
        const __mmask16 exact = _mm512_cmp_ps_mask(_mm512_mul_ps(whole, d), n, _CMP_EQ_OQ);
        const __mmask16 grey = _mm512_cmpeq_epi32_mask(spread, _mm512_setzero_si512());
        const __m512i words = _mm512_mask_blend_epi32(
            grey, Pack(Place(r, mid, middle), Place(g, mid, middle), Place(b, mid, middle)), Splat(PackRgb(kHueMax, kHueMin, kHueMin)));
        Store(out, words);
        FixRoundingDown(bgr, out, exact);
    }

    // The lanes whose quotient was whole: the few triples that round down.
    static void FixRoundingDown(const std::uint8_t* bgr, std::uint32_t* out, unsigned lanes) {
        for (; lanes != 0; lanes &= lanes - 1) {
            const int i = __builtin_ctz(lanes);
            const std::uint8_t* p = bgr + 3 * i;
            if (HueRoundsDown(p[2], p[1], p[0])) out[i] = HuePixel(p[2], p[1], p[0]);
        }
    }
};

}  // namespace

namespace {
template <template <class, RowKernel> class VectorRow>
void SetVectorKernels(RowKernels& k) {
    k.hue = VectorRow<HueOp, PlainRow<HuePixel>>::kernel;
    k.saturation = VectorRow<SaturationOp, PlainRow<TabulatedSaturation>>::kernel;
    k.value = VectorRow<ValueOp, PlainRow<LargestByte>>::kernel;
}
}  // namespace

void SetKernels(RowKernels& k, VectorUnit unit) {
    if (unit == VectorUnit::Avx2) return SetVectorKernels<avx2::Kernel>(k);
    if (unit == VectorUnit::Avx512) return SetVectorKernels<avx512::Kernel>(k);
    k.hue = PlainRow<HuePixel>;
    k.saturation = PlainRow<TabulatedSaturation>;
    k.value = PlainRow<LargestByte>;
}

}  // namespace hsv_planes
