// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "export/outputs/png_filters.h"

namespace {

// A row as the filters take it: zero bytes before, room after.
struct PaddedRow {
    std::vector<std::uint8_t> bytes;
    // The zero fill is what makes the first pixel work: PNG counts the bytes to its left as zero,
    // and the pad supplies them in front of data().
    explicit PaddedRow(std::size_t size) : bytes(kRowPad + size + kRowTail, 0) {}
    std::uint8_t* data() { return bytes.data() + kRowPad; }
};

// PNG's reconstruction of a filtered row, from the standard's arithmetic.
std::vector<std::uint8_t> Unfiltered(const std::uint8_t* filtered, const std::uint8_t* above, std::size_t size, int pixelBytes) {
    std::vector<std::uint8_t> row(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The first pixel has no left neighbour, so a and c are 0 there. Later bytes take a from
        // the row already rebuilt, so the loop must run upwards.
        const int a = i >= static_cast<std::size_t>(pixelBytes) ? row[i - static_cast<std::size_t>(pixelBytes)] : 0;
        const int b = above[i];
        const int c = i >= static_cast<std::size_t>(pixelBytes) ? above[i - static_cast<std::size_t>(pixelBytes)] : 0;
        // Paeth's estimate and its distance from each neighbour. With a = 10, b = 20, c = 12, p is
        // 18 and the distances are 8, 2 and 6, so b is predicted.
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // Indexed by PNG's filter type: None, Sub, Up, Average, Paeth. Ties in Paeth go to a, then
        // b, then c. The sum for Average is taken in int, so 200 and 100 give 150 rather than a
        // wrapped value.
        const int predicted[] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
        // The type byte comes first, so the data is one further on. The cast wraps modulo 256 as
        // PNG needs: 250 + 10 gives 4.
        row[i] = static_cast<std::uint8_t>(filtered[1 + i] + predicted[filtered[0]]);
    }
    return row;
}

struct RowKind {
    const char* name;
    // Row 0 is the row above and row 1 the one being filtered; a kind that ignores the row number
    // and the generator makes both alike.
    std::uint8_t (*byte)(std::size_t i, int row, std::mt19937& random);
};
const RowKind kRowKinds[] = {
    {"noise", [](std::size_t, int, std::mt19937& random) { return static_cast<std::uint8_t>(random()); }},
    {"flat", [](std::size_t, int, std::mt19937&) { return std::uint8_t{255}; }},
    {"ramp_across", [](std::size_t i, int, std::mt19937&) { return static_cast<std::uint8_t>(i * 3); }},
    {"ramp_down", [](std::size_t, int row, std::mt19937&) { return static_cast<std::uint8_t>(row * 40); }},
    {"smooth", [](std::size_t i, int row, std::mt19937& random) {
         return static_cast<std::uint8_t>((i / 3 + static_cast<std::size_t>(row) * 5) + (random() & 3));
     }},
};

}  // namespace

// Every set gives the portable set's choice and bytes, for rows of every
// kind, grey and RGB, at widths around each vector step; and each filtered
// row gives back its row by PNG's own reconstruction.
TEST(PngRowFilters, AllSetsGiveThePortableBytesThatDecodeBack) {
    const auto& sets = SupportedPngRowFilters();
    for (const RowKind& kind : kRowKinds) {
        for (const int pixelBytes : {1, 3}) {
            // Each size from 0 to 139, then 140, 157, 174 and 191. Size 0 leaves just the type
            // byte to write.
            for (std::size_t size = 0; size <= 200; size += size < 140 ? 1 : 17) {
                // Seeding from the size makes a failing case repeat with the same bytes.
                std::mt19937 random(static_cast<unsigned>(size));
                PaddedRow above(size), row(size);
                for (std::size_t i = 0; i < size; ++i) {
                    above.data()[i] = kind.byte(i, 0, random);
                    row.data()[i] = kind.byte(i, 1, random);
                }
                std::vector<std::uint8_t> expected(size + 1);
                const std::uint64_t cost = sets.front().filter(row.data(), above.data(), size, pixelBytes, expected.data());
                const std::string where = std::string(kind.name) + ", " + std::to_string(pixelBytes) + " bytes a pixel, " +
                                          std::to_string(size) + " bytes";
                // This has to stop the test, since Unfiltered uses the byte as an index into five
                // predictions.
                ASSERT_LT(expected[0], 5) << where;
                EXPECT_EQ(Unfiltered(expected.data(), above.data(), size, pixelBytes),
                          std::vector<std::uint8_t>(row.data(), row.data() + size))
                    << where;
                for (const PngRowFilterSet& set : sets) {
                    // The reference buffer began as zeros and this one as 0xaa, so a byte that a
                    // set leaves unwritten shows up, even for the first set, which runs again
                    // here.
                    std::vector<std::uint8_t> bytes(size + 1, 0xaa);
                    EXPECT_EQ(set.filter(row.data(), above.data(), size, pixelBytes, bytes.data()), cost) << set.name << ", " << where;
                    EXPECT_EQ(bytes, expected) << set.name << ", " << where;
                }
            }
        }
    }
}

// The choice is the filter of least cost: a flat row under a flat row is
// Up's (all zeros), a ramp across is Sub's, and noise stays unfiltered.
TEST(PngRowFilters, ChoiceFollowsTheRows) {
    struct Case {
        const char* name;
        std::uint8_t (*above)(std::size_t i);
        std::uint8_t (*row)(std::size_t i);
        int filter;
    };
    // In the flat case Paeth leaves all zeros too, so the tie must go to Up. In the ramp Sub
    // leaves 5 in every byte after the first, even where the value wraps from 255 to 4.
    const Case cases[] = {
        {"flat_under_flat", [](std::size_t) { return std::uint8_t{9}; }, [](std::size_t) { return std::uint8_t{9}; }, 2},
        {"ramp_across", [](std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 100); },
         [](std::size_t i) { return static_cast<std::uint8_t>(i * 5); }, 1},
        {"small_values", [](std::size_t i) { return static_cast<std::uint8_t>(200 + (i * 37) % 50); },
         [](std::size_t i) { return static_cast<std::uint8_t>(i % 3); }, 0},
    };
    constexpr std::size_t kSize = 300;
    for (const Case& c : cases) {
        PaddedRow above(kSize), row(kSize);
        for (std::size_t i = 0; i < kSize; ++i) {
            above.data()[i] = c.above(i);
            row.data()[i] = c.row(i);
        }
        for (const PngRowFilterSet& set : SupportedPngRowFilters()) {
            std::vector<std::uint8_t> out(kSize + 1);
            // One byte a pixel makes the left neighbour the previous byte, which the ramp's
            // constant difference of 5 relies on.
            set.filter(row.data(), above.data(), kSize, 1, out.data());
            EXPECT_EQ(out[0], c.filter) << set.name << ", " << c.name;
        }
    }
}
