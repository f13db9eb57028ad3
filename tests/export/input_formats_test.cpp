// SPDX-License-Identifier: MIT
// PNG, JPEG, TIFF and WebP inputs, each made in code by its own library: what
// a pixel is for every layout, and that the exporter writes exactly what it
// writes for the same picture as a 24-bit BMP; damaged, refused and hostile
// files fail alone with the library's reason.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "folder_files.h"
#include "export/inputs/input_image.h"
#include "named_cases.h"
#include "picture_writers.h"
#include "process_memory.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

using named_cases::PrintTo;
using testbmp::Rgb;
using testpictures::SampleFn;

// Samples spread over the whole range of `bits`, 16-bit ones hitting values
// that round both ways.
SampleFn Spread(int bits) {
    // The arithmetic is done in int and stays far below its limit for the pictures here, at most
    // 64 pixels a side. `bits` must stay below 32, because the shift that builds the mask is
    // undefined at 32.
    return [bits](int x, int y, int c) {
        const std::uint32_t v = static_cast<std::uint32_t>(x * 7919 + y * 104729 + c * 15485863 + x * y * 613);
        // `>>` binds tighter than `^`, so higher bits are folded into the low ones before the
        // mask. For bits 8 at x 1, y 0, c 0: v is 7919 (0x1EEF), v >> 7 is 0x3D, the xor gives
        // 0x1ED2 and the mask leaves 0xD2, 210.
        return (v ^ v >> 7) & ((1u << bits) - 1);
    };
}

// What a sample of `bits` bits is as 8: independent of the reader's helpers.
std::uint8_t Eight(std::uint32_t v, int bits) {
    // Adding half the divisor rounds to the nearest value: 128 gives 65407 / 65535 = 0, while 129
    // gives 65662 / 65535 = 1. The largest product, 65535 * 255, fits in 32 bits.
    if (bits == 16) return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
    // For 1, 2, 4 and 8 bits the largest sample is 1, 3, 15 or 255, each a divisor of 255, so the
    // division is exact and needs no rounding: a 4-bit 5 becomes 5 * 255 / 15 = 85.
    return static_cast<std::uint8_t>(v * 255 / ((1u << bits) - 1));
}

using Expect = std::function<Rgb(int x, int y)>;

// Only channel 0 is sampled, so the same expectation serves grey with alpha: whatever the alpha
// channel holds must not change the picture.
Expect GreyOf(const SampleFn& s, int bits, bool whiteIsZero = false) {
    return [=](int x, int y) {
        std::uint32_t v = s(x, y, 0);
        // Inverted at the stored depth, before widening: a 1-bit 0 becomes 1 and then 255, white.
        if (whiteIsZero) v = (1u << bits) - 1 - v;
        const std::uint8_t g = Eight(v, bits);
        return Rgb{g, g, g};
    };
}
// Channel 3 is never asked for, so the RGBA rows expect the stored colours as they are, not
// blended with their alpha. The sample function is captured by value and can outlive the caller's.
Expect RgbOf(const SampleFn& s, int bits) {
    return [=](int x, int y) { return Rgb{Eight(s(x, y, 0), bits), Eight(s(x, y, 1), bits), Eight(s(x, y, 2), bits)}; };
}

std::vector<Rgb> Palette(int entries) {
    std::vector<Rgb> colours;
    for (int i = 0; i < entries; ++i) {
        // The casts wrap modulo 256, which keeps the entries varied: entry 7 is red 270 - 256 =
        // 14, green 707 - 512 = 195 and blue 234.
        colours.push_back({static_cast<std::uint8_t>(i * 37 + 11), static_cast<std::uint8_t>(i * 101), static_cast<std::uint8_t>(255 - i * 3)});
    }
    return colours;
}

// Returns the path as a string, the form that both the reader and the exporter's command line
// take.
std::string Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    testbmp::WriteFile(path, bytes);
    return path.string();
}

// The picture as the exporter's planes see it, from the reader.
std::vector<std::uint8_t> Pixels(const std::string& path, std::string& error, std::string& warning, bool lenient = false) {
    // `lenient` decides whether damaged data ends in an error or in a picture with a warning. The
    // warning is set on both outcomes, the error is filled on failure and cleared on success, so
    // callers can reuse the same two strings from call to call.
    InputImage read = ReadInputImage(path, InputRules{{}, false, lenient, {}});
    warning = read.warning;
    if (!read.image) {
        error = Text(read.image.Why());
        return {};
    }
    error.clear();
    const ImageParams& p = read.image->params;
    // The bytes are copied into a vector of their own, so the result does not depend on `read`,
    // which ends with this function.
    return {p.pixels, p.pixels + p.size};
}

// A PPM or PGM file (as djpeg and dwebp write them) as a pixel function.
testbmp::PixelFn FromNetpbm(const std::string& bytes, int& width, int& height) {
    std::istringstream in(bytes);
    std::string magic;
    int most = 0;
    in >> magic >> width >> height >> most;
    // The header ends with a single whitespace byte after the largest value, and `>>` leaves it
    // unread. Without this get, `start` would be one byte early and each channel would be read
    // from its neighbour.
    in.get();
    const std::size_t start = static_cast<std::size_t>(in.tellg());
    const int channels = magic == "P6" ? 3 : 1;
    // Everything is captured by value, including what the references `width` and `height` refer
    // to, so the function holds its own copy of the file and stays valid after the caller's
    // variables are gone.
    return [=](int x, int y) {
        const std::size_t at = start + static_cast<std::size_t>((y * width + x) * channels);
        // A PGM has one sample per pixel, so index 0 serves all three channels and grey comes back
        // as equal red, green and blue.
        const auto c = [&](int i) { return static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(channels == 3 ? i : 0)]); };
        return Rgb{c(0), c(1), c(2)};
    };
}

// One row of the tables below: how to make the file and where its true pixels come from. A row
// must have either `expect` or a `decoder` command, since the test runs the command when `expect`
// is null.
struct Format {
    // The part before the first underscore must be the format's name as the statistics spell it,
    // because the test searches for it there.
    const char* name;
    int width, height;
    std::function<std::vector<std::uint8_t>()> make;
    Expect expect;                // null: the independent decoder's pixels
    std::vector<std::string> decoder;  // for lossy files: the command that decodes them to PPM, the file last
    // True when the reader's warning must mention alpha; when false, a warning that mentions it
    // fails the row.
    bool alpha = false;
};

// The exporter's files for `input` with every output asked for, by name but
// for the record (it holds stamps); the statistics without the input's name.
std::map<std::string, std::string> Outputs(const std::string& input, const std::filesystem::path& folder) {
    // Runs the real program, and uses EXPECT because ASSERT cannot be used in a function that
    // returns a value. After a failed run the files found are still collected, so the comparison
    // can also show which are absent.
    const ProgramRun run = RunProgram({VEXLOR_EXPORT, "--histogram", "--csv", "--stats", "-o", folder.string(), input});
    EXPECT_EQ(run.status, 0) << run.errors;
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".set.txt")) continue;
        std::string bytes = ReadFile(entry.path());
        if (name.ends_with(".stats.json")) {
            // The statistics quote the input's path, which differs between the two runs compared.
            // Putting one fixed word in its place leaves only real differences.
            const std::string quoted = "\"" + input + "\"";
            if (const std::size_t at = bytes.find(quoted); at != std::string::npos) bytes.replace(at, quoted.size(), "\"INPUT\"");
        }
        files[name] = bytes;
    }
    return files;
}

class Formats : public ::testing::TestWithParam<Format> {};

// Checks in two stages: first the reader's pixels against the expected ones, then the exporter's
// files against those for a BMP of the same picture. The first uses ASSERT, so a misread picture
// stops the test before the exporter is run twice.
TEST_P(Formats, ReadAsTheSamePictureInABmp) {
    const Format& f = GetParam();
    TempDir dir;
    std::filesystem::create_directories(dir / "in");
    std::filesystem::create_directories(dir / "bmp");
    // Both inputs are called "pic", in separate folders, so that the output names, which come from
    // the input's name, are the same in both runs and can be matched as map keys.
    const std::string input = Write(dir / "in" / "pic", f.make());
    Expect expect = f.expect;
    std::string reference;
    // Without known pixels, as for lossy files, a separate decoder program sets the reference. Its
    // size is checked before its pixels are used, since the pixel function computes offsets from
    // its own width.
    if (!expect) {
        std::vector<std::string> command = f.decoder;
        command.push_back(input);
        const ProgramRun decoded = RunProgram(command);
        ASSERT_EQ(decoded.status, 0) << decoded.errors;
        reference = decoded.out;
        int w = 0, h = 0;
        const testbmp::PixelFn pixel = FromNetpbm(reference, w, h);
        ASSERT_EQ(w, f.width);
        ASSERT_EQ(h, f.height);
        expect = pixel;
    }
    std::string error, warning;
    const std::vector<std::uint8_t> pixels = Pixels(input, error, warning);
    ASSERT_EQ(error, "");
    EXPECT_EQ(warning.find("alpha") != std::string::npos, f.alpha) << warning;
    ASSERT_EQ(pixels, testbmp::ExpectedPixels(f.width, f.height, expect));

    // The BMP is built from the same function the reader was just checked against, so for a lossy
    // file it holds the decoded pixels, not the picture that was encoded.
    const std::string bmp = Write(dir / "bmp" / "pic", testbmp::MakeBmp(testbmp::Sized(f.width, f.height), expect));
    const auto fromFormat = Outputs(input, dir / "out-format");
    const auto fromBmp = Outputs(bmp, dir / "out-bmp");
    EXPECT_EQ(fromFormat.size(), 13u);  // the image, nine planes, the plot, the table, the statistics
    // The statistics say what they rest on (format, bits, stored samples):
    // the figures before that are the BMP's.
    const auto figures = [](const std::string& json) { return json.substr(0, json.find(",\n  \"format\": ")); };
    for (const auto& [name, bytes] : fromBmp) {
        ASSERT_TRUE(fromFormat.count(name)) << name;
        if (name.ends_with(".stats.json")) {
            // Both texts are cut at the format entry. If that entry is absent, find returns npos
            // and substr keeps the whole text, so nothing is dropped unnoticed.
            EXPECT_EQ(figures(fromFormat.at(name)), figures(bytes));
            const std::string format = std::string(f.name).substr(0, std::string(f.name).find('_'));  // png_grey1: png
            EXPECT_NE(fromFormat.at(name).find("\"format\": \"" + format + "\""), std::string::npos) << fromFormat.at(name);
        } else {
            // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both files'
            // binary contents on a mismatch; the name is enough to find the file.
            EXPECT_TRUE(fromFormat.at(name) == bytes) << name;
        }
    }
}

std::vector<Format> PngRows() {
    // Builds one row. The colour types are PNG's own: 0 grey, 2 RGB, 3 palette, 4 grey with alpha,
    // 6 RGBA. The same Spread(bits) must be used for making the file and in `expect`, or the two
    // describe different pictures.
    const auto png = [](const char* name, int colourType, int bits, bool interlaced, bool trns, Expect expect, bool alpha) {
        // With a width of 13, rows of less than 8 bits end inside a byte: at 1 bit a row takes two
        // bytes and leaves three bits unused, which a reader must not take for pixels.
        testpictures::PngShape shape{13, 11, colourType, bits, interlaced, {}, trns};
        // The palette has an entry for each value the depth can hold, so no index from Spread
        // falls outside it.
        if (colourType == 3) shape.palette = Palette(1 << bits);
        return Format{name, 13, 11, [shape, bits] { return testpictures::MakePng(shape, Spread(bits)); }, expect, {}, alpha};
    };
    // Looks the colour up as the reader must: the sample is an index, not a shade, so it is not
    // widened to 8 bits. The row with transparency uses this too, so its colours must come through
    // unchanged.
    const auto palette = [](int bits) {
        return Expect([bits](int x, int y) { return Palette(1 << bits)[Spread(bits)(x, y, 0)]; });
    };
    return {
        png("png_grey1", 0, 1, false, false, GreyOf(Spread(1), 1), false),
        png("png_grey2", 0, 2, false, false, GreyOf(Spread(2), 2), false),
        png("png_grey4", 0, 4, false, false, GreyOf(Spread(4), 4), false),
        png("png_grey8", 0, 8, false, false, GreyOf(Spread(8), 8), false),
        png("png_grey16", 0, 16, false, false, GreyOf(Spread(16), 16), false),
        png("png_rgb8", 2, 8, false, false, RgbOf(Spread(8), 8), false),
        png("png_rgb16", 2, 16, false, false, RgbOf(Spread(16), 16), false),
        png("png_palette2", 3, 2, false, false, palette(2), false),
        png("png_palette8", 3, 8, false, false, palette(8), false),
        png("png_palette8_trns", 3, 8, false, true, palette(8), true),
        png("png_grey8_trns", 0, 8, false, true, GreyOf(Spread(8), 8), true),
        png("png_grey_alpha8", 4, 8, false, false, GreyOf(Spread(8), 8), true),
        png("png_grey_alpha16", 4, 16, false, false, GreyOf(Spread(16), 16), true),
        png("png_rgba8", 6, 8, false, false, RgbOf(Spread(8), 8), true),
        png("png_rgba16", 6, 16, false, false, RgbOf(Spread(16), 16), true),
        png("png_interlaced_rgb8", 2, 8, true, false, RgbOf(Spread(8), 8), false),
        png("png_interlaced_grey4", 0, 4, true, false, GreyOf(Spread(4), 4), false),
        png("png_interlaced_rgba16", 6, 16, true, false, RgbOf(Spread(16), 16), true),
        png("png_interlaced_palette4", 3, 4, true, false, palette(4), false),
    };
}

std::vector<Format> TiffRows() {
    std::vector<Format> rows;
    static std::vector<std::string> names;  // the rows' names outlive the table
    const std::pair<int, const char*> compressions[] = {
        {COMPRESSION_NONE, "none"}, {COMPRESSION_LZW, "lzw"}, {COMPRESSION_ADOBE_DEFLATE, "deflate"}, {COMPRESSION_PACKBITS, "packbits"}};
    // Gives each shape the same size and ties its alpha flag to the warning the test expects. TIFF
    // tiles have sides that are multiples of 16, so a 21 x 19 picture leaves tiles partly filled
    // at the right and bottom, and the padding there must not reach the pixels.
    const auto add = [&](std::string name, testpictures::TiffShape shape, Expect expect) {
        names.push_back("tiff_" + name);
        shape.width = 21;
        shape.height = 19;
        const int bits = shape.bits;
        rows.push_back({names.back().c_str(), 21, 19, [shape, bits] { return testpictures::MakeTiff(shape, Spread(bits)); },
                        std::move(expect), {}, shape.alpha});
    };
    // Crosses two layouts, two plane arrangements, four compressions and two depths into 32 rows,
    // since each combination can take a different path through the reader. The name spells out the
    // combination, as in tiff_tiles_separate_lzw_16.
    for (const bool tiled : {false, true}) {
        for (const bool separate : {false, true}) {
            for (const auto& [compression, word] : compressions) {
                for (const int bits : {8, 16}) {
                    testpictures::TiffShape shape;
                    shape.bits = bits;
                    shape.tiled = tiled;
                    shape.separate = separate;
                    shape.compression = compression;
                    add(std::string(tiled ? "tiles" : "strips") + (separate ? "_separate_" : "_contiguous_") + word + "_" +
                            std::to_string(bits),
                        shape, RgbOf(Spread(bits), bits));
                }
            }
        }
    }
    for (const int bits : {1, 4, 8, 16}) {
        testpictures::TiffShape grey;
        grey.photometric = PHOTOMETRIC_MINISBLACK;
        grey.samples = 1;
        grey.bits = bits;
        add("grey" + std::to_string(bits), grey, GreyOf(Spread(bits), bits));
    }
    // Fax compression codes only black and white, so this row has to be 1 bit deep. The `true`
    // passed to GreyOf inverts the expected samples, because here 0 stands for white.
    testpictures::TiffShape white;
    white.photometric = PHOTOMETRIC_MINISWHITE;
    white.samples = 1;
    white.bits = 1;
    white.compression = COMPRESSION_CCITTFAX4;
    add("white_is_zero1_fax4", white, GreyOf(Spread(1), 1, true));
    testpictures::TiffShape palette;
    palette.photometric = PHOTOMETRIC_PALETTE;
    palette.samples = 1;
    palette.bits = 4;
    // A TIFF colour map lists all reds, then all greens, then all blues, so the channel is the
    // outer loop. The cast wraps: entry 15 of blue is 61485 + 24690 = 86175, stored as 20639.
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 16; ++i) palette.colourMap.push_back(static_cast<std::uint16_t>(i * 4099 + c * 12345));
    }
    add("palette4", palette, [](int x, int y) {
        const std::uint32_t i = Spread(4)(x, y, 0);
        // Recomputes the map entry instead of reading it back, and the mask repeats the wrap of
        // the 16-bit cast. Entry 15 of blue is 20639 again, which Eight turns into 80.
        const auto c = [i](int channel) { return Eight((i * 4099 + static_cast<std::uint32_t>(channel) * 12345) & 0xFFFF, 16); };
        return Rgb{c(0), c(1), c(2)};
    });
    testpictures::TiffShape rgba;
    rgba.samples = 4;
    rgba.alpha = true;
    add("rgba8", rgba, RgbOf(Spread(8), 8));
    // Alpha lies in a plane of its own here, so the reader has to take grey from the first plane
    // and still notice the second for the warning.
    testpictures::TiffShape greyAlpha;
    greyAlpha.photometric = PHOTOMETRIC_MINISBLACK;
    greyAlpha.samples = 2;
    greyAlpha.alpha = true;
    greyAlpha.separate = true;
    greyAlpha.tiled = true;
    add("grey_alpha_separate_tiles16", greyAlpha, GreyOf(Spread(8), 8));
    return rows;
}

// A smooth picture for the lossy encoders. Red stays between 28 and 228, which matters because
// converting a double outside a byte's range is undefined. Green and blue are integers and may
// wrap: in a 64 x 64 picture blue passes below zero at y 51, where -4 becomes 252.
Rgb Photo(int x, int y) {
    return {static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.2)), static_cast<std::uint8_t>(x * 3 + y * 5),
            static_cast<std::uint8_t>(200 - y * 4)};
}

std::vector<Format> LossyRows() {
    // Neither 37 nor 29 is a multiple of 8, so the last blocks in each direction are only partly
    // used and the reader has to crop them.
    const auto jpeg = [](const char* name, testpictures::JpegShape shape) {
        shape.width = 37;
        shape.height = 29;
        // `expect` is null, so djpeg supplies the pixels. They are compared byte for byte, so the
        // inverse transform is named explicitly: a different one may round differently.
        return Format{name, 37, 29, [shape] { return testpictures::MakeJpeg(shape, Photo); }, nullptr, {"/usr/bin/djpeg", "-dct", "int", "-ppm"}};
    };
    testpictures::JpegShape baseline, progressive, grey, full;
    progressive.progressive = true;
    grey.grey = true;
    full.subsampled = false;
    // "-o -" sends the picture to standard output, where the test picks it up. PPM has no alpha,
    // so the reference for the file with alpha holds colours only.
    const std::vector<std::string> dwebp = {"/usr/bin/dwebp", "-quiet", "-ppm", "-o", "-"};
    // The lossless rows need no decoder, since their pixels must come back exactly as Pattern made
    // them. The animation has Pattern as its first frame and Photo as its second, so a reader that
    // took the wrong frame would fail.
    return {
        jpeg("jpeg_baseline_420", baseline),
        jpeg("jpeg_progressive_420", progressive),
        jpeg("jpeg_grey", grey),
        jpeg("jpeg_baseline_444", full),
        Format{"webp_lossy", 37, 29, [] { return testpictures::MakeWebp(37, 29, false, false, Photo); }, nullptr, dwebp},
        Format{"webp_lossy_alpha", 37, 29, [] { return testpictures::MakeWebp(37, 29, false, true, Photo); }, nullptr, dwebp,
               true},
        Format{"webp_lossless", 37, 29, [] { return testpictures::MakeWebp(37, 29, true, false, testbmp::Pattern); }, testbmp::Pattern, {}},
        Format{"webp_lossless_alpha", 37, 29, [] { return testpictures::MakeWebp(37, 29, true, true, testbmp::Pattern); },
               testbmp::Pattern, {}, true},
        Format{"webp_animation_first_frame", 37, 29,
               [] { return testpictures::MakeAnimatedWebp(37, 29, testbmp::Pattern, Photo); }, testbmp::Pattern, {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Png, Formats, ::testing::ValuesIn(PngRows()), named_cases::Name());
INSTANTIATE_TEST_SUITE_P(Tiff, Formats, ::testing::ValuesIn(TiffRows()), named_cases::Name());
INSTANTIATE_TEST_SUITE_P(Lossy, Formats, ::testing::ValuesIn(LossyRows()), named_cases::Name());

// A grey TIFF written by hand with its directory first, as many scanners
// write them, so that cutting the file cuts its pixels and keeps its tags.
std::vector<std::uint8_t> DirectoryFirstTiff(int width, int height) {
    // "II" means little-endian, which put16 and put32 follow, and the last four bytes place the
    // directory at offset 8, right after this header.
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put16 = [&](std::uint32_t v) { out.push_back(v & 0xFF), out.push_back(v >> 8 & 0xFF); };
    const auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    // Tag and value pairs in ascending tag order, as TIFF requires. Tag 273 is the offset of the
    // pixels: 8 bytes of header, 2 of entry count, 8 entries of 12 bytes and 4 for the next
    // directory's offset make 110. Adding an entry changes this sum and the count written below.
    const std::uint32_t entries[][2] = {{256, static_cast<std::uint32_t>(width)}, {257, static_cast<std::uint32_t>(height)},
                                        {258, 8}, {259, 1}, {262, 1}, {273, 8 + 2 + 8 * 12 + 4}, {278, static_cast<std::uint32_t>(height)},
                                        {279, static_cast<std::uint32_t>(width * height)}};
    put16(8);
    for (const auto& [tag, value] : entries) {
        put16(tag);
        put16(4);  // LONG
        put32(1);
        put32(value);
    }
    // No further directory follows; the pixels start right after this field, at the offset given
    // in tag 273.
    put32(0);
    for (int i = 0; i < width * height; ++i) out.push_back(static_cast<std::uint8_t>(i * 7));
    return out;
}

// Gives the offset of the first match, or bytes.size() if there is none, so a caller that adds to
// the result must search for something the file is sure to hold.
std::size_t Find(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    return static_cast<std::size_t>(std::search(bytes.begin(), bytes.end(), what.begin(), what.end()) - bytes.begin());
}

// `kept` is a fraction of the whole file, rounded down. The 64 x 64 directory-first TIFF has 110 +
// 4096 = 4206 bytes; at 0.6, 2523 remain, which is the full directory and 2413 of the pixels.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, double kept) {
    bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * kept));
    return bytes;
}

// Replaces bytes in place and never grows the file, so `at` plus the length of `with` must not
// pass its end. The input is taken by value and the caller's copy stays whole.
std::vector<std::uint8_t> Overwrite(std::vector<std::uint8_t> bytes, std::size_t at, const std::vector<std::uint8_t>& with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

std::vector<std::uint8_t> Png64() { return testpictures::MakePng({64, 64, 2, 8, false, {}, false}, Spread(8)); }
std::vector<std::uint8_t> Jpeg64() { return testpictures::MakeJpeg({64, 64, false, false, true, false, 90}, Photo); }
std::vector<std::uint8_t> DeflateTiff() {
    testpictures::TiffShape shape;
    shape.width = shape.height = 64;
    shape.compression = COMPRESSION_ADOBE_DEFLATE;
    return testpictures::MakeTiff(shape, Spread(8));
}

// One way of spoiling a file that leaves its header readable, so that the failure comes from
// decoding and --lenient has something to keep.
struct Damage {
    const char* name;
    std::function<std::vector<std::uint8_t>()> make;
    // Matched right after "damaged data (", so it must be the start of the message; the rest of
    // the library's wording is left open.
    const char* reason;  // the library's words begin so
};

class Damaged : public ::testing::TestWithParam<Damage> {};

// Damaged data fails its file, with the library's reason and nothing
// written; --lenient keeps what decoded, warns, and the record says so.
TEST_P(Damaged, FailsUnlessLenient) {
    const Damage& d = GetParam();
    TempDir dir;
    const std::string input = Write(dir / "pic.img", d.make());
    const std::string good = Write(dir / "good.bmp", testbmp::MakeBmp(testbmp::Sized(4, 3)));
    // The sound BMP comes after the damaged file on the command line, so its outputs show that the
    // run went on. The status is still 1 because one input failed.
    const ProgramRun strict = RunProgram({VEXLOR_EXPORT, "--mode", "rgb", "-o", (dir / "strict").string(), input, good});
    EXPECT_EQ(strict.status, 1);
    EXPECT_NE(strict.errors.find("vexlor-export: " + input + ": damaged data (" + d.reason), std::string::npos) << strict.errors;
    EXPECT_NE(strict.errors.find("--lenient"), std::string::npos);
    // The listing is compared whole: five files for the good input, and no leftover from the
    // damaged one.
    EXPECT_EQ(Listing(dir / "strict"), (std::set<std::string>{"good.blue.png", "good.green.png", "good.red.png", "good.set.txt",
                                                                "good.source.png"}));

    const ProgramRun lenient = RunProgram({VEXLOR_EXPORT, "--lenient", "--mode", "rgb", "-o", (dir / "lenient").string(), input});
    EXPECT_EQ(lenient.status, 0) << lenient.errors;
    EXPECT_NE(lenient.errors.find(input + ": warning: damaged data (" + d.reason), std::string::npos) << lenient.errors;
    EXPECT_NE(lenient.errors.find("(1 with a warning)"), std::string::npos);
    EXPECT_EQ(Listing(dir / "lenient").size(), 5u);
    // The leading newline requires the warning to start a line of the record, not merely to occur
    // somewhere in it.
    EXPECT_NE(ReadFile(dir / "lenient" / "pic.set.txt").find("\nwarning damaged data ("), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Damaged,
    ::testing::Values(Damage{"png_cut", [] { return Cut(Png64(), 0.6); }, "libspng: "},
                      Damage{"png_crc", [] {
                                 const auto png = Png64();
                                 // Find points at the chunk's type, so 40 further on is 36 bytes
                                 // into the compressed data. The chunk's length and stored CRC are
                                 // left alone, and the CRC no longer matches.
                                 return Overwrite(png, Find(png, "IDAT") + 40, {0x12, 0x34});
                             }, "libspng: "},
                      Damage{"jpeg_cut", [] { return Cut(Jpeg64(), 0.6); }, "libjpeg-turbo: Premature end of JPEG file"},
                      Damage{"jpeg_marker_in_data", [] {
                                 const auto jpeg = Jpeg64();
                                 // In JPEG scan data an 0xFF followed by a non-zero byte is read
                                 // as a marker, so these two bytes put a restart marker where none
                                 // belongs.
                                 return Overwrite(jpeg, jpeg.size() / 2, {0xFF, 0xD5});
                             }, "libjpeg-turbo: Corrupt JPEG data"},
                      Damage{"tiff_cut", [] { return Cut(DirectoryFirstTiff(64, 64), 0.6); }, "libtiff: "},
                      Damage{"tiff_deflate_strip", [] {
                                 const auto tiff = DeflateTiff();
                                 // The run of 0xFF has to fall on compressed pixels: the tags must
                                 // stay readable for the file to count as damaged data rather than
                                 // be refused outright.
                                 return Overwrite(tiff, 200, std::vector<std::uint8_t>(64, 0xFF));
                             }, "libtiff: "},
                      Damage{"webp_cut", [] { return Cut(testpictures::MakeWebp(64, 64, false, false, Photo), 0.7); },
                             "libwebp: the file ends"},
                      Damage{"webp_lossless_cut", [] { return Cut(testpictures::MakeWebp(64, 64, true, false, Photo), 0.7); },
                             "libwebp: the file ends"}),
    named_cases::Name());

// The PNG chunk `type` with `data`, its length and CRC around it.
void Chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    // PNG numbers are big-endian, so the highest byte goes first: a length of 13 is written as 0,
    // 0, 0, 13.
    const auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    // Taken after the length is written, because the CRC covers the type and the data but not the
    // length.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> bytes) {
    // Taking the larger size means a longer file is never cut. The PNG below has 8 bytes of
    // signature and 25 of IHDR chunk, so 21 zeros are added.
    bytes.resize(std::max<std::size_t>(bytes.size(), 54), 0);
    return bytes;
}

struct Huge {
    const char* name;
    std::function<std::vector<std::uint8_t>()> make;
};

class HugeDeclarations : public ::testing::TestWithParam<Huge> {};

// 54 bytes that declare the largest image the format can: refused before
// anything of that size is allocated, in a process that stays small.
TEST_P(HugeDeclarations, FailWithinTheMemoryBound) {
    TempDir dir;
    const std::string input = Write(dir / "huge", GetParam().make());
    // VmHWM is a process's peak resident size and does not fall when memory is freed. Reading in a
    // child keeps the peaks of earlier tests in this process out of the figure.
    const pid_t child = fork();
    if (child == 0) {
        std::string error, warning;
        Pixels(input, error, warning);
        // The figure is in kilobytes, so the bound is 150 MB.
        const bool small = ProcessStatusKb("VmHWM") < 150 * 1024;
        // _exit ends the child at once. Returning instead would run the destructor of `dir` and
        // remove the folder the parent still needs, and the child would go on as a second copy of
        // the test program. Status 0 needs both a refusal and a small peak.
        _exit(!error.empty() && small ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFEXITED is checked as well, so a child killed by a signal, for example when out of memory,
    // counts as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const ProgramRun run = RunProgram({VEXLOR_EXPORT, "-o", (dir / "out").string(), input});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("huge: "), std::string::npos) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Files, HugeDeclarations,
    ::testing::Values(Huge{"png", [] {
                               std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
                               // Width and height are 0x000F4240, 1000000 each, in 8-bit RGB:
                               // three million million bytes if decoded. Chunk adds a correct CRC,
                               // so the refusal cannot be put down to a damaged header.
                               Chunk(png, "IHDR", {0, 0x0F, 0x42, 0x40, 0, 0x0F, 0x42, 0x40, 8, 2, 0, 0, 0});
                               return Padded(png);
                           }},
                      Huge{"jpeg", [] {
                               // A baseline frame header of 65535 x 65535 with three components,
                               // close to 13 GB of pixels.
                               return Padded({0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0xFF, 0xFF, 0xFF, 0xFF, 3, 1, 0x22, 0, 2, 0x11,
                                              1, 3, 0x11, 1});
                           }},
                      Huge{"jpeg_progressive_20000", [] {
                               // SOF2 of 20000 x 20000 and the first scan's header, then nothing:
                               // its coefficients would take gigabytes.
                               return Padded({0xFF, 0xD8, 0xFF, 0xC2, 0, 17, 8, 0x4E, 0x20, 0x4E, 0x20, 3, 1, 0x22, 0, 2, 0x11,
                                              0, 3, 0x11, 0, 0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0, 3, 0, 0, 0, 0});
                           }},
                      Huge{"tiff", [] {
                               auto tiff = DirectoryFirstTiff(1, 1);
                               tiff.resize(54);
                               // The directory's entries start at byte 10 and hold their value 8
                               // bytes in, so 18 is the width's value and 30 the height's; both
                               // become 1000000, little-endian. Cutting to 54 bytes leaves the
                               // first three entries whole and ends inside the fourth.
                               return Overwrite(Overwrite(tiff, 18, {0x40, 0x42, 0x0F, 0}), 30, {0x40, 0x42, 0x0F, 0});
                           }},
                      Huge{"webp_lossless", [] {
                               // VP8L: 14-bit width and height less one, both 16383.
                               std::vector<std::uint8_t> webp = {'R', 'I', 'F', 'F', 46, 0, 0, 0, 'W', 'E', 'B', 'P',
                                                                 'V', 'P', '8', 'L', 34, 0, 0, 0, 0x2F, 0xFF, 0xFF, 0xFF, 0x0F};
                               // The padding makes the declared sizes true: 46 is 54 less the 8
                               // bytes of RIFF header, and 34 is 54 less the 20 bytes before the
                               // chunk's data.
                               return Padded(webp);
                           }}),
    named_cases::Name());

struct Refusal {
    const char* name;
    std::function<std::vector<std::uint8_t>()> make;
    // May appear anywhere in the error, so only the telling words are given.
    const char* reason;
};

class Refused : public ::testing::TestWithParam<Refusal> {};

// Colours the planes cannot take as they are: refused with the reason,
// and how to convert the file where that helps.
TEST_P(Refused, SaysWhy) {
    TempDir dir;
    const std::string input = Write(dir / "pic", GetParam().make());
    std::string error, warning;
    // Read leniently on purpose: --lenient forgives damaged data, but must not let through colours
    // that cannot be taken as they are.
    Pixels(input, error, warning, true);
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

// Sets just the fields that decide a refusal. The default sample format 1 is unsigned integer; the
// floating-point row passes 3.
testpictures::TiffShape TiffOf(int photometric, int samples, int bits, int sampleFormat = 1) {
    testpictures::TiffShape shape;
    shape.photometric = photometric;
    shape.samples = samples;
    shape.bits = bits;
    shape.sampleFormat = sampleFormat;
    return shape;
}

// The floating-point row has 32-bit samples but uses Spread(16), since Spread cannot build a
// 32-bit mask. The GIF matches no supported format, so its reason comes from the BMP check,
// followed by the list of formats that are read.
INSTANTIATE_TEST_SUITE_P(
    Files, Refused,
    ::testing::Values(
        Refusal{"jpeg_cmyk", [] { return testpictures::MakeJpeg({16, 16, false, false, false, true, 90}, Photo); }, "CMYK"},
        Refusal{"tiff_cmyk", [] { return testpictures::MakeTiff(TiffOf(PHOTOMETRIC_SEPARATED, 4, 8), Spread(8)); }, "CMYK"},
        Refusal{"tiff_lab", [] { return testpictures::MakeTiff(TiffOf(PHOTOMETRIC_CIELAB, 3, 8), Spread(8)); }, "Lab colours"},
        Refusal{"tiff_ycbcr", [] { return testpictures::MakeTiff(TiffOf(PHOTOMETRIC_YCBCR, 3, 8), Spread(8)); }, "YCbCr"},
        Refusal{"tiff_float", [] { return testpictures::MakeTiff(TiffOf(PHOTOMETRIC_RGB, 3, 32, 3), Spread(16)); },
                "floating-point"},
        Refusal{"gif", [] { return Padded({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}); },
                "not a BMP file (BMP File Header異常 3); vexlor-export reads BMP, PNG, JPEG, TIFF and WebP"}),
    named_cases::Name());

// The format is the file's: a PNG called .bmp and a BMP called .jpg are
// each read as what they hold.
TEST(InputFormats, ToldByTheFirstBytes) {
    TempDir dir;
    const std::string png = Write(dir / "png.bmp", testpictures::MakePng({5, 3, 2, 8, false, {}, false}, Spread(8)));
    // No pixel function is given here or to ExpectedPixels below, so the comparison rests on both
    // falling back on the same picture.
    const std::string bmp = Write(dir / "bmp.jpg", testbmp::MakeBmp(testbmp::Sized(5, 3)));
    std::string error, warning;
    EXPECT_EQ(Pixels(png, error, warning), testbmp::ExpectedPixels(5, 3, RgbOf(Spread(8), 8))) << error;
    EXPECT_EQ(Pixels(bmp, error, warning), testbmp::ExpectedPixels(5, 3)) << error;
}

// Inputs of different formats with the same stem would write the same
// names: the run stops before any work, and says how to keep them apart;
// with --keep-extension both export into the one folder.
TEST(InputFormats, SameStemStopsTheRun) {
    TempDir dir;
    const std::string jpeg = Write(dir / "a.jpg", Jpeg64());
    const std::string png = Write(dir / "a.tif", testpictures::MakePicture("tif", 64, 64, [](int x, int y) {
        return testbmp::Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 3};
    }));
    const ProgramRun run = RunProgram({VEXLOR_EXPORT, "--mode", "rgb", "-o", (dir / "out").string(), jpeg, png});
    // Status 2 means the whole run was turned down, unlike 1, where single files failed and the
    // others were exported.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("would both write a.*; export them into different folders or with --keep-extension (NAME.EXT.*)"),
              std::string::npos)
        << run.errors;
    // The folder may have been created already, but it must hold nothing.
    EXPECT_FALSE(std::filesystem::exists(dir / "out") && !Listing(dir / "out").empty());
    // Uses the same output folder again, which the check above has shown to be absent or empty, so
    // the files found next can only come from this run.
    const ProgramRun kept = RunProgram({VEXLOR_EXPORT, "--mode", "rgb", "--keep-extension", "-o", (dir / "out").string(), jpeg, png});
    EXPECT_EQ(kept.status, 0) << kept.errors;
    for (const char* base : {"a.jpg", "a.tif"}) {
        for (const char* suffix : {".source.png", ".red.png", ".set.txt"}) {
            EXPECT_TRUE(std::filesystem::exists(dir / "out" / (std::string(base) + suffix))) << base << suffix;
        }
    }
}

}  // namespace
