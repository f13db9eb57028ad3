#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "resource_ids.h"
#include "string_table.h"
#include "vexlor_app.h"

namespace {

// Until the window system is reached, a fatal error from Qt (no display, no
// platform plugin) ends the program with the start-up failure text.
void StartupMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", LoadResourceString(IDP_OLE_INIT_FAILED).data());
        std::_Exit(EXIT_FAILURE);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Vexlor %s\n", VEXLOR_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("Usage: vexlor [FILE.bmp]\nShows a 24-bit BMP image, its colour planes and histograms.\n");
            return 0;
        }
    }
    qInstallMessageHandler(StartupMessages);
    QApplication application(argc, argv);
    qInstallMessageHandler(nullptr);
    QApplication::setApplicationName(QStringLiteral("Vexlor"));
    QApplication::setApplicationVersion(QStringLiteral(VEXLOR_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vexlor"));
    // The window speaks Japanese whatever the locale, and so do Qt's own dialogs.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTexts);
    }

    CVexlorApp vexlor;
    if (!vexlor.InitInstance(QApplication::arguments())) return EXIT_FAILURE;
    const int status = QApplication::exec();
    vexlor.ExitInstance();
    return status;
}
