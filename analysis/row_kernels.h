#pragma once

#include <cstdint>

// One row of `width` pixels, bytes blue, green, red, to 0xffRRGGBB words.
using RowKernel = void (*)(const std::uint8_t* bgr, std::uint32_t* out, std::int32_t width);

struct RowKernels {
    RowKernel source, red, green, blue, hue, saturation, value, cyan, magenta, yellow;
};

// Plain C++ that runs on any processor.
const RowKernels& PortableRowKernels();
// AVX2 vector kernels, or null when the processor lacks AVX2.
const RowKernels* Avx2RowKernels();
// The fastest set this processor runs, chosen once.
const RowKernels& ActiveRowKernels();
