// SPDX-License-Identifier: MIT
#include "run/progress.h"

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cmath>

#include "file/export_file.h"
#include "run/run_report.h"
#include "shown_name.h"

namespace {

// Counts how each input ended and tells the run's story on `out_` and, when one is set, in the
// report. Stage redraws the terminal's status line; Finished moves the counts, writes the report
// line and any warning or failure, then shows the pace. The counts, the failed inputs and the time
// of the last log line share one mutex, which Pace relies on its caller to hold. Summary,
// Interrupted and FailedList read what has been gathered by then.
double SteadySeconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Rounded before the unit is chosen, so 59.6 gives "1 min 0 s" and not "60 s". From an hour on the
// seconds are dropped: 3725 gives "1 h 2 min".
std::string Duration(double seconds) {
    const long whole = std::lround(seconds);
    if (whole < 60) return std::to_string(whole) + " s";
    if (whole < 3600) return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    return std::to_string(whole / 3600) + " h " + std::to_string(whole / 60 % 60) + " min";
}

}  // namespace

// The last three initializers build on each other, so the members must stay declared in the order
// `clock_`, `start_`, `lastLine_`. With `lastLine_` at the start, the first log line waits a full
// `every_` seconds.
Progress::Progress(int total, bool terminal, int every, std::FILE* out, Clock clock)
    : total_(total),
      terminal_(terminal),
      every_(every),
      out_(out),
      clock_(clock ? std::move(clock) : Clock(SteadySeconds)),
      start_(clock_()),
      lastLine_(start_) {}

std::string Progress::Pace(double now) const {
    // Of the files worked on: a skipped file costs next to nothing, and
    // counted in the rate it would promise the rest at its speed.
    const double seconds = now - start_;
    const int worked = done_ - skipped_;
    // No rate yet; this also keeps both divisions below from dividing by zero.
    if (worked == 0 || seconds <= 0) return "";
    const double rate = worked / seconds;
    char text[48];
    if (rate >= 1) {
        std::snprintf(text, sizeof text, "%.1f files/s", rate);
    } else {
        std::snprintf(text, sizeof text, "%.1f files/min", rate * 60);
    }
    return std::string(text) + ", " + Duration((total_ - done_) / rate) + " left";
}

void Progress::Stage(const std::string& input, const std::string& stage) {
    if (!terminal_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(out_, "\r\033[K[%d/%d] %s: %s", done_ + 1, total_, ShownName(OutputBase(input)).c_str(), stage.c_str());
}

void Progress::Finished(std::size_t position, const std::string& input, const ExportResult& result, const std::string& record) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    // Failure is tested first, so a result that is both failed and skipped counts once, as failed;
    // the report's status below uses the same order.
    ++(result.failure ? failed_ : result.skipped ? skipped_ : exported_);
    if (report_) {
        const RunReport::Status status = result.failure ? RunReport::Status::Failed
                                         : result.skipped ? RunReport::Status::Skipped
                                                          : RunReport::Status::Exported;
        report_->Line(input, status, result.failure ? Text(*result.failure) : std::string(), result.warning,
                      result.failure ? std::string() : record);
    }
    // Clears the status line so that a warning or failure starts on an empty one; the status is
    // drawn again further down.
    if (terminal_) std::fputs("\r\033[K", out_);
    if (!result.warning.empty() && !result.failure) {
        ++warned_;
        std::fprintf(out_, "vexlor-export: %s: warning: %s\n", ShownName(input).c_str(), ShownName(result.warning).c_str());
    }
    if (result.failure) {
        failedInputs_.emplace_back(position, input);
        std::fprintf(out_, "vexlor-export: %s: %s\n", ShownName(input).c_str(), ShownName(Text(*result.failure)).c_str());
    }
    const double now = clock_();
    if (terminal_) {
        const std::string pace = done_ < total_ ? Pace(now) : "";
        std::fprintf(out_, "[%d/%d] %s%s%s", done_, total_, ShownName(OutputBase(input)).c_str(), pace.empty() ? "" : " · ",
                     pace.c_str());
        // Until the last file the line stays open for the next redraw; then it is ended so that
        // the summary gets its own.
        if (done_ == total_) std::fputs("\n", out_);
    } else if (every_ > 0 && done_ < total_ && now - lastLine_ >= every_) {
        // Checked only when a file ends, there being no timer: with `every_` 10 and files ending
        // at 4, 9 and 12 s, the first line comes at 12 s and the next not before 22 s.
        lastLine_ = now;
        std::fprintf(out_, "vexlor-export: %d of %d done (%d failed), %s\n", done_, total_, failed_, Pace(now).c_str());
        std::fflush(out_);
    }
}

// Leaves `done_` alone, since the entry is none of the `total_` files, and adds nothing to
// FailedList.
void Progress::Refused(const std::string& entry) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++failed_;
    if (report_) report_->Line(std::nullopt, RunReport::Status::Failed, entry, {}, {});
    std::fprintf(out_, "vexlor-export: %s\n", entry.c_str());
}

bool Progress::AnyFailed() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return failed_ > 0;
}

// Takes the mutex, so call it from an ordinary thread: inside a signal handler it could wait on a
// lock that the interrupted thread holds.
void Progress::Interrupted() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (terminal_) std::fputs("\r\033[K", out_);
    std::fprintf(out_, "vexlor-export: interrupted: %d exported, %d skipped, %d failed, %d not done; "
                 "rerun with --skip-existing to resume\n", exported_, skipped_, failed_, total_ - done_);
}

void Progress::Summary() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(out_, "vexlor-export: %d exported, %d skipped, %d failed in %.2f s", exported_, skipped_, failed_,
                 clock_() - start_);
    if (warned_ > 0) std::fprintf(out_, " (%d with a warning)", warned_);
    std::fputs("\n", out_);
}

// Sorting the pairs puts the positions in order, however the files ended. Every input gets `end`,
// the last one too; with no failures the list is empty.
std::string Progress::FailedList(char end) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::sort(failedInputs_.begin(), failedInputs_.end());
    std::string list;
    for (const auto& [position, input] : failedInputs_) list += input + end;
    return list;
}
