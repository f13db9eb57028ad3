// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractSlider>
#include <QWidget>
#include <array>

#include "splitter_layout.h"

class CVexlorView;
class QScrollBar;

// A fixed grid of two rows and two columns of panes with split bars the user
// can drag, and scroll bars shared by the panes of a column (one under each
// column) and of a row (one beside each row). The panes have no bars of their
// own; a scroll action on a shared bar reaches both of its panes in turn.
class StaticSplitter : public QWidget {
    Q_OBJECT
public:
    explicit StaticSplitter(QWidget* parent);

    void SetPane(int row, int column, CVexlorView* pane);
    CVexlorView* Pane(int row, int column) const { return panes_[row][column]; }
    void SetColumnInfo(int column, int ideal, int minimum);
    void SetRowInfo(int row, int ideal, int minimum);
    void RecalcLayout();

    QScrollBar* HorizontalBarOf(const CVexlorView* pane) const;
    QScrollBar* VerticalBarOf(const CVexlorView* pane) const;
    QScrollBar* HorizontalBar(int column) const { return horizontal_[column]; }
    QScrollBar* VerticalBar(int row) const { return vertical_[row]; }

    // The action reaches the two panes that share `pane`'s bar of that orientation.
    void Scroll(const CVexlorView* pane, Qt::Orientation orientation, QAbstractSlider::SliderAction action);
    // Both panes move `pixels` from the bar's position, as when its thumb is dragged.
    void ScrollBy(const CVexlorView* pane, Qt::Orientation orientation, int pixels);

    CVexlorView* ActivePane() const { return active_; }
    // Makes `pane` the active one and gives it the focus, for `reason`: a
    // pane reached by keyboard (F6) shows that it has the focus.
    void SetActivePane(CVexlorView* pane, Qt::FocusReason reason = Qt::MouseFocusReason);
    // The next or previous shown pane, row by row, wrapping around.
    void ActivateNextPane(bool previous);

    int SplitBarWidth() const;
    // Names each scroll bar after the two panes it serves, as they are named now.
    void NameScrollBars();
    // Repaints the edge around `pane`, which shows whether it has the keyboard's focus.
    void UpdatePaneEdge(const CVexlorView* pane);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint CellOf(const CVexlorView* pane) const;  // (column, row)
    void OnBarAction(Qt::Orientation orientation, int index, int action);
    void ScrollPanes(Qt::Orientation orientation, int index, QAbstractSlider::SliderAction action, int thumb);
    void UpdateBarCursor(QPoint at);

    std::array<std::array<CVexlorView*, 2>, 2> panes_{};  // [row][column]
    std::array<SplitterTrack, 2> columns_{}, rows_{};
    SplitterAxis across_, down_;
    std::array<QScrollBar*, 2> horizontal_{}, vertical_{};
    CVexlorView* active_ = nullptr;
    bool draggingColumn_ = false, draggingRow_ = false;
    QPoint dragOffset_;
};
