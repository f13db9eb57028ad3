// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include "bmp_builder.h"
#include "document/pixel_rows.h"
#include "document/read_only_file.h"
#include "temp_dir.h"

namespace {

// A file that shrinks after it was opened and measured: the rows it no longer
// holds read as zero, and nothing is read out of bounds.
TEST(PixelRows, FileThatShrinksAfterOpeningReadsAsZeros) {
    TempDir dir;
    testbmp::WriteFile(dir / "a.bmp", testbmp::MakeBmp(testbmp::Sized(4, 3)));
    ReadOnlyFile file;
    ASSERT_EQ(file.Open((dir / "a.bmp").string()), 0);
    ASSERT_EQ(::truncate((dir / "a.bmp").c_str(), 54 + 12), 0);  // only the file's first row is left

    PixelRowLayout layout;
    layout.dataOffset = 54;
    layout.stride = 12;
    layout.rowCount = 3;
    layout.rowBytes = 12;
    std::vector<std::uint8_t> pixels(36, 0xAB);
    ASSERT_GE(ReadPixelRows(file, layout, pixels.data()), 0);
    const std::vector<std::uint8_t> expected = testbmp::ExpectedPixels(4, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 24), std::vector<std::uint8_t>(24, 0));
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin() + 24, pixels.end()),
              std::vector<std::uint8_t>(expected.begin() + 24, expected.end()));
}

}  // namespace
