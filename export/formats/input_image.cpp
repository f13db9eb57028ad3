// SPDX-License-Identifier: MIT
#include "formats/input_image.h"

#include <cstring>

#include "formats/decoders.h"
#include "formats/image_builder.h"
#include "document/read_only_file.h"
#include "refusal.h"

namespace {

// The size test comes first, so a head cut short never matches and is not read past its end.
// memcmp takes an explicit length because the TIFF signatures contain NUL bytes.
bool StartsWith(const std::uint8_t* head, std::size_t size, const char* signature, std::size_t length,
                std::size_t at = 0) {
    return size >= at + length && std::memcmp(head + at, signature, length) == 0;
}

// A 24-bit BMP, through the window's own reader and words.
InputImage ReadBitmap(const std::string& path, const InputRules& rules) {
    BitmapReader reader;
    // The BMP reader's working memory is a few rows.
    const auto admit = [&rules](const ImageParams& dimensions) -> std::string {
        if (rules.admit) {
            if (std::string why = rules.admit(dimensions); !why.empty()) return why;
        }
        if (!rules.reserve) return {};
        const Outcome<> room = rules.reserve(dimensions, kDecoderBaseBytes);
        return room ? std::string() : Text(room.Why());
    };
    ReadResult read = reader.Read(path, admit);
    if (!read.image) return Refused(RefusalReason(read, reader));
    std::string warning;
    // A short file is still an image here: strict rules turn it into a refusal, otherwise it goes
    // on with a warning. The lenient rule plays no part for BMP.
    if (read.image->missingBytes > 0) {
        const std::string shortBy =
            "the file ends " + std::to_string(read.image->missingBytes) + " pixel bytes short of its last row";
        if (rules.strict) return Refused(shortBy + "; --strict refuses short files");
        warning = shortBy + "; they read as black";
    }
    return {std::move(*read.image), std::move(warning)};
}

}  // namespace

const char* FormatName(InputFormat format) {
    switch (format) {
        case InputFormat::kBmp: return "bmp";
        case InputFormat::kPng: return "png";
        case InputFormat::kJpeg: return "jpeg";
        case InputFormat::kTiff: return "tiff";
        case InputFormat::kWebp: return "webp";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "bmp";
}

InputFormat FormatOf(const std::uint8_t* head, std::size_t size) {
    if (StartsWith(head, size, "\x89PNG\r\n\x1a\n", 8)) return InputFormat::kPng;
    if (StartsWith(head, size, "\xFF\xD8\xFF", 3)) return InputFormat::kJpeg;
    if (StartsWith(head, size, "II*\0", 4) || StartsWith(head, size, "MM\0*", 4) || StartsWith(head, size, "II+\0", 4) ||
        StartsWith(head, size, "MM\0+", 4)) {
        return InputFormat::kTiff;
    }
    // RIFF is a container for other kinds of file too, so the name at byte 8 must match as well.
    // Bytes 4 to 7 hold a length and are skipped.
    if (StartsWith(head, size, "RIFF", 4) && StartsWith(head, size, "WEBP", 4, 8)) return InputFormat::kWebp;
    return InputFormat::kBmp;
}

// Chooses the reader by the file's first bytes, never by its name. A recognised signature sends
// the open descriptor to that format's decoder, whose result is returned even when it is a
// failure; the BMP reader is not tried after it.
InputImage ReadInputImage(const std::string& path, const InputRules& rules) {
    {
        // Opened as the BMP reader opens it: a folder, a pipe or a device is
        // refused before anything is read from it.
        ReadOnlyFile file;
        if (file.Open(path) == 0) {
            // Twelve bytes are enough for the longest test, WebP's, which ends at byte 8 + 4.
            std::uint8_t head[12] = {};
            const std::int64_t got = file.ReadAt(0, head, sizeof head);
            // A failed or empty read counts as no bytes, so no signature matches and the file goes
            // to the BMP reader.
            const InputFormat format = FormatOf(head, got > 0 ? static_cast<std::size_t>(got) : 0);
            using Decoder = InputImage (*)(int fd, const InputRules& rules);
            Decoder decode = nullptr;
            switch (format) {
                case InputFormat::kBmp: break;
                case InputFormat::kPng: decode = DecodePng; break;
                case InputFormat::kJpeg: decode = DecodeJpeg; break;
                case InputFormat::kTiff: decode = DecodeTiff; break;
                case InputFormat::kWebp: decode = DecodeWebp; break;
            }
            if (decode) {
                InputImage read = decode(file.Descriptor(), rules);
                // Set here for every decoder, so that none has to name its own format.
                read.format = format;
                return read;
            }
        }
    }
    // Everything else, unopenable files included, gets the BMP reader's verdict.
    return ReadBitmap(path, rules);
}
