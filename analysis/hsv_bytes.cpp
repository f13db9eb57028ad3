/*
 * Builds two lookup tables from the per-pixel functions of plane_pixel, so that pixel code can
 * replace floating-point work with integer steps. Each table is a function-local static: the first
 * call pays for building it, C++ makes concurrent first calls wait, and later calls return the
 * same pointer. The hue table holds only the exceptions to a plain integer division, which
 * HuePixel in the header subtracts through HueDips.
 */
#include "hsv_bytes.h"

#include <array>
#include <vector>

namespace hsv_bytes {

const std::uint8_t* SaturationTable() {
    static const auto table = [] {
        std::array<std::uint8_t, 256 * 256 + 3> t{};
        for (int max = 0; max < 256; ++max) {
            for (int min = 0; min <= max; ++min) {
                // One triple per (max, min) pair is enough, as saturation depends on nothing else;
                // entries with min above max stay 0.
                const std::uint32_t s = plane_pixel::Saturation(static_cast<std::uint8_t>(max),
                                                                static_cast<std::uint8_t>(min),
                                                                static_cast<std::uint8_t>(min));
                t[static_cast<std::size_t>(max * 256 + min)] = static_cast<std::uint8_t>(s >> 16);
            }
        }
        return t;
    }();
    return table.data();
}

const std::uint64_t* HueDipTable() {
    static const std::vector<std::uint64_t> table = [] {
        // 2^18 words of 64 bits give 2^24 bits, one for each byte triple.
        std::vector<std::uint64_t> t(std::size_t{1} << 18);
        // Only a channel strictly between the others can land on a whole
        // number, so walk those triples in all six orders.
        for (int max = 2; max < 256; ++max) {
            for (int min = 0; min + 1 < max; ++min) {
                for (int mid = min + 1; mid < max; ++mid) {
                    const std::int32_t n = HueNumerator(max - min, max - mid), d = HueDenominator(max - min);
                    // A fractional quotient needs no bit. For max 17, mid 7, min 0, n = 183600 and
                    // d = 1700 give exactly 108, so that triple is checked.
                    if (n % d != 0) continue;
                    const int orders[6][3] = {{max, mid, min}, {max, min, mid}, {mid, max, min},
                                              {min, max, mid}, {mid, min, max}, {min, mid, max}};
                    for (const auto& o : orders) {
                        const auto r = static_cast<std::uint8_t>(o[0]), g = static_cast<std::uint8_t>(o[1]),
                                   b = static_cast<std::uint8_t>(o[2]);
                        const std::uint32_t exact = plane_pixel::Hue(r, g, b);
                        // mid differs from both other values, so exactly one position matches and
                        // its byte is the one compared.
                        const std::uint32_t channel = o[0] == mid ? exact >> 16 : o[1] == mid ? exact >> 8 : exact;
                        if (static_cast<std::int32_t>(channel & 0xff) != n / d) {
                            // HueDips must use this same layout: (17, 7, 0) has index 1115904,
                            // which is bit 0 of word 17436.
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

}  // namespace hsv_bytes
