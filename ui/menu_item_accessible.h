// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// A menu item's text as the menu shows it ("開く...\tCtrl+O(&O)") and as a
// screen reader should say it: the name without the tab, the key or the
// mnemonic ("開く..."), and the key on its own ("Ctrl+O").
QString SpokenMenuName(const QString& text);
QString SpokenMenuKey(const QString& text);

// From then on, the items of menus and of the menu bar are read by those names
// (Qt's own reading keeps the tab and the mnemonic). Once per process.
void InstallMenuItemAccessibility();
