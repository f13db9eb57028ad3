// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

// A file name as bytes, made safe to print on one line of a terminal: control
// characters, backslashes and bytes that are not UTF-8 become \xNN escapes,
// so that no name can split a message or send the terminal a command.
std::string ShownName(std::string_view name);

// Whether `bytes` are valid UTF-8 throughout.
bool IsUtf8(std::string_view bytes);
