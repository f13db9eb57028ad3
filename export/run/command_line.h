// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "failure.h"
#include "file/export_options.h"

// What a command line asks for: a run with `options`, or (--help,
// --version) only `answer` on standard output.
struct CommandLine {
    std::optional<ExportOptions> options;
    std::string answer;
};

// Reads the command line, bytes as the system gave them, so that any file
// name can be exported; a failure says what is wrong with it (getopt's own
// words included).
Outcome<CommandLine> ParseExportOptions(const std::vector<std::string>& arguments);
