#include "graph_dialog.h"

#include <QPainter>
#include <QWidget>

#include "dialog_units.h"
#include "histograms.h"
#include "image_surface.h"
#include "image_params.h"
#include "vexlor_doc.h"
#include "canvas_scaling.h"

namespace {

class PlotArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The dialog's copy of the master record, taken at every paint.
        const ImageParams image = g_imageParams;
        painter.drawImage(0, 0, CGraphRGB::RenderGraph(image, size()));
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

QImage CGraphRGB::RenderGraph(const ImageParams& image, QSize size) {
    QImage canvas(256, 256, QImage::Format_RGB32);
    RenderHistogramCanvas(image, ImageSurface(canvas));
    QImage shown(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    StretchAndCombine(ImageSurface(canvas), ImageSurface(shown));
    return shown;
}
