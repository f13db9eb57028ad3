// SPDX-License-Identifier: MIT
// vexlor-export on a lab's road: resuming, runs sharing a folder, shards
// and job arrays, the run table and the failed list, and the batch
// document's recipes run as written.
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
