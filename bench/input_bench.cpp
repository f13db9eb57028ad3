// SPDX-License-Identifier: MIT
// Reading PNG, JPEG, TIFF and WebP inputs. For each format, one 3840 x 2160
// photograph-like picture decoded two ways in the same run: by the library
// alone into memory (the floor: the decode any reader must do, with the same
// settings, into a fresh buffer of RGB) and through the exporter's reader
// (the same decode, straight into the image as the planes take it). Both
// count the fresh pages of their buffer.
// Then whole exporter runs for the numbers alone (--mode none --stats, one
// job: the process started, the file read and decoded, the statistics
// written and named) against the same floor.
// Then the peak memory of whole exporter runs (--mode none --stats, one job)
// on a 20000 x 20000 picture as BMP, PNG, baseline JPEG and TIFF in strips
// and in tiles, fresh pages included, each beside the BMP's: made once into
// a folder given as --folder=DIR (default: a temporary one; several
// gigabytes: the BMP alone is 1.2 GB).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spng.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/decode.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "export/inputs/input_image.h"
#include "natural_image.h"
#include "tests/support/picture_writers.h"
#include "ratio_reporter.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kWidth = 3840, kHeight = 2160;
constexpr int kHugeSide = 20000;

const TestImage& Natural() {
    static const TestImage image = MakeNaturalImage(kWidth, kHeight);
    return image;
}

// The 4K picture, repeated to fill any size.
testbmp::Rgb NaturalPixel(int x, int y) {
    const std::uint8_t* p = Natural().bytes.data() + (static_cast<std::size_t>(y % kHeight) * kWidth + x % kWidth) * 3;
    return {p[2], p[1], p[0]};
}
std::uint32_t NaturalSample(int x, int y, int c) {
    const testbmp::Rgb rgb = NaturalPixel(x, y);
    return c == 0 ? rgb.r : c == 1 ? rgb.g : rgb.b;
}

std::filesystem::path& FolderPath() {
    static std::filesystem::path folder;
    return folder;
}

// The picture `name` of `side` (0: 4K) in its format, written once.
std::string Picture(const std::string& name, int side = 0) {
    const std::filesystem::path path = FolderPath() / name;
    if (std::filesystem::exists(path)) return path.string();
    const int width = side ? side : kWidth, height = side ? side : kHeight;
    const std::string part = path.string() + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string kind = path.extension().string();
    if (kind == ".png") {
        testpictures::WritePng(fd, {width, height, 2, 8, false, {}, false, side ? 1 : -1}, NaturalSample);
    } else if (kind == ".jpg") {
        testpictures::WriteJpeg(fd, {width, height, false, false, true, false, 90}, NaturalPixel);
    } else if (kind == ".webp") {
        const std::vector<std::uint8_t> bytes = testpictures::MakeWebp(width, height, false, false, NaturalPixel);
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    } else if (kind == ".tif") {
        testpictures::TiffShape shape;
        shape.width = width;
        shape.height = height;
        shape.compression = COMPRESSION_LZW;
        shape.tiled = name.find("tiles") != std::string::npos;
        shape.tile = 256;
        shape.rowsPerStrip = 16;
        testpictures::WriteTiff(fd, shape, NaturalSample);
    }
    ::close(fd);
    if (kind == ".bmp") {
        WriteNaturalBmp(part, width, height);
    }
    std::filesystem::rename(part, path);
    return path.string();
}

// A fresh buffer for the library's RGB, taken as the exporter takes the
// image's: its pages first touched by the decode.
PixelBuffer FreshRgb() {
    PixelBuffer buffer;
    if (AllocatePixelBuffer(kWidth * kHeight * 3, buffer) != -1) std::abort();
    return buffer;
}

void ThroughTheExporter(benchmark::State& state, const char* name) {
    const std::string path = Picture(name);
    for (auto _ : state) {
        InputImage read = ReadInputImage(path, {});
        if (!read.image) state.SkipWithError(Text(read.image.Why()).c_str());
        benchmark::DoNotOptimize(read.image->params.pixels);
    }
}

void PngLibrary(benchmark::State& state) {
    const std::string path = Picture("photo.png");
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_file(ctx, file);
        auto rgb = FreshRgb();
        if (spng_decode_image(ctx, rgb.get(), std::size_t{kWidth} * kHeight * 3, SPNG_FMT_RGB8, 0) != 0) state.SkipWithError("libspng");
        benchmark::DoNotOptimize(rgb.get());
        spng_ctx_free(ctx);
        std::fclose(file);
    }
}

void JpegLibrary(benchmark::State& state) {
    const std::string path = Picture("photo.jpg");
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        jpeg_read_header(&info, TRUE);
        info.dct_method = JDCT_ISLOW;
        info.do_fancy_upsampling = TRUE;
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        auto rgb = FreshRgb();
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[16];
            for (int i = 0; i < 16; ++i) rows[i] = rgb.get() + std::size_t{info.output_scanline + static_cast<unsigned>(i)} * kWidth * 3;
            jpeg_read_scanlines(&info, rows, std::min<JDIMENSION>(16, info.output_height - info.output_scanline));
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(rgb.get());
        std::fclose(file);
    }
}

void TiffLibrary(benchmark::State& state) {
    const std::string path = Picture("photo.tif");
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(path.c_str(), "rm");
        auto rgb = FreshRgb();
        std::uint8_t* at = rgb.get();
        for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip) {
            const tmsize_t got = TIFFReadEncodedStrip(tiff, strip, at, -1);
            if (got < 0) state.SkipWithError("libtiff");
            at += got;
        }
        benchmark::DoNotOptimize(rgb.get());
        TIFFClose(tiff);
    }
}

void WebpLibrary(benchmark::State& state) {
    const std::string path = Picture("photo.webp");
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        std::vector<std::uint8_t> data(std::filesystem::file_size(path));
        if (std::fread(data.data(), 1, data.size(), file) != data.size()) state.SkipWithError("read");
        std::fclose(file);
        auto rgb = FreshRgb();
        if (!WebPDecodeRGBInto(data.data(), data.size(), rgb.get(), std::size_t{kWidth} * kHeight * 3, kWidth * 3)) {
            state.SkipWithError("libwebp");
        }
        benchmark::DoNotOptimize(rgb.get());
    }
}

void PngExporter(benchmark::State& state) { ThroughTheExporter(state, "photo.png"); }
void JpegExporter(benchmark::State& state) { ThroughTheExporter(state, "photo.jpg"); }
void TiffExporter(benchmark::State& state) { ThroughTheExporter(state, "photo.tif"); }
void WebpExporter(benchmark::State& state) { ThroughTheExporter(state, "photo.webp"); }

// A whole run for the numbers alone: `vexlor-export --mode none --stats`,
// with `-j 1` or, as a user runs it, with the default (every core: the
// numbers are counted beside the decode).
void NumbersOf(benchmark::State& state, const char* name, bool oneJob = true) {
    const std::string path = Picture(name), out = (FolderPath() / "numbers").string();
    for (auto _ : state) {
        const pid_t child = ::fork();
        if (child == 0) {
            std::vector<const char*> argv{VEXLOR_EXPORT, "--mode", "none", "--stats", "--force", "-o", out.c_str(), path.c_str()};
            if (oneJob) argv.insert(argv.begin() + 1, {"-j", "1"});
            argv.push_back(nullptr);
            ::execv(VEXLOR_EXPORT, const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("vexlor-export failed");
    }
}
void PngNumbers(benchmark::State& state) { NumbersOf(state, "photo.png"); }
void JpegNumbers(benchmark::State& state) { NumbersOf(state, "photo.jpg"); }
void TiffNumbers(benchmark::State& state) { NumbersOf(state, "photo.tif"); }
void WebpNumbers(benchmark::State& state) { NumbersOf(state, "photo.webp"); }
void PngNumbersEveryCore(benchmark::State& state) { NumbersOf(state, "photo.png", false); }
void JpegNumbersEveryCore(benchmark::State& state) { NumbersOf(state, "photo.jpg", false); }
void TiffNumbersEveryCore(benchmark::State& state) { NumbersOf(state, "photo.tif", false); }
void WebpNumbersEveryCore(benchmark::State& state) { NumbersOf(state, "photo.webp", false); }

// The peak resident memory of one exporter run in KB, counted by the system
// for that process alone; negative when it failed.
long PeakOfExport(const std::string& input) {
    const std::string out = (FolderPath() / "out").string();
    std::filesystem::remove_all(out);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(VEXLOR_EXPORT, VEXLOR_EXPORT, "--mode", "none", "--stats", "-j", "1", "-o", out.c_str(), input.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

std::map<std::string, double>& Peaks() {
    static std::map<std::string, double> peaks;
    return peaks;
}

void HugePeak(benchmark::State& state, const char* name) {
    const std::string path = Picture(name, kHugeSide);
    long peak = 0;
    for (auto _ : state) peak = PeakOfExport(path);
    if (peak < 0) state.SkipWithError("vexlor-export failed");
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024;
    Peaks()[name] = static_cast<double>(peak) / 1024;
}

}  // namespace

BENCHMARK(PngLibrary)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(PngExporter)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(JpegLibrary)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(JpegExporter)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(TiffLibrary)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(TiffExporter)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(WebpLibrary)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(WebpExporter)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(PngNumbers)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(JpegNumbers)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(TiffNumbers)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(WebpNumbers)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(PngNumbersEveryCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(JpegNumbersEveryCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(TiffNumbersEveryCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(WebpNumbersEveryCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK_CAPTURE(HugePeak, Bmp, "huge.bmp")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(HugePeak, Png, "huge.png")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(HugePeak, Jpeg, "huge.jpg")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(HugePeak, TiffStrips, "huge_strips.tif")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(HugePeak, TiffTiles, "huge_tiles.tif")->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    std::unique_ptr<TempDir> temporary;
    // The rows' repetitions interleaved, so that the machine's other work
    // falls on the library and the exporter alike.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--folder=", 9) == 0) {
            FolderPath() = argv[i] + 9;
        } else {
            rest.push_back(argv[i]);
        }
        if (i == 0) rest.push_back(interleave);
    }
    if (FolderPath().empty()) {
        temporary = std::make_unique<TempDir>();
        FolderPath() = temporary->path();
    }
    std::filesystem::create_directories(FolderPath());
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    RatioReporter reporter("PngLibrary");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nThrough the exporter / the library alone, best of each:\n");
    for (const char* format : {"Png", "Jpeg", "Tiff", "Webp"}) {
        const double library = reporter.Best(std::string(format) + "Library"), exporter = reporter.Best(std::string(format) + "Exporter");
        if (library > 0 && exporter > 0) std::printf("  %-5s %7.2f ms / %7.2f ms = %.3f x\n", format, exporter, library, exporter / library);
    }
    for (const auto& [row, jobs] : {std::pair{"Numbers", "-j 1"}, {"NumbersEveryCore", "every core"}}) {
        std::printf("\nThe numbers alone (a whole run of --mode none --stats, %s) / the library alone, best of each:\n", jobs);
        for (const char* format : {"Png", "Jpeg", "Tiff", "Webp"}) {
            const double library = reporter.Best(std::string(format) + "Library"), numbers = reporter.Best(format + std::string(row));
            if (library > 0 && numbers > 0) std::printf("  %-5s %7.2f ms / %7.2f ms = %.3f x\n", format, numbers, library, numbers / library);
        }
    }
    const auto bmp = Peaks().find("huge.bmp");
    if (bmp != Peaks().end()) {
        std::printf("\nPeak memory of one 20000 x 20000 export (--mode none --stats -j 1), fresh pages included:\n");
        for (const auto& [name, peak] : Peaks()) {
            std::printf("  %-16s %8.1f MB  (%+.1f MB beside the BMP)\n", name.c_str(), peak, peak - bmp->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
