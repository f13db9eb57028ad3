// SPDX-License-Identifier: MIT
#include "dialog_templates.h"

#include "resource_ids.h"

using Kind = DialogControlResource::Kind;

// Built once, on the first call. The icon and both texts share IDC_STATIC, so an id lookup cannot
// tell them apart; only OK has an id of its own.
const DialogResource& AboutDialogResource() {
    static const DialogResource dialog = {
        "バージョン情報 Vexlor", 235, 55, 9, {
            {Kind::Icon, IDC_STATIC, "", 11, 17, 20, 20},
            {Kind::Text, IDC_STATIC, "Vexlor Version 1.0", 40, 10, 119, 8},
            {Kind::Text, IDC_STATIC, "Copyright (C) 2026 Vexlor", 40, 25, 119, 8},
            {Kind::DefaultButton, IDOK, "OK", 178, 7, 50, 16},
        }};
    return dialog;
}

// The labels line up with the frame's ends: the frame runs from x = 34 to 34 + 151 = 185, "0" is
// centred on 31 + 4 = 35 and "255" on about 185. Moving the frame means moving them too.
const DialogResource& GraphDialogResource() {
    static const DialogResource dialog = {
        "分布", 266, 173, 8, {
            {Kind::DefaultButton, IDOK, "OK", 194, 49, 50, 14},
            {Kind::Button, IDCANCEL, "キャンセル", 194, 71, 50, 14},
            {Kind::GreyFrame, IDC_GRAPH_FRAME, "", 34, 19, 151, 128},
            {Kind::CentredText, IDC_STATIC, "0", 31, 147, 8, 8},
            {Kind::CentredText, IDC_STATIC, "255", 179, 149, 13, 8},
            {Kind::CentredText, IDC_STATIC, "輝度", 99, 149, 18, 8},
        }};
    return dialog;
}
