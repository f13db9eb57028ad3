// SPDX-License-Identifier: MIT
#include "formats/input_image.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/decoders.h"
#include "refusal.h"

namespace {

bool StartsWith(const std::uint8_t* head, std::size_t size, const char* signature, std::size_t length,
                std::size_t at = 0) {
    return size >= at + length && std::memcmp(head + at, signature, length) == 0;
}

// A 24-bit BMP, through the window's own reader and words.
InputImage ReadBitmap(const std::string& path, const InputRules& rules) {
    BitmapReader reader;
    ReadResult read = reader.Read(path, rules.admit);
    InputImage result;
    if (!read.image) {
        result.error = RefusalReason(read, reader);
        return result;
    }
    if (read.image->missingBytes > 0) {
        const std::string shortBy =
            "the file ends " + std::to_string(read.image->missingBytes) + " pixel bytes short of its last row";
        if (rules.strict) {
            result.error = shortBy + "; --strict refuses short files";
            return result;
        }
        result.warning = shortBy + "; they read as black";
    }
    result.image = std::move(read.image);
    return result;
}

// The file opened as the BMP reader opens it: a folder, a pipe or a device
// is refused before anything is read from it.
class OpenInput {
public:
    explicit OpenInput(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
        struct stat st {};
        if (fd_ < 0) {
            error_ = errno;
        } else if (::fstat(fd_, &st) != 0) {
            error_ = errno;
        } else if (!S_ISREG(st.st_mode)) {
            error_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        }
    }
    ~OpenInput() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenInput(const OpenInput&) = delete;
    OpenInput& operator=(const OpenInput&) = delete;
    int fd() const { return fd_; }
    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

}  // namespace

InputFormat FormatOf(const std::uint8_t* head, std::size_t size) {
    if (StartsWith(head, size, "\x89PNG\r\n\x1a\n", 8)) return InputFormat::kPng;
    if (StartsWith(head, size, "\xFF\xD8\xFF", 3)) return InputFormat::kJpeg;
    if (StartsWith(head, size, "II*\0", 4) || StartsWith(head, size, "MM\0*", 4) || StartsWith(head, size, "II+\0", 4) ||
        StartsWith(head, size, "MM\0+", 4)) {
        return InputFormat::kTiff;
    }
    if (StartsWith(head, size, "RIFF", 4) && StartsWith(head, size, "WEBP", 4, 8)) return InputFormat::kWebp;
    return InputFormat::kBmp;
}

InputImage ReadInputImage(const std::string& path, const InputRules& rules) {
    {
        const OpenInput file(path);
        if (file.error() == 0) {
            std::uint8_t head[12] = {};
            ssize_t got = 0;
            do {
                got = ::pread(file.fd(), head, sizeof head, 0);
            } while (got < 0 && errno == EINTR);
            switch (FormatOf(head, got > 0 ? static_cast<std::size_t>(got) : 0)) {
                case InputFormat::kBmp: break;
                case InputFormat::kPng: return DecodePng(file.fd(), rules);
                case InputFormat::kJpeg: return DecodeJpeg(file.fd(), rules);
                case InputFormat::kTiff: return DecodeTiff(file.fd(), rules);
                case InputFormat::kWebp: return DecodeWebp(file.fd(), rules);
            }
        }
    }
    // Everything else, unopenable files included, gets the BMP reader's verdict.
    return ReadBitmap(path, rules);
}
