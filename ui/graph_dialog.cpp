#include "graph_dialog.h"

#include <QPainter>
#include <QWidget>

#include "dialog_units.h"
#include "histograms.h"
#include "image_params.h"
#include "stretch_and.h"

namespace {

// The dialog's copy of the master record, taken at every paint.
ImageParams graphSnapshot;

PixelSurface SurfaceOf(QImage& image) {
    return {reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(), image.bytesPerLine()};
}

class PlotArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, CGraphRGB::RenderGraph(size()));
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

QImage CGraphRGB::RenderGraph(QSize size) {
    graphSnapshot = g_imageParams;
    QImage canvas(256, 256, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    // A loaded record always holds its buffer; the check keeps it that way here too.
    if (graphSnapshot.loaded != 0 && graphSnapshot.pixels) {
        SurfaceCanvas surface(SurfaceOf(canvas));
        const ImageHistograms counts = CountHistograms(graphSnapshot);
        DrawChannelHistograms(surface, counts);
        DrawBrightnessHistogram(surface, counts);
    }
    QImage shown(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    StretchAndCombine(SurfaceOf(canvas), SurfaceOf(shown));
    return shown;
}
