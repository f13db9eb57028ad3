// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <alloca.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>
#include <vector>

#include "folder_files.h"
#include "named_cases.h"
#include "analysis/piece_shape.h"
#include "export/outputs/png_file.h"
#include "shown_outcome.h"
#include "temp_dir.h"
#include "analysis/work_pool.h"

namespace {

using named_cases::PrintTo;

struct Decoded {
    png_uint_32 width = 0, height = 0;
    png_byte colourType = 0;
    std::vector<std::uint32_t> pixels;  // 0xffRRGGBB
};

// Whether every chunk's CRC is right, through IEND (which libpng's reading
// of the pixels never looks at).
bool ChunksWhole(const std::vector<unsigned char>& bytes) {
    const auto word = [&](std::size_t at) {
        return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t length = word(at);
        if (at + 12 + length > bytes.size()) return false;
        if (crc32(0, bytes.data() + at + 4, static_cast<uInt>(length + 4)) != word(at + 8 + length)) return false;
        if (std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0) return at + 12 + length == bytes.size();
        at += 12 + length;
    }
    return false;
}

// The file as libpng reads it: its colour type and its pixels as RGB; empty
// when a chunk is damaged.
Decoded Decode(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Decoded decoded;
    if (!ChunksWhole(bytes)) return decoded;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return decoded;
    decoded.colourType = static_cast<png_byte>(bytes[25]);  // IHDR's colour type
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return decoded;
    decoded.width = image.width;
    decoded.height = image.height;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) decoded.pixels.push_back(PackRgb(rgb[i], rgb[i + 1], rgb[i + 2]));
    return decoded;
}

struct LayoutCase {
    const char* name;
    PngLayout layout;
    png_byte colourType;
    // The picture's pixel at (x, y), one the layout holds.
    std::uint32_t (*pixel)(int x, int y);
};

class WritesExactly : public ::testing::TestWithParam<LayoutCase> {};

// Every colour type at every level gives back the picture it was given, over
// several bands of rows (each filtered from the row above it), across the
// pieces of a row wider than one piece, one pixel wide, and 64 K + 1 wide.
TEST_P(WritesExactly, DecodedFileEqualsThePicture) {
    const LayoutCase& c = GetParam();
    TempDir dir;
    for (const auto& [width, height] :
         {std::pair{37, 71}, std::pair{PieceShapeFor(1 << 30).columns * 2 + 5, 3}, std::pair{1, 40}, std::pair{65537, 2}}) {
        for (int level = 0; level <= 9; ++level) {
            const std::string path = (dir / std::string("p").append(std::to_string(level)).append(".png")).string();
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            const std::string error = Shown(WritePngFile(fd, width, height, c.layout, level, [&](std::int32_t x0, std::int32_t y0, const PixelSurface& piece) {
                for (std::int32_t y = 0; y < piece.height; ++y) {
                    for (std::int32_t x = 0; x < piece.width; ++x) piece.Row(y)[x] = c.pixel(x0 + x, y0 + y);
                }
            }));
            ::close(fd);
            const std::string where = std::to_string(width) + " x " + std::to_string(height) + ", level " + std::to_string(level);
            ASSERT_EQ(error, "") << where;
            const Decoded decoded = Decode(path);
            ASSERT_EQ(decoded.width, static_cast<png_uint_32>(width)) << where;
            ASSERT_EQ(decoded.height, static_cast<png_uint_32>(height)) << where;
            EXPECT_EQ(decoded.colourType, c.colourType);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    ASSERT_EQ(decoded.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)],
                              c.pixel(x, y))
                        << where << " at " << x << ", " << y;
                }
            }
        }
    }
}

std::uint32_t Any(int x, int y) { return PackRgb((x * 7) & 0xff, (y * 3) & 0xff, (x * y) & 0xff); }
std::uint32_t Grey(int x, int y) { return PackRgb((x + y) & 0xff, (x + y) & 0xff, (x + y) & 0xff); }
std::uint32_t RedOnly(int x, int y) { return PackRgb((x * y) & 0xff, 0, 0); }
std::uint32_t CyanLike(int x, int y) { return PackRgb((x * 5 + y) & 0xff, 255, 255); }
std::uint32_t YellowLike(int x, int y) { return PackRgb(255, 255, (x ^ y) & 0xff); }
std::uint32_t White(int, int) { return PackRgb(255, 255, 255); }

INSTANTIATE_TEST_SUITE_P(Layouts, WritesExactly,
                         ::testing::Values(LayoutCase{"rgb", PngLayout{}, PNG_COLOR_TYPE_RGB, Any},
                                           LayoutCase{"grey", GreyLayout(), PNG_COLOR_TYPE_GRAY, Grey},
                                           LayoutCase{"palette_red", PaletteLayout(0x000000, 16), PNG_COLOR_TYPE_PALETTE, RedOnly},
                                           LayoutCase{"palette_cyan", PaletteLayout(0x00ffff, 16), PNG_COLOR_TYPE_PALETTE, CyanLike},
                                           LayoutCase{"palette_yellow", PaletteLayout(0xffff00, 0), PNG_COLOR_TYPE_PALETTE, YellowLike},
                                           LayoutCase{"blank_rgb", PngLayout{}, PNG_COLOR_TYPE_RGB, White},
                                           LayoutCase{"blank_grey", GreyLayout(), PNG_COLOR_TYPE_GRAY, White}),
                         named_cases::Name());

// A pixel the layout cannot hold fails the file rather than change it.
TEST(WritePngFile, PixelOutsideTheLayoutFails) {
    TempDir dir;
    const std::string path = (dir / "bad.png").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string error = Shown(WritePngFile(fd, 4, 40, GreyLayout(), 1, [](std::int32_t x0, std::int32_t y0, const PixelSurface& piece) {
        for (std::int32_t y = 0; y < piece.height; ++y) {
            for (std::int32_t x = 0; x < piece.width; ++x) {
                piece.Row(y)[x] = y0 + y == 35 && x0 + x == 2 ? PackRgb(1, 2, 3) : Grey(x0 + x, y0 + y);
            }
        }
    }));
    ::close(fd);
    EXPECT_EQ(error, "a pixel does not fit the file's colour type");
}

}  // namespace

namespace {

// A picture of several bands, compressed on the pool: the bands join into one
// stream (its Adler-32 checked by libpng) that gives back every pixel, the
// same bytes as on one thread.
TEST(WritePngFile, BandsOnThePoolJoinIntoOneStream) {
    constexpr int kWidth = 700, kHeight = 4000;  // about 8 MB of rows: several bands
    const auto pixel = [](int x, int y) { return PackRgb((x * 7 + y) & 0xff, (y * 3) & 0xff, (x ^ (y >> 2)) & 0xff); };
    WorkPool pool(3);
    TempDir dir;
    const auto write = [&](const std::string& path, int level, WorkPool* on, int threads) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const std::string error = Shown(WritePngFile(
            fd, kWidth, kHeight, PngLayout{}, level,
            [&](std::int32_t x0, std::int32_t y0, const PixelSurface& piece) {
                for (std::int32_t y = 0; y < piece.height; ++y) {
                    for (std::int32_t x = 0; x < piece.width; ++x) piece.Row(y)[x] = pixel(x0 + x, y0 + y);
                }
            },
            on, threads));
        ::close(fd);
        return error;
    };
    // Level 2 mixes igzip's bands and zlib's run-length ones.
    for (const int level : {0, 1, 2, 3, 6}) {
        const std::string path = (dir / std::string("b").append(std::to_string(level)).append(".png")).string();
        ASSERT_EQ(write(path, level, &pool, 3), "") << "level " << level;
        const Decoded decoded = Decode(path);
        ASSERT_EQ(decoded.height, static_cast<png_uint_32>(kHeight)) << "level " << level;
        for (int y = 0; y < kHeight; y += 7) {
            for (int x = 0; x < kWidth; x += 3) {
                ASSERT_EQ(decoded.pixels[static_cast<std::size_t>(y * kWidth + x)], pixel(x, y)) << "level " << level << " at " << x << ", " << y;
            }
        }
        const std::string alone = (dir / "alone.png").string();
        ASSERT_EQ(write(alone, level, nullptr, 1), "");
        EXPECT_EQ(ReadFile(alone), ReadFile(path)) << "level " << level;
    }
}

// One picture written to several files alike but for their palettes: each is
// what writing it alone gives (bands on the pool, levels stored, igzip's and
// zlib's), and a file that cannot be written fails alone.
TEST(WritePngFiles, EachFileIsWhatWritingItAloneGives) {
    constexpr int kWidth = 700, kHeight = 1500;  // several bands of rows
    const auto index = [](int x, int y) { return static_cast<std::uint32_t>((x * 5 + (y >> 1)) & 0xff); };
    const PngLayout red = PaletteLayout(0x000000, 16), cyan = PaletteLayout(0x00ffff, 16);
    const PiecePainter paintRed = [&](std::int32_t x0, std::int32_t y0, const PixelSurface& piece) {
        for (std::int32_t y = 0; y < piece.height; ++y) {
            for (std::int32_t x = 0; x < piece.width; ++x) piece.Row(y)[x] = 0xff000000u | index(x0 + x, y0 + y) << 16;
        }
    };
    const PiecePainter paintCyan = [&](std::int32_t x0, std::int32_t y0, const PixelSurface& piece) {
        paintRed(x0, y0, piece);
        for (std::int32_t y = 0; y < piece.height; ++y) {
            for (std::int32_t x = 0; x < piece.width; ++x) piece.Row(y)[x] |= 0x00ffffu;
        }
    };
    const auto open = [](const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); };
    WorkPool pool(2);
    TempDir dir;
    for (const int level : {0, 1, 6}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const std::string redPath = (dir / "red.png").string(), cyanPath = (dir / "cyan.png").string();
        const std::string unwritable = (dir / "unwritable.png").string();
        const int redFd = open(redPath), cyanFd = open(cyanPath);
        ::close(open(unwritable));
        const int readOnly = ::open(unwritable.c_str(), O_RDONLY | O_CLOEXEC);
        const PngTarget targets[] = {{redFd, &red}, {readOnly, &cyan}, {cyanFd, &cyan}};
        const std::vector<Outcome<>> outcomes = WritePngFiles(targets, kWidth, kHeight, level, paintRed, &pool, 2);
        for (const int fd : {redFd, cyanFd, readOnly}) ::close(fd);
        ASSERT_EQ(outcomes.size(), 3u);
        EXPECT_EQ(Shown(outcomes[0]), "");
        EXPECT_NE(Shown(outcomes[1]), "");
        EXPECT_EQ(Shown(outcomes[2]), "");
        for (const auto& [path, layout, paint] : {std::tuple{redPath, &red, &paintRed}, std::tuple{cyanPath, &cyan, &paintCyan}}) {
            const std::string alone = (dir / "alone.png").string();
            const int fd = open(alone);
            ASSERT_EQ(Shown(WritePngFile(fd, kWidth, kHeight, *layout, level, *paint)), "");
            ::close(fd);
            EXPECT_EQ(ReadFile(path), ReadFile(alone)) << path;
        }
        const Decoded decoded = Decode(cyanPath);
        ASSERT_EQ(decoded.pixels.size(), std::size_t{kWidth} * kHeight);
        EXPECT_EQ(decoded.pixels[kWidth * 999 + 3], PackRgb(static_cast<std::uint8_t>(index(3, 999)), 255, 255));
    }
}

// Higher levels give smaller files: from 4 to 9 no file grows (1 % of
// slack), and level 4, zlib's first, is no larger than igzip's level 1 (5 %),
// on a smooth picture and on noise.
TEST(WritePngFile, HigherLevelsAreNoLarger) {
    TempDir dir;
    const auto smooth = [](int x, int y) {
        return PackRgb((x / 3 + y / 5) & 0xff, (x * y / 300) & 0xff, (128 + (x ^ y) % 7) & 0xff);
    };
    const auto noise = [](int x, int y) {
        std::uint32_t n = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
        n = (n ^ (n >> 13)) * 1274126177u;
        return PackRgb(n & 0xff, (n >> 8) & 0xff, (n >> 16) & 0x3f);
    };
    for (const auto& [name, pixel] : {std::pair<const char*, std::uint32_t (*)(int, int)>{"smooth", smooth}, {"noise", noise}}) {
        const auto size = [&, pixel = pixel](int level) {
            const std::string path = (dir / "p.png").string();
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            EXPECT_EQ(Shown(WritePngFile(fd, 300, 200, PngLayout{}, level,
                                   [&](std::int32_t x0, std::int32_t y0, const PixelSurface& piece) {
                                       for (std::int32_t y = 0; y < piece.height; ++y) {
                                           for (std::int32_t x = 0; x < piece.width; ++x) piece.Row(y)[x] = pixel(x0 + x, y0 + y);
                                       }
                                   })),
                      "");
            ::close(fd);
            return static_cast<double>(std::filesystem::file_size(path));
        };
        EXPECT_LE(size(4), 1.05 * size(1)) << name;
        for (int level = 5; level <= 9; ++level) EXPECT_LE(size(level), 1.01 * size(level - 1)) << name << " level " << level;
    }
}

}  // namespace

namespace {

// The bytes WritePngFile gives at `level` for a picture whose bytes from the
// stream's third on come again later, written from a stack `shift` bytes
// deeper, so that the compressor's state lies elsewhere in memory.
std::string PngBytesAt(std::size_t shift, int level, const std::filesystem::path& path) {
    volatile unsigned char* deeper = static_cast<unsigned char*>(alloca(shift + 1));
    deeper[shift] = 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    constexpr std::int32_t kWidth = 64, kHeight = 8;
    const std::string error = Shown(WritePngFile(fd, kWidth, kHeight, PaletteLayout(0x000000, 16), level,
                                           [](std::int32_t x, std::int32_t y, const PixelSurface& piece) {
        for (std::int32_t r = 0; r < piece.height; ++r) {
            for (std::int32_t c = 0; c < piece.width; ++c) {
                const std::int32_t at = (y + r) * kWidth + x + c;
                std::uint32_t value = static_cast<std::uint32_t>(at < kWidth ? at : (at * 37 + 101) % 251);
                if (at >= 300 && at < 305) value = static_cast<std::uint32_t>(at - 299);
                piece.Row(r)[c] = value << 16;
            }
        }
    }));
    ::close(fd);
    deeper[0] = 1;
    std::ifstream in(path, std::ios::binary);
    return error.empty() ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : error;
}

}  // namespace

// The same picture gives the same bytes wherever the compressor's state lies
// in memory (another thread's stack, another run's addresses), at every
// level: some igzip builds have hashed a new stream's first bytes from the
// state's address.
TEST(PngFile, SameBytesWhereverTheStreamLies) {
    TempDir dir;
    for (int level = 0; level <= 9; ++level) {
        const std::string first = PngBytesAt(0, level, dir / "first.png");
        for (std::size_t shift = 16; shift <= 4096; shift += 16 * 7) {
            ASSERT_EQ(PngBytesAt(shift, level, dir / "again.png"), first) << "level " << level << ", " << shift << " bytes deeper";
        }
    }
}
