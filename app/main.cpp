// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "ui/font_coverage.h"
#include "ui/prompts.h"
#include "res/resource_ids.h"
#include "res/string_table.h"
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

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

// Help, the version and usage errors end the program before any window.
// Returns the exit status, or nothing when the program should go on.
std::optional<int> Answer(const CommandLine& line) {
    switch (line.action) {
        case CommandLine::Action::Run: return std::nullopt;
        case CommandLine::Action::Help: std::fputs(CommandLineUsage(), stdout); return 0;
        case CommandLine::Action::Version: std::printf("Vexlor %s\n", VEXLOR_VERSION); return 0;
        case CommandLine::Action::Usage:
            std::fprintf(stderr, "vexlor: %s\nTry 'vexlor --help' for more information.\n", line.error.c_str());
            return 2;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The program's own options are answered before any display is needed;
    // Qt's pass through to Qt.
    const CommandLine line = ParseCommandLine(Arguments(argc, argv));
    if (const std::optional<int> status = Answer(line)) return *status;
    qInstallMessageHandler(StartupMessages);
    // Qt sees nothing after "--": it would take "-reverse" there as its own.
    int qtArgc = line.qtArguments;
    QApplication application(qtArgc, argv);
    qInstallMessageHandler(nullptr);
    QApplication::setApplicationName(QStringLiteral("Vexlor"));
    QApplication::setApplicationVersion(QStringLiteral(VEXLOR_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vexlor"));
    if (const QString warning = MissingFontWarning(); !warning.isEmpty()) {
        std::fprintf(stderr, "vexlor: %s\n", warning.toLocal8Bit().constData());
    }
    // The window speaks Japanese whatever the locale, and so do Qt's own dialogs.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTexts);
    }

    DialogPrompts prompts;
    CVexlorApp vexlor(prompts);
    if (!vexlor.InitInstance(line.file)) return EXIT_FAILURE;
    const int status = QApplication::exec();
    vexlor.ExitInstance();
    return status;
}
