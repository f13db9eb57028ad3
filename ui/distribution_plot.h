// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

struct ImageHistograms;

// The distribution dialog's plot area: draws the curves, and gives screen
// readers the numbers behind them, a list of the four curves (blue, green,
// red, brightness), each named with its range, mean and most frequent value,
// each holding the count of every value.
class DistributionPlot : public QWidget {
    Q_OBJECT
public:
    // `counts`: the dialog's, null before any load.
    DistributionPlot(QWidget* parent, const ImageHistograms* counts);
    const ImageHistograms* Counts() const { return counts_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ImageHistograms* counts_;
};
