// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"

// --table FILE: one CSV table of a run's statistics, a row per input whose
// set holds them, in the order of the input list. It is made from the sets'
// NAME.stats.json once the run has ended, so that a row is there exactly
// when its set is, a resumed run lists every input once, and one run over
// a whole list after its shards (with --skip-existing, which reads no
// input whose set is whole) gives the whole list's table.

// The header: file, width, height, then for each channel (blue, green, red,
// brightness, hue, saturation, value) its min, max, mean, std, median and
// mode, then the hue's circular_mean, mean_resultant_length and achromatic,
// then format, bits and warning, then for inputs deeper than 8 bits the
// min, max, mean, std and median of the samples as stored, stored_red_min
// ... stored_grey_median (empty cells for 8-bit inputs).
std::string TableHeader();

// The row of `input` (its name as given) from its statistics as the set
// holds them; a failure when they are no statistics this program wrote.
// Numbers are as in the JSON; a null is an empty cell.
Outcome<std::string> TableRow(const std::string& input, std::string_view statsJson);
