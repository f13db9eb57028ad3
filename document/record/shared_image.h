// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

#include "image_params.h"

// An image record with a share in the buffer its `pixels` address: whoever
// keeps a copy keeps the pixels, so no copy can outlive them.
struct SharedImage {
    ImageParams params;
    std::shared_ptr<const std::uint8_t[]> owner;  // null when no image has been read
};
