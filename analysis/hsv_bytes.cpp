#include "hsv_bytes.h"

#include <array>

namespace hsv_bytes {

const std::uint8_t* SaturationTable() {
    static const auto table = [] {
        std::array<std::uint8_t, 256 * 256 + 3> t{};
        for (int max = 0; max < 256; ++max) {
            for (int min = 0; min <= max; ++min) {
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

}  // namespace hsv_bytes
