// SPDX-License-Identifier: MIT
#include "run/run_report.h"

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "shown_name.h"
#include "write_all.h"

namespace {

// The bytes of a name that is not UTF-8, for "input_bytes"; none when it is
// (the line's dump puts U+FFFD in "input" where it is not).
std::optional<nlohmann::json> BytesUnlessUtf8(const std::string& text) {
    if (IsUtf8(text)) return std::nullopt;
    std::vector<int> raw;
    for (const char c : text) raw.push_back(static_cast<unsigned char>(c));
    return nlohmann::json(raw);
}

}  // namespace

Outcome<RunReport> RunReport::Open(const std::string& path, RunFileGuard& guard) {
    if (path == "-") return RunReport(STDOUT_FILENO);
    Outcome<RunFile> file = RunFile::Open("--report", path, guard);
    if (!file) return file.Why();
    const Outcome<int> fd = file->OpenForWriting();
    if (!fd) return fd.Why();
    return RunReport(*fd);
}

RunReport::RunReport(RunReport&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RunReport::~RunReport() {
    if (fd_ > STDERR_FILENO) {
        ::fsync(fd_);
        ::close(fd_);
    }
}

void RunReport::Line(const std::optional<std::string>& input, Status status, const std::string& why, const std::string& warning,
                     const std::string& record) {
    nlohmann::json line = nlohmann::json::object();
    line["input"] = input ? nlohmann::json(*input) : nlohmann::json(nullptr);
    if (const std::optional<nlohmann::json> bytes = input ? BytesUnlessUtf8(*input) : std::nullopt) line["input_bytes"] = *bytes;
    line["status"] = status == Status::Exported ? "exported" : status == Status::Skipped ? "skipped" : "failed";
    if (!why.empty()) line["reason"] = why;
    if (!warning.empty()) line["warning"] = warning;
    line["record"] = record.empty() ? nlohmann::json(nullptr) : nlohmann::json(record);
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const std::lock_guard<std::mutex> lock(mutex_);
    // A reader that went away fails no file: the run goes on.
    static_cast<void>(WriteAll(fd_, text.data(), text.size()));
}
