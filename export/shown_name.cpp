// SPDX-License-Identifier: MIT
#include "shown_name.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence starting at `at`, or 0.
std::size_t Utf8Length(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // Bytes are read as unsigned because plain char may be signed, which would make 0xC3 negative
    // and fail each range test below.
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 to E0 9F would spell code points below U+0800, which have a shorter form; the F0
        // limit below does the same for those under U+10000.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        // F4 90 would begin a value above U+10FFFF, the last code point.
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length test stands first, so a sequence cut off by the end of `s` returns before byte(at
    // + 1) is read.
    if (at + length > s.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string ShownName(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        // The backslash is left out of the plain range so that the text can be read back: a name
        // holding the four characters \x41 shows as \x5Cx41, not as an escaped A.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            shown += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (const std::size_t n = Utf8Length(name, i); n > 0) {
                // U+0080 to U+009F are control characters too.
                const bool c1 = c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0;
                // A C1 control falls through to the escape, which takes one byte. Its second byte
                // cannot lead a sequence, so the next turn escapes that too: C2 85 becomes
                // \xC2\x85.
                if (!c1) {
                    shown.append(name.substr(i, n));
                    i += n;
                    continue;
                }
            }
        }
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", c);
        shown += escape;
        ++i;
    }
    return shown;
}

std::optional<std::string> NameFromShown(std::string_view shown) {
    const auto digit = [](char c) {
        // Only upper-case digits count, as %02X writes them; \x5c is refused.
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string name;
    name.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != '\\') {
            name += shown[i];
            continue;
        }
        // "\xNN", as ShownName writes every byte it escapes.
        if (i + 3 >= shown.size() || shown[i + 1] != 'x' || digit(shown[i + 2]) < 0 || digit(shown[i + 3]) < 0) {
            return std::nullopt;
        }
        // For \x5C this gives 5 * 16 + 12 = 92, the backslash.
        name += static_cast<char>(digit(shown[i + 2]) * 16 + digit(shown[i + 3]));
        // Three characters are skipped here and the fourth by the loop's own step.
        i += 3;
    }
    return name;
}

bool IsUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
        } else if (const std::size_t n = Utf8Length(bytes, i); n > 0) {
            i += n;
        } else {
            return false;
        }
    }
    return true;
}
