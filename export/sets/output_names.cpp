// SPDX-License-Identifier: MIT
#include "sets/output_names.h"

#include "analysis/color_models.h"

namespace {

constexpr std::string_view kRecordSuffix = ".set.txt";

bool IsSuffix(std::string_view suffix) {
    for (const std::string_view fixed : {kSourceSuffix, kHistogramPlotSuffix, kHistogramTableSuffix, kStatsSuffix}) {
        if (suffix == fixed) return true;
    }
    for (const ColorModel& model : ColorModels()) {
        for (const ColorPlane& plane : model.planes) {
            if (suffix == PlaneSuffix(plane.stem)) return true;
        }
    }
    return false;
}

}  // namespace

std::string PlaneSuffix(std::string_view stem) { return std::string(stem) + ".png"; }

bool IsOutputOf(std::string_view base, std::string_view name) {
    return base.find('/') == std::string_view::npos && name.size() > base.size() + 1 && name.starts_with(base) &&
           name[base.size()] == '.' && IsSuffix(name.substr(base.size() + 1));
}

bool IsSetFileName(std::string_view name) {
    if (name.starts_with(".vexlor-") || BaseOfRecord(name)) return true;
    for (std::size_t dot = name.find('.', 1); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
        if (IsSuffix(name.substr(dot + 1))) return true;
    }
    return false;
}

std::string RecordName(std::string_view base) { return std::string(base).append(kRecordSuffix); }

std::optional<std::string> BaseOfRecord(std::string_view name) {
    if (!name.ends_with(kRecordSuffix) || name.find('/') != std::string_view::npos) return std::nullopt;
    return std::string(name.substr(0, name.size() - kRecordSuffix.size()));
}

std::string Shortened(std::string_view text) {
    constexpr std::size_t kHead = 120, kTail = 40;
    if (text.size() <= kHead + kTail + 40) return std::string(text);
    return std::string(text.substr(0, kHead)) + "…(" + std::to_string(text.size() - kHead - kTail) + " bytes)…" +
           std::string(text.substr(text.size() - kTail));
}
