// SPDX-License-Identifier: MIT
#include "pane_model.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "document/document_ui.h"
#include "image_surface.h"
#include "vexlor_view.h"
#include "analysis/work_pool.h"

namespace {

constexpr int kTileSide = TileCache::kSide;
// Tiles kept at most (256 KB each): four panes on a 4K screen need 160.
constexpr std::size_t kTileBudget = 384;
// Fewer missing tiles than this are computed on the painting thread alone.
constexpr std::size_t kTilesForThreads = 8;
// How long the window must be idle after a paint before tiles are computed ahead.
constexpr int kIdleMs = 20;

// The tiles that cover the screen, in device pixels.
std::size_t ScreenfulOfTiles() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize pixels = screen ? screen->size() * screen->devicePixelRatio() : QSize(1920, 1080);
    return static_cast<std::size_t>((pixels.width() + kTileSide - 1) / kTileSide) * ((pixels.height() + kTileSide - 1) / kTileSide);
}

// The columns and rows of the tiles that meet a picture area (not empty).
struct TileSpan {
    int left, top, right, bottom;
};
TileSpan TilesMeeting(const QRect& area) {
    return {area.left() / kTileSide, area.top() / kTileSide, area.right() / kTileSide, area.bottom() / kTileSide};
}

QRect TileRect(int column, int row, QSize size) {
    return QRect(column * kTileSide, row * kTileSide, kTileSide, kTileSide).intersected(QRect(QPoint(0, 0), size));
}

}  // namespace

PaneModel::PaneModel(WorkPool& pool, DocumentUi& ui) : pool_(pool), ui_(ui), tiles_(kTileBudget) {
    ahead_.setSingleShot(true);
    QObject::connect(&ahead_, &QTimer::timeout, [this] { ComputeAhead(); });
}

void PaneModel::ComputeTiles(int pane, const TileRects& tiles) {
    const PlaneFill fill = Surface(pane).fill;
    const ImageParams& image = snapshot_.params;
    pool_.Run(
        tiles.size(),
        [&](std::size_t i) {
            const QRect& rect = tiles[i].first;
            fill(SubImage(image, rect.x(), rect.y(), rect.width(), rect.height()), ImageSurface(tiles[i].second->image));
        },
        tiles.size() < kTilesForThreads ? 1 : pool_.Threads());
    for (const auto& [rect, tile] : tiles) tiles_.MarkCurrent(*tile);
}

void PaneModel::ComputeAhead() {
    // The tiles of each pane's next view, nearest first, that are missing and
    // fit the budget beside those kept.
    std::vector<std::pair<TileCache::Key, QRect>> wanted;
    for (int pane = 0; pane < 4; ++pane) {
        const PaneSurface& surface = Surface(pane);
        const QRect view = shown_[static_cast<std::size_t>(pane)];
        if (!surface.exists || !surface.fill || view.isEmpty()) continue;
        QPoint move = lastMove_[static_cast<std::size_t>(pane)];
        if (move.isNull()) move = QPoint(0, std::max(1, surface.page.height()));  // unmoved: readers go a page down first
        // Where another move like the last would go, at least a screenful on:
        // a page of a large picture (a tenth of it) goes further than that.
        const auto on = [](int moved, int screen) { return moved == 0 ? 0 : (moved > 0 ? 1 : -1) * std::max(std::abs(moved), screen); };
        const QRect next = view.translated(on(move.x(), view.width()), on(move.y(), view.height()))
                               .intersected(QRect(QPoint(0, 0), surface.size));
        if (next.isEmpty()) continue;
        const TileSpan span = TilesMeeting(next);
        for (int row = span.top; row <= span.bottom; ++row) {
            for (int column = span.left; column <= span.right; ++column) {
                const TileCache::Key key{pane, column, row};
                if (!tiles_.Ready(key)) wanted.emplace_back(key, TileRect(column, row, surface.size));
            }
        }
    }
    // A few tiles a step, so that the window answers the user between steps;
    // new ones only within the budget, beside those kept.
    const std::size_t room = tiles_.Budget() > tiles_.Size() ? tiles_.Budget() - tiles_.Size() : 0;
    const std::size_t step = std::min({wanted.size(), room, static_cast<std::size_t>(2 * pool_.Threads())});
    if (step == 0) return;
    tiles_.BeginUse();
    std::array<TileRects, 4> perPane;
    for (std::size_t i = 0; i < step; ++i) {
        const auto& [key, rect] = wanted[i];
        // Kept as the least recent, so that they never push out what is drawn.
        if (TileCache::Tile* tile = tiles_.Take(key, rect.size(), true)) perPane[static_cast<std::size_t>(key.pane)].emplace_back(rect, tile);
    }
    for (int pane = 0; pane < 4; ++pane) ComputeTiles(pane, perPane[static_cast<std::size_t>(pane)]);
    if (wanted.size() > step && room > step) ahead_.start(0);
}

PaneModel::TileRects PaneModel::TilesFor(int pane, const QRect& area) {
    const PaneSurface& surface = Surface(pane);
    TileRects shown, missing;
    const QRect visible = area.intersected(QRect(QPoint(0, 0), surface.size));
    if (visible.isEmpty()) return shown;
    tiles_.BeginUse();
    const TileSpan span = TilesMeeting(visible);
    for (int row = span.top; row <= span.bottom; ++row) {
        for (int column = span.left; column <= span.right; ++column) {
            const QRect rect = TileRect(column, row, surface.size);
            TileCache::Tile* tile = tiles_.Take({pane, column, row}, rect.size());
            if (!tile) continue;  // no memory: not drawn, and asked for again at the next paint
            if (!tiles_.Current(*tile)) missing.emplace_back(rect, tile);
            shown.emplace_back(rect, tile);
        }
    }
    // Many missing tiles (a large pane, a colour command) share the pool;
    // more than a screenful take long enough to show the wait cursor.
    std::optional<WaitCursor> wait;
    if (missing.size() > ScreenfulOfTiles()) wait.emplace(ui_);
    ComputeTiles(pane, missing);
    tiles_.Trim();
    return shown;
}

void PaneModel::PaintPaneSurface(int pane, QPainter& painter, const QRect& area, qreal ratio) {
    const PaneSurface& surface = Surface(pane);
    if (!surface.exists || surface.size.isEmpty()) return;
    // One unit a device pixel, and the origin on a whole device pixel, so
    // that every tile lands on whole device pixels at any scale: in logical
    // units a tile's edge may fall between two, and a pane may start between
    // two (at 1.5, a pane 49 units down starts at 73.5), where each tile's
    // position would be rounded its own way.
    painter.save();
    painter.scale(1 / ratio, 1 / ratio);
    const QPointF origin = painter.deviceTransform().map(QPointF(0, 0));
    painter.translate(QPointF(std::floor(origin.x() + 0.5), std::floor(origin.y() + 0.5)) - origin);
    if (!surface.fill) {
        painter.fillRect(area.intersected(QRect(QPoint(0, 0), surface.size)).translated(-area.topLeft()), Qt::white);
    } else {
        for (const auto& [rect, tile] : TilesFor(pane, area)) painter.drawImage(rect.topLeft() - area.topLeft(), tile->image);
        // Which way the pane moved since its last paint, for the work ahead.
        QRect& shown = shown_[static_cast<std::size_t>(pane)];
        const QPoint moved = area.topLeft() - shown.topLeft();
        if (!moved.isNull() && !shown.isEmpty()) {
            lastMove_[static_cast<std::size_t>(pane)] = moved;
        }
        shown = area;
        ahead_.start(kIdleMs);
    }
    painter.restore();
}

const ImageHistograms* PaneModel::LoadedHistograms() {
    if (!loaded_) return nullptr;
    if (!counts_) counts_ = CountHistograms(snapshot_.params, &pool_);
    return &*counts_;
}

void PaneModel::TakeImageSnapshot(const SharedImage& image) {
    snapshot_ = image;
    snapshot_.params.loaded = 0;
    mode_ = ColorMode::None;
    loaded_ = true;
    counts_.reset();
}

void PaneModel::RebuildPaneSurface(int pane, CVexlorView& view) {
    ReleasePaneSurface(pane);
    PaneSurface& surface = surfaces_[static_cast<std::size_t>(pane)];
    surface.size = QSize(std::max(Snapshot().width, 0), std::max(Snapshot().height, 0));
    surface.fill = pane == kTopLeftPane ? FillSourceImage : nullptr;
    surface.exists = 1;
    view.SetScrollSizes(surface.size);
    surface.page = view.PageSize();
}

void PaneModel::ReleasePaneSurface(int pane) {
    tiles_.Invalidate(pane);  // kept, for the next picture's tiles
    surfaces_[static_cast<std::size_t>(pane)] = PaneSurface{};
    shown_[static_cast<std::size_t>(pane)] = QRect();
    lastMove_[static_cast<std::size_t>(pane)] = QPoint();
}

void PaneModel::SetColorMode(ColorMode mode) {
    mode_ = mode;
    for (const PlanePane plane : kPlanePanes) {
        const int pane = kTopRightPane + static_cast<int>(plane);  // the plane panes follow the image's
        PaneSurface& surface = surfaces_[static_cast<std::size_t>(pane)];
        if (!surface.exists) continue;
        tiles_.Invalidate(pane);
        surface.fill = PlaneFillFor(mode, plane);
    }
}

bool PaneModel::TileReady(int pane, QPoint point) const {
    return tiles_.Ready({pane, point.x() / kTileSide, point.y() / kTileSide});
}
