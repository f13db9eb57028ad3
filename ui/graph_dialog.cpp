// SPDX-License-Identifier: MIT
#include "graph_dialog.h"

#include "analysis/canvas_scaling.h"
#include "dialog_units.h"
#include "distribution_plot.h"
#include "analysis/histograms.h"
#include "image_surface.h"


// Copies the counts it is given, so the plot is handed the dialog's own copy rather than the
// caller's. The static renderer needs no dialog: it draws on a fixed canvas and stretches that.
CGraphRGB::CGraphRGB(QWidget* owner, const ImageHistograms* counts) : QDialog(owner) {
    if (counts) counts_ = *counts;
    setModal(true);
    BuildDialog(*this, GraphDialogResource(), [this](QWidget* parent) {
        m_graphFrame = new DistributionPlot(parent, counts_ ? &*counts_ : nullptr);
        return m_graphFrame;
    });
}

QImage CGraphRGB::RenderGraph(const ImageHistograms* counts, QSize size) {
    QImage canvas(256, 256, QImage::Format_RGB32);
    DrawHistogramCanvas(counts, ImageSurface(canvas));
    // At least 1 x 1: a size of 0 x 5 becomes 1 x 5.
    QImage shown(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    StretchAndCombine(ImageSurface(canvas), ImageSurface(shown));
    return shown;
}
