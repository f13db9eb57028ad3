#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>

#include "histograms.h"
#include "image_params.h"
#include "plane_fills.h"

class CVexlorView;
class QPainter;

// The panes' shared state: their copy of the image record, taken once per
// load, the colour mode, and one off-screen surface per pane.

enum PaneIndex { kTopLeftPane = 0, kTopRightPane = 1, kBottomLeftPane = 2, kBottomRightPane = 3 };

// A pane's picture. Its pixels are computed by its fill a tile at a time, as
// the tiles come into view, and kept within a budget shared by the four
// panes; a plane without a fill is white.
struct PaneSurface {
    std::int32_t exists = 0;
    QSize size;                // the snapshot's size
    PlaneFill fill = nullptr;  // null: white
};

// The view module's copy of the master record (its `loaded` is not used).
const ImageParams& ViewSnapshot();
ColorMode CurrentColorMode();
const PaneSurface& GetPaneSurface(int pane);

// Draws `area` of the pane's picture (in picture pixels) with `painter`, whose
// origin is the picture's, at `ratio` device pixels per unit so that each
// picture pixel covers one device pixel. Tiles not yet computed are computed
// first, on every core when there are many.
void PaintPaneSurface(int pane, QPainter& painter, const QRect& area, qreal ratio);
// `area` of the pane's picture as painting shows it.
QImage PanePicture(int pane, const QRect& area);

// The loaded image's histogram counts, counted at the first call after a
// load and kept until the next; null before any load.
const ImageHistograms* LoadedHistograms();

// Copies the loaded image's record and sets the colour mode to none.
void TakeImageSnapshot(const ImageParams& image);
// Sets `pane`'s surface to the snapshot's size: the image itself top left,
// white elsewhere; then sets `view`'s scroll extent to that size.
void RebuildPaneSurface(int pane, CVexlorView& view);
void ReleasePaneSurface(int pane);
// Sets the colour mode: the image top left, the three planes of that mode
// (white for none) elsewhere.
void FillColorModePanes(ColorMode mode);
