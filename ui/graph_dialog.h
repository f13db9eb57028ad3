// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <optional>

#include "analysis/histograms.h"

// The distribution dialog: the blue, green, red and brightness histograms of
// the loaded image as curves, drawn from the counts it is given.
class CGraphRGB : public QDialog {
    Q_OBJECT
public:
    // `counts`: the loaded image's histograms; null before any load.
    CGraphRGB(QWidget* owner, const ImageHistograms* counts);

    // The plot area (control IDC_GRAPH_FRAME).
    QWidget* GraphFrame() const { return m_graphFrame; }
    // What the plot area shows at `size` for these counts (null: no image):
    // the 256 x 256 canvas with the curves, scaled on each axis so that no
    // curve pixel is lost.
    static QImage RenderGraph(const ImageHistograms* counts, QSize size);

private:
    QWidget* m_graphFrame = nullptr;
    std::optional<ImageHistograms> counts_;
};
