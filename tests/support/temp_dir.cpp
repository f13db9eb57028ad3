// SPDX-License-Identifier: MIT
#include "temp_dir.h"

#include "bmp_builder.h"

#include <cstdlib>
#include <string>
#include <system_error>

// Lets mkdtemp replace the X's in place to get a folder of its own, keeps that path for later
// writes, and removes the tree at the end without throwing when removal fails.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexlor-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

std::string TempDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    testbmp::WriteFile(path_ / name, bytes);
    return (path_ / name).string();
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
