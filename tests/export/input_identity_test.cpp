// SPDX-License-Identifier: MIT
// A set belongs to the file it was made from, however the file is named:
// every spelling of it, and a copy that kept its stamp, find its set whole;
// another file of the same name is refused as before.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "exporter_run.h"
#include "named_cases.h"
#include "temp_dir.h"

namespace {

using named_cases::PrintTo;
namespace fs = std::filesystem;

// Exports one picture as scans/x.bmp, then runs the exporter again into the same output folder
// with the input spelled as a table row says, and reads from the second run's status and words
// whether it recognised the set. A row's prepare step runs between the two exports, so the first
// one meets the folder before any link, copy or mount exists. Rows whose prepare answers false are
// skipped rather than failed.
struct SpellingCase {
    const char* name;
    const char* folder;  // the working folder, below the test's
    const char* input;   // as given; "@" stands for the test's folder
    std::function<bool(const fs::path& dir)> prepare;  // false: cannot be made here
    bool same;           // the set is this file's
};

bool Nothing(const fs::path&) { return true; }

const SpellingCase kSpellings[] = {
    {"relative", "", "scans/x.bmp", Nothing, true},
    {"absolute", "", "@/scans/x.bmp", Nothing, true},
    {"dot_slash", "", "./scans/x.bmp", Nothing, true},
    {"through_a_linked_folder", "", "link/x.bmp", [](const fs::path& dir) {
         fs::create_directory_symlink(dir / "scans", dir / "link");
         return true;
     }, true},
    {"from_another_working_folder", "elsewhere", "../scans/x.bmp", Nothing, true},
    {"a_copy_that_kept_its_stamp", "", "copy/x.bmp", [](const fs::path& dir) {
         fs::create_directory(dir / "copy");
         fs::copy_file(dir / "scans" / "x.bmp", dir / "copy" / "x.bmp");
         // copy_file leaves the copy with a new modification time, so the original's is put back;
         // without this the row would offer a copy whose stamp had changed.
         fs::last_write_time(dir / "copy" / "x.bmp", fs::last_write_time(dir / "scans" / "x.bmp"));
         return true;
     }, true},
    {"through_a_bind_mount", "", "bound/x.bmp", [](const fs::path& dir) {
         fs::create_directory(dir / "bound");
         return ::mount((dir / "scans").c_str(), (dir / "bound").c_str(), nullptr, MS_BIND, nullptr) == 0;
     }, true},
    {"another_file_of_the_same_name", "", "other/x.bmp", [](const fs::path& dir) {
         fs::create_directory(dir / "other");
         testbmp::WriteFile(dir / "other" / "x.bmp", testbmp::MakeBmp(testbmp::Sized(6, 4)));
         return true;
     }, false},
};

class Spelling : public ::testing::TestWithParam<SpellingCase> {};

TEST_P(Spelling, FindsItsSetWithSkipExisting) {
    const SpellingCase& c = GetParam();
    TempDir dir;
    fs::create_directories(dir / "scans");
    fs::create_directories(dir / "elsewhere");
    testbmp::WriteFile(dir / "scans" / "x.bmp", testbmp::MakeBmp(testbmp::Sized(5, 3)));
    const auto run = [&](const std::string& folder, const std::string& input) {
        std::string given = input;
        // Only the leading "@" is replaced: "@/scans/x.bmp" becomes the test's folder followed by
        // "/scans/x.bmp".
        if (given.starts_with("@")) given = dir.path().string() + given.substr(1);
        // The output path is built from the test's folder, not the working folder, so a run from
        // elsewhere still meets the first run's set.
        return RunSplit({VEXLOR_EXPORT, "--mode", "rgb", "--stats", "--skip-existing", "-o", (dir / "out").string(), given}, [&] {
            if (::chdir((dir / folder).c_str()) != 0) ::_exit(126);
        });
    };
    const Ran first = run("", "scans/x.bmp");
    ASSERT_EQ(first.status, 0) << first.errors;
    if (!c.prepare(dir.path())) GTEST_SKIP() << c.name << " cannot be made here (a bind mount needs root)";
    const Ran again = run(c.folder, c.input);
    // Unmounted before the checks and before TempDir goes: a folder that is still a mount point
    // cannot be removed, and deleting through it would reach the files in scans.
    if (std::string(c.name) == "through_a_bind_mount") ::umount((dir / "bound").c_str());
    if (c.same) {
        EXPECT_EQ(again.status, 0) << again.errors;
        EXPECT_TRUE(Contains(again.summary, "0 exported, 1 skipped, 0 failed")) << again.summary << again.errors;
    } else {
        EXPECT_EQ(again.status, 1);
        // The refusal quotes the input as the first run was given it, scans/x.bmp, though this run
        // was given other/x.bmp.
        EXPECT_TRUE(Contains(again.errors, "the outputs x.* were made from scans/x.bmp, not from this file (x.set.txt); --force "
                                           "replaces them"))
            << again.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Names, Spelling, ::testing::ValuesIn(kSpellings), named_cases::Name());

}  // namespace
