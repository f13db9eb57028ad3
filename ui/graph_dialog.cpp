#include "graph_dialog.h"

#include <QPainter>
#include <QWidget>

#include "canvas_scaling.h"
#include "dialog_units.h"
#include "histograms.h"
#include "image_surface.h"
#include "view_module.h"

namespace {

class PlotArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The loaded image's counts: counted once per load, whatever the repaints.
        painter.drawImage(0, 0, CGraphRGB::RenderGraph(LoadedHistograms(), size()));
    }
};

}  // namespace

CGraphRGB::CGraphRGB(QWidget* owner) : QDialog(owner) {
    setModal(true);
    BuildDialog(*this, GraphDialogResource(), [this](QWidget* parent) {
        m_graphFrame = new PlotArea(parent);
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
