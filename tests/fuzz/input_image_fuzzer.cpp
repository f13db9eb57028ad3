// SPDX-License-Identifier: MIT
// libFuzzer target: any bytes as an input of the exporter, BMP, PNG, JPEG,
// TIFF or WebP, taken strictly and leniently. No decoder may crash, read or
// write out of bounds or leak; a refused file gives a reason, and an image
// is a buffer of exactly its size.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "export/inputs/input_image.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Images of more than a million pixels are legal, but making them only slows
// the search; the tests cover huge ones.
std::string SmallOnly(const ImageParams& dimensions) {
    const std::int64_t width = dimensions.width, height = dimensions.height;
    if (width * height > (1 << 20) || width > (1 << 20) || height > (1 << 20)) return "larger than the fuzzer takes";
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("input", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    Check(ftruncate(fd, 0) == 0);
    Check(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));

    for (const bool lenient : {false, true}) {
        const InputImage read = ReadInputImage(path, InputRules{SmallOnly, false, lenient, {}});
        if (!read.image) {
            Check(!read.image.Why().words.empty() || read.image.Why().error != 0);
            continue;
        }
        const ImageParams& p = read.image->params;
        Check(p.pixels == read.image->buffer.get() || p.size == 0);
        // The window's reader takes a BMP of no rows whatever its width says.
        Check(p.height == 0 || (std::int64_t{p.size} == std::int64_t{p.height} * p.width * 3 &&
                                std::int64_t{p.rowBytes} == std::int64_t{p.width} * 3));
        volatile std::uint8_t sum = 0;
        for (std::int32_t y = 0; y < p.height; ++y) {
            const std::uint8_t* row = p.Row(y);
            for (std::int32_t i = 0; i < p.rowBytes; ++i) sum = static_cast<std::uint8_t>(sum + row[i]);
        }
    }
    return 0;
}
