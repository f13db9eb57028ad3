/*
 * Parses the exporter's command line into an ExportOptions, or returns nothing, with an exit
 * status, when the run should end there. The loop splits each option into a name and perhaps an
 * attached value, and small helpers check and store that value; list files are read only after the
 * loop. Fail prints the reason with the usage line and returns false, so an error passes up
 * through the bool results until ParseExportOptions returns std::nullopt. Names from lists are
 * added after the inputs given directly.
 */
#include "export_options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "shown_name.h"
#include "work_pool.h"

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
    "  --stats                 also write NAME.stats.json: size, and per channel the\n"
    "                          minimum, maximum, mean and 256 bins\n"
    "  -o, --output DIR        folder to write into, made when missing\n"
    "                          (default: the current one)\n"
    "  --compression 0-9       zlib level of the PNG files (default 1: fast)\n"
    "  -j, --jobs N            files to process at once (default: the number of cores)\n"
    "  --files-from FILE       also export the files named in FILE, one per line\n"
    "                          (- for standard input)\n"
    "  -0, --null              names in --files-from end with NUL, not newline\n"
    "  --force                 replace files that earlier runs wrote\n"
    "  --skip-existing         keep outputs that already exist and write only the\n"
    "                          missing ones: an interrupted run resumes\n"
    "  --strict                a file that ends before its last pixel row fails\n"
    "                          (otherwise: a warning, and the missing pixels are black)\n"
    "  --help, --help-all      show this help and exit\n"
    "  --version               show the version and exit\n"
    "  --                      take what follows as file names, even when they start with -\n"
    "\n"
    "Each file's outputs appear together, whole, or not at all. Two inputs whose\n"
    "outputs would have the same names stop the run before anything is written.\n"
    "Exit status: 0 when every file was exported, 1 when some failed (one line\n"
    "each on standard error, \"vexlor-export: FILE: why\"), 2 when the command\n"
    "line is wrong. See vexlor-export(1).\n";

bool Fail(const std::string& message) {
    std::fprintf(stderr, "vexlor-export: %s\n%s", message.c_str(), kUsage);
    return false;
}

// Replaces the list rather than adding to it, so the last --mode on the line wins.
bool ParseMode(std::string_view value, std::vector<ColorMode>& modes) {
    if (value == "rgb") {
        modes = {ColorMode::Rgb};
    } else if (value == "hsv") {
        modes = {ColorMode::Hsv};
    } else if (value == "cmy") {
        modes = {ColorMode::Cmy};
    } else if (value == "all") {
        modes = {ColorMode::Rgb, ColorMode::Hsv, ColorMode::Cmy};
    } else {
        return Fail("--mode takes rgb, hsv, cmy or all, not \"" + ShownName(value) + "\"");
    }
    return true;
}

bool ParseNumber(const std::string& name, const std::string& value, int low, int high, int& into) {
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    // strtol stops at the first character that is not part of a number, so "12x" leaves `end` at
    // the x and is refused. An empty value needs its own test, as `end` then points at the
    // terminator. A number too big for long comes back as LONG_MAX, which is over `high`.
    if (value.empty() || *end != '\0' || n < low || n > high) {
        return Fail(name + " takes a number from " + std::to_string(low) + " to " + std::to_string(high));
    }
    into = static_cast<int>(n);
    return true;
}

// The names in a list file (or standard input for "-"), one per line or
// NUL-terminated; empty entries are skipped. An entry longer than any path
// is no file's name: it is counted, not kept, and given to `refused` as a
// failure of its own.
bool ReadNameList(const std::string& path, bool nul, std::vector<std::string>& names, std::vector<std::string>& refused) {
    std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!file) return Fail("--files-from " + ShownName(path) + ": " + std::strerror(errno));
    std::string name;
    std::size_t length = 0;  // of the entry so far, kept or not
    std::size_t entry = 0;
    const char end = nul ? '\0' : '\n';
    // Runs at every terminator and once more after the loop, so a last line without a newline
    // still counts. `entry` numbers only the entries that are not empty.
    const auto finish = [&] {
        if (length == 0) return;
        ++entry;
        if (length > PATH_MAX) {
            refused.push_back("--files-from " + ShownName(path) + ": entry " + std::to_string(entry) + " is " +
                              std::to_string(length) + " bytes long; no path is longer than " + std::to_string(PATH_MAX));
        } else {
            names.push_back(std::move(name));
        }
        // A string that was moved from has no promised content, so it is cleared before the next
        // entry.
        name.clear();
        length = 0;
    };
    // `c` is an int so that a byte of 0xFF in a name is not taken for EOF.
    for (int c; (c = std::fgetc(file)) != EOF;) {
        if (c == end) {
            finish();
            continue;
        }
        // With a PATH_MAX of 4096, the 4096th byte is still kept; the 4097th drops the entry's
        // text while `length` goes on counting for the message.
        if (++length <= PATH_MAX) {
            name += static_cast<char>(c);
        } else if (!name.empty()) {
            name = std::string();  // let the memory go
        }
    }
    // Asked before fclose, after which the stream must not be used.
    const bool failed = std::ferror(file);
    finish();
    if (file != stdin) std::fclose(file);
    return failed ? Fail("--files-from " + ShownName(path) + ": read error") : true;
}

}  // namespace

std::optional<ExportOptions> ParseExportOptions(const std::vector<std::string>& arguments, int& exitStatus) {
    // Set first so that every error return below carries 2; only help and version put 0 in its
    // place.
    exitStatus = 2;
    ExportOptions options;
    options.modes = {ColorMode::Rgb, ColorMode::Hsv, ColorMode::Cmy};
    options.jobs = WorkPool::MachineThreads();
    bool optionsEnded = false;
    bool nulSeparated = false;
    std::vector<std::string> lists;  // --files-from, read once every option is known
    // Starts at 1, so `arguments` must still hold the program's name in front.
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
            // Splits at the first equals sign only: "--output=a=b" gives the value "a=b".
            if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
                name = argument.substr(0, equals);
                attached = argument.substr(equals + 1);
            }
        } else if (argument.size() > 2) {
            // "-j8" becomes "-j" and "8". No equals sign is removed here, so "-o=x" names the
            // folder "=x".
            name = argument.substr(0, 2);
            attached = argument.substr(2);
        }
        // An attached value wins, even an empty one; otherwise the next argument is used up by
        // moving `i`. It is taken whatever it looks like, so "-o --csv" names a folder "--csv".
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
        if (name == "-0") {  // a flag of its own: never "-0VALUE"
            attached.reset();
            // "-0x" was split into "-0" and "x" above, so the whole argument is compared to tell
            // it from a plain "-0".
            if (argument != "-0") ok = Fail("unknown option " + ShownName(argument));
        }
        if (name == "--") {
            optionsEnded = true;
        } else if (name == "--help" || name == "--help-all" || name == "-h") {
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
            ok = value(text) && ParseNumber(name, text, 1, 1024, options.jobs);
        } else if (name == "--compression") {
            ok = value(text) && ParseNumber(name, text, 0, 9, options.compression);
        } else if (name == "--force") {
            ok = flag(options.force);
        } else if (name == "--skip-existing") {
            ok = flag(options.skipExisting);
        } else if (name == "--strict") {
            ok = flag(options.strict);
        } else if (name == "--stats") {
            ok = flag(options.stats);
        } else if (name == "-0" || name == "--null") {
            // `ok` is tested first because "-0x" has been refused above, and storing the flag's
            // result alone would undo that.
            ok = ok && flag(nulSeparated);
        } else if (name == "--files-from") {
            ok = value(text);
            if (ok) lists.push_back(text);
        } else {
            ok = Fail("unknown option " + ShownName(name));
        }
        if (!ok) return std::nullopt;
    }
    // Checked after the loop, so the order of the two options makes no difference.
    if (options.force && options.skipExisting) {
        Fail("--force and --skip-existing exclude each other");
        return std::nullopt;
    }
    for (const std::string& list : lists) {
        if (!ReadNameList(list, nulSeparated, options.inputs, options.refusedEntries)) return std::nullopt;
    }
    // A list of nothing but overlong entries is not an empty run: they are handed back in
    // `refusedEntries`.
    if (options.inputs.empty() && options.refusedEntries.empty()) {
        Fail("no input files");
        return std::nullopt;
    }
    return options;
}
