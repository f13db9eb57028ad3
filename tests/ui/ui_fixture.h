// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>

#include "bmp_builder.h"
#include "ui/prompts.h"
#include "temp_dir.h"
#include "app/vexlor_app.h"

class CVexlorView;

// Answers the program's modal questions: records every warning, and gives the
// open dialog the path set beforehand (or cancels it).
class TestPrompts : public Prompts {
public:
    void Warning(QWidget*, const QString& text) override { warnings << text; }
    std::optional<QString> OpenFileName(QWidget*) override {
        ++openDialogs;
        return nextOpen;
    }

    QStringList warnings;
    std::optional<QString> nextOpen;
    int openDialogs = 0;
};

// A running program, started as from the command line, with its dialogs
// answered and its settings kept apart from the user's.
class RunningApp {
public:
    explicit RunningApp(const QStringList& arguments = {QStringLiteral("vexlor")});
    // Started with a file named by bytes that need not be UTF-8.
    struct FileBytes {
        std::string bytes;
    };
    explicit RunningApp(const FileBytes& file);
    ~RunningApp();

    CVexlorApp& app() { return *app_; }
    CMainFrame& frame() { return *app_->MainFrame(); }
    PaneModel& Panes() { return app_->Document().Panes(); }
    // The document's master record, and its pixels as the picture they are.
    const ImageParams& Record() { return app_->Document().Document().ImageRecord(); }
    QImage MasterImage();
    CVexlorView* Pane(int row, int column);
    // What a pane shows now.
    QImage Painted(int row, int column);
    // Writes a BMP into the test folder and returns its path.
    QString WriteBmp(const std::string& name, const testbmp::BmpOptions& options,
                     const testbmp::PixelFn& pixel = testbmp::Pattern);
    QString WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes);

    TestPrompts prompts;
    TempDir dir;
    bool started = false;

private:
    std::unique_ptr<CVexlorApp> app_;
};
