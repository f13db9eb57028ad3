// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "failure.h"
#include "sets/folder_calls.h"

#include "sets/output_names.h"

// What tells one version of a file from another without reading it: its
// size and its modification time, to the nanosecond.
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const struct stat& st);
// A stamp as the records write it, "SIZE SECONDS.NANOSECONDS", and back from
// the front of `text` followed by a space, which it leaves `text` after.
std::string FormatStamp(const FileStamp& stamp);
bool ReadStamp(std::string_view& text, FileStamp& stamp);

// An input as a set's record keeps it: the name as given, and the file's stamp.
struct InputIdentity {
    std::string name;  // bytes
    FileStamp stamp;
    bool operator==(const InputIdentity&) const = default;
};
// The identity of `input` from its status alone (nothing is read).
Outcome<InputIdentity> IdentifyInput(const std::string& input);
// Whether two identities are of one file: the same final name component,
// size and modification time to the nanosecond. However the file is named
// (relatively, absolutely, through a link or a bind mount, from another
// working folder) and wherever a copy that kept its stamp lies (rsync -t,
// cp -p), a set belongs to the file, not to the path.
bool SameInput(const InputIdentity& a, const InputIdentity& b);

// BASE.set.txt: what a set of outputs was made from, and each output as it
// was written. A set is whole, and this input's, when every output it lists
// is there with that stamp. Named last, after every output of its set: its
// name is the set's commit.
struct SetRecord {
    struct Output {
        std::string name;  // bytes
        FileStamp stamp;
        bool operator==(const Output&) const = default;
    };
    InputIdentity input;
    std::vector<Output> outputs;
    std::string warning;  // what the user was warned of about the input; empty when nothing
    bool operator==(const SetRecord&) const = default;

    const Output* Find(std::string_view name) const;
};

// The record as text (names escaped as printed, one line each), and back:
// empty when the text is no whole record.
std::string FormatRecord(const SetRecord& record);
std::optional<SetRecord> ParseRecord(std::string_view text);

// A file of the folder, up to `limit` bytes; a failure when it cannot be
// read whole (absent, larger, not a plain file). `stamp`, when given, gets
// the stamp of the very file read.
Outcome<std::string> ReadSmallFile(FolderCalls& calls, int folder, const std::string& name, std::size_t limit,
                                   FileStamp* stamp = nullptr);
