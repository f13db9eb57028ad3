// SPDX-License-Identifier: MIT
// vexlor-export: the panes and histograms of many picture files, from the command line.
#include <cstdio>
#include <malloc.h>

#include "run/command_line.h"
#include "run/export_run.h"

int main(int argc, char** argv) {
    // Every output takes and frees the same few megabytes of band memory; kept
    // in the heap rather than given back, the next output finds it already
    // faulted in instead of paying the page faults again.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    const Outcome<CommandLine> parsed = ParseExportOptions({argv, argv + argc});
    if (!parsed) {
        // What is wrong, and the hint GNU tools give after it.
        Complain(Text(parsed.Why()) + "\nTry 'vexlor-export --help' for more information.");
        return 2;
    }
    if (!parsed->options) {
        std::fputs(parsed->answer.c_str(), stdout);
        return 0;
    }
    const ExportOptions& options = *parsed->options;
    if (options.recover) return Recover(options.outputDir);
    if (options.inputs.empty() && options.refusedEntries.empty()) {
        Complain("the lists name no file; nothing to export");
        return 0;
    }
    return RunExport(options);
}
