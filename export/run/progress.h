// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "failure.h"

struct ExportResult;
class RunReport;

// What a run tells while it goes: failures and warnings, one line each; on a
// terminal a status line redrawn as files and their stages go, with the rate
// and the time left; elsewhere (a log, a pipe) one line of how far it is
// every few seconds; and one line at the end. It keeps the inputs that
// failed, for a list to export them again.
class Progress {
public:
    // Seconds on a steady clock; tests give their own.
    using Clock = std::function<double()>;
    // `terminal`: a status line is redrawn. `every`: seconds between the
    // lines of how far the run is where there is no terminal (0: none).
    Progress(int total, bool terminal, int every, std::FILE* out = stderr, Clock clock = {});

    void Stage(const std::string& input, const std::string& stage);
    // Each input's end and each failure also as a line of `report` (none:
    // not asked for), which must outlive this.
    void Report(RunReport* report) { report_ = report; }
    // `position`: the input's place in the whole list, which orders the
    // list of failures whatever order the files end in. `record`: its set
    // record's path, for the report.
    void Finished(std::size_t position, const std::string& input, const ExportResult& result, const std::string& record = {});
    // A list entry that is no file's name, or a failure of the run's own: a
    // failure of its own.
    void Refused(const std::string& entry);
    bool AnyFailed();
    // The run in one line, when a signal ends it: every file not counted
    // has nothing of its set in the folder.
    void Interrupted();
    // The run in one line, at its end; files exported with a warning are
    // counted after it.
    void Summary();
    // The inputs that failed, in the list's order, each ended by `end`
    // ('\n', or '\0' for -0), as --failed writes them.
    std::string FailedList(char end);

private:
    // "12.5 files/s, 2 min 9 s left" (files/min when fewer), from what is done so far.
    std::string Pace(double now) const;

    std::mutex mutex_;
    int done_ = 0;
    int exported_ = 0, skipped_ = 0, failed_ = 0, warned_ = 0;
    const int total_;
    const bool terminal_;
    const int every_;
    std::FILE* const out_;
    const Clock clock_;
    const double start_;
    double lastLine_;
    std::vector<std::pair<std::size_t, std::string>> failedInputs_;  // position, input
    RunReport* report_ = nullptr;
};
