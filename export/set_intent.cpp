// SPDX-License-Identifier: MIT
#include "set_intent.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "folder_calls.h"
#include "shown_name.h"

namespace {

// Puts a whole set of files under their final names in steps that a later run can complete or undo
// if this one dies halfway. The steps travel as a text record, which FormatIntent builds and
// ParseIntent reads back, with the set record's own step last. TakeSteps first moves the earlier
// files aside and then names the new ones, so the last step's new file under its final name marks
// the set as complete. RecoverSet locks a leftover record, looks at that mark to choose Finish or
// RollBack, and removes the record only when nothing was left undone. AwaitSet repeats this for
// one record, while RecoverSets goes once through a folder.
constexpr std::string_view kHeading = "vexlor-export intent 1", kIntentHead = ".vexlor-", kIntentTail = ".intent";

// The dash keeps an empty name from vanishing between two spaces, which would shift every later
// word of the line. OwnName turns it back into an empty string.
std::string OrDash(const std::string& name) { return name.empty() ? "-" : name; }

// The next space-separated word of `line`, removed from it.
std::string_view Word(std::string_view& line) {
    // Without a space the whole rest is the word and the line becomes empty. Two spaces in a row
    // give an empty word, which OwnName and Number both refuse. The word is a view into the
    // caller's text and lives no longer than that.
    const std::size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    return word;
}

bool Number(std::string_view word, std::int64_t& into) {
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), into);
    // The whole word must be digits: "12x" stops at the x and is refused, as is a number too large
    // for 64 bits.
    return error == std::errc() && end == word.data() + word.size() && !word.empty();
}

// A temporary or aside name as the intent keeps it: one of the exporter's own.
std::optional<std::string> OwnName(std::string_view word) {
    if (word == "-") return std::string();
    // These names are later renamed and unlinked relative to the folder. The prefix keeps a
    // damaged record from touching other files, and refusing a slash keeps it inside the folder.
    if (!word.starts_with(".vexlor-") || word.find('/') != std::string_view::npos) return std::nullopt;
    return std::string(word);
}

// An inode number is unique only within its device, so both are compared.
bool Same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the step's final name holds the set's new file.
bool HoldsNew(int folder, const NamingStep& step) {
    struct stat st {};
    // The inode number alone would not do, as a file system may give a freed number to another
    // file; the stamp must match too. A step without a new file never holds one.
    return !step.temporary.empty() && StatInFolder(folder, step.final, st) && StampOf(st) == step.stamp &&
           st.st_ino == step.inode;
}

std::string Left(const std::string& name, const std::string& why) { return name + " is left: " + why; }

}  // namespace

std::string IntentName(const std::string& recordName) {
    // One name for every run that names this set; FNV-1a, the same on every
    // machine and in every version.
    std::uint64_t hash = 0xcbf29ce484222325u;
    // The cast keeps the hash the same where char is signed: byte 0xE9 would otherwise widen to
    // 0xFFFFFFFFFFFFFFE9 and change the upper bits as well. The product wraps modulo 2^64, as the
    // hash intends.
    for (const char c : recordName) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    char text[40];
    std::snprintf(text, sizeof text, ".vexlor-%016llx.intent", static_cast<unsigned long long>(hash));
    return text;
}

bool IsIntentName(std::string_view name) {
    // The length is 8 + 16 + 7 = 31 characters, just what IntentName makes. The 16 in the middle
    // are not looked at.
    return name.size() == kIntentHead.size() + 16 + kIntentTail.size() && name.starts_with(kIntentHead) &&
           name.ends_with(kIntentTail);
}

std::string FormatIntent(const std::vector<NamingStep>& steps) {
    std::string text = std::string(kHeading) + "\n";
    for (const NamingStep& step : steps) {
        // The final name comes last because the reader splits at spaces and hands over the whole
        // rest of the line as the name. A new file with no earlier one reads "step", its temporary
        // name, "-", the inode number, the stamp and the name.
        text += "step " + OrDash(step.temporary) + ' ' + OrDash(step.aside) + ' ' + std::to_string(step.inode) + ' ' +
                FormatStamp(step.stamp) + ' ' + ShownName(step.final) + '\n';
    }
    // The closing line tells a full record from one cut short, which ParseIntent refuses.
    return text + "end\n";
}

std::optional<std::vector<NamingStep>> ParseIntent(std::string_view text) {
    if (!text.starts_with(std::string(kHeading) + "\n") || !text.ends_with("\nend\n")) return std::nullopt;
    text.remove_prefix(kHeading.size() + 1);
    // Only "end" and its newline go; the newline before them still closes the last step's line. A
    // heading followed directly by "end" passes the test above, leaves no text here and is refused
    // below for having no steps.
    text.remove_suffix(4);
    std::vector<NamingStep> steps;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (Word(line) != "step") return std::nullopt;
        NamingStep step;
        // Each call takes its word off the line, so the order here and in the condition below must
        // be the order in which FormatIntent writes them. One bad line refuses the whole record,
        // so no partial list of steps is ever acted on.
        const std::optional<std::string> temporary = OwnName(Word(line)), aside = OwnName(Word(line));
        std::int64_t inode = 0;
        if (!temporary || !aside || !Number(Word(line), inode) || !ReadStamp(line, step.stamp)) {
            return std::nullopt;
        }
        std::optional<std::string> final = NameFromShown(line);
        if (!final || final->empty() || final->find('/') != std::string::npos) return std::nullopt;
        step.temporary = *temporary;
        step.aside = *aside;
        step.inode = static_cast<std::uint64_t>(inode);
        step.final = std::move(*final);
        steps.push_back(std::move(step));
    }
    if (steps.empty()) return std::nullopt;
    return steps;
}

NamingStop TakeSteps(FolderCalls& calls, int folder, const std::vector<NamingStep>& steps) {
    // Every earlier file aside first, so that no moment holds old and new
    // files of the set under their names but the last, the set record's.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const NamingStep& step = steps[i];
        if (step.aside.empty()) continue;
        // Refusing to replace protects a file that already has the aside name. Any error but
        // absence stops before a new file has been named, and the index returned is that of the
        // step that failed.
        const int error = NameWithoutReplacing(calls, folder, step.final, step.aside);
        if (error == ENOENT) continue;  // gone meanwhile: nothing to keep
        if (error != 0) return {i, error};
        // Where a link put it aside, an earlier output that no new file
        // replaces still has its name too.
        struct stat named {}, aside {};
        // After a rename the final name is gone and nothing more happens. After a link both names
        // lead to one file, and the final one is removed here. A step with a new file needs no
        // such removal, since the rename in the second pass replaces the name.
        if (step.temporary.empty() && StatInFolder(folder, step.final, named) && StatInFolder(folder, step.aside, aside) &&
            Same(named, aside) && calls.Unlinkat(folder, step.final.c_str()) != 0) {
            return {i, errno};
        }
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const NamingStep& step = steps[i];
        if (step.temporary.empty()) continue;
        // With an aside name the rename may replace, because a link may have left the earlier file
        // under its final name too. Without one no earlier file was expected, so a file that has
        // turned up since stops the run instead of being overwritten.
        const int error = !step.aside.empty()
                              ? (calls.Renameat2(folder, step.temporary.c_str(), step.final.c_str(), 0) == 0 ? 0 : errno)
                              : NameWithoutReplacing(calls, folder, step.temporary, step.final);
        if (error != 0) return {i, error};
    }
    return {steps.size(), 0};
}

std::vector<std::string> Finish(FolderCalls& calls, int folder, const std::vector<NamingStep>& steps) {
    std::vector<std::string> left;
    for (const NamingStep& step : steps) {
        // Looks at the folder before each change, so it can follow a TakeSteps that stopped
        // anywhere and can be run again after a failure. A failed step is reported and the others
        // still go on.
        if (!step.temporary.empty() && !HoldsNew(folder, step) && ExistsInFolder(folder, step.temporary) &&
            calls.Renameat2(folder, step.temporary.c_str(), step.final.c_str(), 0) != 0) {
            left.push_back(step.final + " is missing; its new file is left as " + step.temporary + ": " + std::strerror(errno));
        }
        if (!step.aside.empty() && ExistsInFolder(folder, step.aside) && calls.Unlinkat(folder, step.aside.c_str()) != 0) {
            left.push_back("the earlier " + step.final + " is left as " + step.aside + ": " + std::strerror(errno));
        }
    }
    return left;
}

std::vector<std::string> RollBack(FolderCalls& calls, int folder, const std::vector<NamingStep>& steps) {
    std::vector<std::string> left;
    // Backwards, so that the last step's new file, the mark of a complete set, goes first.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (HoldsNew(folder, *step) && calls.Unlinkat(folder, step->final.c_str()) != 0) {
            left.push_back("the new " + Left(step->final, std::strerror(errno)));
            // The new file still has the final name, so the earlier one stays aside rather than
            // being renamed over it.
            continue;
        }
        struct stat aside {}, named {};
        if (step->aside.empty() || !StatInFolder(folder, step->aside, aside)) continue;
        // A link put it aside while it kept its name: only the second name goes.
        const bool stillNamed = StatInFolder(folder, step->final, named) && Same(named, aside);
        // A rename between two names of one file succeeds without doing anything and would leave
        // the aside name behind, hence the unlink in that case.
        if (stillNamed ? calls.Unlinkat(folder, step->aside.c_str()) != 0
                       : calls.Renameat2(folder, step->aside.c_str(), step->final.c_str(), 0) != 0) {
            left.push_back("the earlier " + step->final + " is left as " + step->aside + ": " + std::strerror(errno));
        }
    }
    return left;
}

Recovery RecoverSet(int folder, const std::string& name, FolderCalls& calls, std::vector<std::string>& problems) {
    // Open for writing because an exclusive fcntl lock needs it. A link under this name is
    // refused, not followed.
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return Recovery::None;
        problems.push_back(name + " cannot be opened: " + std::strerror(errno));
        return Recovery::Failed;
    }
    // Held: a live run's. Renamed or removed since it was opened: done.
    if (!LockWhole(fd) || !Abandoned(calls, folder, name, fd, NamedAt::Change)) {
        CloseUnlocked(fd);
        return Recovery::Held;
    }
    // Another run may have finished and removed the record between the open and the lock. The
    // descriptor then leads to a file that no longer has the name, and its steps must not be
    // repeated.
    if (!Names(folder, name, fd)) {
        CloseUnlocked(fd);
        return Recovery::Done;
    }
    const std::optional<std::string> text = ReadSmallFile(folder, name, 1 << 20);
    const std::optional<std::vector<NamingStep>> steps = text ? ParseIntent(*text) : std::nullopt;
    std::vector<std::string> left;
    if (!steps) {
        left.push_back(name + " is no intent record this program can read");
    } else {
        // The last step decides for the whole set: once its new file is in place the earlier ones
        // were named before it, so the set is completed; otherwise the earlier files come back.
        const bool named = HoldsNew(folder, steps->back());
        left = named ? Finish(calls, folder, *steps) : RollBack(calls, folder, *steps);
    }
    // Removed while still locked, so that no other run takes it up again.
    if (left.empty() && calls.Unlinkat(folder, name.c_str()) != 0) left.push_back(Left(name, std::strerror(errno)));
    CloseUnlocked(fd);
    problems.insert(problems.end(), left.begin(), left.end());
    return left.empty() ? Recovery::Done : Recovery::Failed;
}

Recovery AwaitSet(int folder, const std::string& name, FolderCalls& calls, std::vector<std::string>& problems) {
    const time_t since = calls.Now().tv_sec;
    for (;;) {
        const Recovery recovery = RecoverSet(folder, name, calls, problems);
        // Tries at least once, whatever the clock says. Held adds no problem to the list, so
        // repeated rounds do not repeat messages.
        if (recovery != Recovery::Held || calls.Now().tv_sec - since >= kLongestNamingSeconds) return recovery;
        calls.WaitForOtherRun();
    }
}

std::string HeldTooLong(const std::string& base) {
    return base + ".*: another run has held this set's naming for " + std::to_string(kLongestNamingSeconds) +
           " s; if that run was killed, its lock is left (through a FUSE mount, until a remount): run again then";
}

std::vector<std::string> RecoverSets(int folder, FolderCalls& calls) {
    std::vector<std::string> problems;
    // A set that is held is passed over without waiting, and only the problems are kept.
    for (const std::string& name : NamesInFolder(folder, IsIntentName)) RecoverSet(folder, name, calls, problems);
    return problems;
}
