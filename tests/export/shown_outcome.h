// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "export/failure.h"

// An outcome as the run would show it: empty for a success, so that a test
// compares it with the words it expects.
template <class T>
std::string Shown(const Outcome<T>& outcome) {
    return outcome ? std::string() : Text(outcome.Why());
}

// Failures as the run would show them, a line each.
inline std::vector<std::string> Shown(const std::vector<Failure>& failures) {
    std::vector<std::string> lines;
    for (const Failure& failure : failures) lines.push_back(Text(failure));
    return lines;
}
