// SPDX-License-Identifier: MIT
#include "run_report.h"

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "write_all.h"

namespace {

// `text` as JSON: as it is when it is UTF-8; else with U+FFFD, and `bytes`.
nlohmann::json Text(const std::string& text, std::optional<nlohmann::json>& bytes) {
    const nlohmann::json value = text;
    try {
        // Run only as a UTF-8 check: dump in its default mode throws on invalid bytes, and its
        // result is dropped.
        static_cast<void>(value.dump());
    } catch (const nlohmann::json::type_error&) {
        std::vector<int> raw(text.begin(), text.end());
        // Where char is signed, the byte 0xE9 arrives as -23; the mask makes it 233.
        for (int& byte : raw) byte &= 0xff;
        bytes = raw;
    }
    // Still holds the raw bytes; U+FFFD comes in only with the dump in Line.
    return value;
}

}  // namespace

Outcome<RunReport> RunReport::Open(const std::string& path, const RunFileGuard& guard) {
    if (path == "-") return RunReport(STDOUT_FILENO);
    Outcome<RunFile> file = RunFile::Open("--report", path, guard);
    if (!file) return file.Why();
    const Outcome<int> fd = file->OpenForWriting();
    if (!fd) return fd.Why();
    return RunReport(*fd);
}

// The mutex is not moved, the new object having its own, so move a report only before lines are
// written from several threads.
RunReport::RunReport(RunReport&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RunReport::~RunReport() {
    // Passes over both the -1 of a moved-from report and standard output.
    if (fd_ > STDERR_FILENO) {
        ::fsync(fd_);
        ::close(fd_);
    }
}

void RunReport::Line(const std::optional<std::string>& input, Status status, const std::string& why, const std::string& warning,
                     const std::string& record) {
    nlohmann::json line = nlohmann::json::object();
    // Only the input's bytes get a key of their own; those of the other texts land in `ignored`.
    std::optional<nlohmann::json> inputBytes, ignored;
    line["input"] = input ? Text(*input, inputBytes) : nlohmann::json(nullptr);
    if (inputBytes) line["input_bytes"] = *inputBytes;
    line["status"] = status == Status::Exported ? "exported" : status == Status::Skipped ? "skipped" : "failed";
    if (!why.empty()) line["reason"] = Text(why, ignored);
    if (!warning.empty()) line["warning"] = Text(warning, ignored);
    line["record"] = record.empty() ? nlohmann::json(nullptr) : Text(record, ignored);
    // Without indentation, and with line breaks inside strings escaped, each object stays on one
    // line.
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // The text is built before locking; the lock keeps the lines of different threads from mixing.
    const std::lock_guard<std::mutex> lock(mutex_);
    // A reader that went away fails no file: the run goes on.
    static_cast<void>(WriteAll(fd_, text.data(), text.size()));
}
