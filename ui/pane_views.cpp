// SPDX-License-Identifier: MIT
#include "pane_views.h"

#include <QPainter>
#include <QStringList>

// Shows one pane's surface from the shared pane model, fills the window around it and gives the
// pane its spoken name. The pane index selects both the surface and, for the three planes, the
// entry of the current colour model. Erasing and drawing each take the scroll extent from the
// model's snapshot before they use scroll values, so neither works with the size of an earlier
// picture.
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
    QString name = QStringLiteral("画像"), description = QStringLiteral("読み込んだ画像 (1:1)");
    if (pane_ != kTopLeftPane) {
        // Indexed by pane_ - 1, as the model's planes are, so the order must follow the pane
        // indices after the top left one.
        static const char* const kUnset[3] = {"右上の面 (色モードなし)", "左下の面 (色モードなし)", "右下の面 (色モードなし)"};
        if (const ColorModel* model = FindColorModel(panes_.Mode())) {
            const ColorPlane& plane = model->planes[static_cast<std::size_t>(pane_ - 1)];
            name = QString::fromUtf8(plane.spoken);
            description = QStringLiteral("%1 の%2の面").arg(QString::fromUtf8(model->title), name);
        } else {
            name = QString::fromUtf8(kUnset[pane_ - 1]);
            QStringList titles;
            for (const ColorModel& each : ColorModels()) titles << QString::fromUtf8(each.title);
            description = QStringLiteral("色(C) で %1 を選ぶと面が表示されます").arg(titles.join(QStringLiteral("、")));
        }
    }
    setAccessibleName(name);
    setAccessibleDescription(description);
}

// The surface goes back through a reference, so the model must outlive its views.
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
    // The total size counts device pixels and the painter logical ones: 300 pixels at a ratio of
    // 1.5 cover 200 units.
    const QSizeF extent = QSizeF(TotalSize()) / devicePixelRatioF();
    const QColor colour = WindowColour();
    // The right strip takes the full height and the lower one stops at the picture's width, so the
    // corner is filled once. A picture larger than the pane gives a negative side, which isEmpty()
    // filters out.
    const QRectF right(QPointF(extent.width(), 0), QPointF(width(), height()));
    const QRectF below(QPointF(0, extent.height()), QPointF(extent.width(), height()));
    if (!right.isEmpty()) painter.fillRect(right, colour);
    if (!below.isEmpty()) painter.fillRect(below, colour);
}
