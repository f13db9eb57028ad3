// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// A file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Every file in a folder, hidden ones included, by their bytes.
std::set<std::string> Listing(const std::filesystem::path& folder);

// A PNG file's pixels as libpng reads them, 0xffRRGGBB; none (width 0) when
// it cannot be read.
struct PngPicture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    bool operator==(const PngPicture&) const = default;
};
PngPicture ReadPng(const std::filesystem::path& path);
