#include "vexlor_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>

#include "static_splitter.h"
#include "vexlor_doc.h"

CVexlorView::CVexlorView(CVexlorDoc& doc, StaticSplitter& splitter)
    : QWidget(&splitter), doc_(doc), splitter_(splitter) {
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);  // the erase step and the drawing cover every pixel
}

void CVexlorView::SetScrollSizes(QSize total) {
    if (total == total_) return;
    total_ = total;
    ScrollTo(position_);
    UpdateScrollBars();
}

QPoint CVexlorView::MaxPosition() const {
    return {std::max(0, total_.width() - width()), std::max(0, total_.height() - height())};
}

void CVexlorView::ScrollTo(QPoint position) {
    const QPoint max = MaxPosition();
    const QPoint clamped(std::clamp(position.x(), 0, max.x()), std::clamp(position.y(), 0, max.y()));
    if (clamped == position_) return;
    position_ = clamped;
    update();
}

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
    UpdateScrollBars();
}

void CVexlorView::UpdateScrollBars() {
    const QPoint max = MaxPosition();
    const auto set = [](QScrollBar* bar, int maximum, int view, int line, int value) {
        if (!bar) return;
        const QSignalBlocker quiet(bar);
        bar->setRange(0, maximum);
        bar->setPageStep(std::max(1, view));  // the thumb shows the visible part
        bar->setSingleStep(std::max(1, line));
        bar->setValue(value);
        bar->setEnabled(maximum > 0);
    };
    set(splitter_.HorizontalBarOf(this), max.x(), width(), LineSize().width(), position_.x());
    set(splitter_.VerticalBarOf(this), max.y(), height(), LineSize().height(), position_.y());
}

void CVexlorView::OnInitialUpdate() {
    update();
    SetScrollSizes({100, 100});
}

void CVexlorView::OnDraw(QPainter&) {}

QColor CVexlorView::WindowColour() const { return palette().color(QPalette::Base); }

void CVexlorView::OnEraseBkgnd(QPainter& painter) { painter.fillRect(rect(), WindowColour()); }

void CVexlorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    OnEraseBkgnd(painter);
    painter.translate(-position_);
    OnDraw(painter);
}

void CVexlorView::resizeEvent(QResizeEvent*) {
    ScrollTo(position_);
    UpdateScrollBars();
}

void CVexlorView::mousePressEvent(QMouseEvent* event) {
    splitter_.SetActivePane(this);
    QWidget::mousePressEvent(event);
}

void CVexlorView::wheelEvent(QWheelEvent* event) {
    const QPoint steps = event->angleDelta() / 120;
    const bool across = steps.y() == 0 || (event->modifiers() & Qt::ShiftModifier);
    const int notches = across ? (steps.x() ? steps.x() : steps.y()) : steps.y();
    if (notches == 0) return;
    // Three lines a notch, as the other pane of the row or column sees it too.
    const auto action = notches < 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub;
    for (int i = 0; i < 3 * std::abs(notches); ++i) splitter_.Scroll(this, across ? Qt::Horizontal : Qt::Vertical, action);
    event->accept();
}

void CVexlorView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CVexlorView::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    event->acceptProposedAction();
    OnDropFiles(paths);
}

void CVexlorView::OnDropFiles(const QStringList& paths) {
    window()->raise();
    window()->activateWindow();
    std::vector<std::string> files;
    for (const QString& path : paths) files.push_back(QFile::encodeName(path).toStdString());
    OpenDroppedFiles(doc_, files);
}
