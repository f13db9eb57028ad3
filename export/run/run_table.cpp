// SPDX-License-Identifier: MIT
#include "run/run_table.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <span>

#include "outputs/figures.h"

namespace {

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string Field(std::string_view text) {
    // `a,"b"` becomes `"a,""b"""`: inner quotes are doubled and the whole is wrapped in a pair.
    // Empty text stays an empty cell.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// A figure as the JSON writes it: a whole number, or four decimals; null: empty.
std::optional<std::string> Figure(const nlohmann::json& value, bool whole) {
    // An empty string is a valid, empty cell; the nullopt at the end means a wrong type, on which
    // the callers give up the row.
    if (value.is_null()) return std::string();
    // A whole figure must be stored as an integer: 3 gives "3", but 3.0 is turned down. The other
    // kind takes either, so 12 gives "12.0000".
    if (whole && value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    if (!whole && value.is_number()) {
        char text[48];
        std::snprintf(text, sizeof text, "%.4f", value.get<double>());
        return std::string(text);
    }
    return std::nullopt;
}

}  // namespace

// The columns must come in the order in which TableRow adds its cells. Both walk the same channel
// and figure tables, so a change to a loop here needs the same change there.
std::string TableHeader() {
    std::string header = "file,width,height";
    const auto column = [&header](std::string_view prefix, std::string_view channel, const FigureRow& figure) {
        header.append(",").append(prefix).append(channel).append("_").append(figure.name);
    };
    for (const std::string_view channel : kChannels) {
        for (const FigureRow& figure : kChannelFigures) column("", channel, figure);
    }
    for (const FigureRow& figure : kAngleFigures) column("", kAngleChannel, figure);
    header += ",format,bits,warning";
    for (const std::string_view channel : kStoredChannels) {
        // Only the first `kStoredFigureCount` figures have stored columns, named like
        // "stored_red_min"; TableRow cuts the list at the same count.
        for (const FigureRow& figure : std::span(kChannelFigures).first(kStoredFigureCount)) column("stored_", channel, figure);
    }
    return header + "\n";
}

// Builds the row from left to right and returns it only when complete: a missing or mistyped size
// or channel figure ends in a failure that names it, while the later columns may be empty.
Outcome<std::string> TableRow(const std::string& input, std::string_view statsJson) {
    // From the output folder, so nothing in it is taken on trust: a file
    // that is not JSON, or lacks a figure, gives no row.
    const nlohmann::json stats = nlohmann::json::parse(statsJson, nullptr, false);
    const auto fail = [](const std::string& what) {
        return Said("its statistics are not as this program writes them (" + what + ")");
    };
    // With exceptions turned off, text that does not parse comes back as a discarded value, which
    // is caught here.
    if (stats.is_discarded() || !stats.is_object()) return fail("no JSON object");
    std::string row = Field(input);
    for (const char* size : {"width", "height"}) {
        // `contains` has to come first: on a const object, `[]` with a missing key is undefined
        // behaviour.
        if (!stats.contains(size) || !stats[size].is_number_integer()) return fail(size);
        row += "," + std::to_string(stats[size].get<std::int64_t>());
    }
    if (!stats.contains("channels") || !stats["channels"].is_object()) return fail("channels");
    const nlohmann::json& channels = stats["channels"];
    // Adds one cell, or returns false with `row` untouched when the channel or figure is missing
    // or has the wrong type.
    const auto add = [&](std::string_view channelName, const FigureRow& figure) {
        const std::string channel(channelName), name(figure.name);
        if (!channels.contains(channel) || !channels[channel].is_object() || !channels[channel].contains(name)) return false;
        const std::optional<std::string> text = Figure(channels[channel][name], figure.whole);
        if (text) row += "," + *text;
        return text.has_value();
    };
    for (const std::string_view channel : kChannels) {
        for (const FigureRow& figure : kChannelFigures) {
            if (!add(channel, figure)) return fail(std::string(channel) + " " + std::string(figure.name));
        }
    }
    for (const FigureRow& figure : kAngleFigures) {
        if (!add(kAngleChannel, figure)) return fail(std::string(kAngleChannel) + " " + std::string(figure.name));
    }
    // What the figures rest on; a set of an earlier version has none of it.
    const auto text = [&](const char* key) {
        // Unlike the figures above, a missing key or another type gives an empty cell and not a
        // failure. Strings go through Field, as a warning may hold commas.
        if (!stats.contains(key)) return std::string();
        const nlohmann::json& value = stats[key];
        if (value.is_string()) return Field(value.get<std::string>());
        return value.is_number_integer() ? std::to_string(value.get<std::int64_t>()) : std::string();
    };
    row += "," + text("format") + "," + text("bits") + "," + text("warning");
    // Without a "stored" object an empty one stands in, so the loop still adds a cell for every
    // column and the row keeps the header's width.
    const nlohmann::json stored = stats.contains("stored") && stats["stored"].is_object() ? stats["stored"] : nlohmann::json::object();
    for (const std::string_view channelName : kStoredChannels) {
        for (const FigureRow& figure : std::span(kChannelFigures).first(kStoredFigureCount)) {
            const std::string channel(channelName), name(figure.name);
            const bool has = stored.contains(channel) && stored[channel].is_object() && stored[channel].contains(name);
            // A figure that is absent gives an empty cell; one that is present but of the wrong
            // type fails the row.
            const std::optional<std::string> cell = has ? Figure(stored[channel][name], figure.whole) : std::string();
            if (!cell) return fail("stored " + channel + " " + name);
            row += "," + *cell;
        }
    }
    return row + "\n";
}
