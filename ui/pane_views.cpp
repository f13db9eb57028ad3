#include "pane_views.h"

#include <QPainter>

CVexlorPaneView::CVexlorPaneView(CVexlorDoc& doc, PaneModel& panes, StaticSplitter& splitter, PaneIndex pane)
    : CVexlorView(doc, splitter), panes_(panes), pane_(pane) {}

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
