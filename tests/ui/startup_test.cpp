// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "app/command_line.h"
#include "document/record/image_params.h"
#include "ui/main_frame.h"
#include "file_privileges.h"
#include "ui_fixture.h"
#include "ui/vexlor_view.h"

// Start-up: the command line, the file it names, and the settings kept
// between runs.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void ParsesTheCommandLine_data();
    void ParsesTheCommandLine();
    void OptionsEndTheProgramBeforeAnyWindow_data();
    void OptionsEndTheProgramBeforeAnyWindow();
    void FileThatCannotBeOpenedEndsStartUp_data();
    void FileThatCannotBeOpenedEndsStartUp();
    void RefusedFileStartsEmpty();
    void SettingsWrittenAtExit();
    void NameThatIsNotUtf8Opens();
    void OverlongRecentEntriesAreDropped();
    void SettingsFileThatIsNotAFileIsLeftAlone();
};

namespace {
// Decodes the path's raw bytes with Qt's file name encoding, so the result compares equal to names
// that Qt code builds from the same file.
QString Path(const std::filesystem::path& path) { return QFile::decodeName(path.c_str()); }

// The settings file this test process writes, removed so that a write shows.
QString FreshSettingsFile() {
    QString fileName;
    {
        // The inner scope ends this run before the file is removed; an application still alive
        // could write its settings at exit and bring the file back.
        RunningApp first;
        fileName = first.app().Settings().FileName();
    }
    // The result is ignored on purpose: the file may not exist, and its absence is the state the
    // callers want.
    QFile::remove(fileName);
    return fileName;
}
}  // namespace

void StartupTest::ParsesTheCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("qtArguments");  // how many Qt sees, the program's name included
    using A = CommandLine::Action;
    QTest::newRow("nothing") << QStringList{} << int(A::Run) << "" << 1;
    QTest::newRow("one file") << QStringList{"a.bmp"} << int(A::Run) << "a.bmp" << 2;
    // Rows that do not end in Run carry 0 as a filler in the last column; ParsesTheCommandLine
    // compares that column for Run only.
    QTest::newRow("help") << QStringList{"--help"} << int(A::Help) << "" << 0;
    // An option that ends the program wins over a file already seen, and the file is reported as
    // empty.
    QTest::newRow("version after a file") << QStringList{"a.bmp", "--version"} << int(A::Version) << "" << 0;
    QTest::newRow("short option") << QStringList{"-h"} << int(A::Usage) << "" << 0;
    QTest::newRow("unknown option") << QStringList{"--foo", "a.bmp"} << int(A::Usage) << "" << 0;
    QTest::newRow("two files") << QStringList{"a.bmp", "b.bmp"} << int(A::Usage) << "" << 0;
    QTest::newRow("a dash alone is a name") << QStringList{"-"} << int(A::Run) << "-" << 2;
    // Qt's share stops before the --, so only the program's name is counted. Qt would otherwise
    // try to read -x.bmp as an option.
    QTest::newRow("after --, a dash starts a name") << QStringList{"--", "-x.bmp"} << int(A::Run) << "-x.bmp" << 1;
    QTest::newRow("after --, --help is a name") << QStringList{"--", "--help"} << int(A::Run) << "--help" << 1;
    // Qt sees the program's name, -style and fusion, which makes 3; the -- and the -reverse after
    // it are kept from it.
    QTest::newRow("after --, Qt's flag is a name for the program alone")
        << QStringList{"-style", "fusion", "--", "-reverse"} << int(A::Run) << "-reverse" << 3;
    QTest::newRow("abbreviation") << QStringList{"--vers"} << int(A::Version) << "" << 0;
    // All six arguments plus the program's name give 7: without a --, the file name is passed on
    // to Qt as well.
    QTest::newRow("Qt's options pass") << QStringList{"-style", "fusion", "--platform", "offscreen", "-reverse", "a.bmp"}
                                       << int(A::Run) << "a.bmp" << 7;
    QTest::newRow("Qt's joined style passes") << QStringList{"-style=fusion", "a.bmp"} << int(A::Run) << "a.bmp" << 3;
    QTest::newRow("a joined value Qt would ignore") << QStringList{"-platform=offscreen"} << int(A::Usage) << "" << 0;
    QTest::newRow("a value where none is taken") << QStringList{"--help=x"} << int(A::Usage) << "" << 0;
    QTest::newRow("a value for Qt's flag") << QStringList{"-reverse=1", "a.bmp"} << int(A::Usage) << "" << 0;
    QTest::newRow("Qt's option without its value") << QStringList{"a.bmp", "-platform"} << int(A::Usage) << "" << 0;
    // The -- is not accepted as the value of -style, so this is a usage error and not a style
    // named "--" followed by a file.
    QTest::newRow("Qt's option whose value would be --") << QStringList{"-style", "--", "a.bmp"} << int(A::Usage) << "" << 0;
}

void StartupTest::ParsesTheCommandLine() {
    QFETCH(QStringList, arguments);
    // The parser expects the program's name in front, as in argv, and the expected Qt counts
    // include it.
    std::vector<std::string> bytes{"vexlor"};
    for (const QString& a : arguments) bytes.push_back(a.toStdString());
    const CommandLine line = ParseCommandLine(bytes);
    QTEST(int(line.action), "action");
    QTEST(QString::fromStdString(line.file), "file");
    if (line.action == CommandLine::Action::Run) QTEST(line.qtArguments, "qtArguments");
}

// The real program, as a user starts it.
void StartupTest::OptionsEndTheProgramBeforeAnyWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // Shared tail of the option errors. It begins with the newline that ends the error line, so
    // the rows append it directly to their message.
    const QString tryHelp = QStringLiteral("\nTry 'vexlor --help' for more information.\n");
    QTest::newRow("-h") << QStringList{"-h"} << 2 << "" << "vexlor: invalid option -- 'h'" + tryHelp;
    QTest::newRow("--foo") << QStringList{"--foo"} << 2 << "" << "vexlor: unrecognized option '--foo'" + tryHelp;
    // Only a fragment of the message is given, which is why the check on the error text accepts a
    // match anywhere.
    QTest::newRow("two files") << QStringList{"a.bmp", "b.bmp"} << 2 << "" << "only one file";
    QTest::newRow("-platform=offscreen") << QStringList{"-platform=offscreen"} << 2 << ""
                                         << "vexlor: option '-platform' takes its value as the next argument" + tryHelp;
    QTest::newRow("-reverse=1") << QStringList{"-reverse=1"} << 2 << ""
                                << "vexlor: option '-reverse' doesn't allow an argument" + tryHelp;
    QTest::newRow("-platform at the end") << QStringList{"a.bmp", "-platform"} << 2 << ""
                                          << "vexlor: option '-platform' requires an argument" + tryHelp;
    QTest::newRow("--help lists --version") << QStringList{"--help"} << 0 << "  --version" << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "Vexlor 1.0.0.1\n" << "";
}

void StartupTest::OptionsEndTheProgramBeforeAnyWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess vexlor;
    // No display at all: these answers must not need one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With both display variables gone and the xcb platform forced, creating a GUI application
    // would abort the process, so a normal exit shows that the answer came before that point.
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    vexlor.setProcessEnvironment(environment);
    vexlor.start(QStringLiteral(VEXLOR_PROGRAM), arguments);
    // Waits at most 20 seconds, so a program that opens a window or hangs fails the row instead of
    // blocking the test run.
    QVERIFY(vexlor.waitForFinished(20000));
    // Checked before the exit code, because QProcess gives a meaningful code only after a normal
    // exit.
    QCOMPARE(vexlor.exitStatus(), QProcess::NormalExit);
    QTEST(vexlor.exitCode(), "status");
    const QString stdOut = QString::fromUtf8(vexlor.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(vexlor.readAllStandardError());
    // A row that expects output also demands a silent error stream. The output is matched as a
    // fragment, so the --help row needs to name just one option.
    QVERIFY2(stdOut.contains(out) && (out.isEmpty() || stdErr.isEmpty()), qPrintable(stdOut));
    QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.startsWith(err) || stdErr.contains(err), qPrintable(stdErr));
}

void StartupTest::FileThatCannotBeOpenedEndsStartUp_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "missing" << "%1 was not found.";
    QTest::newRow("folder") << "folder" << "Access to %1 was denied.";
    QTest::newRow("unreadable") << "unreadable" << "Access to %1 was denied.";
    // The parent of this path is a regular file, which the system reports differently from a
    // missing name, yet the user must see the same message.
    QTest::newRow("under a file") << "under a file" << "%1 was not found.";
    QTest::newRow("pipe") << "pipe" << "An unexpected error occurred while accessing %1.";
    QTest::newRow("device") << "device" << "An unexpected error occurred while accessing %1.";
    QTest::newRow("relative") << "relative" << "%1 was not found.";
}

void StartupTest::FileThatCannotBeOpenedEndsStartUp() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    // Has to come before the run under test: the file is gone from here on, so finding it at the
    // end means the failed start wrote it.
    const QString settingsFile = FreshSettingsFile();
    TempDir dir;
    // Nothing is created under this name, so it serves the "missing" row as it stands; the other
    // kinds replace it or do not use it.
    std::filesystem::path path = dir / "missing.bmp";
    if (kind == "folder") {
        path = dir / "folder.bmp";
        std::filesystem::create_directory(path);
    } else if (kind == "unreadable") {
        path = dir / "locked.bmp";
        testbmp::WriteFile(path, testbmp::MakeBmp(testbmp::BmpOptions{}));
        // Mode 0 takes away the owner's read permission too, so the file exists but cannot be
        // opened by an ordinary user.
        QCOMPARE(::chmod(path.c_str(), 0), 0);
    } else if (kind == "under a file") {
        testbmp::WriteFile(dir / "plain", {1, 2, 3});
        path = dir / "plain" / "a.bmp";
    } else if (kind == "pipe") {
        // No one ever writes to this pipe, so a plain blocking open for reading would hang; the
        // row passes only if start-up turns the pipe down without waiting.
        path = dir / "pipe.bmp";
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    } else if (kind == "device") {
        // Reading this device never reaches an end, so it has to be refused by its type and not by
        // its content.
        path = "/dev/zero";
    }
    // A name given relative to the working folder is shown as the full path tried.
    const std::filesystem::path given = kind == "relative" ? std::filesystem::path("no/such/image.bmp") : path;
    // Resolves against the working folder without touching the disk, so it also works for a path
    // that does not exist.
    const std::filesystem::path tried = std::filesystem::absolute(given);
    {
        // Root reads every file; without the privileges a user has none of, so
        // the unreadable file is unreadable here too.
        const WithoutFilePrivileges asAUser;
        // Declared after the privilege guard and so destroyed before it: start-up and shutdown
        // both run without the privileges.
        RunningApp run({QStringLiteral("vexlor"), Path(given)});
        QVERIFY(!run.started);
        // Comparing the whole list also proves that exactly one warning was shown, with the full
        // path in place of %1.
        QCOMPARE(run.prompts.warnings, QStringList{message.arg(Path(tried))});
    }
    // Checked after the inner scope has closed, since the settings could also be written while the
    // application shuts down.
    QVERIFY2(!QFile::exists(settingsFile), "nothing is written to the settings");
}

// A named file that the reader refuses: no image, and the caption keeps the
// file's name, as for any file named at start.
void StartupTest::RefusedFileStartsEmpty() {
    TempDir dir;
    // One hundred bytes of the letter n: the file opens without trouble, but its header is not
    // that of a bitmap.
    testbmp::WriteFile(dir / "notes.bmp", std::vector<std::uint8_t>(100, 'n'));
    const QString path = Path(dir / "notes.bmp");
    RunningApp run({QStringLiteral("vexlor"), path});
    // Unlike a file that cannot be opened, one with refused content does not end start-up.
    QVERIFY(run.started);
    QCOMPARE(run.prompts.warnings, QStringList{"BMP File Header異常 3"});
    // The caption holds the bare file name here, while SettingsWrittenAtExit expects the full path
    // after a successful load.
    QCOMPARE(run.frame().windowTitle(), QStringLiteral("notes.bmp - Vexlor"));
    // With no image the view reports 100 by 100; a loaded default test bitmap gives 5 by 2, as
    // NameThatIsNotUtf8Opens shows.
    QCOMPARE(run.Pane(0, 0)->TotalSize(), QSize(100, 100));
}

void StartupTest::SettingsWrittenAtExit() {
    const QString fileName = FreshSettingsFile();
    TempDir dir;
    testbmp::WriteFile(dir / "shown.bmp", testbmp::MakeBmp(testbmp::BmpOptions{}));
    const QString path = Path(dir / "shown.bmp");
    {
        RunningApp run({QStringLiteral("vexlor"), path});
        QVERIFY(run.started);
        QCOMPARE(run.frame().windowTitle(), path + QStringLiteral(" - Vexlor"));
    }
    QVERIFY(fileName.contains(QStringLiteral("アプリケーション ウィザードで生成されたローカル アプリケーション")));
    QVERIFY(fileName.endsWith(QStringLiteral("Vexlor.ini")));
    // Opened only after the run above has been destroyed, so it reads what was left on disk at
    // exit.
    QSettings stored(fileName, QSettings::IniFormat);
    QCOMPARE(stored.value("Recent File List/File1").toString(), path);
    // The settings file was removed beforehand and one file was opened, so a second entry would
    // mean a duplicate or a leftover.
    QVERIFY(!stored.contains("Recent File List/File2"));
    QVERIFY2(!stored.contains("Settings/PreviewPages"), "written only when not 0");
}

void StartupTest::NameThatIsNotUtf8Opens() {
    TempDir dir;
    // The escape ends at e9 because i is not a hexadecimal digit. In UTF-8, e9 must be followed by
    // continuation bytes, so this name is invalid there.
    const std::string path = (dir.path() / "lat\xe9in.bmp").string();
    testbmp::WriteFile(path, testbmp::MakeBmp(testbmp::BmpOptions{}));
    // Hands the name over as raw bytes; going through a QString could replace the stray byte and
    // name a different file.
    RunningApp run(RunningApp::FileBytes{path});
    QVERIFY(run.started);
    QCOMPARE(run.prompts.warnings, QStringList());
    QCOMPARE(run.Record().loaded, -1);
    QCOMPARE(run.Pane(0, 0)->TotalSize(), QSize(5, 2));
}

// An entry longer than any path (a damaged or hostile file) is not taken and
// not written back.
void StartupTest::OverlongRecentEntriesAreDropped() {
    const QString fileName = FreshSettingsFile();
    {
        // The scope matters: QSettings writes its pending values when destroyed, so the entries
        // are on disk before the application starts.
        QSettings stored(fileName, QSettings::IniFormat);
        // Ten characters more than the system's path limit, so no real file could have this name.
        stored.setValue("Recent File List/File1", QString(PATH_MAX + 10, QLatin1Char('a')));
        stored.setValue("Recent File List/File2", "/tmp/kept.bmp");
    }
    {
        RunningApp run;
        QCOMPARE(run.app().Settings().RecentFiles(), QStringList{"/tmp/kept.bmp"});
    }
    QSettings stored(fileName, QSettings::IniFormat);
    // The surviving entry moves up from File2 to File1, so the dropped one leaves no gap in the
    // numbering.
    QCOMPARE(stored.value("Recent File List/File1").toString(), QStringLiteral("/tmp/kept.bmp"));
    // The long entry alone would exceed PATH_MAX bytes, 4096 on Linux, so a file under 1000 bytes
    // cannot hold it under any key.
    QVERIFY(QFile(fileName).size() < 1000);
}

// A pipe where the settings file belongs would make reading it wait for a
// writer forever: the program starts without it, says so, and leaves it be.
void StartupTest::SettingsFileThatIsNotAFileIsLeftAlone() {
    const QString settingsFile = FreshSettingsFile();
    const QByteArray fifo = QFile::encodeName(settingsFile);
    // mkfifo does not create parent folders, so the settings folder has to be there first.
    QVERIFY(QDir().mkpath(QFileInfo(settingsFile).path()));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    TempDir dir;
    const std::string errors = (dir / "errors").string();
    // Keeps a second descriptor for the real error stream, so that it can be put back after the
    // run.
    const int saved = ::dup(STDERR_FILENO);
    // Standard error is redirected at descriptor level, which catches the text whether it is
    // written through Qt, C or C++ streams.
    const int capture = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(capture, STDERR_FILENO);
    // Copied out of the scope so that it can be checked once standard error is restored and a
    // failure message reaches the console.
    bool started = false;
    {
        RunningApp run;
        started = run.started;
        QVERIFY(run.app().Settings().RecentFiles().isEmpty());
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(capture);
    QVERIFY(started);
    QFile said(QString::fromStdString(errors));
    QVERIFY(said.open(QIODevice::ReadOnly));
    // Searches for the sentence instead of comparing the whole text, since other messages may land
    // on the same stream.
    QVERIFY(said.readAll().contains(fifo + " is not a regular file; the settings are neither read nor written\n"));
    struct stat st {};
    // stat looks at the file without opening it, so it cannot block on the pipe, and the type
    // check shows that no regular file has taken its place.
    QVERIFY(::stat(fifo.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    // Removes the pipe so that later runs using the same settings path do not meet it.
    QFile::remove(settingsFile);
}

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
