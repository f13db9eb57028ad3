// SPDX-License-Identifier: MIT
#include "ui_fixture.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "ui/main_frame.h"
#include "ui/static_splitter.h"
#include "ui/vexlor_view.h"

namespace {
// Settings of this test process only: tests run in parallel.
void KeepSettingsApart() {
    // Created by the first call and kept until the process ends, so each RunningApp in one test
    // process shares this settings folder.
    static const TempDir settingsDir;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QFile::decodeName(settingsDir.path().c_str()));
}
}  // namespace

// Copies the record pixel by pixel into the same format that Painted returns, so the two images
// can be compared directly.
QImage RunningApp::MasterImage() {
    const ImageParams& p = Record();
    QImage image(p.width, p.height, QImage::Format_RGB32);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            // A pixel is three bytes, blue first: pixel 2 of a row starts at byte 6, and its red
            // is byte 8.
            const std::uint8_t* px = p.Row(y) + x * 3;
            image.setPixel(x, y, qRgb(px[2], px[1], px[0]));
        }
    }
    return image;
}

RunningApp::RunningApp(const QStringList& arguments)
    : RunningApp(FileBytes{arguments.size() > 1 ? QFile::encodeName(arguments[1]).toStdString() : std::string()}) {}

RunningApp::RunningApp(const FileBytes& file) {
    KeepSettingsApart();
    // prompts is declared before app_, so it exists before the program gets it and is destroyed
    // after it.
    app_ = std::make_unique<CVexlorApp>(prompts);
    started = app_->InitInstance(file.bytes);
    if (started) {
        app_->MainFrame()->resize(800, 600);
        // Lets the event loop deliver what the resize has queued before a test looks at the
        // window.
        QTest::qWait(0);
    }
}

RunningApp::~RunningApp() {
    // Only a start that succeeded is paired with an exit.
    if (started) app_->ExitInstance();
}

CVexlorView* RunningApp::Pane(int row, int column) { return frame().Splitter()->Pane(row, column); }

QImage RunningApp::Painted(int row, int column) {
    return Pane(row, column)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QString RunningApp::WriteBmp(const std::string& name, const testbmp::BmpOptions& options,
                             const testbmp::PixelFn& pixel) {
    return WriteFile(name, testbmp::MakeBmp(options, pixel));
}

QString RunningApp::WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return QFile::decodeName(dir.Write(name, bytes).c_str());
}
