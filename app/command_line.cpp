#include "command_line.h"

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--help") {
            return {CommandLine::Action::Help, {}, {}};
        } else if (!optionsEnded && argument == "--version") {
            return {CommandLine::Action::Version, {}, {}};
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            return {CommandLine::Action::Usage, {}, "unknown option " + argument};
        } else if (!line.file.empty()) {
            return {CommandLine::Action::Usage, {}, "only one file can be shown"};
        } else {
            line.file = argument;
        }
    }
    return line;
}

const char* CommandLineUsage() {
    return "Usage: vexlor [OPTION] [--] [FILE.bmp]\n"
           "Shows a 24-bit BMP image, its colour planes and histograms.\n"
           "\n"
           "  --help     show this help and exit\n"
           "  --version  show the version and exit\n"
           "  --         take what follows as the file name, even when it starts with -\n";
}
