#include "pixel_buffer.h"

#include <new>

std::int32_t AllocatePixelBuffer(std::int32_t size, PixelBuffer& buffer) {
    buffer.reset();
    if (size >= 0) buffer.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
    return buffer ? -1 : 0;
}
