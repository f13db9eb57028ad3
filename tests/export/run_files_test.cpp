// SPDX-License-Identifier: MIT
// The run's own files, --table and --failed: looked at before any work and
// refused where they cannot be written safely, else written beside the
// target and renamed over it, never through it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bmp_builder.h"
#include "exporter_run.h"
#include "folder_files.h"
#include "named_cases.h"
#include "picture_writers.h"
#include "temp_dir.h"

namespace {

using named_cases::PrintTo;
namespace fs = std::filesystem;

// The folder each case starts from: x.bmp and a broken y.bmp to export into
// out/, where an earlier run left x's set, and a file to protect.
struct Scene {
    TempDir dir;
    Scene() {
        testbmp::WriteFile(dir / "x.bmp", testbmp::MakeBmp(testbmp::Sized(5, 3)));
        testbmp::WriteFile(dir / "y.bmp", {'B', 'M', 1});
        testbmp::WriteFile(dir / "victim.txt", {'t', 'h', 'e', 's', 'i', 's'});
        const Ran earlier = ExportBytes({"--mode", "none", "--stats", "-o", (dir / "out").string(), (dir / "x.bmp").string()});
        EXPECT_EQ(earlier.status, 0) << earlier.errors;
    }
};

struct RunFileCase {
    const char* name;
    const char* path;                               // below the scene's folder
    std::function<void(const fs::path&)> plant;     // what is at the path before the run
    const char* refusal;                            // in the message when refused at the start; null: written
};

class RunFileAt : public ::testing::TestWithParam<std::tuple<const char*, RunFileCase>> {};

// Whatever is at the path, the run either refuses at the start (exit 2,
// nothing exported, the thing at the path as it was) or writes its file
// under that name without touching what a link led to.
TEST_P(RunFileAt, IsRefusedOrWrittenBeside) {
    const auto& [option, c] = GetParam();
    Scene scene;
    const fs::path& dir = scene.dir.path();
    if (c.plant) c.plant(dir);
    const std::string victimBefore = ReadFile(dir / "victim.txt");
    const std::string setBefore = ReadFile(dir / "out" / "x.set.txt");
    const std::string statsBefore = ReadFile(dir / "out" / "x.stats.json");
    const Ran run = ExportBytes({"--mode", "none", "--stats", "--force", option, (dir / c.path).string(), "-o",
                                 (dir / "out").string(), (dir / "x.bmp").string(), (dir / "y.bmp").string()});
    EXPECT_EQ(ReadFile(dir / "victim.txt"), victimBefore);
    EXPECT_EQ(ReadFile(dir / "x.bmp").size(), testbmp::MakeBmp(testbmp::Sized(5, 3)).size());
    if (c.refusal) {
        EXPECT_EQ(run.status, 2) << run.errors;
        EXPECT_TRUE(Contains(run.errors, std::string(option) + " ")) << run.errors;
        EXPECT_TRUE(Contains(run.errors, c.refusal)) << run.errors;
        EXPECT_EQ(run.summary, "") << "refused before any work";
        EXPECT_EQ(ReadFile(dir / "out" / "x.set.txt"), setBefore);
        EXPECT_EQ(ReadFile(dir / "out" / "x.stats.json"), statsBefore);
        return;
    }
    EXPECT_EQ(run.status, 1) << run.errors;  // y.bmp fails
    const fs::path written = dir / c.path;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written))) << written;
    const std::string text = ReadFile(written);
    if (option == std::string("--table")) {
        EXPECT_TRUE(text.starts_with("file,width,height,")) << text;
        EXPECT_TRUE(Contains(text, (dir / "x.bmp").string() + ",5,3,")) << text;
    } else if (option == std::string("--report")) {
        EXPECT_TRUE(Contains(text, "\"status\":\"failed\"")) << text;
    } else {
        EXPECT_EQ(text, (dir / "y.bmp").string() + "\n");
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(written.parent_path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".vexlor-")) << entry.path() << " left";
    }
}

void Link(const fs::path& dir) { fs::create_symlink(dir / "victim.txt", dir / "list"); }
void HardLink(const fs::path& dir) { fs::create_hard_link(dir / "victim.txt", dir / "list"); }
void Fifo(const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "list").c_str(), 0600), 0); }
void Folder(const fs::path& dir) { fs::create_directory(dir / "list"); }
void Stale(const fs::path& dir) { testbmp::WriteFile(dir / ".vexlor-0123456789abcdef.tmp", {'o', 'l', 'd'}); }

const RunFileCase kRunFileCases[] = {
    {"nothing_there", "list", {}, nullptr},
    {"a_regular_file", "list", [](const fs::path& dir) { testbmp::WriteFile(dir / "list", {'o', 'l', 'd'}); }, nullptr},
    {"a_hard_link", "list", HardLink, nullptr},
    {"a_killed_runs_temporary_beside", "list", Stale, nullptr},
    {"a_link", "list", Link, "is a link"},
    {"a_dangling_link", "list", [](const fs::path& dir) { fs::create_symlink(dir / "nowhere", dir / "list"); }, "is a link"},
    {"a_fifo", "list", Fifo, "is a FIFO"},
    {"a_folder", "list", Folder, "is a folder"},
    {"a_device", "/dev/null", {}, "is a device"},
    {"an_input", "x.bmp", {}, "is one of the inputs"},
    {"an_output", "out/x.stats.json", {}, "a name of the output folder's sets"},
    {"a_set_record", "out/x.set.txt", {}, "a name of the output folder's sets"},
    {"an_output_to_come", "out/y.stats.json", {}, "a name of the output folder's sets"},
    {"in_a_missing_folder", "missing/list", {}, "No such file or directory"},
};

INSTANTIATE_TEST_SUITE_P(Paths, RunFileAt,
                         ::testing::Combine(::testing::Values("--table", "--failed", "--report"), ::testing::ValuesIn(kRunFileCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) + 2) + "_" + std::get<1>(info.param).name;
                         });

// Two of the run's own files at one path, spelt two ways: the later is
// refused before any work, so that neither overwrites the other.
TEST(RunFiles, TwoAtOnePathAreRefused) {
    const std::pair<const char*, const char*> kPairs[] = {{"--table", "--failed"}, {"--table", "--report"}, {"--failed", "--report"}};
    for (const auto& [first, second] : kPairs) {
        Scene scene;
        const fs::path& dir = scene.dir.path();
        const Ran run = ExportBytes({"--mode", "none", "--stats", "--force", second, (dir / "." / "same.txt").string(), first,
                                     (dir / "same.txt").string(), "-o", (dir / "out").string(), (dir / "x.bmp").string()});
        EXPECT_EQ(run.status, 2) << first << " " << second << ": " << run.errors;
        EXPECT_TRUE(Contains(run.errors, std::string(second) + " ")) << run.errors;
        EXPECT_TRUE(Contains(run.errors, std::string("is also ") + first)) << run.errors;
        EXPECT_EQ(run.summary, "") << "refused before any work";
        EXPECT_FALSE(fs::exists(dir / "same.txt"));
    }
}

// A replaced file keeps its mode: a private table stays private.
TEST(RunFiles, ReplacedFileKeepsItsMode) {
    Scene scene;
    const fs::path table = scene.dir / "table.csv";
    testbmp::WriteFile(table, {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(table.c_str(), 0600), 0);
    const Ran run = ExportBytes({"--mode", "none", "--skip-existing", "--table", table.string(), "-o", (scene.dir / "out").string(),
                                 (scene.dir / "x.bmp").string()});
    EXPECT_EQ(run.status, 0) << run.errors;
    struct stat st {};
    ASSERT_EQ(::stat(table.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(ReadFile(table).starts_with("file,")) << ReadFile(table);
}

struct RefusedLineCase {
    const char* name;
    std::vector<std::string> options;
    const char* words;
};

class RefusedAtTheStart : public ::testing::TestWithParam<RefusedLineCase> {};

// Command lines whose run file could not be right: each stops before any work.
TEST_P(RefusedAtTheStart, BeforeAnyWork) {
    const RefusedLineCase& c = GetParam();
    TempDir dir;
    testbmp::WriteFile(dir / "odd\nname.bmp", testbmp::MakeBmp(testbmp::Sized(3, 2)));
    std::vector<std::string> arguments = c.options;
    for (std::string& argument : arguments) {
        if (argument.starts_with("@")) argument = (dir / argument.substr(1)).string();
    }
    arguments.insert(arguments.end(), {"--mode", "none", "--stats", "-o", (dir / "out").string(), (dir / "odd\nname.bmp").string()});
    const Ran run = ExportBytes(arguments);
    EXPECT_EQ(run.status, 2) << run.errors;
    EXPECT_TRUE(Contains(run.errors, c.words)) << run.errors;
    EXPECT_FALSE(fs::exists(dir / "out" / "odd\nname.set.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedAtTheStart,
    ::testing::Values(
        RefusedLineCase{"failed_list_of_lines_and_a_line_break", {"--failed", "@failed"}, "holds a line break"},
        RefusedLineCase{"table_in_a_shard", {"--shard", "0/2", "--table", "@t.csv"}, "--table is not for a shard"},
        RefusedLineCase{"failed_list_in_a_shard", {"--shard", "1/2", "-0", "--failed", "@f"}, "--failed is not for a shard"}),
    named_cases::Name());

// A --force run of another input of the same name, replacing the set while
// this run goes on, never lends this input's row its numbers: a row is
// made only from a set whose record names this input.
TEST(RunFiles, RowIsOnlyFromThisInputsSet) {
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    testbmp::WriteFile(dir / "a" / "x.bmp", testbmp::MakeBmp(testbmp::Sized(5, 3)));
    testbmp::WriteFile(dir / "b" / "x.bmp", testbmp::MakeBmp(testbmp::Sized(9, 3)));
    std::vector<std::string> arguments{"--mode", "none", "-j", "1", "--table", (dir / "table.csv").string(), "-o",
                                       (dir / "out").string(), (dir / "a" / "x.bmp").string()};
    // Others after it, so that the run is still going when x's set is replaced.
    for (int i = 0; i < 300; ++i) {
        const fs::path other = dir / ("o" + std::to_string(i) + ".bmp");
        testbmp::WriteFile(other, testbmp::MakeBmp(testbmp::Sized(64, 64)));
        arguments.push_back(other.string());
    }
    std::thread replacer([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(dir / "out" / "x.set.txt") && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ExportBytes({"--mode", "none", "--stats", "--force", "-o", (dir / "out").string(), (dir / "b" / "x.bmp").string()});
    });
    const Ran run = ExportBytes(arguments);
    replacer.join();
    const std::string table = ReadFile(dir / "table.csv");
    EXPECT_FALSE(Contains(table, (dir / "a" / "x.bmp").string() + ",9,3,")) << "another input's numbers in a row";
    if (!Contains(table, (dir / "a" / "x.bmp").string() + ",5,3,")) {
        EXPECT_TRUE(Contains(run.errors, "no row in the table")) << run.errors;
    }
}

}  // namespace

namespace {

// --report -: one JSON object a line for each input, parseable whatever the
// input's name, whose statuses add up to the summary.
TEST(RunFiles, ReportIsALineOfJsonPerInput) {
    TempDir dir;
    const std::string odd = (dir / "caf\xe9.bmp").string();  // Latin-1, no UTF-8
    testbmp::WriteFile(dir / "good.bmp", testbmp::MakeBmp(testbmp::Sized(5, 3)));
    testbmp::WriteFile(odd, testbmp::MakeBmp(testbmp::Sized(4, 3)));
    testbmp::WriteFile(dir / "short.bmp", [] {
        std::vector<std::uint8_t> bytes = testbmp::MakeBmp(testbmp::Sized(6, 4));
        bytes.resize(bytes.size() - 10);
        return bytes;
    }());
    testbmp::WriteFile(dir / "broken.bmp", {'B', 'M', 1});
    const auto run = [&](std::vector<std::string> more) {
        std::vector<std::string> arguments{"--mode", "rgb", "--report", "-", "-o", (dir / "out").string(), (dir / "good.bmp").string(),
                                           odd, (dir / "short.bmp").string(), (dir / "broken.bmp").string()};
        arguments.insert(arguments.begin(), more.begin(), more.end());
        return ExportBytes(arguments);
    };
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "again, with --skip-existing" : "first");
        const Ran ran = run(again ? std::vector<std::string>{"--skip-existing"} : std::vector<std::string>{});
        std::map<std::string, int> statuses;
        std::set<std::string> names;
        std::istringstream lines(ran.out);
        for (std::string line; std::getline(lines, line);) {
            const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
            ASSERT_TRUE(object.is_object()) << line;
            ++statuses[object["status"].get<std::string>()];
            if (object.contains("input_bytes")) {
                std::string bytes;
                for (const int byte : object["input_bytes"]) bytes += static_cast<char>(byte);
                names.insert(bytes);
            } else {
                names.insert(object["input"].get<std::string>());
            }
            if (object["status"] == "failed") {
                EXPECT_TRUE(Contains(object["reason"].get<std::string>(), "too short")) << line;
                EXPECT_TRUE(object["record"].is_null()) << line;
            } else {
                EXPECT_TRUE(object["record"].get<std::string>().ends_with(".set.txt")) << line;
            }
            if (Contains(line, "short.bmp") && !again) {
                EXPECT_TRUE(object.contains("warning")) << line;
            }
        }
        EXPECT_EQ(names, (std::set<std::string>{(dir / "good.bmp").string(), odd, (dir / "short.bmp").string(),
                                                (dir / "broken.bmp").string()}));
        const std::string summary = std::to_string(statuses["exported"]) + " exported, " + std::to_string(statuses["skipped"]) +
                                    " skipped, " + std::to_string(statuses["failed"]) + " failed";
        EXPECT_TRUE(Contains(ran.summary, summary)) << ran.summary << " against " << summary;
        EXPECT_EQ(statuses["skipped"], again ? 3 : 0);
    }
}

}  // namespace

namespace {

// A table's header and rows as cells, by column name (no cell here holds a comma).
std::vector<std::map<std::string, std::string>> TableCells(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
        if (line.ends_with(",")) cells.emplace_back();
        rows.push_back(cells);
    }
    std::vector<std::map<std::string, std::string>> table;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        std::map<std::string, std::string> row;
        for (std::size_t c = 0; c < rows[0].size() && c < rows[r].size(); ++c) row[rows[0][c]] = rows[r][c];
        table.push_back(row);
    }
    return table;
}

// min, max, mean, std and median of `values` as the statistics write them.
std::map<std::string, std::string> Expected(std::vector<std::uint32_t> values) {
    std::sort(values.begin(), values.end());
    double sum = 0, squares = 0;
    for (const std::uint32_t v : values) sum += v;
    const double n = static_cast<double>(values.size()), mean = sum / n;
    for (const std::uint32_t v : values) squares += (v - mean) * (v - mean);
    const auto number = [](double value) {
        char text[40];
        std::snprintf(text, sizeof text, "%.4f", value);
        return std::string(text);
    };
    return {{"min", std::to_string(values.front())}, {"max", std::to_string(values.back())}, {"mean", number(mean)},
            {"std", number(std::sqrt(squares / n))},
            {"median", number((values[(values.size() - 1) / 2] + values[values.size() / 2]) / 2.0)}};
}

struct DepthCase {
    const char* name;
    const char* file;
    int bits;
    bool grey;
    const char* format;
};

class RowsSay : public ::testing::TestWithParam<DepthCase> {};

// A row says what its numbers rest on: the format, the bits as stored and,
// deeper than 8 bits, the samples' figures in the file's own units, as a
// reference computes them from the very samples written.
TEST_P(RowsSay, FormatDepthAndStoredFigures) {
    const DepthCase& c = GetParam();
    TempDir dir;
    const int width = 37, height = 23;
    const auto sample = [&](int x, int y, int channel) -> std::uint32_t {
        const std::uint32_t top = (1u << c.bits) - 1;
        return static_cast<std::uint32_t>((x * 1777 + y * 911 + channel * 4099 + x * y * 13) % (top + 1));
    };
    if (std::string(c.format) == "tiff") {
        testpictures::TiffShape shape;
        shape.width = width;
        shape.height = height;
        shape.bits = c.bits;
        shape.photometric = c.grey ? 1 : 2;
        shape.samples = c.grey ? 1 : 3;
        shape.compression = 8;
        testbmp::WriteFile(dir / c.file, testpictures::MakeTiff(shape, sample));
    } else {
        testpictures::PngShape shape;
        shape.width = width;
        shape.height = height;
        shape.bits = c.bits;
        shape.colourType = c.grey ? 0 : 2;
        testbmp::WriteFile(dir / c.file, testpictures::MakePng(shape, sample));
    }
    const Ran run = ExportBytes({"--mode", "none", "--table", (dir / "t.csv").string(), "-o", (dir / "out").string(),
                                 (dir / c.file).string()});
    ASSERT_EQ(run.status, 0) << run.errors;
    const auto table = TableCells(ReadFile(dir / "t.csv"));
    ASSERT_EQ(table.size(), 1u);
    const std::map<std::string, std::string>& row = table[0];
    EXPECT_EQ(row.at("format"), c.format);
    EXPECT_EQ(row.at("bits"), std::to_string(c.bits));
    EXPECT_EQ(row.at("warning"), "");
    const char* names[] = {"red", "green", "blue"};
    for (int channel = 0; channel < 3; ++channel) {
        const std::string name = c.grey ? (channel == 0 ? "grey" : names[channel]) : names[channel];
        std::vector<std::uint32_t> values;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) values.push_back(sample(x, y, channel));
        }
        for (const auto& [figure, value] : Expected(values)) {
            const std::string cell = row.at("stored_" + name + "_" + figure);
            if (c.bits <= 8 || (c.grey && channel > 0)) {
                EXPECT_EQ(cell, "") << name << " " << figure;
            } else {
                EXPECT_EQ(cell, value) << name << " " << figure;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, RowsSay,
                         ::testing::Values(DepthCase{"rgb_tiff_of_16_bits", "x.tif", 16, false, "tiff"},
                                           DepthCase{"grey_tiff_of_16_bits", "x.tif", 16, true, "tiff"},
                                           DepthCase{"rgb_png_of_16_bits", "x.png", 16, false, "png"},
                                           DepthCase{"grey_png_of_16_bits", "x.png", 16, true, "png"},
                                           DepthCase{"rgb_png_of_8_bits", "x.png", 8, false, "png"}),
                         named_cases::Name());

// A row rescued with --lenient carries its warning.
TEST(RunFiles, LenientRowCarriesItsWarning) {
    TempDir dir;
    std::vector<std::uint8_t> jpeg = testpictures::MakePicture("jpg", 256, 256, [](int x, int y) {
        return testbmp::Rgb{static_cast<std::uint8_t>(x * y), static_cast<std::uint8_t>(x ^ y), 50};
    });
    jpeg.resize(jpeg.size() * 3 / 4);  // cut in its pixel data
    testbmp::WriteFile(dir / "cut.jpg", jpeg);
    const Ran run = ExportBytes({"--mode", "none", "--lenient", "--table", (dir / "t.csv").string(), "-o", (dir / "out").string(),
                                 (dir / "cut.jpg").string()});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string table = ReadFile(dir / "t.csv");
    EXPECT_TRUE(Contains(table, ",jpeg,8,\"damaged data (libjpeg-turbo:") || Contains(table, ",jpeg,8,damaged data (libjpeg-turbo:"))
        << table;
}

}  // namespace
