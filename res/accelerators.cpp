// SPDX-License-Identifier: MIT
#include "accelerators.h"

#include "resource_ids.h"

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Several commands have two keys: Ctrl+Z and Alt+Backspace both send ID_EDIT_UNDO.
const std::vector<AcceleratorResource>& MainAccelerators() {
    static const std::vector<AcceleratorResource> table = {
        {"Ctrl+N", ID_FILE_NEW},       {"Ctrl+O", ID_FILE_OPEN},      {"Ctrl+S", ID_FILE_SAVE},
        {"Ctrl+P", ID_FILE_PRINT},     {"Ctrl+Z", ID_EDIT_UNDO},      {"Ctrl+X", ID_EDIT_CUT},
        {"Ctrl+C", ID_EDIT_COPY},      {"Ctrl+V", ID_EDIT_PASTE},     {"Alt+Backspace", ID_EDIT_UNDO},
        {"Shift+Del", ID_EDIT_CUT},    {"Ctrl+Ins", ID_EDIT_COPY},    {"Shift+Ins", ID_EDIT_PASTE},
        {"F6", ID_NEXT_PANE},          {"Shift+F6", ID_PREV_PANE},
    };
    return table;
}
