// SPDX-License-Identifier: MIT
// libFuzzer target: any bytes as a BMP file. The reader must never crash, read
// out of bounds or leak; a refused file must give the reason, and an accepted
// one a buffer of exactly its size.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "document/bitmap_reader.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::int64_t Le32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("bmp", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    static BitmapReader reader;

    // Images of more than 1 MB of pixels that the reader would accept are
    // legal, but allocating and zeroing them only slows the search; the tests
    // cover huge ones. Larger declarations are refused at once, so they stay.
    if (size >= 26) {
        const std::int64_t pixels = std::llabs(Le32(data + 18) * Le32(data + 22));  // below 2^62
        if (Le32(data + 18) > 0 && pixels > (std::int64_t{1} << 20) / 3 && pixels <= 0x7FFFFFFF / 3) return 0;
    }

    Check(ftruncate(fd, 0) == 0);
    Check(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));

    const ReadResult result = reader.Read(path);
    if (result.image) {
        const ImageParams& p = result.image->params;
        Check(result.error == ReadError::kNone);
        Check(p.size >= 0 && p.pixels != nullptr && p.pixels == result.image->buffer.get());
        Check(static_cast<std::int64_t>(p.size) == std::int64_t{p.height} * p.width * 3 || p.height == 0);
        Check(result.image->missingBytes >= 0 && result.image->missingBytes <= p.size);
        volatile std::uint8_t sum = 0;
        // Rows as the record gives them, the file's and the shared black one:
        // every row, or of a picture of millions of empty rows (width 0) a
        // few thousand spread over it and the last, so that no input takes
        // seconds of this check.
        const auto checkRow = [&](std::int32_t y) {
            const std::uint8_t* row = p.Row(y);
            Check(row != nullptr || p.rowBytes == 0);
            for (std::int32_t i = 0; i < p.rowBytes; ++i) sum = static_cast<std::uint8_t>(sum + row[i]);
        };
        const std::int64_t step = std::max<std::int64_t>(1, p.height / 4096);
        for (std::int64_t y = 0; y < p.height; y += step) checkRow(static_cast<std::int32_t>(y));
        if (p.height > 0) checkRow(p.height - 1);
    } else {
        Check(result.error != ReadError::kNone && result.error != ReadError::kCannotOpen);  // the file always opens here
    }
    return 0;
}
