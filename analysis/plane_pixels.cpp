#include "plane_pixels.h"

#include "color_convert.h"
#include "pixel_surface.h"

namespace plane_pixel {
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

std::uint32_t Saturation(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return PackRgb(ToByte(Convert(r, g, b).s), 0, 0);
}

std::uint32_t Value(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint32_t v = ToByte(Convert(r, g, b).v);
    return PackRgb(v, v, v);
}

std::uint8_t BrightnessBin(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>(ToByte(Convert(r, g, b).v));
}

}  // namespace plane_pixel
