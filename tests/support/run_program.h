// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <vector>

// A program run to its end, as a user runs it.
struct ProgramRun {
    int status = -1;     // the exit status, or -1 when a signal ended it
    std::string out;     // standard output
    std::string errors;  // standard error
    long peakKb = 0;     // its peak resident memory
};

// Runs `argv` (its first the program's path); `prepare` runs in the child
// before the program starts (limits, signals, a folder, standard input).
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::function<void()>& prepare = {});

// All that `fd` gives until its end.
std::string ReadAll(int fd);

// Whether `check` holds when run by a user without root's privileges: as
// root, in a child that has become nobody (root reads every file, so checks
// of what a user may not do would prove nothing); otherwise here.
bool HoldsForAnUnprivilegedUser(const std::function<bool()>& check);
