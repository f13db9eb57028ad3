// SPDX-License-Identifier: MIT
#pragma once
// Files that declare far more than they hold, or ask for far more work than
// their size suggests: each a valid file of its format up to what it
// declares, built from a small one of the test picture writers.
#include <cstdint>
#include <vector>

namespace bombs {

// An animated WebP whose canvas is `side` x `side`, of one-pixel frames.
std::vector<std::uint8_t> AnimatedWebpCanvas(int side);
// A progressive JPEG that declares `side` x `side` pixels, padded to the
// size its first scans would need, holding a 16 x 16 picture's scans.
std::vector<std::uint8_t> ProgressiveJpegOfSide(int side);
// A 64 x 64 PNG with `chunks` zTXt chunks, each inflating to `inflated` bytes.
std::vector<std::uint8_t> PngWithText(int chunks, std::int64_t inflated);
// A flat `side` x `side` progressive JPEG whose last scan comes `repeats`
// more times: each repeat a pass over the whole image, a few bytes each.
std::vector<std::uint8_t> JpegOfRepeatedScans(int side, int repeats);

}  // namespace bombs
