// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>
#include <vector>

// Dialog templates: positions and sizes in dialog units, which the window
// layer converts with the dialog font's average character size.
struct DialogControlResource {
    enum class Kind { DefaultButton, Button, GreyFrame, CentredText, Text, Icon };
    Kind kind;
    int id;
    std::string_view text;
    int x, y, cx, cy;
};

struct DialogResource {
    std::string_view caption;
    int cx, cy;
    int pointSize;  // of the dialog font; the system's Japanese UI face stands in for the named one
    std::vector<DialogControlResource> controls;
};

const DialogResource& AboutDialogResource();  // 100
const DialogResource& GraphDialogResource();  // 130
