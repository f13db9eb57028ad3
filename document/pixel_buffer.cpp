#include "pixel_buffer.h"

#include <new>

#include "document_ui.h"
#include "image_params.h"
#include "messages.h"

ImageParams g_imageParams;

namespace {
PixelBuffer heldBuffer;  // what g_imageParams.pixels addresses
}

std::int32_t AllocatePixelBuffer(std::int32_t size, PixelBuffer& buffer, DocumentUi& ui) {
    buffer.reset();
    if (size >= 0) buffer.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
    if (buffer) return -1;
    ui.ShowMessage(messages::kOutOfMemory);
    return 0;
}

void PublishPixelBuffer(PixelBuffer buffer, const ImageParams& dimensions) {
    g_imageParams.size = dimensions.size;
    g_imageParams.rowBytes = dimensions.rowBytes;
    g_imageParams.bytesPerPixel = dimensions.bytesPerPixel;
    g_imageParams.width = dimensions.width;
    g_imageParams.height = dimensions.height;
    heldBuffer = std::move(buffer);
    g_imageParams.pixels = heldBuffer.get();
}

void ReleasePixelBuffer() {
    heldBuffer.reset();
    g_imageParams.pixels = nullptr;
}
