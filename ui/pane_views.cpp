#include "pane_views.h"

#include <QPainter>

CVexlorPaneView::CVexlorPaneView(CVexlorDoc& doc, StaticSplitter& splitter, PaneIndex pane)
    : CVexlorView(doc, splitter), pane_(pane) {}

CVexlorPaneView::~CVexlorPaneView() { ReleasePaneSurface(pane_); }

void CVexlorPaneView::TakeSurfaceExtent() {
    SetScrollSizes({std::max(ViewSnapshot().width, 0), std::max(ViewSnapshot().height, 0)});
}

void CVexlorPaneView::OnDraw(QPainter& painter) {
    const PaneSurface& surface = GetPaneSurface(pane_);
    if (!surface.exists) return;
    TakeSurfaceExtent();
    // One surface pixel to one device pixel, whatever the screen's density.
    if (!surface.image.isNull()) painter.drawImage(QPointF(0, 0), PaneImageAt(pane_, devicePixelRatioF()));
}

void CVexlorPaneView::OnEraseBkgnd(QPainter& painter) {
    const PaneSurface& surface = GetPaneSurface(pane_);
    if (!surface.exists || surface.image.isNull()) {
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
