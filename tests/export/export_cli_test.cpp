// SPDX-License-Identifier: MIT
// vexlor-export's command line as a user meets it: options and their
// answers, lists of files, what a set holds and the same bytes each time.
// No Qt, so the build without the window runs these too; what the window
// shows is compared in export_test.cpp.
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


// A search that finds nothing gives an empty list: nothing to do, no mistake.
TEST(ExportCli, EmptyListIsNoMistake) {
    TempDir dir;
    testbmp::WriteFile(dir / "empty", {});
    const Ran run = ExportBytes({"-0", "--files-from", (dir / "empty").string(), "-o", (dir / "out").string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "vexlor-export: the lists name no file; nothing to export\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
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
