// SPDX-License-Identifier: MIT
#include <QAccessible>
#include <array>
#include <QMimeData>
#include <QToolBar>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "ui/graph_dialog.h"
#include "document/record/image_params.h"
#include "ui/main_frame.h"
#include "document/messages.h"
#include "analysis/color_models.h"
#include "image_fixture.h"
#include "process_memory.h"
#include "recording_ui.h"
#include "res/resource_ids.h"
#include "ui/static_splitter.h"
#include "ui_fixture.h"
#include "ui/vexlor_view.h"
#include "analysis/work_pool.h"
#include "ui/pane_model.h"

// Seeing the image: loads, colour commands, drops and scrolling, judged by
// what the panes paint.
class PanesTest : public QObject {
    Q_OBJECT
private slots:
    void BeforeAnyLoad();
    void AfterLoadImageAndWhitePlanes();
    void ColourCommandsPaintTheFills_data();
    void ColourCommandsPaintTheFills();
    void SecondLoadResetsTheMode();
    void RejectedFileChangesNothing();
    void DroppedFiles_data();
    void DroppedFiles();
    void ActivePaneTakesTheExtentAtOnce();
    void ColumnsAndRowsScrollTogether();
    void ScrollSteps_data();
    void ScrollSteps();
    void WheelMovementsAddUp_data();
    void WheelMovementsAddUp();
    void DropsAreCopies_data();
    void DropsAreCopies();
    void DroppedNameThatIsNotUtf8Loads();
    void ImageWiderThanOneQtImageIsShown();
    void EmptyImage();
    void LargeImage();
    void TinyFileDeclaringAHugeImageStaysSmall_data();
    void TinyFileDeclaringAHugeImageStaysSmall();
    void HugeImageStaysNearItsFileSize();
    void MoreThanAScreenfulOfTilesShowsTheWaitCursor();
    void KeysScrollThePane_data();
    void KeysScrollThePane();
    void FocusFrameOnlyForTheKeyboard();
    void ScreenReadersHearWhatEachPaneShows();
    void TilesComputedAheadShowTheCurrentPicture();
};

namespace {

constexpr QRgb kWhite = 0xffffffff;

// What a fill of the master record gives.
QImage Filled(RunningApp& run, PlaneFill fill, QRect area = {}) {
    const ImageParams& record = run.Record();
    if (area.isNull()) area = QRect(0, 0, record.width, record.height);
    const ImageParams part = SubImage(record, area.x(), area.y(), area.width(), area.height());
    QImage image(area.size(), QImage::Format_RGB32);
    fill(part, {reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(), image.bytesPerLine()});
    return image;
}

QImage Solid(QSize size, QRgb colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QImage TopLeft(const QImage& image, QSize size) { return image.copy(QRect(QPoint(0, 0), size)); }

void Open(RunningApp& run, const QString& path) {
    run.prompts.nextOpen = path;
    run.app().Commands().Execute(ID_FILE_OPEN);
}

// Shows the window, then opens `path` as the open command does.
void ShowAndOpen(RunningApp& run, const QString& path) {
    run.frame().show();
    QVERIFY(QTest::qWaitForWindowExposed(&run.frame()));
    Open(run, path);
}

// What a pane answered to a drag and its drop.
struct DropAnswer {
    bool entered = false, accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// A drop as the window system delivers it, onto a shown pane, offering
// `actions`; then the event loop runs once.
void DropUrls(CVexlorView* pane, const QList<QUrl>& urls, Qt::DropActions actions, DropAnswer& answer) {
    pane->window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane->window()));
    QMimeData data;
    data.setUrls(urls);
    // A drop goes to the widget that accepted the drag when it entered.
    QDragEnterEvent enter(QPoint(5, 5), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pane, &enter);
    answer.entered = enter.isAccepted();
    QDropEvent drop(QPointF(5, 5), actions, &data, Qt::LeftButton, Qt::NoModifier);
    const QString caption = pane->window()->windowTitle();
    QCoreApplication::sendEvent(pane, &drop);
    answer.accepted = drop.isAccepted();
    answer.action = drop.dropAction();
    // The drop is answered at once, so the program that started the drag
    // never waits on a message box; the files open from the event loop.
    QCOMPARE(pane->window()->windowTitle(), caption);
    QCoreApplication::processEvents();
}

void Drop(CVexlorView* pane, const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    DropAnswer answer;
    DropUrls(pane, urls, Qt::CopyAction, answer);
    QVERIFY(answer.entered);
}

}  // namespace

void PanesTest::BeforeAnyLoad() {
    RunningApp run;
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(run.Pane(i / 2, i % 2)->TotalSize(), QSize(100, 100));
        const QImage painted = run.Painted(i / 2, i % 2);
        QCOMPARE(painted, Solid(painted.size(), run.Pane(0, 0)->palette().color(QPalette::Base).rgb()));
    }
    run.app().Commands().Execute(ID_COLOR_HSV);
    QCOMPARE(run.Panes().Mode(), ColorMode::Hsv);
    QCOMPARE(run.Pane(0, 0)->TotalSize(), QSize(100, 100));
}

void PanesTest::AfterLoadImageAndWhitePlanes() {
    RunningApp run;
    const QString path = run.WriteBmp("a.bmp", testbmp::Sized(40, 30));
    Open(run, path);
    QCOMPARE(run.frame().windowTitle(), path + QStringLiteral(" - Vexlor"));
    QCOMPARE(run.Record().loaded, -1);
    QCOMPARE(run.Panes().Mode(), ColorMode::None);
    QCOMPARE(TopLeft(run.Painted(0, 0), {40, 30}), run.MasterImage());
    for (int i = 1; i < 4; ++i) QCOMPARE(TopLeft(run.Painted(i / 2, i % 2), {40, 30}), Solid({40, 30}, kWhite));
}

void PanesTest::ColourCommandsPaintTheFills_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<ColorMode>("mode");
    QTest::newRow("RGB") << ID_COLOR_RGB << ColorMode::Rgb;
    QTest::newRow("HSV") << ID_COLOR_HSV << ColorMode::Hsv;
    QTest::newRow("CMY") << ID_COLOR_CMY << ColorMode::Cmy;
}

void PanesTest::ColourCommandsPaintTheFills() {
    QFETCH(int, command);
    QFETCH(ColorMode, mode);
    RunningApp run;
    // Odd width: the vector kernels and their tails both show.
    Open(run, run.WriteBmp("a.bmp", testbmp::Sized(37, 21)));
    run.app().Commands().Execute(command);
    QCOMPARE(run.Panes().Mode(), mode);
    QCOMPARE(TopLeft(run.Painted(0, 0), {37, 21}), run.MasterImage());
    QCOMPARE(TopLeft(run.Painted(0, 1), {37, 21}), Filled(run, PlaneFillFor(mode, PlanePane::TopRight)));
    QCOMPARE(TopLeft(run.Painted(1, 0), {37, 21}), Filled(run, PlaneFillFor(mode, PlanePane::BottomLeft)));
    QCOMPARE(TopLeft(run.Painted(1, 1), {37, 21}), Filled(run, PlaneFillFor(mode, PlanePane::BottomRight)));
}

void PanesTest::SecondLoadResetsTheMode() {
    RunningApp run;
    Open(run, run.WriteBmp("a.bmp", testbmp::Sized(20, 10)));
    run.app().Commands().Execute(ID_COLOR_HSV);
    Open(run, run.WriteBmp("b.bmp", testbmp::Sized(30, 12), testbmp::Solid({200, 100, 50})));
    QCOMPARE(run.Panes().Mode(), ColorMode::None);
    QCOMPARE(TopLeft(run.Painted(0, 0), {30, 12}), Solid({30, 12}, qRgb(200, 100, 50)));
    for (int i = 1; i < 4; ++i) QCOMPARE(TopLeft(run.Painted(i / 2, i % 2), {30, 12}), Solid({30, 12}, kWhite));
}

void PanesTest::RejectedFileChangesNothing() {
    RunningApp run;
    const QString good = run.WriteBmp("a.bmp", testbmp::Sized(20, 10));
    Open(run, good);
    run.app().Commands().Execute(ID_COLOR_RGB);
    const QString title = run.frame().windowTitle();
    QImage before[4];
    for (int i = 0; i < 4; ++i) before[i] = run.Painted(i / 2, i % 2);

    Open(run, run.WriteFile("bad.bmp", std::vector<std::uint8_t>(60, 'B')));
    QCOMPARE(run.prompts.warnings, QStringList{QString::fromUtf8(ReadErrorMessage(ReadError::kNotM))});
    Open(run, run.dir.path().c_str());  // a folder: passed over without a word
    Open(run, good + QStringLiteral(".missing"));
    QCOMPARE(run.prompts.warnings.size(), 1);
    run.app().Commands().Execute(ID_COLOR_CMY);  // still works on the image shown
    run.app().Commands().Execute(ID_COLOR_RGB);

    QCOMPARE(run.frame().windowTitle(), title);
    for (int i = 0; i < 4; ++i) QCOMPARE(run.Painted(i / 2, i % 2), before[i]);
}

void PanesTest::DroppedFiles_data() {
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("loaded");  // index of the file that loads, or -1
    QTest::newRow("text, then two bitmaps") << QStringList{"text", "good", "good"} << 1 << 1;
    QTest::newRow("three refusals in turn") << QStringList{"text", "text", "text"} << 3 << -1;
    QTest::newRow("folder passed over") << QStringList{"folder", "good"} << 0 << 1;
}

void PanesTest::DroppedFiles() {
    QFETCH(QStringList, kinds);
    RunningApp run;
    QStringList paths;
    for (int i = 0; i < kinds.size(); ++i) {
        const std::string name = "file" + std::to_string(i);
        if (kinds[i] == "good") paths << run.WriteBmp(name + ".bmp", testbmp::Sized(10 + i, 5));
        if (kinds[i] == "text") paths << run.WriteFile(name + ".txt", std::vector<std::uint8_t>(30, 'x'));
        if (kinds[i] == "folder") {
            std::filesystem::create_directory(run.dir / name);
            paths << QString::fromStdString((run.dir / name).string());
        }
    }
    Drop(run.Pane(1, 1), paths);
    QFETCH(int, messages);
    QCOMPARE(run.prompts.warnings, QStringList(messages, QString::fromUtf8(ReadErrorMessage(ReadError::kNotB))));
    QFETCH(int, loaded);
    QCOMPARE(run.frame().windowTitle(),
             (loaded < 0 ? QStringLiteral("Untitled") : paths[loaded]) + QStringLiteral(" - Vexlor"));
    if (loaded >= 0) QCOMPARE(run.Record().width, 10 + loaded);
}

// The load hands the active pane to all four rebuilds: it takes the new extent
// at once, the others as they next paint.
void PanesTest::ActivePaneTakesTheExtentAtOnce() {
    RunningApp run;
    const QString path = run.WriteBmp("a.bmp", testbmp::Sized(300, 200));
    Drop(run.Pane(1, 1), {path});
    QCOMPARE(run.Pane(0, 0)->TotalSize(), QSize(300, 200));
    QCOMPARE(run.Pane(1, 1)->TotalSize(), QSize(100, 100));
    run.Painted(1, 1);
    QCOMPARE(run.Pane(1, 1)->TotalSize(), QSize(300, 200));

    QTest::mouseClick(run.Pane(1, 0), Qt::LeftButton);
    Open(run, run.WriteBmp("b.bmp", testbmp::Sized(50, 60)));
    QCOMPARE(run.Pane(1, 0)->TotalSize(), QSize(50, 60));
    QCOMPARE(run.Pane(0, 0)->TotalSize(), QSize(300, 200));
}

void PanesTest::ColumnsAndRowsScrollTogether() {
    RunningApp run;
    run.frame().show();
    QVERIFY(QTest::qWaitForWindowExposed(&run.frame()));
    Open(run, run.WriteBmp("big.bmp", testbmp::Sized(2000, 1500)));
    for (int i = 0; i < 4; ++i) run.Painted(i / 2, i % 2);
    StaticSplitter* s = run.frame().Splitter();

    s->HorizontalBar(0)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(run.Pane(0, 0)->ScrollPosition(), QPoint(200, 0));  // a page is a tenth of the extent
    QCOMPARE(run.Pane(1, 0)->ScrollPosition(), QPoint(200, 0));
    QCOMPARE(run.Pane(0, 1)->ScrollPosition(), QPoint(0, 0));
    QCOMPARE(s->HorizontalBar(0)->value(), 200);

    s->VerticalBar(0)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(run.Pane(0, 0)->ScrollPosition(), QPoint(200, 15));  // a line is a tenth of a page
    QCOMPARE(run.Pane(0, 1)->ScrollPosition(), QPoint(0, 15));
    QCOMPARE(run.Pane(1, 0)->ScrollPosition(), QPoint(200, 0));

    // The pane shows its surface from the scroll position.
    const QImage painted = run.Painted(0, 0);
    QCOMPARE(painted.pixel(0, 0), run.MasterImage().pixel(200, 15));

    s->HorizontalBar(0)->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(run.Pane(0, 0)->ScrollPosition().x(), 2000 - run.Pane(0, 0)->width());
}

// Per axis, in integer division: a page is a tenth of the extent, a line a
// tenth of a page.
void PanesTest::ScrollSteps_data() {
    QTest::addColumn<int>("extent");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("line");
    QTest::newRow("5") << 5 << 0 << 0;
    QTest::newRow("105") << 105 << 10 << 1;
    QTest::newRow("150") << 150 << 15 << 1;
    QTest::newRow("1550") << 1550 << 155 << 15;
}

void PanesTest::ScrollSteps() {
    QFETCH(int, extent);
    RunningApp run;
    CVexlorView* pane = run.Pane(0, 0);
    pane->SetScrollSizes({extent, 3 * extent});
    QTEST(pane->PageSize().width(), "page");
    QTEST(pane->LineSize().width(), "line");
    QCOMPARE(pane->PageSize().height(), 3 * extent / 10);
    QCOMPARE(pane->LineSize().height(), 3 * extent / 10 / 10);
}

// Three lines a notch of 120; smaller movements add up, and a device that
// reports pixels scrolls by those pixels. Lines are 15 pixels here.
void PanesTest::WheelMovementsAddUp_data() {
    QTest::addColumn<QList<int>>("angles");
    QTest::addColumn<QList<int>>("pixels");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("one notch down") << QList<int>{-120} << QList<int>{} << false << QPoint(0, 45);
    QTest::newRow("40 units three times") << QList<int>{-40, -40, -40} << QList<int>{} << false << QPoint(0, 45);
    QTest::newRow("20 units scroll at the second") << QList<int>{-20, -20} << QList<int>{} << false << QPoint(0, 15);
    QTest::newRow("one 20 unit event waits") << QList<int>{-20} << QList<int>{} << false << QPoint(0, 0);
    QTest::newRow("down then back up") << QList<int>{-120, -120, 40} << QList<int>{} << false << QPoint(0, 75);
    QTest::newRow("shift scrolls across") << QList<int>{-120} << QList<int>{} << true << QPoint(60, 0);
    QTest::newRow("touchpad pixels") << QList<int>{} << QList<int>{-7, -7} << false << QPoint(0, 14);
}

void PanesTest::WheelMovementsAddUp() {
    QFETCH(QList<int>, angles);
    QFETCH(QList<int>, pixels);
    QFETCH(bool, shift);
    RunningApp run;
    run.frame().show();
    QVERIFY(QTest::qWaitForWindowExposed(&run.frame()));
    Open(run, run.WriteBmp("big.bmp", testbmp::Sized(2000, 1500)));
    for (int i = 0; i < 4; ++i) run.Painted(i / 2, i % 2);
    CVexlorView* pane = run.Pane(0, 0);
    const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
    const auto send = [&](QPoint pixelDelta, QPoint angleDelta) {
        QWheelEvent wheel(QPointF(5, 5), pane->mapToGlobal(QPointF(5, 5)), pixelDelta, angleDelta, Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(pane, &wheel);
    };
    for (const int angle : angles) send({}, {0, angle});
    for (const int pixel : pixels) send({0, pixel}, {0, pixel * 3});
    QTEST(pane->ScrollPosition(), "position");
    // The pane that shares the bar moves with it.
    QFETCH(QPoint, position);
    const CVexlorView* partner = position.x() ? run.Pane(1, 0) : run.Pane(0, 1);
    QCOMPARE(partner->ScrollPosition(), position);
}

// A read-only program takes every drop as a copy, whatever the source proposes.
void PanesTest::DropsAreCopies_data() {
    QTest::addColumn<int>("offered");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("copy or move") << int(Qt::CopyAction | Qt::MoveAction) << true;
    QTest::newRow("copy, move or link") << int(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) << true;
    QTest::newRow("copy") << int(Qt::CopyAction) << true;
    QTest::newRow("move only") << int(Qt::MoveAction) << false;
}

void PanesTest::DropsAreCopies() {
    QFETCH(int, offered);
    QFETCH(bool, accepted);
    RunningApp run;
    const QString path = run.WriteBmp("a.bmp", testbmp::Sized(7, 3));
    DropAnswer answer;
    DropUrls(run.Pane(0, 0), {QUrl::fromLocalFile(path)}, Qt::DropActions(offered), answer);
    QCOMPARE(answer.entered, accepted);
    QCOMPARE(answer.accepted, accepted);
    if (accepted) QCOMPARE(answer.action, Qt::CopyAction);
    QCOMPARE(run.Record().loaded, accepted ? -1 : 0);
}

void PanesTest::DroppedNameThatIsNotUtf8Loads() {
    RunningApp run;
    const std::string path = (run.dir / "lat\xe9in.bmp").string();
    testbmp::WriteFile(path, testbmp::MakeBmp(testbmp::Sized(6, 4)));
    DropAnswer answer;
    DropUrls(run.Pane(0, 0), {QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"))},
             Qt::CopyAction, answer);
    QCOMPARE(run.prompts.warnings, QStringList());
    QCOMPARE(run.Record().loaded, -1);
    QCOMPARE(run.Record().width, 6);
}

// A file wider than any one Qt image (2^26 pixels): the panes compute their
// pictures a tile at a time, so it is shown like any other.
void PanesTest::ImageWiderThanOneQtImageIsShown() {
    RunningApp run;
    const QString wide = run.WriteFile("wide.bmp", testbmp::MakeHeaders(testbmp::Sized(67108864, 1)));
    Open(run, wide);
    QCOMPARE(run.prompts.warnings, QStringList());
    QCOMPARE(run.frame().windowTitle(), wide + QStringLiteral(" - Vexlor"));
    run.app().Commands().Execute(ID_COLOR_CMY);
    run.frame().Splitter()->HorizontalBar(0)->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(run.Pane(0, 0)->TotalSize(), QSize(67108864, 1));
    QCOMPARE(run.Pane(0, 0)->ScrollPosition().x(), 67108864 - run.Pane(0, 0)->width());
    const QImage painted = run.Painted(1, 0);  // magenta of black rows: (255, 0, 255)
    QCOMPARE(painted.pixel(0, 0), qRgb(255, 0, 255));
    QCOMPARE(painted.pixel(painted.width() - 1, 0), qRgb(255, 0, 255));
}

void PanesTest::EmptyImage() {
    RunningApp run;
    Open(run, run.WriteBmp("empty.bmp", testbmp::Sized(0, 7)));
    QCOMPARE(run.Record().loaded, -1);
    QCOMPARE(run.Pane(0, 0)->TotalSize(), QSize(0, 7));
    run.app().Commands().Execute(ID_COLOR_HSV);
    const QColor window = run.Pane(0, 0)->palette().color(QPalette::Base);
    for (int i = 0; i < 4; ++i) {
        const QImage painted = run.Painted(i / 2, i % 2);
        QCOMPARE(painted, Solid(painted.size(), window.rgb()));
    }
}

// 3000 x 2500 pixels, enough for the histograms to be counted in bands on
// every thread and for each pane to hold more tiles than its panes' view
// computes at once: it loads, every colour mode paints its planes exactly,
// also scrolled to the far corner and after a command while scrolled, and the
// distribution dialog counts it.
void PanesTest::LargeImage() {
    RunningApp run;
    ShowAndOpen(run, run.WriteBmp("large.bmp", testbmp::Sized(3000, 2500)));
    QCOMPARE(run.Record().width, 3000);
    QCOMPARE(run.Pane(0, 0)->TotalSize(), QSize(3000, 2500));
    StaticSplitter* s = run.frame().Splitter();
    for (const int command : {ID_COLOR_RGB, ID_COLOR_HSV, ID_COLOR_CMY}) {
        run.app().Commands().Execute(command);
        for (int i = 0; i < 4; ++i) run.Painted(i / 2, i % 2);
        // The bottom-right pane at the far corner, then halfway back.
        for (const auto action : {QAbstractSlider::SliderToMaximum, QAbstractSlider::SliderPageStepSub}) {
            s->HorizontalBar(1)->triggerAction(action);
            s->VerticalBar(1)->triggerAction(action);
            CVexlorView* pane = run.Pane(1, 1);
            const QRect shown(pane->ScrollPosition(), pane->size());
            const PlaneFill fill = PlaneFillFor(run.Panes().Mode(), PlanePane::BottomRight);
            QCOMPARE(run.Painted(1, 1), Filled(run, fill, shown));
            QCOMPARE(run.Painted(0, 1), Filled(run, PlaneFillFor(run.Panes().Mode(), PlanePane::TopRight),
                                               QRect(QPoint(shown.x(), 0), run.Pane(0, 1)->size())));
        }
    }
    const QImage graph = CGraphRGB::RenderGraph(run.Panes().LoadedHistograms(), QSize(256, 256));
    QVERIFY2(graph != Solid(QSize(256, 256), kWhite), "the curves are drawn");
}

// 20000 x 15000 pixels, a 900 MB file (sparse here, so the test writes no
// disk): it loads and shows all three modes and the distribution with the
// whole program's peak within the file's size and 150 MB.
void PanesTest::HugeImageStaysNearItsFileSize() {
#ifdef VEXLOR_SANITIZED
    QSKIP("the sanitizers' shadow memory would be measured too");
#endif
    RunningApp run;
    const QString path = run.WriteFile("huge.bmp", testbmp::MakeHeaders(testbmp::Sized(20000, 15000)));
    const qint64 fileSize = 54 + qint64{20000} * 3 * 15000;
    QVERIFY(QFile::resize(path, fileSize));
    ShowAndOpen(run, path);
    QCOMPARE(run.Record().width, 20000);
    for (const int command : {ID_COLOR_RGB, ID_COLOR_HSV, ID_COLOR_CMY}) {
        run.app().Commands().Execute(command);
        run.frame().Splitter()->HorizontalBar(1)->triggerAction(QAbstractSlider::SliderPageStepAdd);
        for (int i = 0; i < 4; ++i) run.Painted(i / 2, i % 2);
    }
    QVERIFY(CGraphRGB::RenderGraph(run.Panes().LoadedHistograms(), QSize(256, 256)) != Solid(QSize(256, 256), kWhite));
    const long peakKb = ProcessStatusKb("VmHWM");
    QVERIFY2(peakKb > 0 && peakKb * 1024 < fileSize + (150 << 20),
             qPrintable(QStringLiteral("peak %1 MB for a file of %2 MB").arg(peakKb / 1024).arg(fileSize >> 20)));
}

// A 54-byte file declaring 12 x 34,603,011 pixels (a 1.2 GB buffer): the
// missing rows read as zero without being written, and the panes compute only
// what they show, so the program stays small.
void PanesTest::TinyFileDeclaringAHugeImageStaysSmall_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("20000 x 15000") << 20000 << 15000;
    QTest::newRow("1000000 x 715") << 1000000 << 715;
    QTest::newRow("12 x 34603011") << 12 << 34603011;
}

// A 54-byte file that declares a huge image: its rows read as black without
// taking memory, also scrolled to the end with the distribution counted.
void PanesTest::TinyFileDeclaringAHugeImageStaysSmall() {
#ifdef VEXLOR_SANITIZED
    QSKIP("the sanitizers' shadow memory would be measured too");
#endif
    QFETCH(int, width);
    QFETCH(int, height);
    RunningApp run;
    const QString path = run.WriteFile("huge.bmp", testbmp::MakeHeaders(testbmp::Sized(width, height)));
    run.frame().show();
    QVERIFY(QTest::qWaitForWindowExposed(&run.frame()));
    const long emptyKb = ProcessStatusKb("VmRSS");
    Open(run, path);
    QCOMPARE(run.Record().height, height);
    run.app().Commands().Execute(ID_COLOR_HSV);
    for (int i = 0; i < 2; ++i) {
        run.frame().Splitter()->VerticalBar(i)->triggerAction(QAbstractSlider::SliderToMaximum);
        run.frame().Splitter()->HorizontalBar(i)->triggerAction(QAbstractSlider::SliderToMaximum);
    }
    QCOMPARE(run.Painted(0, 1).pixel(0, 0), qRgb(229, 22, 22));  // the hue of black
    QCOMPARE(run.Painted(1, 1).pixel(0, 0), qRgb(0, 0, 0));      // its value, far down the image
    QCOMPARE(run.Panes().LoadedHistograms()->brightness[0], width * height);
    const long grownKb = ProcessStatusKb("VmRSS") - emptyKb;
    QVERIFY2(emptyKb > 0 && grownKb < 150 * 1024, qPrintable(QString::number(grownKb) + " kB more than at an empty start"));
}

// Computing more tiles than fill the screen takes long enough to show the
// wait cursor, as a load and a colour command do; a few tiles do not.
void PanesTest::MoreThanAScreenfulOfTilesShowsTheWaitCursor() {
    RunningApp run;
    TestImage image(4096, 2048);
    WorkPool pool(2);
    RecordingUi ui;
    PaneModel model(pool, ui);
    model.TakeImageSnapshot({image.params, std::shared_ptr<const std::uint8_t[]>(image.bytes.data(), [](const std::uint8_t*) {})});
    model.RebuildPaneSurface(kTopLeftPane, *run.Pane(0, 0));
    QImage canvas(4096, 2048, QImage::Format_RGB32);
    QPainter painter(&canvas);
    model.PaintPaneSurface(kTopLeftPane, painter, QRect(0, 0, 512, 512), 1.0);
    QCOMPARE(ui.waitCursors, 0);
    model.PaintPaneSurface(kTopLeftPane, painter, QRect(0, 0, 4096, 2048), 1.0);
    QCOMPARE(ui.waitCursors, 1);
    QCOMPARE(ui.waitDepth, 0);
}

void PanesTest::KeysScrollThePane_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QPoint>("position");  // after the key, from (300, 300) in a 2000 x 1500 image
    QTest::newRow("Down") << int(Qt::Key_Down) << QPoint(300, 315);
    QTest::newRow("Up") << int(Qt::Key_Up) << QPoint(300, 285);
    QTest::newRow("Right") << int(Qt::Key_Right) << QPoint(320, 300);
    QTest::newRow("Left") << int(Qt::Key_Left) << QPoint(280, 300);
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << QPoint(300, 450);
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << QPoint(300, 150);
    QTest::newRow("Home") << int(Qt::Key_Home) << QPoint(0, 0);
}

// The keys scroll through the shared bars, as the wheel does: the pane that
// shares a bar follows.
void PanesTest::KeysScrollThePane() {
    QFETCH(int, key);
    QFETCH(QPoint, position);
    RunningApp run;
    ShowAndOpen(run, run.WriteBmp("big.bmp", testbmp::Sized(2000, 1500)));
    CVexlorView* pane = run.Pane(0, 0);
    QTest::qWait(0);  // every pane painted once, with the image's extent
    for (QScrollBar* bar : {run.frame().Splitter()->HorizontalBar(0), run.frame().Splitter()->VerticalBar(0)}) {
        bar->setSliderPosition(300);  // as a drag of the thumb
        bar->triggerAction(QAbstractSlider::SliderMove);
    }
    QCOMPARE(pane->ScrollPosition(), QPoint(300, 300));
    pane->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pane, Qt::Key(key));
    QCOMPARE(pane->ScrollPosition(), position);
    QCOMPARE(run.Pane(1, 0)->ScrollPosition().x(), position.x());
    QTest::keyClick(pane, Qt::Key_End);
    QCOMPARE(pane->ScrollPosition(), QPoint(2000, 1500) - QPoint(pane->ViewSize().width(), pane->ViewSize().height()));
}

// The pane reached by F6 shows a frame on the splitter around it; a click
// shows none; the pane's own pixels stay its picture's throughout.
void PanesTest::FocusFrameOnlyForTheKeyboard() {
    RunningApp run;
    ShowAndOpen(run, run.WriteBmp("a.bmp", testbmp::Sized(900, 700)));
    StaticSplitter* splitter = run.frame().Splitter();
    const auto edge = [splitter](CVexlorView* pane) {
        const QImage around = splitter->grab(pane->geometry().adjusted(-2, -2, 2, 2)).toImage();
        return std::array<QRgb, 4>{around.pixel(0, 10), around.pixel(around.width() - 1, 10),
                                   around.pixel(10, 0), around.pixel(10, around.height() - 1)};
    };
    const QImage plain = run.Painted(0, 1);
    run.app().Commands().Execute(ID_NEXT_PANE);
    QVERIFY(run.Pane(0, 1)->hasFocus());
    const QRgb highlight = splitter->palette().color(QPalette::Highlight).rgb();
    QCOMPARE(edge(run.Pane(0, 1)), (std::array<QRgb, 4>{highlight, highlight, highlight, highlight}));
    QCOMPARE(run.Painted(0, 1), plain);
    QTest::mouseClick(run.Pane(1, 0), Qt::LeftButton);
    QVERIFY(run.Pane(1, 0)->hasFocus());
    for (CVexlorView* pane : {run.Pane(0, 1), run.Pane(1, 0)}) {
        for (const QRgb pixel : edge(pane)) QVERIFY(pixel != highlight);
    }
    QCOMPARE(run.Painted(0, 1), plain);
}

// Each pane has a name saying which picture it shows, following the mode;
// so do the plot and the tool-bar buttons.
void PanesTest::ScreenReadersHearWhatEachPaneShows() {
    RunningApp run;
    ShowAndOpen(run, run.WriteBmp("a.bmp", testbmp::Sized(20, 10)));
    const auto name = [](QObject* object) { return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name); };
    QCOMPARE(name(run.Pane(0, 0)), QStringLiteral("画像"));
    QCOMPARE(name(run.Pane(1, 1)), QStringLiteral("右下の面 (色モードなし)"));
    run.app().Commands().Execute(ID_COLOR_HSV);
    QCOMPARE(name(run.Pane(0, 1)), QStringLiteral("色相"));
    QCOMPARE(name(run.Pane(1, 0)), QStringLiteral("彩度"));
    QCOMPARE(name(run.Pane(1, 1)), QStringLiteral("明度"));
    QCOMPARE(QAccessible::queryAccessibleInterface(run.Pane(1, 1))->text(QAccessible::Description), QStringLiteral("HSV の明度の面"));
    // Each scroll bar by the panes it moves.
    QCOMPARE(name(run.frame().Splitter()->HorizontalBar(0)), QStringLiteral("横スクロール: 画像、彩度"));
    QCOMPARE(name(run.frame().Splitter()->VerticalBar(1)), QStringLiteral("縦スクロール: 彩度、明度"));
    run.app().Commands().Execute(ID_COLOR_CMY);
    QCOMPARE(name(run.Pane(0, 1)), QStringLiteral("シアン"));
    CGraphRGB dialog(&run.frame(), run.Panes().LoadedHistograms());
    QCOMPARE(name(dialog.GraphFrame()), QStringLiteral("分布"));
    QWidget* open = run.frame().ToolBar()->widgetForAction(run.app().Commands().Action(ID_FILE_OPEN));
    QVERIFY(open);
    QVERIFY(!name(open).isEmpty());
    QCOMPARE(name(open), run.app().Commands().Action(ID_FILE_OPEN)->toolTip());
}

// While the window is idle, the tiles where the next move lands are computed
// ahead, for the picture shown: after a colour command or a load they are
// computed again, never shown as the old picture's, though their images are
// the old tiles' own, taken again.
void PanesTest::TilesComputedAheadShowTheCurrentPicture() {
    RunningApp run;
    ShowAndOpen(run, run.WriteBmp("a.bmp", testbmp::Sized(3000, 2400)));
    run.app().Commands().Execute(ID_COLOR_HSV);
    StaticSplitter* splitter = run.frame().Splitter();
    // A point just below what the pane shows: only the work ahead computes it.
    const auto below = [&](int row, int column) {
        CVexlorView* pane = run.Pane(row, column);
        return pane->ScrollPosition() + QPoint(0, pane->ViewSize().height() + 1);
    };
    const auto readyBelow = [&](int row, int column) { return run.Panes().TileReady(row * 2 + column, below(row, column)); };
    const auto pageDown = [&] {
        QTest::qWait(0);
        for (int i = 0; i < 2; ++i) splitter->VerticalBar(i)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    };
    const auto shows = [&](PlanePane plane, int row, int column) {
        CVexlorView* pane = run.Pane(row, column);
        const QImage painted = run.Painted(row, column);
        const QRect area(pane->ScrollPosition(), painted.size());
        return painted == Filled(run, PlaneFillFor(run.Panes().Mode(), plane), area.intersected(QRect(0, 0, 3000, 2400)));
    };
    // Scrolls the panes to where the work ahead went, and says whether the
    // top-right one shows its plane of the current picture there.
    const auto toBelow = [&] {
        for (int i = 0; i < 2; ++i) {
            splitter->VerticalBar(i)->setSliderPosition(below(0, 1).y());
            splitter->VerticalBar(i)->triggerAction(QAbstractSlider::SliderMove);
        }
    };
    pageDown();
    QTRY_VERIFY(readyBelow(0, 1));
    QTRY_VERIFY(readyBelow(1, 1));
    toBelow();
    QVERIFY(shows(PlanePane::TopRight, 0, 1));

    run.app().Commands().Execute(ID_COLOR_CMY);
    QVERIFY(!readyBelow(0, 1));  // the tiles kept are the old picture's: stale
    QTRY_VERIFY(readyBelow(0, 1));
    QTRY_VERIFY(readyBelow(1, 1));
    toBelow();
    QVERIFY(shows(PlanePane::TopRight, 0, 1));
    QVERIFY(shows(PlanePane::BottomRight, 1, 1));

    Open(run, run.WriteBmp("b.bmp", testbmp::Sized(3000, 2400), testbmp::Solid({10, 200, 30})));
    QVERIFY(!run.Panes().TileReady(0, below(0, 0)));
    pageDown();
    QTRY_VERIFY(run.Panes().TileReady(0, below(0, 0)));
    pageDown();
    const QImage source = run.Painted(0, 0);
    QCOMPARE(source.pixel(5, 5), qRgb(10, 200, 30));
    QCOMPARE(source.pixel(source.width() - 5, source.height() - 5), qRgb(10, 200, 30));
}

QTEST_MAIN(PanesTest)
#include "panes_test.moc"
