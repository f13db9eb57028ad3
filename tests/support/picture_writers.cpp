// SPDX-License-Identifier: MIT
#include "picture_writers.h"

#include <png.h>
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace testpictures {

namespace {

// Encodes generated pictures with libpng, libtiff, libjpeg and libwebp. The PNG, TIFF and JPEG
// writers work on a file descriptor, and their Make forms run them through InMemory, which reads
// the bytes back from an anonymous file; the WebP ones encode in memory directly. PNG and TIFF ask
// a sample function for one channel at a time and pack the values with PackSample, while JPEG and
// WebP ask a pixel function for whole colours. Require turns a failed check into an exception.
void Require(bool condition, const char* what) {
    if (!condition) throw std::runtime_error(what);
}

// Samples packed as a PNG or TIFF row holds them: several to a byte, first
// highest, below 8 bits; big-endian (PNG) or the machine's order (TIFF) at
// 16 and 32.
void PackSample(std::vector<std::uint8_t>& row, std::size_t index, int bits, std::uint32_t value, bool bigEndian) {
    if (bits == 32) {
        // For 0x11223344 the first byte is 0x11 in big-endian order and 0x44 otherwise.
        for (int k = 0; k < 4; ++k) row[4 * index + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (bigEndian ? 24 - 8 * k : 8 * k));
    } else if (bits == 16) {
        const auto hi = static_cast<std::uint8_t>(value >> 8), lo = static_cast<std::uint8_t>(value);
        row[2 * index] = bigEndian ? hi : lo;
        row[2 * index + 1] = bigEndian ? lo : hi;
    } else if (bits == 8) {
        row[index] = static_cast<std::uint8_t>(value);
    } else {
        // Example: 1-bit sample 10 is bit 10, so it lands in byte 1, shifted left by 8 - 1 - 2 =
        // 5. The value is ORed in, so the row must start zeroed and the value must fit in `bits`.
        const std::size_t bit = index * static_cast<std::size_t>(bits);
        row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | value << (8 - bits - bit % 8));
    }
}

// Rounds up to whole bytes: 9 samples of 1 bit take (9 + 7) / 8 = 2.
std::size_t PackedBytes(std::size_t samples, int bits) { return (samples * static_cast<std::size_t>(bits) + 7) / 8; }

void WriteToFile(png_structp png, png_bytep data, png_size_t length) {
    // The pointer is the address of WritePng's own `fd`, which lives until the writing is done.
    const int fd = *static_cast<int*>(png_get_io_ptr(png));
    Require(::write(fd, data, length) == static_cast<ssize_t>(length), "write the PNG file");
}
// Without a flush function libpng would fall back on its own, which treats the pointer as a FILE.
void FlushNothing(png_structp) {}

// What `write` writes into a file in memory.
std::vector<std::uint8_t> InMemory(const std::function<void(int fd)>& write) {
    const int fd = memfd_create("picture", 0);
    Require(fd >= 0, "memfd_create");
    write(fd);
    // The writers use this descriptor or duplicates of it, all sharing one file, so its end gives
    // the size of what they wrote. They must have flushed everything before returning. pread then
    // reads from offset 0 whatever the current position.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    Require(::pread(fd, bytes.data(), bytes.size(), 0) == size, "read back the picture");
    ::close(fd);
    return bytes;
}

}  // namespace

// Samples per pixel for a PNG colour type. Type 3 has one, the palette index; the default serves
// type 6, colour with alpha.
int PngChannels(int colourType) {
    switch (colourType) {
        case 0:
        case 3: return 1;
        case 4: return 2;
        case 2: return 3;
        default: return 4;
    }
}

std::vector<std::uint8_t> MakePng(const PngShape& shape, const SampleFn& sample) {
    return InMemory([&](int fd) { WritePng(fd, shape, sample); });
}

void WritePng(int fd, const PngShape& shape, const SampleFn& sample) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, where both structs are freed before the
    // failure becomes an exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the file");
    }
    png_set_write_fn(png, &fd, WriteToFile, FlushNothing);
    // A negative level keeps libpng's default.
    if (shape.compression >= 0) png_set_compression_level(png, shape.compression);
    png_set_IHDR(png, info, static_cast<png_uint_32>(shape.width), static_cast<png_uint_32>(shape.height), shape.bits,
                 shape.colourType, shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (const testbmp::Rgb& c : shape.palette) palette.push_back({c.r, c.g, c.b});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (shape.transparency) {
        if (shape.colourType == 3) {
            // A palette image gets one alpha per entry, all half transparent. Other types name a
            // single transparent colour instead: grey level 1, or red 1 with green and blue 0.
            std::vector<png_byte> alpha(palette.size(), 0x80);
            png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
        } else {
            png_color_16 colour{};
            colour.gray = colour.red = 1;
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    // This writes the header chunks that precede the pixels, so the palette and transparency must
    // be set by now.
    png_write_info(png, info);
    const int channels = PngChannels(shape.colourType);
    // libpng takes whole rows once for each of Adam7's passes.
    const int passes = shape.interlaced ? png_set_interlace_handling(png) : 1;
    std::vector<std::uint8_t> row(PackedBytes(static_cast<std::size_t>(shape.width * channels), shape.bits));
    // An interlaced image is generated afresh for each pass, so `sample` must give the same value
    // each time it is asked for a position.
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < shape.height; ++y) {
            // PackSample ORs samples below 8 bits into the row, so bits of the previous row would
            // otherwise remain.
            std::fill(row.begin(), row.end(), 0);
            for (int x = 0; x < shape.width; ++x) {
                for (int c = 0; c < channels; ++c) {
                    PackSample(row, static_cast<std::size_t>(x * channels + c), shape.bits, sample(x, y, c), true);
                }
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

std::vector<std::uint8_t> MakeTiff(const TiffShape& shape, const SampleFn& sample) {
    return InMemory([&](int fd) { WriteTiff(fd, shape, sample); });
}

void WriteTiff(int fd, const TiffShape& shape, const SampleFn& sample) {
    // TIFFClose closes the descriptor it was given; the duplicate leaves the caller's `fd` open
    // for InMemory to read.
    TIFF* tiff = TIFFFdOpen(::dup(fd), "test.tif", "w");
    Require(tiff != nullptr, "TIFFFdOpen");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, shape.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, shape.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, shape.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, shape.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, shape.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, shape.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, shape.compression);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, shape.sampleFormat);
    if (shape.alpha) {
        // Declares one of the samples already counted in shape.samples as plain, unpremultiplied
        // alpha.
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    // Whole YCbCr samples, one of each a pixel, as RGB's are packed.
    if (shape.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    if (!shape.colourMap.empty()) {
        // The map holds all reds, then all greens, then all blues: 768 values make three runs of
        // 256.
        const std::size_t n = shape.colourMap.size() / 3;
        TIFFSetField(tiff, TIFFTAG_COLORMAP, shape.colourMap.data(), shape.colourMap.data() + n, shape.colourMap.data() + 2 * n);
    }
    // Three samples make three planes of one sample per pixel when separate, or one plane of three
    // when not.
    const int planes = shape.separate ? shape.samples : 1;
    const int perPixel = shape.separate ? 1 : shape.samples;
    // One row of samples: of every sample, or of one plane's.
    // `rowCapacity`: the bytes libtiff gives a row there.
    const auto packRow = [&](int x0, int count, int y, int plane, std::uint8_t* into, std::size_t rowCapacity) {
        std::vector<std::uint8_t> row(PackedBytes(static_cast<std::size_t>(count * perPixel), shape.bits), 0);
        for (int x = 0; x < count; ++x) {
            for (int s = 0; s < perPixel; ++s) {
                const int channel = shape.separate ? plane : s;
                // Tiles can reach past the right and bottom edges. Those positions are filled with
                // zeros, and `sample` is never asked for them.
                const bool inside = x0 + x < shape.width && y < shape.height;
                PackSample(row, static_cast<std::size_t>(x * perPixel + s), shape.bits,
                           inside ? sample(x0 + x, y, channel) : 0, false);
            }
        }
        // Checked before the copy, which would otherwise run past the caller's buffer.
        Require(row.size() <= rowCapacity, "a TIFF row longer than libtiff's");
        std::copy(row.begin(), row.end(), into);
        return row.size();
    };
    if (shape.tiled) {
        const int kTile = shape.tile;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTile);
        // libtiff works this size out from the tags, so the tile's width and length must be set
        // first.
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tiff)));
        for (int plane = 0; plane < planes; ++plane) {
            for (int y = 0; y < shape.height; y += kTile) {
                // With tiles of 16, a width of 18 takes two across, at x = 0 and 16; the second
                // has 2 columns of picture and 14 of zeros.
                for (int x = 0; x < shape.width; x += kTile) {
                    std::size_t at = 0;
                    for (int r = 0; r < kTile; ++r) {
                        at += packRow(x, kTile, y + r, plane, tile.data() + at, static_cast<std::size_t>(TIFFTileRowSize(tiff)));
                    }
                    Require(TIFFWriteTile(tiff, tile.data(), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0,
                                          static_cast<std::uint16_t>(plane)) >= 0,
                            "TIFFWriteTile");
                }
            }
        }
    } else {
        // The strip layout must be fixed before the first row is written.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, shape.rowsPerStrip);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
        for (int plane = 0; plane < planes; ++plane) {
            for (int y = 0; y < shape.height; ++y) {
                packRow(0, shape.width, y, plane, row.data(), row.size());
                Require(TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), static_cast<std::uint16_t>(plane)) >= 0,
                        "TIFFWriteScanline");
            }
        }
    }
    TIFFWriteDirectory(tiff);
    TIFFClose(tiff);  // closes its own descriptor
}

std::vector<std::uint8_t> MakeJpeg(const JpegShape& shape, const testbmp::PixelFn& pixel) {
    return InMemory([&](int fd) { WriteJpeg(fd, shape, pixel); });
}

void WriteJpeg(int fd, const JpegShape& shape, const testbmp::PixelFn& pixel) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // libjpeg's standard handler prints its message and exits the process, so an encoding error
    // does not arrive as an exception.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // fclose below closes only the duplicate, so the caller's `fd` stays usable.
    std::FILE* file = ::fdopen(::dup(fd), "wb");
    Require(file != nullptr, "fdopen");
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(shape.width);
    info.image_height = static_cast<JDIMENSION>(shape.height);
    // Grey wins when both grey and cmyk are set.
    info.input_components = shape.grey ? 1 : shape.cmyk ? 4 : 3;
    info.in_color_space = shape.grey ? JCS_GRAYSCALE : shape.cmyk ? JCS_CMYK : JCS_RGB;
    // The defaults depend on the input colour space, so that comes first. Quality, sampling and
    // progression come after, as this call would overwrite them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, shape.quality, TRUE);
    if (!shape.grey && !shape.cmyk) {
        // A factor of 2 for luma against 1 for chroma stores one chroma sample for each 2 x 2
        // pixels; 1 keeps chroma at full size.
        const int factor = shape.subsampled ? 2 : 1;
        info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = factor;
        for (int c = 1; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    if (shape.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(shape.width * info.input_components));
    for (int y = 0; y < shape.height; ++y) {
        for (int x = 0; x < shape.width; ++x) {
            const testbmp::Rgb c = pixel(x, y);
            std::uint8_t* p = row.data() + x * info.input_components;
            if (shape.grey) {
                // Grey is the green channel alone, not a weighted mix, so expected values must use
                // green too.
                p[0] = c.g;
            } else {
                p[0] = c.r, p[1] = c.g, p[2] = c.b;
                if (shape.cmyk) p[3] = 40;
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Closing flushes the buffered bytes, so a late write error shows here, and InMemory sees the
    // whole file.
    Require(std::fclose(file) == 0, "write the JPEG file");
}

std::vector<std::uint8_t> MakeWebp(int width, int height, bool lossless, bool alpha, const testbmp::PixelFn& pixel) {
    const int channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * channels));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const testbmp::Rgb c = pixel(x, y);
            std::uint8_t* p = pixels.data() + (y * width + x) * channels;
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
            // Alpha runs from 128 to 255 along x + y and then starts again. It never reaches 0,
            // where libwebp's default lossless settings may change the colour.
            if (alpha) p[3] = static_cast<std::uint8_t>(128 + (x + y) % 128);
        }
    }
    std::uint8_t* encoded = nullptr;
    const int stride = width * channels;
    const std::size_t size =
        lossless ? (alpha ? WebPEncodeLosslessRGBA(pixels.data(), width, height, stride, &encoded)
                          : WebPEncodeLosslessRGB(pixels.data(), width, height, stride, &encoded))
                 : (alpha ? WebPEncodeRGBA(pixels.data(), width, height, stride, 90, &encoded)
                          : WebPEncodeRGB(pixels.data(), width, height, stride, 90, &encoded));
    Require(size > 0, "WebPEncode");
    // The encoder allocates its output, so the bytes are copied before WebPFree releases them.
    std::vector<std::uint8_t> bytes(encoded, encoded + size);
    WebPFree(encoded);
    return bytes;
}

std::vector<std::uint8_t> MakeAnimatedWebp(int width, int height, const testbmp::PixelFn& first,
                                           const testbmp::PixelFn& second) {
    WebPAnimEncoderOptions options;
    Require(WebPAnimEncoderOptionsInit(&options), "WebPAnimEncoderOptionsInit");
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
    WebPConfig config;
    Require(encoder != nullptr && WebPConfigInit(&config), "WebPAnimEncoderNew");
    // Lossless coding keeps the frames' colours exact.
    config.lossless = 1;
    int timestamp = 0;
    for (const testbmp::PixelFn* frame : {&first, &second}) {
        WebPPicture picture;
        Require(WebPPictureInit(&picture), "WebPPictureInit");
        // Must be set before WebPPictureAlloc, which picks the ARGB or the YUV buffers by it.
        picture.use_argb = 1;
        picture.width = width;
        picture.height = height;
        Require(WebPPictureAlloc(&picture), "WebPPictureAlloc");
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const testbmp::Rgb c = (*frame)(x, y);
                // argb_stride counts pixels, not bytes, and need not equal the width. Rgb{1, 2, 3}
                // becomes 0xFF010203, fully opaque.
                picture.argb[y * picture.argb_stride + x] = 0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
            }
        }
        Require(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config), "WebPAnimEncoderAdd");
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    // A null frame ends the animation, and its timestamp gives the last frame its length: with 0,
    // 100 and 200, both last 100 ms.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    Require(WebPAnimEncoderAssemble(encoder, &data), "WebPAnimEncoderAssemble");
    std::vector<std::uint8_t> bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return bytes;
}

std::vector<std::uint8_t> MakePicture(const std::string& extension, int width, int height, const testbmp::PixelFn& pixel) {
    // Adapts the colour function to the channel-wise one that PNG and TIFF take: 0 is red, 1
    // green, the rest blue. It refers to `pixel`, so it must not outlive this call.
    const SampleFn samples = [&pixel](int x, int y, int c) {
        const testbmp::Rgb rgb = pixel(x, y);
        return std::uint32_t{c == 0 ? rgb.r : c == 1 ? rgb.g : rgb.b};
    };
    // PNG, TIFF and BMP keep the pixels exactly; the JPEG and WebP made here are lossy, so their
    // decoded colours can only be compared with a tolerance.
    if (extension == "png") return MakePng({width, height, 2, 8, false, {}, false}, samples);
    if (extension == "jpg") return MakeJpeg({width, height, false, false, true, false, 90}, pixel);
    if (extension == "webp") return MakeWebp(width, height, false, false, pixel);
    if (extension == "tif") {
        TiffShape shape;
        shape.width = width;
        shape.height = height;
        shape.compression = COMPRESSION_LZW;
        return MakeTiff(shape, samples);
    }
    // Any other extension ends up here and gives a BMP, not an error.
    return testbmp::MakeBmp(testbmp::Sized(width, height), pixel);
}

}  // namespace testpictures
