// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <memory>
#include <optional>

class QFileDialog;
class QMessageBox;
class QWidget;

// The modal questions the program asks: message boxes and the open dialog.
// The program is given its prompts; tests give their own answers.
class Prompts {
public:
    virtual ~Prompts() = default;
    // A modal box: caption "Vexlor", warning icon, OK.
    virtual void Warning(QWidget* owner, const QString& text) = 0;
    // The open dialog; the full path of the chosen file, or nothing when cancelled.
    virtual std::optional<QString> OpenFileName(QWidget* owner) = 0;
};

// The real dialogs.
class DialogPrompts : public Prompts {
public:
    void Warning(QWidget* owner, const QString& text) override;
    std::optional<QString> OpenFileName(QWidget* owner) override;
};

// The real dialogs, made ready but not run, so that tests can look at them.
// The box shows `text` as typed: a path is never read as markup.
std::unique_ptr<QMessageBox> MakeWarningBox(QWidget* owner, const QString& text);
std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* owner);
