// SPDX-License-Identifier: MIT
#include "tool_bar.h"

#include "resource_ids.h"

// Separators take no image, so slot and image numbers drift apart: ID_EDIT_CUT is slot 4 but image
// 3, counting from 0.
const std::vector<int>& MainToolBarCommands() {
    static const std::vector<int> slots = {ID_FILE_NEW, ID_FILE_OPEN,  ID_FILE_SAVE, 0,           ID_EDIT_CUT,
                                           ID_EDIT_COPY, ID_EDIT_PASTE, 0,            ID_APP_ABOUT, ID_FILE_PRINT};
    return slots;
}
