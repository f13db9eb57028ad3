// SPDX-License-Identifier: MIT
#include "static_splitter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <qdrawutil.h>

#include "vexlor_view.h"

namespace {
// Lays out four panes in a two by two grid and routes scrolling through the bars they share. Each
// axis is computed on its own, and the two results place panes and bars and also serve the mouse
// hit tests. Scrolling, whether started by a bar or by a pane's call, ends in ScrollPanes, which
// lets the panes move and then realigns the thumb. Dragging a split bar only changes an ideal size
// and runs the layout again. Setting panes or track sizes does not lay anything out, so
// RecalcLayout has to follow.
constexpr int kSplitBarWidth = 6;
// Each pane sits in a sunken edge of its cell, which turns to the highlight
// colour while the pane has the keyboard's focus: the pane's own pixels are
// always its picture's.
constexpr int kPaneEdge = 2;
}

StaticSplitter::StaticSplitter(QWidget* parent) : QWidget(parent) {
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // change on hovering over a split bar.
    setMouseTracking(true);
    for (int i = 0; i < 2; ++i) {
        // The splitter is the bars' parent, so Qt deletes them with it.
        horizontal_[i] = new QScrollBar(Qt::Horizontal, this);
        vertical_[i] = new QScrollBar(Qt::Vertical, this);
        connect(horizontal_[i], &QAbstractSlider::actionTriggered, this,
                [this, i](int action) { OnBarAction(Qt::Horizontal, i, action); });
        connect(vertical_[i], &QAbstractSlider::actionTriggered, this,
                [this, i](int action) { OnBarAction(Qt::Vertical, i, action); });
    }
}

int StaticSplitter::SplitBarWidth() const { return kSplitBarWidth; }

void StaticSplitter::SetPane(int row, int column, CVexlorView* pane) {
    panes_[row][column] = pane;
    // The first pane set becomes active but is not given the focus here.
    if (!active_) active_ = pane;
}

void StaticSplitter::SetColumnInfo(int column, int ideal, int minimum) { columns_[column] = {ideal, minimum}; }
void StaticSplitter::SetRowInfo(int row, int ideal, int minimum) { rows_[row] = {ideal, minimum}; }

void StaticSplitter::RecalcLayout() {
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // Room for the shared bars is taken off first. The result may be negative in a tiny window;
    // the axis layout treats that as zero.
    const int paneWidth = width() - bar, paneHeight = height() - bar;
    // With 400 pixels of room and a first ideal of 197, the first column covers 0 to 196, the
    // split bar 197 to 202, and the second column starts at 203 with the remaining 197.
    across_ = LayoutSplitterAxis(paneWidth, columns_, SplitBarWidth());
    down_ = LayoutSplitterAxis(paneHeight, rows_, SplitBarWidth());
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            CVexlorView* pane = panes_[row][column];
            if (!pane) continue;
            const bool shown = across_.size[column] > 0 && down_.size[row] > 0;
            pane->setVisible(shown);
            if (shown) {
                const QRect cell(across_.offset[column], down_.offset[row], across_.size[column], down_.size[row]);
                // The edge is cut from the cell on both sides, so a cell 197 wide leaves 193 for
                // the pane.
                pane->setGeometry(cell.adjusted(kPaneEdge, kPaneEdge, -kPaneEdge, -kPaneEdge));
            }
        }
    }
    for (int i = 0; i < 2; ++i) {
        horizontal_[i]->setVisible(across_.size[i] > 0);
        horizontal_[i]->setGeometry(across_.offset[i], paneHeight, across_.size[i], bar);
        vertical_[i]->setVisible(down_.size[i] > 0);
        vertical_[i]->setGeometry(paneWidth, down_.offset[i], bar, down_.size[i]);
    }
    // Each shown pane sets its bars; the bottom and right panes go last, as in a scroll.
    for (const auto& row : panes_) {
        for (CVexlorView* pane : row) {
            // isVisibleTo() ignores whether the window itself is on screen yet. With isVisible(),
            // a layout made before the window is shown would leave the bars unset.
            if (pane && pane->isVisibleTo(this)) pane->UpdateScrollBars();
        }
    }
    // Edges and split bars are painted by this widget, not by the panes, so they need their own
    // repaint after a move.
    update();
}

QPoint StaticSplitter::CellOf(const CVexlorView* pane) const {
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            if (panes_[row][column] == pane) return {column, row};
        }
    }
    // Not in the grid: callers test for a negative coordinate before indexing with it.
    return {-1, -1};
}

QScrollBar* StaticSplitter::HorizontalBarOf(const CVexlorView* pane) const {
    const QPoint cell = CellOf(pane);
    return cell.x() < 0 ? nullptr : horizontal_[cell.x()];
}

QScrollBar* StaticSplitter::VerticalBarOf(const CVexlorView* pane) const {
    const QPoint cell = CellOf(pane);
    return cell.y() < 0 ? nullptr : vertical_[cell.y()];
}

void StaticSplitter::Scroll(const CVexlorView* pane, Qt::Orientation orientation, QAbstractSlider::SliderAction action) {
    const QPoint cell = CellOf(pane);
    if (cell.x() < 0) return;
    OnBarAction(orientation, orientation == Qt::Horizontal ? cell.x() : cell.y(), action);
}

void StaticSplitter::ScrollBy(const CVexlorView* pane, Qt::Orientation orientation, int pixels) {
    const QPoint cell = CellOf(pane);
    if (cell.x() < 0) return;
    const int index = orientation == Qt::Horizontal ? cell.x() : cell.y();
    const QScrollBar* bar = orientation == Qt::Horizontal ? horizontal_[index] : vertical_[index];
    // The target is passed on without being held to the bar's range: a value of 40 and -15 pixels
    // gives 25, but -50 gives -10.
    ScrollPanes(orientation, index, QAbstractSlider::SliderMove, bar->value() + pixels);
}

void StaticSplitter::OnBarAction(Qt::Orientation orientation, int index, int action) {
    const QScrollBar* bar = orientation == Qt::Horizontal ? horizontal_[index] : vertical_[index];
    // Qt emits actionTriggered with the slider position already moved and the value still old, so
    // the position is where the action wants to go.
    ScrollPanes(orientation, index, static_cast<QAbstractSlider::SliderAction>(action), bar->sliderPosition());
}

void StaticSplitter::ScrollPanes(Qt::Orientation orientation, int index, QAbstractSlider::SliderAction action, int thumb) {
    // The top pane, then the bottom one (left, then right, for a row's bar).
    for (int i = 0; i < 2; ++i) {
        // A horizontal bar's index is a column, so i walks the rows; for a vertical bar it is the
        // reverse.
        CVexlorView* pane = orientation == Qt::Horizontal ? panes_[i][index] : panes_[index][i];
        if (pane && pane->isVisibleTo(this)) pane->OnScroll(orientation, action, thumb);
    }
    // The bar shows the last pane's position, not its own idea of the step.
    QScrollBar* bar = orientation == Qt::Horizontal ? horizontal_[index] : vertical_[index];
    // After the signal returns, Qt copies the slider position into the value. Putting the position
    // back to the value makes that copy change nothing; otherwise it would override what the panes
    // set.
    bar->setSliderPosition(bar->value());
}

void StaticSplitter::SetActivePane(CVexlorView* pane, Qt::FocusReason reason) {
    // A pane that is already active is not given the focus again. As active_ is set before
    // setFocus(), a focus handler that calls back with the same pane also stops here.
    if (!pane || pane == active_) return;
    active_ = pane;
    pane->setFocus(reason);
}

void StaticSplitter::ActivateNextPane(bool previous) {
    const QPoint cell = CellOf(active_);
    // Cells are numbered row by row, so row 1, column 0 is 2. With no cell found the sum is -3,
    // which is raised to 0.
    int index = std::max(0, cell.y() * 2 + cell.x());
    for (int step = 0; step < 4; ++step) {
        // Adding 3 modulo 4 steps back without going negative: 0 leads to 3. The fourth step
        // returns to the start, so a lone visible pane stays active.
        index = (index + (previous ? 3 : 1)) % 4;
        CVexlorView* pane = panes_[index / 2][index % 2];
        if (pane && pane->isVisibleTo(this)) {
            SetActivePane(pane, previous ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return;
        }
    }
}

void StaticSplitter::resizeEvent(QResizeEvent*) { RecalcLayout(); }

void StaticSplitter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // This fill is also what shows as the split bars and the corner between the scroll bars.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    for (const auto& row : panes_) {
        for (const CVexlorView* pane : row) {
            if (!pane || !pane->isVisibleTo(this)) continue;
            const QRect edge = pane->geometry().adjusted(-kPaneEdge, -kPaneEdge, kPaneEdge, kPaneEdge);
            if (pane->ShowsKeyboardFocus()) {
                const QBrush highlight = palette().brush(QPalette::Highlight);
                painter.fillRect(QRect(edge.left(), edge.top(), edge.width(), kPaneEdge), highlight);
                // QRect::bottom() is the last row inside, hence the + 1: an edge from 0 to 9 gets
                // its lower strip at rows 8 and 9.
                painter.fillRect(QRect(edge.left(), edge.bottom() - kPaneEdge + 1, edge.width(), kPaneEdge), highlight);
                painter.fillRect(QRect(edge.left(), edge.top(), kPaneEdge, edge.height()), highlight);
                painter.fillRect(QRect(edge.right() - kPaneEdge + 1, edge.top(), kPaneEdge, edge.height()), highlight);
            } else {
                // This frame is two pixels thick whatever kPaneEdge says, so the two have to be
                // changed together.
                qDrawWinPanel(&painter, edge, palette(), true);
            }
        }
    }
}

void StaticSplitter::NameScrollBars() {
    // Both panes are dereferenced, so all four must be set before the bars are named, and their
    // own names must be up to date.
    const auto name = [](const QString& kind, const CVexlorView* first, const CVexlorView* second) {
        return kind + QStringLiteral(": ") + first->accessibleName() + QStringLiteral("、") + second->accessibleName();
    };
    for (int i = 0; i < 2; ++i) {
        horizontal_[i]->setAccessibleName(name(QStringLiteral("横スクロール"), panes_[0][i], panes_[1][i]));
        vertical_[i]->setAccessibleName(name(QStringLiteral("縦スクロール"), panes_[i][0], panes_[i][1]));
    }
}

void StaticSplitter::UpdatePaneEdge(const CVexlorView* pane) {
    update(pane->geometry().adjusted(-kPaneEdge, -kPaneEdge, kPaneEdge, kPaneEdge));
}

void StaticSplitter::UpdateBarCursor(QPoint at) {
    const bool onColumnBar = across_.barShown && at.x() >= across_.barOffset && at.x() < across_.barOffset + SplitBarWidth();
    const bool onRowBar = down_.barShown && at.y() >= down_.barOffset && at.y() < down_.barOffset + SplitBarWidth();
    // Where the bars cross, a press starts both drags at once.
    if (onColumnBar && onRowBar) {
        setCursor(Qt::SizeAllCursor);
    } else if (onColumnBar) {
        setCursor(Qt::SplitHCursor);
    } else if (onRowBar) {
        setCursor(Qt::SplitVCursor);
    } else {
        unsetCursor();
    }
}

void StaticSplitter::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    draggingColumn_ = across_.barShown && at.x() >= across_.barOffset && at.x() < across_.barOffset + SplitBarWidth();
    draggingRow_ = down_.barShown && at.y() >= down_.barOffset && at.y() < down_.barOffset + SplitBarWidth();
    // Keeps where inside the bar it was gripped, so it does not jump: pressed at 200 with the bar
    // at 197 the offset is 3, and moving to 250 gives an ideal of 247.
    dragOffset_ = at - QPoint(across_.barOffset, down_.barOffset);
}

// Dragging a split bar sets the ideal size of the first column (row).
void StaticSplitter::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (!draggingColumn_ && !draggingRow_) {
        UpdateBarCursor(at);
        return;
    }
    // Below its minimum the first column is hidden, but its bar stays at offset 0 and can be
    // pulled out again. Dragged so far that the second column hides, the bar goes too, yet the
    // flag stays set and the same drag can bring it back.
    if (draggingColumn_) columns_[0].ideal = std::max(0, at.x() - dragOffset_.x());
    if (draggingRow_) rows_[0].ideal = std::max(0, at.y() - dragOffset_.y());
    RecalcLayout();
}

void StaticSplitter::mouseReleaseEvent(QMouseEvent*) { draggingColumn_ = draggingRow_ = false; }
