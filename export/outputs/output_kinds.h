// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "outputs/image_numbers.h"

// Every kind of output a set can hold beside its record, in the order a set
// lists them: the one table of outputs. A file is BASE.SUFFIX; a colour
// plane's suffix is its stem's (STEM.png, one for each plane of the colour
// models' table). A new output is a row here and a case where the export
// makes it (file/export_file.cpp); the sets trust a name from the folder
// only when its suffix is one of these (sets/output_names.cpp).
enum class OutputKind { kSource, kPlane, kHistogramPlot, kHistogramTable, kStatistics };

struct OutputKindRow {
    OutputKind kind;
    std::string_view suffix;  // after "BASE."; a plane's after "BASE.STEM"
    NumbersNeeded numbers;    // the image's numbers it is made from
};

inline constexpr OutputKindRow kOutputKinds[] = {
    {OutputKind::kSource, "source.png", {}},
    {OutputKind::kPlane, ".png", {}},
    {OutputKind::kHistogramPlot, "histogram.png", {.counts = true}},
    {OutputKind::kHistogramTable, "histogram.csv", {.counts = true}},
    {OutputKind::kStatistics, "stats.json", {.counts = true, .planes = true}},
};

// The suffix of a kind with one file per set.
std::string_view SuffixOf(OutputKind kind);
// A colour plane's: STEM.png.
std::string PlaneSuffix(std::string_view stem);

// Whether some output has the suffix `suffix`.
bool IsOutputSuffix(std::string_view suffix);
