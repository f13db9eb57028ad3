// SPDX-License-Identifier: MIT
#include "graph_dialog.h"

#include <QPainter>
#include <QWidget>

#include "canvas_scaling.h"
#include "dialog_units.h"
#include "histograms.h"
#include "image_surface.h"

namespace {

class PlotArea : public QWidget {
public:
    PlotArea(QWidget* parent, const ImageHistograms* counts) : QWidget(parent), counts_(counts) {
        setAccessibleName(QStringLiteral("分布"));
        setAccessibleDescription(QStringLiteral("青、緑、赤の値と輝度のヒストグラムの曲線"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, CGraphRGB::RenderGraph(counts_, size()));
    }

private:
    const ImageHistograms* counts_;  // the dialog's, null before any load
};

}  // namespace

CGraphRGB::CGraphRGB(QWidget* owner, const ImageHistograms* counts) : QDialog(owner) {
    if (counts) counts_ = *counts;
    setModal(true);
    BuildDialog(*this, GraphDialogResource(), [this](QWidget* parent) {
        m_graphFrame = new PlotArea(parent, counts_ ? &*counts_ : nullptr);
        return m_graphFrame;
    });
}

QImage CGraphRGB::RenderGraph(const ImageHistograms* counts, QSize size) {
    QImage canvas(256, 256, QImage::Format_RGB32);
    DrawHistogramCanvas(counts, ImageSurface(canvas));
    QImage shown(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    StretchAndCombine(ImageSurface(canvas), ImageSurface(shown));
    return shown;
}
