// SPDX-License-Identifier: MIT
#include "vexlor_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>

#include "static_splitter.h"
#include "document/vexlor_doc.h"

// Scrolls one pane over an extent held in device pixels and turns keys, wheel, resize and dropped
// files into moves or document loads. Keys and wheel go out to the splitter, while OnScroll takes
// a scroll action and works out the new position from this pane's own sizes. Position changes pass
// through ScrollTo, which clamps and repaints but leaves the bars alone, so its callers run
// UpdateScrollBars afterwards. Painting erases first and then draws, and both steps are virtual.
CVexlorView::CVexlorView(CVexlorDoc& doc, StaticSplitter& splitter)
    : QWidget(&splitter), doc_(doc), splitter_(splitter) {
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);  // reached by Tab and F6 as well as by a click
    setAttribute(Qt::WA_OpaquePaintEvent);  // the erase step and the drawing cover every pixel
}

// A new extent repaints only if clamping moves the position, so a caller whose picture changed at
// the same position must call update() itself.
void CVexlorView::SetScrollSizes(QSize total) {
    if (total == total_) return;
    total_ = total;
    ScrollTo(position_);
    UpdateScrollBars();
}

// Qt gives the widget's size in logical units; at a ratio of 1.5 a width of 333 becomes 499.5 and
// rounds to 500 device pixels.
QSize CVexlorView::ViewSize() const {
    const qreal ratio = devicePixelRatioF();
    return {qRound(width() * ratio), qRound(height() * ratio)};
}

// An extent of 1000 in a view of 300 can scroll to 700. A view larger than the extent gives 0,
// never a negative, which std::clamp in ScrollTo needs as a valid upper bound.
QPoint CVexlorView::MaxPosition() const {
    const QSize view = ViewSize();
    return {std::max(0, total_.width() - view.width()), std::max(0, total_.height() - view.height())};
}

void CVexlorView::ScrollTo(QPoint position) {
    const QPoint max = MaxPosition();
    const QPoint clamped(std::clamp(position.x(), 0, max.x()), std::clamp(position.y(), 0, max.y()));
    if (clamped == position_) return;
    position_ = clamped;
    update();
}

// Targets may overshoot, since ScrollTo clamps them: with an extent 2000 high the page is 200, so
// a page up from 50 aims at -150 and lands on 0.
void CVexlorView::OnScroll(Qt::Orientation orientation, QAbstractSlider::SliderAction action, int thumbPosition) {
    const bool across = orientation == Qt::Horizontal;
    const int current = across ? position_.x() : position_.y();
    const int line = across ? LineSize().width() : LineSize().height();
    const int page = across ? PageSize().width() : PageSize().height();
    int target = current;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: target = current + line; break;
        case QAbstractSlider::SliderSingleStepSub: target = current - line; break;
        case QAbstractSlider::SliderPageStepAdd: target = current + page; break;
        case QAbstractSlider::SliderPageStepSub: target = current - page; break;
        case QAbstractSlider::SliderToMinimum: target = 0; break;
        case QAbstractSlider::SliderToMaximum: target = across ? MaxPosition().x() : MaxPosition().y(); break;
        case QAbstractSlider::SliderMove: target = thumbPosition; break;
        default: return;
    }
    ScrollTo(across ? QPoint(target, position_.y()) : QPoint(position_.x(), target));
    // Runs even when the position did not change, so that the bar goes back to the clamped value.
    UpdateScrollBars();
}

void CVexlorView::UpdateScrollBars() {
    const QPoint max = MaxPosition();
    const auto set = [](QScrollBar* bar, int maximum, int view, int line, int value) {
        if (!bar) return;
        // setRange and setValue would otherwise emit valueChanged, and the pane's own update would
        // come back as a scroll.
        const QSignalBlocker quiet(bar);
        // The range goes first because setValue clamps to it; a position beyond the old maximum
        // would be cut short.
        bar->setRange(0, maximum);
        bar->setPageStep(std::max(1, view));  // the thumb shows the visible part
        // An extent below 100 has a line size of 0 by integer division (99 / 10 / 10), so the
        // bar's step is held at 1 or more.
        bar->setSingleStep(std::max(1, line));
        bar->setValue(value);
        bar->setEnabled(maximum > 0);
    };
    const QSize view = ViewSize();
    set(splitter_.HorizontalBarOf(this), max.x(), view.width(), LineSize().width(), position_.x());
    set(splitter_.VerticalBarOf(this), max.y(), view.height(), LineSize().height(), position_.y());
}

void CVexlorView::OnInitialUpdate() {
    // Needed on its own, as SetScrollSizes may leave the position, and so the screen, untouched.
    update();
    SetScrollSizes({100, 100});
}

void CVexlorView::OnUpdate() { update(); }

// Overrides get a painter that is not shifted by the scroll position and works in logical units,
// so they apply both themselves.
void CVexlorView::OnDraw(QPainter&) {}

QColor CVexlorView::WindowColour() const { return palette().color(QPalette::Base); }

void CVexlorView::OnEraseBkgnd(QPainter& painter) { painter.fillRect(rect(), WindowColour()); }

void CVexlorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Must come before OnDraw: Qt clears nothing beneath an opaque widget, so pixels that neither
    // step covers would keep stale content.
    OnEraseBkgnd(painter);
    OnDraw(painter);
}

void CVexlorView::keyPressEvent(QKeyEvent* event) {
    const auto scroll = [this](Qt::Orientation orientation, QAbstractSlider::SliderAction action) {
        splitter_.Scroll(this, orientation, action);
    };
    switch (event->key()) {
        case Qt::Key_Up: scroll(Qt::Vertical, QAbstractSlider::SliderSingleStepSub); break;
        case Qt::Key_Down: scroll(Qt::Vertical, QAbstractSlider::SliderSingleStepAdd); break;
        case Qt::Key_Left: scroll(Qt::Horizontal, QAbstractSlider::SliderSingleStepSub); break;
        case Qt::Key_Right: scroll(Qt::Horizontal, QAbstractSlider::SliderSingleStepAdd); break;
        case Qt::Key_PageUp: scroll(Qt::Vertical, QAbstractSlider::SliderPageStepSub); break;
        case Qt::Key_PageDown: scroll(Qt::Vertical, QAbstractSlider::SliderPageStepAdd); break;
        case Qt::Key_Home:
            scroll(Qt::Vertical, QAbstractSlider::SliderToMinimum);
            scroll(Qt::Horizontal, QAbstractSlider::SliderToMinimum);
            break;
        case Qt::Key_End:
            scroll(Qt::Vertical, QAbstractSlider::SliderToMaximum);
            scroll(Qt::Horizontal, QAbstractSlider::SliderToMaximum);
            break;
        // Other keys go to the base class, which lets them travel on to the parent; returning here
        // skips the accept below.
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void CVexlorView::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    // Set before UpdatePaneEdge, so that ShowsKeyboardFocus already answers with the new state.
    // Focus that returns with window activation counts as not from the keyboard.
    keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    if (keyboardFocus_) splitter_.SetActivePane(this, reason);
    splitter_.UpdatePaneEdge(this);
    QWidget::focusInEvent(event);
}

void CVexlorView::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    splitter_.UpdatePaneEdge(this);
    QWidget::focusOutEvent(event);
}

void CVexlorView::resizeEvent(QResizeEvent*) {
    // A growing view lowers the maximum: at position 700 of an extent of 1000, a view grown from
    // 300 to 500 pulls the position back to 500.
    ScrollTo(position_);
    UpdateScrollBars();
}

void CVexlorView::mousePressEvent(QMouseEvent* event) {
    splitter_.SetActivePane(this);
    QWidget::mousePressEvent(event);
}

void CVexlorView::wheelEvent(QWheelEvent* event) {
    event->accept();
    // Shift turns a vertical wheel into a horizontal one.
    const auto oriented = [event](QPoint delta) {
        // A delta that already has a horizontal part is left as it is; with Shift, (0, 120)
        // becomes (120, 0).
        return (event->modifiers() & Qt::ShiftModifier) && delta.x() == 0 ? QPoint(delta.y(), 0) : delta;
    };
    // A touchpad that reports pixels scrolls by exactly that much.
    if (!event->pixelDelta().isNull()) {
        const QPoint pixels = oriented(event->pixelDelta()) * devicePixelRatioF();
        if (pixels.x() != 0) splitter_.ScrollBy(this, Qt::Horizontal, -pixels.x());
        if (pixels.y() != 0) splitter_.ScrollBy(this, Qt::Vertical, -pixels.y());
        // Leaves before the angle is added, so one movement is not counted twice.
        return;
    }
    // Three lines a notch of 120 eighths of a degree, so a line per 40; the
    // rest waits for the next event, so that small movements add up.
    constexpr int kPerLine = 40;
    wheelRemainder_ += oriented(event->angleDelta());
    // Integer division drops the fraction, where dividing a QPoint would round. A delta of 50
    // gives one line and leaves 10; -50 gives minus one and leaves -10.
    const QPoint lines(wheelRemainder_.x() / kPerLine, wheelRemainder_.y() / kPerLine);
    wheelRemainder_ -= lines * kPerLine;
    const auto scroll = [this](Qt::Orientation orientation, int count) {
        // A positive delta means the wheel turned away from the user, which moves towards the
        // start.
        const auto action = count < 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub;
        for (int i = 0; i < std::abs(count); ++i) splitter_.Scroll(this, orientation, action);
    };
    scroll(Qt::Horizontal, lines.x());
    scroll(Qt::Vertical, lines.y());
}

// The program only reads, so a drop is always a copy: no drag source ever
// deletes the file it offered.
void CVexlorView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls() || !(event->possibleActions() & Qt::CopyAction)) return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CVexlorView::dropEvent(QDropEvent* event) {
    // The path's bytes as the drag source encoded them: a name that is not
    // UTF-8 would not survive the trip through a QString.
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Decoding to bytes turns %E9 into the single byte 0xE9. URLs that are not local files are
        // skipped, so the list may end up empty.
        if (url.isLocalFile()) paths.push_back(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
    }
    if (!(event->possibleActions() & Qt::CopyAction)) return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Opened from the event loop, after the drop has been answered: the
    // program the files came from does not wait for our message boxes.
    QMetaObject::invokeMethod(this, [this, paths] { OnDropFiles(paths); }, Qt::QueuedConnection);
}

void CVexlorView::OnDropFiles(const std::vector<std::string>& paths) {
    window()->raise();
    window()->activateWindow();
    OpenDroppedFiles(doc_, paths);
}
