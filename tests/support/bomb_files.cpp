// SPDX-License-Identifier: MIT
#include "bomb_files.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "picture_writers.h"

namespace bombs {

namespace {

void PutBigEndian(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A PNG chunk: length, type, data, CRC.
std::vector<std::uint8_t> Chunk(const char* type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> chunk(12 + data.size());
    PutBigEndian(chunk.data(), static_cast<std::uint32_t>(data.size()));
    std::copy(type, type + 4, chunk.begin() + 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(4 + data.size()));
    PutBigEndian(chunk.data() + 8 + data.size(), static_cast<std::uint32_t>(crc));
    return chunk;
}

// Where each scan (its SOS marker, header and entropy-coded data) starts
// and ends in a JPEG file.
std::vector<std::pair<std::size_t, std::size_t>> Scans(const std::vector<std::uint8_t>& jpeg) {
    std::vector<std::pair<std::size_t, std::size_t>> scans;
    std::size_t at = 2;  // past SOI
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xD9) break;  // EOI
        const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        std::size_t end = at + 2 + length;
        if (marker == 0xDA) {
            // Entropy-coded data runs to the next marker that is neither a
            // stuffed 0xFF nor a restart.
            while (end + 1 < jpeg.size() && !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] < 0xD0 || jpeg[end + 1] > 0xD7))) ++end;
            scans.emplace_back(at, end);
        }
        at = end;
    }
    return scans;
}

}  // namespace

std::vector<std::uint8_t> AnimatedWebpCanvas(int side) {
    std::vector<std::uint8_t> file = testpictures::MakeAnimatedWebp(
        1, 1, [](int, int) { return testbmp::Rgb{1, 2, 3}; }, [](int, int) { return testbmp::Rgb{4, 5, 6}; });
    // RIFF, size, WEBP, then VP8X: its payload's bytes 4-6 and 7-9 are the
    // canvas's width and height less one.
    if (file.size() < 30 || std::string(file.begin() + 12, file.begin() + 16) != "VP8X") throw std::runtime_error("no VP8X");
    for (const std::size_t at : {std::size_t{24}, std::size_t{27}}) {
        const auto value = static_cast<std::uint32_t>(side - 1);
        file[at] = static_cast<std::uint8_t>(value);
        file[at + 1] = static_cast<std::uint8_t>(value >> 8);
        file[at + 2] = static_cast<std::uint8_t>(value >> 16);
    }
    return file;
}

std::vector<std::uint8_t> ProgressiveJpegOfSide(int side) {
    testpictures::JpegShape shape;
    shape.progressive = true;
    std::vector<std::uint8_t> file = testpictures::MakeJpeg(shape, [](int x, int y) {
        return testbmp::Rgb{static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 16), 7};
    });
    // SOF2: marker, length, precision, then height and width.
    for (std::size_t at = 2; at + 9 < file.size(); ++at) {
        if (file[at] == 0xFF && file[at + 1] == 0xC2) {
            for (const std::size_t field : {at + 5, at + 7}) {
                file[field] = static_cast<std::uint8_t>(side >> 8);
                file[field + 1] = static_cast<std::uint8_t>(side);
            }
            break;
        }
    }
    // As long as a first scan of every block would be (1.5 blocks of 64
    // pixels a pixel at 4:2:0, a bit each).
    const std::int64_t blocks = std::int64_t{side / 8} * (side / 8) * 3 / 2;
    file.resize(std::max<std::size_t>(file.size(), static_cast<std::size_t>(blocks / 8 + 1024)), 0);
    return file;
}

std::vector<std::uint8_t> PngWithText(int chunks, std::int64_t inflated) {
    testpictures::PngShape shape;
    shape.width = shape.height = 64;
    std::vector<std::uint8_t> file = testpictures::MakePng(shape, [](int x, int y, int c) {
        return static_cast<std::uint32_t>((x * 3 + y * 5 + c * 70) & 0xff);
    });
    // One zTXt chunk: a keyword, deflate, then zeros deflated.
    std::vector<std::uint8_t> text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    z_stream stream{};
    deflateInit(&stream, 9);
    std::vector<std::uint8_t> zeros(1 << 20, 0), out(1 << 16);
    for (std::int64_t left = inflated; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0) {
            const auto piece = static_cast<uInt>(std::min<std::int64_t>(left, static_cast<std::int64_t>(zeros.size())));
            stream.next_in = zeros.data();
            stream.avail_in = piece;
            left -= piece;
        }
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, left > 0 ? Z_NO_FLUSH : Z_FINISH);
        text.insert(text.end(), out.data(), out.data() + (out.size() - stream.avail_out));
    }
    for (int result = Z_OK; result != Z_STREAM_END;) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        result = deflate(&stream, Z_FINISH);
        text.insert(text.end(), out.data(), out.data() + (out.size() - stream.avail_out));
    }
    deflateEnd(&stream);
    const std::vector<std::uint8_t> chunk = Chunk("zTXt", text);
    // After the signature and IHDR (8 + 25 bytes).
    std::vector<std::uint8_t> bombed(file.begin(), file.begin() + 33);
    for (int i = 0; i < chunks; ++i) bombed.insert(bombed.end(), chunk.begin(), chunk.end());
    bombed.insert(bombed.end(), file.begin() + 33, file.end());
    return bombed;
}

std::vector<std::uint8_t> JpegOfRepeatedScans(int side, int repeats) {
    // A flat grey progressive image of two scans, the DC and then every AC
    // coefficient, each to full precision: a repeat of the AC scan is one no
    // decoder warns of, and a pass over every block.
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &bytes, &size);
    info.image_width = info.image_height = static_cast<JDIMENSION>(side);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    static const jpeg_scan_info kScript[] = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}};
    info.scan_info = kScript;
    info.num_scans = 2;
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(side), 90);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    const std::vector<std::uint8_t> file(bytes, bytes + size);
    jpeg_destroy_compress(&info);
    std::free(bytes);
    const auto scans = Scans(file);
    if (scans.empty()) throw std::runtime_error("no scan");
    const auto [first, last] = scans.back();
    std::vector<std::uint8_t> bombed(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(last));
    for (int i = 0; i < repeats; ++i) {
        bombed.insert(bombed.end(), file.begin() + static_cast<std::ptrdiff_t>(first), file.begin() + static_cast<std::ptrdiff_t>(last));
    }
    bombed.insert(bombed.end(), file.begin() + static_cast<std::ptrdiff_t>(last), file.end());
    return bombed;
}

}  // namespace bombs
