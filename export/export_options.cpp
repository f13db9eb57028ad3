#include "export_options.h"

#include <QCommandLineParser>
#include <QThread>
#include <cstdio>

namespace {
void Print(std::FILE* to, const QString& text) { std::fputs(text.toLocal8Bit().constData(), to); }
}  // namespace

std::optional<ExportOptions> ParseExportOptions(const QStringList& arguments, int& exitStatus) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the panes of Vexlor (the image and its colour planes) and its histograms for 24-bit BMP files:\n"
        "NAME.source.png, NAME.red.png ... NAME.yellow.png, NAME.histogram.png, NAME.histogram.csv."));
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("Planes to write: rgb, hsv, cmy or all (default)."),
                                  QStringLiteral("rgb|hsv|cmy|all"), QStringLiteral("all"));
    const QCommandLineOption histogram(QStringLiteral("histogram"), QStringLiteral("Also write the 256 x 256 histogram plot."));
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("Also write the four histograms as CSV."));
    const QCommandLineOption output(QStringList{QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Folder to write into (default: the current one)."), QStringLiteral("DIR"),
                                    QStringLiteral("."));
    const QCommandLineOption jobs(QStringList{QStringLiteral("j"), QStringLiteral("jobs")},
                                  QStringLiteral("Files to process at once (default: the number of cores)."), QStringLiteral("N"));
    const QCommandLineOption force(QStringLiteral("force"), QStringLiteral("Replace files that already exist."));
    parser.addOptions({mode, histogram, csv, output, jobs, force});
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE.bmp"), QStringLiteral("Files to export."), QStringLiteral("FILE.bmp..."));

    exitStatus = 2;
    if (!parser.parse(arguments)) {
        Print(stderr, parser.errorText() + QStringLiteral("\n"));
        return std::nullopt;
    }
    if (parser.isSet(help)) {
        Print(stdout, parser.helpText());
        exitStatus = 0;
        return std::nullopt;
    }
    if (parser.isSet(version)) {
        Print(stdout, QStringLiteral("vexlor-export %1\n").arg(QCoreApplication::applicationVersion()));
        exitStatus = 0;
        return std::nullopt;
    }

    ExportOptions options;
    const QString chosen = parser.value(mode);
    if (chosen == QStringLiteral("rgb")) {
        options.modes = {1};
    } else if (chosen == QStringLiteral("hsv")) {
        options.modes = {2};
    } else if (chosen == QStringLiteral("cmy")) {
        options.modes = {3};
    } else if (chosen == QStringLiteral("all")) {
        options.modes = {1, 2, 3};
    } else {
        Print(stderr, QStringLiteral("--mode takes rgb, hsv, cmy or all, not \"%1\"\n").arg(chosen));
        return std::nullopt;
    }
    options.histogram = parser.isSet(histogram);
    options.csv = parser.isSet(csv);
    options.outputDir = parser.value(output);
    options.force = parser.isSet(force);
    options.jobs = QThread::idealThreadCount();
    if (parser.isSet(jobs)) {
        bool number = false;
        options.jobs = parser.value(jobs).toInt(&number);
        if (!number || options.jobs < 1) {
            Print(stderr, QStringLiteral("-j takes a number of at least 1\n"));
            return std::nullopt;
        }
    }
    options.inputs = parser.positionalArguments();
    if (options.inputs.isEmpty()) {
        Print(stderr, QStringLiteral("no input files; see --help\n"));
        return std::nullopt;
    }
    return options;
}
