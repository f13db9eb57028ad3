// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A file name as bytes, made safe to print on one line of a terminal: control
// characters, backslashes and bytes that are not UTF-8 become \xNN escapes,
// so that no name can split a message or send the terminal a command.
std::string ShownName(std::string_view name);

// The bytes of a name that ShownName printed; empty when `shown` is no such text.
std::optional<std::string> NameFromShown(std::string_view shown);

// Whether `bytes` are valid UTF-8 throughout.
bool IsUtf8(std::string_view bytes);
