// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/color_models.h"
#include "outputs/png_file.h"

// What a run exports and how, as its command line says (run/command_line.h
// reads it): what each file's export makes, and how the run shares its work.
struct ExportOptions {
    std::vector<ColorMode> modes;
    bool pictures = true;        // the image and the modes' planes (--mode none: neither)
    bool histogram = false;
    bool csv = false;
    std::string outputDir = ".";
    int jobs = 1;
    bool force = false;          // replace outputs of earlier runs
    bool skipExisting = false;   // keep outputs that exist, write only the others
    bool strict = false;         // a BMP file shorter than its pixel rows is a failure
    bool lenient = false;        // damaged data of other formats keeps what decoded, with a warning
    bool stats = false;          // NAME.stats.json
    bool recover = false;        // only put right what killed runs left in the output folder
    bool parents = false;        // outputs under the output folder at each input's own folder path
    bool keepExtension = false;  // outputs named NAME.EXT.*, the input's extension kept
    int shardIndex = 0;          // --shard I/N: the inputs at positions I, I + N, I + 2N ...
    int shardCount = 1;
    int compression = kDefaultCompression;  // PNG compression: 0 stores, 1-3 igzip, 4-9 zlib
    std::int64_t memoryBytes = 0;  // --memory MB: what the files being exported may hold at once (0: the default)
    int progressSeconds = 10;    // between lines of how far the run is, without a terminal (0: none)
    std::string failedList;      // --failed FILE: the inputs that failed, for --files-from
    std::string table;           // --table FILE: the run's statistics, a row per input (implies stats)
    std::string report;          // --report FILE: a JSON line per input as it ends (-: standard output)
    bool nulSeparated = false;   // -0: names in lists end with NUL
    std::vector<std::string> inputs;  // bytes, as given
    std::vector<std::string> refusedEntries;  // --files-from entries that no file can have as its name, with why
};
