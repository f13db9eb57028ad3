// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tests/support/image_fixture.h"

// A deterministic photograph-like picture: smooth gradients, soft shapes and
// sensor-like noise, held as the document holds an image.
TestImage MakeNaturalImage(int width, int height);

// A 24-bit BMP file of that picture at 3840 x 2160, repeated to fill larger
// sizes; written a row at a time, so any size costs no more memory than one.
void WriteNaturalBmp(const std::filesystem::path& path, int width = 3840, int height = 2160);

// A 24-bit BMP file of `width` x `height` pixels whose bytes, rows top first,
// are `pixels` (blue, green, red): the same bytes can be given in two shapes.
void WriteBmpOf(const std::filesystem::path& path, int width, int height, const std::vector<std::uint8_t>& pixels);
