// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QRect>
#include <QTimer>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/histograms.h"
#include "analysis/color_models.h"
#include "document/record/shared_image.h"
#include "tile_cache.h"

class CVexlorView;
class DocumentUi;
class QPainter;
class WorkPool;

enum PaneIndex { kTopLeftPane = 0, kTopRightPane = 1, kBottomLeftPane = 2, kBottomRightPane = 3 };

// A pane's picture: its size and the fill that computes its pixels; a plane
// without a fill is white.
struct PaneSurface {
    std::int32_t exists = 0;
    QSize size;                // the snapshot's size
    PlaneFill fill = nullptr;  // null: white
    QSize page;                // how far the pane's view moves a page
};

// What the four panes show: the image they were given at the last load (with
// a share in its pixels), the colour mode, each pane's picture, the tiles
// computed so far and the image's histogram counts. The program owns one and
// gives it to each pane; tiles are computed on the pool, a tile at a time as
// they come into view, and kept within a budget shared by the four panes.
// More than a screenful of tiles at once is computed under `ui`'s wait
// cursor. While the window is idle, the tiles where another move like each
// pane's last would take it are computed ahead, a few at a time, within the
// budget, so that the next page finds them ready; the work is taken from
// the current picture at each step, so nothing computed for a picture that a
// load or a colour command has since replaced is ever shown. The tiles
// themselves are the cache's (tile_cache.h).
class PaneModel {
public:
    PaneModel(WorkPool& pool, DocumentUi& ui);

    // The image the panes show (its `loaded` is not used).
    const ImageParams& Snapshot() const { return snapshot_.params; }
    ColorMode Mode() const { return mode_; }
    const PaneSurface& Surface(int pane) const { return surfaces_[static_cast<std::size_t>(pane)]; }

    // Draws `area` of the pane's picture (in picture pixels) with `painter`,
    // the area's top-left corner at the painter's origin, at `ratio` device
    // pixels per unit so that each picture pixel covers one device pixel.
    // Tiles not yet computed are computed first, on the pool when there are
    // many.
    void PaintPaneSurface(int pane, QPainter& painter, const QRect& area, qreal ratio);

    // The image's histogram counts, counted at the first call after a load and
    // kept until the next; null before any load.
    const ImageHistograms* LoadedHistograms();

    // Takes the loaded image and sets the colour mode to none.
    void TakeImageSnapshot(const SharedImage& image);
    // Sets `pane`'s surface to the snapshot's size: the image itself top left,
    // white elsewhere; then sets `view`'s scroll extent to that size.
    void RebuildPaneSurface(int pane, CVexlorView& view);
    void ReleasePaneSurface(int pane);
    // Sets the colour mode: the image top left, the three planes of that mode
    // (white for none) elsewhere; their tiles are computed as they are drawn.
    void SetColorMode(ColorMode mode);

    // Whether the tile holding `point` of the pane's picture is computed for
    // the current picture, so that drawing it computes nothing.
    bool TileReady(int pane, QPoint point) const;

private:
    using TileRects = std::vector<std::pair<QRect, TileCache::Tile*>>;
    // The tiles of `pane` that meet `area`, computed where missing or stale.
    TileRects TilesFor(int pane, const QRect& area);
    // Fills `tiles` of `pane` with its picture, on the pool when there are many.
    void ComputeTiles(int pane, const TileRects& tiles);
    // One step of the work ahead; asks for the next while some is left.
    void ComputeAhead();

    WorkPool& pool_;
    DocumentUi& ui_;
    SharedImage snapshot_;
    ColorMode mode_ = ColorMode::None;
    bool loaded_ = false;                    // a snapshot has been taken
    std::optional<ImageHistograms> counts_;  // of the snapshot, once asked for
    std::array<PaneSurface, 4> surfaces_;
    TileCache tiles_;
    std::array<QRect, 4> shown_;      // each pane's area at its last paint
    std::array<QPoint, 4> lastMove_;  // each pane's last move, in picture pixels
    QTimer ahead_;                    // fires once the window has been idle a moment
};
