// SPDX-License-Identifier: MIT
#include "pixel_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "read_only_file.h"

namespace {
constexpr std::int64_t kSpanBytes = std::int64_t{1} << 20;

// Copies what arrived of one row and zeroes what the file did not supply
// (unless it is zero already); returns the count of bytes the file lacked.
std::int64_t PlaceRow(const std::uint8_t* from, std::int64_t available, std::int32_t rowBytes, std::uint8_t* to, bool zeroed) {
    // `available` is negative when a span read stopped before this row began; the clamp turns that
    // into no bytes, and anything longer than the row into `rowBytes`.
    const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(available, 0, rowBytes));
    // Source and target are the same when a row was read straight into place, and memcpy must not
    // be given overlapping blocks.
    if (n > 0 && from != to) std::memcpy(to, from, n);
    if (!zeroed) std::memset(to + n, 0, static_cast<std::size_t>(rowBytes) - n);
    return rowBytes - static_cast<std::int64_t>(n);
}
}  // namespace

std::int32_t RowsInFile(const PixelRowLayout& layout, std::int64_t fileLength) {
    const std::int64_t available = fileLength - layout.dataOffset;
    if (available <= 0 || layout.stride <= 0) return 0;
    // Rounds up, so a row cut by the end of the file still counts: 16 available bytes with a
    // stride of 12 give (16 + 11) / 12 = 2 rows.
    return static_cast<std::int32_t>(std::min<std::int64_t>(layout.rowCount, (available + layout.stride - 1) / layout.stride));
}

std::int64_t ReadPixelRows(const ReadOnlyFile& file, const PixelRowLayout& layout, std::uint8_t* into) {
    if (layout.rowBytes <= 0 || layout.rowCount <= 0) return 0;
    const std::int32_t rows = RowsInFile(layout, file.Length());
    // Rows wholly past the end are counted here, as the loop below never visits them.
    std::int64_t missing = std::int64_t{layout.rowCount - rows} * layout.rowBytes;
    const auto imageRow = [&](std::int64_t fileRow) {
        const std::int64_t row = layout.bottomUp ? layout.rowCount - 1 - fileRow : fileRow;
        return into + row * layout.rowBytes;
    };
    // A stride over kSpanBytes gives a quotient of 0, and a step of 0 rows would never end the
    // loop.
    const std::int64_t rowsPerSpan = std::max<std::int64_t>(1, kSpanBytes / layout.stride);
    std::vector<std::uint8_t> span;
    for (std::int64_t first = 0; first < rows; first += rowsPerSpan) {
        const std::int64_t count = std::min<std::int64_t>(rowsPerSpan, rows - first);
        const std::int64_t offset = layout.dataOffset + first * layout.stride;
        if (count == 1) {  // a wide row goes straight to its place, no scratch copy
            std::uint8_t* to = imageRow(first);
            const std::int64_t got = file.ReadAt(offset, to, static_cast<std::size_t>(layout.rowBytes));
            if (got < 0) return -1;
            missing += PlaceRow(to, got, layout.rowBytes, to, layout.zeroed);
            continue;
        }
        // Stops at the last row's pixels, without the filler after them.
        const std::int64_t spanBytes = (count - 1) * layout.stride + layout.rowBytes;
        span.resize(static_cast<std::size_t>(spanBytes));
        const std::int64_t got = file.ReadAt(offset, span.data(), span.size());
        if (got < 0) return -1;
        for (std::int64_t r = 0; r < count; ++r) {
            const std::int64_t at = r * layout.stride;
            // With a stride of 12, `rowBytes` 9 and 16 bytes got, row 1 has 4 bytes and lacks 5.
            missing += PlaceRow(span.data() + at, got - at, layout.rowBytes, imageRow(first + r), layout.zeroed);
        }
    }
    return missing;
}
