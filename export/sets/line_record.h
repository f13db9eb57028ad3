// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The form both of a set's records share: a heading line that names the
// kind and its version, lines of the kind's own, and "end", so that a
// record cut short anywhere is no record.
std::string FormatLines(std::string_view heading, const std::vector<std::string>& lines);
// The lines between `heading` and "end" when `text` is one whole record of
// them (lines without the newline); empty otherwise.
std::optional<std::vector<std::string_view>> ParseLines(std::string_view heading, std::string_view text);

// The next space-separated word of `line`, removed from it with its space.
std::string_view Word(std::string_view& line);
// A whole word as a decimal number.
bool Number(std::string_view word, std::int64_t& into);
