// SPDX-License-Identifier: MIT
// What one file may cost: files that declare far more than they hold fail
// with their need named, or are read within bounds, and a run's resident
// memory stays within --memory whatever the files declare.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bomb_files.h"
#include "bmp_builder.h"
#include "exporter_run.h"
#include "named_cases.h"
#include "picture_writers.h"
#include "temp_dir.h"

namespace {

using named_cases::PrintTo;
namespace fs = std::filesystem;

// Whether the run's resident memory stays within `megabytes` of budget.
// Under the sanitizers the program's own shadow memory and quarantine make
// its peak no measure of the budget: only what it says is checked there.
bool WithinBudget(long peakKb, long megabytes) {
#ifdef VEXLOR_SANITIZED
    static_cast<void>(peakKb);
    static_cast<void>(megabytes);
    return true;
#else
    // What the program takes beside the files' needs: its code, libraries,
    // threads' stacks and the heap's slack.
    constexpr long kProgramKb = 64 * 1024;
    return peakKb <= megabytes * 1024 + kProgramKb;
#endif
}

struct Bomb {
    const char* name;
    const char* file;
    std::function<std::vector<std::uint8_t>()> make;
    const char* words;        // in its failure; null: exported
    std::int64_t sparseTail;  // bytes of nothing after the file (a sparse file)
};

// Each ever took gigabytes or minutes of a run before it was bounded.
const Bomb kBombs[] = {
    {"animated_webp_of_a_26000_square_canvas", "canvas.webp", [] { return bombs::AnimatedWebpCanvas(26000); },
     "; --memory allows 1024", 0},
    {"progressive_jpeg_20000_square", "big.jpg", [] { return bombs::ProgressiveJpegOfSide(20000); }, "; --memory allows 1024", 0},
    {"png_with_40_text_chunks_of_64_mb", "text.png", [] { return bombs::PngWithText(40, std::int64_t{64} << 20); },
     "of text and other chunks", 0},
    {"jpeg_of_20004_scans", "scans.jpg", [] { return bombs::JpegOfRepeatedScans(1024, 20000); },
     "more than 1000 progressive scans", 0},
    {"webp_with_3_gb_after_its_image", "tail.webp",
     [] { return testpictures::MakeWebp(64, 64, true, false, [](int x, int y) { return testbmp::Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9}; }); },
     nullptr, std::int64_t{3} << 30},
};

fs::path Write(const TempDir& dir, const Bomb& bomb) {
    const fs::path path = dir / bomb.file;
    testbmp::WriteFile(path, bomb.make());
    if (bomb.sparseTail > 0) fs::resize_file(path, fs::file_size(path) + static_cast<std::uintmax_t>(bomb.sparseTail));
    return path;
}

class FileBomb : public ::testing::TestWithParam<Bomb> {};

// Alone at -j 1 under --memory 1024: each fails with why (or is read), and
// the run stays within the budget. Lenient too: no damage is kept of them.
TEST_P(FileBomb, FailsWithinTheBudget) {
    const Bomb& bomb = GetParam();
    TempDir dir;
    const fs::path input = Write(dir, bomb);
    for (const bool lenient : {false, true}) {
        SCOPED_TRACE(lenient ? "lenient" : "strict");
        std::vector<std::string> arguments{"--mode", "rgb", "--stats", "-j", "1", "--memory", "1024", "--force", "-o",
                                           (dir / "out").string(), input.string()};
        if (lenient) arguments.insert(arguments.begin(), "--lenient");
        const Ran run = ExportBytes(arguments);
        EXPECT_TRUE(WithinBudget(run.peakKb, 1024)) << run.peakKb << " kB";
        if (!bomb.words) {
            EXPECT_EQ(run.status, 0) << run.errors;
            continue;
        }
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_TRUE(Contains(run.errors, bomb.words)) << run.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Declared, FileBomb, ::testing::ValuesIn(kBombs), named_cases::Name());

// The bombs among good files of every format at -j 4 under --memory 1500:
// every good file is exported, every bomb fails with its need, and the
// run's resident memory stays within the budget.
TEST(MemoryBudget, GoodFilesPassBesideBombs) {
    TempDir dir;
    std::vector<std::string> arguments{"--mode", "all", "--stats", "-j", "4", "--memory", "1500", "-o", (dir / "out").string()};
    for (int i = 0; i < 22; ++i) {
        const std::string extension = testpictures::kPictureExtensions[static_cast<std::size_t>(i) % testpictures::kPictureExtensions.size()];
        const fs::path good = dir / ("good" + std::to_string(i) + "." + extension);
        testbmp::WriteFile(good, testpictures::MakePicture(extension, 600 + i, 400, [i](int x, int y) {
            return testbmp::Rgb{static_cast<std::uint8_t>(x + i), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x ^ y)};
        }));
        arguments.push_back(good.string());
        if (i % 5 == 1) arguments.push_back(Write(dir, kBombs[static_cast<std::size_t>(i / 5)]).string());
    }
    const Ran run = ExportBytes(arguments);
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_TRUE(Contains(run.summary, "23 exported, 0 skipped, 4 failed")) << run.summary << run.errors;
    EXPECT_TRUE(Contains(run.errors, "MB; --memory allows 1500")) << run.errors;
    EXPECT_TRUE(WithinBudget(run.peakKb, 1500)) << run.peakKb << " kB";
}

}  // namespace

namespace {

// Files whose needs together exceed the budget wait for room and are all
// exported, the run within the budget; a budget below one file's need
// fails that file alone.
TEST(MemoryBudget, FilesWaitForRoom) {
    TempDir dir;
    std::vector<std::string> inputs;
    for (int i = 0; i < 6; ++i) {
        const fs::path input = dir / ("wide" + std::to_string(i) + ".bmp");
        testbmp::WriteFile(input, testbmp::MakeBmp(testbmp::Sized(2000 + i, 1500)));
        inputs.push_back(input.string());
    }
    const auto run = [&](const char* megabytes, const char* out) {
        std::vector<std::string> arguments{"--mode", "rgb", "--stats", "-j", "4", "--memory", megabytes, "-o", (dir / out).string()};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        return ExportBytes(arguments);
    };
    const Ran fits = run("64", "fits");
    EXPECT_EQ(fits.status, 0) << fits.errors;
    EXPECT_TRUE(Contains(fits.summary, "6 exported, 0 skipped, 0 failed")) << fits.summary;
    EXPECT_TRUE(WithinBudget(fits.peakKb, 64)) << fits.peakKb << " kB";
    const fs::path large = dir / "large.bmp";
    testbmp::WriteFile(large, testbmp::MakeBmp(testbmp::Sized(5000, 4000)));
    inputs.push_back(large.string());
    const Ran tooSmall = run("64", "too_small");
    EXPECT_EQ(tooSmall.status, 1);
    EXPECT_TRUE(Contains(tooSmall.summary, "6 exported, 0 skipped, 1 failed")) << tooSmall.summary << tooSmall.errors;
    EXPECT_TRUE(Contains(tooSmall.errors, "large.bmp: needs ")) << tooSmall.errors;
    EXPECT_TRUE(Contains(tooSmall.errors, " MB; --memory allows 64")) << tooSmall.errors;
}

}  // namespace
