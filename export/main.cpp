// vexlor-export: the panes and histograms of many BMP files, from the command line.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "export_file.h"
#include "export_options.h"

namespace {

// One line on standard error, redrawn as files finish, when someone watches.
class Progress {
public:
    Progress(int total, bool shown) : total_(total), shown_(shown) { clock_.start(); }

    void Finished(const QString& input, const QString& error) {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        if (!error.isEmpty()) {
            if (shown_) std::fputs("\r\033[K", stderr);
            std::fprintf(stderr, "vexlor-export: %s: %s\n", input.toLocal8Bit().constData(), error.toLocal8Bit().constData());
        }
        if (shown_) {
            std::fprintf(stderr, "\r\033[K[%d/%d] %s  %.1f s", done_, total_, QFileInfo(input).fileName().toLocal8Bit().constData(),
                         static_cast<double>(clock_.elapsed()) / 1000.0);
            if (done_ == total_) std::fputs("\n", stderr);
        }
    }

private:
    std::mutex mutex_;
    QElapsedTimer clock_;
    int done_ = 0;
    const int total_;
    const bool shown_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vexlor-export"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VEXLOR_VERSION));
    int status = 0;
    const std::optional<ExportOptions> parsed = ParseExportOptions(QCoreApplication::arguments(), status);
    if (!parsed) return status;
    const ExportOptions& options = *parsed;
    if (!QDir(options.outputDir).exists()) {
        std::fprintf(stderr, "vexlor-export: %s is not a folder\n", options.outputDir.toLocal8Bit().constData());
        return 2;
    }

    const int total = static_cast<int>(options.inputs.size());
    Progress progress(total, total > 1 && ::isatty(STDERR_FILENO));
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (int i = next++; i < total; i = next++) {
            const QString error = ExportFile(options.inputs[i], options);
            if (!error.isEmpty()) failed = true;
            progress.Finished(options.inputs[i], error);
        }
    };
    std::vector<std::thread> workers;
    for (int i = 1; i < std::min(options.jobs, total); ++i) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    return failed ? 1 : 0;
}
