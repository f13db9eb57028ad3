// SPDX-License-Identifier: MIT
#include "outputs/export_stats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "outputs/figures.h"
#include "outputs/image_numbers.h"
#include "inputs/input_image.h"
#include "shown_name.h"

namespace {

using Bins = std::array<std::int64_t, 256>;

Bins Widen(const HistogramBins& counts) {
    Bins bins{};
    for (std::size_t k = 0; k < 256; ++k) bins[k] = counts[k];
    return bins;
}

// A channel's figures as JSON members: `rows` of `figures`.
std::string Members(std::span<const FigureRow> rows, const ChannelFigures& figures) {
    std::string members;
    for (const FigureRow& row : rows) {
        members += (members.empty() ? "\"" : ", \"") + std::string(row.name) + "\": " + FigureText(row, figures);
    }
    return members;
}

// One channel: its figures and bins; `directions`, for an angle such as
// the hue, the bins of the values that have a direction.
std::string Channel(std::string_view name, const Bins& bins, const Bins* directions = nullptr) {
    ChannelFigures figures = FiguresOf(bins);
    std::string out = "    \"" + std::string(name) + "\": {" + Members(kChannelFigures, figures);
    if (directions) {
        AddDirections(figures, *directions);
        out += ", " + Members(kAngleFigures, figures);
    }
    out += ", \"bins\": [";
    for (int k = 0; k < 256; ++k) out += (k ? ", " : "") + std::to_string(bins[static_cast<std::size_t>(k)]);
    return out + "]}";
}

// Text as a JSON string: JSON's own escapes for quotes, backslashes and
// control characters; the text must be UTF-8.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The input's name: as it is when it is UTF-8, so that a script reads back
// the very name; otherwise its printable form, and its bytes in hex beside it.
std::string FileFields(const std::string& input) {
    if (IsUtf8(input)) return "  \"file\": " + JsonString(input) + ",\n";
    std::string hex;
    for (const char c : input) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
        hex += pair;
    }
    return "  \"file\": " + JsonString(ShownName(input)) + ",\n  \"file_bytes\": \"" + hex + "\",\n";
}

// What the figures rest on: the format, the depth, the warning, and the
// samples as stored when deeper than 8 bits.
std::string SourceFields(const InputImage& read) {
    std::string json = ",\n  \"format\": \"" + std::string(FormatName(read.format)) + "\",\n  \"bits\": " + std::to_string(read.bits) +
                       ",\n  \"warning\": " + (read.warning.empty() ? std::string("null") : JsonString(ShownName(read.warning)));
    if (!read.stored) return json;
    const StoredSamples& stored = *read.stored;
    json += ",\n  \"stored\": {\n";
    const int channels = stored.grey ? 1 : 3;
    for (int c = 0; c < channels; ++c) {
        json += "    \"" + std::string(kStoredChannels[stored.grey ? 3 : c]) + "\": {" +
                Members(std::span(kChannelFigures).first(kStoredFigureCount), FiguresOf(stored.counts[c])) + "}" +
                (c + 1 < channels ? ",\n" : "\n");
    }
    return json + "  }";
}

}  // namespace

std::string StatsJson(const std::string& input, const ImageParams& image, const ImageNumbers& numbers, const InputImage& read) {
    const ImageHistograms& counts = numbers.counts;
    const HueCounts& hue = numbers.hue;
    // In the order of kChannels. The value plane's byte is the largest
    // channel byte, which the brightness histogram counts already.
    const Bins channels[] = {
        Widen(counts.blue), Widen(counts.green), Widen(counts.red), Widen(counts.brightness), hue.all, numbers.saturation,
        Widen(counts.brightness),
    };
    static_assert(std::size(channels) == std::size(kChannels));
    std::string json = "{\n" + FileFields(input) + "  \"width\": " + std::to_string(image.width) +
                       ",\n  \"height\": " + std::to_string(image.height) +
                       ",\n  \"pixels\": " + std::to_string(std::int64_t{image.width} * image.height) + ",\n  \"channels\": {\n";
    for (std::size_t i = 0; i < std::size(channels); ++i) {
        const bool angle = kChannels[i] == kAngleChannel;
        json += Channel(kChannels[i], channels[i], angle ? &hue.chromatic : nullptr) +
                (i + 1 < std::size(channels) ? ",\n" : "\n");
    }
    return json + "  }" + SourceFields(read) + "\n}\n";
}
