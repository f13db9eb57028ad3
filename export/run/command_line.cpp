// SPDX-License-Identifier: MIT
#include "run/command_line.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <span>
#include <string>
#include <string_view>

#include "inputs/input_formats.h"
#include "shown_name.h"
#include "analysis/work_pool.h"

namespace {

const char kUsageText[] =
    "Usage: vexlor-export [OPTION]... [--] FILE...\n"
    "  or:  vexlor-export --recover [-o DIR]\n";

const char kOptionsText[] =
    "  --histogram             also write the 256 x 256 histogram plot\n"
    "  --csv                   also write the four histograms as CSV\n"
    "  --stats                 also write NAME.stats.json: size, and per channel the\n"
    "                          minimum, maximum, mean, std, median, mode and 256\n"
    "                          bins (for the hue also its circular mean)\n"
    "  -o, --output DIR        folder to write into, made when missing\n"
    "                          (default: the current one)\n"
    "  --parents               write each input's outputs below DIR at the input's\n"
    "                          own folder path (scans/a/x.bmp: DIR/scans/a/x.*)\n"
    "  --keep-extension        name the outputs NAME.EXT.* (x.tif.source.png,\n"
    "                          x.tif.set.txt), so that x.tif and x.jpg share DIR\n"
    "  --compression 0-9       PNG compression: 0 stores, 1-3 fast (default {compression}),\n"
    "                          4-9 smaller files\n"
    "  -j, --jobs N            threads that compute: N files at once, or fewer\n"
    "                          files each on its share (default: the number of cores)\n"
    "  --files-from FILE       also export the files named in FILE, one per line\n"
    "                          (- for standard input)\n"
    "  -0, --null              names in --files-from and --failed end with NUL,\n"
    "                          not newline\n"
    "  --table FILE            write the statistics of every input whose set has\n"
    "                          them into FILE, a CSV row each (implies --stats)\n"
    "  --failed FILE           write the inputs that failed into FILE, one per line,\n"
    "                          ready for --files-from\n"
    "  --report FILE           a JSON object a line for each input as it ends:\n"
    "                          input, status, reason or warning, set record\n"
    "                          (- for standard output)\n"
    "  --progress SECONDS      without a terminal, a line of how far the run is\n"
    "                          every SECONDS (default 10; 0: none)\n"
    "  --memory MB             what the files being exported may hold at once:\n"
    "                          files wait for room, and one that alone needs more\n"
    "                          fails (default: half the memory of the machine or\n"
    "                          of its control group, whichever is less)\n"
    "  --shard I/N             export only the inputs at positions I, I+N, I+2N ...\n"
    "                          of the whole list (0 <= I < N), as task I of N:\n"
    "                          name clashes are checked over the whole list first\n"
    "  --force                 replace files that earlier runs wrote\n"
    "  --skip-existing         keep outputs that already exist and write only the\n"
    "                          missing ones: an interrupted run resumes (a set\n"
    "                          made from another file of the name still fails)\n"
    "  --strict                a BMP file that ends before its last pixel row fails\n"
    "                          (otherwise: a warning, and the missing pixels are black)\n"
    "  --lenient               a damaged {decoded} file is exported with\n"
    "                          what its library could decode, and a warning\n"
    "                          (otherwise it fails)\n"
    "  --recover               export nothing: only finish or undo what runs killed\n"
    "                          while naming left in the output folder (any run into\n"
    "                          the folder does this first)\n"
    "  --help, --help-all      show this help and exit\n"
    "  --version               show the version and exit\n"
    "  --                      take what follows as file names, even when they start with -\n"
    "\n"
    "Each file's outputs appear together, whole, or not at all. Two inputs whose\n"
    "outputs would have the same names stop the run before anything is written.\n"
    "Exit status: 0 when every file was exported, 1 when some failed (one line\n"
    "each on standard error, \"vexlor-export: FILE: why\"), 2 when the command\n"
    "line is wrong, two inputs would write the same names, the output folder\n"
    "cannot be made or opened, or the descriptor limit (ulimit -n) is too low\n"
    "for one file's outputs. Ended by a signal (Ctrl+C), it ends by that signal\n"
    "after its last line. See vexlor-export(1).\n";

// The colour models' words: "rgb|hsv|cmy" with `separator` "|".
std::string ModeNames(const char* separator) {
    std::string names;
    for (const ColorModel& model : ColorModels()) names += (names.empty() ? "" : separator) + std::string(model.option);
    return names;
}

// The options' text with the default compression in its place.
// The options' text with what other tables decide filled in: the default
// compression and the formats read through a library.
std::string Filled(std::string text) {
    for (const auto& [field, value] : {std::pair<std::string_view, std::string>{"{compression}", std::to_string(kDefaultCompression)},
                                       {"{decoded}", FormatTitles("or", true)}}) {
        if (const std::size_t at = text.find(field); at != std::string::npos) text.replace(at, field.size(), value);
    }
    return text;
}

// The help; the models' names and files come from their table.
std::string HelpText() {
    const std::span<const ColorModel> models = ColorModels();
    // The description in its column, or on a line of its own when the
    // option is too long for it.
    constexpr std::size_t kColumn = 26;
    std::string modeOption = "  --mode " + ModeNames("|") + "|all|none";
    modeOption += modeOption.size() < kColumn ? std::string(kColumn - modeOption.size(), ' ') : "\n" + std::string(kColumn, ' ');
    return "Writes the panes of Vexlor (the image and its colour planes) and its\n"
           "histograms for picture files: NAME.source.png, NAME." + std::string(models.front().planes.front().stem) +
           ".png ...\nNAME." + models.back().planes.back().stem + ".png, NAME.histogram.png, NAME.histogram.csv,\n"
           "NAME.stats.json, and NAME.set.txt, the record of what the set was made from.\n"
           "Reads 24-bit " + FormatTitles("and") + ", told by their first bytes.\n"
           "\n" + modeOption + "planes to write (default: all; none: no pictures, only\n"
           "                          what --stats, --csv or --histogram asks for)\n" + Filled(kOptionsText);
}


std::vector<ColorMode> AllModes() {
    std::vector<ColorMode> modes;
    for (const ColorModel& model : ColorModels()) modes.push_back(model.mode);
    return modes;
}

Outcome<> ParseMode(std::string_view value, ExportOptions& options) {
    options.pictures = value != "none";
    if (value == "all" || value == "none") {
        options.modes = value == "all" ? AllModes() : std::vector<ColorMode>{};
        return {};
    }
    for (const ColorModel& model : ColorModels()) {
        if (value == model.option) {
            options.modes = {model.mode};
            return {};
        }
    }
    return Said("--mode takes " + ModeNames(", ") + ", all or none, not \"" + ShownName(value) + "\"");
}

Outcome<> ParseNumber(const std::string& name, const std::string& value, int low, int high, int& into) {
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || n < low || n > high) {
        return Told(name, "takes a number from " + std::to_string(low) + " to " + std::to_string(high));
    }
    into = static_cast<int>(n);
    return {};
}

// "I/N", 0 <= I < N: this run's share of a list split N ways.
Outcome<> ParseShard(const std::string& value, ExportOptions& options) {
    const std::size_t slash = value.find('/');
    const auto number = [](const std::string& text, long& into) {
        char* end = nullptr;
        into = std::strtol(text.c_str(), &end, 10);
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos && *end == '\0';
    };
    long index = -1, count = 0;
    if (slash == std::string::npos || !number(value.substr(0, slash), index) || !number(value.substr(slash + 1), count) ||
        count < 1 || count > 1000000 || index >= count) {
        return Said("--shard takes I/N, this run's share of a list split N ways (0 <= I < N), not \"" + ShownName(value) +
                    "\"");
    }
    options.shardIndex = static_cast<int>(index);
    options.shardCount = static_cast<int>(count);
    return {};
}

// The names in a list file (or standard input for "-"), one per line or
// NUL-terminated; empty entries are skipped. An entry longer than any path,
// or one with a NUL byte in it, is no file's name: it is counted, not kept,
// and given to `refused` as a failure of its own.
Outcome<> ReadNameList(const std::string& path, bool nul, std::vector<std::string>& names, std::vector<std::string>& refused) {
    std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!file) return Failure{"--files-from " + ShownName(path), errno, {}};
    std::string name;
    std::size_t length = 0;  // of the entry so far, kept or not
    std::size_t entry = 0;
    const char end = nul ? '\0' : '\n';
    const auto finish = [&] {
        if (length == 0) return;
        ++entry;
        if (length > PATH_MAX) {
            refused.push_back("--files-from " + ShownName(path) + ": entry " + std::to_string(entry) + " is " +
                              std::to_string(length) + " bytes long; no path is longer than " + std::to_string(PATH_MAX));
        } else if (name.find('\0') != std::string::npos) {
            // No name holds one: a list of NUL-ended names read by lines,
            // whose first name the system would take for the whole entry.
            refused.push_back("--files-from " + ShownName(path) + ": entry " + std::to_string(entry) +
                              " holds NUL bytes, which no file name has; lists from find -print0 need -0");
        } else {
            names.push_back(std::move(name));
        }
        name.clear();
        length = 0;
    };
    for (int c; (c = std::fgetc(file)) != EOF;) {
        if (c == end) {
            finish();
            continue;
        }
        if (++length <= PATH_MAX) {
            name += static_cast<char>(c);
        } else if (!name.empty()) {
            name = std::string();  // let the memory go
        }
    }
    const bool failed = std::ferror(file);
    finish();
    if (file != stdin) std::fclose(file);
    if (failed) return Failure{"--files-from " + ShownName(path), EIO, "read error"};
    return {};
}

// glibc's getopt_long: unambiguous abbreviations, "-0j1", "--name=value",
// options among the file names, "--" to end them.
enum : int {
    kMode = 256, kHistogram, kCsv, kStats, kTable, kCompression, kFilesFrom, kFailed, kProgress, kForce, kSkipExisting, kStrict, kLenient, kRecover,
    kParents, kKeepExtension, kShard, kMemory, kReport, kHelp, kVersion
};
constexpr option kOptions[] = {
    {"mode", required_argument, nullptr, kMode},
    {"histogram", no_argument, nullptr, kHistogram},
    {"csv", no_argument, nullptr, kCsv},
    {"stats", no_argument, nullptr, kStats},
    {"output", required_argument, nullptr, 'o'},
    {"compression", required_argument, nullptr, kCompression},
    {"jobs", required_argument, nullptr, 'j'},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"null", no_argument, nullptr, '0'},
    {"failed", required_argument, nullptr, kFailed},
    {"table", required_argument, nullptr, kTable},
    {"progress", required_argument, nullptr, kProgress},
    {"force", no_argument, nullptr, kForce},
    {"skip-existing", no_argument, nullptr, kSkipExisting},
    {"strict", no_argument, nullptr, kStrict},
    {"lenient", no_argument, nullptr, kLenient},
    {"recover", no_argument, nullptr, kRecover},
    {"parents", no_argument, nullptr, kParents},
    {"keep-extension", no_argument, nullptr, kKeepExtension},
    {"shard", required_argument, nullptr, kShard},
    {"memory", required_argument, nullptr, kMemory},
    {"report", required_argument, nullptr, kReport},
    {"help", no_argument, nullptr, kHelp},
    {"help-all", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};
constexpr char kShortOptions[] = "o:j:0h";

// What the options say so far; the lists are read once every option is known.
struct Parsing {
    ExportOptions options;
    std::vector<std::string> lists;  // --files-from
    std::string answer;              // --help, --version
};

// One option into `parsing`. Help and the version are answered here.
Outcome<> TakeOption(int code, const std::string& value, Parsing& parsing) {
    ExportOptions& options = parsing.options;
    Outcome<> ok;
    switch (code) {
        case kHelp:
        case 'h': parsing.answer = kUsageText + HelpText(); break;
        case kVersion: parsing.answer = std::string("vexlor-export ") + VEXLOR_VERSION + "\n"; break;
        case kMode: ok = ParseMode(value, options); break;
        case kHistogram: options.histogram = true; break;
        case kCsv: options.csv = true; break;
        case kStats: options.stats = true; break;
        case 'o':
            options.outputDir = value;
            if (value.empty()) ok = Said("--output needs a folder");
            break;
        case 'j': ok = ParseNumber("--jobs", value, 1, 1024, options.jobs); break;
        case kCompression: ok = ParseNumber("--compression", value, 0, 9, options.compression); break;
        case kFilesFrom: parsing.lists.push_back(value); break;
        case '0': options.nulSeparated = true; break;
        case kFailed:
            options.failedList = value;
            if (value.empty()) ok = Said("--failed needs a file");
            break;
        case kTable:
            options.table = value;
            options.stats = true;
            if (value.empty()) ok = Said("--table needs a file");
            break;
        case kProgress: ok = ParseNumber("--progress", value, 0, 86400, options.progressSeconds); break;
        case kMemory: {
            int megabytes = 0;
            ok = ParseNumber("--memory", value, 64, 1 << 30, megabytes);
            options.memoryBytes = std::int64_t{megabytes} << 20;
            break;
        }
        case kForce: options.force = true; break;
        case kSkipExisting: options.skipExisting = true; break;
        case kStrict: options.strict = true; break;
        case kLenient: options.lenient = true; break;
        case kRecover: options.recover = true; break;
        case kParents: options.parents = true; break;
        case kKeepExtension: options.keepExtension = true; break;
        case kReport:
            options.report = value;
            if (value.empty()) ok = Said("--report needs a file, or - for standard output");
            break;
        case kShard: ok = ParseShard(value, options); break;
    }
    return ok;
}

// The checks across options, then the lists' names after the arguments'.
Outcome<ExportOptions> Finish(Parsing& parsing) {
    ExportOptions& options = parsing.options;
    if (options.force && options.skipExisting) return Said("--force and --skip-existing exclude each other");
    if (options.strict && options.lenient) return Said("--strict and --lenient exclude each other");
    if (!options.pictures && !options.stats && !options.csv && !options.histogram && !options.recover) {
        return Said("--mode none writes no pictures: ask for --stats, --csv or --histogram");
    }
    if (options.shardCount > 1) {
        // Each shard would replace the others' file.
        for (const auto& [option, given] : {std::pair{"--table", &options.table}, std::pair{"--failed", &options.failedList}}) {
            if (given->empty()) continue;
            return Said(std::string(option) + " is not for a shard, whose file the other shards would replace: after the " +
                        "shards, one gathering run over the whole list with --skip-existing writes it");
        }
    }
    if (options.recover) {
        if (!options.inputs.empty() || !parsing.lists.empty()) {
            return Said("--recover exports nothing; give it only the output folder (-o DIR)");
        }
        return options;
    }
    for (const std::string& list : parsing.lists) {
        if (Outcome<> read = ReadNameList(list, options.nulSeparated, options.inputs, options.refusedEntries); !read) {
            return read.Why();
        }
    }
    // Lists that name no file are no mistake (a search that found nothing);
    // a command line without any input is.
    if (options.inputs.empty() && options.refusedEntries.empty() && parsing.lists.empty()) return Said("no input files");
    return options;
}

// glibc's getopt_long says what is wrong with an option itself, on standard
// error and after the program's name; while this lives, those words are
// kept instead, for the caller to show as it shows every other mistake.
// The command line is read before any thread starts.
class GetoptWords {
public:
    GetoptWords() : shown_(stderr), kept_(::open_memstream(&text_, &size_)) {
        if (kept_) stderr = kept_;
    }
    ~GetoptWords() {
        Restore();
        std::free(text_);
    }
    GetoptWords(const GetoptWords&) = delete;
    GetoptWords& operator=(const GetoptWords&) = delete;

    // What getopt said, without `program`'s name before it and the line's end.
    std::string Words(const std::string& program) {
        Restore();
        std::string words(text_ ? text_ : "", size_);
        if (words.starts_with(program + ": ")) words.erase(0, program.size() + 2);
        while (words.ends_with('\n')) words.pop_back();
        return words;
    }

private:
    void Restore() {
        if (!kept_) return;
        std::fclose(kept_);
        kept_ = nullptr;
        stderr = shown_;
    }

    std::FILE* shown_;
    char* text_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* kept_;
};

}  // namespace

Outcome<CommandLine> ParseExportOptions(const std::vector<std::string>& arguments) {
    Parsing parsing;
    parsing.options.modes = AllModes();
    parsing.options.jobs = WorkPool::MachineThreads();
    // getopt takes the argument vector as C strings and reorders it, so it
    // works on a copy.
    std::vector<std::string> copies(arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    optind = 0;  // a fresh scan, also when parsed before in this process
    opterr = 1;  // getopt names a wrong option itself; GetoptWords keeps its words
    for (;;) {
        GetoptWords getopt;
        const int code = getopt_long(static_cast<int>(copies.size()), argv.data(), kShortOptions, kOptions, nullptr);
        if (code == -1) break;
        if (code == '?') return Said(getopt.Words(arguments.empty() ? std::string() : arguments.front()));
        if (Outcome<> taken = TakeOption(code, optarg ? optarg : "", parsing); !taken) return taken.Why();
        if (!parsing.answer.empty()) return CommandLine{std::nullopt, std::move(parsing.answer)};
    }
    for (std::size_t i = static_cast<std::size_t>(optind); i + 1 < argv.size(); ++i) parsing.options.inputs.emplace_back(argv[i]);
    Outcome<ExportOptions> options = Finish(parsing);
    if (!options) return options.Why();
    return CommandLine{std::move(*options), {}};
}
