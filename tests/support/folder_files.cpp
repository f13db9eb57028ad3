// SPDX-License-Identifier: MIT
#include "folder_files.h"

#include <png.h>

#include <fstream>
#include <iterator>

// Reads back what a test left on disk: raw bytes, the names in a folder, or a PNG decoded by
// libpng's simplified API. ReadFile and ReadPng give an empty result on failure, while Listing
// throws when the folder cannot be opened.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Listing(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

PngPicture ReadPng(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words on this little-endian machine
    PngPicture picture{static_cast<int>(image.width), static_cast<int>(image.height),
                       std::vector<std::uint32_t>(static_cast<std::size_t>(image.width) * image.height)};
    // A row stride of 0 tells libpng that the rows are packed without gaps, as the vector is
    // sized.
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) return {};
    return picture;
}
