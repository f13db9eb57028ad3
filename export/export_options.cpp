#include "export_options.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "shown_name.h"

namespace {

const char kUsage[] = "Usage: vexlor-export [OPTION]... [--] FILE.bmp...\n";

const char kHelp[] =
    "Writes the panes of Vexlor (the image and its colour planes) and its\n"
    "histograms for 24-bit BMP files: NAME.source.png, NAME.red.png ...\n"
    "NAME.yellow.png, NAME.histogram.png, NAME.histogram.csv.\n"
    "\n"
    "  --mode rgb|hsv|cmy|all  planes to write (default: all)\n"
    "  --histogram             also write the 256 x 256 histogram plot\n"
    "  --csv                   also write the four histograms as CSV\n"
    "  -o, --output DIR        folder to write into, made when missing\n"
    "                          (default: the current one)\n"
    "  -j, --jobs N            files to process at once (default: the number of cores)\n"
    "  --force                 replace files that earlier runs wrote\n"
    "  --help                  show this help and exit\n"
    "  --version               show the version and exit\n"
    "  --                      take what follows as file names, even when they start with -\n"
    "\n"
    "Each file's outputs appear together, whole, or not at all. Two inputs whose\n"
    "outputs would have the same names stop the run before anything is written.\n"
    "Exit status: 0 when every file was exported, 1 when some failed (one line\n"
    "each on standard error), 2 when the command line is wrong.\n";

bool Fail(const std::string& message) {
    std::fprintf(stderr, "vexlor-export: %s\n%s", message.c_str(), kUsage);
    return false;
}

bool ParseMode(std::string_view value, std::vector<int>& modes) {
    if (value == "rgb") {
        modes = {1};
    } else if (value == "hsv") {
        modes = {2};
    } else if (value == "cmy") {
        modes = {3};
    } else if (value == "all") {
        modes = {1, 2, 3};
    } else {
        return Fail("--mode takes rgb, hsv, cmy or all, not \"" + ShownName(value) + "\"");
    }
    return true;
}

bool ParseJobs(const std::string& value, int& jobs) {
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || n < 1 || n > 1024) return Fail("-j takes a number from 1 to 1024");
    jobs = static_cast<int>(n);
    return true;
}

}  // namespace

std::optional<ExportOptions> ParseExportOptions(const std::vector<std::string>& arguments, int& exitStatus) {
    exitStatus = 2;
    ExportOptions options;
    options.modes = {1, 2, 3};
    options.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            options.inputs.push_back(argument);
            continue;
        }
        // "--name=value", "--name value", "-xvalue" and "-x value".
        std::string name = argument;
        std::optional<std::string> attached;
        if (argument.rfind("--", 0) == 0) {
            if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
                name = argument.substr(0, equals);
                attached = argument.substr(equals + 1);
            }
        } else if (argument.size() > 2) {
            name = argument.substr(0, 2);
            attached = argument.substr(2);
        }
        const auto value = [&](std::string& into) {
            if (attached) {
                into = *attached;
                return true;
            }
            if (i + 1 >= arguments.size()) return Fail(name + " needs a value");
            into = arguments[++i];
            return true;
        };
        const auto flag = [&](bool& into) {
            if (attached) return Fail(name + " takes no value");
            into = true;
            return true;
        };
        std::string text;
        bool ok = true;
        if (name == "--") {
            optionsEnded = true;
        } else if (name == "--help" || name == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            exitStatus = 0;
            return std::nullopt;
        } else if (name == "--version") {
            std::printf("vexlor-export %s\n", VEXLOR_VERSION);
            exitStatus = 0;
            return std::nullopt;
        } else if (name == "--mode") {
            ok = value(text) && ParseMode(text, options.modes);
        } else if (name == "--histogram") {
            ok = flag(options.histogram);
        } else if (name == "--csv") {
            ok = flag(options.csv);
        } else if (name == "-o" || name == "--output") {
            ok = value(options.outputDir);
            if (ok && options.outputDir.empty()) ok = Fail(name + " needs a folder");
        } else if (name == "-j" || name == "--jobs") {
            ok = value(text) && ParseJobs(text, options.jobs);
        } else if (name == "--force") {
            ok = flag(options.force);
        } else {
            ok = Fail("unknown option " + ShownName(name));
        }
        if (!ok) return std::nullopt;
    }
    if (options.inputs.empty()) {
        Fail("no input files");
        return std::nullopt;
    }
    return options;
}
