#pragma once

#include <cstdint>
#include <vector>

#include "image_params.h"

// A deterministic photograph-like picture: smooth gradients, soft shapes and
// sensor-like noise, held as the document holds an image.
struct NaturalImage {
    NaturalImage(int width, int height);
    std::vector<std::uint8_t> bytes;
    ImageParams params;
};
