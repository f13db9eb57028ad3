// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

#include "inputs/input_image.h"
#include "outputs/image_numbers.h"

class WorkPool;

// An input read, and its numbers counted.
struct CountedRead {
    std::optional<InputImage> read;
    ImageNumbers numbers;
};

// Reads `path` by `rules` and counts the numbers `needed`, a band of rows
// at a time: on a second of the pool's threads as the decoder finishes the
// rows when `threads` allows (the numbers then cost little beyond the
// decode), else once the image is read. None counted when the read fails.
CountedRead ReadAndCount(const std::string& path, InputRules rules, NumbersNeeded needed, WorkPool& pool, int threads);
