// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

// The program's strings by id, UTF-8. Empty for an id the table lacks.
std::string_view LoadResourceString(int id);

// A command's string is its status prompt, a line feed, and its tool tip.
std::string_view CommandPrompt(int id);
std::string_view CommandToolTip(int id);
