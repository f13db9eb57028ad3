// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// Turns `count` pixels of red, green, blue bytes into blue, green, red in
// place, as the planes take them: libraries that can only give RGB decode
// straight into the image, and this costs a fraction of their decode.
void SwapRedAndBlue(std::uint8_t* pixels, std::size_t count);
