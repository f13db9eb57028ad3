// SPDX-License-Identifier: MIT
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ui/graph_dialog.h"
#include "ui/main_frame.h"
#include "res/resource_ids.h"
#include "ui_fixture.h"

// The distribution dialog: its layout, its keys, and the curves it paints.
class GraphDialogTest : public QObject {
    Q_OBJECT
private slots:
    void LaidOutFromItsTemplate();
    void EndsWithEveryButtonAndKey_data();
    void EndsWithEveryButtonAndKey();
    void WhiteBeforeAnyLoad();
    void OneColourGivesFourSpikes();
    void TwoColoursEachCurveAtItsOwnScale();
    void SecondProgramStartsWhite();
};

namespace {
constexpr QRgb kWhite = 0xffffffff, kBlue = 0xff0000ff, kGreen = 0xff00ff00, kRed = 0xffff0000, kBlack = 0xff000000;

// The canvas at full size, before any scaling.
QImage PlotCanvas(RunningApp& run) { return CGraphRGB::RenderGraph(run.Panes().LoadedHistograms(), QSize(256, 256)); }

QSet<int> ColumnsOf(const QImage& image, QRgb colour) {
    QSet<int> columns;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour) columns.insert(x);
        }
    }
    return columns;
}

void Load(RunningApp& run, const testbmp::PixelFn& pixel) {
    run.prompts.nextOpen = run.WriteBmp("image.bmp", testbmp::Sized(16, 8), pixel);
    run.app().Commands().Execute(ID_FILE_OPEN);
}
}  // namespace

void GraphDialogTest::LaidOutFromItsTemplate() {
    RunningApp run;
    CGraphRGB dialog(&run.frame(), run.Panes().LoadedHistograms());
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("分布"));
    QVERIFY(dialog.isModal());
    QStringList buttons;
    for (const QPushButton* b : dialog.findChildren<QPushButton*>()) buttons << b->text() + (b->isDefault() ? "*" : "");
    QCOMPARE(buttons, (QStringList{"OK*", "キャンセル"}));
    QStringList labels;
    for (const QLabel* l : dialog.findChildren<QLabel*>()) labels << l->text();
    QCOMPARE(labels, (QStringList{"0", "255", "輝度"}));
    // 151 x 128 dialog units: wider than high, smaller than the canvas at normal sizes.
    const QSize plot = dialog.GraphFrame()->size();
    QVERIFY(plot.width() > plot.height());
    QVERIFY(dialog.GraphFrame()->geometry().right() < dialog.findChildren<QPushButton*>()[0]->geometry().left());
}

void GraphDialogTest::EndsWithEveryButtonAndKey_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("OK") << "OK";
    QTest::newRow("Cancel") << "キャンセル";
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("Esc") << "Esc";
    QTest::newRow("close box") << "close";
}

void GraphDialogTest::EndsWithEveryButtonAndKey() {
    QFETCH(QString, how);
    RunningApp run;
    const QString title = run.frame().windowTitle();
    CGraphRGB dialog(&run.frame(), run.Panes().LoadedHistograms());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (how == "Enter") {
        QTest::keyClick(&dialog, Qt::Key_Return);
    } else if (how == "Esc") {
        QTest::keyClick(&dialog, Qt::Key_Escape);
    } else if (how == "close") {
        dialog.close();
    } else {
        for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
            if (b->text() == how) b->click();
        }
    }
    QVERIFY(!dialog.isVisible());
    QCOMPARE(run.frame().windowTitle(), title);
}

void GraphDialogTest::WhiteBeforeAnyLoad() {
    RunningApp run;
    CGraphRGB dialog(&run.frame(), run.Panes().LoadedHistograms());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage plot = dialog.GraphFrame()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!plot.isNull());
    QCOMPARE(ColumnsOf(plot, kWhite).size(), plot.width());
    QCOMPARE(ColumnsOf(plot, kBlack).size(), 0);
}

void GraphDialogTest::OneColourGivesFourSpikes() {
    RunningApp run;
    Load(run, testbmp::Solid({200, 100, 50}));
    const QImage canvas = PlotCanvas(run);
    QCOMPARE(ColumnsOf(canvas, kBlue), (QSet<int>{49, 50, 51}));
    QCOMPARE(ColumnsOf(canvas, kGreen), (QSet<int>{99, 100, 101}));
    QCOMPARE(ColumnsOf(canvas, kBlack), (QSet<int>{199, 200, 201}));
    QVERIFY2(ColumnsOf(canvas, kRed).isEmpty(), "the brightness curve lies over the red one");

    // Shown in the dialog's plot area: the spikes at their scaled columns, and
    // every repaint paints the same pixels.
    CGraphRGB dialog(&run.frame(), run.Panes().LoadedHistograms());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shown = dialog.GraphFrame()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int w = shown.width();
    // Every shown column of a spike comes from the spike's three canvas columns.
    const auto near = [w](const QSet<int>& columns, int value) {
        for (const int x : columns) {
            if (std::abs(x * 256 / w - value) > 1) return false;
        }
        return !columns.isEmpty();
    };
    QVERIFY(near(ColumnsOf(shown, kBlue), 50));
    QVERIFY(near(ColumnsOf(shown, kGreen), 100));
    QVERIFY(near(ColumnsOf(shown, kBlack), 200));
    dialog.GraphFrame()->repaint();
    QCOMPARE(dialog.GraphFrame()->grab().toImage().convertToFormat(QImage::Format_RGB32), shown);
}

// Left half one colour, right half another, in a 3 : 1 split of the rows'
// pixels: each curve is scaled to its own fullest bin.
void GraphDialogTest::TwoColoursEachCurveAtItsOwnScale() {
    RunningApp run;
    Load(run, [](int x, int) { return x < 12 ? testbmp::Rgb{10, 20, 30} : testbmp::Rgb{10, 120, 230}; });
    const QImage canvas = PlotCanvas(run);
    // Red: every pixel 10, one spike to the top.
    QCOMPARE(canvas.pixel(10, 0), kRed);
    // Green: 20 holds 3/4 of the pixels (top), 120 a quarter: y = 256 - 256/3 = 171.
    QCOMPARE(canvas.pixel(20, 0), kGreen);
    QCOMPARE(canvas.pixel(120, 171), kGreen);
    QVERIFY(canvas.pixel(120, 170) != kGreen);
    // Brightness: 30 (3/4) and 230 (1/4), in black over the blue curve at the same places.
    QCOMPARE(canvas.pixel(30, 0), kBlack);
    QCOMPARE(canvas.pixel(230, 171), kBlack);
}

// A program made after another has gone, in the same process, starts with
// nothing of the first: no picture in its panes and a white plot.
void GraphDialogTest::SecondProgramStartsWhite() {
    {
        RunningApp first;
        Load(first, testbmp::Solid({200, 100, 50}));
        first.app().Commands().Execute(ID_COLOR_HSV);
        QVERIFY(first.Panes().LoadedHistograms());
    }
    RunningApp second;
    QVERIFY(!second.Panes().LoadedHistograms());
    for (int pane = 0; pane < 4; ++pane) QCOMPARE(second.Panes().Surface(pane).exists, 0);
    CGraphRGB dialog(&second.frame(), second.Panes().LoadedHistograms());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage plot = dialog.GraphFrame()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(ColumnsOf(plot, kWhite).size(), plot.width());
    QCOMPARE(ColumnsOf(plot, kBlack).size(), 0);
}

QTEST_MAIN(GraphDialogTest)
#include "graph_dialog_test.moc"
