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
    // How many of the arguments, from the program's name on, Qt may see: none
    // after the "--" that ends the options, so that a file named "-reverse"
    // is only a file.
    int qtArguments = 0;
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The short help, also printed after a usage error.
const char* CommandLineUsage();
