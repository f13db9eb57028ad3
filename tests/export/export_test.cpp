// SPDX-License-Identifier: MIT
#include <QColor>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "ui/graph_dialog.h"
#include "document/record/image_params.h"
#include "ui/main_frame.h"
#include "folder_files.h"
#include "res/resource_ids.h"
#include "run_program.h"
#include "ui/static_splitter.h"
#include "ui_fixture.h"
#include "ui/pane_model.h"
#include "ui/vexlor_view.h"

// vexlor-export, run as a user runs it: its files hold exactly what the
// window shows, and its statistics read back with a JSON parser. The rest of
// the command line is tested without Qt, in export_cli_test.cpp.
class ExportTest : public QObject {
    Q_OBJECT
private slots:
    void FilesEqualWhatTheWindowShows();
    void RefusedFileAmongGoodOnes();
    void ExistingOutputNeedsForce();
    void ParallelJobs();
    void StaysInTheOutputFolder();
    void StatsAndTableOfATwoColourImage();
    // Qt Test runs a slot ending in _data before the slot of the same name without it, then calls
    // that slot once for each row it added.
    void StatsOfPicturesKnownByHand_data();
    void StatsOfPicturesKnownByHand();
    void StatsNameTheFileExactly_data();
    void StatsNameTheFileExactly();
};

namespace {

// Both forms of standard error lose the summary when one is found. rawErrors keeps the bytes as
// written, because decoding a name that is not UTF-8 would replace some of them. An empty summary
// means that no closing line matched.
struct Run {
    int status = -1;    // the exit status, or -1 when a signal ended the program
    QString errors;     // standard error, but for the closing summary
    QByteArray rawErrors;
    QByteArray summary;  // "vexlor-export: N exported, N skipped, N failed in T s", if given
};

// Runs the exporter with arguments given as bytes (names need not be UTF-8).
Run ExportBytes(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{VEXLOR_EXPORT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProgramRun program = RunProgram(argv);
    Run run;
    run.status = program.status;
    run.rawErrors = QByteArray::fromStdString(program.errors);
    // The pattern is tied to the end of the text but not to its start, so the summary is found
    // after warnings and failures too. Those stay behind in errors.
    static const QRegularExpression summary(QStringLiteral("vexlor-export: \\d+ exported, \\d+ skipped, \\d+ failed in [0-9.]+ s( \\(\\d+ with a warning\\))?\n$"));
    if (const QRegularExpressionMatch match = summary.match(QString::fromUtf8(run.rawErrors)); match.hasMatch()) {
        run.summary = match.captured(0).toUtf8();
        // The match is plain ASCII at the end, so its length in bytes can be cut from the raw
        // output even when earlier bytes are not UTF-8 and decode to another length.
        run.rawErrors.chop(run.summary.size());
    }
    // Decoded only after the cut, so a run with nothing to complain about leaves an empty string,
    // which tests compare with QString().
    run.errors = QString::fromUtf8(run.rawErrors);
    return run;
}

Run Export(const QStringList& arguments) {
    std::vector<std::string> bytes;
    // encodeName gives the bytes that Qt itself would use for this file name, so the exporter
    // opens the same file that the test wrote through Qt.
    for (const QString& a : arguments) bytes.push_back(QFile::encodeName(a).toStdString());
    return ExportBytes(bytes);
}

// QImage counts pictures of different formats as unequal, so the format is settled here before a
// comparison. A missing or unreadable file gives a null image of size 0 x 0, which fails the size
// checks instead of passing unnoticed.
QImage Png(const QString& path) { return QImage(path).convertToFormat(QImage::Format_RGB32); }

QString Path(const std::filesystem::path& path) { return QFile::decodeName(path.c_str()); }

}  // namespace

// Exports the picture first, then opens the same file in the window and compares pixel by pixel.
// The window is switched through the three colour modes, since it shows the planes of one mode at
// a time, while the export has left the planes of all three.
void ExportTest::FilesEqualWhatTheWindowShows() {
    RunningApp run;
    const QString input = run.WriteBmp("photo.bmp", testbmp::Sized(37, 23));
    const QString out = QFile::decodeName(run.dir.path().c_str());
    // No --mode is given, and the loop below expects the planes of RGB, HSV and CMY, so this also
    // pins what the exporter writes by default.
    const Run exported = Export({"--histogram", "--csv", "-o", out, input});
    QCOMPARE(exported.status, 0);
    QCOMPARE(exported.errors, QString());

    // The answer to the open prompt has to be in place before the command that asks for it runs.
    run.prompts.nextOpen = input;
    run.app().Commands().Execute(ID_FILE_OPEN);
    const QSize size(37, 23);
    // The painted pane is cut to the picture's 37 x 23 pixels from its top left corner, so
    // whatever the pane shows beyond the picture does not count.
    QCOMPARE(Png(out + "/photo.source.png"), run.Painted(0, 0).copy(QRect(QPoint(), size)));
    const struct {
        int command;
        const char* planes[3];
    } modes[] = {{ID_COLOR_RGB, {"red", "green", "blue"}},
                 {ID_COLOR_HSV, {"hue", "saturation", "value"}},
                 {ID_COLOR_CMY, {"cyan", "magenta", "yellow"}}};
    for (const auto& mode : modes) {
        run.app().Commands().Execute(mode.command);
        for (int i = 0; i < 3; ++i) {
            const int pane = i + 1;
            // Pane 0 is the source picture, so planes start at 1: dividing by 2 and taking the
            // remainder turns panes 1, 2 and 3 into (0, 1), (1, 0) and (1, 1).
            QCOMPARE(Png(out + "/photo." + mode.planes[i] + ".png"), run.Painted(pane / 2, pane % 2).copy(QRect(QPoint(), size)));
        }
    }
    // The plot as the dialog draws it before scaling.
    QCOMPARE(Png(out + "/photo.histogram.png"), CGraphRGB::RenderGraph(run.Panes().LoadedHistograms(), QSize(256, 256)));
    QVERIFY(QFile::exists(out + "/photo.histogram.csv"));  // its numbers: StatsAndTableOfATwoColourImage
}

// The refused file stands between two good ones, so c.blue.png shows that the run went on after
// the failure, while status 1 still reports it.
void ExportTest::RefusedFileAmongGoodOnes() {
    RunningApp run;
    const QString a = run.WriteBmp("a.bmp", testbmp::Sized(4, 4));
    const QString bad = run.WriteFile("bad.bmp", std::vector<std::uint8_t>(30, 'x'));
    const QString c = run.WriteBmp("c.bmp", testbmp::Sized(5, 3));
    const QString out = QFile::decodeName(run.dir.path().c_str());
    const Run exported = Export({"--mode", "rgb", "-o", out, a, bad, c});
    QCOMPARE(exported.status, 1);
    QVERIFY2(exported.errors.contains(bad + ": not a BMP file (BMP File Header異常 3)"), qPrintable(exported.errors));
    QVERIFY(QFile::exists(out + "/a.red.png"));
    QVERIFY(QFile::exists(out + "/c.blue.png"));
    QVERIFY(!QFile::exists(out + "/bad.source.png"));
    // --mode rgb limits the planes, so a good file gets no hue picture either.
    QVERIFY(!QFile::exists(out + "/a.hue.png"));
}

void ExportTest::ExistingOutputNeedsForce() {
    RunningApp run;
    const QString input = run.WriteBmp("a.bmp", testbmp::Sized(4, 4));
    const QString out = QFile::decodeName(run.dir.path().c_str());
    // Only one name of the HSV set is taken, and by three bytes that are no picture. That lets the
    // test tell a set refused as a whole from one written around the obstacle.
    run.WriteFile("a.value.png", {'o', 'l', 'd'});
    const Run refused = Export({"--mode", "hsv", "-o", out, input});
    QCOMPARE(refused.status, 1);
    QVERIFY(refused.errors.contains("a.value.png exists"));
    QFile old(out + "/a.value.png");
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
    QVERIFY2(!QFile::exists(out + "/a.hue.png"), "nothing of the file is written");

    QCOMPARE(Export({"--mode", "hsv", "--force", "-o", out, input}).status, 0);
    // The three old bytes do not load as an image, so a size of 4 x 4 proves that the file was
    // replaced.
    QCOMPARE(Png(out + "/a.value.png").size(), QSize(4, 4));
    // No file whose name starts with .vexlor- may remain after the replacement. QDir leaves out
    // names with a leading dot unless Hidden is asked for, and without it this check would pass on
    // leftovers.
    QCOMPARE(QDir(out).entryList({".vexlor-*"}, QDir::Files | QDir::Hidden), QStringList());
}

void ExportTest::ParallelJobs() {
    RunningApp run;
    QStringList arguments{"-j", "2", "--csv", "-o", QFile::decodeName(run.dir.path().c_str())};
    // Each picture has its own width, from 20 to 25, so outputs mixed up between the two jobs
    // would show: f3.yellow.png has to be 23 x 9.
    for (int i = 0; i < 6; ++i) arguments << run.WriteBmp(QStringLiteral("f%1.bmp").arg(i).toStdString(), testbmp::Sized(20 + i, 9));
    const Run exported = Export(arguments);
    QCOMPARE(exported.status, 0);
    QCOMPARE(exported.errors, QString());  // not a terminal: no progress line
    for (int i = 0; i < 6; ++i) {
        const QString base = QFile::decodeName(run.dir.path().c_str()) + "/f" + QString::number(i);
        QCOMPARE(Png(base + ".yellow.png").size(), QSize(20 + i, 9));
        QVERIFY(QFile::exists(base + ".histogram.csv"));
    }
}

void ExportTest::StaysInTheOutputFolder() {
    RunningApp run;
    QDir(QFile::decodeName(run.dir.path().c_str())).mkpath("in/deep");
    QDir(QFile::decodeName(run.dir.path().c_str())).mkpath("out");
    // The path climbs with .. and the name itself begins with two dots. Neither may lead the
    // outputs out of the folder given with -o.
    const QString input = QFile::decodeName((run.dir / "in/deep").c_str()) + "/../deep/..name.bmp";
    testbmp::WriteFile(run.dir / "in/deep/..name.bmp", testbmp::MakeBmp(testbmp::Sized(3, 3)));
    const QString out = QFile::decodeName((run.dir / "out").c_str());
    QCOMPARE(Export({"--mode", "cmy", "-o", out, input}).status, 0);
    // The outputs take over the leading dots of the input's name, so they are listed only with
    // Hidden.
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 5);  // the image, three planes, the set record
    QCOMPARE(QDir(QFile::decodeName((run.dir / "in/deep").c_str())).entryList(QDir::Files | QDir::Hidden),
             QStringList{"..name.bmp"});
}

// Literal numbers for a 3 x 2 image of two colours: four pixels (200, 100, 50)
// and two of pure blue (0, 0, 255).
void ExportTest::StatsAndTableOfATwoColourImage() {
    TempDir dir;
    // Column 2 of three is blue in both rows, which gives the two blue pixels and leaves four of
    // the other colour.
    testbmp::WriteFile(dir / "two.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2), [](int x, int) {
                           return x == 2 ? testbmp::Rgb{0, 0, 255} : testbmp::Rgb{200, 100, 50};
                       }));
    const std::filesystem::path out = dir / "out";
    const Run run = ExportBytes({"--mode", "rgb", "--csv", "--stats", "-o", out.string(), (dir / "two.bmp").string()});
    QVERIFY2(run.status == 0, run.rawErrors.constData());

    QFile csv(Path(out / "two.histogram.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.size(), 258);  // a header, 256 rows, and the empty string after the last newline
    QCOMPARE(lines[0], QByteArray("value,blue,green,red,brightness"));
    // The counts follow the header's order: blue, green, red, brightness. Row 0 has 2 under green
    // and red because the two blue pixels lack both. Brightness is the largest of the three
    // components, so the pixels fall into rows 200 and 255.
    const std::map<int, QByteArray> rows = {{0, "0,0,2,2,0"},       {50, "50,4,0,0,0"},     {100, "100,0,4,0,0"},
                                            {200, "200,0,0,4,4"},   {255, "255,2,0,0,2"},   {1, "1,0,0,0,0"}};
    for (const auto& [value, row] : rows) QCOMPARE(lines[value + 1], row);

    QFile json(Path(out / "two.stats.json"));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject stats = QJsonDocument::fromJson(json.readAll()).object();
    QCOMPARE(stats["width"].toInt(), 3);
    QCOMPARE(stats["height"].toInt(), 2);
    QCOMPARE(stats["pixels"].toInt(), 6);
    QCOMPARE(stats["file"].toString(), Path(dir / "two.bmp"));
    const QJsonObject channels = stats["channels"].toObject();
    // name -> min, max, mean, and the two filled bins with their counts.
    const struct {
        const char* name;
        int min, max;
        double mean;
        // The two values that the channel takes, and how many of the six pixels have each.
        int low, lowCount, high, highCount;
    } expected[] = {
        {"blue", 50, 255, (4 * 50 + 2 * 255) / 6.0, 50, 4, 255, 2},
        {"green", 0, 100, 400 / 6.0, 0, 2, 100, 4},
        {"red", 0, 200, 800 / 6.0, 0, 2, 200, 4},
        {"brightness", 200, 255, (4 * 200 + 2 * 255) / 6.0, 200, 4, 255, 2},
        // (200, 100, 50): H = 20 degrees, byte 14; blue: H = 240, byte 170.
        {"hue", 14, 170, (4 * 14 + 2 * 170) / 6.0, 14, 4, 170, 2},
        // Saturation bytes 191 (the plane's table) and 255.
        {"saturation", 191, 255, (4 * 191 + 2 * 255) / 6.0, 191, 4, 255, 2},
        {"value", 200, 255, (4 * 200 + 2 * 255) / 6.0, 200, 4, 255, 2},
    };
    // The statistics cover the HSV channels and brightness although --mode rgb was asked for: the
    // mode chooses pictures, not channels.
    QCOMPARE(channels.size(), 7);
    for (const auto& e : expected) {
        const QJsonObject c = channels[e.name].toObject();
        QCOMPARE(c["min"].toInt(), e.min);
        QCOMPARE(c["max"].toInt(), e.max);
        // Means such as 400 / 6 have no finite decimal form, so the number read from the text is
        // compared within a tolerance.
        QVERIFY2(std::abs(c["mean"].toDouble() - e.mean) < 1e-4, e.name);
        const QJsonArray bins = c["bins"].toArray();
        QCOMPARE(bins.size(), 256);
        int total = 0;
        for (const QJsonValue& bin : bins) total += bin.toInt();
        // The total is the pixel count. With the two bins below holding 4 and 2, nothing is left
        // for the other 254.
        QCOMPARE(total, 6);
        QCOMPARE(bins[e.low].toInt(), e.lowCount);
        QCOMPARE(bins[e.high].toInt(), e.highCount);
    }
}

// The spread, middle and peak of a channel, and the hue as an angle, for
// pictures whose answers are known by hand. Rows of 4 x 2 pictures: the left
// half one colour, the right half another.
void ExportTest::StatsOfPicturesKnownByHand_data() {
    // The column names and types here must match the QFETCH lines of the test.
    QTest::addColumn<QColor>("left");
    QTest::addColumn<QColor>("right");
    QTest::addColumn<QString>("channel");
    // mean, std, median, mode[, circular mean, resultant length, achromatic]; NaN: null
    QTest::addColumn<QList<double>>("expected");
    const double none = std::nan("");
    QTest::newRow("one colour") << QColor(200, 100, 50) << QColor(200, 100, 50) << "blue" << QList<double>{50, 0, 50, 50};
    // (200, 100, 50): H = 20 degrees, byte 14.
    QTest::newRow("one colour's hue") << QColor(200, 100, 50) << QColor(200, 100, 50) << "hue"
                                      << QList<double>{14, 0, 14, 14, 14, 1, 0};
    // Four values of 0 and four of 255 settle three choices: the deviation divides by the count,
    // 8, not by 7, which would give about 136.3; the median is the average of the two middle
    // values; and a tie for the mode goes to the lower value.
    QTest::newRow("half black, half white") << QColor(0, 0, 0) << QColor(255, 255, 255) << "value"
                                            << QList<double>{127.5, 127.5, 127.5, 0};
    // (255, 20, 0): H = 4.7 degrees, byte 3; (255, 0, 20): H = 355.3, byte
    // 252. Their linear mean is cyan; as angles they are red, 7 bytes apart.
    QTest::newRow("two reds across 0") << QColor(255, 20, 0) << QColor(255, 0, 20) << "hue"
                                       << QList<double>{127.5, 124.5, 127.5, 3, 255.5, std::cos(7 * M_PI / 256), 0};
    // Greys have no hue: the plane shows them as 0, but they point nowhere.
    QTest::newRow("greys have no hue") << QColor(128, 128, 128) << QColor(255, 255, 255) << "hue"
                                       << QList<double>{0, 0, 0, 0, none, none, 8};
    // Black has hue byte 0, which counts in the linear figures: (0 + 14) / 2 = 7, with deviation
    // 7. The circular ones leave the four black pixels out, so they give 14 with length 1, and the
    // four are counted as achromatic.
    QTest::newRow("half grey, half one hue") << QColor(0, 0, 0) << QColor(200, 100, 50) << "hue"
                                             << QList<double>{7, 7, 7, 0, 14, 1, 4};
}

void ExportTest::StatsOfPicturesKnownByHand() {
    QFETCH(QColor, left);
    QFETCH(QColor, right);
    QFETCH(QString, channel);
    QFETCH(QList<double>, expected);
    TempDir dir;
    testbmp::WriteFile(dir / "p.bmp", testbmp::MakeBmp(testbmp::Sized(4, 2), [&](int x, int) {
                           const QColor c = x < 2 ? left : right;
                           return testbmp::Rgb{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                                               static_cast<std::uint8_t>(c.blue())};
                       }));
    QCOMPARE(ExportBytes({"--mode", "rgb", "--stats", "-o", (dir / "out").string(), (dir / "p.bmp").string()}).status, 0);
    QFile json(Path(dir / "out" / "p.stats.json"));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject c = QJsonDocument::fromJson(json.readAll()).object()["channels"].toObject()[channel].toObject();
    // The order matches the expected lists. For the two reds, bytes 3 and 252 lie 7 apart across
    // 0, so their circular mean is 255.5. Each is 3.5 bytes off it, an angle of 7 * pi / 256,
    // whose cosine is the resultant length.
    const char* fields[] = {"mean", "std", "median", "mode", "circular_mean", "mean_resultant_length", "achromatic"};
    // The list's length decides how much is checked: four numbers for an ordinary channel, seven
    // for hue.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // NaN has to be caught first, because a comparison with it is false and the tolerance
        // check below would fail. isNull also insists that the key is there with a null, since a
        // missing key reads as undefined.
        if (std::isnan(expected[i])) {
            QVERIFY2(c[fields[i]].isNull(), fields[i]);
            continue;
        }
        QVERIFY2(std::abs(c[fields[i]].toDouble() - expected[i]) < 1e-4,
                 qPrintable(QStringLiteral("%1: %2, not %3").arg(fields[i]).arg(c[fields[i]].toDouble()).arg(expected[i])));
    }
    // The circular fields belong to hue alone; another channel must not carry the key.
    QCOMPARE(c.contains("circular_mean"), channel == "hue");
}

void ExportTest::StatsNameTheFileExactly_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("file");       // what `file` holds after the folder
    QTest::addColumn<QString>("fileBytes");  // `file_bytes`, or empty when absent
    QTest::newRow("newline and quote") << QByteArray("a\n\"b\".bmp") << QStringLiteral("a\n\"b\".bmp") << QString();
    QTest::newRow("UTF-8") << QByteArray("lat\xc3\xa9in.bmp") << QStringLiteral("lat\u00e9in.bmp") << QString();
    // The lone byte E9 is not valid UTF-8, so the text shows it as the four characters \xE9. That
    // could also be a real name, so the hex digits carry the exact bytes.
    QTest::newRow("not UTF-8") << QByteArray("lat\xe9in.bmp") << QStringLiteral("lat\\xE9in.bmp") << QStringLiteral("6c6174e9696e2e626d70");
}

// A script reads back the very name from the statistics, with a JSON parser.
void ExportTest::StatsNameTheFileExactly() {
    QFETCH(QByteArray, name);
    QFETCH(QString, file);
    QFETCH(QString, fileBytes);
    TempDir dir;
    const std::string input = name.toStdString();  // relative: `file` is the name as given
    testbmp::WriteFile(dir / input, testbmp::MakeBmp(testbmp::Sized(2, 2)));
    const Run run = ExportBytes({"--mode", "rgb", "--stats", "-o", (dir / "out").string(), (dir / input).string()});
    QVERIFY2(run.status == 0, run.rawErrors.constData());
    // Drops the four characters of .bmp, as the exporter does when it names its outputs.
    const std::string base = input.substr(0, input.size() - 4);
    const std::string bytes = ReadFile(dir / "out" / (base + ".stats.json"));
    QJsonParseError error{};
    const QJsonObject stats = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &error).object();
    // Checked before the fields are read, since a failed parse gives an empty object and would
    // hide the cause. A raw newline or a byte that is not UTF-8 inside a string would be a parse
    // error here.
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QString folder = QString::fromUtf8((dir.path().string() + "/").c_str());
    QCOMPARE(stats["file"].toString(), folder + file);
    if (fileBytes.isEmpty()) {
        QVERIFY(!stats.contains("file_bytes"));
        // Without file_bytes, the text alone must lead back to the path's bytes.
        QCOMPARE(QFile::encodeName(stats["file"].toString()).toStdString(), (dir / input).string());
    } else {
        // The hex covers the whole path, the temporary folder included, so the row can only give
        // its end. The next check decodes it and compares the full path.
        QVERIFY(stats["file_bytes"].toString().endsWith(fileBytes));
        QCOMPARE(QByteArray::fromHex(stats["file_bytes"].toString().toLatin1()).toStdString(), (dir / input).string());
    }
}

QTEST_MAIN(ExportTest)
#include "export_test.moc"
