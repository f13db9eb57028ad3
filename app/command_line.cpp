// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <getopt.h>

#include <string_view>

namespace {

// Qt's own options, which pass through to Qt untouched: those that take a
// value ("-style fusion", "-style=fusion", also with "--") and the flags.
constexpr std::string_view kQtValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
    "geometry", "title",    "icon",   "session", "style", "stylesheet", "display", "name", "visual", "qmljsdebugger",
};
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};
// The only ones Qt also reads as "-name=value"; it ignores the others in that form.
constexpr std::string_view kQtJoinedValueOptions[] = {"style", "stylesheet", "qmljsdebugger"};

// The option's name without its dashes and value; empty for a non-option.
std::string_view QtOptionName(std::string_view argument) {
    if (argument.size() < 2 || argument[0] != '-' || argument == "--") return {};
    argument.remove_prefix(argument[1] == '-' ? 2 : 1);
    return argument.substr(0, argument.find('='));
}

template <std::size_t N>
bool Among(std::string_view name, const std::string_view (&names)[N]) {
    for (const std::string_view n : names) {
        if (n == name) return true;
    }
    return false;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    // What Qt takes out is left out here too, up to "--".
    std::vector<std::string> own;
    int qtArguments = static_cast<int>(arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view name = i == 0 ? std::string_view() : QtOptionName(arguments[i]);
        if (arguments[i] == "--") {
            qtArguments = static_cast<int>(i);
            own.insert(own.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
            break;
        }
        const std::string option(arguments[i], 0, arguments[i].find('='));
        const bool joined = option.size() != arguments[i].size();
        if (Among(name, kQtFlags)) {
            // Qt would pass over "-reverse=1" without a word.
            if (joined) return {CommandLine::Action::Usage, {}, "option '" + option + "' doesn't allow an argument", 0};
            continue;
        }
        if (Among(name, kQtValueOptions)) {
            if (joined && !Among(name, kQtJoinedValueOptions)) {
                return {CommandLine::Action::Usage, {}, "option '" + option + "' takes its value as the next argument", 0};
            }
            if (!joined && (i + 1 >= arguments.size() || arguments[i + 1] == "--")) {
                return {CommandLine::Action::Usage, {}, "option '" + option + "' requires an argument", 0};
            }
            if (!joined) ++i;  // its value follows
            continue;
        }
        own.push_back(arguments[i]);
    }

    // glibc's getopt_long: abbreviations ("--vers"), "--" to end the options.
    enum : int { kHelpOption = 256, kVersionOption };
    static constexpr option kOptions[] = {
        {"help", no_argument, nullptr, kHelpOption},
        {"version", no_argument, nullptr, kVersionOption},
        {nullptr, 0, nullptr, 0},
    };
    std::vector<char*> argv;
    for (std::string& argument : own) argv.push_back(argument.data());
    argv.push_back(nullptr);
    optind = 0;  // a fresh scan, also when parsed before in this process
    opterr = 0;  // the caller says what is wrong
    CommandLine line;
    line.qtArguments = qtArguments;
    for (int code; (code = getopt_long(static_cast<int>(own.size()), argv.data(), "", kOptions, nullptr)) != -1;) {
        if (code == kHelpOption) return {CommandLine::Action::Help, {}, {}, 0};
        if (code == kVersionOption) return {CommandLine::Action::Version, {}, {}, 0};
        const std::string given = argv[static_cast<std::size_t>(optind) - 1];
        std::string error = "unrecognized option '" + given + "'";
        if (optopt > 0 && optopt < 256) error = "invalid option -- '" + std::string(1, static_cast<char>(optopt)) + "'";
        if (optopt >= 256) error = "option '" + given.substr(0, given.find('=')) + "' doesn't allow an argument";
        return {CommandLine::Action::Usage, {}, error, 0};
    }
    for (std::size_t i = static_cast<std::size_t>(optind); i + 1 < argv.size(); ++i) {
        if (!line.file.empty()) return {CommandLine::Action::Usage, {}, "only one file can be shown", 0};
        line.file = argv[i];
    }
    return line;
}

const char* CommandLineUsage() {
    return "Usage: vexlor [OPTION] [--] [FILE.bmp]\n"
           "Shows a 24-bit BMP image, its colour planes and histograms.\n"
           "\n"
           "  --help     show this help and exit\n"
           "  --version  show the version and exit\n"
           "  --         take what follows as the file name, even when it starts with -;\n"
           "             nothing after it goes to Qt\n"
           "\n"
           "Qt's own options before -- (-platform NAME, -style NAME, -reverse, ...) are\n"
           "passed to Qt.\n";
}
