// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "inputs/input_image.h"

// Every picture format the exporter reads, in one table: how its files
// begin, its names and its decoder. A new format is a row here and its
// decoder (inputs/decoders.h); the help, the refusals, the statistics and
// the sniffing read the table.
struct InputFormatRow {
    InputFormat format;
    std::string_view name;   // as the statistics and the table give it: "png"
    std::string_view title;  // as the help and the messages give it: "PNG"
    // Whether a file whose first bytes are `head` (up to 12) is one.
    bool (*begins)(const std::uint8_t* head, std::size_t size);
    // Null for BMP, which the window's reader reads with its own words.
    InputImage (*decode)(int fd, const InputRules& rules);
};
std::span<const InputFormatRow> InputFormats();

// The row of `format`.
const InputFormatRow& RowOf(InputFormat format);

// The formats' titles as a sentence lists them: "BMP, PNG, JPEG, TIFF and
// WebP"; `decodedOnly` leaves out BMP, `last` joins the last two.
std::string FormatTitles(std::string_view last, bool decodedOnly = false);
