// SPDX-License-Identifier: MIT
// The PNG files of every output of a set (the image and each colour model's
// planes) against libpng's of the same pixels, colour type and palette at
// its default (every filter tried, zlib level 6): the bytes, and the time to
// encode from painted pixels. Pictures: photograph-like ones made in code,
// a blank page, a plot, noise, and every 24-bit BMP in the folder named by
// VEXLOR_BENCH_PHOTOS, if set (real photographs, converted with
// `convert IN -type TrueColor BMP3:OUT.bmp`). Fresh memory is included in
// both sides' times (each encoding allocates its own buffers).
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/color_models.h"
#include "analysis/pixel_surface.h"
#include "export/inputs/input_image.h"
#include "export/outputs/png_file.h"
#include "natural_image.h"

namespace {

// Encodes each picture as every output of a set, once through libpng and once through WritePngFile
// at each of nine levels, and compares total bytes and best times. Encode puts the bytes in a
// shared table while a benchmark runs; the reporter adds the times to the same entries, which it
// finds by splitting the benchmark's name into encoder and picture. The closing comparison
// therefore has to wait until all runs have been reported.
struct Picture {
    std::string name;
    TestImage image;
};

// A white page with black strokes (axes, a grid, curves) as a plot is.
TestImage Plot(int width, int height) {
    TestImage image(width, height);
    std::fill(image.bytes.begin(), image.bytes.end(), 0xff);
    // Grid lines come first, so the curve and the axes are drawn over them.
    for (int y = 40; y < height - 40; y += 80) {
        for (int x = 60; x < width - 40; ++x) image.Set(x, y, 200, 200, 200);
    }
    for (int x = 60; x < width - 40; ++x) {
        const double t = (x - 60) / 90.0;
        // A damped sine around the middle row: it swings by less than a third of the height and
        // shrinks by a factor e every 1080 columns (t = 12).
        const int y = height / 2 + static_cast<int>(height / 3.0 * std::sin(t) * std::exp(-t / 12));
        // Three pixels thick; the swing keeps y - 1 and y + 1 inside the image.
        for (int k = -1; k <= 1; ++k) image.Set(x, y + k, 200, 30, 30);
        image.Set(x, height - 40, 0, 0, 0);
    }
    for (int y = 40; y < height - 40; ++y) image.Set(60, y, 0, 0, 0);
    return image;
}

TestImage Blank(int width, int height) {
    TestImage image(width, height);
    std::fill(image.bytes.begin(), image.bytes.end(), 0xff);
    return image;
}

TestImage Noise(int width, int height) {
    TestImage image(width, height);
    // The fixed seed gives the same bytes in every run, so sizes can be compared between runs.
    std::mt19937 random(7);
    for (std::uint8_t& byte : image.bytes) byte = static_cast<std::uint8_t>(random());
    return image;
}

// Built at the first call. The registered benchmarks keep references to the elements, so the
// vector must not grow or be reordered afterwards.
std::vector<Picture>& Pictures() {
    static std::vector<Picture> pictures = [] {
        std::vector<Picture> made;
        made.push_back({"photo_1280x1024", MakeNaturalImage(1280, 1024)});
        made.push_back({"photo_2560x1600", MakeNaturalImage(2560, 1600)});
        made.push_back({"blank_page", Blank(2480, 3508)});
        made.push_back({"plot", Plot(1600, 1200)});
        made.push_back({"noise", Noise(1024, 768)});
        if (const char* folder = std::getenv("VEXLOR_BENCH_PHOTOS")) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                // The comparison is case-sensitive: a file ending in .BMP is passed over.
                if (entry.path().extension() != ".bmp") continue;
                InputImage read = ReadInputImage(entry.path(), {});
                // A file that yields no image is left out rather than ending the run.
                if (!read.image) continue;
                const ImageParams& p = read.image->params;
                TestImage copy(p.width, p.height);
                // Copies row by row through Row(), so the copy is packed top row first without
                // relying on how the source lays out its rows.
                for (int y = 0; y < p.height; ++y) {
                    std::copy_n(p.Row(y), static_cast<std::size_t>(p.width) * 3, copy.bytes.data() + static_cast<std::size_t>(y) * p.width * 3);
                }
                // The stem becomes part of the benchmark's name and the key in Results(), so it
                // should differ from the names of the pictures made above.
                made.push_back({entry.path().stem().string(), std::move(copy)});
            }
        }
        return made;
    }();
    return pictures;
}

// One output of a set: how its pixels are made and stored.
struct Output {
    // The fill and the layout belong together: the layout tells which bits of the painted pixels
    // are stored.
    PlaneFill fill;
    PngLayout layout;
};
std::vector<Output> SetOutputs() {
    // The image itself comes first, with the default layout; each model's planes follow.
    std::vector<Output> outputs{{FillSourceImage, PngLayout{}}};
    for (const ColorModel& model : ColorModels()) {
        for (const ColorPlane& plane : model.planes) outputs.push_back({plane.fill, LayoutOf(plane.colours)});
    }
    return outputs;
}

// Writes to a file in memory, so no disk time is measured, and takes the size from the descriptor
// before closing it.
std::size_t OursBytes(const TestImage& image, const Output& output, int level) {
    const int fd = ::memfd_create("png", MFD_CLOEXEC);
    const ImageParams& p = image.params;
    const Outcome<> written = WritePngFile(fd, p.width, p.height, output.layout, level,
                                           [&](std::int32_t x, std::int32_t y, const PixelSurface& piece) {
                                               // The fill is given the part of the image that lies
                                               // under the piece, so both have the same size and
                                               // origin.
                                               output.fill(SubImage(p, x, y, piece.width, piece.height), piece);
                                           });
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    // A failed write counts as 0 bytes in the set's total.
    return written ? static_cast<std::size_t>(st.st_size) : 0;
}

// Only adds up the sizes; the encoded bytes are dropped, so no output buffer is timed.
void CountBytes(png_structp png, png_bytep, png_size_t size) { *static_cast<std::size_t*>(png_get_io_ptr(png)) += size; }
// Given explicitly because libpng's own flush would treat the io pointer as a stdio stream.
void NoFlush(png_structp) {}

// libpng at its default, from the same pixels in the same colour type.
std::size_t LibpngBytes(const TestImage& image, const Output& output) {
    const ImageParams& p = image.params;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(p.width) * p.height);
    // Paints the whole image in one call; the last value is the row's length in bytes, four per
    // pixel.
    output.fill(p, {pixels.data(), p.width, p.height, static_cast<std::ptrdiff_t>(p.width) * 4});
    const PngLayout& layout = output.layout;
    // Grey and palette images both take one byte per pixel.
    const int channels = layout.kind == PngLayout::Kind::Rgb ? 3 : 1;
    std::vector<png_byte> rows(pixels.size() * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (channels == 3) {
            // Painted pixels hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; PNG
            // wants them in that order.
            rows[3 * i] = static_cast<png_byte>(pixels[i] >> 16);
            rows[3 * i + 1] = static_cast<png_byte>(pixels[i] >> 8);
            rows[3 * i + 2] = static_cast<png_byte>(pixels[i]);
        } else {
            // The shift brings the byte that holds the grey value or palette index down to the
            // lowest eight bits.
            rows[i] = static_cast<png_byte>(pixels[i] >> layout.shift);
        }
    }
    std::size_t size = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &size, CountBytes, NoFlush);
    const int type = layout.kind == PngLayout::Kind::Rgb ? PNG_COLOR_TYPE_RGB
                     : layout.kind == PngLayout::Kind::Grey ? PNG_COLOR_TYPE_GRAY
                                                            : PNG_COLOR_TYPE_PALETTE;
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(256);
    if (type == PNG_COLOR_TYPE_PALETTE) {
        for (std::uint32_t k = 0; k < 256; ++k) {
            // Entries are packed like the painted pixels, red highest.
            const std::uint32_t c = layout.Entry(k);
            palette[k] = {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)};
        }
        // The palette has to be set before png_write_info, which writes the chunks that precede
        // the image data.
        png_set_PLTE(png, info, palette.data(), 256);
    }
    // Asked for explicitly because libpng by itself leaves palette images unfiltered.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (int y = 0; y < p.height; ++y) png_write_row(png, rows.data() + static_cast<std::size_t>(y) * p.width * channels);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return size;
}

// Bytes of a picture's whole set, by encoder ("ours-1", "libpng"), and the best time.
struct Result {
    std::size_t bytes = 0;
    // 0 means that no time has been reported yet.
    double seconds = 0;
};
// Keyed by picture, then encoder. Looking up a missing key creates an empty entry, so Encode and
// the reporter can each fill in their half.
std::map<std::string, std::map<std::string, Result>>& Results() {
    static std::map<std::string, std::map<std::string, Result>> results;
    return results;
}

// A negative level selects libpng; otherwise it is passed to WritePngFile. The list of outputs is
// made before the loop, so it is not timed.
void Encode(benchmark::State& state, const Picture& picture, const std::string& encoder, int level) {
    const std::vector<Output> outputs = SetOutputs();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const Output& output : outputs) bytes += level < 0 ? LibpngBytes(picture.image, output) : OursBytes(picture.image, output, level);
        Result& result = Results()[picture.name][encoder];
        // Overwritten rather than added to, so repetitions do not multiply the size.
        result.bytes = bytes;
        state.counters["bytes"] = static_cast<double>(bytes);
    }
}

class BytesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Means, medians and deviations of the repetitions arrive here as runs too; only
            // measured runs may count towards the best time.
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            const std::size_t slash = name.find('/');
            // Splits at the first slash: "ours-1/plot" gives encoder "ours-1" and picture "plot".
            // Encoder names must therefore contain no slash.
            Result& result = Results()[name.substr(slash + 1)][name.substr(0, slash)];
            // The adjusted time is in the benchmark's unit, milliseconds as main registers it,
            // hence the division.
            const double seconds = run.GetAdjustedRealTime() / 1e3;
            if (result.seconds == 0 || seconds < result.seconds) result.seconds = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nEvery output of a set, bytes and best time as multiples of libpng's (level 6, all filters):\n");
        std::map<std::string, std::pair<double, double>> sums;  // encoder -> bytes, libpng's bytes
        for (const auto& [picture, encoders] : Results()) {
            // A filter on the command line can leave libpng out, and then there is nothing to
            // divide by.
            if (!encoders.count("libpng")) continue;  // not asked for in this run
            const Result& libpng = encoders.at("libpng");
            for (const auto& [encoder, result] : encoders) {
                if (encoder == "libpng") continue;
                std::printf("  %-20s %-10s %11zu bytes %6.3f x   time %6.3f x\n", picture.c_str(), encoder.c_str(), result.bytes,
                            static_cast<double>(result.bytes) / static_cast<double>(libpng.bytes), result.seconds / libpng.seconds);
                sums[encoder].first += static_cast<double>(result.bytes);
                // Added once per encoder, so each encoder is measured only against the pictures it
                // encoded itself.
                sums[encoder].second += static_cast<double>(libpng.bytes);
            }
        }
        // A ratio of sums, so big files weigh more: 50 of 100 bytes and 300 of 300 give 0.875, not
        // the mean 0.75.
        for (const auto& [encoder, sum] : sums) std::printf("  %-20s %-10s in sum %6.3f x\n", "all", encoder.c_str(), sum.first / sum.second);
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (const Picture& picture : Pictures()) {
        const auto add = [&](const std::string& encoder, int level) {
            // The encoder and level are captured by value because they are gone when the benchmark
            // runs; the picture lives in the static vector. One encoding per repetition and three
            // repetitions give the reporter three times to choose from.
            benchmark::RegisterBenchmark((encoder + "/" + picture.name).c_str(),
                                         [&picture, encoder, level](benchmark::State& state) { Encode(state, picture, encoder, level); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(3)
                ->ReportAggregatesOnly(false);
        };
        // The -1 is what sends Encode to libpng.
        add("libpng", -1);
        // Each --compression level's rows.
        static constexpr const char* kOurs[] = {"ours-1", "ours-2", "ours-3", "ours-4", "ours-5", "ours-6", "ours-7", "ours-8", "ours-9"};
        for (int level = 1; level <= 9; ++level) add(kOurs[level - 1], level);
    }
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so whatever is left over is a mistake and
    // ends the program before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    BytesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
