// SPDX-License-Identifier: MIT
// vexlor-export: the panes and histograms of many BMP files, from the command line.
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "export_file.h"
#include "export_options.h"
#include "output_set.h"
#include "shown_name.h"
#include "work_pool.h"

namespace {

// Failures and warnings, one line each on standard error; and, when someone
// watches (a terminal), a status line redrawn as files and their stages go.
class Progress {
public:
    Progress(int total, bool shown) : total_(total), shown_(shown) {}

    void Stage(const std::string& input, const std::string& stage) {
        if (!shown_) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        std::fprintf(stderr, "\r\033[K[%d/%d] %s: %s", done_ + 1, total_, ShownName(OutputBase(input)).c_str(), stage.c_str());
    }

    void Finished(const std::string& input, const ExportResult& result) {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        ++(!result.error.empty() ? failed_ : result.skipped ? skipped_ : exported_);
        if (shown_) std::fputs("\r\033[K", stderr);
        if (!result.warning.empty() && result.error.empty()) {
            std::fprintf(stderr, "vexlor-export: %s: warning: %s\n", ShownName(input).c_str(), ShownName(result.warning).c_str());
        }
        if (!result.error.empty()) {
            std::fprintf(stderr, "vexlor-export: %s: %s\n", ShownName(input).c_str(), ShownName(result.error).c_str());
        }
        if (shown_) {
            std::fprintf(stderr, "[%d/%d] %s", done_, total_, ShownName(OutputBase(input)).c_str());
            if (done_ == total_) std::fputs("\n", stderr);
        }
    }

    // A list entry that is no file's name: a failure of its own.
    void Refused(const std::string& entry) {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++failed_;
        std::fprintf(stderr, "vexlor-export: %s\n", entry.c_str());
    }

    bool AnyFailed() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return failed_ > 0;
    }

    // The run in one line, at its end.
    void Summary(double seconds) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::fprintf(stderr, "vexlor-export: %d exported, %d skipped, %d failed in %.2f s\n", exported_, skipped_, failed_, seconds);
    }

private:
    std::mutex mutex_;
    int done_ = 0;
    int exported_ = 0, skipped_ = 0, failed_ = 0;
    const int total_;
    const bool shown_;
};

// Opens the output folder, making it (and its parents) when missing.
int OpenOutputFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        std::fprintf(stderr, "vexlor-export: %s: %s\n", ShownName(path).c_str(),
                     error ? error.message().c_str() : std::strerror(why));
    }
    return fd;
}

// Every input's output name, worked out before anything is written. The same
// path given twice is exported once; two inputs that would write the same
// names stop the run.
bool AssignNames(const std::vector<std::string>& given, std::vector<std::string>& inputs, std::vector<std::string>& bases) {
    std::map<std::string, std::string> owner;  // output base -> input
    for (const std::string& input : given) {
        const std::string base = OutputBase(input);
        const auto [at, fresh] = owner.emplace(base, input);
        if (fresh) {
            inputs.push_back(input);
            bases.push_back(base);
        } else if (at->second != input) {
            std::fprintf(stderr, "vexlor-export: %s and %s would both write %s.*; export them into different folders\n",
                         ShownName(at->second).c_str(), ShownName(input).c_str(), ShownName(base).c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    // Every output takes and frees the same few megabytes of band memory; kept
    // in the heap rather than given back, the next output finds it already
    // faulted in instead of paying the page faults again.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    int status = 0;
    const std::optional<ExportOptions> parsed = ParseExportOptions({argv, argv + argc}, status);
    if (!parsed) return status;
    const ExportOptions& options = *parsed;
    if (options.recover) {
        const int folder = OpenOutputFolder(options.outputDir);
        if (folder < 0) return 2;
        const std::vector<std::string> problems = SweepLeftovers(folder);
        for (const std::string& problem : problems) std::fprintf(stderr, "vexlor-export: %s\n", ShownName(problem).c_str());
        ::close(folder);
        return problems.empty() ? 0 : 1;
    }
    if (options.inputs.empty() && options.refusedEntries.empty()) {
        std::fputs("vexlor-export: the lists name no file; nothing to export\n", stderr);
        return 0;
    }

    std::vector<std::string> inputs, bases;
    if (!AssignNames(options.inputs, inputs, bases)) return 2;
    const int folder = OpenOutputFolder(options.outputDir);
    if (folder < 0) return 2;
    // A file-size limit or a closed standard error fails a file or a message,
    // never the run: the calls answer EFBIG or EPIPE instead.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    CleanUpOnSignals();

    const int total = static_cast<int>(inputs.size());
    Progress progress(total, ::isatty(STDERR_FILENO));
    // Files at once, and threads for each file's outputs when there are fewer
    // files than jobs; never more compute threads than jobs or cores.
    const int filesAtOnce = std::min(options.jobs, total);
    const int threadsPerFile = std::max(1, options.jobs / std::max(1, filesAtOnce));
    WorkPool pool(std::max(options.jobs, WorkPool::MachineThreads()));
    for (const std::string& entry : options.refusedEntries) progress.Refused(entry);
    for (const std::string& problem : SweepLeftovers(folder)) progress.Refused(ShownName(problem));
    pool.Run(
        static_cast<std::size_t>(total),
        [&](std::size_t i) {
            const ExportResult result = ExportFile(inputs[i], bases[i], folder, options, pool, threadsPerFile,
                                                   [&](const std::string& stage) { progress.Stage(inputs[i], stage); });
            progress.Finished(inputs[i], result);
        },
        filesAtOnce);
    ::close(folder);
    progress.Summary(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return progress.AnyFailed() ? 1 : 0;
}
