// SPDX-License-Identifier: MIT
#include "sets/set_record.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "sets/line_record.h"
#include "shown_name.h"

namespace {

// Turns set records into text and back, and supplies the file stamps they hold. A record is this
// heading, then one line each for the input, an optional warning and the outputs; FormatRecord
// writes them in that order and ParseRecord accepts no other. FormatStamp and ReadStamp are the
// matching pair for the stamp that starts input and output lines. Stamps come from file status,
// either by path in IdentifyInput or from the open descriptor in ReadSmallFile.
constexpr std::string_view kHeading = "vexlor-export set record 1";

// Takes a number off the front of `text`, which is shortened only on success. from_chars skips no
// blanks, takes no plus sign and reports a value too large for 64 bits as an error.
bool ReadNumber(std::string_view& text, std::int64_t& into) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), into);
    if (error != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

}  // namespace

std::string FormatStamp(const FileStamp& stamp) {
    char nanoseconds[16];
    // Padded to nine digits because the fraction is read back as a whole number: 5 nanoseconds is
    // written 000000005.
    std::snprintf(nanoseconds, sizeof nanoseconds, "%09lld", static_cast<long long>(stamp.nanoseconds));
    return std::to_string(stamp.size) + ' ' + std::to_string(stamp.seconds) + '.' + nanoseconds;
}

// From "120 1700000000.000000005 a" this leaves "a" in `text`. On failure `text` and `stamp` may
// be partly changed, so callers drop the line.
bool ReadStamp(std::string_view& text, FileStamp& stamp) {
    if (!ReadNumber(text, stamp.size) || !text.starts_with(' ')) return false;
    text.remove_prefix(1);
    if (!ReadNumber(text, stamp.seconds) || !text.starts_with('.')) return false;
    text.remove_prefix(1);
    if (text.size() < 10 || text[9] != ' ') return false;
    if (!ReadNumber(text, stamp.nanoseconds) || !text.starts_with(' ')) return false;
    text.remove_prefix(1);
    // from_chars accepts a minus sign, hence the checks. Seconds may be negative: a file can be
    // dated before 1970.
    return stamp.size >= 0 && stamp.nanoseconds >= 0 && stamp.nanoseconds < 1000000000;
}

FileStamp StampOf(const struct stat& st) { return {st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec}; }

Outcome<InputIdentity> IdentifyInput(const std::string& input) {
    struct stat st {};
    if (::stat(input.c_str(), &st) != 0) return Failure{{}, errno, std::string("cannot be opened: ") + std::strerror(errno)};
    return InputIdentity{input, StampOf(st)};
}

namespace {

std::string_view FinalComponent(std::string_view name) {
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

bool SameInput(const InputIdentity& a, const InputIdentity& b) {
    return a.stamp == b.stamp && FinalComponent(a.name) == FinalComponent(b.name);
}

// The pointer is into `outputs`, so it holds only until that vector changes. Of two outputs with
// one name, the first is found.
const SetRecord::Output* SetRecord::Find(std::string_view name) const {
    for (const Output& output : outputs) {
        if (output.name == name) return &output;
    }
    return nullptr;
}

std::string FormatRecord(const SetRecord& record) {
    std::vector<std::string> lines;
    lines.push_back("input " + FormatStamp(record.input.stamp) + ' ' + ShownName(record.input.name));
    // Left out when empty, since ParseRecord refuses a warning line without text.
    if (!record.warning.empty()) lines.push_back("warning " + ShownName(record.warning));
    for (const SetRecord::Output& output : record.outputs) {
        lines.push_back("output " + FormatStamp(output.stamp) + ' ' + ShownName(output.name));
    }
    return FormatLines(kHeading, lines);
}

std::optional<SetRecord> ParseRecord(std::string_view text) {
    const std::optional<std::vector<std::string_view>> lines = ParseLines(kHeading, text);
    if (!lines) return std::nullopt;
    SetRecord record;
    bool input = false;
    for (std::string_view line : *lines) {
        FileStamp stamp;
        // A second input line fails this test and ends in the final else, which refuses the whole
        // text.
        if (line.starts_with("input ") && !input) {
            line.remove_prefix(6);
            std::optional<std::string> name;
            // ReadStamp must run first: it strips the stamp, so that just the name is left to
            // unescape.
            if (!ReadStamp(line, stamp) || !(name = NameFromShown(line))) return std::nullopt;
            record.input = {std::move(*name), stamp};
            input = true;
        } else if (line.starts_with("warning ") && input && record.outputs.empty() && record.warning.empty()) {
            line.remove_prefix(8);
            std::optional<std::string> warning = NameFromShown(line);
            if (!warning || warning->empty()) return std::nullopt;
            record.warning = std::move(*warning);
        } else if (line.starts_with("output ") && input) {
            line.remove_prefix(7);
            std::optional<std::string> name;
            if (!ReadStamp(line, stamp) || !(name = NameFromShown(line)) || name->empty()) return std::nullopt;
            record.outputs.push_back({std::move(*name), stamp});
        } else {
            return std::nullopt;
        }
    }
    // Reached without an input when there are no lines after the heading. A record with an input
    // but no outputs is accepted.
    if (!input) return std::nullopt;
    return record;
}

Outcome<std::string> ReadSmallFile(FolderCalls& calls, int folder, const std::string& name, std::size_t limit, FileStamp* stamp) {
    // O_NONBLOCK keeps a FIFO of this name from stalling the open until a writer comes; the file
    // type is checked on the descriptor afterwards.
    const int fd = calls.OpenNamed(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Failure{name, errno, {}};
    struct stat st {};
    Outcome<std::string> read = calls.Fstat(fd, &st) != 0 ? Failure{name, errno, {}}
                                : !S_ISREG(st.st_mode) ? Failure{name, EINVAL, "not a plain file"}
                                                       : Outcome<std::string>(std::string());
    // Taken before the first read, and set even if reading fails later.
    if (read && stamp) *stamp = StampOf(st);
    char buffer[4096];
    while (read) {
        const ssize_t n = calls.Read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) read = Failure{name, errno, {}};
        if (n <= 0) break;
        read->append(buffer, static_cast<std::size_t>(n));
        // Counts bytes actually read, so a file that grows meanwhile is still stopped. With a
        // limit of 100, 100 bytes pass and 101 fail; the failure also ends the loop.
        if (read->size() > limit) read = Failure{name, EFBIG, "larger than " + std::to_string(limit) + " bytes"};
    }
    ::close(fd);
    return read;
}
