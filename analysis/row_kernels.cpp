// SPDX-License-Identifier: MIT
#include "row_kernels.h"

#include <iterator>
#include <utility>

#include "channel_planes.h"
#include "hsv_planes.h"
#include "vector_pixels.h"

// Builds the list of kernel sets on first use and keeps it for the life of the program.
// ActiveRowKernels takes the last entry, so the units must stay ordered from plain to widest.
const std::vector<RowKernelSet>& SupportedRowKernels() {
    static const std::vector<RowKernelSet> sets = [] {
        const std::pair<const char*, VectorUnit> units[] = {
            {"portable", VectorUnit::None}, {"AVX2", VectorUnit::Avx2}, {"AVX-512", VectorUnit::Avx512}};
        // Matched to units by index, so a new unit needs its entry at the same place in both.
        const bool supported[] = {true, __builtin_cpu_supports("avx2") != 0, HasAvx512()};
        std::vector<RowKernelSet> found;
        for (std::size_t i = 0; i < std::size(units); ++i) {
            if (!supported[i]) continue;
            RowKernels kernels{};
            channel_planes::SetKernels(kernels, units[i].second);
            hsv_planes::SetKernels(kernels, units[i].second);
            found.push_back({units[i].first, kernels});
        }
        return found;
    }();
    return sets;
}

const RowKernels& ActiveRowKernels() {
    // The portable set is always present, so back() has an element.
    static const RowKernels& kernels = SupportedRowKernels().back().kernels;
    return kernels;
}
