// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "failure.h"
#include "sets/output_set.h"

struct ExportOptions;
class MemoryBudget;
class WorkPool;

// The longest side a PNG file may have (the limit PNG readers such as libpng keep to).
inline constexpr std::int32_t kLongestSide = 1000000;

struct ExportResult {
    std::optional<Failure> failure;  // none when the file was exported
    std::string warning;  // something the user should know even so
    bool skipped = false; // --skip-existing found every output in place
    // Keeps the output folder open while the set needs it (declared before
    // the set, so it goes after it).
    std::shared_ptr<const int> folder;
    // The outputs, written and still to be named (OutputSet::Commit, or its
    // steps shared with other sets); null when there is nothing to name.
    std::unique_ptr<OutputSet> set;
};

// Tells what the export of one file is doing now ("reading", an output's name).
using StageReport = std::function<void(const std::string& stage)>;

// Exports one picture file: reads it (a BMP as the window does) and writes the chosen
// panes and histograms into the output folder (`folder`, an open descriptor)
// as BASE.source.png and so on, unnamed: the result's set names them, all or
// none. A refused file's error is the window's text.
// Up to `threads` of the pool write the outputs, each a whole file at a time.
// The file's memory, known from its header, is reserved from `budget` (none:
// no bound) before its pixels are allocated, and held until they are freed.
ExportResult ExportFile(const std::string& input, const std::string& base, int folder, const ExportOptions& options,
                        WorkPool& pool, MemoryBudget* budget, int threads = 1, const StageReport& stage = {});

// How many files a set holds open for `options`: every output, the set
// record and the intent record.
std::size_t FilesPerSet(const ExportOptions& options);

// The BASE of an input's outputs: its file name without the last extension,
// or (`keepExtension`, --keep-extension) with it, so that x.tif and x.jpg
// export into one folder as x.tif.* and x.jpg.*.
std::string OutputBase(const std::string& input, bool keepExtension = false);
