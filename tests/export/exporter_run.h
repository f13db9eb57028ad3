// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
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
