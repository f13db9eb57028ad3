// SPDX-License-Identifier: MIT
#include "export_stats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/color_convert.h"
#include "analysis/histograms.h"
#include "analysis/color_models.h"
#include "analysis/piece_shape.h"
#include "formats/input_image.h"
#include "shown_name.h"

namespace {

using Bins = std::array<std::int64_t, 256>;

// The bins of one byte of a plane, filled a piece at a time.
Bins PlaneBins(const ImageParams& image, PlaneFill fill, int shift) {
    Bins bins{};
    const PieceShape shape = PieceShapeFor(image.width);
    std::vector<std::uint32_t> piece(static_cast<std::size_t>(shape.columns) * static_cast<std::size_t>(shape.rows));
    for (std::int32_t y = 0; y < image.height; y += shape.rows) {
        for (std::int32_t x = 0; x < image.width; x += shape.columns) {
            const ImageParams part = SubImage(image, x, y, std::min(shape.columns, image.width - x), std::min(shape.rows, image.height - y));
            fill(part, {piece.data(), part.width, part.height, static_cast<std::ptrdiff_t>(part.width) * 4});
            for (std::size_t i = 0; i < static_cast<std::size_t>(part.width) * static_cast<std::size_t>(part.height); ++i) {
                ++bins[(piece[i] >> shift) & 0xff];
            }
        }
    }
    return bins;
}

// The hue plane's bins, of every pixel as the plane shows it, and of the
// pixels that have a hue at all (saturation above 0): a grey, black or white
// pixel's hue of 0 is no direction.
struct HueCounts {
    Bins all{}, chromatic{};
};
HueCounts HueBins(const ImageParams& image) {
    HueCounts counts;
    const auto count = [&](const std::uint8_t* p, std::int64_t n) {
        double h, s, v;
        RgbToHsv(p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, h, s, v);
        const auto bin = static_cast<std::size_t>(std::min(255.0, h * 256.0 / 360.0));
        counts.all[bin] += n;
        if (s > 0) counts.chromatic[bin] += n;
    };
    const std::uint8_t black[3] = {};
    for (std::int32_t y = 0; y < image.height; ++y) {
        if (!image.IsFileRow(y)) {  // a row the file lacks: all black
            count(black, image.width);
            continue;
        }
        const std::uint8_t* p = image.Row(y);
        for (std::int32_t x = 0; x < image.width; ++x, p += 3) count(p, 1);
    }
    return counts;
}

Bins Widen(const HistogramBins& counts) {
    Bins bins{};
    for (std::size_t k = 0; k < 256; ++k) bins[k] = counts[k];
    return bins;
}

// A number for JSON: four decimals.
std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// The value at `rank` (0-based) in the order of values.
int ValueAtRank(std::span<const std::int64_t> bins, std::int64_t rank) {
    for (std::size_t k = 0; k < bins.size(); ++k) {
        rank -= bins[k];
        if (rank < 0) return static_cast<int>(k);
    }
    return static_cast<int>(bins.size()) - 1;
}

// A channel's figures from its bins, one a value.
struct Figures {
    std::int64_t total = 0;
    int low = -1, high = -1, mode = 0;
    double mean = 0, spread = 0, median = 0;
};
Figures FiguresOf(std::span<const std::int64_t> bins) {
    Figures f;
    double sum = 0, squares = 0;
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const std::int64_t count = bins[k];
        if (count > bins[static_cast<std::size_t>(f.mode)]) f.mode = static_cast<int>(k);
        if (count == 0) continue;
        if (f.low < 0) f.low = static_cast<int>(k);
        f.high = static_cast<int>(k);
        f.total += count;
        sum += static_cast<double>(k) * static_cast<double>(count);
        squares += static_cast<double>(k) * static_cast<double>(k) * static_cast<double>(count);
    }
    if (f.total == 0) return f;
    const double n = static_cast<double>(f.total);
    f.mean = sum / n;
    f.spread = std::sqrt(std::max(0.0, squares / n - f.mean * f.mean));
    f.median = (ValueAtRank(bins, (f.total - 1) / 2) + ValueAtRank(bins, f.total / 2)) / 2.0;
    return f;
}

// One channel: its range, linear mean, standard deviation (of the whole
// picture, not a sample), median (the mean of the two middle values for an
// even count), mode (the lowest of equal peaks) and bins. `directions`, for
// an angle such as the hue, adds over the values it counts the circular mean
// in the same 0-255 units and the mean resultant length (1: one direction;
// 0: none; both null when it counts nothing), and how many values it leaves
// out as having no direction.
// min, max, mean, std and median as JSON members.
std::string Members(const Figures& f) {
    return "\"min\": " + std::to_string(f.low) + ", \"max\": " + std::to_string(f.high) + ", \"mean\": " + Number(f.mean) +
           ", \"std\": " + Number(f.spread) + ", \"median\": " + Number(f.median);
}

std::string Channel(const char* name, const Bins& bins, const Bins* directions = nullptr) {
    const Figures f = FiguresOf(bins);
    const std::int64_t total = f.total;
    std::string out = std::string("    \"") + name + "\": {" + Members(f) + ", \"mode\": " + std::to_string(total ? f.mode : -1);
    if (directions) {
        std::int64_t counted = 0;
        double sines = 0, cosines = 0;
        for (int k = 0; k < 256; ++k) {
            const auto count = static_cast<double>((*directions)[static_cast<std::size_t>(k)]);
            counted += (*directions)[static_cast<std::size_t>(k)];
            sines += std::sin(2 * M_PI * k / 256) * count;
            cosines += std::cos(2 * M_PI * k / 256) * count;
        }
        const double length = counted ? std::hypot(sines, cosines) / static_cast<double>(counted) : 0.0;
        // No direction at all (none counted, or directions that cancel): no mean.
        const double direction = std::fmod(std::atan2(sines, cosines) * 256 / (2 * M_PI) + 256, 256);
        out += ", \"circular_mean\": " + (length > 1e-9 ? Number(direction) : std::string("null")) +
               ", \"mean_resultant_length\": " + (counted ? Number(length) : std::string("null")) +
               ", \"achromatic\": " + std::to_string(total - counted);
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
    const char* names[] = {"red", "green", "blue"};
    const int channels = stored.grey ? 1 : 3;
    for (int c = 0; c < channels; ++c) {
        json += std::string("    \"") + (stored.grey ? "grey" : names[c]) + "\": {" + Members(FiguresOf(stored.counts[c])) + "}" +
                (c + 1 < channels ? ",\n" : "\n");
    }
    return json + "  }";
}

}  // namespace

std::string StatsJson(const std::string& input, const ImageParams& image, const ImageHistograms& counts, const InputImage& read) {
    const HueCounts hue = HueBins(image);
    const std::pair<const char*, Bins> channels[] = {
        {"blue", Widen(counts.blue)},
        {"green", Widen(counts.green)},
        {"red", Widen(counts.red)},
        {"brightness", Widen(counts.brightness)},
        {"hue", hue.all},
        {"saturation", PlaneBins(image, FillSaturationPlane, 16)},
        {"value", PlaneBins(image, FillValuePlane, 0)},
    };
    std::string json = "{\n" + FileFields(input) + "  \"width\": " + std::to_string(image.width) +
                       ",\n  \"height\": " + std::to_string(image.height) +
                       ",\n  \"pixels\": " + std::to_string(std::int64_t{image.width} * image.height) + ",\n  \"channels\": {\n";
    for (std::size_t i = 0; i < std::size(channels); ++i) {
        const bool angle = std::string_view(channels[i].first) == "hue";
        json += Channel(channels[i].first, channels[i].second, angle ? &hue.chromatic : nullptr) +
                (i + 1 < std::size(channels) ? ",\n" : "\n");
    }
    return json + "  }" + SourceFields(read) + "\n}\n";
}
