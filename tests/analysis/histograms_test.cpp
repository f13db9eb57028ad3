// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <set>

#include "analysis/histograms.h"
#include "image_fixture.h"
#include "named_cases.h"

namespace {

using named_cases::PrintTo;

// Records what the plot asks of a canvas.
class RecordingCanvas : public Canvas {
public:
    // Returns the pen that was in use, so that the drawing code can select it again when done.
    PenColor SelectPen(PenColor pen) override {
        const PenColor previous = pen_;
        pen_ = pen;
        return previous;
    }
    void MoveTo(int x, int y) override { moves.push_back({x, y}); }
    void LineTo(int x, int y) override { lines.push_back({x, y}); }

    std::vector<std::pair<int, int>> moves, lines;
    // A colour none of the curves uses, so a test can tell whether the first pen came back.
    PenColor pen_{1, 2, 3};
};

// The y of column k, from the recorded move and lines.
int PlottedY(const RecordingCanvas& c, int k) { return k == 0 ? c.moves.at(0).second : c.lines.at(k - 1).second; }

// Lists only the bins and columns that matter to the case; the test starts from zeroed bins and
// checks the heights of the named columns alone.
struct PlotCase {
    const char* name;
    std::vector<std::pair<int, std::int32_t>> bins;  // bin, count; the rest 0
    std::vector<std::pair<int, int>> ys;             // column, expected y
};


class PlotGeometry : public ::testing::TestWithParam<PlotCase> {};

TEST_P(PlotGeometry, OneMoveAnd255LinesAtTheScaledHeights) {
    HistogramBins bins{};
    for (const auto& [k, count] : GetParam().bins) bins[k] = count;
    RecordingCanvas canvas;
    PlotHistogram(canvas, bins);
    // These are ASSERTs because the loops below index into both vectors.
    ASSERT_EQ(canvas.moves.size(), 1u);
    ASSERT_EQ(canvas.lines.size(), 255u);
    // Column 0 comes from the move and column k from line k - 1, which is why there are 255 lines
    // for 256 bins.
    for (int k = 0; k < 256; ++k) EXPECT_EQ(k == 0 ? canvas.moves[0].first : canvas.lines[k - 1].first, k);
    for (const auto& [k, y] : GetParam().ys) EXPECT_EQ(PlottedY(canvas, k), y) << "column " << k;
}

// The height is y = 256 - 256 * count / fullest, with the quotient cut to a whole number. In
// last_bin, 256 * 1 / 4 = 64 gives y = 192; 3 of 1000 gives 0.768, cut to 0, so y = 256, one row
// below the canvas. Counts above 2^23 are there because 9000000 * 256 = 2304000000 no longer fits
// a signed 32-bit integer.
INSTANTIATE_TEST_SUITE_P(
    Bins, PlotGeometry,
    ::testing::Values(PlotCase{"single_spike", {{50, 7}}, {{49, 256}, {50, 0}, {51, 256}, {0, 256}, {255, 256}}},
                      PlotCase{"bin_below_one_256th_is_invisible", {{0, 1000}, {1, 3}}, {{0, 0}, {1, 256}}},
                      PlotCase{"half_the_fullest_bin", {{0, 1000}, {1, 500}}, {{1, 128}}},
                      PlotCase{"counts_past_2_to_the_23", {{10, 9000000}, {11, 4500000}, {12, 1}}, {{10, 0}, {11, 128}, {12, 256}}},
                      PlotCase{"last_bin", {{255, 4}, {254, 1}}, {{255, 0}, {254, 192}}}),
    named_cases::Name());

// With no fullest bin there is nothing to scale by, so not even the first move may be made.
TEST(PlotHistogram, EmptyBinsDrawNothing) {
    RecordingCanvas canvas;
    PlotHistogram(canvas, HistogramBins{});
    EXPECT_TRUE(canvas.moves.empty());
    EXPECT_TRUE(canvas.lines.empty());
}

TEST(CountHistograms, CountsEachChannelAndTheValueByte) {
    TestImage image(3, 2);
    for (int i = 0; i < 6; ++i) image.Set(i % 3, i / 3, 45, 9, 9);
    // Overwrites the last of the six pixels, which leaves five of the first colour and one of
    // this. The brightness byte is the largest channel: 45 and 30.
    image.Set(2, 1, 10, 20, 30);
    const ImageHistograms h = CountHistograms(image.params);
    EXPECT_EQ(h.red[45], 5);
    EXPECT_EQ(h.green[9], 5);
    EXPECT_EQ(h.blue[9], 5);
    EXPECT_EQ(h.brightness[45], 5);
    EXPECT_EQ(h.red[10], 1);
    EXPECT_EQ(h.green[20], 1);
    EXPECT_EQ(h.blue[30], 1);
    EXPECT_EQ(h.brightness[30], 1);
}

// Rows a short file lacks count as black without being read.
TEST(CountHistograms, RowsAFileLacksAreBlack) {
    TestImage image(4, 6);
    for (int y = 0; y < 6; ++y) {
        // Rows the file lacks are filled with 9 as well, so reading them by mistake would put 24
        // pixels in bin 9 instead of 12.
        for (int x = 0; x < 4; ++x) image.Set(x, y, 9, 9, 9);
    }
    // One row of 4 pixels at 3 bytes each.
    const std::vector<std::uint8_t> zeros(12, 0);
    // Rows 2, 3 and 4 are present, as `endRow` is exclusive: 3 * 4 = 12 pixels count as 9, and the
    // other three rows give 12 black ones.
    image.params.firstRow = 2;
    image.params.endRow = 5;
    image.params.zeroRow = zeros.data();
    const ImageHistograms h = CountHistograms(image.params);
    EXPECT_EQ(h.brightness[0], 12);
    EXPECT_EQ(h.brightness[9], 12);
    EXPECT_EQ(h.red[0], 12);
    EXPECT_EQ(h.blue[9], 12);
}

// Takes the large counts of the plot case through the real counting, in one bin, and then through
// the drawing.
TEST(CountHistograms, NineMillionPixelsOfOneColour) {
    TestImage image(3000, 3000);
    for (int y = 0; y < 3000; ++y) {
        for (int x = 0; x < 3000; ++x) image.Set(x, y, 200, 100, 50);
    }
    const ImageHistograms h = CountHistograms(image.params);
    EXPECT_EQ(h.red[200], 9000000);
    EXPECT_EQ(h.brightness[200], 9000000);
    RecordingCanvas canvas;
    DrawBrightnessHistogram(canvas, h);
    // 200 is the largest channel, so the one filled brightness bin reaches the top row and all
    // others stay at 256.
    for (int k = 0; k < 256; ++k) EXPECT_EQ(PlottedY(canvas, k), k == 200 ? 0 : 256) << k;
}

TEST(CountHistograms, ImageWithoutPixelsDrawsNothing) {
    // No width but five rows, so the row loop may run while no pixel is counted.
    TestImage image(0, 5);
    RecordingCanvas canvas;
    const ImageHistograms h = CountHistograms(image.params);
    DrawChannelHistograms(canvas, h);
    DrawBrightnessHistogram(canvas, h);
    EXPECT_TRUE(canvas.moves.empty());
    EXPECT_TRUE(canvas.lines.empty());
    EXPECT_EQ(canvas.pen_, (PenColor{1, 2, 3})) << "the pen in use before is selected again";
}

// Painted pixels on a white 256 x 256 canvas.
struct Painted {
    TestSurface canvas{256, 256};
    // The member initialiser has already made the canvas when this body runs, so there are words
    // to fill.
    Painted() { std::fill(canvas.words.begin(), canvas.words.end(), PackRgb(255, 255, 255)); }
    std::uint32_t At(int x, int y) const { return canvas.At(x, y); }
    // Columns that hold a pixel of `colour`.
    std::set<int> Columns(std::uint32_t colour) const {
        // Needs an exact match of the packed colour; a blended pixel would not be found.
        std::set<int> out;
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                if (At(x, y) == colour) out.insert(x);
            }
        }
        return out;
    }
};

constexpr std::uint32_t kWhite = PackRgb(255, 255, 255), kBlue = PackRgb(0, 0, 255), kGreen = PackRgb(0, 255, 0),
                        kRed = PackRgb(255, 0, 0), kBlack = PackRgb(0, 0, 0);

TEST(HistogramCurves, OneColourImageGivesFourSpikes) {
    TestImage image(4, 4);
    for (int i = 0; i < 16; ++i) image.Set(i % 4, i / 4, 200, 100, 50);
    Painted p;
    SurfaceCanvas canvas(p.canvas.surface);
    const ImageHistograms h = CountHistograms(image.params);
    DrawChannelHistograms(canvas, h);
    // Drawn after the channels on purpose: brightness is the largest channel, here red's 200, so
    // its curve follows the red one exactly and hides it.
    DrawBrightnessHistogram(canvas, h);

    // Bin 50 is the only blue one filled, so the curve rises from (49, 256) to (50, 0) and falls
    // to (51, 256). These two steep lines paint columns 49 to 51; elsewhere y is 256, below the
    // canvas.
    EXPECT_EQ(p.Columns(kBlue), (std::set<int>{49, 50, 51}));
    EXPECT_EQ(p.Columns(kGreen), (std::set<int>{99, 100, 101}));
    EXPECT_EQ(p.Columns(kBlack), (std::set<int>{199, 200, 201}));
    EXPECT_TRUE(p.Columns(kRed).empty()) << "the brightness curve covers the red one";
    EXPECT_EQ(p.At(50, 0), kBlue) << "the spike's top starts the falling line";
    // A steep line has to paint a pixel in every row, or the spike would show holes.
    for (int y = 0; y < 256; ++y) {
        EXPECT_TRUE(p.At(49, y) == kBlue || p.At(50, y) == kBlue || p.At(51, y) == kBlue) << "gap at row " << y;
    }
    // Columns away from the three visible spikes must keep a white bottom row, which shows that
    // bins at y = 256 are clipped and not drawn on row 255.
    for (int x = 0; x < 256; ++x) {
        if (x < 49 || (x > 51 && x < 99) || (x > 101 && x < 199) || x > 201) {
            EXPECT_EQ(p.At(x, 255), kWhite) << x;
        }
    }
}

TEST(HistogramCurves, LastPointIsNeverPainted) {
    TestImage image(2, 2);
    // White fills bin 255, so the curve's peak is also its last point and no falling line starts
    // there to paint it.
    for (int i = 0; i < 4; ++i) image.Set(i % 2, i / 2, 255, 255, 255);
    Painted p;
    SurfaceCanvas canvas(p.canvas.surface);
    DrawBrightnessHistogram(canvas, CountHistograms(image.params));
    EXPECT_EQ(p.At(255, 0), kWhite);
    EXPECT_EQ(p.Columns(kBlack), (std::set<int>{254, 255})) << "only the rising line toward (255, 0)";
}

// `painted` counts only the pixels that land on the 8 x 8 canvas, without those clipped away.
struct LineCase {
    const char* name;
    int x0, y0, x1, y1;
    std::size_t painted;
};


class CanvasLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(CanvasLines, PaintTheStartNotTheEndAndClip) {
    const LineCase& c = GetParam();
    TestSurface s(8, 8);
    std::fill(s.words.begin(), s.words.end(), kWhite);
    SurfaceCanvas canvas(s.surface);
    canvas.SelectPen({0, 0, 0});
    canvas.MoveTo(c.x0, c.y0);
    canvas.LineTo(c.x1, c.y1);
    const auto inside = [](int x, int y) { return x >= 0 && y >= 0 && x < 8 && y < 8; };
    // A line of no length has its start as its end, and the end is not painted, so the start is
    // checked only when the two differ.
    const bool moves = c.x0 != c.x1 || c.y0 != c.y1;
    if (moves && inside(c.x0, c.y0)) {
        EXPECT_EQ(s.At(c.x0, c.y0), kBlack);
    }
    if (inside(c.x1, c.y1)) {
        EXPECT_EQ(s.At(c.x1, c.y1), kWhite);
    }
    // The total catches stray or missing pixels between the ends, which the two checks above do
    // not look at.
    EXPECT_EQ(static_cast<std::size_t>(std::count(s.words.begin(), s.words.end(), kBlack)), c.painted);
}

// A line paints one pixel for each step along its longer axis, the end left out: "steep" covers
// rows 0 to 6, which is 7. "from_below_the_canvas" starts on row 8, outside, so only rows 7, 6 and
// 5 count and row 4 is the unpainted end.
INSTANTIATE_TEST_SUITE_P(Lines, CanvasLines,
                         ::testing::Values(LineCase{"horizontal", 1, 1, 5, 1, 4}, LineCase{"vertical_up", 2, 6, 2, 0, 6},
                                           LineCase{"diagonal", 0, 0, 7, 7, 7}, LineCase{"steep", 3, 0, 4, 7, 7},
                                           LineCase{"zero_length", 3, 3, 3, 3, 0},
                                           LineCase{"from_below_the_canvas", 1, 8, 1, 4, 3},
                                           LineCase{"wholly_outside", -5, -5, -1, -9, 0}),
                         named_cases::Name());

}  // namespace
