// AVX2 row kernels: eight pixels per step, the tail of a row by the portable
// kernels. Only the functions marked for AVX2 use it, and they run only when
// the processor has it.
#include <immintrin.h>

#include "hsv_bytes.h"
#include "row_kernels.h"

#define VEXLOR_AVX2 __attribute__((target("avx2")))

namespace {

// Eight pixels of blue, green, red bytes as words 0x00RRGGBB. Both loads stay
// inside the 24 bytes of the eight pixels.
VEXLOR_AVX2 inline __m256i LoadEight(const std::uint8_t* bgr) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr));      // pixels 0-3 at bytes 0-11
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 8));  // pixels 4-7 at bytes 4-15
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    const __m256i toWords = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                             4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    return _mm256_shuffle_epi8(both, toWords);
}

VEXLOR_AVX2 inline __m256i Splat(std::uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
VEXLOR_AVX2 inline __m256i Blue(__m256i rgb) { return _mm256_and_si256(rgb, Splat(0xff)); }
VEXLOR_AVX2 inline __m256i Green(__m256i rgb) { return _mm256_and_si256(_mm256_srli_epi32(rgb, 8), Splat(0xff)); }
VEXLOR_AVX2 inline __m256i Red(__m256i rgb) { return _mm256_srli_epi32(rgb, 16); }
VEXLOR_AVX2 inline __m256i Max(__m256i rgb) { return _mm256_max_epi32(Red(rgb), _mm256_max_epi32(Green(rgb), Blue(rgb))); }
VEXLOR_AVX2 inline __m256i Min(__m256i rgb) { return _mm256_min_epi32(Red(rgb), _mm256_min_epi32(Green(rgb), Blue(rgb))); }
VEXLOR_AVX2 inline __m256i Pack(__m256i r, __m256i g, __m256i b) {
    return _mm256_or_si256(_mm256_or_si256(Splat(0xff000000), _mm256_slli_epi32(r, 16)),
                           _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
}
VEXLOR_AVX2 inline void Store(std::uint32_t* out, __m256i words) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words);
}

// Plain channel planes: the source word masked or filled with 255.
template <std::uint32_t keep, std::uint32_t set>
struct MaskOp {
    VEXLOR_AVX2 static void Eight(const std::uint8_t* bgr, std::uint32_t* out) {
        Store(out, _mm256_or_si256(_mm256_and_si256(LoadEight(bgr), Splat(keep)), Splat(set)));
    }
};

struct ValueOp {
    VEXLOR_AVX2 static void Eight(const std::uint8_t* bgr, std::uint32_t* out) {
        const __m256i v = Max(LoadEight(bgr));
        Store(out, Pack(v, v, v));
    }
};

struct SaturationOp {
    VEXLOR_AVX2 static void Eight(const std::uint8_t* bgr, std::uint32_t* out) {
        static const std::uint8_t* const table = hsv_bytes::SaturationTable();
        const __m256i rgb = LoadEight(bgr);
        const __m256i index = _mm256_or_si256(_mm256_slli_epi32(Max(rgb), 8), Min(rgb));
        const __m256i s = _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 1),
                                           Splat(0xff));
        Store(out, Pack(s, _mm256_setzero_si256(), _mm256_setzero_si256()));
    }
};

// See hsv_bytes.h: the middle byte as floor(N / D), in single precision, where
// N, D and the products below are whole numbers under 2^24 and so exact, and
// no quotient lies close enough below a whole number to round up to it.
struct HueOp {
    // The largest channel gets 229, the smallest 22, the one between the middle
    // byte: the middle byte moved 256 per step away from the middle channel,
    // then clamped, lands on each of them (and on the middle byte for a channel
    // that ties with the middle one, whose middle byte is then 229 or 22 anyway).
    VEXLOR_AVX2 static __m256i Place(__m256i c, __m256i mid, __m256i middle) {
        const __m256i moved = _mm256_add_epi32(middle, _mm256_slli_epi32(_mm256_sub_epi32(c, mid), 8));
        return _mm256_min_epi32(_mm256_max_epi32(moved, Splat(hsv_bytes::kHueMin)), Splat(hsv_bytes::kHueMax));
    }

    VEXLOR_AVX2 static void Eight(const std::uint8_t* bgr, std::uint32_t* out) {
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
                                                 Splat(PackRgb(hsv_bytes::kHueMax, hsv_bytes::kHueMin, hsv_bytes::kHueMin)),
                                                 grey);
        Store(out, words);
        for (int lanes = exact; lanes != 0; lanes &= lanes - 1) {
            const int i = __builtin_ctz(static_cast<unsigned>(lanes));
            const std::uint8_t* p = bgr + 3 * i;
            if (hsv_bytes::HueDips(p[2], p[1], p[0])) out[i] = hsv_bytes::HuePixel(p[2], p[1], p[0]);
        }
    }
};

template <class Op, RowKernel RowKernels::*tail>
VEXLOR_AVX2 void RowOf(const std::uint8_t* bgr, std::uint32_t* out, std::int32_t width) {
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8) Op::Eight(bgr + 3 * x, out + x);
    if (x < width) (PortableRowKernels().*tail)(bgr + 3 * x, out + x, width - x);
}

constexpr RowKernels kAvx2Kernels{
    RowOf<MaskOp<0x00ffffff, 0xff000000>, &RowKernels::source>,
    RowOf<MaskOp<0x00ff0000, 0xff000000>, &RowKernels::red>,
    RowOf<MaskOp<0x0000ff00, 0xff000000>, &RowKernels::green>,
    RowOf<MaskOp<0x000000ff, 0xff000000>, &RowKernels::blue>,
    RowOf<HueOp, &RowKernels::hue>,
    RowOf<SaturationOp, &RowKernels::saturation>,
    RowOf<ValueOp, &RowKernels::value>,
    RowOf<MaskOp<0x00ffffff, 0xff00ffff>, &RowKernels::cyan>,
    RowOf<MaskOp<0x00ffffff, 0xffff00ff>, &RowKernels::magenta>,
    RowOf<MaskOp<0x00ffffff, 0xffffff00>, &RowKernels::yellow>,
};

}  // namespace

const RowKernels* Avx2RowKernels() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported ? &kAvx2Kernels : nullptr;
}
