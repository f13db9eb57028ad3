// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

#include "export/sets/folder_calls.h"
#include "named_cases.h"
#include "export/run/output_folders.h"
#include "shown_outcome.h"
#include "temp_dir.h"

namespace {

using named_cases::PrintTo;

// Checks how input paths become folders below the output folder, and that neither making those
// folders nor sweeping them for leftovers leads outside it. ParentsOf is tried on paths that the
// test never creates; OutputFolders and SweepTree work on real temporary folders through a
// descriptor of the output folder. Both sweep tests pass in a FolderCalls subclass whose
// OpenFolder override changes the disk or fails at a chosen folder, then judge by the files left
// or the problems returned.
struct ParentsCase {
    const char* name;
    const char* input;
    const char* folder;  // null: refused
};

class ParentsOfInput : public ::testing::TestWithParam<ParentsCase> {};

TEST_P(ParentsOfInput, KeepsTheInputsFoldersBelowTheOutputFolder) {
    const ParentsCase& c = GetParam();
    const Outcome<std::string> folder = ParentsOf(c.input);
    if (c.folder) {
        // ASSERT rather than EXPECT, since the next line reads the value; the streamed reason is
        // evaluated only when the check fails.
        ASSERT_TRUE(folder) << Text(folder.Why());
        EXPECT_EQ(*folder, c.folder);
    } else {
        ASSERT_FALSE(folder) << *folder;
        EXPECT_NE(Text(folder.Why()).find("\"..\""), std::string::npos) << Text(folder.Why());
    }
}

// A leading "/" is dropped, so "/data/scans/x.bmp" lands in "data/scans"; "." and empty parts
// vanish; ".." counts only as a whole part, which is why "..a" stays an ordinary folder name.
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
    std::vector<Failure> problems;
    const Outcome<OutputFolders::Handle> scans = folders.Open("scans/a", problems);
    EXPECT_TRUE(scans) << Text(scans.Why());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out" / "scans" / "a"));
    const Outcome<OutputFolders::Handle> linked = folders.Open("linked/a", problems);
    ASSERT_FALSE(linked);
    // The reason names the part that is a link, "linked", not the whole path asked for, and it
    // comes in the outcome: the problems list stays empty.
    EXPECT_EQ(Text(linked.Why()), "linked: a link, which --parents does not follow");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
    EXPECT_EQ(Shown(problems), std::vector<std::string>{});
}

}  // namespace

// --recover's walk opens each folder through its parent's descriptor: a
// folder swapped for a link to one outside, between its listing and its
// opening, is not followed, and a leftover there stays.
TEST(SweepTree, NeverFollowsALinkSwappedIn) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out" / "a" / "b");
    std::filesystem::create_directories(dir / "outside");
    const std::string leftover = ".vexlor-0123456789abcdef.tmp";  // nobody's: a sweep removes it
    std::ofstream(dir / "outside" / leftover) << "x";
    std::ofstream(dir / "out" / "a" / leftover) << "x";

    class SwappingCalls : public FolderCalls {
    public:
        explicit SwappingCalls(const std::filesystem::path& out) : out_(out) {}
        int OpenFolder(int parent, const char* name) override {
            // The walk opens "a" after listing it, so this is the moment between the two. The flag
            // keeps the swap to a single time, as a second rename would find a.moved in the way.
            if (std::string(name) == "a" && !swapped_) {
                swapped_ = true;
                std::filesystem::rename(out_ / "a", out_ / "a.moved");
                std::filesystem::create_directory_symlink(out_.parent_path() / "outside", out_ / "a");
            }
            return FolderCalls::OpenFolder(parent, name);
        }

    private:
        std::filesystem::path out_;
        bool swapped_ = false;
    } calls(dir / "out");
    const int out = ::open((dir / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(out, 0);
    EXPECT_EQ(Shown(SweepTree(out, calls)), std::vector<std::string>{});
    ::close(out);
    EXPECT_TRUE(std::filesystem::exists(dir / "outside" / leftover)) << "the walk followed the link";

    // Unswapped, the walk reaches every folder below.
    std::ofstream(dir / "out" / "a.moved" / "b" / leftover) << "x";
    FolderCalls plain;
    const int again = ::open((dir / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(Shown(SweepTree(again, plain)), std::vector<std::string>{});
    ::close(again);
    // Written into a before the swap, this file moved with its folder, so it is looked for under
    // a.moved.
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "a.moved" / leftover));
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "a.moved" / "b" / leftover));
    // The link a is still in place for the second walk, which meets it as a link from the start
    // and still leaves what it leads to.
    EXPECT_TRUE(std::filesystem::exists(dir / "outside" / leftover));
}

// A folder the walk cannot open or list (out of descriptors, say) is said,
// by its path below the output folder, never passed over in silence.
TEST(SweepTree, SaysWhatItCannotOpen) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out" / "a" / "b");
    std::filesystem::create_directories(dir / "out" / "c");
    class NoMoreDescriptors : public FolderCalls {
    public:
        int OpenFolder(int parent, const char* name) override {
            // b cannot be opened; c, once opened, cannot be listed.
            struct stat st {};
            // Listing opens "." through the folder's own descriptor, so the name is the same for
            // every folder; the parent's inode tells c from the others.
            const bool inC = std::string(name) == "." && ::fstat(parent, &st) == 0 && st.st_ino == c_;
            if (std::string(name) == "b" || inC) {
                errno = EMFILE;
                return -1;
            }
            return FolderCalls::OpenFolder(parent, name);
        }

        ino_t c_ = 0;
    } calls;
    struct stat c {};
    ASSERT_EQ(::stat((dir / "out" / "c").c_str(), &c), 0);
    // Set before the walk starts: with the initial 0 the override would not recognise c.
    calls.c_ = c.st_ino;
    const int out = ::open((dir / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(out, 0);
    const std::vector<std::string> problems = Shown(SweepTree(out, calls));
    ::close(out);
    // Compared as sets because the order in which a folder's entries are listed is not fixed. Here
    // c opens but fails at its listing, and says so, while b fails at the opening itself.
    EXPECT_EQ(std::set<std::string>(problems.begin(), problems.end()),
              (std::set<std::string>{"c: cannot be listed: Too many open files", "a/b: Too many open files"}));
}
