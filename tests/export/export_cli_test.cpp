// SPDX-License-Identifier: MIT
// vexlor-export on the command line, as a user runs it: outputs, failures,
// lists, resuming, sharing a folder, shards, the batch document's recipes. No Qt, so
// the build without the window runs these too; what the window shows is
// compared in export_test.cpp.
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

// The pictures a default run writes of one file: the image and every model's planes.
std::size_t PicturesOfAllModes() { return 1 + ColorModels().size() * kPlanePanes.size(); }

const std::vector<std::string> kRgbOutputs = {"source.png", "red.png", "green.png", "blue.png", "set.txt"};

// A shell command line in `folder`, with the exporter's folder first on PATH
// and `environment` added.
Ran Shell(const std::string& command, const std::filesystem::path& folder, const std::map<std::string, std::string>& environment = {}) {
    return RunSplit({"/bin/sh", "-c", command}, [&] {
        const std::string path = std::filesystem::path(VEXLOR_EXPORT).parent_path().string() + ":" + std::getenv("PATH");
        ::setenv("PATH", path.c_str(), 1);
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        const int none = ::open("/dev/null", O_RDONLY);
        ::dup2(none, STDIN_FILENO);
    });
}

std::string BatchDocText() { return ReadFile(VEXLOR_BATCH_DOC); }

// A table's lines, the header first.
std::vector<std::string> TableLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream text(ReadFile(path));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

}  // namespace

// A set that --force cannot write whole leaves the earlier one as it was.
TEST(ExportCli, ForceReplacesWholeSetsOnly) {
    TempDir dir;
    testbmp::WriteFile(dir / "x.bmp", testbmp::MakeBmp(testbmp::Sized(4, 4)));
    const std::filesystem::path out = dir / "out";
    std::filesystem::create_directories(out / "x.green.png");
    for (const char* name : {"x.source.png", "x.red.png", "x.blue.png"}) testbmp::WriteFile(out / name, {'o', 'l', 'd'});
    const Ran run = ExportBytes({"--mode", "rgb", "--force", "-o", out.string(), (dir / "x.bmp").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.errors.ends_with("x.bmp: x.green.png: Is a directory\n")) << run.errors;
    for (const char* name : {"x.source.png", "x.red.png", "x.blue.png"}) EXPECT_EQ(std::filesystem::file_size(out / name), 3u);
    EXPECT_EQ(Listing(out), (std::set<std::string>{"x.source.png", "x.red.png", "x.green.png", "x.blue.png"}));
}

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

TEST(ExportCli, MissingOutputFolderIsMade) {
    TempDir dir;
    testbmp::WriteFile(dir / "a.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    const std::filesystem::path out = dir / "out" / "deeper";
    const Ran run = ExportBytes({"--mode", "rgb", "-o", out.string(), (dir / "a.bmp").string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Listing(out), (std::set<std::string>{"a.source.png", "a.red.png", "a.green.png", "a.blue.png", "a.set.txt"}));
    // --recover makes none: a mistyped folder is no success.
    const Ran recover = ExportBytes({"--recover", "-o", (dir / "no" / "such").string()});
    EXPECT_EQ(recover.status, 2);
    EXPECT_TRUE(Contains(recover.errors, "No such file or directory")) << recover.errors;
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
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

// Two inputs that would write the same names: nothing is written, and the
// message names both.
TEST(ExportCli, ClashingNamesStopTheRun) {
    TempDir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    testbmp::WriteFile(dir / "a/x.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    testbmp::WriteFile(dir / "b/x.bmp", testbmp::MakeBmp(testbmp::Sized(4, 2)));
    const std::filesystem::path out = dir / "out";
    for (const char* force : {"--mode=rgb", "--force"}) {
        const Ran run = ExportBytes({force, "-o", out.string(), (dir / "a/x.bmp").string(), (dir / "b/x.bmp").string()});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(Contains(run.errors, (dir / "a/x.bmp").string() + " and " + (dir / "b/x.bmp").string() + " would both write x.*"))
            << run.errors;
        EXPECT_TRUE(!std::filesystem::exists(out) || Listing(out).empty());
    }
    // The same file named twice, however it is spelled or linked, is exported once.
    std::filesystem::create_hard_link(dir / "a/x.bmp", dir / "b/linked.bmp");
    std::filesystem::create_directories(dir / "c");
    std::filesystem::create_hard_link(dir / "a/x.bmp", dir / "c/x.bmp");
    const std::vector<std::vector<std::string>> sameFile{
        {(dir / "a/x.bmp").string(), (dir / "a/x.bmp").string()},
        {(dir / "a/x.bmp").string(), (dir / "a/./x.bmp").string(), (dir / "b/../a/x.bmp").string()},
        {(dir / "a/x.bmp").string(), (dir / "c/x.bmp").string()}};
    for (const std::vector<std::string>& inputs : sameFile) {
        std::filesystem::remove_all(out);
        std::vector<std::string> arguments{"--mode", "rgb", "-o", out.string()};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        const Ran twice = ExportBytes(arguments);
        EXPECT_EQ(twice.status, 0) << twice.errors;
        EXPECT_EQ(Listing(out).size(), 5u) << inputs[1];
    }
}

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

// A file that ends before its last pixel row: exported with a warning that
// says how many bytes are missing, or refused with --strict.
TEST(ExportCli, ShortFileWarnsOrFailsWithStrict) {
    TempDir dir;
    std::vector<std::uint8_t> bytes = testbmp::MakeBmp(testbmp::Sized(5, 2));  // rows of 15 bytes and 1 of filler
    bytes.resize(54 + 16 + 5);                                                  // 10 bytes of the second row missing
    testbmp::WriteFile(dir / "short.bmp", bytes);
    const std::string input = (dir / "short.bmp").string();
    const Ran lenient = ExportBytes({"--mode", "rgb", "-o", (dir / "a").string(), input});
    EXPECT_EQ(lenient.status, 0);
    EXPECT_EQ(lenient.errors, "vexlor-export: " + input + ": warning: the file ends 10 pixel bytes short of its last row; they read as black\n");
    EXPECT_TRUE(lenient.summary.ends_with(" s (1 with a warning)\n")) << lenient.summary;
    EXPECT_EQ(Listing(dir / "a").size(), 5u);
    const Ran strict = ExportBytes({"--mode", "rgb", "--strict", "-o", (dir / "b").string(), input});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.errors, "vexlor-export: " + input + ": the file ends 10 pixel bytes short of its last row; --strict refuses short files\n");
    EXPECT_EQ(Listing(dir / "b"), std::set<std::string>());
}

// Names from a list file or standard input: spaces, a leading dash, and with
// -0 a newline inside a name.
struct ListCase {
    const char* name;
    bool nul, standardInput;
};

class FilesFromLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(FilesFromLists, TakeOddNames) {
    const ListCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> names{"with space.bmp", "-dash.bmp", "plain.bmp"};
    if (c.nul) names.push_back("new\nline.bmp");
    std::string list;
    for (const std::string& name : names) {
        testbmp::WriteFile(dir / name, testbmp::MakeBmp(testbmp::Sized(3, 2)));
        list += (dir / name).string() + (c.nul ? '\0' : '\n');
    }
    if (!c.nul) list += "\n";  // an empty line is skipped
    testbmp::WriteFile(dir / "list", std::vector<std::uint8_t>(list.begin(), list.end()));
    std::vector<std::string> arguments{"--mode", "rgb", "-o", (dir / "out").string(), "--files-from",
                                       c.standardInput ? "-" : (dir / "list").string()};
    if (c.nul) arguments.push_back("-0");
    const std::string listPath = (dir / "list").string();
    const Ran run = ExportBytes(arguments, [&] {
        if (!c.standardInput) return;
        const int fd = ::open(listPath.c_str(), O_RDONLY);
        ::dup2(fd, STDIN_FILENO);
    });
    ASSERT_EQ(run.status, 0) << run.errors;
    std::set<std::string> expected;
    for (const std::string& name : names) {
        for (const std::string& suffix : kRgbOutputs) expected.insert(name.substr(0, name.size() - 4) + "." + suffix);
    }
    EXPECT_EQ(Listing(dir / "out"), expected);
}

INSTANTIATE_TEST_SUITE_P(Lists, FilesFromLists,
                         ::testing::Values(ListCase{"lines_from_a_file", false, false}, ListCase{"nul_separated_from_a_file", true, false},
                                           ListCase{"nul_separated_from_standard_input", true, true}),
                         named_cases::Name());

// An entry that is no file's name is that entry's failure, and the others
// are exported: one longer than any path (a list that is not one, such as
// /dev/zero read by lines: counted, never held), or one with NUL bytes (a
// find -print0 list read without -0, whose first name the system would read
// under the last name's outputs).
TEST(ExportCli, ListEntriesThatNameNoFileFailAlone) {
    TempDir dir;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) testbmp::WriteFile(dir / name, testbmp::MakeBmp(testbmp::Sized(3, 2)));
    const std::string list = (dir / "a.bmp").string() + "\n" + std::string(70000, 'x') + "\n" + (dir / "b.bmp").string() +
                             '\0' + (dir / "c.bmp").string() + '\0' + "\n";
    testbmp::WriteFile(dir / "list", std::vector<std::uint8_t>(list.begin(), list.end()));
    const Ran run = ExportBytes({"--mode", "rgb", "-o", (dir / "out").string(), "--files-from", (dir / "list").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "vexlor-export: --files-from " + (dir / "list").string() +
                              ": entry 2 is 70000 bytes long; no path is longer than 4096\n"
                              "vexlor-export: --files-from " + (dir / "list").string() +
                              ": entry 3 holds NUL bytes, which no file name has; lists from find -print0 need -0\n");
    EXPECT_EQ(Listing(dir / "out").size(), 5u);
}

// After an interrupted run, --skip-existing writes what is missing and keeps
// what is there; a file whose outputs are all in place is not even read. A
// set made from the file before it changed, or from another file of the same
// name, fails that file and stays as it is.
TEST(ExportCli, SkipExistingResumesAnInterruptedRun) {
    TempDir dir;
    const std::filesystem::path out = dir / "out";
    testbmp::WriteFile(dir / "done.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    testbmp::WriteFile(dir / "half.bmp", testbmp::MakeBmp(testbmp::Sized(4, 2)));
    ASSERT_EQ(ExportBytes({"--mode", "rgb", "-o", out.string(), (dir / "done.bmp").string(), (dir / "half.bmp").string()}).status, 0);
    // As an earlier run interrupted before half.bmp's red plane (and with
    // done.bmp unreadable now, but of the same size and time, as it was).
    std::filesystem::remove(out / "half.red.png");
    const auto doneTime = std::filesystem::last_write_time(dir / "done.bmp");
    const std::uintmax_t doneSize = std::filesystem::file_size(dir / "done.bmp");
    testbmp::WriteFile(dir / "done.bmp", std::vector<std::uint8_t>(doneSize, 'x'));
    std::filesystem::last_write_time(dir / "done.bmp", doneTime);
    const auto before = std::filesystem::last_write_time(out / "half.source.png");
    const Ran run = ExportBytes({"--mode", "rgb", "--skip-existing", "-o", out.string(), (dir / "done.bmp").string(),
                                 (dir / "half.bmp").string()});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.summary.substr(0, 47), "vexlor-export: 1 exported, 1 skipped, 0 failed ");
    EXPECT_EQ(Listing(out).size(), 10u);
    EXPECT_EQ(std::filesystem::last_write_time(out / "half.source.png"), before);
    EXPECT_EQ(ReadPng(out / "half.red.png").width, 4);
    EXPECT_EQ(ExportBytes({"--force", "--skip-existing", (dir / "half.bmp").string()}).status, 2);

    // done.bmp has changed since; x.bmp of another folder has the name of
    // an input already exported.
    testbmp::WriteFile(dir / "done.bmp", testbmp::MakeBmp(testbmp::Sized(5, 2)));
    std::filesystem::create_directory(dir / "other");
    testbmp::WriteFile(dir / "other" / "half.bmp", testbmp::MakeBmp(testbmp::Sized(4, 2)));
    const Ran clash = ExportBytes({"--mode", "rgb", "--skip-existing", "-j", "1", "-o", out.string(), (dir / "done.bmp").string(),
                                   (dir / "other" / "half.bmp").string()});
    EXPECT_EQ(clash.status, 1);
    EXPECT_EQ(clash.errors,
              "vexlor-export: " + (dir / "done.bmp").string() +
                  ": the outputs done.* were made from this file as it was before it changed (done.set.txt); --force "
                  "replaces them\n"
                  "vexlor-export: " + (dir / "other" / "half.bmp").string() + ": the outputs half.* were made from " +
                  (dir / "half.bmp").string() + ", not from this file (half.set.txt); --force replaces them\n");
    EXPECT_EQ(std::filesystem::last_write_time(out / "half.source.png"), before);
    EXPECT_EQ(ExportBytes({"--mode", "rgb", "--force", "-o", out.string(), (dir / "done.bmp").string()}).status, 0);
    EXPECT_EQ(ReadPng(out / "done.red.png").width, 5);
}

// Options as GNU tools take them: abbreviations, short options together,
// --name=value, options after the file names.
TEST(ExportCli, OptionsTheGnuWay) {
    TempDir dir;
    testbmp::WriteFile(dir / "a.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    testbmp::WriteFile(dir / "b.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    const std::string list = (dir / "b.bmp").string() + '\0';
    testbmp::WriteFile(dir / "list", std::vector<std::uint8_t>(list.begin(), list.end()));
    const Ran run = ExportBytes({(dir / "a.bmp").string(), "--hist", "--mo=rgb", "-0j1", "--files-from", (dir / "list").string(),
                                 "-o" + (dir / "out").string()});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.summary.substr(0, 47), "vexlor-export: 2 exported, 0 skipped, 0 failed ");
    std::set<std::string> expected;
    for (const char* base : {"a", "b"}) {
        for (const char* suffix : {".source.png", ".red.png", ".green.png", ".blue.png", ".histogram.png", ".set.txt"}) {
            expected.insert(base + std::string(suffix));
        }
    }
    EXPECT_EQ(Listing(dir / "out"), expected);
}

// Runs over the same files into one folder with --skip-existing, as
// xargs -P and GNU parallel start them: each output is written once, and
// neither run takes what the other wrote for a failure. Each set counts as
// exported by the run that named it and skipped by the others.
TEST(ExportCli, RunsSharingAFolderCompose) {
    TempDir dir;
    std::vector<std::string> arguments{"--mode", "rgb", "--skip-existing", "-j", "1", "-o", (dir / "out").string()};
    for (int i = 0; i < 8; ++i) {
        const std::string name = "scan_" + std::to_string(i) + ".bmp";
        testbmp::WriteFile(dir / name, testbmp::MakeBmp(testbmp::Sized(300, 200)));
        arguments.push_back((dir / name).string());
    }
    for (int round = 0; round < 3; ++round) {
        std::filesystem::remove_all(dir / "out");
        std::vector<Ran> runs(3);
        std::vector<std::thread> starts;
        for (Ran& run : runs) starts.emplace_back([&run, &arguments] { run = ExportBytes(arguments); });
        for (std::thread& start : starts) start.join();
        int exported = 0, skipped = 0;
        for (const Ran& run : runs) {
            EXPECT_EQ(run.status, 0) << run.errors;
            std::smatch counts;
            ASSERT_TRUE(std::regex_search(run.summary, counts, std::regex("(\\d+) exported, (\\d+) skipped"))) << run.summary;
            exported += std::stoi(counts[1]);
            skipped += std::stoi(counts[2]);
        }
        EXPECT_EQ(exported, 8) << "round " << round;
        EXPECT_EQ(skipped, 2 * 8) << "round " << round;
        EXPECT_EQ(Listing(dir / "out").size(), 8u * 5);
    }
}

// A search that finds nothing gives an empty list: nothing to do, no mistake.
TEST(ExportCli, EmptyListIsNoMistake) {
    TempDir dir;
    testbmp::WriteFile(dir / "empty", {});
    const Ran run = ExportBytes({"-0", "--files-from", (dir / "empty").string(), "-o", (dir / "out").string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "vexlor-export: the lists name no file; nothing to export\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

// The batch document's recipe blocks, each run as written, as a user copies
// them, in a folder of pictures of every format (GNU parallel's two hosts
// reached through an ssh that runs the command here, Slurm's sbatch a
// stand-in that runs the job script's four tasks one after another as the
// array would); a block that resumes (--skip-existing) runs once more over
// the same folder: every run content, and no tool warns.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(ExportCli, BatchRecipesRunAsWritten) {
    if (::access("/usr/bin/parallel", X_OK) != 0) GTEST_SKIP() << "GNU parallel is not installed (scripts/test installs it)";
    std::vector<std::string> blocks;
    std::istringstream document(BatchDocText());
    bool inBlock = false;
    for (std::string line; std::getline(document, line);) {
        if (line == "```sh") {
            inBlock = true;
            blocks.emplace_back();
        } else if (line == "```") {
            inBlock = false;
        } else if (inBlock) {
            blocks.back() += line + "\n";
        }
    }
    ASSERT_EQ(blocks.size(), 7u);
    TempDir dir;
    const auto tool = [&](const char* name, const std::string& script) {
        std::filesystem::create_directories(dir / "tools");
        const std::string path = dir.Write(std::string("tools/") + name, std::vector<std::uint8_t>(script.begin(), script.end()));
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    };
    // "ssh [OPTION]... HOST [--] COMMAND": the options and the host go, the command runs here,
    // with the SHELL a login has (parallel's worker runs the job with it; a CI job may have none).
    const std::string ssh = tool("ssh", "#!/bin/sh\n"
                                        "while [ $# -gt 0 ]; do case \"$1\" in -o|-p|-l) shift 2;; -*) shift;; *) break;; esac; done\n"
                                        "shift\n"
                                        "[ \"$1\" = \"--\" ] && shift\n"
                                        "export SHELL=/bin/sh\n"
                                        "exec sh -c \"$*\"\n");
    tool("sbatch", "#!/bin/sh\n"
                   "script=\"$1\"; shift\n"
                   "for task in 0 1 2 3; do\n"
                   "  SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=3 "
                   "bash \"$script\" \"$@\" || exit 1\n"
                   "done\n");
    std::filesystem::copy_file(VEXLOR_JOB_SCRIPT, dir / "vexlor-export-array.sh");
    // A folder of every format the exporter reads, named in either case, and
    // a file that is no picture, which the recipes pass over.
    std::filesystem::create_directory(dir / "scans");
    for (int i = 0; i < 12; ++i) {
        const std::string extension = testpictures::kPictureExtensions[static_cast<std::size_t>(i) % testpictures::kPictureExtensions.size()];
        testbmp::WriteFile(dir / "scans" / ("scan_" + std::to_string(i) + "." + (i % 2 ? extension : Upper(extension))),
                           testpictures::MakePicture(extension, 40, 30, testbmp::Pattern));
    }
    testbmp::WriteFile(dir / "scans" / "notes.txt", {'h', 'i', '\n'});
    const std::string path = (dir / "tools").string() + ":" + std::filesystem::path(VEXLOR_EXPORT).parent_path().string() + ":" +
                             std::getenv("PATH");
    for (const std::string& block : blocks) {
        SCOPED_TRACE(block);
        const bool recovers = Contains(block, "--recover");  // over what the block before it left
        const int passes = Contains(block, "--skip-existing") ? 2 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            if (pass == 0 && !recovers) std::filesystem::remove_all(dir / "out");
            // GNU parallel keeps its notes in HOME.
            const Ran shell = Shell("set -e\n" + block, dir.path(), {{"HOME", dir.path().string()}, {"PARALLEL_SSH", ssh}, {"PATH", path}});
            EXPECT_EQ(shell.status, 0) << shell.errors;
            EXPECT_FALSE(std::regex_search(shell.errors + shell.summary, std::regex(" [1-9]\\d* failed"))) << shell.errors;
            EXPECT_FALSE(Contains(shell.errors, "Warning")) << shell.errors;
        }
        const std::set<std::string> written = Listing(dir / "out");
        if (Contains(block, "--table")) {
            EXPECT_EQ(TableLines(dir / "scans.csv").size(), 13u) << "a header and a row for each picture";
            for (const std::string& name : written) EXPECT_FALSE(name.ends_with(".png")) << name;
        } else if (Contains(block, "--files-from")) {
            EXPECT_EQ(written.size(), 12 * (PicturesOfAllModes() + 1));  // and the set record
        } else if (!recovers) {
            EXPECT_TRUE(written.count("scan_3.set.txt")) << "scans/*.tif: the one lower-case .tif";
        }
    }
}

// The batch document's xargs recipe over two folders of pictures with the same names,
// as scans of two years often are: each name's set in the output folder is
// one picture's whole set, each file what a run of that picture alone
// writes, and the other picture is reported as failed.
TEST(ExportCli, BatchXargsRecipeOverSameNamedInputs) {
    std::string recipe;
    std::istringstream readme(BatchDocText());
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("find scans") && Contains(line, "xargs")) recipe = line;
    }
    ASSERT_FALSE(recipe.empty());
    TempDir dir;
    constexpr int kPictures = 50;  // a folder a run, with the recipe's -n 50: no clash within one run
    for (const std::string year : {"2023", "2024"}) {
        std::filesystem::create_directories(dir / "scans" / year);
        for (int i = 0; i < kPictures; ++i) {
            const int shade = year == "2023" ? i : 100 + i;
            testbmp::WriteFile(dir / "scans" / year / ("img" + std::to_string(i) + ".bmp"),
                               testbmp::MakeBmp(testbmp::Sized(16, 12), testbmp::Solid({static_cast<std::uint8_t>(shade), 7, 9})));
        }
        // Each year alone, for the pixels its sets must have.
        std::vector<std::string> arguments{"-o", (dir / "alone" / year).string()};
        for (int i = 0; i < kPictures; ++i) arguments.push_back((dir / "scans" / year / ("img" + std::to_string(i) + ".bmp")).string());
        ASSERT_EQ(ExportBytes(arguments).status, 0);
    }
    const Ran shell = Shell(recipe, dir.path());
    EXPECT_NE(shell.status, 0) << shell.errors;
    for (int i = 0; i < kPictures; ++i) {
        const std::string base = "img" + std::to_string(i);
        const std::string record = ReadFile(dir / "out" / (base + ".set.txt"));
        const std::string year = Contains(record, "scans/2023/") ? "2023" : "2024";
        const std::string other = year == "2023" ? "2024" : "2023";
        for (const std::string& name : Listing(dir / "alone" / year)) {
            if (name.rfind(base + ".", 0) != 0 || name.ends_with(".set.txt")) continue;
            // PNG bytes may differ from run to run (igzip's), the pixels never.
            const bool same = name.ends_with(".png") ? ReadPng(dir / "out" / name) == ReadPng(dir / "alone" / year / name)
                                                     : ReadFile(dir / "out" / name) == ReadFile(dir / "alone" / year / name);
            EXPECT_TRUE(same) << name << " is not " << year << "'s";
        }
        EXPECT_TRUE(Contains(shell.errors, "scans/" + other + "/" + base + ".bmp: the outputs " + base + ".* were made from scans/" + year))
            << shell.errors;
    }
    EXPECT_EQ(Listing(dir / "out").size(), kPictures * (PicturesOfAllModes() + 1));  // and the set record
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

// --shard I/N: the shards of one list are disjoint and cover it; a clash
// anywhere in the list stops every shard before any work; a value that is no
// share is a wrong command line.
struct ShardCase {
    const char* name;
    int count;          // shards, or 0 for a bad value
    const char* value;  // the bad value
    bool clash;
};

class Shards : public ::testing::TestWithParam<ShardCase> {};

TEST_P(Shards, SplitTheWholeList) {
    const ShardCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> inputs;
    for (int i = 0; i < 7; ++i) {
        // With a clash, the sixth input has the second one's name in another folder.
        const bool twin = c.clash && i == 5;
        const std::filesystem::path input = dir / (twin ? "b" : "a") / std::string("f").append(std::to_string(twin ? 1 : i)).append(".bmp");
        std::filesystem::create_directories(input.parent_path());
        testbmp::WriteFile(input, testbmp::MakeBmp(testbmp::Sized(3, 2)));
        inputs.push_back(input.string());
    }
    const auto run = [&](const std::string& shard) {
        std::vector<std::string> arguments{"--mode", "rgb", "--shard", shard, "-o", (dir / "out").string()};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        return ExportBytes(arguments);
    };
    if (c.count == 0) {
        const Ran refused = run(c.value);
        EXPECT_EQ(refused.status, 2);
        EXPECT_TRUE(refused.errors.starts_with("vexlor-export: --shard takes I/N")) << refused.errors;
        return;
    }
    std::map<std::string, int> exported;  // base -> shards that wrote it
    for (int i = 0; i < c.count; ++i) {
        const Ran shard = run(std::to_string(i) + "/" + std::to_string(c.count));
        if (c.clash) {
            EXPECT_EQ(shard.status, 2);
            EXPECT_TRUE(Contains(shard.errors, "would both write f1.*")) << shard.errors;
            EXPECT_TRUE(!std::filesystem::exists(dir / "out") || Listing(dir / "out").empty());
            continue;
        }
        ASSERT_EQ(shard.status, 0) << shard.errors;
        for (const std::string& name : Listing(dir / "out")) {
            if (name.ends_with(".set.txt")) ++exported[name.substr(0, name.find('.'))];
        }
        std::filesystem::rename(dir / "out", dir / ("out" + std::to_string(i)));
    }
    if (c.clash) return;
    EXPECT_EQ(exported.size(), 7u);
    for (const auto& [base, shards] : exported) EXPECT_EQ(shards, 1) << base;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, Shards,
    ::testing::Values(ShardCase{"one_shard", 1, "", false}, ShardCase{"three_shards", 3, "", false},
                      ShardCase{"more_shards_than_files", 9, "", false}, ShardCase{"a_clash_in_two_shards", 3, "", true},
                      ShardCase{"index_at_the_count", 0, "3/3", false}, ShardCase{"no_shards", 0, "1/0", false},
                      ShardCase{"negative_index", 0, "-1/2", false}, ShardCase{"no_count", 0, "1", false},
                      ShardCase{"letters", 0, "a/b", false}, ShardCase{"three_numbers", 0, "1/2/3", false},
                      ShardCase{"no_index", 0, "/2", false}, ShardCase{"count_missing", 0, "1/", false}),
    named_cases::Name());

// --parents: each input's outputs below the output folder at its own folder
// path, so inputs of the same name in different folders go side by side;
// an absolute path keeps its folders without the leading slash, and a path
// that climbs out fails as that file.
// A missing input fails in the shard whose share it is; a list entry that no
// file can have as its name belongs to no position, and fails in shard 0 alone.
TEST(ExportCli, ShardsReportWhatTheyCannotRead) {
    TempDir dir;
    for (const char* name : {"a.bmp", "c.bmp"}) testbmp::WriteFile(dir / name, testbmp::MakeBmp(testbmp::Sized(3, 2)));
    const std::string list = dir.Write("list", {'x', '\0', 'y', '\n'});
    const auto shard = [&](const char* which) {
        return ExportBytes({"--mode", "rgb", "--shard", which, "--files-from", list, "-o", (dir / "out").string(),
                            (dir / "a.bmp").string(), (dir / "gone.bmp").string(), (dir / "c.bmp").string()});
    };
    const Ran first = shard("0/2"), second = shard("1/2");
    EXPECT_EQ(first.status, 1);
    EXPECT_TRUE(Contains(first.errors, "NUL")) << first.errors;
    EXPECT_FALSE(Contains(first.errors, "gone.bmp")) << first.errors;
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(Contains(second.errors, "gone.bmp")) << second.errors;
    EXPECT_FALSE(Contains(second.errors, "NUL")) << second.errors;
}

TEST(ExportCli, ParentsKeepTheInputsFolders) {
    TempDir dir;
    for (const char* name : {"scans/a/x.bmp", "scans/b/x.bmp", "y.bmp"}) {
        std::filesystem::create_directories((dir / name).parent_path());
        testbmp::WriteFile(dir / name, testbmp::MakeBmp(testbmp::Sized(3, 2)));
    }
    const std::filesystem::path out = dir / "out";
    const std::string absolute = (dir / "y.bmp").string();
    const std::string folder = dir.path().string();
    const Ran run = ExportBytes({"--mode", "rgb", "--parents", "-j", "1", "-o", out.string(), "scans/a/x.bmp", "./scans/b/x.bmp",
                                 absolute, "scans/../y.bmp"},
                                [&] { (void)!::chdir(folder.c_str()); });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "vexlor-export: scans/../y.bmp: --parents keeps no path that climbs with \"..\"; "
                          "give it from a folder above, or without --parents\n");
    EXPECT_EQ(Listing(out / "scans" / "a").size(), 5u);
    EXPECT_EQ(Listing(out / "scans" / "b").size(), 5u);
    EXPECT_EQ(Listing(out / std::filesystem::path(absolute).parent_path().relative_path()).size(), 5u);
}

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string text;  // in standard output for status 0, else in standard error
};

class HelpAndUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(HelpAndUsage, AnswerAsGnuToolsDo) {
    const UsageCase& c = GetParam();
    const Ran run = ExportBytes(c.arguments);
    EXPECT_EQ(run.status, c.status);
    const std::string shown = c.status == 0 ? run.out : run.errors;
    EXPECT_TRUE(Contains(shown, c.text)) << shown;
}

const std::string kTryHelp = "\nTry 'vexlor-export --help' for more information.\n";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, HelpAndUsage,
    ::testing::Values(UsageCase{"help", {"--help"}, 0, "--skip-existing"},
                      UsageCase{"help_all", {"--help-all"}, 0, "--files-from FILE"},
                      UsageCase{"version", {"--version"}, 0, "vexlor-export 1.0.0.1"},
                      UsageCase{"unknown_option", {"--frobnicate", "a.bmp"}, 2, "vexlor-export: unrecognized option '--frobnicate'" + kTryHelp},
                      UsageCase{"ambiguous_abbreviation", {"--s", "a.bmp"}, 2, "option '--s' is ambiguous"},
                      UsageCase{"no_input", {"--mode", "hsv"}, 2, "vexlor-export: no input files" + kTryHelp},
                      UsageCase{"bad_mode", {"--mode=lab", "a.bmp"}, 2, "--mode takes rgb, hsv, cmy, all or none"},
                      UsageCase{"no_output_at_all", {"--mode", "none", "a.bmp"}, 2, "--mode none writes no pictures" },
                      UsageCase{"bad_level", {"--compression", "10", "a.bmp"}, 2, "--compression takes a number from 0 to 9" + kTryHelp},
                      UsageCase{"unknown_short_option", {"-0x", "a.bmp"}, 2, "invalid option -- 'x'" + kTryHelp},
                      UsageCase{"value_missing", {"a.bmp", "-o"}, 2, "option requires an argument -- 'o'" + kTryHelp}),
    named_cases::Name());

// Every level writes files that decode to the panes' pixels.
TEST(ExportCli, EveryCompressionLevelGivesThePanes) {
    TempDir dir;
    testbmp::WriteFile(dir / "p.bmp", testbmp::MakeBmp(testbmp::Sized(29, 17)));
    std::map<std::string, PngPicture> reference;
    for (const int level : {1, 0, 6, 9}) {
        const std::filesystem::path out = dir / ("out" + std::to_string(level));
        ASSERT_EQ(ExportBytes({"--compression", std::to_string(level), "-o", out.string(), (dir / "p.bmp").string()}).status, 0);
        for (const std::string& name : Listing(out)) {
            if (!name.ends_with(".png")) continue;
            const PngPicture picture = ReadPng(out / name);
            ASSERT_EQ(picture.width, 29) << name;
            if (level == 1) reference[name] = picture;
            EXPECT_TRUE(picture == reference[name]) << name << " at level " << level;
        }
    }
    EXPECT_EQ(reference.size(), PicturesOfAllModes());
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

struct JobScriptCase {
    const char* name;
    const char* environment;  // as Slurm sets it for the task, and the user's N
    int status;
    const char* shard;        // the --shard the exporter is given
    const char* arguments = "";  // after the script, for the exporter
};

}  // namespace

class JobScript : public ::testing::TestWithParam<JobScriptCase> {};

// The example job script takes the number of shares from the array itself,
// refuses an array that is not 0 to N-1 (shares would go undone while every
// task exits 0), takes N given for a task run again alone, and runs without
// a CPU count.
TEST_P(JobScript, SharesTheWholeList) {
    const JobScriptCase& c = GetParam();
    TempDir dir;
    // A stand-in exporter that says what it was given.
    std::ofstream(dir / "vexlor-export") << "#!/bin/sh\necho \"$@\"\n";
    std::filesystem::permissions(dir / "vexlor-export", std::filesystem::perms::owner_all);
    const Ran run = Shell(std::string("env -u SLURM_CPUS_PER_TASK -u N PATH=\"$PWD:$PATH\" ") + c.environment + " bash " +
                              VEXLOR_JOB_SCRIPT + " " + c.arguments,
                          dir.path());
    EXPECT_EQ(run.status, c.status) << run.errors;
    if (c.status == 0) {
        EXPECT_TRUE(Contains(run.out, std::string("-j 1 --skip-existing --shard ") + c.shard + " ")) << run.out;
        EXPECT_TRUE(run.out.ends_with(std::string(" ") + c.arguments + "\n") || !*c.arguments) << run.out;
    } else {
        EXPECT_NE(run.errors, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arrays, JobScript,
    ::testing::Values(
        JobScriptCase{"array_of_four", "SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=3", 0, "2/4"},
        JobScriptCase{"array_of_two", "SLURM_ARRAY_TASK_ID=1 SLURM_ARRAY_TASK_COUNT=2 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=1", 0, "1/2"},
        JobScriptCase{"one_task_again_with_n", "N=4 SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_COUNT=1 SLURM_ARRAY_TASK_MIN=2 SLURM_ARRAY_TASK_MAX=2", 0, "2/4"},
        JobScriptCase{"one_task_again_without_n", "SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_COUNT=1 SLURM_ARRAY_TASK_MIN=2 SLURM_ARRAY_TASK_MAX=2", 2, ""},
        JobScriptCase{"array_with_a_step", "SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=6", 2, ""},
        JobScriptCase{"not_an_array", "", 1, ""},
        JobScriptCase{"options_after_the_script", "SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_COUNT=2 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=1", 0,
                      "0/2", "--mode none --stats"}),
    named_cases::Name());

// The lab's road for numbers: the job script's tasks with --mode none
// --stats, then one gathering run over the list, which opens no input and
// writes no picture, and whose table is a laptop's single run's.
TEST(ExportCli, ClusterNumbersGatheredWithoutReadingInputs) {
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed (scripts/test installs it)";
    TempDir dir;
    std::filesystem::create_directories(dir / "scans");
    for (int i = 0; i < 10; ++i) {
        const std::string extension = testpictures::kPictureExtensions[static_cast<std::size_t>(i) % testpictures::kPictureExtensions.size()];
        const std::string name = std::string("s").append(std::to_string(i)).append(".").append(extension);
        testbmp::WriteFile(dir / "scans" / name,
                           testpictures::MakePicture(extension, 40 + i, 30, [i](int x, int y) {
                               return testbmp::Rgb{static_cast<std::uint8_t>(x * 5 + i), static_cast<std::uint8_t>(y * 7), 100};
                           }));
    }
    const Ran list = Shell("find \"$PWD/scans\" -regextype egrep -iregex '.*\\.(bmp|png|jpe?g|tiff?|webp)' -print0 | sort -z > scans.list",
                           dir.path());
    ASSERT_EQ(list.status, 0) << list.errors;
    const Ran laptop = Shell("vexlor-export --mode none --table laptop.csv -0 --files-from scans.list -o laptop", dir.path());
    ASSERT_EQ(laptop.status, 0) << laptop.errors;
    for (int task = 0; task < 4; ++task) {
        const Ran shard = Shell("SLURM_ARRAY_TASK_ID=" + std::to_string(task) +
                                    " SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=3 bash " + VEXLOR_JOB_SCRIPT +
                                    " --mode none --stats",
                                dir.path());
        ASSERT_EQ(shard.status, 0) << shard.errors;
    }
    // The leak checker of a sanitized build cannot run under ptrace.
    const Ran gathered = Shell("strace -f -qq -e trace=open,openat,openat2 -o trace.txt vexlor-export --mode none --skip-existing "
                               "--table scans.csv -0 --files-from scans.list -o out",
                               dir.path(), {{"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_EQ(gathered.status, 0) << gathered.errors;
    EXPECT_TRUE(Contains(gathered.summary, "0 exported, 10 skipped, 0 failed")) << gathered.summary;
    const std::string trace = ReadFile(dir / "trace.txt");
    EXPECT_TRUE(Contains(trace, "scans.list")) << "the trace holds the run's opens";
    EXPECT_FALSE(Contains(trace, (dir / "scans" / "s").string())) << trace;
    for (const std::string& name : Listing(dir / "out")) EXPECT_FALSE(name.ends_with(".png")) << name;
    EXPECT_EQ(ReadFile(dir / "scans.csv"), ReadFile(dir / "laptop.csv"));
}

// The same list gives the same bytes in every output, whatever the number of
// threads and however the run's memory lies; the set record differs only in
// the times it keeps.
TEST(ExportCli, SameInputSameBytes) {
    TempDir dir;
    std::vector<std::string> inputs;
    for (int i = 0; i < 12; ++i) {
        const std::filesystem::path input = dir / (std::to_string(i) + ".bmp");
        // Photograph-like: smooth, with a little noise, large enough for several bands.
        testbmp::WriteFile(input, testbmp::MakeBmp(testbmp::Sized(400 + 37 * i, 300), [i](int x, int y) {
            const unsigned noise = static_cast<unsigned>(x * 7919 + y * 104729 + i * 31) * 2654435761u >> 29;
            return testbmp::Rgb{static_cast<std::uint8_t>(x / 2 + noise), static_cast<std::uint8_t>(y + i * 9),
                                static_cast<std::uint8_t>((x + y) / 3 + noise)};
        }));
        inputs.push_back(input.string());
    }
    std::map<std::string, std::string> first;
    for (const char* jobs : {"1", "4", "2"}) {
        const std::filesystem::path out = dir / (std::string("out") + jobs);
        std::vector<std::string> arguments{"--histogram", "--csv", "--stats", "-j", jobs, "-o", out.string()};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        ASSERT_EQ(ExportBytes(arguments).status, 0);
        std::map<std::string, std::string> files;
        for (const std::string& name : Listing(out)) {
            std::string bytes = ReadFile(out / name);
            // A record's stamps hold times: the sizes stay.
            if (name.ends_with(".set.txt")) bytes = std::regex_replace(bytes, std::regex(" [0-9]+\\.[0-9]{9} "), " TIME ");
            files[name] = bytes;
        }
        if (first.empty()) {
            first = files;
            continue;
        }
        ASSERT_EQ(files.size(), first.size());
        for (const auto& [name, bytes] : files) EXPECT_TRUE(bytes == first[name]) << name << " with -j " << jobs;
    }
}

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

struct NumbersCase {
    const char* name;
    std::vector<std::string> options;
    std::set<std::string> files;  // of x.*
};

class NumbersAlone : public ::testing::TestWithParam<NumbersCase> {};

// --mode none writes no picture: the set is what was asked for and its
// record, and --skip-existing then finds it whole.
TEST_P(NumbersAlone, SetHoldsWhatWasAskedFor) {
    const NumbersCase& c = GetParam();
    TempDir dir;
    testbmp::WriteFile(dir / "x.bmp", testbmp::MakeBmp(testbmp::Sized(7, 5)));
    std::vector<std::string> arguments{"--mode", "none", "-o", (dir / "out").string(), (dir / "x.bmp").string()};
    arguments.insert(arguments.begin(), c.options.begin(), c.options.end());
    const Ran run = ExportBytes(arguments);
    EXPECT_EQ(run.status, 0) << run.errors;
    std::set<std::string> expected;
    for (const std::string& suffix : c.files) expected.insert("x." + suffix);
    expected.insert("x.set.txt");
    EXPECT_EQ(Listing(dir / "out"), expected);
    arguments.insert(arguments.begin(), "--skip-existing");
    const Ran again = ExportBytes(arguments);
    EXPECT_TRUE(Contains(again.summary, "0 exported, 1 skipped, 0 failed")) << again.summary << again.errors;
}

INSTANTIATE_TEST_SUITE_P(Outputs, NumbersAlone,
                         ::testing::Values(NumbersCase{"stats", {"--stats"}, {"stats.json"}},
                                           NumbersCase{"csv", {"--csv"}, {"histogram.csv"}},
                                           NumbersCase{"histogram", {"--histogram"}, {"histogram.png"}},
                                           NumbersCase{"all_three", {"--stats", "--csv", "--histogram"},
                                                       {"stats.json", "histogram.csv", "histogram.png"}}),
                         named_cases::Name());

// --failed lists the inputs that failed, as --files-from reads them: once
// they are put right, that list exports exactly them.
TEST(ExportCli, FailedListRunsAgain) {
    TempDir dir;
    for (const char* name : {"good.bmp", "odd\nname.bmp"}) testbmp::WriteFile(dir / name, testbmp::MakeBmp(testbmp::Sized(3, 2)));
    for (const char* name : {"broken.bmp", "also broken.bmp"}) testbmp::WriteFile(dir / name, {'B', 'M', 1, 2});
    for (const bool nul : {false, true}) {
        SCOPED_TRACE(nul ? "-0" : "lines");
        const std::filesystem::path out = dir / (nul ? "out0" : "out");
        const std::filesystem::path list = dir / (nul ? "failed0" : "failed");
        std::vector<std::string> arguments{"--mode", "rgb", "--failed", list.string(), "-o", out.string()};
        if (nul) arguments.push_back("-0");
        for (const char* name : {"good.bmp", "broken.bmp", "odd\nname.bmp", "also broken.bmp"}) {
            // A list of lines cannot hold a line break (that is refused).
            if (nul || !Contains(name, "\n")) arguments.push_back((dir / name).string());
        }
        EXPECT_EQ(ExportBytes(arguments).status, 1);
        const char end = nul ? '\0' : '\n';
        EXPECT_EQ(ReadFile(list), (dir / "broken.bmp").string() + end + (dir / "also broken.bmp").string() + end);
    }
    for (const char* name : {"broken.bmp", "also broken.bmp"}) testbmp::WriteFile(dir / name, testbmp::MakeBmp(testbmp::Sized(3, 2)));
    const Ran again = ExportBytes({"--mode", "rgb", "--files-from", (dir / "failed").string(), "-o", (dir / "out").string()});
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_TRUE(Contains(again.summary, "2 exported, 0 skipped, 0 failed")) << again.summary;
}

// --table: a row for every input whose set is whole, in the list's order, its
// numbers as its statistics give them; a resumed run, one killed outright
// before it, and the shards of a list gathered by one run over the whole
// list with --skip-existing give every input's row once.
TEST(ExportCli, RunTable) {
    TempDir dir;
    std::vector<std::string> inputs;
    for (int i = 0; i < 12; ++i) {
        const std::filesystem::path input = dir / (std::to_string(i) + (i == 4 ? " odd, \"name\".bmp" : ".bmp"));
        if (i == 7) {
            testbmp::WriteFile(input, {'B', 'M'});  // fails: no row
        } else {
            testbmp::WriteFile(input, testbmp::MakeBmp(testbmp::Sized(5 + i, 3), [i](int x, int y) {
                return testbmp::Rgb{static_cast<std::uint8_t>(x * 40 + i), static_cast<std::uint8_t>(y * 60), 128};
            }));
        }
        inputs.push_back(input.string());
    }
    const auto run = [&](const std::filesystem::path& out, std::vector<std::string> options,
                         const std::function<void()>& prepare = {}) {
        options.insert(options.end(), {"--mode", "none", "-o", out.string()});
        options.insert(options.end(), inputs.begin(), inputs.end());
        return ExportBytes(options, prepare);
    };
    const std::filesystem::path plain = dir / "plain.csv";
    EXPECT_EQ(run(dir / "out", {"--table", plain.string()}).status, 1);
    const std::vector<std::string> lines = TableLines(plain);
    ASSERT_EQ(lines.size(), 12u) << "a header and a row for each of the eleven good inputs";
    EXPECT_TRUE(lines[0].starts_with("file,width,height,blue_min,blue_max,blue_mean,blue_std,")) << lines[0];
    EXPECT_TRUE(Contains(lines[0], ",hue_circular_mean,hue_mean_resultant_length,hue_achromatic,format,bits,warning,stored_red_min,"))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with(",stored_grey_std,stored_grey_median")) << lines[0];
    EXPECT_TRUE(Contains(lines[1], ",bmp,8,,,,,")) << "an 8-bit input: no figures as stored: " << lines[1];
    EXPECT_EQ(lines[5].substr(0, (dir / "4 odd").string().size() + 1), "\"" + (dir / "4 odd").string());
    EXPECT_TRUE(Contains(lines[5], "\"\"name\"\".bmp\",9,3,")) << lines[5];
    // Each number as the statistics give it.
    const std::string json = ReadFile(dir / "out" / "0.stats.json");
    const std::string row = lines[1];
    for (const char* channel : {"\"blue\"", "\"hue\""}) {
        const std::size_t at = json.find(channel);
        const std::size_t mean = json.find("\"mean\": ", at) + 8;
        EXPECT_TRUE(Contains(row, "," + json.substr(mean, json.find(',', mean) - mean) + ",")) << channel << " " << row;
    }
    // Resumed, with every set there: the same table.
    const std::filesystem::path resumed = dir / "resumed.csv";
    run(dir / "out", {"--skip-existing", "--table", resumed.string()});
    EXPECT_EQ(ReadFile(resumed), ReadFile(plain));
    // Four shards, then one run over the whole list.
    for (int shard = 0; shard < 4; ++shard) run(dir / "sharded", {"--stats", "--shard", std::to_string(shard) + "/4"});
    const std::filesystem::path gathered = dir / "gathered.csv";
    run(dir / "sharded", {"--skip-existing", "--table", gathered.string()});
    EXPECT_EQ(ReadFile(gathered), ReadFile(plain));
    // Killed outright part way (a timer's signal, which the run does not
    // answer), then resumed.
    const std::filesystem::path killed = dir / "killed.csv";
    const Ran cut = run(dir / "killed", {"-j", "1", "--table", killed.string()}, [] {
        const itimerval soon{{0, 0}, {0, 20000}};
        ::setitimer(ITIMER_REAL, &soon, nullptr);
    });
    EXPECT_TRUE(cut.status == -1 || cut.status == 1) << cut.errors;
    run(dir / "killed", {"-j", "1", "--skip-existing", "--table", killed.string()});
    EXPECT_EQ(ReadFile(killed), ReadFile(plain));
}
