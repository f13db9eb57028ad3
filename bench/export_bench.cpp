// SPDX-License-Identifier: MIT
// vexlor-export on one generated 3840 x 2160 image with every output
// (--mode all --histogram --csv), and the same stored (--compression 0),
// beside the program's own fills of the same
// image in the same run: the floor is the work any export must do, the ten
// pane pictures computed once each, one thread with the widest vector unit,
// into memory already touched. The exports start a process each time: their
// reads and fresh memory are counted, as a user meets them.
// A 1,000,000 x 1 image beside a 1000 x 1000 one, the same 3,000,000 bytes in
// the same order (the square's rows end to end), once for a photograph-like
// picture and once for noise: time and the process's peak memory as
// multiples of the square's.
// Beside them, when ImageMagick and libvips are installed (peers, never
// dependencies), each one's commands for the same ten pictures of the same
// file, and libvips' from the same picture as a JPEG against the exporter's
// every output of it, each by its defaults; two inputs with -j 1 and -j 2; one 20000 x 15000 file with -j 1
// and on every core; 50 small files into tmpfs, the disk, and the disk
// while another program flushes, as multiples of tmpfs; and 2,000 tiny files
// at a login's usual descriptor limit against the hard limit, and for their
// numbers alone (--mode none --table).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "natural_image.h"
#include "tests/support/picture_writers.h"
#include "analysis/color_models.h"
#include "export/outputs/png_file.h"
#include "ratio_reporter.h"
#include "tests/support/temp_dir.h"
#include "analysis/work_pool.h"

namespace {

constexpr int kWidth = 3840, kHeight = 2160;
constexpr const char* kImageMagick = "/usr/bin/convert";

const TestImage& Image() {
    static const TestImage image = MakeNaturalImage(kWidth, kHeight);
    return image;
}

const TempDir& Folder() {
    static const TempDir dir;
    return dir;
}

// The image as BMP files, written once.
std::string ImageFile(const char* name, int width = kWidth, int height = kHeight) {
    const std::filesystem::path path = Folder() / name;
    if (!std::filesystem::exists(path)) WriteNaturalBmp(path, width, height);
    return path.string();
}

// Runs a command to its end, with at most `descriptors` open files when
// given; its exit status.
int Run(const std::vector<std::string>& command, rlim_t descriptors = 0) {
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit open{};
        if (descriptors > 0 && ::getrlimit(RLIMIT_NOFILE, &open) == 0) {
            open.rlim_cur = std::min(descriptors, open.rlim_max);
            ::setrlimit(RLIMIT_NOFILE, &open);
        }
        std::vector<char*> argv;
        for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The peak resident memory of a command, in KB, as the system counts it for
// a process started from a small one: this program, run afresh as
// `--peak-of COMMAND...` (a child forked from the benchmark itself would
// count the benchmark's own pages). Negative when the command failed.
constexpr const char* kPeakOf = "--peak-of";

long PeakOf(const std::vector<std::string>& command) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> argv{const_cast<char*>("/proc/self/exe"), const_cast<char*>(kPeakOf)};
        for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    char text[32] = {};
    const ssize_t n = ::read(fds[0], text, sizeof text - 1);
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return n > 0 ? std::strtol(text, nullptr, 10) : -1;
}

// `--peak-of COMMAND...`: runs the command and prints its peak in KB.
int ReportPeakOf(char** command) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(command[0], command);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    std::printf("%ld\n", WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1L);
    return 0;
}

// The ten fills of the whole image, its rows split into one band per thread.
void FillsInBands(benchmark::State& state, int threads) {
    const ImageParams& image = Image().params;
    std::vector<std::uint32_t> words(static_cast<std::size_t>(kWidth) * kHeight, 0xffffffffu);
    WorkPool pool(threads);
    const auto band = [&](std::size_t i) {
        const auto first = static_cast<std::int32_t>(std::int64_t{kHeight} * static_cast<std::int64_t>(i) / threads);
        const auto last = static_cast<std::int32_t>(std::int64_t{kHeight} * static_cast<std::int64_t>(i + 1) / threads);
        const ImageParams rows = SubImage(image, 0, first, image.width, last - first);
        const PixelSurface surface{words.data() + static_cast<std::size_t>(first) * kWidth, kWidth, rows.height, kWidth * 4};
        FillSourceImage(rows, surface);
        for (const ColorMode mode : {ColorMode::Rgb, ColorMode::Hsv, ColorMode::Cmy}) {
            for (const PlanePane pane : {PlanePane::TopRight, PlanePane::BottomLeft, PlanePane::BottomRight}) {
                PlaneFillFor(mode, pane)(rows, surface);
            }
        }
    };
    for (auto _ : state) {
        pool.Run(static_cast<std::size_t>(threads), band);
        benchmark::ClobberMemory();
    }
}

void AllFills(benchmark::State& state) { FillsInBands(state, 1); }
void AllFillsEveryCore(benchmark::State& state) { FillsInBands(state, WorkPool::MachineThreads()); }

void Export(benchmark::State& state, std::vector<std::string> inputs, const char* jobs, const char* compression = "1") {
    const std::string out = (Folder() / "out").string();
    std::vector<std::string> command{VEXLOR_EXPORT, "--mode", "all", "--histogram", "--csv", "--force", "-j", jobs,
                                     "--compression", compression, "-o", out};
    command.insert(command.end(), inputs.begin(), inputs.end());
    for (auto _ : state) {
        if (Run(command) != 0) state.SkipWithError("vexlor-export failed");
    }
}

void ExportAllModes(benchmark::State& state) { Export(state, {ImageFile("a.bmp")}, "1"); }
// The same export stored (--compression 0): the compression's cost is
// ExportAllModes' time over this one's.
void ExportAllModesStored(benchmark::State& state) { Export(state, {ImageFile("a.bmp")}, "1", "0"); }

// The same picture as a JPEG (quality 90, 4:2:0), written once.
std::string JpegFile() {
    const std::filesystem::path path = Folder() / "photo.jpg";
    if (!std::filesystem::exists(path)) {
        const TestImage& image = Image();
        testbmp::WriteFile(path, testpictures::MakePicture("jpg", kWidth, kHeight, [&image](int x, int y) {
                               const std::uint8_t* p = image.bytes.data() + (static_cast<std::size_t>(y) * kWidth + x) * 3;
                               return testbmp::Rgb{p[2], p[1], p[0]};
                           }));
    }
    return path.string();
}
// Every output of the JPEG, as a user runs it: the exporter's defaults (all
// modes, as many jobs as cores), beside libvips' defaults for the same ten
// pictures (the row LibvipsJpegDefaults).
void ExportJpegDefaults(benchmark::State& state) {
    const std::vector<std::string> command{VEXLOR_EXPORT, "--force", "-o", (Folder() / "out-jpeg").string(), JpegFile()};
    for (auto _ : state) {
        if (Run(command) != 0) state.SkipWithError("vexlor-export failed");
    }
}
// The default: as many jobs as cores, which one file spends on its outputs.
void ExportAllModesEveryCore(benchmark::State& state) {
    Export(state, {ImageFile("a.bmp")}, std::to_string(WorkPool::MachineThreads()).c_str());
}
// One 20000 x 15000 file (858 MB) in HSV: its bands of rows are what the
// cores share.
constexpr int kHugeWidth = 20000, kHugeHeight = 15000;
void HugeFile(benchmark::State& state, const char* jobs) {
    const std::string out = (Folder() / "out").string();
    const std::vector<std::string> command{VEXLOR_EXPORT, "--mode", "hsv", "--force", "-j", jobs, "-o", out,
                                           ImageFile("huge.bmp", kHugeWidth, kHugeHeight)};
    for (auto _ : state) {
        if (Run(command) != 0) state.SkipWithError("vexlor-export failed");
    }
}
void HugeFileOneJob(benchmark::State& state) { HugeFile(state, "1"); }
void HugeFileEveryCore(benchmark::State& state) { HugeFile(state, std::to_string(WorkPool::MachineThreads()).c_str()); }

void TwoInputsOneJob(benchmark::State& state) { Export(state, {ImageFile("a.bmp"), ImageFile("b.bmp")}, "1"); }
void TwoInputsTwoJobs(benchmark::State& state) { Export(state, {ImageFile("a.bmp"), ImageFile("b.bmp")}, "2"); }

// Every output of one shape, one job; the peak memory as a counter.
void ExportShape(benchmark::State& state, const char* name, int width, int height) {
    const std::vector<std::string> command{VEXLOR_EXPORT, "--histogram", "--csv", "--stats", "--force", "-j", "1",
                                           "-o", (Folder() / "out").string(), ImageFile(name, width, height)};
    for (auto _ : state) {
        if (Run(command) != 0) state.SkipWithError("vexlor-export failed");
    }
    state.counters["peak_MB"] = static_cast<double>(PeakOf(command)) / 1024;
}
// The square's pixels, rows top first: a photograph-like picture, or noise.
std::vector<std::uint8_t> SquarePixels(bool noise) {
    if (!noise) return MakeNaturalImage(1000, 1000).bytes;
    std::vector<std::uint8_t> bytes(3000000);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::uint8_t& byte : bytes) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        byte = static_cast<std::uint8_t>(state >> 32);
    }
    return bytes;
}
void ExportShapeOf(benchmark::State& state, bool noise, bool wide) {
    const std::string name = std::string(noise ? "noise" : "smooth") + (wide ? "_wide.bmp" : "_square.bmp");
    if (!std::filesystem::exists(Folder() / name)) {
        WriteBmpOf(Folder() / name, wide ? 1000000 : 1000, wide ? 1 : 1000, SquarePixels(noise));
    }
    ExportShape(state, name.c_str(), wide ? 1000000 : 1000, wide ? 1 : 1000);
}
void ExportWideSmooth(benchmark::State& state) { ExportShapeOf(state, false, true); }
void ExportSquareSmooth(benchmark::State& state) { ExportShapeOf(state, false, false); }
void ExportWideNoise(benchmark::State& state) { ExportShapeOf(state, true, true); }
void ExportSquareNoise(benchmark::State& state) { ExportShapeOf(state, true, false); }

// Many small files, every output of each, into three folders: tmpfs (a
// flush costs nothing), this machine's disk, and the disk while another
// program writes and flushes; each as a multiple of tmpfs in this run. The
// output folder is new each time (its removal is not timed).
constexpr int kSmallFiles = 50, kSmallWidth = 800, kSmallHeight = 600;

std::vector<std::string> SmallFiles() {
    std::vector<std::string> files;
    for (int i = 0; i < kSmallFiles; ++i) {
        files.push_back(ImageFile(("small" + std::to_string(i) + ".bmp").c_str(), kSmallWidth, kSmallHeight));
    }
    return files;
}

// Another program on the same disk: 100 KB written and flushed, again and
// again, until the returned process is stopped.
pid_t StartBusyWriter() {
    const pid_t writer = ::fork();
    if (writer == 0) {
        const std::string path = (Folder() / "busy").string();
        const std::vector<char> bytes(100 << 10, 'b');
        for (;;) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) < 0 || ::fsync(fd) != 0) ::_exit(1);
            ::close(fd);
        }
    }
    return writer;
}

void SmallFilesInto(benchmark::State& state, const std::filesystem::path& out, bool busy, const char* jobs) {
    std::vector<std::string> command{VEXLOR_EXPORT, "--mode", "all", "--histogram", "--csv", "-j", jobs, "-o", out.string()};
    const std::vector<std::string> inputs = SmallFiles();
    command.insert(command.end(), inputs.begin(), inputs.end());
    const pid_t writer = busy ? StartBusyWriter() : -1;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(out);
        state.ResumeTiming();
        if (Run(command) != 0) state.SkipWithError("vexlor-export failed");
    }
    std::filesystem::remove_all(out);
    if (writer > 0) {
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
    }
}

// 2,000 tiny files with every output and -j 4 into the disk while another
// program flushes, so that written sets wait to be named: at 1024 open files
// (a login's and a Slurm job's usual limit), where the descriptor share
// keeps fewer sets waiting, and at the hard limit.
constexpr int kManyFiles = 2000;
void ManyTinyFiles(benchmark::State& state, rlim_t descriptors, bool numbersAlone = false) {
    std::vector<std::string> command{VEXLOR_EXPORT, "--mode", "all", "--histogram", "--csv", "--stats", "-j", "4",
                                     "-o", (Folder() / "many-out").string()};
    if (numbersAlone) {
        command = {VEXLOR_EXPORT, "--mode", "none", "--table", (Folder() / "many.csv").string(), "-j", "4",
                   "-o", (Folder() / "many-out").string()};
    }
    for (int i = 0; i < kManyFiles; ++i) command.push_back(ImageFile(("tiny" + std::to_string(i) + ".bmp").c_str(), 64, 48));
    const pid_t writer = StartBusyWriter();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(Folder() / "many-out");
        state.ResumeTiming();
        if (Run(command, descriptors) != 0) state.SkipWithError("vexlor-export failed");
    }
    std::filesystem::remove_all(Folder() / "many-out");
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
}
void ManyTinyAtLoginLimit(benchmark::State& state) { ManyTinyFiles(state, 1024); }
void ManyTinyAtHardLimit(benchmark::State& state) { ManyTinyFiles(state, RLIM_INFINITY); }
// The same files for their numbers alone: --mode none --table.
void ManyTinyNumbersAlone(benchmark::State& state) { ManyTinyFiles(state, RLIM_INFINITY, true); }

const std::filesystem::path kTmpfs = "/dev/shm/vexlor-bench-out";
std::string EveryCore() { return std::to_string(WorkPool::MachineThreads()); }
void SmallToTmpfs(benchmark::State& state) { SmallFilesInto(state, kTmpfs, false, "1"); }
void SmallToDisk(benchmark::State& state) { SmallFilesInto(state, Folder() / "small-out", false, "1"); }
void SmallToBusyDisk(benchmark::State& state) { SmallFilesInto(state, Folder() / "small-out", true, "1"); }
void SmallToTmpfsEveryCore(benchmark::State& state) { SmallFilesInto(state, kTmpfs, false, EveryCore().c_str()); }
void SmallToDiskEveryCore(benchmark::State& state) { SmallFilesInto(state, Folder() / "small-out", false, EveryCore().c_str()); }
void SmallToBusyDiskEveryCore(benchmark::State& state) {
    SmallFilesInto(state, Folder() / "small-out", true, EveryCore().c_str());
}

// A peer's commands for the export's ten pictures of a.bmp (the image and
// the RGB, HSV and CMY planes as PNG at the fastest level), as a user would
// type them: run by the shell in a folder of their own.
void Peer(benchmark::State& state, const char* folder, const std::string& commands, const std::string& input = ImageFile("a.bmp")) {
    const std::filesystem::path dir = Folder() / folder;
    std::filesystem::create_directories(dir);
    const std::string script = "cd '" + dir.string() + "' && I='" + input + "' && " + commands;
    for (auto _ : state) {
        if (Run({"/bin/sh", "-c", script}) != 0) state.SkipWithError("the peer's commands failed");
    }
}

constexpr const char* kVips = "/usr/bin/vips";

// The peers at the exporter's default compression level.
const std::string kLevel = std::to_string(kDefaultCompression);

void ImageMagick(benchmark::State& state) {
    Peer(state, "magick",
         "L='-define png:compression-level=" + kLevel + "' && convert \"$I\" $L image.png && convert \"$I\" -separate $L rgb-%d.png && "
         "convert \"$I\" -colorspace HSB -separate $L hsv-%d.png && convert \"$I\" -colorspace CMY -separate $L cmy-%d.png");
}

// libvips reads BMP through a loader of its own once, then works from its
// native format.
void Libvips(benchmark::State& state) {
    Peer(state, "vips",
         "vips copy \"$I\" a.v && vips pngsave a.v image.png --compression " + kLevel + " && vips colourspace a.v hsv.v hsv && "
         "vips invert a.v cmy.v && for m in a hsv cmy; do for b in 0 1 2; do "
         "vips extract_band $m.v \"$m-$b.png[compression=" + kLevel + "]\" $b || exit 1; done; done");
}

// libvips' commands for the ten pictures of the JPEG, with its own defaults
// (PNG compression 6).
void LibvipsJpegDefaults(benchmark::State& state) {
    Peer(state, "vips-jpeg",
         "vips copy \"$I\" a.v && vips pngsave a.v image.png && vips colourspace a.v hsv.v hsv && "
         "vips invert a.v cmy.v && for m in a hsv cmy; do for b in 0 1 2; do "
         "vips extract_band $m.v $m-$b.png $b || exit 1; done; done",
         JpegFile());
}

}  // namespace

BENCHMARK(AllFills)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(AllFillsEveryCore)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(ExportAllModes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(ExportAllModesStored)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(ExportAllModesEveryCore)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(ExportJpegDefaults)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(TwoInputsOneJob)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(TwoInputsTwoJobs)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(HugeFileOneJob)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(HugeFileEveryCore)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(ExportSquareSmooth)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(ExportWideSmooth)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(ExportSquareNoise)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(ExportWideNoise)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(SmallToTmpfs)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(SmallToDisk)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(SmallToBusyDisk)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(SmallToTmpfsEveryCore)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(SmallToDiskEveryCore)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(SmallToBusyDiskEveryCore)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(ManyTinyAtHardLimit)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(ManyTinyAtLoginLimit)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(ManyTinyNumbersAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == kPeakOf) return ReportPeakOf(argv + 2);
    if (::access(kImageMagick, X_OK) == 0) {
        benchmark::RegisterBenchmark("ImageMagick", ImageMagick)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
    }
    if (::access(kVips, X_OK) == 0) {
        benchmark::RegisterBenchmark("Libvips", Libvips)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
        benchmark::RegisterBenchmark("LibvipsJpegDefaults", LibvipsJpegDefaults)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ImageFile("a.bmp");
    ImageFile("b.bmp");
    RatioReporter reporter("AllFills");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double export4k = reporter.Best("ExportAllModesEveryCore");
    const double one = reporter.Best("TwoInputsOneJob"), two = reporter.Best("TwoInputsTwoJobs");
    for (const char* peer : {"ImageMagick", "Libvips"}) {
        const double time = reporter.Best(peer);
        if (time > 0 && export4k > 0) std::printf("%s's ten pictures / the export of every output (every core): %.1f x\n", peer, time / export4k);
    }
    const double jpeg = reporter.Best("ExportJpegDefaults"), vipsJpeg = reporter.Best("LibvipsJpegDefaults");
    if (jpeg > 0 && vipsJpeg > 0) std::printf("A 4K JPEG, libvips' ten pictures / every output, both by their defaults: %.1f x\n", vipsJpeg / jpeg);
    if (one > 0 && two > 0) std::printf("Two inputs, -j 1 / -j 2: %.2f x\n", one / two);
    const double login = reporter.Best("ManyTinyAtLoginLimit"), hard = reporter.Best("ManyTinyAtHardLimit");
    if (login > 0 && hard > 0) std::printf("2,000 tiny files, at 1024 open files / at the hard limit: %.2f x the time\n", login / hard);
    const double numbers = reporter.Best("ManyTinyNumbersAlone");
    if (numbers > 0 && hard > 0) {
        std::printf("2,000 tiny files, --mode none --table / every output: %.2f x the time\n", numbers / hard);
    }
    const double hugeOne = reporter.Best("HugeFileOneJob"), hugeAll = reporter.Best("HugeFileEveryCore");
    if (hugeOne > 0 && hugeAll > 0) std::printf("One 20000 x 15000 file, every core / one job: %.2f x the time\n", hugeAll / hugeOne);
    for (const char* kind : {"Smooth", "Noise"}) {
        const double wide = reporter.Best(std::string("ExportWide") + kind), square = reporter.Best(std::string("ExportSquare") + kind);
        if (wide > 0 && square > 0) {
            std::printf("1,000,000 x 1 / 1000 x 1000, the same bytes (%s): %.2f x the time\n", kind, wide / square);
        }
    }
    const double fills = reporter.Best("AllFills"), fillsEveryCore = reporter.Best("AllFillsEveryCore");
    if (fills > 0 && fillsEveryCore > 0) std::printf("The ten fills, one thread / every core: %.2f x\n", fills / fillsEveryCore);
    for (const char* cores : {"", "EveryCore"}) {
        const double tmpfs = reporter.Best(std::string("SmallToTmpfs") + cores);
        for (const char* disk : {"SmallToDisk", "SmallToBusyDisk"}) {
            const double time = reporter.Best(disk + std::string(cores));
            if (tmpfs > 0 && time > 0) std::printf("%d small files, %s%s / into tmpfs: %.2f x\n", kSmallFiles, disk, cores, time / tmpfs);
        }
    }
    benchmark::Shutdown();
    return 0;
}
