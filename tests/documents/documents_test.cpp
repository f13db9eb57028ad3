// SPDX-License-Identifier: MIT
// What the README, the batch document and the manual pages say about options
// and exit statuses, held against what the programs print and do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <set>
#include <string>

#include "bmp_builder.h"
#include "document/bitmap_reader.h"
#include "picture_writers.h"
#include "folder_files.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

// A shell command line run to its end.
ProgramRun RunShell(const std::string& command) { return RunProgram({"/bin/sh", "-c", command}); }

// The long options a text names: "--mode", also as a manual writes them ("\-\-mode").
std::set<std::string> LongOptions(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    std::set<std::string> options;
    const std::regex option(R"((^|[^A-Za-z0-9-])(--[a-z][a-z0-9-]*))");
    for (std::sregex_iterator at(text.begin(), text.end(), option), end; at != end; ++at) options.insert((*at)[2]);
    return options;
}

// A manual page's section, from its .SH line to the next.
std::string Section(const std::string& page, const std::string& name) {
    const std::size_t start = page.find(".SH " + name + "\n");
    if (start == std::string::npos) return {};
    const std::size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The statuses a text gives: "0 when ...", "1 when ...", "2 for ...".
std::set<int> ExitStatuses(const std::string& text) {
    std::set<int> statuses;
    const std::regex status(R"((^|[\s(])([0-9]{1,3}) (when|after|for)\b)");
    for (std::sregex_iterator at(text.begin(), text.end(), status), end; at != end; ++at) statuses.insert(std::stoi((*at)[2]));
    return statuses;
}

// From where a text first says "exit status" to the end of that paragraph.
std::string ExitParagraph(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t start = lower.find("exit status");
    if (start == std::string::npos) return {};
    const std::size_t end = text.find("\n\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Other programs' options that the documents use in their recipes.
const std::set<std::string> kOtherTools = {
    "--install", "--prefix",                                           // cmake
    "--array", "--requeue", "--cpus-per-task", "--open-mode", "--mem", // sbatch
    "--workdir",                                                       // GNU parallel
    "--enable-lock-forwarding", "--multithreaded",                     // bindfs
};

const std::string kReadme = VEXLOR_SOURCE "/README.md";
// Where the README sends a reader of vexlor-export.
const std::string kBatchDoc = VEXLOR_SOURCE "/docs/batch.md";
const std::string kExportManual = VEXLOR_SOURCE "/res/share/vexlor-export.1";
const std::string kBenchmarks = VEXLOR_SOURCE "/docs/benchmarks.md";
const std::string kWindowManual = VEXLOR_SOURCE "/res/share/vexlor.1";

}  // namespace

// Every option the help lists is in the manual's OPTIONS, and every option the
// manual's OPTIONS gives is one the help lists.
TEST(Documents, ExporterOptionsInTheHelpAndTheManualAreTheSame) {
    const ProgramRun help = RunShell(std::string(VEXLOR_EXPORT) + " --help");
    ASSERT_EQ(help.status, 0);
    EXPECT_EQ(LongOptions(Section(ReadFile(kExportManual), "OPTIONS")), LongOptions(help.out));
}

TEST(Documents, EveryOptionTheDocumentsNameExists) {
    const std::set<std::string> exporter = LongOptions(RunShell(std::string(VEXLOR_EXPORT) + " --help").out);
    for (const std::string& document : {kReadme, kBatchDoc, kExportManual}) {
        for (const std::string& option : LongOptions(ReadFile(document))) {
            EXPECT_TRUE(exporter.count(option) || kOtherTools.count(option)) << document << " names " << option;
        }
    }
    // Each option the help lists is one the program takes, in a folder of its own.
    TempDir dir;
    for (const std::string& option : exporter) {
        const ProgramRun ran = RunShell("cd '" + dir.path().string() + "' && " + VEXLOR_EXPORT + " " + option + " </dev/null");
        EXPECT_EQ(ran.errors.find("unrecognized option"), std::string::npos) << ran.errors;
    }
}

// The batch document, the manual and the help give the same statuses for the same
// causes, and the program exits with them.
TEST(Documents, ExporterExitStatuses) {
    const ProgramRun help = RunShell(std::string(VEXLOR_EXPORT) + " --help");
    const std::map<std::string, std::string> texts = {
        {"--help", ExitParagraph(help.out)},
        {"batch document", ExitParagraph(ReadFile(kBatchDoc))},
        {"manual", Section(ReadFile(kExportManual), "EXIT STATUS")},
    };
    for (const auto& [where, text] : texts) {
        SCOPED_TRACE(where);
        EXPECT_EQ(ExitStatuses(text), (std::set<int>{0, 1, 2})) << text;
        for (const char* cause : {"command", "same names", "output folder", "descriptor limit", "ends by that signal"}) {
            EXPECT_NE(text.find(cause), std::string::npos) << cause;
        }
    }

    TempDir dir;
    const std::string good = dir.Write("good.bmp", testbmp::MakeBmp(testbmp::Sized(4, 3)));
    const std::string bad = dir.Write("bad.bmp", std::vector<std::uint8_t>(64, 'x'));
    std::filesystem::create_directory(dir / "other");
    const std::string twin = dir.Write("other/good.bmp", testbmp::MakeBmp(testbmp::Sized(4, 3)));
    const std::string blocker = dir.Write("a-file", {});
    const std::string program = VEXLOR_EXPORT;
    const std::string out = " -o '" + (dir / "out").string() + "' ";
    const struct {
        const char* cause;
        std::string command;
        int status;
    } kCases[] = {
        {"every file exported", program + out + good, 0},
        {"a file failed", program + out + "--force " + bad, 1},
        {"a wrong command line", program + " --no-such-option " + good, 2},
        {"two inputs with the same names", program + out + "--force " + good + " " + twin, 2},
        {"an output folder that cannot be made", program + " -o '" + blocker + "/out' " + good, 2},
        {"a descriptor limit too low", "ulimit -n 20; " + program + out + good, 2},
    };
    for (const auto& c : kCases) EXPECT_EQ(RunShell(c.command).status, c.status) << c.cause;
}

#ifdef VEXLOR_PROGRAM
TEST(Documents, WindowOptionsAndExitStatuses) {
    const ProgramRun help = RunShell(std::string(VEXLOR_PROGRAM) + " --help");
    ASSERT_EQ(help.status, 0);
    const std::string manual = ReadFile(kWindowManual);
    EXPECT_EQ(LongOptions(Section(manual, "OPTIONS")), LongOptions(help.out));
    EXPECT_EQ(ExitStatuses(Section(manual, "EXIT STATUS")), (std::set<int>{0, 1, 2}));
    // What the program answers without a window.
    EXPECT_EQ(RunShell(std::string(VEXLOR_PROGRAM) + " --version").status, 0);
    EXPECT_EQ(RunShell(std::string(VEXLOR_PROGRAM) + " --no-such-option").status, 2);
    EXPECT_EQ(RunShell(std::string(VEXLOR_PROGRAM) + " a.bmp b.bmp").status, 2);
}
#endif

// The README is one screen to start from, and every document it sends a
// reader to is there.
TEST(Documents, ReadmeFitsOneScreenAndItsLinksLead) {
    const std::string readme = ReadFile(kReadme);
    EXPECT_LE(std::count(readme.begin(), readme.end(), '\n'), 60);
    const std::regex link(R"(\]\(([^)#]+)\))");
    int links = 0;
    for (std::sregex_iterator at(readme.begin(), readme.end(), link), end; at != end; ++at, ++links) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(VEXLOR_SOURCE) / (*at)[1].str())) << (*at)[1];
    }
    EXPECT_GE(links, 5);
}

// The outputs the help names are those a run writes: each one it names is
// written, and each file written is named but for the planes between the
// first and the last, which "..." stands for.
TEST(Documents, HelpNamesTheOutputsARunWrites) {
    const std::string help = RunShell(std::string(VEXLOR_EXPORT) + " --help").out;
    std::set<std::string> named;
    const std::regex output(R"(NAME\.([a-z]+(\.[a-z]+)*)\b)");
    for (std::sregex_iterator at(help.begin(), help.end(), output), end; at != end; ++at) named.insert((*at)[1]);
    TempDir dir;
    const std::string input = dir.Write("pic.bmp", testbmp::MakeBmp(testbmp::Sized(4, 3)));
    ASSERT_EQ(RunShell(std::string(VEXLOR_EXPORT) + " --histogram --csv --stats -o '" + (dir / "out").string() + "' " + input).status, 0);
    std::set<std::string> written;
    for (const std::string& name : Listing(dir / "out")) written.insert(name.substr(name.find('.') + 1));
    for (const std::string& output : named) EXPECT_TRUE(written.count(output)) << "the help names NAME." << output;
    for (const std::string& output : written) {
        const bool plane = output.ends_with(".png") && output != "source.png" && output != "histogram.png";
        EXPECT_TRUE(named.count(output) || plane) << "the help does not name NAME." << output;
    }
    EXPECT_GE(named.size(), 7u);
}

// Every figure of the speed document is in a table row that names the
// benchmark row printing it, as `Name`, and the benchmark it belongs to
// exists with that row; each table follows the command that runs it.
TEST(Documents, EveryFigureNamesABenchmarkRowThatExists) {
    std::string sources;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(VEXLOR_SOURCE) / "bench")) {
        sources += ReadFile(entry.path().string());
    }
    std::istringstream text(ReadFile(kBenchmarks));
    const std::regex row(R"(^\| `([A-Za-z0-9_/]+)` \|)");
    // A multiple ("1.04 x") or a time or size measured ("6.5 ms", "1150 MB").
    const std::regex figure(R"([0-9]+\.[0-9]+ ?x\b|[0-9]+(\.[0-9]+)? ?(ms|MB)\b)");
    int rows = 0;
    bool command = false;  // a command came before the table
    for (std::string line; std::getline(text, line);) {
        if (line.find("build/release/bench/") != std::string::npos || line.find("scripts/bench") != std::string::npos) command = true;
        std::smatch match;
        if (std::regex_search(line, match, row)) {
            ++rows;
            EXPECT_TRUE(command) << line;
            // "HugePeak/Png" is the row Png of the benchmark HugePeak.
            std::string name = match[1].str();
            for (std::size_t slash; (slash = name.find('/')) != std::string::npos;) {
                EXPECT_NE(sources.find(name.substr(0, slash)), std::string::npos) << name;
                name.erase(0, slash + 1);
            }
            EXPECT_TRUE(std::regex_search(sources, std::regex("\\b" + name + "\\b"))) << match[1] << " is no benchmark row";
        } else if (!line.starts_with("|") && std::regex_search(line, figure) && line.find("```") == std::string::npos) {
            ADD_FAILURE() << "a figure outside the tables: " << line;
        }
    }
    EXPECT_GE(rows, 10);
}

// The window's manual turns a photo into a BMP the window opens: its command,
// as written, on a colour photo, a grey picture and one with an alpha channel.
// architecture.md's order of export/'s folders: each includes only those
// before it (and the root's utilities), never one after it.
TEST(Documents, ExportIncludesPointOneWay) {
    const std::vector<std::string> order{"inputs", "outputs", "sets", "file", "run"};
    const std::filesystem::path root = std::filesystem::path(VEXLOR_SOURCE) / "export";
    const std::regex include(R"re(#include "([a-z]+)/)re");
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::filesystem::path relative = entry.path().lexically_relative(root);
        if (!entry.is_regular_file() || relative.begin() == relative.end() || std::next(relative.begin()) == relative.end()) continue;
        const auto own = std::find(order.begin(), order.end(), relative.begin()->string());
        if (own == order.end()) continue;
        ++files;
        const std::string text = ReadFile(entry.path().string());
        for (std::sregex_iterator at(text.begin(), text.end(), include), end; at != end; ++at) {
            const auto to = std::find(order.begin(), order.end(), (*at)[1].str());
            EXPECT_TRUE(to == order.end() || to <= own) << relative.string() << " includes " << (*at)[1] << "/";
        }
    }
    EXPECT_GE(files, 40);
}

TEST(Documents, PhotoToBmpAsTheManualSays) {
    if (::access("/usr/bin/convert", X_OK) != 0 || RunShell("/usr/bin/convert -version").out.find("ImageMagick") == std::string::npos) {
        GTEST_SKIP() << "ImageMagick is not installed (scripts/test installs it)";
    }
    std::string command;
    std::istringstream page(ReadFile(VEXLOR_SOURCE "/res/share/vexlor.1"));
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with("convert ")) command = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    }
    ASSERT_EQ(command, "convert photo.jpg -type TrueColor BMP3:photo.bmp");
    TempDir dir;
    const testbmp::PixelFn pixel = [](int x, int y) {
        return testbmp::Rgb{static_cast<std::uint8_t>(x * 9), static_cast<std::uint8_t>(y * 11), 77};
    };
    testpictures::JpegShape grey;
    grey.grey = true;
    testpictures::PngShape alpha;
    alpha.colourType = 6;
    const std::map<std::string, std::vector<std::uint8_t>> photos = {
        {"colour", testpictures::MakeJpeg({}, pixel)},
        {"grey", testpictures::MakeJpeg(grey, pixel)},
        {"alpha", testpictures::MakePng(alpha, [](int x, int y, int c) { return static_cast<std::uint32_t>((x * 20 + y * 7 + c * 50) & 0xff); })},
    };
    for (const auto& [kind, bytes] : photos) {
        SCOPED_TRACE(kind);
        std::filesystem::remove(dir / "photo.bmp");
        testbmp::WriteFile(dir / "photo.jpg", bytes);  // ImageMagick tells the format by the bytes
        const ProgramRun run = RunProgram({"/bin/sh", "-c", "PATH=/usr/bin:$PATH " + command}, [&] {
            if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        });
        ASSERT_EQ(run.status, 0) << run.errors;
        BitmapReader reader;
        const ReadResult read = reader.Read((dir / "photo.bmp").string());
        EXPECT_TRUE(read.image.has_value()) << "the window's reader refuses it";
    }
}
