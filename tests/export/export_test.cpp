#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "graph_dialog.h"
#include "histograms.h"
#include "image_params.h"
#include "main_frame.h"
#include "resource_ids.h"
#include "static_splitter.h"
#include "ui_fixture.h"
#include "vexlor_view.h"

// vexlor-export, run as a user runs it: its files hold exactly what the
// window shows.
class ExportTest : public QObject {
    Q_OBJECT
private slots:
    void FilesEqualWhatTheWindowShows();
    void RefusedFileAmongGoodOnes();
    void ExistingOutputNeedsForce();
    void ParallelJobs();
    void StaysInTheOutputFolder();
};

namespace {

struct Run {
    int status;
    QString errors;
};

Run Export(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(VEXLOR_EXPORT), arguments);
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
}

QImage Png(const QString& path) { return QImage(path).convertToFormat(QImage::Format_RGB32); }

testbmp::BmpOptions Size(int width, int height) {
    testbmp::BmpOptions o;
    o.width = width;
    o.height = height;
    return o;
}

}  // namespace

void ExportTest::FilesEqualWhatTheWindowShows() {
    RunningApp run;
    const QString input = run.WriteBmp("photo.bmp", Size(37, 23));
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
    QCOMPARE(Png(out + "/photo.histogram.png"), CGraphRGB::RenderGraph(QSize(256, 256)));

    QFile csv(out + "/photo.histogram.csv");
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines[0], QByteArray("value,blue,green,red,brightness"));
    const ImageHistograms h = CountHistograms(g_imageParams);
    for (int k = 0; k < 256; ++k) {
        const QByteArray expected = QByteArray::number(k) + ',' + QByteArray::number(h.blue[k]) + ',' +
                                    QByteArray::number(h.green[k]) + ',' + QByteArray::number(h.red[k]) + ',' +
                                    QByteArray::number(h.brightness[k]);
        QCOMPARE(lines[k + 1], expected);
    }
}

void ExportTest::RefusedFileAmongGoodOnes() {
    RunningApp run;
    const QString a = run.WriteBmp("a.bmp", Size(4, 4));
    const QString bad = run.WriteFile("bad.bmp", std::vector<std::uint8_t>(30, 'x'));
    const QString c = run.WriteBmp("c.bmp", Size(5, 3));
    const QString out = QFile::decodeName(run.dir.path().c_str());
    const Run exported = Export({"--mode", "rgb", "-o", out, a, bad, c});
    QCOMPARE(exported.status, 1);
    QVERIFY2(exported.errors.contains(bad + ": BMP File Header異常 3"), qPrintable(exported.errors));
    QVERIFY(QFile::exists(out + "/a.red.png"));
    QVERIFY(QFile::exists(out + "/c.blue.png"));
    QVERIFY(!QFile::exists(out + "/bad.source.png"));
    QVERIFY(!QFile::exists(out + "/a.hue.png"));
}

void ExportTest::ExistingOutputNeedsForce() {
    RunningApp run;
    const QString input = run.WriteBmp("a.bmp", Size(4, 4));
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
    QCOMPARE(QDir(out).entryList({"*.part-*"}, QDir::Files | QDir::Hidden), QStringList());
}

void ExportTest::ParallelJobs() {
    RunningApp run;
    QStringList arguments{"-j", "2", "--csv", "-o", QFile::decodeName(run.dir.path().c_str())};
    for (int i = 0; i < 6; ++i) arguments << run.WriteBmp(QStringLiteral("f%1.bmp").arg(i).toStdString(), Size(20 + i, 9));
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
    testbmp::WriteFile(run.dir / "in/deep/..name.bmp", testbmp::MakeBmp(Size(3, 3)));
    const QString out = QFile::decodeName((run.dir / "out").c_str());
    QCOMPARE(Export({"--mode", "cmy", "-o", out, input}).status, 0);
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 4);
    QCOMPARE(QDir(QFile::decodeName((run.dir / "in/deep").c_str())).entryList(QDir::Files | QDir::Hidden),
             QStringList{"..name.bmp"});
}

QTEST_MAIN(ExportTest)
#include "export_test.moc"
