#pragma once

#include "image_fixture.h"

// A deterministic photograph-like picture: smooth gradients, soft shapes and
// sensor-like noise, held as the document holds an image.
TestImage MakeNaturalImage(int width, int height);
