// SPDX-License-Identifier: MIT
// vexlor-export against what can go wrong: hostile inputs, files planted in
// the output folder, limits, signals, a full disk, a reader of another user,
// power cut after exit 0. Each fails the file it concerns, never the run,
// and leaves no set half made.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bmp_builder.h"
#include "exporter_run.h"
#include "analysis/color_models.h"
#include "folder_files.h"
#include "named_cases.h"
#include "picture_writers.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

using named_cases::PrintTo;

}  // namespace


// A file-size limit fails the file that meets it, and a standard error that
// nobody reads any more is no reason to stop: the later files are exported.
TEST(ExportCli, LimitsAndPipesFailFilesNotTheRun) {
    TempDir dir;
    testbmp::WriteFile(dir / "big.bmp", testbmp::MakeBmp(testbmp::Sized(300, 200)));
    testbmp::WriteFile(dir / "small.bmp", testbmp::MakeBmp(testbmp::Sized(2, 2), testbmp::Solid({1, 2, 3})));
    const std::filesystem::path out = dir / "out";
    const std::vector<std::string> arguments{"--mode", "rgb", "-j", "1", "-o", out.string(), (dir / "big.bmp").string(),
                                             (dir / "small.bmp").string()};
    const Ran limited = ExportBytes(arguments, [] {
        const rlimit size{4096, 4096};  // the small file's PNGs fit, the big one's image does not
        ::setrlimit(RLIMIT_FSIZE, &size);
    });
    EXPECT_EQ(limited.status, 1);
    EXPECT_TRUE(Contains(limited.errors, "big.bmp: big.") && Contains(limited.errors, ": File too large")) << limited.errors;
    EXPECT_EQ(Listing(out), (std::set<std::string>{"small.source.png", "small.red.png", "small.green.png", "small.blue.png",
                                                   "small.set.txt"}));

    std::filesystem::remove_all(out);
    testbmp::WriteFile(dir / "bad.bmp", std::vector<std::uint8_t>(100, 'x'));
    const Ran unread = ExportBytes({"--mode", "rgb", "-j", "1", "-o", out.string(), (dir / "bad.bmp").string(),
                                    (dir / "small.bmp").string()},
                                   [] {
                                       int closed[2];
                                       if (::pipe(closed) != 0) ::_exit(126);
                                       ::close(closed[0]);
                                       ::dup2(closed[1], STDERR_FILENO);
                                   });
    EXPECT_EQ(unread.status, 1);
    EXPECT_EQ(Listing(out).size(), 5u);
}


// Each case is followed by a good file, which must still be exported: no
// input ends the batch, crashes the program or leaves a temporary file.
struct HostileCase {
    const char* name;
    std::string file;
    const char* content;  // bmp, headers (no rows), text, 8 bits, folder or none
    int width, height, status;
    std::string error;  // the line on standard error after the folder, or empty
};

class HostileInputs : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInputs, FailOnlyThemselves) {
    const HostileCase& c = GetParam();
    TempDir dir;
    const std::filesystem::path input = dir / c.file;
    const std::string content = c.content;
    if (content == "bmp") testbmp::WriteFile(input, testbmp::MakeBmp(testbmp::Sized(c.width, c.height)));
    if (content == "headers") testbmp::WriteFile(input, testbmp::MakeHeaders(testbmp::Sized(c.width, c.height)));
    if (content == "text") testbmp::WriteFile(input, std::vector<std::uint8_t>(100, 'x'));
    if (content == "8 bits") {
        testbmp::WriteFile(input, testbmp::MakeBmp(testbmp::Sized(c.width, c.height, [](testbmp::BmpOptions& o) { o.bitCount = 8; })));
    }
    if (content == "folder") std::filesystem::create_directory(input);
    testbmp::WriteFile(dir / "after.bmp", testbmp::MakeBmp(testbmp::Sized(4, 3)));
    const std::filesystem::path out = dir / "out";

    const Ran run = ExportBytes({"--mode", "rgb", "--histogram", "-o", out.string(), input.string(), (dir / "after.bmp").string()});

    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, c.error.empty() ? std::string() : "vexlor-export: " + dir.path().string() + "/" + c.error + "\n");
    EXPECT_FALSE(Contains(run.errors, "\x1b")) << "no terminal escapes reach the terminal";
    std::set<std::string> expected;
    const std::string base = c.file.substr(0, c.file.rfind('.'));
    for (const char* suffix : {"source.png", "red.png", "green.png", "blue.png", "histogram.png", "set.txt"}) {
        expected.insert(std::string("after.") + suffix);
        if (c.status == 0) expected.insert(base + "." + suffix);
    }
    EXPECT_EQ(Listing(out), expected);
    if (c.status == 0) {
        const PngPicture picture = ReadPng(out / (base + ".source.png"));
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
    }
}

const std::string kLimit = "a PNG file holds at most 1000000 in each direction";
const std::string kConvert = "; vexlor-export reads BMP, PNG, JPEG, TIFF and WebP; to convert it to a 24-bit BMP: convert IN -type TrueColor BMP3:OUT.bmp (ImageMagick)";

INSTANTIATE_TEST_SUITE_P(
    Files, HostileInputs,
    ::testing::Values(
        HostileCase{"too_wide_for_an_image", "wide.bmp", "headers", 67108864, 1, 1, "wide.bmp: the image is 67108864 x 1 pixels; " + kLimit},
        HostileCase{"wider_than_a_png", "wide.bmp", "headers", 1000001, 1, 1, "wide.bmp: the image is 1000001 x 1 pixels; " + kLimit},
        HostileCase{"over_a_million_rows", "tall.bmp", "headers", 1, 1000001, 1, "tall.bmp: the image is 1 x 1000001 pixels; " + kLimit},
        HostileCase{"sizes_near_2_to_the_31", "huge.bmp", "headers", 0x7FFFFFFF, -0x7FFFFFFF, 1,
                    "huge.bmp: 2147483647 x 2147483647 pixels is more than one image can hold (2 GB of pixels) "
                    "(BMP Inf. Header biWidth/biHeight 異常)"},
        HostileCase{"negative_width", "neg.bmp", "headers", -5, 2, 1, "neg.bmp: the header gives a negative width, -5 (空きメモリ不足1)"},
        HostileCase{"eight_bits_per_pixel", "grey.bmp", "8 bits", 4, 4, 1,
                    "grey.bmp: 8 bits per pixel; only 24-bit files are read (BMP Inf. Header biBitCount 異常)" + kConvert},
        HostileCase{"a_folder", "folder.bmp", "folder", 0, 0, 1, "folder.bmp: cannot be opened: Is a directory"},
        HostileCase{"missing", "gone.bmp", "none", 0, 0, 1, "gone.bmp: cannot be opened: No such file or directory"},
        HostileCase{"no_pixels", "empty.bmp", "bmp", 0, 5, 1, "empty.bmp: the image has no pixels"},
        HostileCase{"name_not_utf8", "lat\xe9in.bmp", "bmp", 5, 2, 0, ""},
        HostileCase{"name_of_235_bytes", std::string(235, 'n') + ".bmp", "bmp", 5, 2, 0, ""},
        HostileCase{"name_of_243_bytes", std::string(243, 'n') + ".bmp", "bmp", 5, 2, 1,
                    std::string(243, 'n') + ".bmp: " + std::string(243, 'n') +
                        ".histogram.png: File name too long (the output folder takes names of up to 255 bytes)"},
        HostileCase{"control_characters", "\x1b]0;pwned\x07\nx.bmp", "bmp", 5, 2, 0, ""},
        HostileCase{"control_characters_refused", "\x1b]0;pwned\x07\nx.bmp", "text", 0, 0, 1,
                    "\\x1B]0;pwned\\x07\\x0Ax.bmp: not a BMP file (BMP File Header異常 3)" + kConvert}),
    named_cases::Name());


// A later output that cannot be written (here: the file-size limit, as a full
// disk would) takes the file's earlier outputs with it; a rerun then works.
TEST(ExportCli, FailingLaterOutputLeavesNoneOfTheSet) {
    TempDir dir;
    testbmp::WriteFile(dir / "flat.bmp", testbmp::MakeBmp(testbmp::Sized(30, 20), testbmp::Solid({10, 20, 30})));
    const std::filesystem::path out = dir / "out";
    const std::vector<std::string> arguments{"--mode", "rgb", "--csv", "-o", out.string(), (dir / "flat.bmp").string()};
    const Ran full = ExportBytes(arguments, [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{1000, 1000};  // the PNGs of one colour fit, the CSV does not
        ::setrlimit(RLIMIT_FSIZE, &size);
    });
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(Contains(full.errors, "flat.bmp: flat.histogram.csv: ")) << full.errors;
    EXPECT_EQ(Listing(out), std::set<std::string>());
    EXPECT_EQ(ExportBytes(arguments).status, 0);
    EXPECT_EQ(Listing(out).size(), 6u);
}

TEST(ExportCli, OutOfMemoryIsThatFilesFailure) {
#ifdef VEXLOR_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    TempDir dir;
    testbmp::WriteFile(dir / "big.bmp", testbmp::MakeHeaders(testbmp::Sized(8000, 6000)));  // rows read as zero
    testbmp::WriteFile(dir / "small.bmp", testbmp::MakeBmp(testbmp::Sized(4, 3)));
    const std::filesystem::path out = dir / "out";
    const Ran run = ExportBytes({"--mode", "rgb", "-j", "1", "-o", out.string(), (dir / "big.bmp").string(),
                                 (dir / "small.bmp").string()},
                                [] {
                                    const rlimit memory{100u << 20, 100u << 20};  // less than the image
                                    ::setrlimit(RLIMIT_AS, &memory);
                                });
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.errors.starts_with("vexlor-export: " + (dir / "big.bmp").string() + ": ")) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1);
    EXPECT_EQ(Listing(out), (std::set<std::string>{"small.source.png", "small.red.png", "small.green.png", "small.blue.png",
                                                   "small.set.txt"}));
}

// Ctrl+C once the first set is named: one line says what was done and how
// to resume, and the folder holds whole sets only.
TEST(ExportCli, InterruptionSaysWhatIsDone) {
    TempDir dir;
    std::vector<std::string> arguments{VEXLOR_EXPORT, "--mode", "rgb", "-j", "1", "-o", (dir / "out").string()};
    constexpr int kFiles = 8;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = std::to_string(i) + ".bmp";
        testbmp::WriteFile(dir / name, testbmp::MakeBmp(testbmp::Sized(1600, 1200)));
        arguments.push_back((dir / name).string());
    }
    int errors[2];
    ASSERT_EQ(::pipe(errors), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(errors[1], STDERR_FILENO);
        ::close(errors[0]);
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VEXLOR_EXPORT, argv.data());
        ::_exit(127);
    }
    ::close(errors[1]);
    const auto records = [&] {
        int count = 0;
        if (std::filesystem::exists(dir / "out")) {
            for (const std::string& name : Listing(dir / "out")) count += name.ends_with(".set.txt");
        }
        return count;
    };
    // Interrupted once a set is named, whenever that is.
    while (records() == 0 && ::waitpid(child, nullptr, WNOHANG) == 0) ::usleep(2000);
    ::kill(child, SIGINT);
    const std::string text = ReadAll(errors[0]);
    ::close(errors[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << text;
    static const std::regex line(
        "vexlor-export: interrupted: (\\d+) exported, 0 skipped, 0 failed, (\\d+) not done; rerun with --skip-existing to resume\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    EXPECT_EQ(std::stoi(match.str(1)) + std::stoi(match.str(2)), kFiles);
    EXPECT_GE(records(), std::stoi(match.str(1)));
    for (const std::string& name : Listing(dir / "out")) EXPECT_NE(name.rfind(".vexlor-", 0), 0u) << name;
    EXPECT_EQ(Listing(dir / "out").size(), static_cast<std::size_t>(records() * 5));
}

// A temporary file left by a run that was killed outright (SIGKILL) is
// removed by the next run into that folder; names not of the exporter's form
// stay. (Files that a live run holds stay too: output_set_test.)
TEST(ExportCli, LeftoversOfEndedRunsAreSwept) {
    TempDir dir;
    const std::filesystem::path out = dir / "out";
    std::filesystem::create_directories(out);
    const std::string leftover = ".vexlor-0000abcd-99999-0.tmp";
    for (const std::string& name : {leftover, std::string(".vexlor-other.tmp"), std::string("keep.png")}) {
        testbmp::WriteFile(out / name, {1});
    }
    testbmp::WriteFile(dir / "a.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    EXPECT_EQ(ExportBytes({"--mode", "rgb", "-o", out.string(), (dir / "a.bmp").string()}).status, 0);
    const std::set<std::string> names = Listing(out);
    EXPECT_FALSE(names.count(leftover));
    EXPECT_TRUE(names.count(".vexlor-other.tmp") && names.count("keep.png"));
}


// A run killed while --force replaced a set leaves its intent record, the
// earlier files aside and part of the new set named; --recover puts the
// earlier set back whole and leaves no hidden file.
TEST(ExportCli, RecoverPutsBackAHalfReplacedSet) {
    TempDir dir;
    const std::filesystem::path out = dir / "out";
    testbmp::WriteFile(dir / "x.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    ASSERT_EQ(ExportBytes({"--mode", "rgb", "-o", out.string(), (dir / "x.bmp").string()}).status, 0);
    const std::set<std::string> whole = Listing(out);
    std::map<std::string, std::string> earlier;
    for (const std::string& name : whole) earlier[name] = ReadFile(out / name);
    // As the killed run left it: the image and the red plane aside, a new
    // image under its name, its temporary name gone.
    std::filesystem::rename(out / "x.source.png", out / ".vexlor-00000000000000a1.old");
    std::filesystem::rename(out / "x.red.png", out / ".vexlor-00000000000000a2.old");
    testbmp::WriteFile(out / "x.source.png", {'n', 'e', 'w'});
    struct stat st {};
    ASSERT_EQ(::stat((out / "x.source.png").c_str(), &st), 0);
    char nanoseconds[16];
    std::snprintf(nanoseconds, sizeof nanoseconds, "%09ld", static_cast<long>(st.st_mtim.tv_nsec));
    const std::string stamp = std::to_string(st.st_ino) + " 3 " + std::to_string(st.st_mtim.tv_sec) + "." + nanoseconds;
    const std::string intent = "vexlor-export intent 1\n"
                               "step .vexlor-00000000000000b1.tmp .vexlor-00000000000000a1.old " + stamp + " x.source.png\n"
                               "step .vexlor-00000000000000b2.tmp .vexlor-00000000000000a2.old 1 5 6.000000007 x.red.png\n"
                               "step .vexlor-00000000000000b3.tmp .vexlor-00000000000000a3.old 2 5 6.000000007 x.set.txt\n"
                               "end\n";
    // Named for its set as every run names it: FNV-1a of "x.set.txt".
    testbmp::WriteFile(out / ".vexlor-b78e14469095fa3f.intent", std::vector<std::uint8_t>(intent.begin(), intent.end()));
    const Ran run = ExportBytes({"--recover", "-o", out.string()});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(Listing(out), whole);
    for (const auto& [name, text] : earlier) EXPECT_EQ(ReadFile(out / name), text) << name;
    EXPECT_EQ(ExportBytes({"--recover", (dir / "x.bmp").string()}).status, 2);
}


namespace {

// Every entry below `root`, links not followed: what it is, which inode, and
// a regular file's bytes.
struct Entry {
    mode_t type = 0;
    ino_t inode = 0;
    std::string bytes;
    bool operator==(const Entry&) const = default;
};
std::map<std::string, Entry> Tree(const std::filesystem::path& root) {
    std::map<std::string, Entry> tree;
    for (auto at = std::filesystem::recursive_directory_iterator(root); at != std::filesystem::recursive_directory_iterator(); ++at) {
        struct stat st {};
        if (::lstat(at->path().c_str(), &st) != 0) continue;
        Entry& entry = tree[at->path().lexically_relative(root).string()];
        entry.type = st.st_mode & S_IFMT;
        entry.inode = st.st_ino;
        if (S_ISREG(st.st_mode)) entry.bytes = ReadFile(at->path());
    }
    return tree;
}

void Plant(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// "SIZE SECONDS.NANOSECONDS" of a file, and its inode, as records and intent records keep them.
std::string StampText(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "0 0.000000000";
    char nanoseconds[16];
    std::snprintf(nanoseconds, sizeof nanoseconds, "%09ld", static_cast<long>(st.st_mtim.tv_nsec));
    return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." + nanoseconds;
}
std::string InodeText(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::to_string(st.st_ino) : "0";
}

// The intent record's name for the set x.* (FNV-1a of "x.set.txt"), as every run names it.
const std::string kIntentOfX = ".vexlor-b78e14469095fa3f.intent";

std::string RecordListing(const std::string& output) {
    return "vexlor-export set record 1\ninput 1 1.000000000 other.bmp\noutput 1 1.000000000 " + output + "\nend\n";
}
std::string IntentStep(const std::string& step) { return "vexlor-export intent 1\n" + step + "\nend\n"; }

enum Mode { kPlain, kForce, kSkipExisting, kRecover, kModes };
const char* const kModeNames[kModes] = {"plain", "force", "skip_existing", "recover"};

// Something planted in the output folder (as another user of a shared folder
// would, or an archive unpacked there): what it is, the exit status each way
// of running gives, and what standard error must say where it is refused (a
// regular expression).
struct PlantedCase {
    const char* name;
    std::function<void(const std::filesystem::path& top, const std::filesystem::path& out)> plant;
    std::array<int, kModes> status;
    const char* said;
    bool asAnotherUser = false;  // the planted files belong to another user
};

}  // namespace

class HostileFolder : public ::testing::TestWithParam<PlantedCase> {};

// Whatever was planted, no file but the set's own outputs is made, moved,
// replaced or removed, in the folder or outside it; every refusal is said.
TEST_P(HostileFolder, TouchesNothingOutsideTheSet) {
    const PlantedCase& c = GetParam();
    if (c.asAnotherUser && ::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
    for (int mode = 0; mode < kModes; ++mode) {
        SCOPED_TRACE(kModeNames[mode]);
        TempDir dir;
        const std::filesystem::path out = dir / "out";
        std::filesystem::create_directories(out);
        std::filesystem::create_directories(dir / "private");
        Plant(dir / "private" / "thesis.tex", "thesis");
        Plant(out / "notes.txt", "notes");
        testbmp::WriteFile(dir / "x.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
        c.plant(dir.path(), out);
        if (c.asAnotherUser) {
            for (const auto& [name, entry] : Tree(out)) {
                if (name.starts_with(".vexlor-")) {
                    ASSERT_EQ(::lchown((out / name).c_str(), 65534, 65534), 0);
                }
            }
        }
        const std::map<std::string, Entry> before = Tree(dir.path());
        std::vector<std::string> arguments{"--mode", "rgb", "-o", out.string()};
        if (mode == kForce) arguments.push_back("--force");
        if (mode == kSkipExisting) arguments.push_back("--skip-existing");
        if (mode == kRecover) {
            arguments = {"--recover", "-o", out.string()};
        } else {
            arguments.push_back((dir / "x.bmp").string());
        }
        const Ran run = ExportBytes(arguments);
        EXPECT_EQ(run.status, c.status[mode]) << run.errors;
        if (run.status == 1) {
            EXPECT_TRUE(std::regex_search(run.errors, std::regex(c.said))) << run.errors;
        }
        EXPECT_LT(run.errors.size(), 2000u) << "long names are shortened";
        const std::map<std::string, Entry> after = Tree(dir.path());
        for (const auto& [name, entry] : before) {
            const auto now = after.find(name);
            // A run that exports the file replaces the set's own names.
            if (run.status != 0 || !name.starts_with("out/x.")) {
                EXPECT_TRUE(now != after.end() && now->second == entry) << name << " was changed";
            }
        }
        for (const auto& [name, entry] : after) {
            if (!before.count(name)) {
                EXPECT_TRUE(name.starts_with("out/x.") && entry.type == S_IFREG) << name << " was made";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Planted, HostileFolder,
    ::testing::Values(
        // Records: --recover reads none, so it finds nothing to do.
        PlantedCase{"record_names_a_file_above", [](auto, auto out) { Plant(out / "x.set.txt", RecordListing("../private/thesis.tex")); },
                    {1, 1, 1, 0}, "which is no output of x.*"},
        PlantedCase{"record_names_an_absolute_path",
                    [](auto top, auto out) { Plant(out / "x.set.txt", RecordListing((top / "private" / "thesis.tex").string())); },
                    {1, 1, 1, 0}, "which is no output of x.*"},
        PlantedCase{"record_names_another_base", [](auto, auto out) { Plant(out / "x.set.txt", RecordListing("notes.txt")); },
                    {1, 1, 1, 0}, "which is no output of x.*"},
        PlantedCase{"record_names_another_sets_output", [](auto, auto out) {
                        Plant(out / "y.red.png", "y");
                        Plant(out / "x.set.txt", RecordListing("y.red.png"));
                    },
                    {1, 1, 1, 0}, "which is no output of x.*"},
        PlantedCase{"output_is_a_link_out", [](auto top, auto out) {
                        std::filesystem::create_symlink(top / "private" / "thesis.tex", out / "x.red.png");
                    },
                    {1, 1, 1, 0}, "x.red.png"},
        PlantedCase{"output_is_a_fifo", [](auto, auto out) { ::mkfifo((out / "x.green.png").c_str(), 0666); }, {1, 1, 1, 0},
                    "x.green.png"},
        PlantedCase{"record_is_a_folder", [](auto, auto out) { std::filesystem::create_directory(out / "x.set.txt"); },
                    {1, 1, 1, 0}, "x.set.txt"},
        PlantedCase{"record_is_a_link", [](auto top, auto out) {
                        std::filesystem::create_symlink(top / "private" / "thesis.tex", out / "x.set.txt");
                    },
                    {1, 1, 1, 0}, "x.set.txt is a link"},
        PlantedCase{"record_truncated", [](auto, auto out) { Plant(out / "x.set.txt", "vexlor-export set record 1\ninput 1 1.0"); },
                    {1, 0, 1, 0}, "not a set record this program can read"},
        PlantedCase{"record_oversized", [](auto, auto out) { Plant(out / "x.set.txt", RecordListing(std::string(2 << 20, 'n'))); },
                    {1, 0, 1, 0}, "not a set record this program can read"},
        PlantedCase{"record_with_a_huge_input_name", [](auto, auto out) {
                        Plant(out / "x.set.txt", "vexlor-export set record 1\ninput 1 1.000000000 " + std::string(900000, 'i') +
                                                     "\noutput 1 1.000000000 x.red.png\nend\n");
                        Plant(out / "x.red.png", "x");
                    },
                    {1, 0, 1, 0}, "bytes\\)"},
        PlantedCase{"changed_output_of_another_input", [](auto, auto out) {
                        Plant(out / "x.hue.png", "mine now");
                        Plant(out / "x.set.txt", RecordListing("x.hue.png"));
                    },
                    {1, 1, 1, 0}, "x.hue.png is not the file its set record lists|made from other.bmp"},
        // Intent records: every run into the folder and --recover look at them.
        PlantedCase{"intent_names_a_file_of_no_set", [](auto, auto out) {
                        Plant(out / ".vexlor-000000000000000e.old", "ATTACK");
                        Plant(out / kIntentOfX, IntentStep("step - .vexlor-000000000000000e.old 0 0 0.000000000 notes.txt"));
                    },
                    {1, 1, 1, 1}, "no intent record this program wrote"},
        PlantedCase{"intent_names_a_file_above", [](auto, auto out) {
                        Plant(out / ".vexlor-000000000000000e.old", "ATTACK");
                        Plant(out / kIntentOfX,
                              IntentStep("step - .vexlor-000000000000000e.old 0 0 0.000000000 ../private/thesis.tex"));
                    },
                    {1, 1, 1, 1}, "no intent record this program"},
        PlantedCase{"intent_of_another_name", [](auto, auto out) {
                        Plant(out / ".vexlor-0000000000000001.intent",
                              IntentStep("step .vexlor-00000000000000b1.tmp - 1 0 0.000000000 x.set.txt"));
                    },
                    {1, 1, 1, 1}, "names no set of its own"},
        PlantedCase{"intent_names_a_users_file_by_its_stat", [](auto, auto out) {
                        Plant(out / kIntentOfX, IntentStep("step .vexlor-00000000000000b1.tmp - " + InodeText(out / "notes.txt") +
                                                           " " + StampText(out / "notes.txt") + " notes.txt"));
                    },
                    {1, 1, 1, 1}, "no intent record this program wrote"},
        PlantedCase{"intent_is_a_folder", [](auto, auto out) { std::filesystem::create_directory(out / kIntentOfX); },
                    {1, 1, 1, 1}, "is a folder, not an intent record"},
        PlantedCase{"intent_is_a_fifo", [](auto, auto out) { ::mkfifo((out / kIntentOfX).c_str(), 0666); }, {1, 1, 1, 1},
                    "is a FIFO, not an intent record"},
        PlantedCase{"intent_unreadable", [](auto, auto out) { Plant(out / kIntentOfX, "vexlor-export intent 1\nstep"); },
                    {1, 1, 1, 1}, "no intent record this program can read"},
        PlantedCase{"temporary_is_a_fifo", [](auto, auto out) { ::mkfifo((out / ".vexlor-0123456789abcdef.tmp").c_str(), 0666); },
                    {1, 1, 1, 1}, "a FIFO, which this program never makes"},
        PlantedCase{"intent_of_another_user", [](auto, auto out) {
                        Plant(out / "x.red.png", "x");
                        Plant(out / ".vexlor-000000000000000e.old", "ATTACK");
                        Plant(out / kIntentOfX, IntentStep("step - .vexlor-000000000000000e.old 0 0 0.000000000 x.set.txt"));
                    },
                    {1, 1, 1, 1}, "was left by another user's run", true}),
    named_cases::Name());


// Another user who can read the output folder opens every new hidden file of
// a run and holds a read lock on it for good: the run's files are made so
// that no other user can open them while their names are hidden, and every
// wait on a lock has a bound, so the run ends as usual.
TEST(ExportCli, AnotherUsersReaderCannotStallARun) {
    if (::geteuid() != 0) GTEST_SKIP() << "a reader under another user needs root to start";
    TempDir dir;
    const std::filesystem::path out = dir / "out";
    std::filesystem::create_directories(out);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::permissions(out, std::filesystem::perms::all);
    std::vector<std::string> arguments{"--mode", "rgb", "-j", "2", "-o", out.string()};
    for (int i = 0; i < 20; ++i) {
        const std::filesystem::path input = dir / (std::to_string(i) + ".bmp");
        testbmp::WriteFile(input, testbmp::MakeBmp(testbmp::Sized(64, 48)));
        arguments.push_back(input.string());
    }
    const pid_t reader = ::fork();
    if (reader == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        std::set<std::string> held;
        for (;;) {
            for (const auto& entry : std::filesystem::directory_iterator(out, std::filesystem::directory_options::skip_permission_denied)) {
                const std::string name = entry.path().filename().string();
                if (!name.starts_with(".vexlor-") || held.count(name)) continue;
                const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) continue;
                struct flock lock {};
                lock.l_type = F_RDLCK;
                lock.l_whence = SEEK_SET;
                ::fcntl(fd, F_OFD_SETLKW, &lock);
                held.insert(name);
            }
        }
    }
    const Ran run = ExportBytes(arguments, [] { ::alarm(120); });
    ::kill(reader, SIGKILL);
    ::waitpid(reader, nullptr, 0);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(Contains(run.summary, "20 exported")) << run.summary;
}

namespace {

// The most descriptors any child of this process named `vexlor-export` had
// open, sampled while `run` runs.
int MostDescriptorsWhile(const std::function<void()>& run) {
    std::atomic<bool> done{false};
    std::atomic<int> most{0};
    std::thread sampler([&] {
        while (!done) {
            for (const auto& process : std::filesystem::directory_iterator("/proc")) {
                std::ifstream stat(process.path() / "stat");
                std::string pid, name, state;
                long parent = 0;
                if (!(stat >> pid >> name >> state >> parent) || parent != ::getpid() || name != "(vexlor-export)") continue;
                std::error_code error;
                int open = 0;
                for (auto at = std::filesystem::directory_iterator(process.path() / "fd", error);
                     !error && at != std::filesystem::directory_iterator(); at.increment(error)) {
                    ++open;
                }
                most = std::max(most.load(), open);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    run();
    done = true;
    sampler.join();
    return most;
}

struct DescriptorCase {
    const char* name;
    rlim_t limit;  // ulimit -n
    int folders;   // --parents over this many input folders; 0: one folder
    int files;
    int status;
};

}  // namespace

class DescriptorLimit : public ::testing::TestWithParam<DescriptorCase> {};

// Every output of many files at a low descriptor limit: the run takes at
// most half the descriptors, exports every file, and ends; a limit too low
// for one set is refused before anything is written, with the limit needed.
TEST_P(DescriptorLimit, EveryFileWithinHalfTheLimit) {
    const DescriptorCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> arguments{"--mode", "all", "--histogram", "--csv", "--stats", "-j", "4", "-o", (dir / "out").string()};
    if (c.folders > 0) arguments.push_back("--parents");
    for (int i = 0; i < c.files; ++i) {
        const std::filesystem::path folder = c.folders > 0 ? dir / "in" / std::to_string(i % c.folders) : dir / "in";
        std::filesystem::create_directories(folder);
        testbmp::WriteFile(folder / (std::to_string(i) + ".bmp"), testbmp::MakeBmp(testbmp::Sized(8, 6)));
        arguments.push_back(std::filesystem::relative(folder / (std::to_string(i) + ".bmp"), dir.path()).string());
    }
    Ran run;
    const int most = MostDescriptorsWhile([&] {
        run = RunSplit([&] {
            std::vector<std::string> argv{VEXLOR_EXPORT};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            return argv;
        }(), [&] {
            const rlimit limit{c.limit, c.limit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
            ::alarm(300);  // a run that loops ends
            if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        });
    });
    EXPECT_EQ(run.status, c.status) << run.errors;
    if (c.status == 2) {
        EXPECT_TRUE(Contains(run.errors, "ulimit -n")) << run.errors;
        EXPECT_FALSE(std::filesystem::exists(dir / "out"));
        return;
    }
    EXPECT_TRUE(Contains(run.summary, std::to_string(c.files) + " exported, 0 skipped, 0 failed")) << run.summary << run.errors;
    // Held to fewer files at once than -j asks: said once, at the start.
    const std::size_t said = run.errors.find("(ulimit -n), enough for ");
    EXPECT_EQ(said != std::string::npos, c.limit == 64) << run.errors;
    EXPECT_EQ(run.errors.find("(ulimit -n)", said + 1), std::string::npos) << run.errors;
    EXPECT_GT(most, 3) << "the run was sampled";
    EXPECT_LE(most, static_cast<int>(c.limit / 2));
}

INSTANTIATE_TEST_SUITE_P(Limits, DescriptorLimit,
                         ::testing::Values(DescriptorCase{"many_files_at_64", 64, 0, 200, 0},
                                           DescriptorCase{"parents_over_80_folders_at_64", 64, 80, 80, 0},
                                           DescriptorCase{"many_files_at_1024", 1024, 0, 300, 0},
                                           DescriptorCase{"too_low_for_one_set", 24, 0, 1, 2}),
                         named_cases::Name());


namespace {

// An ext4 file system of its own on a loop device, mounted for the test and
// unmounted after.
class LoopMount {
public:
    explicit LoopMount(const std::filesystem::path& base) : image_(base / "disk.img"), mount_(base / "mnt") {
        std::filesystem::create_directories(mount_);
        std::ofstream(image_).close();
        std::filesystem::resize_file(image_, 64 << 20);
        made_ = ::geteuid() == 0 && ::access("/dev/loop-control", R_OK | W_OK) == 0 &&
                RunProgram({"/sbin/mkfs.ext4", "-q", image_.string()}).status == 0 && Mount();
    }
    ~LoopMount() {
        if (mounted_) RunProgram({"/bin/umount", mount_.string()});
    }
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    bool made() const { return made_; }
    const std::filesystem::path& path() const { return mount_; }
    bool Mount() { return mounted_ = RunProgram({"/bin/mount", "-o", "loop", image_.string(), mount_.string()}).status == 0; }
    // The power goes: whatever the file system has not yet put in its
    // journal on the disk is lost. Then it is mounted again.
    bool CutThePowerAndRemount() {
        const int fd = ::open(mount_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::uint32_t how = 2;  // FS_GOING_DOWN_NOLOGFLUSH
        const bool cut = fd >= 0 && ::ioctl(fd, _IOR('X', 125, std::uint32_t), &how) == 0;  // FS_IOC_SHUTDOWN
        if (fd >= 0) ::close(fd);
        mounted_ = RunProgram({"/bin/umount", mount_.string()}).status != 0;
        return cut && !mounted_ && Mount();
    }

private:
    std::filesystem::path image_, mount_;
    bool made_ = false, mounted_ = false;
};

}  // namespace

// A power cut right after a run that exited 0: every set the run reported is
// on the disk, whole, in an output folder the run made below folders it made,
// and so are its table and its list of failures (none), each replacing an
// earlier one.
TEST(ExportCli, ExportedMeansOnTheDisk) {
    TempDir dir;
    LoopMount disk(dir.path());
    if (!disk.made()) GTEST_SKIP() << "no ext4 loop mount can be made here (it needs root and loop devices)";
    const std::filesystem::path table = disk.path() / "table.csv", failed = disk.path() / "failed.lst";
    std::ofstream(table) << "an earlier table\n";
    std::ofstream(failed) << "an earlier list\n";
    ::sync();
    std::vector<std::string> arguments{"--mode", "rgb", "-j", "2", "--table", table.string(), "--failed", failed.string(),
                                       "-o", (disk.path() / "made" / "below" / "out").string()};
    constexpr int kFiles = 40;
    for (int i = 0; i < kFiles; ++i) {
        const std::filesystem::path input = dir / (std::to_string(i) + ".bmp");
        testbmp::WriteFile(input, testbmp::MakeBmp(testbmp::Sized(16 + i, 12)));
        arguments.push_back(input.string());
    }
    const Ran run = ExportBytes(arguments);
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_TRUE(disk.CutThePowerAndRemount());
    EXPECT_EQ(TableLines(table).size(), 1u + kFiles);
    EXPECT_EQ(ReadFile(failed), "");
    for (int i = 0; i < kFiles; ++i) {
        for (const std::string& suffix : kRgbOutputs) {
            const std::filesystem::path output = disk.path() / "made" / "below" / "out" / (std::to_string(i) + "." + suffix);
            ASSERT_TRUE(std::filesystem::exists(output)) << output;
            if (suffix.ends_with(".png")) {
                EXPECT_EQ(ReadPng(output).width, 16 + i) << output;
            }
        }
    }
}
