// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>
#include <vector>

// Accelerator table 128. Keys in Qt's portable key-sequence text.
struct AcceleratorResource {
    std::string_view keys;
    int command;
};

const std::vector<AcceleratorResource>& MainAccelerators();
