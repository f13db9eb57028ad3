// SPDX-License-Identifier: MIT
#include <QColor>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <fcntl.h>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "color_models.h"
#include "graph_dialog.h"
#include "image_params.h"
#include "main_frame.h"
#include "resource_ids.h"
#include "static_splitter.h"
#include "ui_fixture.h"
#include "pane_model.h"
#include "vexlor_view.h"

// vexlor-export, run as a user runs it: its files hold exactly what the
// window shows.
class ExportTest : public QObject {
    Q_OBJECT
private slots:
    void FilesEqualWhatTheWindowShows();
    void RefusedFileAmongGoodOnes();
    void ExistingOutputNeedsForce();
    void ForceReplacesWholeSetsOnly();
    void LimitsAndPipesFailFilesNotTheRun();
    void ParallelJobs();
    void StaysInTheOutputFolder();
    void MissingOutputFolderIsMade();
    void HostileInputs_data();
    void HostileInputs();
    void ClashingNamesStopTheRun();
    void FailingLaterOutputLeavesNoneOfTheSet();
    void OutOfMemoryIsThatFilesFailure();
    void InterruptionSaysWhatIsDone();
    void LeftoversOfEndedRunsAreSwept();
    void ShortFileWarnsOrFailsWithStrict();
    void FilesFromListsWithOddNames_data();
    void FilesFromListsWithOddNames();
    void ListEntriesThatNameNoFileFailAlone();
    void SkipExistingResumesAnInterruptedRun();
    void StatsAndTableOfATwoColourImage();
    void StatsOfPicturesKnownByHand_data();
    void StatsOfPicturesKnownByHand();
    void StatsNameTheFileExactly_data();
    void StatsNameTheFileExactly();
    void OptionsTheGnuWay();
    void RunsSharingAFolderCompose();
    void EmptyListIsNoMistake();
    void ReadmeRecipesRunAsWritten();
    void ReadmeXargsRecipeOverSameNamedInputs();
    void RecoverPutsBackAHalfReplacedSet();
    void ShardsSplitTheWholeList_data();
    void ShardsSplitTheWholeList();
    void ParentsKeepTheInputsFolders();
    void HelpAndUsage_data();
    void HelpAndUsage();
    void EveryCompressionLevelGivesThePanes();
};

namespace {

// The pictures a default run writes of one file: the image and every model's planes.
std::size_t PicturesOfAllModes() { return 1 + ColorModels().size() * kPlanePanes.size(); }

struct Run {
    int status = -1;    // the exit status, or -1 when a signal ended the program
    QString errors;     // standard error, but for the closing summary
    QByteArray rawErrors;
    QByteArray summary;  // "vexlor-export: N exported, N skipped, N failed in T s", if given
};

// Runs the exporter with arguments given as bytes (names need not be UTF-8);
// `prepare` runs in the child before the program starts (limits, signals).
Run ExportBytes(const std::vector<std::string>& arguments, const std::function<void()>& prepare = {}) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        if (prepare) prepare();
        std::vector<char*> argv{const_cast<char*>(VEXLOR_EXPORT)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VEXLOR_EXPORT, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    Run run;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) run.rawErrors.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    static const QRegularExpression summary(QStringLiteral("vexlor-export: \\d+ exported, \\d+ skipped, \\d+ failed in [0-9.]+ s\n$"));
    if (const QRegularExpressionMatch match = summary.match(QString::fromUtf8(run.rawErrors)); match.hasMatch()) {
        run.summary = match.captured(0).toUtf8();
        run.rawErrors.chop(run.summary.size());
    }
    run.errors = QString::fromUtf8(run.rawErrors);
    return run;
}

Run Export(const QStringList& arguments) {
    std::vector<std::string> bytes;
    for (const QString& a : arguments) bytes.push_back(QFile::encodeName(a).toStdString());
    return ExportBytes(bytes);
}

QImage Png(const QString& path) { return QImage(path).convertToFormat(QImage::Format_RGB32); }

QString Path(const std::filesystem::path& path) { return QFile::decodeName(path.c_str()); }

// Every file in a folder, hidden ones included, by their bytes.
std::set<std::string> Listing(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

const std::vector<std::string> kRgbOutputs = {"source.png", "red.png", "green.png", "blue.png", "set.txt"};

}  // namespace

void ExportTest::FilesEqualWhatTheWindowShows() {
    RunningApp run;
    const QString input = run.WriteBmp("photo.bmp", testbmp::Sized(37, 23));
    const QString out = QFile::decodeName(run.dir.path().c_str());
    const Run exported = Export({"--histogram", "--csv", "-o", out, input});
    QCOMPARE(exported.status, 0);
    QCOMPARE(exported.errors, QString());

    run.prompts.nextOpen = input;
    run.app().Commands().Execute(ID_FILE_OPEN);
    const QSize size(37, 23);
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
            QCOMPARE(Png(out + "/photo." + mode.planes[i] + ".png"), run.Painted(pane / 2, pane % 2).copy(QRect(QPoint(), size)));
        }
    }
    // The plot as the dialog draws it before scaling.
    QCOMPARE(Png(out + "/photo.histogram.png"), CGraphRGB::RenderGraph(run.Panes().LoadedHistograms(), QSize(256, 256)));
    QVERIFY(QFile::exists(out + "/photo.histogram.csv"));  // its numbers: StatsAndTableOfATwoColourImage
}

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
    QVERIFY(!QFile::exists(out + "/a.hue.png"));
}

void ExportTest::ExistingOutputNeedsForce() {
    RunningApp run;
    const QString input = run.WriteBmp("a.bmp", testbmp::Sized(4, 4));
    const QString out = QFile::decodeName(run.dir.path().c_str());
    run.WriteFile("a.value.png", {'o', 'l', 'd'});
    const Run refused = Export({"--mode", "hsv", "-o", out, input});
    QCOMPARE(refused.status, 1);
    QVERIFY(refused.errors.contains("a.value.png exists"));
    QFile old(out + "/a.value.png");
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
    QVERIFY2(!QFile::exists(out + "/a.hue.png"), "nothing of the file is written");

    QCOMPARE(Export({"--mode", "hsv", "--force", "-o", out, input}).status, 0);
    QCOMPARE(Png(out + "/a.value.png").size(), QSize(4, 4));
    QCOMPARE(QDir(out).entryList({".vexlor-*"}, QDir::Files | QDir::Hidden), QStringList());
}

// A set that --force cannot write whole leaves the earlier one as it was.
void ExportTest::ForceReplacesWholeSetsOnly() {
    TempDir dir;
    testbmp::WriteFile(dir / "x.bmp", testbmp::MakeBmp(testbmp::Sized(4, 4)));
    const std::filesystem::path out = dir / "out";
    std::filesystem::create_directories(out / "x.green.png");
    for (const char* name : {"x.source.png", "x.red.png", "x.blue.png"}) testbmp::WriteFile(out / name, {'o', 'l', 'd'});
    const Run run = ExportBytes({"--mode", "rgb", "--force", "-o", out.string(), (dir / "x.bmp").string()});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.errors.endsWith("x.bmp: x.green.png: Is a directory\n"), qPrintable(run.errors));
    for (const char* name : {"x.source.png", "x.red.png", "x.blue.png"}) {
        QCOMPARE(std::filesystem::file_size(out / name), std::uintmax_t{3});
    }
    QCOMPARE(Listing(out), (std::set<std::string>{"x.source.png", "x.red.png", "x.green.png", "x.blue.png"}));
}

// A file-size limit fails the file that meets it, and a standard error that
// nobody reads any more is no reason to stop: the later files are exported.
void ExportTest::LimitsAndPipesFailFilesNotTheRun() {
    TempDir dir;
    testbmp::WriteFile(dir / "big.bmp", testbmp::MakeBmp(testbmp::Sized(300, 200)));
    testbmp::WriteFile(dir / "small.bmp", testbmp::MakeBmp(testbmp::Sized(2, 2), testbmp::Solid({1, 2, 3})));
    const std::filesystem::path out = dir / "out";
    const std::vector<std::string> arguments{"--mode", "rgb", "-j", "1", "-o", out.string(), (dir / "big.bmp").string(),
                                             (dir / "small.bmp").string()};
    const Run limited = ExportBytes(arguments, [] {
        const rlimit size{4096, 4096};  // the small file's PNGs fit, the big one's image does not
        ::setrlimit(RLIMIT_FSIZE, &size);
    });
    QCOMPARE(limited.status, 1);
    QVERIFY2(limited.errors.contains("big.bmp: big.") && limited.errors.contains(": File too large"), qPrintable(limited.errors));
    QCOMPARE(Listing(out), (std::set<std::string>{"small.source.png", "small.red.png", "small.green.png", "small.blue.png",
                                                  "small.set.txt"}));

    std::filesystem::remove_all(out);
    testbmp::WriteFile(dir / "bad.bmp", std::vector<std::uint8_t>(100, 'x'));
    const Run unread = ExportBytes({"--mode", "rgb", "-j", "1", "-o", out.string(), (dir / "bad.bmp").string(),
                                    (dir / "small.bmp").string()},
                                   [] {
                                       int closed[2];
                                       if (::pipe(closed) != 0) ::_exit(126);
                                       ::close(closed[0]);
                                       ::dup2(closed[1], STDERR_FILENO);
                                   });
    QCOMPARE(unread.status, 1);
    QCOMPARE(Listing(out).size(), std::size_t{5});
}

void ExportTest::ParallelJobs() {
    RunningApp run;
    QStringList arguments{"-j", "2", "--csv", "-o", QFile::decodeName(run.dir.path().c_str())};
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
    const QString input = QFile::decodeName((run.dir / "in/deep").c_str()) + "/../deep/..name.bmp";
    testbmp::WriteFile(run.dir / "in/deep/..name.bmp", testbmp::MakeBmp(testbmp::Sized(3, 3)));
    const QString out = QFile::decodeName((run.dir / "out").c_str());
    QCOMPARE(Export({"--mode", "cmy", "-o", out, input}).status, 0);
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 5);  // the image, three planes, the set record
    QCOMPARE(QDir(QFile::decodeName((run.dir / "in/deep").c_str())).entryList(QDir::Files | QDir::Hidden),
             QStringList{"..name.bmp"});
}

void ExportTest::MissingOutputFolderIsMade() {
    TempDir dir;
    testbmp::WriteFile(dir / "a.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    const std::filesystem::path out = dir / "out" / "deeper";
    const Run run = ExportBytes({"--mode", "rgb", "-o", out.string(), (dir / "a.bmp").string()});
    QCOMPARE(run.status, 0);
    QCOMPARE(Listing(out), (std::set<std::string>{"a.source.png", "a.red.png", "a.green.png", "a.blue.png", "a.set.txt"}));
}

// Each case is followed by a good file, which must still be exported: no
// input ends the batch, crashes the program or leaves a temporary file.
void ExportTest::HostileInputs_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("content");  // bmp, headers (no rows) or text
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error");  // the line on standard error, or empty
    const QByteArray limit = "a PNG file holds at most 1000000 in each direction";
    QTest::newRow("too wide for an image") << QByteArray("wide.bmp") << "headers" << 67108864 << 1 << 1
                                           << "wide.bmp: the image is 67108864 x 1 pixels; " + limit;
    QTest::newRow("wider than a PNG") << QByteArray("wide.bmp") << "headers" << 1000001 << 1 << 1
                                      << "wide.bmp: the image is 1000001 x 1 pixels; " + limit;
    QTest::newRow("over a million rows") << QByteArray("tall.bmp") << "headers" << 1 << 1000001 << 1
                                         << "tall.bmp: the image is 1 x 1000001 pixels; " + limit;
    QTest::newRow("sizes near 2^31") << QByteArray("huge.bmp") << "headers" << 0x7FFFFFFF << -0x7FFFFFFF << 1
                                     << QByteArray("huge.bmp: 2147483647 x 2147483647 pixels is more than one image can hold "
                                                   "(2 GB of pixels) (BMP Inf. Header biWidth/biHeight 異常)");
    QTest::newRow("negative width") << QByteArray("neg.bmp") << "headers" << -5 << 2 << 1
                                    << QByteArray("neg.bmp: the header gives a negative width, -5 (空きメモリ不足1)");
    QTest::newRow("8 bits per pixel") << QByteArray("grey.bmp") << "8 bits" << 4 << 4 << 1
                                      << QByteArray("grey.bmp: 8 bits per pixel; only 24-bit files are read "
                                                    "(BMP Inf. Header biBitCount 異常); to convert it to a 24-bit BMP: "
                                                    "convert IN -type TrueColor BMP3:OUT.bmp (ImageMagick)");
    QTest::newRow("a folder") << QByteArray("folder.bmp") << "folder" << 0 << 0 << 1
                              << QByteArray("folder.bmp: cannot be opened: Is a directory");
    QTest::newRow("missing") << QByteArray("gone.bmp") << "none" << 0 << 0 << 1
                             << QByteArray("gone.bmp: cannot be opened: No such file or directory");
    QTest::newRow("no pixels") << QByteArray("empty.bmp") << "bmp" << 0 << 5 << 1
                               << QByteArray("empty.bmp: the image has no pixels");
    QTest::newRow("name not UTF-8") << QByteArray("lat\xe9in.bmp") << "bmp" << 5 << 2 << 0 << QByteArray();
    QTest::newRow("235-byte name") << QByteArray(235, 'n') + ".bmp" << "bmp" << 5 << 2 << 0 << QByteArray();
    QTest::newRow("243-byte name") << QByteArray(243, 'n') + ".bmp" << "bmp" << 5 << 2 << 1
                                   << QByteArray(243, 'n') + ".bmp: " + QByteArray(243, 'n') +
                                          ".histogram.png: File name too long (the output folder takes names of up "
                                          "to 255 bytes)";
    QTest::newRow("control characters") << QByteArray("\x1b]0;pwned\x07\nx.bmp") << "bmp" << 5 << 2 << 0 << QByteArray();
    QTest::newRow("control characters, refused") << QByteArray("\x1b]0;pwned\x07\nx.bmp") << "text" << 0 << 0 << 1
                                                 << QByteArray("\\x1B]0;pwned\\x07\\x0Ax.bmp: not a BMP file (BMP File Header異常 3); to "
                                                               "convert it to a 24-bit BMP: convert IN -type TrueColor "
                                                               "BMP3:OUT.bmp (ImageMagick)");
}

void ExportTest::HostileInputs() {
    QFETCH(QByteArray, name);
    QFETCH(QString, content);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, status);
    QFETCH(QByteArray, error);
    TempDir dir;
    const std::filesystem::path input = dir / name.toStdString();
    if (content == "bmp") testbmp::WriteFile(input, testbmp::MakeBmp(testbmp::Sized(width, height)));
    if (content == "headers") testbmp::WriteFile(input, testbmp::MakeHeaders(testbmp::Sized(width, height)));
    if (content == "text") testbmp::WriteFile(input, std::vector<std::uint8_t>(100, 'x'));
    if (content == "8 bits") testbmp::WriteFile(input, testbmp::MakeBmp(testbmp::Sized(width, height, [](testbmp::BmpOptions& o) { o.bitCount = 8; })));
    if (content == "folder") std::filesystem::create_directory(input);
    testbmp::WriteFile(dir / "after.bmp", testbmp::MakeBmp(testbmp::Sized(4, 3)));
    const std::filesystem::path out = dir / "out";

    const Run run = ExportBytes({"--mode", "rgb", "--histogram", "-o", out.string(), input.string(), (dir / "after.bmp").string()});

    QCOMPARE(run.status, status);
    const QByteArray line = "vexlor-export: " + QByteArray::fromStdString(dir.path().string()) + "/" + error + "\n";
    if (!error.isEmpty()) QVERIFY2(run.rawErrors == line, run.rawErrors.constData());
    if (error.isEmpty()) QCOMPARE(run.rawErrors, QByteArray());
    QVERIFY2(!run.rawErrors.contains('\x1b'), "no terminal escapes reach the terminal");
    std::set<std::string> expected;
    const std::string base = name.left(name.lastIndexOf('.')).toStdString();
    for (const char* suffix : {"source.png", "red.png", "green.png", "blue.png", "histogram.png", "set.txt"}) {
        expected.insert(std::string("after.") + suffix);
        if (status == 0) expected.insert(base + "." + suffix);
    }
    QCOMPARE(Listing(out), expected);
    if (status == 0) {
        std::ifstream png(out / (base + ".source.png"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
        QCOMPARE(QImage::fromData(QByteArray::fromStdString(bytes)).size(), QSize(width, height));
    }
}

// Two inputs that would write the same names: nothing is written, and the
// message names both.
void ExportTest::ClashingNamesStopTheRun() {
    TempDir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    testbmp::WriteFile(dir / "a/x.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    testbmp::WriteFile(dir / "b/x.bmp", testbmp::MakeBmp(testbmp::Sized(4, 2)));
    const std::filesystem::path out = dir / "out";
    for (const char* force : {"--mode=rgb", "--force"}) {
        const Run run = ExportBytes({force, "-o", out.string(), (dir / "a/x.bmp").string(), (dir / "b/x.bmp").string()});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.errors.contains(Path(dir / "a/x.bmp") + " and " + Path(dir / "b/x.bmp") + " would both write x.*"),
                 qPrintable(run.errors));
        QVERIFY(!std::filesystem::exists(out) || Listing(out).empty());
    }
    // The same file named twice is exported once.
    const Run twice = ExportBytes({"--mode", "rgb", "-o", out.string(), (dir / "a/x.bmp").string(), (dir / "a/x.bmp").string()});
    QCOMPARE(twice.status, 0);
    QCOMPARE(Listing(out).size(), std::size_t{5});
}

// A later output that cannot be written (here: the file-size limit, as a full
// disk would) takes the file's earlier outputs with it; a rerun then works.
void ExportTest::FailingLaterOutputLeavesNoneOfTheSet() {
    TempDir dir;
    testbmp::WriteFile(dir / "flat.bmp", testbmp::MakeBmp(testbmp::Sized(30, 20), testbmp::Solid({10, 20, 30})));
    const std::filesystem::path out = dir / "out";
    const std::vector<std::string> arguments{"--mode", "rgb", "--csv", "-o", out.string(), (dir / "flat.bmp").string()};
    const Run full = ExportBytes(arguments, [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{1000, 1000};  // the PNGs of one colour fit, the CSV does not
        ::setrlimit(RLIMIT_FSIZE, &size);
    });
    QCOMPARE(full.status, 1);
    QVERIFY2(full.errors.contains("flat.bmp: flat.histogram.csv: "), qPrintable(full.errors));
    QCOMPARE(Listing(out), std::set<std::string>());
    QCOMPARE(ExportBytes(arguments).status, 0);
    QCOMPARE(Listing(out).size(), std::size_t{6});
}

void ExportTest::OutOfMemoryIsThatFilesFailure() {
#ifdef VEXLOR_SANITIZED
    QSKIP("the sanitizers reserve more address space than the limit allows");
#endif
    TempDir dir;
    testbmp::WriteFile(dir / "big.bmp", testbmp::MakeHeaders(testbmp::Sized(8000, 6000)));  // rows read as zero
    testbmp::WriteFile(dir / "small.bmp", testbmp::MakeBmp(testbmp::Sized(4, 3)));
    const std::filesystem::path out = dir / "out";
    const Run run = ExportBytes({"--mode", "rgb", "-j", "1", "-o", out.string(), (dir / "big.bmp").string(),
                                 (dir / "small.bmp").string()},
                                [] {
                                    const rlimit memory{100u << 20, 100u << 20};  // less than the image
                                    ::setrlimit(RLIMIT_AS, &memory);
                                });
    QCOMPARE(run.status, 1);
    QVERIFY2(run.errors.startsWith("vexlor-export: " + Path(dir / "big.bmp") + ": "), qPrintable(run.errors));
    QCOMPARE(run.errors.count('\n'), 1);
    QCOMPARE(Listing(out), (std::set<std::string>{"small.source.png", "small.red.png", "small.green.png", "small.blue.png",
                                                  "small.set.txt"}));
}

// Ctrl+C once the first set is named: one line says what was done and how
// to resume, and the folder holds whole sets only.
void ExportTest::InterruptionSaysWhatIsDone() {
    TempDir dir;
    std::vector<std::string> arguments{VEXLOR_EXPORT, "--mode", "rgb", "-j", "1", "-o", (dir / "out").string()};
    constexpr int kFiles = 8;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = std::to_string(i) + ".bmp";
        testbmp::WriteFile(dir / name, testbmp::MakeBmp(testbmp::Sized(1600, 1200)));
        arguments.push_back((dir / name).string());
    }
    int errors[2];
    QCOMPARE(::pipe(errors), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(errors[1], STDERR_FILENO);
        ::close(errors[0]);
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VEXLOR_EXPORT, argv.data());
        ::_exit(127);
    }
    ::close(errors[1]);
    const auto records = [&] {
        int count = 0;
        if (std::filesystem::exists(dir / "out")) {
            for (const std::string& name : Listing(dir / "out")) count += name.ends_with(".set.txt");
        }
        return count;
    };
    while (records() == 0 && ::waitpid(child, nullptr, WNOHANG) == 0) QTest::qSleep(2);
    ::kill(child, SIGINT);
    QByteArray text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(errors[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT, text.constData());
    static const QRegularExpression line(QStringLiteral(
        "^vexlor-export: interrupted: (\\d+) exported, 0 skipped, 0 failed, (\\d+) not done; rerun with --skip-existing to resume\n$"));
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(text));
    QVERIFY2(match.hasMatch(), text.constData());
    QCOMPARE(match.captured(1).toInt() + match.captured(2).toInt(), kFiles);
    QVERIFY(records() >= match.captured(1).toInt());
    for (const std::string& name : Listing(dir / "out")) QVERIFY2(name.rfind(".vexlor-", 0) != 0, name.c_str());
    QCOMPARE(Listing(dir / "out").size(), std::size_t(records() * 5));
}

// A temporary file left by a run that was killed outright (SIGKILL) is
// removed by the next run into that folder; names not of the exporter's form
// stay. (Files that a live run holds stay too: output_set_test.)
void ExportTest::LeftoversOfEndedRunsAreSwept() {
    TempDir dir;
    const std::filesystem::path out = dir / "out";
    std::filesystem::create_directories(out);
    const std::string leftover = ".vexlor-0000abcd-99999-0.tmp";
    for (const std::string& name : {leftover, std::string(".vexlor-other.tmp"), std::string("keep.png")}) {
        testbmp::WriteFile(out / name, {1});
    }
    testbmp::WriteFile(dir / "a.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    QCOMPARE(ExportBytes({"--mode", "rgb", "-o", out.string(), (dir / "a.bmp").string()}).status, 0);
    const std::set<std::string> names = Listing(out);
    QVERIFY(!names.count(leftover));
    QVERIFY(names.count(".vexlor-other.tmp") && names.count("keep.png"));
}

// A file that ends before its last pixel row: exported with a warning that
// says how many bytes are missing, or refused with --strict.
void ExportTest::ShortFileWarnsOrFailsWithStrict() {
    TempDir dir;
    std::vector<std::uint8_t> bytes = testbmp::MakeBmp(testbmp::Sized(5, 2));  // rows of 15 bytes and 1 of filler
    bytes.resize(54 + 16 + 5);                                          // 10 bytes of the second row missing
    testbmp::WriteFile(dir / "short.bmp", bytes);
    const std::string input = (dir / "short.bmp").string();
    const std::string warning = "vexlor-export: " + input + ": warning: the file ends 10 pixel bytes short of its last row; they read as black\n";
    const Run lenient = ExportBytes({"--mode", "rgb", "-o", (dir / "a").string(), input});
    QCOMPARE(lenient.status, 0);
    QCOMPARE(lenient.rawErrors, QByteArray::fromStdString(warning));
    QCOMPARE(Listing(dir / "a").size(), std::size_t{5});
    const Run strict = ExportBytes({"--mode", "rgb", "--strict", "-o", (dir / "b").string(), input});
    QCOMPARE(strict.status, 1);
    QCOMPARE(strict.rawErrors, QByteArray::fromStdString("vexlor-export: " + input +
                                                         ": the file ends 10 pixel bytes short of its last row; --strict refuses short files\n"));
    QCOMPARE(Listing(dir / "b"), std::set<std::string>());
}

// Names from a list file or standard input: spaces, a leading dash, and with
// -0 a newline inside a name.
void ExportTest::FilesFromListsWithOddNames_data() {
    QTest::addColumn<bool>("nul");
    QTest::addColumn<bool>("standardInput");
    QTest::newRow("lines from a file") << false << false;
    QTest::newRow("NUL-separated from a file") << true << false;
    QTest::newRow("NUL-separated from standard input") << true << true;
}

void ExportTest::FilesFromListsWithOddNames() {
    QFETCH(bool, nul);
    QFETCH(bool, standardInput);
    TempDir dir;
    std::vector<std::string> names{"with space.bmp", "-dash.bmp", "plain.bmp"};
    if (nul) names.push_back("new\nline.bmp");
    std::string list;
    for (const std::string& name : names) {
        testbmp::WriteFile(dir / name, testbmp::MakeBmp(testbmp::Sized(3, 2)));
        list += (dir / name).string() + (nul ? '\0' : '\n');
    }
    if (!nul) list += "\n";  // an empty line is skipped
    testbmp::WriteFile(dir / "list", std::vector<std::uint8_t>(list.begin(), list.end()));
    std::vector<std::string> arguments{"--mode", "rgb", "-o", (dir / "out").string(), "--files-from",
                                       standardInput ? "-" : (dir / "list").string()};
    if (nul) arguments.push_back("-0");
    const Run run = ExportBytes(arguments, [&] {
        if (!standardInput) return;
        const int fd = ::open((dir / "list").c_str(), O_RDONLY);
        ::dup2(fd, STDIN_FILENO);
    });
    QVERIFY2(run.status == 0, run.rawErrors.constData());
    std::set<std::string> expected;
    for (const std::string& name : names) {
        for (const std::string& suffix : kRgbOutputs) expected.insert(name.substr(0, name.size() - 4) + "." + suffix);
    }
    QCOMPARE(Listing(dir / "out"), expected);
}

// An entry that is no file's name is that entry's failure, and the others
// are exported: one longer than any path (a list that is not one, such as
// /dev/zero read by lines: counted, never held), or one with NUL bytes (a
// find -print0 list read without -0, whose first name the system would read
// under the last name's outputs).
void ExportTest::ListEntriesThatNameNoFileFailAlone() {
    TempDir dir;
    testbmp::WriteFile(dir / "a.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    testbmp::WriteFile(dir / "b.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    testbmp::WriteFile(dir / "c.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    const std::string list = (dir / "a.bmp").string() + "\n" + std::string(70000, 'x') + "\n" + (dir / "b.bmp").string() +
                             '\0' + (dir / "c.bmp").string() + '\0' + "\n";
    testbmp::WriteFile(dir / "list", std::vector<std::uint8_t>(list.begin(), list.end()));
    const Run run = ExportBytes({"--mode", "rgb", "-o", (dir / "out").string(), "--files-from", (dir / "list").string()});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.errors, "vexlor-export: --files-from " + Path(dir / "list") +
                             ": entry 2 is 70000 bytes long; no path is longer than 4096\n"
                             "vexlor-export: --files-from " + Path(dir / "list") +
                             ": entry 3 holds NUL bytes, which no file name has; lists from find -print0 need -0\n");
    QCOMPARE(Listing(dir / "out").size(), std::size_t{5});
}

// After an interrupted run, --skip-existing writes what is missing and keeps
// what is there; a file whose outputs are all in place is not even read. A
// set made from the file before it changed, or from another file of the same
// name, fails that file and stays as it is.
void ExportTest::SkipExistingResumesAnInterruptedRun() {
    TempDir dir;
    const std::filesystem::path out = dir / "out";
    testbmp::WriteFile(dir / "done.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    testbmp::WriteFile(dir / "half.bmp", testbmp::MakeBmp(testbmp::Sized(4, 2)));
    QCOMPARE(ExportBytes({"--mode", "rgb", "-o", out.string(), (dir / "done.bmp").string(), (dir / "half.bmp").string()}).status, 0);
    // As an earlier run interrupted before half.bmp's red plane (and with
    // done.bmp unreadable now, but of the same size and time, as it was).
    std::filesystem::remove(out / "half.red.png");
    const auto doneTime = std::filesystem::last_write_time(dir / "done.bmp");
    const std::uintmax_t doneSize = std::filesystem::file_size(dir / "done.bmp");
    testbmp::WriteFile(dir / "done.bmp", std::vector<std::uint8_t>(doneSize, 'x'));
    std::filesystem::last_write_time(dir / "done.bmp", doneTime);
    const auto before = std::filesystem::last_write_time(out / "half.source.png");
    const std::vector<std::string> resume{"--mode", "rgb", "--skip-existing", "-o", out.string(),
                                          (dir / "done.bmp").string(), (dir / "half.bmp").string()};
    const Run run = ExportBytes(resume);
    QVERIFY2(run.status == 0, run.rawErrors.constData());
    QCOMPARE(run.summary.left(47), QByteArray("vexlor-export: 1 exported, 1 skipped, 0 failed "));
    QCOMPARE(Listing(out).size(), std::size_t{10});
    QCOMPARE(std::filesystem::last_write_time(out / "half.source.png"), before);
    QCOMPARE(Png(Path(out / "half.red.png")).size(), QSize(4, 2));
    QCOMPARE(ExportBytes({"--force", "--skip-existing", (dir / "half.bmp").string()}).status, 2);

    // done.bmp has changed since; x.bmp of another folder has the name of
    // an input already exported.
    testbmp::WriteFile(dir / "done.bmp", testbmp::MakeBmp(testbmp::Sized(5, 2)));
    std::filesystem::create_directory(dir / "other");
    testbmp::WriteFile(dir / "other" / "half.bmp", testbmp::MakeBmp(testbmp::Sized(4, 2)));
    const Run clash = ExportBytes({"--mode", "rgb", "--skip-existing", "-j", "1", "-o", out.string(), (dir / "done.bmp").string(),
                                   (dir / "other" / "half.bmp").string()});
    QCOMPARE(clash.status, 1);
    QCOMPARE(clash.errors,
             "vexlor-export: " + Path(dir / "done.bmp") +
                 ": the outputs done.* were made from this file as it was before it changed (done.set.txt); --force "
                 "replaces them\n"
                 "vexlor-export: " + Path(dir / "other" / "half.bmp") + ": the outputs half.* were made from " +
                 Path(dir / "half.bmp") + ", not from this file (half.set.txt); --force replaces them\n");
    QCOMPARE(std::filesystem::last_write_time(out / "half.source.png"), before);
    QCOMPARE(ExportBytes({"--mode", "rgb", "--force", "-o", out.string(), (dir / "done.bmp").string()}).status, 0);
    QCOMPARE(Png(Path(out / "done.red.png")).size(), QSize(5, 2));
}

// Literal numbers for a 3 x 2 image of two colours: four pixels (200, 100, 50)
// and two of pure blue (0, 0, 255).
void ExportTest::StatsAndTableOfATwoColourImage() {
    TempDir dir;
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
    QCOMPARE(channels.size(), 7);
    for (const auto& e : expected) {
        const QJsonObject c = channels[e.name].toObject();
        QCOMPARE(c["min"].toInt(), e.min);
        QCOMPARE(c["max"].toInt(), e.max);
        QVERIFY2(std::abs(c["mean"].toDouble() - e.mean) < 1e-4, e.name);
        const QJsonArray bins = c["bins"].toArray();
        QCOMPARE(bins.size(), 256);
        int total = 0;
        for (const QJsonValue& bin : bins) total += bin.toInt();
        QCOMPARE(total, 6);
        QCOMPARE(bins[e.low].toInt(), e.lowCount);
        QCOMPARE(bins[e.high].toInt(), e.highCount);
    }
}

// The spread, middle and peak of a channel, and the hue as an angle, for
// pictures whose answers are known by hand. Rows of 4 x 2 pictures: the left
// half one colour, the right half another.
void ExportTest::StatsOfPicturesKnownByHand_data() {
    QTest::addColumn<QColor>("left");
    QTest::addColumn<QColor>("right");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QList<double>>("expected");  // mean, std, median, mode[, circular mean, resultant length]
    QTest::newRow("one colour") << QColor(200, 100, 50) << QColor(200, 100, 50) << "blue" << QList<double>{50, 0, 50, 50};
    // (200, 100, 50): H = 20 degrees, byte 14.
    QTest::newRow("one colour's hue") << QColor(200, 100, 50) << QColor(200, 100, 50) << "hue"
                                      << QList<double>{14, 0, 14, 14, 14, 1};
    QTest::newRow("half black, half white") << QColor(0, 0, 0) << QColor(255, 255, 255) << "value"
                                            << QList<double>{127.5, 127.5, 127.5, 0};
    // (255, 20, 0): H = 4.7 degrees, byte 3; (255, 0, 20): H = 355.3, byte
    // 252. Their linear mean is cyan; as angles they are red, 7 bytes apart.
    QTest::newRow("two reds across 0") << QColor(255, 20, 0) << QColor(255, 0, 20) << "hue"
                                       << QList<double>{127.5, 124.5, 127.5, 3, 255.5, std::cos(7 * M_PI / 256)};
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
    const char* fields[] = {"mean", "std", "median", "mode", "circular_mean", "mean_resultant_length"};
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QVERIFY2(std::abs(c[fields[i]].toDouble() - expected[i]) < 1e-4,
                 qPrintable(QStringLiteral("%1: %2, not %3").arg(fields[i]).arg(c[fields[i]].toDouble()).arg(expected[i])));
    }
    QCOMPARE(c.contains("circular_mean"), channel == "hue");
}

void ExportTest::StatsNameTheFileExactly_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("file");       // what `file` holds after the folder
    QTest::addColumn<QString>("fileBytes");  // `file_bytes`, or empty when absent
    QTest::newRow("newline and quote") << QByteArray("a\n\"b\".bmp") << QStringLiteral("a\n\"b\".bmp") << QString();
    QTest::newRow("UTF-8") << QByteArray("lat\xc3\xa9in.bmp") << QStringLiteral("lat\u00e9in.bmp") << QString();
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
    const std::string base = input.substr(0, input.size() - 4);
    std::ifstream in(dir / "out" / (base + ".stats.json"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QJsonParseError error{};
    const QJsonObject stats = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QString folder = QString::fromUtf8((dir.path().string() + "/").c_str());
    QCOMPARE(stats["file"].toString(), folder + file);
    if (fileBytes.isEmpty()) {
        QVERIFY(!stats.contains("file_bytes"));
        QCOMPARE(QFile::encodeName(stats["file"].toString()).toStdString(), (dir / input).string());
    } else {
        QVERIFY(stats["file_bytes"].toString().endsWith(fileBytes));
        QCOMPARE(QByteArray::fromHex(stats["file_bytes"].toString().toLatin1()).toStdString(), (dir / input).string());
    }
}

// Options as GNU tools take them: abbreviations, short options together,
// --name=value, options after the file names.
void ExportTest::OptionsTheGnuWay() {
    TempDir dir;
    testbmp::WriteFile(dir / "a.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    testbmp::WriteFile(dir / "b.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    const std::string list = (dir / "b.bmp").string() + '\0';
    testbmp::WriteFile(dir / "list", std::vector<std::uint8_t>(list.begin(), list.end()));
    const Run run = ExportBytes({(dir / "a.bmp").string(), "--hist", "--mo=rgb", "-0j1", "--files-from", (dir / "list").string(),
                                 "-o" + (dir / "out").string()});
    QVERIFY2(run.status == 0, run.rawErrors.constData());
    QCOMPARE(run.summary.left(47), QByteArray("vexlor-export: 2 exported, 0 skipped, 0 failed "));
    std::set<std::string> expected;
    for (const char* base : {"a", "b"}) {
        for (const char* suffix : {".source.png", ".red.png", ".green.png", ".blue.png", ".histogram.png", ".set.txt"}) {
            expected.insert(base + std::string(suffix));
        }
    }
    QCOMPARE(Listing(dir / "out"), expected);
}

// Runs over the same files into one folder with --skip-existing, as
// xargs -P and GNU parallel start them: each output is written once, and
// neither run takes what the other wrote for a failure.
void ExportTest::RunsSharingAFolderCompose() {
    TempDir dir;
    std::vector<std::string> arguments{"--mode", "rgb", "--skip-existing", "-j", "1", "-o", (dir / "out").string()};
    for (int i = 0; i < 8; ++i) {
        const std::string name = "scan_" + std::to_string(i) + ".bmp";
        testbmp::WriteFile(dir / name, testbmp::MakeBmp(testbmp::Sized(300, 200)));
        arguments.push_back((dir / name).string());
    }
    for (int round = 0; round < 3; ++round) {
        std::filesystem::remove_all(dir / "out");
        std::vector<Run> runs(3);
        std::vector<std::thread> starts;
        for (Run& run : runs) starts.emplace_back([&run, &arguments] { run = ExportBytes(arguments); });
        for (std::thread& start : starts) start.join();
        for (const Run& run : runs) QVERIFY2(run.status == 0, run.rawErrors.constData());
        QCOMPARE(Listing(dir / "out").size(), std::size_t{8 * 5});
    }
}

// A search that finds nothing gives an empty list: nothing to do, no mistake.
void ExportTest::EmptyListIsNoMistake() {
    TempDir dir;
    testbmp::WriteFile(dir / "empty", {});
    const Run run = ExportBytes({"-0", "--files-from", (dir / "empty").string(), "-o", (dir / "out").string()});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.errors, QStringLiteral("vexlor-export: the lists name no file; nothing to export\n"));
    QVERIFY(!std::filesystem::exists(dir / "out"));
}

// The README's recipes for many files, as a user copies them (GNU parallel's
// two hosts reached through an ssh that runs the command here); those that
// resume once more over the same folder: every output once, every run
// content, and no tool warns.
void ExportTest::ReadmeRecipesRunAsWritten() {
    if (::access("/usr/bin/parallel", X_OK) != 0) QSKIP("GNU parallel is not installed (scripts/test installs it)");
    QFile readme(QStringLiteral(VEXLOR_README));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    QStringList recipes;
    for (const QString& line : QString::fromUtf8(readme.readAll()).split('\n')) {
        if (line.startsWith("find scans") || line.startsWith("parallel ")) recipes << line;
    }
    QCOMPARE(recipes.size(), 3);
    TempDir dir;
    // "ssh [OPTION]... HOST [--] COMMAND": the options and the host go, the command runs here.
    const std::string ssh = dir.Write("ssh", {});
    {
        QFile script(QString::fromStdString(ssh));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "while [ $# -gt 0 ]; do case \"$1\" in -o|-p|-l) shift 2;; -*) shift;; *) break;; esac; done\n"
                     "shift\n"
                     "[ \"$1\" = \"--\" ] && shift\n"
                     "exec sh -c \"$*\"\n");
    }
    std::filesystem::permissions(ssh, std::filesystem::perms::owner_all);
    std::filesystem::create_directory(dir / "scans");
    for (int i = 0; i < 12; ++i) {
        testbmp::WriteFile(dir / "scans" / ("scan_" + std::to_string(i) + ".bmp"), testbmp::MakeBmp(testbmp::Sized(40, 30)));
    }
    const QString exporter = QFileInfo(QStringLiteral(VEXLOR_EXPORT)).path();
    for (const QString& recipe : recipes) {
        // A recipe that resumes (--skip-existing) runs twice, as after an interruption.
        const int passes = recipe.contains("--skip-existing") ? 2 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            if (pass == 0) std::filesystem::remove_all(dir / "out");
            QProcess shell;
            shell.setWorkingDirectory(Path(dir.path()));
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("PATH", exporter + ":" + environment.value("PATH"));
            environment.insert("HOME", Path(dir.path()));  // GNU parallel keeps its notes there
            environment.insert("PARALLEL_SSH", QString::fromStdString(ssh));
            shell.setProcessEnvironment(environment);
            shell.start("/bin/sh", {"-c", recipe});
            shell.closeWriteChannel();
            QVERIFY(shell.waitForFinished(120000));
            const QString errors = QString::fromUtf8(shell.readAllStandardError());
            QVERIFY2(shell.exitCode() == 0, qPrintable(recipe + "\n" + errors));
            QVERIFY2(!errors.contains(QRegularExpression(" [1-9]\\d* failed")), qPrintable(errors));
            QVERIFY2(!errors.contains(QStringLiteral("Warning")), qPrintable(recipe + "\n" + errors));
            QCOMPARE(Listing(dir / "out").size(), 12 * (PicturesOfAllModes() + 1));  // and the set record
        }
    }
}

// The README's xargs recipe over two folders of pictures with the same names,
// as scans of two years often are: each name's set in the output folder is
// one picture's whole set, each file what a run of that picture alone
// writes, and the other picture is reported as failed.
void ExportTest::ReadmeXargsRecipeOverSameNamedInputs() {
    QFile readme(QStringLiteral(VEXLOR_README));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    QString recipe;
    for (const QString& line : QString::fromUtf8(readme.readAll()).split('\n')) {
        if (line.startsWith("find scans") && line.contains("xargs")) recipe = line;
    }
    QVERIFY(!recipe.isEmpty());
    TempDir dir;
    constexpr int kPictures = 50;  // a folder a run, with the recipe's -n 50: no clash within one run
    const std::vector<std::string> years{"2023", "2024"};
    for (const std::string& year : years) {
        std::filesystem::create_directories(dir / "scans" / year);
        for (int i = 0; i < kPictures; ++i) {
            const int shade = year == "2023" ? i : 100 + i;
            testbmp::WriteFile(dir / "scans" / year / ("img" + std::to_string(i) + ".bmp"),
                               testbmp::MakeBmp(testbmp::Sized(16, 12), testbmp::Solid({static_cast<std::uint8_t>(shade), 7, 9})));
        }
        // Each year alone, for the bytes its sets must have.
        std::vector<std::string> arguments{"-o", (dir / "alone" / year).string()};
        for (int i = 0; i < kPictures; ++i) arguments.push_back((dir / "scans" / year / ("img" + std::to_string(i) + ".bmp")).string());
        QCOMPARE(ExportBytes(arguments).status, 0);
    }
    QProcess shell;
    shell.setWorkingDirectory(Path(dir.path()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", QFileInfo(QStringLiteral(VEXLOR_EXPORT)).path() + ":" + environment.value("PATH"));
    shell.setProcessEnvironment(environment);
    shell.start("/bin/sh", {"-c", recipe});
    shell.closeWriteChannel();
    QVERIFY(shell.waitForFinished(120000));
    const QString errors = QString::fromUtf8(shell.readAllStandardError());
    QVERIFY2(shell.exitCode() != 0, qPrintable(errors));
    const auto bytes = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (int i = 0; i < kPictures; ++i) {
        const std::string base = "img" + std::to_string(i);
        const std::string record = bytes(dir / "out" / (base + ".set.txt"));
        const std::string year = record.find("scans/2023/") != std::string::npos ? "2023" : "2024";
        const std::string other = year == "2023" ? "2024" : "2023";
        for (const std::string& name : Listing(dir / "alone" / year)) {
            if (name.rfind(base + ".", 0) != 0 || name.ends_with(".set.txt")) continue;
            const bool same = name.ends_with(".png") ? Png(Path(dir / "out" / name)) == Png(Path(dir / "alone" / year / name))
                                                     : bytes(dir / "out" / name) == bytes(dir / "alone" / year / name);
            QVERIFY2(same, (name + " is not " + year + "'s").c_str());
        }
        QVERIFY2(errors.contains("scans/" + QString::fromStdString(other + "/" + base) + ".bmp: the outputs " +
                                 QString::fromStdString(base) + ".* were made from scans/" + QString::fromStdString(year)),
                 qPrintable(errors));
    }
    QCOMPARE(Listing(dir / "out").size(), kPictures * (PicturesOfAllModes() + 1));  // and the set record
}

// A run killed while --force replaced a set leaves its intent record, the
// earlier files aside and part of the new set named; --recover puts the
// earlier set back whole and leaves no hidden file.
void ExportTest::RecoverPutsBackAHalfReplacedSet() {
    TempDir dir;
    const std::filesystem::path out = dir / "out";
    testbmp::WriteFile(dir / "x.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    QCOMPARE(ExportBytes({"--mode", "rgb", "-o", out.string(), (dir / "x.bmp").string()}).status, 0);
    const std::set<std::string> whole = Listing(out);
    std::map<std::string, std::string> earlier;
    for (const std::string& name : whole) {
        std::ifstream in(out / name, std::ios::binary);
        earlier[name] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // As the killed run left it: the image and the red plane aside, a new
    // image under its name, its temporary name gone.
    std::filesystem::rename(out / "x.source.png", out / ".vexlor-00000000000000a1.old");
    std::filesystem::rename(out / "x.red.png", out / ".vexlor-00000000000000a2.old");
    testbmp::WriteFile(out / "x.source.png", {'n', 'e', 'w'});
    struct stat st {};
    QCOMPARE(::stat((out / "x.source.png").c_str(), &st), 0);
    char nanoseconds[16];
    std::snprintf(nanoseconds, sizeof nanoseconds, "%09ld", static_cast<long>(st.st_mtim.tv_nsec));
    const std::string stamp = std::to_string(st.st_ino) + " 3 " + std::to_string(st.st_mtim.tv_sec) + "." + nanoseconds;
    const std::string intent = "vexlor-export intent 1\n"
                               "step .vexlor-00000000000000b1.tmp .vexlor-00000000000000a1.old " + stamp + " x.source.png\n"
                               "step .vexlor-00000000000000b2.tmp .vexlor-00000000000000a2.old 1 5 6.000000007 x.red.png\n"
                               "step .vexlor-00000000000000b3.tmp .vexlor-00000000000000a3.old 2 5 6.000000007 x.set.txt\n"
                               "end\n";
    testbmp::WriteFile(out / ".vexlor-0000000000000001.intent", std::vector<std::uint8_t>(intent.begin(), intent.end()));
    const Run run = ExportBytes({"--recover", "-o", out.string()});
    QVERIFY2(run.status == 0, run.rawErrors.constData());
    QCOMPARE(Listing(out), whole);
    for (const auto& [name, text] : earlier) {
        std::ifstream in(out / name, std::ios::binary);
        QVERIFY2(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) == text, name.c_str());
    }
    QCOMPARE(ExportBytes({"--recover", (dir / "x.bmp").string()}).status, 2);
}

// --shard I/N: the shards of one list are disjoint and cover it; a clash
// anywhere in the list stops every shard before any work; a value that is no
// share is a wrong command line.
void ExportTest::ShardsSplitTheWholeList_data() {
    QTest::addColumn<int>("count");     // shards, or 0 for a bad value
    QTest::addColumn<QString>("value");  // the bad value
    QTest::addColumn<bool>("clash");
    QTest::newRow("one shard") << 1 << QString() << false;
    QTest::newRow("three shards") << 3 << QString() << false;
    QTest::newRow("more shards than files") << 9 << QString() << false;
    QTest::newRow("a clash in two shards") << 3 << QString() << true;
    for (const char* bad : {"3/3", "1/0", "-1/2", "1", "a/b", "1/2/3", "/2", "1/"}) QTest::newRow(bad) << 0 << bad << false;
}

void ExportTest::ShardsSplitTheWholeList() {
    QFETCH(int, count);
    QFETCH(QString, value);
    QFETCH(bool, clash);
    TempDir dir;
    std::vector<std::string> inputs;
    for (int i = 0; i < 7; ++i) {
        // With a clash, the sixth input has the second one's name in another folder.
        const bool twin = clash && i == 5;
        const std::filesystem::path input = dir / (twin ? "b" : "a") / std::string("f").append(std::to_string(twin ? 1 : i)).append(".bmp");
        std::filesystem::create_directories(input.parent_path());
        testbmp::WriteFile(input, testbmp::MakeBmp(testbmp::Sized(3, 2)));
        inputs.push_back(input.string());
    }
    const auto run = [&](const std::string& shard) {
        std::vector<std::string> arguments{"--mode", "rgb", "--shard", shard, "-o", (dir / "out").string()};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        return ExportBytes(arguments);
    };
    if (count == 0) {
        const Run refused = run(value.toStdString());
        QCOMPARE(refused.status, 2);
        QVERIFY2(refused.errors.startsWith("vexlor-export: --shard takes I/N"), qPrintable(refused.errors));
        return;
    }
    std::map<std::string, int> exported;  // base -> shards that wrote it
    for (int i = 0; i < count; ++i) {
        const Run shard = run(std::to_string(i) + "/" + std::to_string(count));
        if (clash) {
            QCOMPARE(shard.status, 2);
            QVERIFY2(shard.errors.contains("would both write f1.*"), qPrintable(shard.errors));
            QVERIFY(!std::filesystem::exists(dir / "out") || Listing(dir / "out").empty());
            continue;
        }
        QVERIFY2(shard.status == 0, shard.rawErrors.constData());
        for (const std::string& name : Listing(dir / "out")) {
            if (name.ends_with(".set.txt")) ++exported[name.substr(0, name.find('.'))];
        }
        std::filesystem::rename(dir / "out", dir / ("out" + std::to_string(i)));
    }
    if (clash) return;
    QCOMPARE(exported.size(), std::size_t{7});
    for (const auto& [base, shards] : exported) QCOMPARE(shards, 1);
}

// --parents: each input's outputs below the output folder at its own folder
// path, so inputs of the same name in different folders go side by side;
// an absolute path keeps its folders without the leading slash, and a path
// that climbs out fails as that file.
void ExportTest::ParentsKeepTheInputsFolders() {
    TempDir dir;
    for (const char* name : {"scans/a/x.bmp", "scans/b/x.bmp", "y.bmp"}) {
        std::filesystem::create_directories((dir / name).parent_path());
        testbmp::WriteFile(dir / name, testbmp::MakeBmp(testbmp::Sized(3, 2)));
    }
    const std::filesystem::path out = dir / "out";
    const std::string absolute = (dir / "y.bmp").string();
    const Run run = ExportBytes({"--mode", "rgb", "--parents", "-j", "1", "-o", out.string(), "scans/a/x.bmp", "./scans/b/x.bmp",
                                 absolute, "scans/../y.bmp"},
                                [&] { (void)!::chdir(dir.path().c_str()); });
    QCOMPARE(run.status, 1);
    QCOMPARE(run.errors, QStringLiteral("vexlor-export: scans/../y.bmp: --parents keeps no path that climbs with \"..\"; "
                                        "give it from a folder above, or without --parents\n"));
    QCOMPARE(Listing(out / "scans" / "a").size(), std::size_t{5});
    QCOMPARE(Listing(out / "scans" / "b").size(), std::size_t{5});
    QCOMPARE(Listing(out / std::filesystem::path(absolute).parent_path().relative_path()).size(), std::size_t{5});
}

void ExportTest::HelpAndUsage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "--skip-existing";
    QTest::newRow("--help-all") << QStringList{"--help-all"} << 0 << "--files-from FILE";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "vexlor-export 1.0.0.1";
    const QString tryHelp = QStringLiteral("\nTry 'vexlor-export --help' for more information.\n");
    QTest::newRow("unknown option") << QStringList{"--frobnicate", "a.bmp"} << 2
                                    << "vexlor-export: unrecognized option '--frobnicate'" + tryHelp;
    QTest::newRow("ambiguous abbreviation") << QStringList{"--s", "a.bmp"} << 2 << "option '--s' is ambiguous";
    QTest::newRow("no input") << QStringList{"--mode", "hsv"} << 2 << "vexlor-export: no input files" + tryHelp;
    QTest::newRow("bad mode") << QStringList{"--mode=lab", "a.bmp"} << 2 << "--mode takes rgb, hsv, cmy or all";
    QTest::newRow("bad level") << QStringList{"--compression", "10", "a.bmp"} << 2 << "--compression takes a number from 0 to 9" + tryHelp;
    QTest::newRow("unknown short option") << QStringList{"-0x", "a.bmp"} << 2 << "invalid option -- 'x'" + tryHelp;
    QTest::newRow("value missing") << QStringList{"a.bmp", "-o"} << 2 << "option requires an argument -- 'o'" + tryHelp;
}

void ExportTest::HelpAndUsage() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, text);
    std::vector<std::string> bytes;
    for (const QString& a : arguments) bytes.push_back(a.toStdString());
    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    const Run run = ExportBytes(bytes, [&] { ::dup2(pipeFds[1], STDOUT_FILENO); });
    ::close(pipeFds[1]);
    QByteArray out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    ::close(pipeFds[0]);
    QTEST(run.status, "status");
    const QString shown = QString::fromUtf8(run.status == 0 ? out : run.rawErrors);
    QVERIFY2(shown.contains(text), qPrintable(shown));
}

// Every level writes files that decode to the panes' pixels.
void ExportTest::EveryCompressionLevelGivesThePanes() {
    TempDir dir;
    testbmp::WriteFile(dir / "p.bmp", testbmp::MakeBmp(testbmp::Sized(29, 17)));
    std::map<std::string, QImage> reference;
    for (const int level : {1, 0, 6, 9}) {
        const std::filesystem::path out = dir / ("out" + std::to_string(level));
        QCOMPARE(ExportBytes({"--compression", std::to_string(level), "-o", out.string(), (dir / "p.bmp").string()}).status, 0);
        for (const std::string& name : Listing(out)) {
            if (!name.ends_with(".png")) continue;
            const QImage image = Png(Path(out / name));
            if (level == 1) reference[name] = image;
            QCOMPARE(image, reference[name]);
        }
    }
    QCOMPARE(reference.size(), PicturesOfAllModes());
}

QTEST_MAIN(ExportTest)
#include "export_test.moc"
