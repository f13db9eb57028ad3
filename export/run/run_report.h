// SPDX-License-Identifier: MIT
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "failure.h"
#include "run/run_file.h"

// --report FILE (- for standard output): one JSON object a line for each
// input as it ends, written and flushed at once, for a script to read while
// the run goes on:
//   {"input": NAME, "status": "exported"|"skipped"|"failed",
//    "reason": WHY (failed), "warning": WHAT (when warned), "record": SET RECORD}
// NAME is the input as given; a name that is not UTF-8 is given with
// U+FFFD in "input" and byte for byte in "input_bytes" (an array of
// numbers). A failure of the run's own (a folder it cannot sweep, a table
// row it cannot make) is a "failed" line whose "input" is null, so that
// the statuses add up to the summary.
class RunReport {
public:
    // Looked at like --table's file (see run_file.h), then opened for
    // writing; "-" is standard output.
    static Outcome<RunReport> Open(const std::string& path, RunFileGuard& guard);
    RunReport(RunReport&& other) noexcept;
    RunReport& operator=(RunReport&&) = delete;
    ~RunReport();

    enum class Status { Exported, Skipped, Failed };
    // One line. `input` none: a failure of the run's own.
    void Line(const std::optional<std::string>& input, Status status, const std::string& why, const std::string& warning,
              const std::string& record);

private:
    explicit RunReport(int fd) : fd_(fd) {}

    std::mutex mutex_;
    int fd_;  // standard output is not closed
};
