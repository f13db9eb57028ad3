// SPDX-License-Identifier: MIT
#include "process_memory.h"

#include <cstring>
#include <fstream>
#include <string>

// Looks for the field name followed at once by a colon, so a longer name that merely starts alike
// is passed over; stol then stops at the unit.
long ProcessStatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::size_t length = std::strlen(field);
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::stol(line.substr(length + 1));
        }
    }
    return -1;
}
