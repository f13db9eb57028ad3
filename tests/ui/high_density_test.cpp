// SPDX-License-Identifier: MIT
#include <QAction>
#include <QtMath>
#include <QWheelEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>

#include "document/record/image_params.h"
#include "ui/main_frame.h"
#include "res/resource_ids.h"
#include "ui/static_splitter.h"
#include "ui_fixture.h"
#include "ui/vexlor_view.h"

// On a screen with more device pixels than units (QT_SCALE_FACTOR 2, 1.25,
// 1.5 and 1.75, set in CMake, one run each) an image pixel is still one
// screen pixel.
class HighDensityTest : public QObject {
    Q_OBJECT
private slots:
    void PanesShowOneImagePixelPerDevicePixel();
    void EveryDevicePixelAtEveryWheelPosition();
    void ToolBarHasSharpImages();
};

namespace {
// What the pane put on the screen, pixel for pixel.
QImage DevicePixels(QWidget* pane) {
    QImage image = pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

// Whether the window, as the screen shows it, has the image's pixels from
// `from` on in the pane's place: where the pane starts between two device
// pixels, the picture may start at either, and its edge rows are left out.
bool WindowShows(QWidget* pane, const QImage& master, QPoint from) {
    QImage window = pane->window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    window.setDevicePixelRatio(1);
    const qreal ratio = pane->devicePixelRatioF();
    const QPointF origin = QPointF(pane->mapTo(pane->window(), QPoint(0, 0))) * ratio;
    const QSize inner = QSize(qFloor(pane->width() * ratio), qFloor(pane->height() * ratio)) - QSize(2, 2);
    for (const int x : {qFloor(origin.x()), qCeil(origin.x())}) {
        for (const int y : {qFloor(origin.y()), qCeil(origin.y())}) {
            const QImage shown = window.copy(QRect(QPoint(x, y) + QPoint(1, 1), inner));
            if (shown == master.copy(QRect(from + QPoint(1, 1), inner))) return true;
        }
    }
    return false;
}

qreal ScaleFactor() { return qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(); }

void Wheel(QWidget* pane, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at(pane->width() / 2.0, pane->height() / 2.0);
    QWheelEvent event(at, pane->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pane, &event);
}

}  // namespace

void HighDensityTest::PanesShowOneImagePixelPerDevicePixel() {
    RunningApp run;
    run.frame().show();
    QVERIFY(QTest::qWaitForWindowExposed(&run.frame()));
    CVexlorView* pane = run.Pane(0, 0);
    QCOMPARE(pane->devicePixelRatioF(), ScaleFactor());
    run.prompts.nextOpen = run.WriteBmp("big.bmp", testbmp::Sized(2000, 1500));
    run.app().Commands().Execute(ID_FILE_OPEN);
    const QImage master = run.MasterImage();
    // The keyboard's focus shows around the pane, never on its pixels.
    pane->clearFocus();
    pane->setFocus(Qt::TabFocusReason);
    QVERIFY(pane->ShowsKeyboardFocus());

    QImage painted = DevicePixels(pane);
    QCOMPARE(painted.size(), pane->ViewSize());
    QCOMPARE(painted, master.copy(QRect(QPoint(0, 0), painted.size())));

    // Positions and extents count device pixels.
    StaticSplitter* splitter = run.frame().Splitter();
    splitter->HorizontalBar(0)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    splitter->VerticalBar(0)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(pane->ScrollPosition(), QPoint(200, 15));
    painted = DevicePixels(pane);
    QCOMPARE(painted, master.copy(QRect(QPoint(200, 15), painted.size())));
    splitter->HorizontalBar(0)->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(pane->ScrollPosition().x(), 2000 - pane->ViewSize().width());
    QCOMPARE(splitter->HorizontalBar(0)->pageStep(), pane->ViewSize().width());
}

// Wheel steps move the picture by whole device pixels across tile seams:
// every device pixel shows the image pixel it stands for, wherever it stops.
void HighDensityTest::EveryDevicePixelAtEveryWheelPosition() {
    RunningApp run;
    run.frame().show();
    QVERIFY(QTest::qWaitForWindowExposed(&run.frame()));
    run.prompts.nextOpen = run.WriteBmp("big.bmp", testbmp::Sized(2000, 1500));
    run.app().Commands().Execute(ID_FILE_OPEN);
    const QImage master = run.MasterImage();
    for (int pane = 0; pane < 4; pane += 3) {  // the image, and a white plane's extent
        CVexlorView* view = run.Pane(pane / 2, pane % 2);
        for (int notch = 1; notch <= 8; ++notch) {
            Wheel(view, QPoint(0, -120));
            Wheel(view, QPoint(0, -120), Qt::ShiftModifier);
            if (pane != 0) continue;
            const QImage painted = DevicePixels(view);
            const QString where = QStringLiteral("notch %1 at %2, %3").arg(notch).arg(view->ScrollPosition().x()).arg(view->ScrollPosition().y());
            QVERIFY2(painted == master.copy(QRect(view->ScrollPosition(), painted.size())), qPrintable(where));
            QVERIFY2(WindowShows(view, master, view->ScrollPosition()), qPrintable(where + " in the window"));
        }
    }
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
