// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

#include "image_fixture.h"

// A deterministic photograph-like picture: smooth gradients, soft shapes and
// sensor-like noise, held as the document holds an image.
TestImage MakeNaturalImage(int width, int height);

// A 24-bit BMP file of that picture at 3840 x 2160, repeated to fill larger
// sizes; written a row at a time, so any size costs no more memory than one.
void WriteNaturalBmp(const std::filesystem::path& path, int width = 3840, int height = 2160);
