// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

// What the command line asks for. The arguments are bytes as the system gave
// them (Qt's own options already taken out), so that any file name opens.
struct CommandLine {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    std::string file;   // empty: start with no file
    std::string error;  // for Usage: what was wrong
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The short help, also printed after a usage error.
const char* CommandLineUsage();
