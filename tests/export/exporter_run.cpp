// SPDX-License-Identifier: MIT
#include "exporter_run.h"

#include <regex>

#include "run_program.h"

Ran RunSplit(const std::vector<std::string>& argv, const std::function<void()>& prepare) {
    const ProgramRun run = RunProgram(argv, prepare);
    Ran ran{run.status, run.errors, {}, run.out, run.peakKb};
    static const std::regex summary("vexlor-export: \\d+ exported, \\d+ skipped, \\d+ failed in [0-9.]+ s( \\(\\d+ with a warning\\))?\n$");
    std::smatch match;
    if (std::regex_search(ran.errors, match, summary)) {
        ran.summary = match.str(0);
        ran.errors.resize(ran.errors.size() - ran.summary.size());
    }
    return ran;
}

Ran ExportBytes(std::vector<std::string> arguments, const std::function<void()>& prepare) {
    arguments.insert(arguments.begin(), VEXLOR_EXPORT);
    return RunSplit(arguments, prepare);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
