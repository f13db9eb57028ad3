// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

// Tool bar 128: buttons of 16 x 15 pixels. A slot with command 0 is a
// separator; the others take the images of the strip in turn.
constexpr int kToolBarImageWidth = 16;
constexpr int kToolBarImageHeight = 15;

const std::vector<int>& MainToolBarCommands();
