// SPDX-License-Identifier: MIT
#include "outputs/output_kinds.h"

#include "analysis/color_models.h"

// Finds the kind's row in the table; a kind without a row gives an empty suffix.
std::string_view SuffixOf(OutputKind kind) {
    for (const OutputKindRow& row : kOutputKinds) {
        if (row.kind == kind) return row.suffix;
    }
    return {};
}

std::string PlaneSuffix(std::string_view stem) { return std::string(stem).append(SuffixOf(OutputKind::kPlane)); }

bool IsOutputSuffix(std::string_view suffix) {
    for (const OutputKindRow& row : kOutputKinds) {
        // The plane row holds only the ending that follows a stem, so it is passed over here and
        // planes are matched below with their stems.
        if (row.kind != OutputKind::kPlane && suffix == row.suffix) return true;
    }
    for (const ColorModel& model : ColorModels()) {
        for (const ColorPlane& plane : model.planes) {
            if (suffix == PlaneSuffix(plane.stem)) return true;
        }
    }
    return false;
}
