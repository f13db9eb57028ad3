// SPDX-License-Identifier: MIT
#include "pane_views.h"

#include <QPainter>

CVexlorPaneView::CVexlorPaneView(CVexlorDoc& doc, PaneModel& panes, StaticSplitter& splitter, PaneIndex pane)
    : CVexlorView(doc, splitter), panes_(panes), pane_(pane) {
    NameForScreenReaders();
}

void CVexlorPaneView::OnUpdate() {
    NameForScreenReaders();
    CVexlorView::OnUpdate();
}

// The picture each pane shows, by colour mode, for screen readers.
void CVexlorPaneView::NameForScreenReaders() {
    struct Plane {
        const char* name;
        const char* description;
    };
    static const Plane kPlanes[3][3] = {
        {{"赤", "RGB の赤の面"}, {"緑", "RGB の緑の面"}, {"青", "RGB の青の面"}},
        {{"色相", "HSV の色相の面"}, {"彩度", "HSV の彩度の面"}, {"明度", "HSV の明度の面"}},
        {{"シアン", "CMY のシアンの面"}, {"マゼンタ", "CMY のマゼンタの面"}, {"イエロー", "CMY のイエローの面"}},
    };
    Plane shown{"画像", "読み込んだ画像 (1:1)"};
    if (pane_ != kTopLeftPane) {
        const int mode = static_cast<int>(panes_.Mode());
        static const char* const kUnset[3] = {"右上の面 (色モードなし)", "左下の面 (色モードなし)", "右下の面 (色モードなし)"};
        shown = mode >= 1 && mode <= 3 ? kPlanes[mode - 1][pane_ - 1]
                                       : Plane{kUnset[pane_ - 1], "色(C) で RGB、HSV、CMY を選ぶと面が表示されます"};
    }
    setAccessibleName(QString::fromUtf8(shown.name));
    setAccessibleDescription(QString::fromUtf8(shown.description));
}

CVexlorPaneView::~CVexlorPaneView() { panes_.ReleasePaneSurface(pane_); }

void CVexlorPaneView::TakeSurfaceExtent() {
    SetScrollSizes({std::max(panes_.Snapshot().width, 0), std::max(panes_.Snapshot().height, 0)});
}

void CVexlorPaneView::OnDraw(QPainter& painter) {
    const PaneSurface& surface = panes_.Surface(pane_);
    if (!surface.exists) return;
    TakeSurfaceExtent();
    // What is in view, one surface pixel to one device pixel.
    panes_.PaintPaneSurface(pane_, painter, QRect(ScrollPosition(), ViewSize()), devicePixelRatioF());
}

void CVexlorPaneView::OnEraseBkgnd(QPainter& painter) {
    const PaneSurface& surface = panes_.Surface(pane_);
    if (!surface.exists || surface.size.isEmpty()) {
        CVexlorView::OnEraseBkgnd(painter);
        return;
    }
    // The extent is taken before erasing, so the first paint after a load
    // erases around the new picture rather than the old one.
    TakeSurfaceExtent();
    const QSizeF extent = QSizeF(TotalSize()) / devicePixelRatioF();
    const QColor colour = WindowColour();
    const QRectF right(QPointF(extent.width(), 0), QPointF(width(), height()));
    const QRectF below(QPointF(0, extent.height()), QPointF(extent.width(), height()));
    if (!right.isEmpty()) painter.fillRect(right, colour);
    if (!below.isEmpty()) painter.fillRect(below, colour);
}
