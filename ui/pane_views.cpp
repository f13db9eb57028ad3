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
    if (!surface.image.isNull()) painter.drawImage(0, 0, surface.image);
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
    const QSize extent = TotalSize();
    const QColor colour = WindowColour();
    const QRect right(QPoint(extent.width(), 0), QPoint(width() - 1, height() - 1));
    const QRect below(QPoint(0, extent.height()), QPoint(extent.width() - 1, height() - 1));
    if (right.isValid()) painter.fillRect(right, colour);
    if (below.isValid()) painter.fillRect(below, colour);
}
