// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The files one input's set can hold: BASE.SUFFIX for each suffix below and
// for each colour plane's, and the set record BASE.set.txt. A name read from
// a record or an intent record in the folder is one of these or is not
// trusted: nothing outside its own set is ever moved or removed on its word.
inline constexpr std::string_view kSourceSuffix = "source.png";
inline constexpr std::string_view kHistogramPlotSuffix = "histogram.png";
inline constexpr std::string_view kHistogramTableSuffix = "histogram.csv";
inline constexpr std::string_view kStatsSuffix = "stats.json";
std::string PlaneSuffix(std::string_view stem);  // stem.png

// Whether `name` is an output that a set of `base` can have (not its record).
bool IsOutputOf(std::string_view base, std::string_view name);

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
