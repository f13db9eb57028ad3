// SPDX-License-Identifier: MIT
#include "pixel_buffer.h"

#include <sys/mman.h>

namespace {
// What a buffer of no bytes points at: never read, never released.
std::uint8_t emptyBuffer[1];
}  // namespace

void PixelBufferRelease::operator()(std::uint8_t* pixels) const {
    if (size > 0) ::munmap(pixels, size);
}

std::int32_t AllocatePixelBuffer(std::int32_t size, PixelBuffer& buffer) {
    buffer.reset();
    if (size < 0) return 0;
    if (size == 0) {
        buffer = PixelBuffer(emptyBuffer, PixelBufferRelease{0});
        return -1;
    }
    const auto bytes = static_cast<std::size_t>(size);
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return 0;
    // Fewer, larger pages: touching fresh memory is much of a large load's cost.
    ::madvise(block, bytes, MADV_HUGEPAGE);
    buffer = PixelBuffer(static_cast<std::uint8_t*>(block), PixelBufferRelease{bytes});
    return -1;
}
