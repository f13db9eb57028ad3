#pragma once

#include <QImage>
#include <cstdint>

#include "image_params.h"
#include "plane_fills.h"

class CVexlorView;

// The panes' shared state: their copy of the image record, taken once per
// load, the colour mode, and one off-screen surface per pane.

enum PaneIndex { kTopLeftPane = 0, kTopRightPane = 1, kBottomLeftPane = 2, kBottomRightPane = 3 };

struct PaneSurface {
    QImage image;  // 0xffRRGGBB words, which the fills write directly
    std::int32_t exists = 0;
};

// The view module's copy of the master record (its `loaded` is not used).
const ImageParams& ViewSnapshot();
ColorMode CurrentColorMode();
const PaneSurface& GetPaneSurface(int pane);
// The pane's surface image, marked to be drawn at `ratio` device pixels per
// unit so that each of its pixels covers one device pixel. Only the mark
// changes: the surface is not copied.
const QImage& PaneImageAt(int pane, qreal ratio);

// Copies the loaded image's record and sets the colour mode to none.
void TakeImageSnapshot(const ImageParams& image);
// Allocates four surfaces of this size for the next rebuild (surfaces of that
// size already held are kept instead). False, with nothing kept, when one
// cannot be made: too wide for an image, or no memory.
bool ReservePaneSurfaces(std::int32_t width, std::int32_t height);
// Builds `pane`'s surface at the snapshot's size: the image itself top left,
// white elsewhere; then sets `view`'s scroll extent to that size.
void RebuildPaneSurface(int pane, CVexlorView& view);
void ReleasePaneSurface(int pane);
// Sets the colour mode and refills the four surfaces: the image, then the
// three planes of that mode (none for other modes).
void FillColorModePanes(ColorMode mode);
