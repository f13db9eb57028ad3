// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A run of the exporter, its closing summary apart from the other lines.
struct Ran {
    int status = -1;      // the exit status, or -1 when a signal ended the program
    std::string errors;   // standard error, but for the closing summary
    std::string summary;  // "vexlor-export: N exported, N skipped, N failed in T s", if given
    std::string out;      // standard output
    long peakKb = 0;      // the program's peak resident memory
};

// `argv` run to its end (its first the program's path); `prepare` runs in
// the child before it starts.
Ran RunSplit(const std::vector<std::string>& argv, const std::function<void()>& prepare = {});

// vexlor-export run with `arguments`.
Ran ExportBytes(std::vector<std::string> arguments, const std::function<void()>& prepare = {});

bool Contains(const std::string& text, const std::string& part);

// A shell command line in `folder`, with the exporter's folder first on PATH
// and `environment` added.
Ran Shell(const std::string& command, const std::filesystem::path& folder,
          const std::map<std::string, std::string>& environment = {});

// The pictures a default run writes of one file: the image and every model's planes.
std::size_t PicturesOfAllModes();
// What --mode rgb writes of one file, by suffix.
extern const std::vector<std::string> kRgbOutputs;

// The batch document's text.
std::string BatchDocText();
// A table's lines, the header first.
std::vector<std::string> TableLines(const std::filesystem::path& path);
