// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QRect>
#include <QTimer>
#include <array>
#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "histograms.h"
#include "color_models.h"
#include "shared_image.h"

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
// load or a colour command has since replaced is ever shown. The images of
// tiles no longer drawn, as many as the panes show, are kept for the next.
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

private:
    struct TileKey {
        int pane, column, row;
        bool operator==(const TileKey&) const = default;
    };
    struct TileHash {
        std::size_t operator()(const TileKey& k) const;
    };
    using Tiles = std::list<std::pair<TileKey, QImage>>;

    void DropTiles(int pane);
    // The tiles of `pane` that meet `area`, computed where missing.
    std::vector<std::pair<QRect, QImage*>> TilesFor(int pane, const QRect& area);
    // Fills `tiles` of `pane` with its picture, on the pool when there are many.
    void ComputeTiles(int pane, const std::vector<std::pair<QRect, QImage*>>& tiles);
    // One step of the work ahead; asks for the next while some is left.
    void ComputeAhead();
    // An image for a tile of `size`: a spare one when there is one of that
    // size, so that scrolling after a load or a colour command does not pay
    // for fresh memory again; `Retire` keeps one no longer drawn as spare.
    QImage NewTile(QSize size);
    void Retire(QImage&& tile);

    WorkPool& pool_;
    DocumentUi& ui_;
    SharedImage snapshot_;
    ColorMode mode_ = ColorMode::None;
    bool loaded_ = false;                    // a snapshot has been taken
    std::optional<ImageHistograms> counts_;  // of the snapshot, once asked for
    std::array<PaneSurface, 4> surfaces_;
    Tiles tiles_;  // the most recently drawn first
    std::unordered_map<TileKey, Tiles::iterator, TileHash> tileAt_;
    std::vector<QImage> spare_;       // whole tiles' images no longer drawn, at most a windowful
    std::array<QRect, 4> shown_;      // each pane's area at its last paint
    std::array<QPoint, 4> lastMove_;  // each pane's last move, in picture pixels
    QTimer ahead_;                    // fires once the window has been idle a moment
};
