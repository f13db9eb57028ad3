// SPDX-License-Identifier: MIT
#include "distribution_plot.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <array>
#include <vector>

#include "graph_dialog.h"
#include "analysis/histograms.h"

namespace {

// Paints the histogram curves and offers the same counts to screen readers as a tree:
// PlotAccessible is the list, its children are CurveEntry items in kCurves order, and theirs are
// ValueEntry lines. The first plot constructed installs PlotFactory, through which Qt obtains the
// root. Entries are made only when child asks for them, and MadeChildren keeps their ids until the
// parent goes. The widget and the entries refer to the histograms without owning them, so these
// must outlive both.
struct Curve {
    const char* name;
    HistogramBins ImageHistograms::*bins;
};
// In the order the dialog draws them.
constexpr std::array<Curve, 4> kCurves = {{
    {"青", &ImageHistograms::blue},
    {"緑", &ImageHistograms::green},
    {"赤", &ImageHistograms::red},
    {"輝度", &ImageHistograms::brightness},
}};

QString Number(double value) {
    // Two decimals always include a point, so stripping zeros stops there at the latest: "100.00"
    // becomes "100." and then "100", and "12.50" becomes "12.5".
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

// "赤: 最小 0、最大 30、平均 15、最頻 0"; a curve with no pixels says so.
QString Summary(const char* name, const HistogramBins& bins) {
    std::uint64_t total = 0, weighted = 0;
    // Minus one marks that no filled bin has been met yet; the first one sets least, and each
    // later one moves most.
    int least = -1, most = -1, mode = 0;
    for (int value = 0; value < 256; ++value) {
        if (bins[value] <= 0) continue;
        const auto count = static_cast<std::uint64_t>(bins[value]);
        if (least < 0) least = value;
        most = value;
        total += count;
        weighted += count * static_cast<std::uint64_t>(value);
        // Only a larger count moves the mode, so a tie goes to the smaller value: equal counts at
        // 0 and 30 give mode 0 and mean 15.
        if (bins[value] > bins[mode]) mode = value;
    }
    const QString curve = QString::fromUtf8(name);
    // Returns before the mean is worked out, which would divide by zero.
    if (total == 0) return curve + QStringLiteral(": 画素なし");
    return QStringLiteral("%1: 最小 %2、最大 %3、平均 %4、最頻 %5")
        .arg(curve)
        .arg(least)
        .arg(most)
        .arg(Number(static_cast<double>(weighted) / static_cast<double>(total)))
        .arg(mode);
}

// Interfaces made on demand below a list, as Qt's item views make theirs:
// registered by id, and deleted by id when the list goes.
class MadeChildren {
public:
    // Deleting a curve's interface also destroys its own MadeChildren, so the value lines below it
    // go with it.
    ~MadeChildren() {
        for (const QAccessible::Id id : ids_) {
            if (id) QAccessible::deleteAccessibleInterface(id);
        }
    }
    // The first valid index fixes the number of slots, so count must not grow afterwards. An index
    // outside 0 to count - 1 gives null, and then make is not called. Asking twice for one index
    // returns the same interface.
    template <typename Make>
    QAccessibleInterface* At(int index, int count, Make make) const {
        if (index < 0 || index >= count) return nullptr;
        if (ids_.empty()) ids_.resize(static_cast<std::size_t>(count), 0);
        QAccessible::Id& id = ids_[static_cast<std::size_t>(index)];
        if (!id) id = QAccessible::registerAccessibleInterface(make());
        return QAccessible::accessibleInterface(id);
    }
    // Looks only among the children made so far and makes none, so an unknown interface gives -1.
    int IndexOf(const QAccessibleInterface* child) const {
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            if (ids_[i] && QAccessible::accessibleInterface(ids_[i]) == child) return static_cast<int>(i);
        }
        return -1;
    }

private:
    // Mutable because Qt asks for children through const methods, which fill this in on demand.
    mutable std::vector<QAccessible::Id> ids_;
};

// One value's count: a line of text with no widget of its own.
class ValueEntry : public QAccessibleInterface {
public:
    ValueEntry(QAccessibleInterface* parent, QString name) : parent_(parent), name_(std::move(name)) {}

    bool isValid() const override { return true; }
    // No QObject stands behind a line, so its window and rectangle are asked of the parent, and
    // the chain ends at the plot widget.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return parent_->window(); }
    QAccessibleInterface* parent() const override { return parent_; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? name_ : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return parent_->rect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = true;
        return s;
    }

private:
    QAccessibleInterface* parent_;
    QString name_;
};

// A curve: its summary, and below it the count of each of the 256 values.
class CurveEntry : public ValueEntry {
public:
    // The summary is worked out once, when the entry is made, while bins_ remains a reference for
    // the value lines.
    CurveEntry(QAccessibleInterface* parent, const Curve& curve, const HistogramBins& bins)
        : ValueEntry(parent, Summary(curve.name, bins)), bins_(bins) {}

    int childCount() const override { return 256; }
    QAccessibleInterface* child(int value) const override {
        return values_.At(value, childCount(), [this, value] {
            // The const_cast is needed because child is const but an entry keeps a plain pointer
            // to its parent, which it does not own.
            return new ValueEntry(const_cast<CurveEntry*>(this), QStringLiteral("%1: %2 画素").arg(value).arg(bins_[value]));
        });
    }
    int indexOfChild(const QAccessibleInterface* child) const override { return values_.IndexOf(child); }

private:
    const HistogramBins& bins_;
    MadeChildren values_;
};

class PlotAccessible : public QAccessibleWidget {
public:
    explicit PlotAccessible(DistributionPlot* plot) : QAccessibleWidget(plot, QAccessible::List) {}

    // With no counts there are no children, so At returns null before the code in child can follow
    // the null pointer.
    int childCount() const override { return Plot()->Counts() ? static_cast<int>(kCurves.size()) : 0; }
    QAccessibleInterface* child(int index) const override {
        return curves_.At(index, childCount(), [this, index] {
            const Curve& curve = kCurves[static_cast<std::size_t>(index)];
            return new CurveEntry(const_cast<PlotAccessible*>(this), curve, Plot()->Counts()->*curve.bins);
        });
    }
    int indexOfChild(const QAccessibleInterface* child) const override { return curves_.IndexOf(child); }
    // The entries all report the whole plot's rectangle, so a point cannot pick one of them.
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

private:
    const DistributionPlot* Plot() const { return static_cast<const DistributionPlot*>(widget()); }
    MadeChildren curves_;
};

QAccessibleInterface* PlotFactory(const QString& className, QObject* object) {
    auto* plot = qobject_cast<DistributionPlot*>(object);
    // Null for anything else leaves the object to Qt's other factories.
    return className == QLatin1String("DistributionPlot") && plot ? new PlotAccessible(plot) : nullptr;
}

}  // namespace

DistributionPlot::DistributionPlot(QWidget* parent, const ImageHistograms* counts) : QWidget(parent), counts_(counts) {
    // A static initialiser runs once, so further plots do not install the factory again.
    static const bool kInstalled = (QAccessible::installFactory(PlotFactory), true);
    (void)kInstalled;
    setAccessibleName(QStringLiteral("分布"));
    setAccessibleDescription(counts ? QStringLiteral("青、緑、赤の値と輝度のヒストグラムの曲線。曲線ごとに値ごとの画素数を読めます")
                                    : QStringLiteral("画像が読み込まれていないため、曲線はありません"));
}

void DistributionPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The graph is rendered anew at each paint, in the widget's current size.
    painter.drawImage(0, 0, CGraphRGB::RenderGraph(counts_, size()));
}
