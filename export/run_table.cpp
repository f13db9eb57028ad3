// SPDX-License-Identifier: MIT
#include "run_table.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

constexpr const char* kChannels[] = {"blue", "green", "red", "brightness", "hue", "saturation", "value"};
// Each channel's figures, and whether a figure is a whole number.
constexpr std::pair<const char*, bool> kFigures[] = {{"min", true},  {"max", true},    {"mean", false},
                                                     {"std", false}, {"median", false}, {"mode", true}};
constexpr std::pair<const char*, bool> kHueFigures[] = {
    {"circular_mean", false}, {"mean_resultant_length", false}, {"achromatic", true}};

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string Field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// A figure as the JSON writes it: a whole number, or four decimals; null: empty.
std::optional<std::string> Figure(const nlohmann::json& value, bool whole) {
    if (value.is_null()) return std::string();
    if (whole && value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    if (!whole && value.is_number()) {
        char text[48];
        std::snprintf(text, sizeof text, "%.4f", value.get<double>());
        return std::string(text);
    }
    return std::nullopt;
}

}  // namespace

std::string TableHeader() {
    std::string header = "file,width,height";
    for (const char* channel : kChannels) {
        for (const auto& [figure, whole] : kFigures) header += std::string(",") + channel + "_" + figure;
    }
    for (const auto& [figure, whole] : kHueFigures) header += std::string(",hue_") + figure;
    return header + "\n";
}

Outcome<std::string> TableRow(const std::string& input, std::string_view statsJson) {
    // From the output folder, so nothing in it is taken on trust: a file
    // that is not JSON, or lacks a figure, gives no row.
    const nlohmann::json stats = nlohmann::json::parse(statsJson, nullptr, false);
    const auto fail = [](const std::string& what) {
        return Said("its statistics are not as this program writes them (" + what + ")");
    };
    if (stats.is_discarded() || !stats.is_object()) return fail("no JSON object");
    std::string row = Field(input);
    for (const char* size : {"width", "height"}) {
        if (!stats.contains(size) || !stats[size].is_number_integer()) return fail(size);
        row += "," + std::to_string(stats[size].get<std::int64_t>());
    }
    if (!stats.contains("channels") || !stats["channels"].is_object()) return fail("channels");
    const nlohmann::json& channels = stats["channels"];
    const auto add = [&](const char* channel, const char* figure, bool whole) {
        if (!channels.contains(channel) || !channels[channel].is_object() || !channels[channel].contains(figure)) return false;
        const std::optional<std::string> text = Figure(channels[channel][figure], whole);
        if (text) row += "," + *text;
        return text.has_value();
    };
    for (const char* channel : kChannels) {
        for (const auto& [figure, whole] : kFigures) {
            if (!add(channel, figure, whole)) return fail(std::string(channel) + " " + figure);
        }
    }
    for (const auto& [figure, whole] : kHueFigures) {
        if (!add("hue", figure, whole)) return fail(std::string("hue ") + figure);
    }
    return row + "\n";
}
