#pragma once

#include <cstdint>

#include "pixel_surface.h"
#include "plane_pixels.h"

// Integer shortcuts to the HSV plane bytes, equal to the double arithmetic for
// every byte triple (an exhaustive test holds them to it).
namespace hsv_bytes {

// Saturation byte indexed by max * 256 + min: it depends on nothing else.
// Three bytes of padding let vector code load a 32-bit word at any index.
const std::uint8_t* SaturationTable();

// The hue plane draws every pixel at saturation and value 0.9: its largest
// component is 229, its smallest 22, and a channel a below the maximum over a
// spread d gets floor(229.5 - 206.55 a / d) = floor(N / D) with these N, D.
// Where N / D is a whole number the double arithmetic may land just below
// it; HueDips says for which triples it does.
constexpr std::int32_t kHueMax = 229;
constexpr std::int32_t kHueMin = 22;
constexpr std::int32_t HueNumerator(std::int32_t spread, std::int32_t below) { return 22950 * spread - 20655 * below; }
constexpr std::int32_t HueDenominator(std::int32_t spread) { return 100 * spread; }

// One bit per (r, g, b), set where the middle byte is one less than N / D.
const std::uint64_t* HueDipTable();
inline bool HueDips(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint32_t index = (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
    return (HueDipTable()[index >> 6] >> (index & 63)) & 1;
}

inline std::uint32_t HuePixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::int32_t max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const std::int32_t min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    const std::int32_t spread = max - min;
    if (spread == 0) return PackRgb(kHueMax, kHueMin, kHueMin);  // grey has hue 0, drawn as red
    const std::int32_t mid = r + g + b - max - min;
    const std::int32_t n = HueNumerator(spread, max - mid);
    const std::int32_t d = HueDenominator(spread);
    const std::int32_t middle = n / d - (n % d == 0 && HueDips(r, g, b) ? 1 : 0);
    const auto place = [&](std::int32_t c) {
        return static_cast<std::uint32_t>(c == max ? kHueMax : c == min ? kHueMin : middle);
    };
    return PackRgb(place(r), place(g), place(b));
}

}  // namespace hsv_bytes
