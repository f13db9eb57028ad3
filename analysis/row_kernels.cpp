#include "row_kernels.h"

#include "channel_planes.h"
#include "hsv_planes.h"

const std::vector<RowKernelSet>& SupportedRowKernels() {
    static const std::vector<RowKernelSet> sets = [] {
        std::vector<RowKernelSet> found;
        RowKernels kernels{};
        channel_planes::SetPortableKernels(kernels);
        hsv_planes::SetPortableKernels(kernels);
        found.push_back({"portable", kernels});
        if (channel_planes::SetAvx2Kernels(kernels) && hsv_planes::SetAvx2Kernels(kernels)) {
            found.push_back({"AVX2", kernels});
        }
        if (channel_planes::SetAvx512Kernels(kernels) && hsv_planes::SetAvx512Kernels(kernels)) {
            found.push_back({"AVX-512", kernels});
        }
        return found;
    }();
    return sets;
}

const RowKernels& ActiveRowKernels() {
    static const RowKernels& kernels = SupportedRowKernels().back().kernels;
    return kernels;
}
