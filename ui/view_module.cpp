#include "view_module.h"

#include <array>

#include "image_surface.h"
#include "plane_fills.h"
#include "vexlor_view.h"

namespace {
ImageParams snapshot;
std::int32_t colorMode = 0;
std::array<PaneSurface, 4> surfaces;
std::array<QImage, 4> reserved;  // made by ReservePaneSurfaces for the next rebuild

// A fill may run only on a surface that holds the whole snapshot.
bool Fillable(const PaneSurface& pane) {
    return pane.exists && pane.image.width() == snapshot.width && pane.image.height() == snapshot.height;
}
}  // namespace

const ImageParams& ViewSnapshot() { return snapshot; }
std::int32_t ColorMode() { return colorMode; }
const PaneSurface& GetPaneSurface(int pane) { return surfaces[static_cast<std::size_t>(pane)]; }

const QImage& PaneImageAt(int pane, qreal ratio) {
    QImage& image = surfaces[static_cast<std::size_t>(pane)].image;
    image.setDevicePixelRatio(ratio);  // nobody else holds the image, so this does not detach
    return image;
}

void TakeImageSnapshot() {
    snapshot = g_imageParams;
    snapshot.loaded = 0;
    colorMode = 0;
}

bool ReservePaneSurfaces(std::int32_t width, std::int32_t height) {
    const QSize size(std::max(width, 0), std::max(height, 0));
    for (std::size_t pane = 0; pane < surfaces.size(); ++pane) {
        reserved[pane] = QImage();
        // The memory of a surface of the same size is reused: fresh pages cost more than the fill.
        if (size.isEmpty() || (surfaces[pane].exists && surfaces[pane].image.size() == size)) continue;
        reserved[pane] = QImage(size, QImage::Format_RGB32);
        if (reserved[pane].isNull()) {
            reserved = {};
            return false;
        }
    }
    return true;
}

void RebuildPaneSurface(int pane, CVexlorView& view) {
    PaneSurface& surface = surfaces[static_cast<std::size_t>(pane)];
    QImage& made = reserved[static_cast<std::size_t>(pane)];
    const QSize size(std::max(snapshot.width, 0), std::max(snapshot.height, 0));
    if (made.size() == size && !made.isNull()) {
        surface.image = std::move(made);
        made = QImage();
    } else if (!surface.exists || surface.image.size() != size) {
        ReleasePaneSurface(pane);
        surface.image = QImage(size, QImage::Format_RGB32);
    }
    if (pane == kTopLeftPane) {
        if (!surface.image.isNull()) FillSourceImage(snapshot, ImageSurface(surface.image));
    } else {
        surface.image.fill(Qt::white);
    }
    view.SetScrollSizes(size);
    surface.exists = 1;
}

void ReleasePaneSurface(int pane) {
    PaneSurface& surface = surfaces[static_cast<std::size_t>(pane)];
    surface.image = QImage();
    surface.exists = 0;
}

void FillColorModePanes(std::int32_t mode) {
    colorMode = mode;
    if (Fillable(surfaces[kTopLeftPane])) FillSourceImage(snapshot, ImageSurface(surfaces[kTopLeftPane].image));
    const std::pair<PlanePane, PaneIndex> planes[] = {{PlanePane::TopRight, kTopRightPane},
                                                      {PlanePane::BottomLeft, kBottomLeftPane},
                                                      {PlanePane::BottomRight, kBottomRightPane}};
    for (const auto& [plane, pane] : planes) {
        const PlaneFill fill = PlaneFillFor(colorMode, plane);
        if (fill && Fillable(surfaces[pane])) fill(snapshot, ImageSurface(surfaces[pane].image));
    }
}
