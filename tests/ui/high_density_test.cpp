#include <QAction>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>

#include "image_params.h"
#include "main_frame.h"
#include "resource_ids.h"
#include "static_splitter.h"
#include "ui_fixture.h"
#include "vexlor_view.h"

// On a screen with two device pixels per unit (QT_SCALE_FACTOR=2, set in
// CMake) an image pixel is still one screen pixel.
class HighDensityTest : public QObject {
    Q_OBJECT
private slots:
    void PanesShowOneImagePixelPerDevicePixel();
    void ToolBarHasSharpImages();
};

namespace {
// What the pane put on the screen, pixel for pixel.
QImage DevicePixels(QWidget* pane) {
    QImage image = pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

}  // namespace

void HighDensityTest::PanesShowOneImagePixelPerDevicePixel() {
    RunningApp run;
    run.frame().show();
    QVERIFY(QTest::qWaitForWindowExposed(&run.frame()));
    CVexlorView* pane = run.Pane(0, 0);
    QCOMPARE(pane->devicePixelRatioF(), 2.0);
    run.prompts.nextOpen = run.WriteBmp("big.bmp", testbmp::Sized(2000, 1500));
    run.app().Commands().Execute(ID_FILE_OPEN);
    const QImage master = run.MasterImage();

    QImage painted = DevicePixels(pane);
    QCOMPARE(painted.size(), pane->size() * 2);
    QCOMPARE(painted, master.copy(QRect(QPoint(0, 0), painted.size())));

    // Positions and extents count device pixels.
    StaticSplitter* splitter = run.frame().Splitter();
    splitter->HorizontalBar(0)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    splitter->VerticalBar(0)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(pane->ScrollPosition(), QPoint(200, 15));
    painted = DevicePixels(pane);
    QCOMPARE(painted, master.copy(QRect(QPoint(200, 15), painted.size())));
    splitter->HorizontalBar(0)->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(pane->ScrollPosition().x(), 2000 - 2 * pane->width());
    QCOMPARE(splitter->HorizontalBar(0)->pageStep(), 2 * pane->width());
}

void HighDensityTest::ToolBarHasSharpImages() {
    RunningApp run;
    const QImage strip2x(QStringLiteral(":/images/tool_bar@2x.png"));
    const QAction* open = run.frame().ToolBar()->actions()[1];
    QCOMPARE(open->data().toInt(), ID_FILE_OPEN);
    const QImage shown = open->icon().pixmap(QSize(16, 15), 2.0).toImage().convertToFormat(strip2x.format());
    QCOMPARE(shown.size(), QSize(32, 30));
    QCOMPARE(shown, strip2x.copy(32, 0, 32, 30));
}

QTEST_MAIN(HighDensityTest)
#include "high_density_test.moc"
