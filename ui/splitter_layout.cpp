// SPDX-License-Identifier: MIT
#include "splitter_layout.h"

#include <algorithm>

SplitterAxis LayoutSplitterAxis(int room, const std::array<SplitterTrack, 2>& tracks, int barWidth) {
    SplitterAxis axis;
    int left = std::max(room, 0);
    int at = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const bool last = i + 1 == tracks.size();
        if (i > 0 && left < tracks[i].minimum) {
            // Too small to show, or no room at all: what is left, the bar's
            // width included, goes to the one before, so no strip stays blank.
            axis.size[i - 1] += left + barWidth;
            axis.barShown = false;
            break;
        }
        if (left <= 0) break;  // no room: hidden
        const int want = last ? left : (tracks[i].ideal < tracks[i].minimum ? 0 : tracks[i].ideal);
        axis.offset[i] = at;
        axis.size[i] = std::min(want, left);
        at += axis.size[i];
        left -= axis.size[i];
        if (!last) {
            axis.barOffset = at;
            axis.barShown = true;
            at += barWidth;
            left -= barWidth;
        }
    }
    if (axis.barShown && axis.size[1] == 0) axis.barShown = false;
    return axis;
}
