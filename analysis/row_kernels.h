#pragma once

#include <cstdint>
#include <vector>

// One row of `width` pixels, bytes blue, green, red, to 0xffRRGGBB words.
using RowKernel = void (*)(const std::uint8_t* bgr, std::uint32_t* out, std::int32_t width);

// A kernel for each of the ten pane pictures.
struct RowKernels {
    RowKernel source, red, green, blue, hue, saturation, value, cyan, magenta, yellow;
};

// The vector units that kernels are written for.
enum class VectorUnit { None, Avx2, Avx512 };

struct RowKernelSet {
    const char* name;  // "portable", "AVX2", ...
    RowKernels kernels;
};

// Every set this processor can run, the plain C++ one first and the widest
// vector unit's last. All give the same bytes.
const std::vector<RowKernelSet>& SupportedRowKernels();
// The fastest of them, chosen once.
const RowKernels& ActiveRowKernels();
