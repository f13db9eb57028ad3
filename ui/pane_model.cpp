// SPDX-License-Identifier: MIT
#include "pane_model.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "document_ui.h"
#include "image_surface.h"
#include "vexlor_view.h"
#include "work_pool.h"

namespace {

constexpr int kTileSide = 256;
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
    std::size_t Count() const { return static_cast<std::size_t>(right - left + 1) * static_cast<std::size_t>(bottom - top + 1); }
};
TileSpan TilesMeeting(const QRect& area) {
    return {area.left() / kTileSide, area.top() / kTileSide, area.right() / kTileSide, area.bottom() / kTileSide};
}

QRect TileRect(int column, int row, QSize size) {
    return QRect(column * kTileSide, row * kTileSide, kTileSide, kTileSide).intersected(QRect(QPoint(0, 0), size));
}

}  // namespace

std::size_t PaneModel::TileHash::operator()(const TileKey& k) const {
    return std::hash<std::uint64_t>{}((std::uint64_t(k.pane) << 60) ^ (std::uint64_t(k.column) << 30) ^ std::uint64_t(k.row));
}

PaneModel::PaneModel(WorkPool& pool, DocumentUi& ui) : pool_(pool), ui_(ui) {
    ahead_.setSingleShot(true);
    QObject::connect(&ahead_, &QTimer::timeout, [this] { ComputeAhead(); });
}

void PaneModel::ComputeTiles(int pane, const std::vector<std::pair<QRect, QImage*>>& tiles) {
    const PlaneFill fill = Surface(pane).fill;
    const ImageParams& image = snapshot_.params;
    pool_.Run(
        tiles.size(),
        [&](std::size_t i) {
            const QRect& rect = tiles[i].first;
            fill(SubImage(image, rect.x(), rect.y(), rect.width(), rect.height()), ImageSurface(*tiles[i].second));
        },
        tiles.size() < kTilesForThreads ? 1 : pool_.Threads());
}

void PaneModel::ComputeAhead() {
    // The tiles of each pane's next view, nearest first, that are missing and
    // fit the budget beside those kept.
    std::vector<std::pair<TileKey, QRect>> wanted;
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
                const TileKey key{pane, column, row};
                if (!tileAt_.count(key)) wanted.emplace_back(key, TileRect(column, row, surface.size));
            }
        }
    }
    // A few tiles a step, so that the window answers the user between steps.
    const std::size_t room = kTileBudget > tiles_.size() ? kTileBudget - tiles_.size() : 0;
    const std::size_t step = std::min({wanted.size(), room, static_cast<std::size_t>(2 * pool_.Threads())});
    if (step == 0) return;
    std::array<std::vector<std::pair<QRect, QImage*>>, 4> perPane;
    for (std::size_t i = 0; i < step; ++i) {
        const auto& [key, rect] = wanted[i];
        tiles_.emplace_back(key, NewTile(rect.size()));  // kept as the least recent
        tileAt_[key] = std::prev(tiles_.end());
        if (!tiles_.back().second.isNull()) perPane[static_cast<std::size_t>(key.pane)].emplace_back(rect, &tiles_.back().second);
    }
    for (int pane = 0; pane < 4; ++pane) ComputeTiles(pane, perPane[static_cast<std::size_t>(pane)]);
    if (wanted.size() > step && room > step) ahead_.start(0);
}

QImage PaneModel::NewTile(QSize size) {
    if (size == QSize(kTileSide, kTileSide) && !spare_.empty()) {
        QImage tile = std::move(spare_.back());
        spare_.pop_back();
        return tile;  // every pixel is computed again before it is drawn
    }
    return QImage(size, QImage::Format_RGB32);
}

void PaneModel::Retire(QImage&& tile) {
    if (tile.size() != QSize(kTileSide, kTileSide)) return;
    // As many as the panes last showed, or a screenful: what the next paint
    // of the whole window may need.
    std::size_t shown = 0;
    for (const QRect& view : shown_) {
        if (!view.isEmpty()) shown += TilesMeeting(view).Count();
    }
    if (spare_.size() < std::max(shown, ScreenfulOfTiles())) spare_.push_back(std::move(tile));
}

void PaneModel::DropTiles(int pane) {
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        if (it->first.pane == pane) {
            tileAt_.erase(it->first);
            Retire(std::move(it->second));
            it = tiles_.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<std::pair<QRect, QImage*>> PaneModel::TilesFor(int pane, const QRect& area) {
    const PaneSurface& surface = Surface(pane);
    std::vector<std::pair<QRect, QImage*>> shown;
    std::vector<std::pair<QRect, QImage*>> missing;
    const QRect visible = area.intersected(QRect(QPoint(0, 0), surface.size));
    if (visible.isEmpty()) return shown;
    const TileSpan span = TilesMeeting(visible);
    for (int row = span.top; row <= span.bottom; ++row) {
        for (int column = span.left; column <= span.right; ++column) {
            const TileKey key{pane, column, row};
            const QRect rect = TileRect(column, row, surface.size);
            auto found = tileAt_.find(key);
            if (found == tileAt_.end()) {
                tiles_.emplace_front(key, NewTile(rect.size()));
                tileAt_[key] = tiles_.begin();
                if (!tiles_.front().second.isNull()) missing.emplace_back(rect, &tiles_.front().second);
            } else {
                tiles_.splice(tiles_.begin(), tiles_, found->second);  // now the most recent
            }
            shown.emplace_back(rect, &tiles_.front().second);
        }
    }
    // Many missing tiles (a large pane, a colour command) share the pool;
    // more than a screenful take long enough to show the wait cursor.
    std::optional<WaitCursor> wait;
    if (missing.size() > ScreenfulOfTiles()) wait.emplace(ui_);
    ComputeTiles(pane, missing);
    // Beyond the budget the least recently drawn go, never the ones just drawn.
    while (tiles_.size() > std::max(kTileBudget, shown.size())) {
        tileAt_.erase(tiles_.back().first);
        Retire(std::move(tiles_.back().second));
        tiles_.pop_back();
    }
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
        for (const auto& [rect, tile] : TilesFor(pane, area)) painter.drawImage(rect.topLeft() - area.topLeft(), *tile);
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
    DropTiles(pane);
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
        DropTiles(pane);
        surface.fill = PlaneFillFor(mode, plane);
    }
}
