#include "row_kernels.h"

#include "hsv_bytes.h"
#include "pixel_surface.h"

namespace {

using Colour = std::uint32_t (*)(std::uint8_t r, std::uint8_t g, std::uint8_t b);

template <Colour colour>
void RowOf(const std::uint8_t* bgr, std::uint32_t* out, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x, bgr += 3) out[x] = colour(bgr[2], bgr[1], bgr[0]);
}

std::uint8_t Max(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r > g ? (r > b ? r : b) : (g > b ? g : b); }
std::uint8_t Min(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r < g ? (r < b ? r : b) : (g < b ? g : b); }

std::uint32_t Source(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return PackRgb(r, g, b); }
std::uint32_t Red(std::uint8_t r, std::uint8_t, std::uint8_t) { return PackRgb(r, 0, 0); }
std::uint32_t Green(std::uint8_t, std::uint8_t g, std::uint8_t) { return PackRgb(0, g, 0); }
std::uint32_t Blue(std::uint8_t, std::uint8_t, std::uint8_t b) { return PackRgb(0, 0, b); }
std::uint32_t Cyan(std::uint8_t r, std::uint8_t, std::uint8_t) { return PackRgb(r, 255, 255); }
std::uint32_t Magenta(std::uint8_t, std::uint8_t g, std::uint8_t) { return PackRgb(255, g, 255); }
std::uint32_t Yellow(std::uint8_t, std::uint8_t, std::uint8_t b) { return PackRgb(255, 255, b); }

std::uint32_t Saturation(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    static const std::uint8_t* const table = hsv_bytes::SaturationTable();
    return PackRgb(table[Max(r, g, b) * 256 + Min(r, g, b)], 0, 0);
}

// The value byte is the largest channel byte: the double arithmetic restores it exactly.
std::uint32_t Value(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint8_t v = Max(r, g, b);
    return PackRgb(v, v, v);
}

}  // namespace

const RowKernels& PortableRowKernels() {
    static const RowKernels kernels{RowOf<Source>,
                                    RowOf<Red>,
                                    RowOf<Green>,
                                    RowOf<Blue>,
                                    RowOf<hsv_bytes::HuePixel>,
                                    RowOf<Saturation>,
                                    RowOf<Value>,
                                    RowOf<Cyan>,
                                    RowOf<Magenta>,
                                    RowOf<Yellow>};
    return kernels;
}

const RowKernels& ActiveRowKernels() {
    static const RowKernels& kernels = Avx2RowKernels() ? *Avx2RowKernels() : PortableRowKernels();
    return kernels;
}
