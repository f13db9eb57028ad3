// SPDX-License-Identifier: MIT
// TIFF through libtiff: the first image of the file, a scanline or a tile at
// a time into the image, whichever way its samples are laid out.
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "inputs/channel_order.h"
#include "inputs/decoders.h"
#include "inputs/image_builder.h"

namespace {

// The most memory libtiff may take for one strip, tile or table.
constexpr tmsize_t kLargestAllocation = tmsize_t{256} << 20;

// The library's first error, in its words; its warnings (an unknown tag, a
// private directory) say nothing about the pixels and are not shown.
int OnError(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* message = static_cast<std::string*>(user);
    if (message->empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        *message = std::string("libtiff: ") + (module != nullptr ? std::string(module) + ": " : "") + text;
    }
    return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// What a pixel is made of, once the tags are read.
struct Layout {
    enum class Colour { kGrey, kWhiteIsZero, kRgb, kPalette } colour = Colour::kGrey;
    int bits = 8;            // per sample: 1, 2, 4, 8 or 16
    int samples = 1;         // per pixel, extra samples included
    bool separate = false;   // one plane per sample
    const std::uint16_t* palette[3] = {};  // red, green, blue for a palette image
};

// Sample `index` of a row of `bits`-bit samples, first bit highest (libtiff
// has already put the bytes and bits in the machine's order).
std::uint32_t Sample(const std::uint8_t* row, std::int64_t index, int bits) {
    switch (bits) {
        case 8: return row[index];
        case 16: return reinterpret_cast<const std::uint16_t*>(row)[index];
        default: {
            const std::int64_t bit = index * bits;
            return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        }
    }
}

std::uint8_t To8Bits(std::uint32_t value, int bits) {
    return bits == 8 ? static_cast<std::uint8_t>(value) : bits == 16 ? From16Bits(value) : FromBits(value, bits);
}

// Writes `count` pixels of `row` into `out`, blue, green, red: every sample
// of each pixel for `plane` -1, else that plane's samples alone (of an RGB
// image one channel).
void ConvertRow(const Layout& layout, int plane, const std::uint8_t* row, std::int32_t count, std::uint8_t* out,
                ImageBuilder& image) {
    const int stride = plane >= 0 ? 1 : layout.samples;
    const int bits = layout.bits;
    const bool stored = image.CountsStored();
    for (std::int32_t x = 0; x < count; ++x, out += 3) {
        const std::int64_t at = std::int64_t{x} * stride;
        switch (layout.colour) {
            case Layout::Colour::kRgb:
                if (plane >= 0) {
                    const std::uint32_t value = Sample(row, at, bits);
                    out[2 - plane] = To8Bits(value, bits);
                    if (stored) image.Store(plane, value);
                } else {
                    for (int c = 0; c < 3; ++c) {
                        const std::uint32_t value = Sample(row, at + c, bits);
                        out[2 - c] = To8Bits(value, bits);
                        if (stored) image.Store(c, value);
                    }
                }
                break;
            case Layout::Colour::kGrey:
            case Layout::Colour::kWhiteIsZero: {
                std::uint32_t value = Sample(row, at, bits);
                if (stored) image.Store(0, value);
                if (layout.colour == Layout::Colour::kWhiteIsZero) value = ((1u << bits) - 1) - value;
                out[0] = out[1] = out[2] = To8Bits(value, bits);
                break;
            }
            case Layout::Colour::kPalette: {
                const std::uint32_t index = Sample(row, at, bits);
                out[2] = From16Bits(layout.palette[0][index]);
                out[1] = From16Bits(layout.palette[1][index]);
                out[0] = From16Bits(layout.palette[2][index]);
                break;
            }
        }
    }
}

// Why the first image's tags describe nothing this program reads; empty
// when `layout` now says how to read it.
std::string ReadLayout(TIFF* tiff, Layout& layout, bool& alpha) {
    std::uint16_t photometric = 0, bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    std::uint16_t compression = COMPRESSION_NONE;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) return "no photometric interpretation: its colours are unknown";
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsCODECConfigured(compression)) {
        return "compressed by a method (" + std::to_string(compression) + ") this libtiff does not decode";
    }
    if (format == SAMPLEFORMAT_IEEEFP) return "floating-point samples are not read";
    if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID) return "signed samples are not read";
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
        return std::to_string(bits) + "-bit samples are not read (1, 2, 4, 8 and 16 are)";
    }
    int colours = 1;
    switch (photometric) {
        case PHOTOMETRIC_MINISBLACK: layout.colour = Layout::Colour::kGrey; break;
        case PHOTOMETRIC_MINISWHITE: layout.colour = Layout::Colour::kWhiteIsZero; break;
        case PHOTOMETRIC_RGB:
            layout.colour = Layout::Colour::kRgb;
            colours = 3;
            break;
        case PHOTOMETRIC_PALETTE:
            layout.colour = Layout::Colour::kPalette;
            if (bits == 16) return "a 16-bit palette is not read";
            if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &layout.palette[0], &layout.palette[1], &layout.palette[2])) {
                return "a palette image without its palette";
            }
            break;
        case PHOTOMETRIC_SEPARATED: return "CMYK colours are not read (convert it to RGB first)";
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB: return "Lab colours are not read (convert it to RGB first)";
        case PHOTOMETRIC_YCBCR: return "YCbCr colours are not read (convert it to RGB first)";
        default: return "colours of photometric interpretation " + std::to_string(photometric) + " are not read";
    }
    if (samples < colours) return "fewer samples per pixel than its colours need";
    std::uint16_t extraCount = 0;
    std::uint16_t* extras = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extras)) {
        for (std::uint16_t i = 0; i < extraCount; ++i) {
            if (extras[i] == EXTRASAMPLE_ASSOCALPHA || extras[i] == EXTRASAMPLE_UNASSALPHA) alpha = true;
        }
    }
    layout.bits = bits;
    layout.samples = samples;
    layout.separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    return {};
}

// The file read through its own descriptor, never mapped (a file cut short
// while mapped would end the process) and never closed by the library.
tmsize_t ReadFile(thandle_t handle, void* into, tmsize_t size) {
    ssize_t got;
    do {
        got = ::read(static_cast<int>(reinterpret_cast<std::intptr_t>(handle)), into, static_cast<std::size_t>(size));
    } while (got < 0 && errno == EINTR);
    return got;
}
tmsize_t RefuseWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t SeekFile(thandle_t handle, toff_t offset, int whence) {
    const off_t at = ::lseek(static_cast<int>(reinterpret_cast<std::intptr_t>(handle)), static_cast<off_t>(offset), whence);
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}
int KeepOpen(thandle_t) { return 0; }
toff_t FileSize(thandle_t handle) {
    struct stat st {};
    return ::fstat(static_cast<int>(reinterpret_cast<std::intptr_t>(handle)), &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}
int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// The planes whose samples make the colours: all of them for one plane of
// every sample; only the colours' for planes of their own.
int ColourPlanes(const Layout& layout) {
    if (!layout.separate) return 1;
    return layout.colour == Layout::Colour::kRgb ? 3 : 1;
}

std::string ReadStrips(TIFF* tiff, const Layout& layout, ImageBuilder& image, std::string& message) {
    // 8-bit RGB of three samples a pixel, the usual kind, is read straight
    // into the image; the rest through a scanline of its own.
    const bool direct = layout.colour == Layout::Colour::kRgb && layout.bits == 8 && layout.samples == 3 && !layout.separate;
    std::vector<std::uint8_t> scanline(direct ? 0 : static_cast<std::size_t>(TIFFScanlineSize64(tiff)));
    for (int plane = 0; plane < ColourPlanes(layout); ++plane) {
        for (std::int32_t y = 0; y < image.Height(); ++y) {
            std::uint8_t* into = direct ? image.Row(y) : scanline.data();
            if (TIFFReadScanline(tiff, into, static_cast<std::uint32_t>(y), static_cast<std::uint16_t>(plane)) < 0) {
                return message.empty() ? "libtiff: a scanline cannot be read" : message;
            }
            if (direct) {
                SwapRedAndBlue(into, static_cast<std::size_t>(image.Width()));
            } else {
                ConvertRow(layout, layout.separate ? plane : -1, scanline.data(), image.Width(), image.Row(y), image);
            }
            // Rows of colours in planes of their own are whole only after the last.
            if (ColourPlanes(layout) == 1) image.RowsDecoded(y + 1);
        }
    }
    return {};
}

std::string ReadTiles(TIFF* tiff, const Layout& layout, ImageBuilder& image, std::string& message) {
    std::uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const std::int64_t tileBytes = TIFFTileSize64(tiff);
    if (tileWidth == 0 || tileHeight == 0 || tileBytes <= 0 || tileBytes > kLargestAllocation) {
        return "tiles of an unreadable size (" + std::to_string(tileWidth) + " x " + std::to_string(tileHeight) + ")";
    }
    // Not cleared: libtiff writes what it reads, so a file that declares
    // large tiles and holds none costs no memory for them.
    const std::unique_ptr<std::uint8_t[]> tile(new std::uint8_t[static_cast<std::size_t>(tileBytes)]);
    const std::int64_t tileRowBytes = TIFFTileRowSize64(tiff);
    for (int plane = 0; plane < ColourPlanes(layout); ++plane) {
        for (std::int64_t y = 0; y < image.Height(); y += tileHeight) {
            for (std::int64_t x = 0; x < image.Width(); x += tileWidth) {
                if (TIFFReadTile(tiff, tile.get(), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0,
                                 static_cast<std::uint16_t>(plane)) < 0) {
                    return message.empty() ? "libtiff: a tile cannot be read" : message;
                }
                const std::int64_t rows = std::min<std::int64_t>(tileHeight, image.Height() - y);
                const auto columns = static_cast<std::int32_t>(std::min<std::int64_t>(tileWidth, image.Width() - x));
                for (std::int64_t r = 0; r < rows; ++r) {
                    ConvertRow(layout, layout.separate ? plane : -1,
                               tile.get() + r * tileRowBytes, columns, image.Row(y + r) + x * 3, image);
                }
            }
            if (ColourPlanes(layout) == 1) image.RowsDecoded(std::min<std::int64_t>(y + tileHeight, image.Height()));
        }
    }
    return {};
}

}  // namespace

InputImage DecodeTiff(int fd, const InputRules& rules) {
    std::string message;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return Refused("not enough memory to read it");
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kLargestAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, nullptr);
    std::unique_ptr<TIFF, TiffClose> tiff(TIFFClientOpenExt("input", "rm", reinterpret_cast<thandle_t>(std::intptr_t{fd}),
                                                             ReadFile, RefuseWrite, SeekFile, KeepOpen, FileSize, NoMap,
                                                             NoUnmap, options.get()));
    if (!tiff) {
        return Refused("not a TIFF file it can read (" + (message.empty() ? std::string("libtiff") : message) + ")");
    }
    Layout layout;
    bool alpha = false;
    if (std::string why = ReadLayout(tiff.get(), layout, alpha); !why.empty()) return Refused(std::move(why));
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    // Beside the image: a scanline or a tile of the file's own samples, and
    // libtiff's buffer of one strip or tile as stored (at most what it may
    // allocate at once, and never more than the file).
    const std::int64_t fileBytes = FileSize(reinterpret_cast<thandle_t>(std::intptr_t{fd}));
    const std::int64_t own = TIFFIsTiled(tiff.get()) ? TIFFTileSize64(tiff.get()) : TIFFScanlineSize64(tiff.get());
    const std::int64_t working = kDecoderBaseBytes + std::min<std::int64_t>(own, kLargestAllocation) +
                                 std::min<std::int64_t>(fileBytes, kLargestAllocation);
    ImageBuilder image(rules);
    if (Outcome<> room = image.Allocate(width, height, working); !room) return InputImage{room.Why(), {}};
    if (alpha) image.NoteAlpha();
    image.StoresBits(layout.bits, layout.colour != Layout::Colour::kRgb, layout.colour != Layout::Colour::kPalette);
    const std::string damage = TIFFIsTiled(tiff.get()) ? ReadTiles(tiff.get(), layout, image, message)
                                                       : ReadStrips(tiff.get(), layout, image, message);
    if (!damage.empty()) return image.Damaged(damage);
    return image.Finished();
}
