// SPDX-License-Identifier: MIT
// Peak memory of the program's own road: start, load a 3840 x 2160 image,
// choose HSV, load a second image of the same size, choose RGB. Prints the
// resident and peak sizes after each step. Run headless:
//   QT_QPA_PLATFORM=offscreen build/release/bench/vexlor_load_memory
#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <cstdio>

#include "natural_image.h"
#include "tests/support/process_memory.h"
#include "res/resource_ids.h"
#include "tests/support/temp_dir.h"
#include "ui/prompts.h"
#include "app/vexlor_app.h"

namespace {

void Report(const char* step) {
    std::printf("%-34s resident %7.1f MB   peak %7.1f MB\n", step, ProcessStatusKb("VmRSS") / 1024.0, ProcessStatusKb("VmHWM") / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    TempDir dir;
    WriteNaturalBmp(dir / "first.bmp");
    WriteNaturalBmp(dir / "second.bmp");
    QApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    Report("started");
    DialogPrompts prompts;
    CVexlorApp vexlor(prompts);
    vexlor.InitInstance({});
    QApplication::processEvents();
    Report("window shown");
    vexlor.Document().Document().LoadBitmapFile((dir / "first.bmp").string());
    QApplication::processEvents();
    Report("first 3840 x 2160 image loaded");
    vexlor.Commands().Execute(ID_COLOR_HSV);
    QApplication::processEvents();
    Report("HSV");
    vexlor.Document().Document().LoadBitmapFile((dir / "second.bmp").string());
    QApplication::processEvents();
    Report("second image loaded");
    vexlor.Commands().Execute(ID_COLOR_RGB);
    QApplication::processEvents();
    Report("RGB");
    std::printf("pixel buffer %.1f MB; the panes keep only the tiles in view\n", 3840.0 * 2160 * 3 / 1048576);
    return 0;
}
