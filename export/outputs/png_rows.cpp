// SPDX-License-Identifier: MIT
#include "outputs/png_rows.h"

#include "analysis/vector_pixels.h"

namespace {

// The byte of `pixel` that a one-byte layout keeps.
std::uint8_t LayoutByte(std::uint32_t pixel, const PngLayout& layout) { return static_cast<std::uint8_t>(pixel >> layout.shift); }

bool PortableRow(const std::uint32_t* pixels, std::int32_t width, const PngLayout& layout, std::uint8_t* out) {
    if (layout.kind == PngLayout::Kind::Rgb) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t p = pixels[x];
            out[3 * x] = static_cast<std::uint8_t>(p >> 16);
            out[3 * x + 1] = static_cast<std::uint8_t>(p >> 8);
            out[3 * x + 2] = static_cast<std::uint8_t>(p);
        }
        return true;
    }
    std::uint32_t mismatch = 0;
    for (std::int32_t x = 0; x < width; ++x) {
        const std::uint32_t p = pixels[x];
        const std::uint8_t k = LayoutByte(p, layout);
        out[x] = k;
        mismatch |= p ^ layout.Entry(k);
    }
    return mismatch == 0;
}

// Eight pixels at a time: each word's red, green, blue to the front of its
// 128-bit lane.
VEXLOR_AVX2 bool Avx2Rgb(const std::uint32_t* pixels, std::int32_t width, const PngLayout& layout, std::uint8_t* out) {
    const __m256i toBytes = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                             2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::int32_t x = 0;
    // Up to the last eight: the last store of each step writes four bytes
    // past its pixels, which the next step's pixels overwrite.
    for (; x + 8 < width; x += 8) {
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + x)), toBytes);
        std::uint8_t* at = out + 3 * x;
        // Twelve bytes from each lane; the first store's last four are
        // overwritten by the second, which stays inside the row.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(bytes));
        const __m128i high = _mm256_extracti128_si256(bytes, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 12), high);
        _mm_storeu_si32(at + 20, _mm_srli_si128(high, 8));
    }
    return PortableRow(pixels + x, width - x, layout, out + 3 * x);
}

// Thirty-two pixels at a time: each one's layout byte, checked against the
// layout's colour for it, packed in order.
VEXLOR_AVX2 bool Avx2OneByte(const std::uint32_t* pixels, std::int32_t width, const PngLayout& layout, std::uint8_t* out) {
    const __m128i shift = _mm_cvtsi32_si128(layout.shift);
    const __m256i lowByte = _mm256_set1_epi32(0xff), first = _mm256_set1_epi32(static_cast<int>(layout.first)),
                  step = _mm256_set1_epi32(static_cast<int>(layout.step));
    // Packing two vectors at a time leaves the 64-bit quarters in the order 0, 2, 1, 3.
    const __m256i inOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i mismatch = _mm256_setzero_si256();
    std::int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i k[4];
        for (int i = 0; i < 4; ++i) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + x + 8 * i));
            k[i] = _mm256_and_si256(_mm256_srl_epi32(p, shift), lowByte);
            const __m256i expected = _mm256_add_epi32(first, _mm256_mullo_epi32(k[i], step));
            mismatch = _mm256_or_si256(mismatch, _mm256_xor_si256(p, expected));
        }
        const __m256i words = _mm256_packus_epi16(_mm256_packus_epi32(k[0], k[1]), _mm256_packus_epi32(k[2], k[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permutevar8x32_epi32(words, inOrder));
    }
    const bool fits = _mm256_testz_si256(mismatch, mismatch) != 0;
    return PortableRow(pixels + x, width - x, layout, out + x) && fits;
}

VEXLOR_AVX2 bool Avx2Row(const std::uint32_t* pixels, std::int32_t width, const PngLayout& layout, std::uint8_t* out) {
    return layout.kind == PngLayout::Kind::Rgb ? Avx2Rgb(pixels, width, layout, out) : Avx2OneByte(pixels, width, layout, out);
}

}  // namespace

const std::vector<PngRowPackerSet>& SupportedPngRowPackers() {
    static const std::vector<PngRowPackerSet> sets = [] {
        std::vector<PngRowPackerSet> found{{"portable", PortableRow}};
        if (__builtin_cpu_supports("avx2")) found.push_back({"AVX2", Avx2Row});
        return found;
    }();
    return sets;
}
