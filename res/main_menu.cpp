// SPDX-License-Identifier: MIT
#include "main_menu.h"

#include "resource_ids.h"

namespace {
// The empty braces leave `items` without entries, which sets a command apart from a popup.
MenuResource Item(std::string_view text, int command, bool grayed = false) { return {text, command, grayed, {}}; }
// A default MenuResource has empty text, and that is what IsSeparator tests; an item given empty
// text would therefore turn into a separator.
MenuResource Separator() { return {}; }
// A popup carries command 0, since choosing it opens `items` and sends nothing.
MenuResource Popup(std::string_view text, std::vector<MenuResource> items, bool grayed = false) {
    return {text, 0, grayed, std::move(items)};
}
}  // namespace

// Built once, on the first call, with the items in display order. Where an entry has a shortcut,
// its mnemonic follows the tab, as in "Ctrl+O(&O)", so whoever splits the text there must look for
// '&' in the second part as well. The last popup is grayed, so nothing under it can be reached
// from the menu bar, although some of its commands also have accelerators.
const std::vector<MenuResource>& MainMenuResource() {
    static const std::vector<MenuResource> menu = {
        Popup("ファイル(&F)", {
            Item("開く...\tCtrl+O(&O)", ID_FILE_OPEN),
            Separator(),
            Item("アプリケーションの終了(&X)", ID_APP_EXIT),
        }),
        Popup("色(&C)", {
            Item("RGB(&R)", ID_COLOR_RGB),
            Item("HSV(&H)", ID_COLOR_HSV),
            Item("CMY(&C)", ID_COLOR_CMY),
            Separator(),
            Item("Graph(&G)", ID_COLOR_GRAPH),
        }),
        Popup("表示(&V)", {
            Item("ツール バー(&T)", ID_VIEW_TOOLBAR),
            Item("ステータス バー(&S)", ID_VIEW_STATUS_BAR),
        }),
        Popup("ヘルプ(&H)", {
            Item("バージョン情報 Vexlor(&A)...", ID_APP_ABOUT),
        }),
        Popup("wk", {
            Item("上書き保存\tCtrl+S(&S)", ID_FILE_SAVE),
            Item("名前を付けて保存(&A)...", ID_FILE_SAVE_AS),
            Item("新規作成\tCtrl+N(&N)", ID_FILE_NEW, true),
            Popup("編集(&E)", {
                Item("元に戻す\tCtrl+Z(&U)", ID_EDIT_UNDO),
                Separator(),
                Item("切り取り\tCtrl+X(&T)", ID_EDIT_CUT),
                Item("コピー\tCtrl+C(&C)", ID_EDIT_COPY),
                Item("貼り付け\tCtrl+V(&P)", ID_EDIT_PASTE),
            }, true),
            Item("最近使ったファイル", ID_FILE_MRU_FILE1, true),
        }, true),
    };
    return menu;
}
