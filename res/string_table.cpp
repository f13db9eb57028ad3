// SPDX-License-Identifier: MIT
#include "string_table.h"

#include <algorithm>
#include <iterator>

#include "resource_ids.h"

namespace {
struct Entry {
    int id;
    std::string_view text;
};

// The search takes the first match, so a second entry with the same id would never be found. The
// order is otherwise free. The IDR_MAINFRAME text is a list of seven fields parted by line feeds,
// some of them empty, and not a prompt with a tool tip.
constexpr Entry kStrings[] = {
    {IDP_OLE_INIT_FAILED, "OLE の初期化に失敗しました。OLE ライブラリのバージョンが正しいことを確認してください。"},
    {IDR_MAINFRAME, "Vexlor\n\nVexlor\n\n\nVexlor.Document\nVexlor.Document"},
    {AFX_IDS_APP_TITLE, "Vexlor"},
    {AFX_IDS_IDLEMESSAGE, "レディ"},
    {ID_FILE_NEW, "新規にファイルを作成\n新規ファイル"},
    {ID_FILE_OPEN, "既存のファイルを開く\n開く"},
    {ID_FILE_SAVE, "作業中のファイルを上書きして保存\n保存"},
    {ID_FILE_SAVE_AS, "作業中のファイルを新しい名前で保存\n名前をつけて保存"},
    {ID_FILE_PRINT, "作業中のファイルを印刷\n印刷"},
    {ID_FILE_MRU_FILE1, "指定のファイルを開く"},
    {ID_EDIT_COPY, "選択範囲をコピーしてクリップボードに保存\n保存"},
    {ID_EDIT_CUT, "選択範囲を切り取ってクリップボードに保存\n切り取り"},
    {ID_EDIT_PASTE, "クリップボードの内容を貼り付け\n貼り付け"},
    {ID_EDIT_UNDO, "直前に行った動作を元に戻す\n元に戻す"},
    {ID_APP_ABOUT, "プログラム情報、バージョン、著作権を表示します。\nバージョン情報"},
    {ID_APP_EXIT, "アプリケーションを終了し、ファイルの保存を指示\\終了"},
    {ID_NEXT_PANE, "次のウィンドウに切り替える\n次のペイン"},
    {ID_PREV_PANE, "前のウィンドウに切り替える\n前のペイン"},
    {ID_VIEW_TOOLBAR, "ツール バーの 表示/非表示\nツール バーの表示切り替え"},
    {ID_VIEW_STATUS_BAR, "ステータス バーの 表示/非表示\nステータス バーの表示切り替え"},
    {ID_INDICATOR_CAPS, "CAP"},
    {ID_INDICATOR_NUM, "NUM"},
    {ID_INDICATOR_SCRL, "SCRL"},
};
}  // namespace

// The view points into a string literal, so it stays valid for the whole run.
std::string_view LoadResourceString(int id) {
    const auto it = std::find_if(std::begin(kStrings), std::end(kStrings), [id](const Entry& e) { return e.id == id; });
    return it == std::end(kStrings) ? std::string_view{} : it->text;
}

std::string_view CommandPrompt(int id) {
    const std::string_view text = LoadResourceString(id);
    // Without a line feed, find gives npos and substr keeps the whole text, as for
    // ID_FILE_MRU_FILE1.
    return text.substr(0, text.find('\n'));
}

std::string_view CommandToolTip(int id) {
    const std::string_view text = LoadResourceString(id);
    const auto feed = text.find('\n');
    // npos needs its own case: npos + 1 wraps to 0, and the whole prompt would come back as the
    // tool tip.
    return feed == std::string_view::npos ? std::string_view{} : text.substr(feed + 1);
}
