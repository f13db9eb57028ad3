#include "view_module.h"

#include <array>

#include "image_surface.h"
#include "plane_fills.h"
#include "vexlor_view.h"

namespace {

// The module's state, written only by the functions of this file.
struct ViewState {
    ImageParams snapshot;  // the view module's copy of the image record
    ColorMode mode = ColorMode::None;
    std::array<PaneSurface, 4> surfaces;
    std::array<QImage, 4> reserved;  // made by ReservePaneSurfaces for the next rebuild
};
ViewState state;

// A fill may run only on a surface that holds the whole snapshot.
bool Fillable(const PaneSurface& pane) {
    return pane.exists && pane.image.width() == state.snapshot.width && pane.image.height() == state.snapshot.height;
}

}  // namespace

const ImageParams& ViewSnapshot() { return state.snapshot; }
ColorMode CurrentColorMode() { return state.mode; }
const PaneSurface& GetPaneSurface(int pane) { return state.surfaces[static_cast<std::size_t>(pane)]; }

const QImage& PaneImageAt(int pane, qreal ratio) {
    QImage& image = state.surfaces[static_cast<std::size_t>(pane)].image;
    image.setDevicePixelRatio(ratio);  // nobody else holds the image, so this does not detach
    return image;
}

void TakeImageSnapshot(const ImageParams& image) {
    state.snapshot = image;
    state.snapshot.loaded = 0;
    state.mode = ColorMode::None;
}

bool ReservePaneSurfaces(std::int32_t width, std::int32_t height) {
    const QSize size(std::max(width, 0), std::max(height, 0));
    for (std::size_t pane = 0; pane < state.surfaces.size(); ++pane) {
        QImage& made = state.reserved[pane];
        made = QImage();
        // The memory of a surface of the same size is reused: fresh pages cost more than the fill.
        const PaneSurface& held = state.surfaces[pane];
        if (size.isEmpty() || (held.exists && held.image.size() == size)) continue;
        made = QImage(size, QImage::Format_RGB32);
        if (made.isNull()) {
            state.reserved = {};
            return false;
        }
    }
    return true;
}

void RebuildPaneSurface(int pane, CVexlorView& view) {
    PaneSurface& surface = state.surfaces[static_cast<std::size_t>(pane)];
    QImage& made = state.reserved[static_cast<std::size_t>(pane)];
    const QSize size(std::max(state.snapshot.width, 0), std::max(state.snapshot.height, 0));
    if (made.size() == size && !made.isNull()) {
        surface.image = std::move(made);
        made = QImage();
    } else if (!surface.exists || surface.image.size() != size) {
        ReleasePaneSurface(pane);
        surface.image = QImage(size, QImage::Format_RGB32);
    }
    if (pane == kTopLeftPane) {
        if (!surface.image.isNull()) FillSourceImage(state.snapshot, ImageSurface(surface.image));
    } else {
        surface.image.fill(Qt::white);
    }
    view.SetScrollSizes(size);
    surface.exists = 1;
}

void ReleasePaneSurface(int pane) {
    PaneSurface& surface = state.surfaces[static_cast<std::size_t>(pane)];
    surface.image = QImage();
    surface.exists = 0;
}

void FillColorModePanes(ColorMode mode) {
    state.mode = mode;
    PaneSurface& source = state.surfaces[kTopLeftPane];
    if (Fillable(source)) FillSourceImage(state.snapshot, ImageSurface(source.image));
    const std::pair<PlanePane, PaneIndex> planes[] = {{PlanePane::TopRight, kTopRightPane},
                                                      {PlanePane::BottomLeft, kBottomLeftPane},
                                                      {PlanePane::BottomRight, kBottomRightPane}};
    for (const auto& [plane, pane] : planes) {
        const PlaneFill fill = PlaneFillFor(state.mode, plane);
        PaneSurface& surface = state.surfaces[pane];
        if (fill && Fillable(surface)) fill(state.snapshot, ImageSurface(surface.image));
    }
}
