#include "view_module.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <list>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "image_surface.h"
#include "vexlor_view.h"

namespace {

constexpr int kTileSide = 256;
// Tiles kept at most (256 KB each): four panes on a 4K screen need 160.
constexpr std::size_t kTileBudget = 384;
// Fewer missing tiles than this are computed on the painting thread alone.
constexpr std::size_t kTilesForThreads = 8;

struct TileKey {
    int pane, column, row;
    bool operator==(const TileKey&) const = default;
};
struct TileHash {
    std::size_t operator()(const TileKey& k) const {
        return std::hash<std::uint64_t>{}((std::uint64_t(k.pane) << 60) ^ (std::uint64_t(k.column) << 30) ^ std::uint64_t(k.row));
    }
};

// The module's state, written only by the functions of this file.
struct ViewState {
    ImageParams snapshot;  // the view module's copy of the image record
    ColorMode mode = ColorMode::None;
    bool loaded = false;                      // a snapshot has been taken
    std::optional<ImageHistograms> counts;   // of the snapshot, once asked for
    std::array<PaneSurface, 4> surfaces;
    // Computed tiles, the most recently drawn first.
    std::list<std::pair<TileKey, QImage>> tiles;
    std::unordered_map<TileKey, std::list<std::pair<TileKey, QImage>>::iterator, TileHash> tileAt;
};
ViewState state;

void DropTiles(int pane) {
    for (auto it = state.tiles.begin(); it != state.tiles.end();) {
        if (it->first.pane == pane) {
            state.tileAt.erase(it->first);
            it = state.tiles.erase(it);
        } else {
            ++it;
        }
    }
}

QRect TileRect(const TileKey& key, QSize size) {
    return QRect(key.column * kTileSide, key.row * kTileSide, kTileSide, kTileSide).intersected(QRect(QPoint(0, 0), size));
}

// Computes a tile's pixels with the pane's fill, from the snapshot's rows.
void ComputeTile(PlaneFill fill, const QRect& rect, QImage& tile) {
    ImageParams part = state.snapshot;
    part.pixels += static_cast<std::ptrdiff_t>(rect.y()) * part.rowBytes + static_cast<std::ptrdiff_t>(rect.x()) * 3;
    part.width = rect.width();
    part.height = rect.height();
    fill(part, ImageSurface(tile));
}

// The tiles of `pane` that meet `area`, computed where missing, most recently
// used first in the cache.
std::vector<std::pair<QRect, QImage*>> TilesFor(int pane, const QRect& area) {
    const PaneSurface& surface = state.surfaces[static_cast<std::size_t>(pane)];
    std::vector<std::pair<QRect, QImage*>> shown;
    std::vector<std::pair<QRect, QImage*>> missing;
    const QRect visible = area.intersected(QRect(QPoint(0, 0), surface.size));
    if (visible.isEmpty()) return shown;
    for (int row = visible.top() / kTileSide; row <= visible.bottom() / kTileSide; ++row) {
        for (int column = visible.left() / kTileSide; column <= visible.right() / kTileSide; ++column) {
            const TileKey key{pane, column, row};
            const QRect rect = TileRect(key, surface.size);
            auto found = state.tileAt.find(key);
            if (found == state.tileAt.end()) {
                state.tiles.emplace_front(key, QImage(rect.size(), QImage::Format_RGB32));
                state.tileAt[key] = state.tiles.begin();
                if (!state.tiles.front().second.isNull()) missing.emplace_back(rect, &state.tiles.front().second);
            } else {
                state.tiles.splice(state.tiles.begin(), state.tiles, found->second);  // now the most recent
            }
            shown.emplace_back(rect, &state.tiles.front().second);
        }
    }
    // Many missing tiles (a large pane, a colour command) share the cores.
    const std::size_t workers = missing.size() < kTilesForThreads
                                    ? 1
                                    : std::min<std::size_t>(missing.size(), std::max(1u, std::thread::hardware_concurrency()));
    const auto compute = [&](std::size_t first) {
        for (std::size_t i = first; i < missing.size(); i += workers) ComputeTile(surface.fill, missing[i].first, *missing[i].second);
    };
    std::vector<std::thread> helpers;
    for (std::size_t w = 1; w < workers; ++w) helpers.emplace_back(compute, w);
    compute(0);
    for (std::thread& helper : helpers) helper.join();
    // Beyond the budget the least recently drawn go, never the ones just drawn.
    while (state.tiles.size() > std::max(kTileBudget, shown.size())) {
        state.tileAt.erase(state.tiles.back().first);
        state.tiles.pop_back();
    }
    return shown;
}

}  // namespace

const ImageParams& ViewSnapshot() { return state.snapshot; }
ColorMode CurrentColorMode() { return state.mode; }
const PaneSurface& GetPaneSurface(int pane) { return state.surfaces[static_cast<std::size_t>(pane)]; }

void PaintPaneSurface(int pane, QPainter& painter, const QRect& area, qreal ratio) {
    const PaneSurface& surface = state.surfaces[static_cast<std::size_t>(pane)];
    if (!surface.exists || surface.size.isEmpty()) return;
    if (!surface.fill) {
        const QRect white = area.intersected(QRect(QPoint(0, 0), surface.size));
        painter.fillRect(QRectF(QPointF(white.topLeft()) / ratio, QSizeF(white.size()) / ratio), Qt::white);
        return;
    }
    for (const auto& [rect, tile] : TilesFor(pane, area)) {
        // Nobody else holds the tile, so marking its ratio does not copy it.
        tile->setDevicePixelRatio(ratio);
        painter.drawImage(QPointF(rect.topLeft()) / ratio, *tile);
    }
}

QImage PanePicture(int pane, const QRect& area) {
    QImage picture(area.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.translate(-area.topLeft());
    PaintPaneSurface(pane, painter, area, 1.0);
    return picture;
}

const ImageHistograms* LoadedHistograms() {
    if (!state.loaded) return nullptr;
    if (!state.counts) state.counts = CountHistograms(state.snapshot);
    return &*state.counts;
}

void TakeImageSnapshot(const ImageParams& image) {
    state.snapshot = image;
    state.snapshot.loaded = 0;
    state.mode = ColorMode::None;
    state.loaded = true;
    state.counts.reset();
}

void RebuildPaneSurface(int pane, CVexlorView& view) {
    ReleasePaneSurface(pane);
    PaneSurface& surface = state.surfaces[static_cast<std::size_t>(pane)];
    surface.size = QSize(std::max(state.snapshot.width, 0), std::max(state.snapshot.height, 0));
    surface.fill = pane == kTopLeftPane ? FillSourceImage : nullptr;
    surface.exists = 1;
    view.SetScrollSizes(surface.size);
}

void ReleasePaneSurface(int pane) {
    DropTiles(pane);
    PaneSurface& surface = state.surfaces[static_cast<std::size_t>(pane)];
    surface = PaneSurface{};
}

void FillColorModePanes(ColorMode mode) {
    state.mode = mode;
    const std::pair<PlanePane, PaneIndex> planes[] = {{PlanePane::TopRight, kTopRightPane},
                                                      {PlanePane::BottomLeft, kBottomLeftPane},
                                                      {PlanePane::BottomRight, kBottomRightPane}};
    for (const auto& [plane, pane] : planes) {
        PaneSurface& surface = state.surfaces[pane];
        if (!surface.exists) continue;
        DropTiles(pane);
        surface.fill = PlaneFillFor(mode, plane);
    }
}
