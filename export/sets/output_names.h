// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "outputs/output_kinds.h"

// The files one input's set can hold: BASE.SUFFIX for each output's suffix
// (outputs/output_kinds.h) and the set record BASE.set.txt. A name read from
// a record or an intent record in the folder is one of these or is not
// trusted: nothing outside its own set is ever moved or removed on its word.

// Whether `name` is an output that a set of `base` can have (not its record).
bool IsOutputOf(std::string_view base, std::string_view name);

// The exporter's hidden files in an output folder, each ".vexlor-" HEX then
// its kind's tail: a temporary (.tmp) and a file put aside (.old), HEX 16
// random digits (some versions put dashes among them), and a set's intent
// record (.intent), HEX the 16 digits of its record name's hash.
enum class HiddenKind { kTemporary, kAside, kIntent };
std::string HiddenName(std::uint64_t bits, HiddenKind kind);
bool IsHiddenName(std::string_view name, HiddenKind kind);
// A temporary or aside name of this or an earlier version, from any machine.
bool IsTemporaryName(std::string_view name);
bool IsAsideName(std::string_view name);
// Whether `name` begins as every hidden name does.
bool HasHiddenHead(std::string_view name);

// Whether `name` is a file of any set's (an output, a record) or one of the
// exporter's hidden names: nothing but a set may be written under it.
bool IsSetFileName(std::string_view name);

// The record's name for a set whose outputs are named BASE.something, and
// the base of a record's name (none when `name` is no record's).
std::string RecordName(std::string_view base);
std::optional<std::string> BaseOfRecord(std::string_view name);

// A name or text from the folder, cut to its first and last bytes when it
// is too long to read in one line of a message.
std::string Shortened(std::string_view text);
