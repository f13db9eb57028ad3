// SPDX-License-Identifier: MIT
// The real window, headless: how long a load takes until its first frame is
// painted, and a colour command until the panes are repainted, for a
// generated 3840 x 2160 and a 20000 x 15000 image in the same window; and the
// program's peak memory for each. The floor of a load is one plain read() of
// the same file into freshly mapped memory (without and with huge pages):
// the work no load can avoid. Each load maps fresh memory, as in use.
// In a 1920 x 1080 window in HSV, page scrolls down and across, against one
// repaint of the panes with every tile ready, the floor of any scroll.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QStandardPaths>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "ui/graph_dialog.h"
#include "ui/main_frame.h"
#include "natural_image.h"
#include "tests/support/process_memory.h"
#include "ratio_reporter.h"
#include "res/resource_ids.h"
#include "ui/static_splitter.h"
#include "tests/support/temp_dir.h"
#include "app/vexlor_app.h"
#include "ui/vexlor_view.h"
#include "ui/pane_model.h"
#include "ui/prompts.h"

namespace {

struct Size {
    const char* name;
    int width, height;
};
constexpr Size kSizes[] = {{"4K", 3840, 2160}, {"300MP", 20000, 15000}};

const TempDir& Folder() {
    static const TempDir dir;
    return dir;
}

std::string ImageFile(const Size& size) {
    const std::filesystem::path path = Folder() / (std::string(size.name) + ".bmp");
    if (!std::filesystem::exists(path)) WriteNaturalBmp(path, size.width, size.height);
    return path.string();
}

// The program, started once, its window 800 x 600; ended before Qt is.
std::unique_ptr<CVexlorApp> program;

CVexlorApp& App() {
    if (!program) {
        QStandardPaths::setTestModeEnabled(true);
        static DialogPrompts prompts;
        program = std::make_unique<CVexlorApp>(prompts);
        program->InitInstance({});
        program->MainFrame()->resize(800, 600);
        QApplication::processEvents();
    }
    return *program;
}

// The panes and their bars painted now, once, as the event loop paints them
// after a change (a repaint of each pane in turn would paint the others'
// pending areas with the first, then again).
void PaintPanes() { App().MainFrame()->Splitter()->repaint(); }

void PlainRead(benchmark::State& state, const Size& size, bool hugePages) {
    const std::string path = ImageFile(size);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const auto length = static_cast<std::size_t>(::lseek(fd, 0, SEEK_END));
        void* block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (hugePages) ::madvise(block, length, MADV_HUGEPAGE);
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd, static_cast<char*>(block) + done, length - done, static_cast<off_t>(done));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        benchmark::DoNotOptimize(block);
        ::munmap(block, length);
        ::close(fd);
    }
}

void LoadToFirstFrame(benchmark::State& state, const Size& size) {
    const std::string path = ImageFile(size);
    for (auto _ : state) {
        App().Document().Document().LoadBitmapFile(path);
        PaintPanes();
    }
}

void ColourCommand(benchmark::State& state, const Size& size) {
    App().Document().Document().LoadBitmapFile(ImageFile(size));
    PaintPanes();
    for (auto _ : state) {
        App().Commands().Execute(ID_COLOR_HSV);
        PaintPanes();
    }
}

// The window at 1920 x 1080 while it lives, 800 x 600 again after.
class LargeWindow {
public:
    LargeWindow() { Resize(1920, 1080); }
    ~LargeWindow() { Resize(800, 600); }
    LargeWindow(const LargeWindow&) = delete;
    LargeWindow& operator=(const LargeWindow&) = delete;

private:
    static void Resize(int width, int height) {
        App().MainFrame()->resize(width, height);
        QApplication::processEvents();
    }
};

void LoadInHsv(const Size& size) {
    App().Document().Document().LoadBitmapFile(ImageFile(size));
    App().Commands().Execute(ID_COLOR_HSV);
}

// The panes and their bars repainted with every tile ready: what any page
// scroll must at least do, its floor.
void Repaint(benchmark::State& state, const Size& size) {
    const LargeWindow window;
    LoadInHsv(size);
    PaintPanes();
    for (auto _ : state) PaintPanes();
}

// When the timed page scroll comes: the first right after a load, the first
// after the window has been idle for 100 ms since the load, or the second in
// the same direction after 100 ms of idleness since the first.
enum class PageAfter { Load, IdleLoad, IdlePage };

// A page scroll in HSV mode, down or across, timed to the repainted panes
// (idle time computes tiles ahead).
void PageScroll(benchmark::State& state, const Size& size, Qt::Orientation orientation, PageAfter after) {
    const LargeWindow window;
    StaticSplitter* splitter = App().MainFrame()->Splitter();
    const auto page = [&] {
        for (int i = 0; i < 2; ++i) {
            QScrollBar* bar = orientation == Qt::Vertical ? splitter->VerticalBar(i) : splitter->HorizontalBar(i);
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        }
        PaintPanes();
    };
    for (auto _ : state) {
        state.PauseTiming();
        LoadInHsv(size);
        // From the top-left each time, as the bars take a user there: a load
        // keeps the panes' positions, and at 4K a few pages reach the end,
        // where a page scroll does nothing.
        for (int i = 0; i < 2; ++i) {
            splitter->VerticalBar(i)->triggerAction(QAbstractSlider::SliderToMinimum);
            splitter->HorizontalBar(i)->triggerAction(QAbstractSlider::SliderToMinimum);
        }
        PaintPanes();
        // A user scrolls a moment after a load, not while the kernel is still
        // busy with the gigabyte it just handed out and took back: a pause
        // (no events, so nothing is computed ahead).
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (after == PageAfter::IdlePage) page();
        if (after != PageAfter::Load) {
            QElapsedTimer idle;
            idle.start();
            while (idle.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        state.ResumeTiming();
        page();
    }
}

// Load, HSV and the distribution in a process of its own: its peak resident size in MB.
double PeakAfterLoad(const Size& size, int argc, char** argv) {
    ImageFile(size);  // written here, not in the child
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        QApplication application(argc, argv);
        LoadInHsv(size);
        PaintPanes();
        CGraphRGB::RenderGraph(App().Document().Panes().LoadedHistograms(), QSize(256, 256));
        const long peak = ProcessStatusKb("VmHWM");
        (void)!::write(fds[1], &peak, sizeof peak);
        std::_Exit(0);
    }
    ::close(fds[1]);
    long peak = -1;
    (void)!::read(fds[0], &peak, sizeof peak);
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return peak / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (const Size& size : kSizes) ImageFile(size);
    // Peaks first, each in a fresh process, before this one holds anything.
    double peaks[std::size(kSizes)];
    for (std::size_t i = 0; i < std::size(kSizes); ++i) peaks[i] = PeakAfterLoad(kSizes[i], argc, argv);

    QApplication application(argc, argv);
    App();
    // The colour commands first: the gigabyte loads that follow keep the
    // kernel busy making fresh pages for a while, which would be timed too.
    for (const Size& size : kSizes) {
        const std::string n = size.name;
        benchmark::RegisterBenchmark(("ColourCommand" + n).c_str(), ColourCommand, size)->Unit(benchmark::kMillisecond)->Repetitions(5);
    }
    for (const Size& size : kSizes) {
        const std::string n = size.name;
        benchmark::RegisterBenchmark(("Repaint" + n).c_str(), Repaint, size)->Unit(benchmark::kMillisecond)->Repetitions(5);
        // Whole names, so that the speed document's rows can be found here.
        const struct {
            const char* name;
            Qt::Orientation orientation;
            PageAfter after;
        } kPages[] = {
            {"PageScrollDown", Qt::Vertical, PageAfter::Load},          {"PageScrollIdleDown", Qt::Vertical, PageAfter::IdleLoad},
            {"PageScrollAgainDown", Qt::Vertical, PageAfter::IdlePage}, {"PageScrollAcross", Qt::Horizontal, PageAfter::Load},
            {"PageScrollIdleAcross", Qt::Horizontal, PageAfter::IdleLoad}, {"PageScrollAgainAcross", Qt::Horizontal, PageAfter::IdlePage},
        };
        for (const auto& page : kPages) {
            benchmark::RegisterBenchmark((page.name + n).c_str(), PageScroll, size, page.orientation, page.after)
                ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15);
        }
    }
    for (const Size& size : kSizes) {
        const std::string n = size.name;
        benchmark::RegisterBenchmark(("PlainRead" + n).c_str(), PlainRead, size, false)->Unit(benchmark::kMillisecond)->Repetitions(5);
        benchmark::RegisterBenchmark(("PlainReadHugePages" + n).c_str(), PlainRead, size, true)->Unit(benchmark::kMillisecond)->Repetitions(5);
        benchmark::RegisterBenchmark(("LoadToFirstFrame" + n).c_str(), LoadToFirstFrame, size)->Unit(benchmark::kMillisecond)->Repetitions(5);
    }
    RatioReporter reporter("PlainRead4K");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
        const std::string n = kSizes[i].name;
        const double load = reporter.Best("LoadToFirstFrame" + n);
        std::printf("%-6s load to first frame: %.2f x a plain read, %.2f x a plain read into huge pages\n", n.c_str(),
                    load / reporter.Best("PlainRead" + n), load / reporter.Best("PlainReadHugePages" + n));
        const double file = static_cast<double>(std::filesystem::file_size(ImageFile(kSizes[i]))) / 1048576;
        std::printf("%-6s peak after load, HSV and the distribution: %.0f MB for a file of %.0f MB (file + %.0f MB)\n",
                    n.c_str(), peaks[i], file, peaks[i] - file);
    }
    std::printf("Colour command at 20000 x 15000 / at 3840 x 2160: %.2f x\n",
                reporter.Best("ColourCommand300MP") / reporter.Best("ColourCommand4K"));
    for (const char* way : {"Down", "Across"}) {
        const std::string w = way;
        std::printf("Page scroll %s against a repaint of the panes: %.2f x (4K), %.2f x (300MP)\n", way,
                    reporter.Best("PageScroll" + w + "4K") / reporter.Best("Repaint4K"),
                    reporter.Best("PageScroll" + w + "300MP") / reporter.Best("Repaint300MP"));
        std::printf("Page scroll %s at 20000 x 15000 / at 3840 x 2160: %.2f x; against the first right after the load, "
                    "the first after 100 ms idle: %.2f x (4K), %.2f x (300MP); the second after 100 ms idle: %.2f x (4K), "
                    "%.2f x (300MP)\n",
                    way, reporter.Best("PageScroll" + w + "300MP") / reporter.Best("PageScroll" + w + "4K"),
                    reporter.Best("PageScrollIdle" + w + "4K") / reporter.Best("PageScroll" + w + "4K"),
                    reporter.Best("PageScrollIdle" + w + "300MP") / reporter.Best("PageScroll" + w + "300MP"),
                    reporter.Best("PageScrollAgain" + w + "4K") / reporter.Best("PageScroll" + w + "4K"),
                    reporter.Best("PageScrollAgain" + w + "300MP") / reporter.Best("PageScroll" + w + "300MP"));
    }
    benchmark::Shutdown();
    program.reset();
    return 0;
}
