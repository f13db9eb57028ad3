// Peak memory of the program's own road: start, load a 3840 x 2160 image,
// choose HSV, load a second image of the same size, choose RGB. Prints the
// resident and peak sizes after each step. Run headless:
//   QT_QPA_PLATFORM=offscreen build/release/bench/vexlor_load_memory
#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <cstdio>
#include <fstream>
#include <string>

#include "natural_image.h"
#include "resource_ids.h"
#include "temp_dir.h"
#include "vexlor_app.h"

namespace {

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

void Report(const char* step) {
    std::printf("%-34s resident %7.1f MB   peak %7.1f MB\n", step, StatusKb("VmRSS:") / 1024.0, StatusKb("VmHWM:") / 1024.0);
}

// A BMP file of `image`, bottom row first, rows already a multiple of 4 bytes long.
void WriteBmp(const std::filesystem::path& path, const NaturalImage& image) {
    const ImageParams& p = image.params;
    std::ofstream out(path, std::ios::binary);
    const auto put = [&out](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(v >> (8 * i)));
    };
    out.put('B');
    out.put('M');
    put(0, 8);
    put(54, 4);
    put(40, 4);
    put(static_cast<std::uint32_t>(p.width), 4);
    put(static_cast<std::uint32_t>(p.height), 4);
    put(1, 2);
    put(24, 2);
    for (int i = 0; i < 6; ++i) put(0, 4);
    for (int y = p.height - 1; y >= 0; --y) out.write(reinterpret_cast<const char*>(p.pixels + y * p.rowBytes), p.rowBytes);
}

}  // namespace

int main(int argc, char** argv) {
    TempDir dir;
    WriteBmp(dir / "first.bmp", NaturalImage(3840, 2160));
    WriteBmp(dir / "second.bmp", NaturalImage(3840, 2160));
    QApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    Report("started");
    CVexlorApp vexlor;
    vexlor.InitInstance({QStringLiteral("vexlor")});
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
    std::printf("pixel buffer %.1f MB, four pane surfaces %.1f MB\n", 3840.0 * 2160 * 3 / 1048576,
                4 * 3840.0 * 2160 * 4 / 1048576);
    return 0;
}
