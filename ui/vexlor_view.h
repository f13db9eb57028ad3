// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractSlider>
#include <QPoint>
#include <QSize>
#include <QWidget>
#include <string>
#include <vector>

class CVexlorDoc;
class QPainter;
class QScrollBar;
class StaticSplitter;

// A scroll view of the document, one unit per device pixel, so that an image
// pixel is a screen pixel also on a high-density screen. It has no scroll bars
// of its own: the splitter's shared bars drive it and show its extent. It takes
// files dropped on it. Its own drawing draws nothing.
class CVexlorView : public QWidget {
    Q_OBJECT
public:
    CVexlorView(CVexlorDoc& doc, StaticSplitter& splitter);

    // The scroll extent; per axis a page is a tenth of it and a line a tenth
    // of a page, in integer division.
    void SetScrollSizes(QSize total);
    QSize TotalSize() const { return total_; }
    QPoint ScrollPosition() const { return position_; }
    QSize PageSize() const { return {total_.width() / 10, total_.height() / 10}; }
    QSize LineSize() const { return {PageSize().width() / 10, PageSize().height() / 10}; }
    // The client area in device pixels, the unit of the extent and the position.
    QSize ViewSize() const;

    // A scroll action from a shared bar, taken by this pane's own extent.
    void OnScroll(Qt::Orientation orientation, QAbstractSlider::SliderAction action, int thumbPosition);
    // Sets the shared bars to this pane's extent, view size and position.
    void UpdateScrollBars();

    virtual void OnInitialUpdate();
    // The document changed (a load, a colour command): repaint.
    virtual void OnUpdate();
    // Loads the first of the dropped files (paths as bytes) that can be loaded.
    void OnDropFiles(const std::vector<std::string>& paths);
    // As desktops do, the focus shows only to those who moved it by keyboard.
    bool ShowsKeyboardFocus() const { return keyboardFocus_ && hasFocus(); }

protected:
    virtual void OnDraw(QPainter& painter);
    // Paints what the drawing will not cover, in client coordinates.
    virtual void OnEraseBkgnd(QPainter& painter);
    // The window colour behind a pane.
    QColor WindowColour() const;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Arrows scroll a line, Page Up and Page Down a page, Home and End to the
    // start and the end, through the shared bars as the wheel does.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ScrollTo(QPoint position);
    QPoint MaxPosition() const;

    CVexlorDoc& doc_;
    StaticSplitter& splitter_;
    QSize total_{0, 0};
    QPoint position_{0, 0};
    QPoint wheelRemainder_{0, 0};  // eighths of a degree not yet turned into lines
    bool keyboardFocus_ = false;   // the focus came by keyboard
};
