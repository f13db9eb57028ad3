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
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view name = i == 0 ? std::string_view() : QtOptionName(arguments[i]);
        if (arguments[i] == "--") {
            own.insert(own.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
            break;
        }
        if (Among(name, kQtFlags)) continue;
        if (Among(name, kQtValueOptions)) {
            if (arguments[i].find('=') == std::string::npos) ++i;  // its value follows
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
    for (int code; (code = getopt_long(static_cast<int>(own.size()), argv.data(), "", kOptions, nullptr)) != -1;) {
        if (code == kHelpOption) return {CommandLine::Action::Help, {}, {}};
        if (code == kVersionOption) return {CommandLine::Action::Version, {}, {}};
        const std::string given = argv[static_cast<std::size_t>(optind) - 1];
        std::string error = "unrecognized option '" + given + "'";
        if (optopt > 0 && optopt < 256) error = "invalid option -- '" + std::string(1, static_cast<char>(optopt)) + "'";
        if (optopt >= 256) error = "option '" + given.substr(0, given.find('=')) + "' doesn't allow an argument";
        return {CommandLine::Action::Usage, {}, error};
    }
    for (std::size_t i = static_cast<std::size_t>(optind); i + 1 < argv.size(); ++i) {
        if (!line.file.empty()) return {CommandLine::Action::Usage, {}, "only one file can be shown"};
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
           "  --         take what follows as the file name, even when it starts with -\n"
           "\n"
           "Qt's own options (-platform, -style, -reverse, ...) are passed to Qt.\n";
}
