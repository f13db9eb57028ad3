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
// The samples as stored, for inputs deeper than 8 bits: empty cells else.
constexpr const char* kStoredChannels[] = {"red", "green", "blue", "grey"};
constexpr std::pair<const char*, bool> kStoredFigures[] = {
    {"min", true}, {"max", true}, {"mean", false}, {"std", false}, {"median", false}};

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
    header += ",format,bits,warning";
    for (const char* channel : kStoredChannels) {
        for (const auto& [figure, whole] : kStoredFigures) header += std::string(",stored_") + channel + "_" + figure;
    }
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
    // What the figures rest on; a set of an earlier version has none of it.
    const auto text = [&](const char* key) {
        if (!stats.contains(key)) return std::string();
        const nlohmann::json& value = stats[key];
        if (value.is_string()) return Field(value.get<std::string>());
        return value.is_number_integer() ? std::to_string(value.get<std::int64_t>()) : std::string();
    };
    row += "," + text("format") + "," + text("bits") + "," + text("warning");
    const nlohmann::json stored = stats.contains("stored") && stats["stored"].is_object() ? stats["stored"] : nlohmann::json::object();
    for (const char* channel : kStoredChannels) {
        for (const auto& [figure, whole] : kStoredFigures) {
            const bool has = stored.contains(channel) && stored[channel].is_object() && stored[channel].contains(figure);
            const std::optional<std::string> cell = has ? Figure(stored[channel][figure], whole) : std::string();
            if (!cell) return fail(std::string("stored ") + channel + " " + figure);
            row += "," + *cell;
        }
    }
    return row + "\n";
}
