#include "main_menu.h"

#include "resource_ids.h"

const std::vector<MenuResource>& MainMenuResource() {
    static const std::vector<MenuResource> menu = {
        {"ファイル(&F)", 0, false, {
            {"開く...\tCtrl+O(&O)", ID_FILE_OPEN},
            {},
            {"アプリケーションの終了(&X)", ID_APP_EXIT},
        }},
        {"色(&C)", 0, false, {
            {"RGB(&R)", ID_COLOR_RGB},
            {"HSV(&H)", ID_COLOR_HSV},
            {"CMY(&C)", ID_COLOR_CMY},
            {},
            {"Graph(&G)", ID_COLOR_GRAPH},
        }},
        {"表示(&V)", 0, false, {
            {"ツール バー(&T)", ID_VIEW_TOOLBAR},
            {"ステータス バー(&S)", ID_VIEW_STATUS_BAR},
        }},
        {"ヘルプ(&H)", 0, false, {
            {"バージョン情報 Vexlor(&A)...", ID_APP_ABOUT},
        }},
        {"wk", 0, true, {
            {"上書き保存\tCtrl+S(&S)", ID_FILE_SAVE},
            {"名前を付けて保存(&A)...", ID_FILE_SAVE_AS},
            {"新規作成\tCtrl+N(&N)", ID_FILE_NEW, true},
            {"編集(&E)", 0, true, {
                {"元に戻す\tCtrl+Z(&U)", ID_EDIT_UNDO},
                {},
                {"切り取り\tCtrl+X(&T)", ID_EDIT_CUT},
                {"コピー\tCtrl+C(&C)", ID_EDIT_COPY},
                {"貼り付け\tCtrl+V(&P)", ID_EDIT_PASTE},
            }},
            {"最近使ったファイル", ID_FILE_MRU_FILE1, true},
        }},
    };
    return menu;
}
