// SPDX-License-Identifier: MIT
#include "sets/line_record.h"

#include <charconv>

// Writes and reads back line-based text records: FormatLines frames the lines, ParseLines checks
// that frame and splits them, and Word and Number take one line apart. The views handed out point
// into the caller's text, which must outlive them.
std::string FormatLines(std::string_view heading, const std::vector<std::string>& lines) {
    std::string text = std::string(heading) + '\n';
    for (const std::string& line : lines) text += line + '\n';
    return text + "end\n";
}

std::optional<std::vector<std::string_view>> ParseLines(std::string_view heading, std::string_view text) {
    if (!text.starts_with(heading) || !text.substr(heading.size()).starts_with('\n') || !text.ends_with("\nend\n")) {
        return std::nullopt;
    }
    text.remove_prefix(heading.size() + 1);
    // Only "end" and its newline go: the newline before them still closes the last line.
    text.remove_suffix(4);
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        if (newline == std::string_view::npos) return std::nullopt;
        lines.push_back(text.substr(0, newline));
        text.remove_prefix(newline + 1);
    }
    // The end marker comes once, last.
    for (const std::string_view line : lines) {
        if (line == "end") return std::nullopt;
    }
    return lines;
}

std::string_view Word(std::string_view& line) {
    const std::size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    return word;
}

bool Number(std::string_view word, std::int64_t& into) {
    // Parsing stops at the first unusable character, so the end is compared too: "12x" is refused,
    // though `into` then holds 12.
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), into);
    return error == std::errc() && end == word.data() + word.size() && !word.empty();
}
