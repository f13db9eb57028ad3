// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "analysis/pixel_surface.h"
#include "failure.h"
#include "outputs/png_layout.h"

class WorkPool;

// Draws the part of the picture whose top-left pixel is (x, y) into `piece`,
// whose width and height are the part's.
using PiecePainter = std::function<void(std::int32_t x, std::int32_t y, const PixelSurface& piece)>;

// The compression a run uses unless told otherwise: igzip's fastest level,
// at memory speed, for files about as small as libpng's.
inline constexpr int kDefaultCompression = 1;

// Writes a width x height picture as PNG to `fd`, painted a piece at a time
// so that no full-size copy is ever held. `compression`, 0 to 9: 0 stores,
// 1 to 3 are ISA-L's igzip levels, 4 to 9 zlib's; from 2 on each band is
// also tried with zlib's run-length coding. A failure says what failed. A pixel that the layout cannot hold is a failure, never a silently
// different file. Large pictures are painted and compressed in bands on
// `pool`, up to `threads` at once (none: on the calling thread), so `paint`
// may be called on several threads at once.
Outcome<> WritePngFile(int fd, std::int32_t width, std::int32_t height, const PngLayout& layout, int compression,
                       const PiecePainter& paint, WorkPool* pool = nullptr, int threads = 1);

// One of several files that hold the same stored bytes.
struct PngTarget {
    int fd;
    const PngLayout* layout;
};

// As WritePngFile, into every target's file at once, the rows painted,
// filtered and compressed once: the layouts are alike but for their
// palettes' colours (one kind, one shift), and `paint` paints the first's
// pixels. A file that cannot be written fails alone, the others go on; a
// pixel the layout cannot hold, or the compressor failing, fails them all.
// One outcome a target.
std::vector<Outcome<>> WritePngFiles(std::span<const PngTarget> targets, std::int32_t width, std::int32_t height,
                                     int compression, const PiecePainter& paint, WorkPool* pool = nullptr, int threads = 1);

// The most memory WritePngFile takes for a picture `width` wide at
// `compression`, on up to `threads` threads: a slot of band memory each.
std::int64_t PngWorkingBytes(std::int32_t width, int compression, int threads);
