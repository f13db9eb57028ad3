// SPDX-License-Identifier: MIT
#include "sets/output_names.h"

#include <cstdio>

namespace {

// Builds and recognises the names a set uses in its folder, by text alone and without looking at
// the disk. HiddenName and IsHiddenName share one head and the tails of TailOf, so what one makes
// the other accepts. RecordName and BaseOfRecord undo each other in the same way.
constexpr std::string_view kRecordSuffix = ".set.txt", kHiddenHead = ".vexlor-";

std::string_view TailOf(HiddenKind kind) {
    switch (kind) {
        case HiddenKind::kTemporary: return ".tmp";
        case HiddenKind::kAside: return ".old";
        case HiddenKind::kIntent: return ".intent";
    }
    return {};
}

}  // namespace

std::string HiddenName(std::uint64_t bits, HiddenKind kind) {
    char digits[20];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(bits));
    return std::string(kHiddenHead).append(digits).append(TailOf(kind));
}

bool IsHiddenName(std::string_view name, HiddenKind kind) {
    const std::string_view tail = TailOf(kind);
    // The size test demands at least one digit and keeps the length computed below from wrapping
    // around.
    if (name.size() <= kHiddenHead.size() + tail.size() || !name.starts_with(kHiddenHead) || !name.ends_with(tail)) return false;
    const std::string_view digits = name.substr(kHiddenHead.size(), name.size() - kHiddenHead.size() - tail.size());
    // An intent's name is made from a hash, never by hand: its 16 digits exactly.
    if (kind == HiddenKind::kIntent && digits.size() != 16) return false;
    for (const char c : digits) {
        if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool IsTemporaryName(std::string_view name) { return IsHiddenName(name, HiddenKind::kTemporary); }
bool IsAsideName(std::string_view name) { return IsHiddenName(name, HiddenKind::kAside); }

bool HasHiddenHead(std::string_view name) { return name.starts_with(kHiddenHead); }

bool IsOutputOf(std::string_view base, std::string_view name) {
    return base.find('/') == std::string_view::npos && name.size() > base.size() + 1 && name.starts_with(base) &&
           name[base.size()] == '.' && IsOutputSuffix(name.substr(base.size() + 1));
}

bool IsSetFileName(std::string_view name) {
    if (HasHiddenHead(name) || BaseOfRecord(name)) return true;
    // A base may hold dots itself, so each dot is tried: "a.b.c" tests "b.c", then "c". Starting
    // at 1 leaves out names with nothing before the dot.
    for (std::size_t dot = name.find('.', 1); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
        if (IsOutputSuffix(name.substr(dot + 1))) return true;
    }
    return false;
}

std::string RecordName(std::string_view base) { return std::string(base).append(kRecordSuffix); }

std::optional<std::string> BaseOfRecord(std::string_view name) {
    // A slash is refused, so the base stays a plain name in the folder; ".set.txt" alone gives an
    // empty base, not none.
    if (!name.ends_with(kRecordSuffix) || name.find('/') != std::string_view::npos) return std::nullopt;
    return std::string(name.substr(0, name.size() - kRecordSuffix.size()));
}

std::string Shortened(std::string_view text) {
    constexpr std::size_t kHead = 120, kTail = 40;
    // Text is cut only from 201 bytes on, where 41 are left out; below that the marker would save
    // little.
    if (text.size() <= kHead + kTail + 40) return std::string(text);
    return std::string(text.substr(0, kHead)) + "…(" + std::to_string(text.size() - kHead - kTail) + " bytes)…" +
           std::string(text.substr(text.size() - kTail));
}
