// SPDX-License-Identifier: MIT
#include "exporter_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "analysis/color_models.h"
#include "folder_files.h"
#include "run_program.h"

Ran RunSplit(const std::vector<std::string>& argv, const std::function<void()>& prepare) {
    const ProgramRun run = RunProgram(argv, prepare);
    Ran ran{run.status, run.errors, {}, run.out, run.peakKb};
    // The pattern is anchored at the end, so only a summary that closes standard error is split
    // off; otherwise `summary` stays empty and `errors` keeps everything.
    static const std::regex summary("vexlor-export: \\d+ exported, \\d+ skipped, \\d+ failed in [0-9.]+ s( \\(\\d+ with a warning\\))?\n$");
    std::smatch match;
    if (std::regex_search(ran.errors, match, summary)) {
        ran.summary = match.str(0);
        // The match ends where the text ends, so cutting its length off the tail removes exactly
        // it. The copy above comes first because `match` points into `errors`.
        ran.errors.resize(ran.errors.size() - ran.summary.size());
    }
    return ran;
}

Ran ExportBytes(std::vector<std::string> arguments, const std::function<void()>& prepare) {
    arguments.insert(arguments.begin(), VEXLOR_EXPORT);
    return RunSplit(arguments, prepare);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Ran Shell(const std::string& command, const std::filesystem::path& folder, const std::map<std::string, std::string>& environment) {
    return RunSplit({"/bin/sh", "-c", command}, [&] {
        const std::string path = std::filesystem::path(VEXLOR_EXPORT).parent_path().string() + ":" + std::getenv("PATH");
        ::setenv("PATH", path.c_str(), 1);
        // Set after PATH, so an entry named PATH replaces the whole value, the exporter's folder
        // included.
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        // The command must not run in the wrong folder, so the child ends here instead.
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        // A command that reads standard input meets its end at once instead of waiting on a
        // terminal.
        const int none = ::open("/dev/null", O_RDONLY);
        ::dup2(none, STDIN_FILENO);
    });
}

// With 4 models of 3 panes this would be 1 + 4 * 3 = 13.
std::size_t PicturesOfAllModes() { return 1 + ColorModels().size() * kPlanePanes.size(); }

const std::vector<std::string> kRgbOutputs = {"source.png", "red.png", "green.png", "blue.png", "set.txt"};

std::string BatchDocText() { return ReadFile(VEXLOR_BATCH_DOC); }

std::vector<std::string> TableLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream text(ReadFile(path));
    // A final newline adds no empty line: "a\nb\n" gives two lines, an empty text none.
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}
