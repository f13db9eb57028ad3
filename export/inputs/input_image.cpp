// SPDX-License-Identifier: MIT
#include "inputs/input_image.h"

#include "inputs/image_builder.h"
#include "inputs/input_formats.h"
#include "document/read_only_file.h"
#include "inputs/refusal.h"

namespace {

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
    if (read.image->missingBytes > 0) {
        const std::string shortBy =
            "the file ends " + std::to_string(read.image->missingBytes) + " pixel bytes short of its last row";
        if (rules.strict) return Refused(shortBy + "; --strict refuses short files");
        warning = shortBy + "; they read as black";
    }
    return {std::move(*read.image), std::move(warning)};
}

}  // namespace

InputImage ReadInputImage(const std::string& path, const InputRules& rules) {
    {
        // Opened as the BMP reader opens it: a folder, a pipe or a device is
        // refused before anything is read from it.
        ReadOnlyFile file;
        if (file.Open(path) == 0) {
            std::uint8_t head[12] = {};
            const std::int64_t got = file.ReadAt(0, head, sizeof head);
            const InputFormat format = FormatOf(head, got > 0 ? static_cast<std::size_t>(got) : 0);
            const auto decode = RowOf(format).decode;
            if (decode) {
                InputImage read = decode(file.Descriptor(), rules);
                read.format = format;
                return read;
            }
        }
    }
    // Everything else, unopenable files included, gets the BMP reader's verdict.
    return ReadBitmap(path, rules);
}
