// SPDX-License-Identifier: MIT
#pragma once

// Command, resource and control ids, as the menus, accelerators, tool bar and
// string table refer to them.

constexpr int IDR_MAINFRAME = 128;
// Ids need to differ only within one kind: this dialog and the string IDP_OLE_INIT_FAILED are both
// 100, and 128 names several resources.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_GRAPH = 130;
constexpr int IDC_GRAPH_FRAME = 1000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
// Shared by the controls that are never looked up by id.
constexpr int IDC_STATIC = -1;

constexpr int IDP_OLE_INIT_FAILED = 100;
constexpr int AFX_IDS_APP_TITLE = 57344;
constexpr int AFX_IDS_IDLEMESSAGE = 57345;

// The numbers do not follow the menu, which shows CMY before Graph. The program's own commands lie
// from 0x8000 up, below the framework's standard ones, which start at 0xE000.
constexpr int ID_COLOR_RGB = 32771;
constexpr int ID_COLOR_HSV = 32772;
constexpr int ID_COLOR_GRAPH = 32773;
constexpr int ID_COLOR_CMY = 32774;

constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_FILE_SAVE_AS = 57604;
constexpr int ID_FILE_PRINT = 57607;
constexpr int ID_FILE_MRU_FILE1 = 57616;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_NEXT_PANE = 57680;
constexpr int ID_PREV_PANE = 57681;
constexpr int ID_VIEW_TOOLBAR = 59392;
constexpr int ID_VIEW_STATUS_BAR = 59393;

// These ids name strings in the string table; no menu item or accelerator sends them.
constexpr int ID_INDICATOR_CAPS = 59137;
constexpr int ID_INDICATOR_NUM = 59138;
constexpr int ID_INDICATOR_SCRL = 59139;
