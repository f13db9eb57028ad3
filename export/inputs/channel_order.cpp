// SPDX-License-Identifier: MIT
#include "inputs/channel_order.h"

#include <immintrin.h>

#include <array>
#include <utility>

namespace {

// Sixteen pixels are 48 bytes, three vectors: output vector `o` takes from
// input vector `i` the bytes that `kFrom[o][i]` picks (0x80: none).
using Picks = std::array<std::array<std::array<std::uint8_t, 16>, 3>, 3>;
constexpr Picks MakePicks() {
    Picks picks{};
    for (int k = 0; k < 48; ++k) {
        const int source = k / 3 * 3 + 2 - k % 3;
        for (int i = 0; i < 3; ++i) {
            picks[k / 16][i][k % 16] = static_cast<std::uint8_t>(source / 16 == i ? source % 16 : 0x80);
        }
    }
    return picks;
}
constexpr Picks kFrom = MakePicks();

// Every store follows its three loads, so no load waits on a store it
// overlaps.
__attribute__((target("ssse3"))) std::size_t SwapSixteens(std::uint8_t* pixels, std::size_t count) {
    __m128i picks[3][3];
    for (int o = 0; o < 3; ++o) {
        for (int i = 0; i < 3; ++i) picks[o][i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFrom[o][i].data()));
    }
    std::size_t done = 0;
    for (; done + 16 <= count; done += 16) {
        auto* at = reinterpret_cast<__m128i*>(pixels + done * 3);
        const __m128i in[3] = {_mm_loadu_si128(at), _mm_loadu_si128(at + 1), _mm_loadu_si128(at + 2)};
        for (int o = 0; o < 3; ++o) {
            const __m128i out = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(in[0], picks[o][0]), _mm_shuffle_epi8(in[1], picks[o][1])),
                                             _mm_shuffle_epi8(in[2], picks[o][2]));
            _mm_storeu_si128(at + o, out);
        }
    }
    return done;
}

}  // namespace

void SwapRedAndBlue(std::uint8_t* pixels, std::size_t count) {
    std::size_t done = __builtin_cpu_supports("ssse3") ? SwapSixteens(pixels, count) : 0;
    for (std::uint8_t* p = pixels + done * 3; done < count; ++done, p += 3) std::swap(p[0], p[2]);
}
