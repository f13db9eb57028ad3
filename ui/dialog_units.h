// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QRect>
#include <functional>
#include <map>

#include "res/dialog_templates.h"

class QDialog;
class QWidget;

// Dialog units to pixels: a horizontal unit is a quarter of the dialog font's
// average character width, a vertical one an eighth of its height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    QRect ToPixels(int x, int y, int cx, int cy) const;
    QSize ToPixels(int cx, int cy) const;

private:
    int baseX_, baseY_;
};

// The dialog fonts named in the templates, on this system: its Japanese UI font.
QFont DialogFont(const DialogResource& resource);

// Lays `dialog` out from its template and returns the controls by position in
// it. OK accepts and Cancel rejects; `makeFrame` supplies grey-frame controls.
std::vector<QWidget*> BuildDialog(QDialog& dialog, const DialogResource& resource,
                                  const std::function<QWidget*(QWidget* parent)>& makeFrame = {});
