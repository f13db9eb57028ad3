// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>
#include <vector>

// Menu 128: the main frame's menu bar. A separator has no text; `grayed`
// items show disabled and, when they hold a sub-menu, cannot be opened.
struct MenuResource {
    std::string_view text;  // '&' before the mnemonic, '\t' before the shortcut text
    int command = 0;
    bool grayed = false;
    std::vector<MenuResource> items;

    bool IsSeparator() const { return text.empty(); }
};

const std::vector<MenuResource>& MainMenuResource();
