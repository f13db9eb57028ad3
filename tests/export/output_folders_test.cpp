// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "named_cases.h"
#include "output_folders.h"
#include "temp_dir.h"

namespace {

using named_cases::PrintTo;

struct ParentsCase {
    const char* name;
    const char* input;
    const char* folder;  // null: refused
};

class ParentsOfInput : public ::testing::TestWithParam<ParentsCase> {};

TEST_P(ParentsOfInput, KeepsTheInputsFoldersBelowTheOutputFolder) {
    const ParentsCase& c = GetParam();
    std::string why;
    const std::optional<std::string> folder = ParentsOf(c.input, why);
    if (c.folder) {
        EXPECT_EQ(folder, std::optional<std::string>(c.folder));
    } else {
        EXPECT_EQ(folder, std::nullopt);
        EXPECT_NE(why.find("\"..\""), std::string::npos) << why;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ParentsOfInput,
                         ::testing::Values(ParentsCase{"bare_name", "x.bmp", ""},
                                           ParentsCase{"relative", "scans/a/x.bmp", "scans/a"},
                                           ParentsCase{"dots_and_double_slashes", "./scans//a/./x.bmp", "scans/a"},
                                           ParentsCase{"absolute", "/data/scans/x.bmp", "data/scans"},
                                           ParentsCase{"climbing", "../scans/x.bmp", nullptr},
                                           ParentsCase{"climbing_inside", "scans/../../x.bmp", nullptr},
                                           ParentsCase{"dots_in_a_name", "scans/..a/x.bmp", "scans/..a"}),
                         named_cases::Name());

// Folders are made below the output folder, never through a link that
// would lead out of it.
TEST(OutputFolders, MadeBelowTheOutputFolderNeverThroughALink) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "out" / "linked");
    OutputFolders folders(::open((dir / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string why;
    std::vector<std::string> problems;
    EXPECT_GE(folders.Open("scans/a", why, problems), 0) << why;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out" / "scans" / "a"));
    EXPECT_EQ(folders.Open("linked/a", why, problems), -1);
    EXPECT_EQ(why, "linked: a link, which --parents does not follow");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
    EXPECT_EQ(problems, std::vector<std::string>{});
}

}  // namespace
