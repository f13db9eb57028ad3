// SPDX-License-Identifier: MIT
#include "sets/set_intent.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "sets/folder_calls.h"
#include "sets/line_record.h"
#include "sets/output_names.h"
#include "shown_name.h"

namespace {

constexpr std::string_view kHeading = "vexlor-export intent 1";

std::string OrDash(const std::string& name) { return name.empty() ? "-" : name; }

// A temporary or aside name as the intent keeps it: one of the exporter's own.
std::optional<std::string> OwnName(std::string_view word) {
    if (word == "-") return std::string();
    if (!HasHiddenHead(word) || word.find('/') != std::string_view::npos) return std::nullopt;
    return std::string(word);
}

bool Same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` is the file the step made: a regular file of its inode and stamp.
Outcome<bool> IsNewFile(FolderCalls& calls, int folder, const std::string& name, const NamingStep& step) {
    const Outcome<Status> status = StatusOf(calls, folder, name);
    if (!status) return status.Why();
    const Status& st = *status;
    return st && S_ISREG(st->st_mode) && StampOf(*st) == step.stamp && st->st_ino == step.inode;
}

// Whether the step's final name holds the set's new file.
Outcome<bool> HoldsNew(FolderCalls& calls, int folder, const NamingStep& step) {
    if (step.temporary.empty()) return false;
    return IsNewFile(calls, folder, step.final, step);
}

// The earlier file that `step` put aside: its status when it is there as a
// regular file, none when it is gone; a failure when it is anything else,
// or cannot be looked at.
Outcome<Status> Aside(FolderCalls& calls, int folder, const NamingStep& step) {
    if (step.aside.empty()) return Status();
    Outcome<Status> status = StatusOf(calls, folder, step.aside);
    if (status && *status && !S_ISREG((*status)->st_mode)) {
        return Told(step.aside, "is " + KindOfFile(**status) + ", which no set holds; it is left as it is");
    }
    return status;
}

// Gives the regular file `from` the name `to` unless `to` exists; a link
// that named it leaves no second name.
Outcome<> MoveWithoutReplacing(FolderCalls& calls, int folder, const std::string& from, const std::string& to) {
    if (Outcome<> named = NameWithoutReplacing(calls, folder, from, to); !named) return named;
    const Outcome<Status> a = StatusOf(calls, folder, from), b = StatusOf(calls, folder, to);
    if (!a) return a.Why();
    if (!b) return b.Why();
    if (*a && *b && Same(**a, **b) && calls.Unlinkat(folder, from.c_str()) != 0) return Failure{from, errno, {}};
    return {};
}

// Why the steps read from the intent record `name` are not a naming this
// program could have planned: its last step names the record whose intent
// `name` is, every other step an output of that set; temporaries and
// asides have the program's own name forms, and no name comes twice.
// Empty when they are.
std::string Foreign(const std::string& name, const std::vector<NamingStep>& steps) {
    const NamingStep& last = steps.back();
    const std::optional<std::string> base = BaseOfRecord(last.final);
    if (!base || IntentName(last.final) != name || last.temporary.empty()) return "it names no set of its own";
    std::vector<std::string_view> seen;
    for (const NamingStep& step : steps) {
        if (&step != &last && !IsOutputOf(*base, step.final)) return "it names " + Shortened(step.final) + ", no output of " + *base + ".*";
        if ((!step.temporary.empty() && !IsTemporaryName(step.temporary)) || (!step.aside.empty() && !IsAsideName(step.aside))) {
            return "it names hidden files of no form of this program's";
        }
        for (const std::string_view used : {std::string_view(step.final), std::string_view(step.temporary), std::string_view(step.aside)}) {
            if (used.empty()) continue;
            if (std::find(seen.begin(), seen.end(), used) != seen.end()) return "it names " + Shortened(used) + " twice";
            seen.push_back(used);
        }
    }
    return {};
}

// What to do with an intent record this run will not carry out.
std::string RemoveAdvice() {
    return " (nothing it names was touched; when no run is exporting into this folder, remove it)";
}

// `name` is left, the system having said `error`; `why` when more needs saying.
Failure Left(const std::string& name, int error, const std::string& why = {}) {
    return {{}, error, name + " is left: " + why + std::strerror(error)};
}

}  // namespace

std::string IntentName(const std::string& recordName) {
    // One name for every run that names this set; FNV-1a, the same on every
    // machine and in every version.
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : recordName) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    return HiddenName(hash, HiddenKind::kIntent);
}

bool IsIntentName(std::string_view name) { return IsHiddenName(name, HiddenKind::kIntent); }

std::string FormatIntent(const std::vector<NamingStep>& steps) {
    std::vector<std::string> lines;
    for (const NamingStep& step : steps) {
        lines.push_back("step " + OrDash(step.temporary) + ' ' + OrDash(step.aside) + ' ' + std::to_string(step.inode) + ' ' +
                        FormatStamp(step.stamp) + ' ' + ShownName(step.final));
    }
    return FormatLines(kHeading, lines);
}

std::optional<std::vector<NamingStep>> ParseIntent(std::string_view text) {
    const std::optional<std::vector<std::string_view>> lines = ParseLines(kHeading, text);
    if (!lines || lines->empty()) return std::nullopt;
    std::vector<NamingStep> steps;
    for (std::string_view line : *lines) {
        if (Word(line) != "step") return std::nullopt;
        NamingStep step;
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
    return steps;
}

Outcome<> TakeSteps(FolderCalls& calls, int folder, const std::vector<NamingStep>& steps) {
    // Every earlier file aside first, so that no moment holds old and new
    // files of the set under their names but the last, the set record's.
    for (const NamingStep& step : steps) {
        if (step.aside.empty()) continue;
        const Outcome<> aside = NameWithoutReplacing(calls, folder, step.final, step.aside);
        if (!aside && aside.Why().error == ENOENT) continue;  // gone meanwhile: nothing to keep
        if (!aside) return Failure{step.final, aside.Why().error, {}};
        // Where a link put it aside, an earlier output that no new file
        // replaces still has its name too.
        if (!step.temporary.empty()) continue;
        const Outcome<Status> named = StatusOf(calls, folder, step.final), kept = StatusOf(calls, folder, step.aside);
        if (!named) return About(step.final, named.Why());
        if (!kept) return About(step.final, kept.Why());
        if (*named && *kept && Same(**named, **kept) && calls.Unlinkat(folder, step.final.c_str()) != 0) {
            return Failure{step.final, errno, {}};
        }
    }
    for (const NamingStep& step : steps) {
        if (step.temporary.empty()) continue;
        if (!step.aside.empty()) {
            if (calls.Renameat2(folder, step.temporary.c_str(), step.final.c_str(), 0) != 0) return Failure{step.final, errno, {}};
        } else if (Outcome<> named = NameWithoutReplacing(calls, folder, step.temporary, step.final); !named) {
            return named;
        }
    }
    return {};
}

// The earlier file of `step` is left as its aside.
Failure AsideLeft(const NamingStep& step, int error) {
    return {{}, error, "the earlier " + step.final + " is left as " + step.aside + ": " + std::strerror(error)};
}

std::vector<Failure> Finish(FolderCalls& calls, int folder, const std::vector<NamingStep>& steps) {
    std::vector<Failure> left;
    for (const NamingStep& step : steps) {
        // Only the set's own new file takes its name, and never over another.
        const Outcome<bool> holds = HoldsNew(calls, folder, step);
        if (!holds) {
            left.push_back(holds.Why());
        } else if (!*holds && !step.temporary.empty()) {
            // Its new file not yet under its final name.
            const Outcome<bool> waiting = IsNewFile(calls, folder, step.temporary, step);
            if (!waiting) {
                left.push_back(waiting.Why());
            } else if (*waiting) {
                if (Outcome<> moved = MoveWithoutReplacing(calls, folder, step.temporary, step.final); !moved) {
                    const int error = moved.Why().error;
                    left.push_back({{}, error, step.final + " is not the set's new file; that is left as " + step.temporary +
                                                   ": " + std::strerror(error)});
                }
            }
        }
        const Outcome<Status> aside = Aside(calls, folder, step);
        if (!aside) {
            left.push_back(aside.Why());
        } else if (*aside && calls.Unlinkat(folder, step.aside.c_str()) != 0) {
            left.push_back(AsideLeft(step, errno));
        }
    }
    return left;
}

std::vector<Failure> RollBack(FolderCalls& calls, int folder, const std::vector<NamingStep>& steps) {
    std::vector<Failure> left;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        const Outcome<bool> holds = HoldsNew(calls, folder, *step);
        if (!holds) {
            left.push_back(holds.Why());
            continue;
        }
        if (*holds && calls.Unlinkat(folder, step->final.c_str()) != 0) {
            left.push_back(Left("the new " + step->final, errno));
            continue;
        }
        const Outcome<Status> aside = Aside(calls, folder, *step);
        if (!aside) {
            left.push_back(aside.Why());
            continue;
        }
        if (!*aside) continue;
        // A link put it aside while it kept its name: only the second name
        // goes. It never replaces a file that took the name meanwhile.
        const Outcome<Status> named = StatusOf(calls, folder, step->final);
        Outcome<> back;
        if (!named) {
            left.push_back(named.Why());
            continue;
        }
        if (!*named || !Same(**named, **aside)) {
            back = MoveWithoutReplacing(calls, folder, step->aside, step->final);
        } else if (calls.Unlinkat(folder, step->aside.c_str()) != 0) {
            back = SystemFailure(errno);
        }
        if (!back) left.push_back(AsideLeft(*step, back.Why().error));
    }
    return left;
}

Outcome<Recovery> RecoverSet(int folder, const std::string& name, FolderCalls& calls) {
    // Cannot tell is no None: a caller waiting for the name to go would
    // look again at once, and for ever.
    const Outcome<Status> status = StatusOf(calls, folder, name);
    if (!status) return status.Why();
    if (!*status) return Recovery::None;
    struct stat st = **status;
    if (!S_ISREG(st.st_mode)) {
        // Never opened, so never waited on.
        return Told(name, "is " + KindOfFile(st) + ", not an intent record" + RemoveAdvice());
    }
    const int fd = calls.OpenNamed(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return Recovery::None;
        return Failure{{}, errno, name + " cannot be opened: " + std::strerror(errno) + RemoveAdvice()};
    }
    // Held: a live run's. Renamed or removed since it was opened: done.
    if (!LockWhole(calls, fd) || !Abandoned(calls, folder, name, fd, NamedAt::Change)) {
        CloseUnlocked(calls, fd);
        return Recovery::Held;
    }
    const Outcome<bool> stillNamed = Names(calls, folder, name, fd);
    if (!stillNamed || !*stillNamed) {
        CloseUnlocked(calls, fd);
        if (!stillNamed) return stillNamed.Why();
        return Recovery::Done;
    }
    const Outcome<std::string> text = ReadSmallFile(calls, folder, name, 1 << 20);
    const std::optional<std::vector<NamingStep>> steps = text ? ParseIntent(*text) : std::nullopt;
    std::vector<Failure> left;
    std::string foreign;
    if (calls.Fstat(fd, &st) == 0 && st.st_uid != ::geteuid()) {
        // Another user's run may name files this user could not touch.
        left.push_back(Told(name, "was left by another user's run (user " + std::to_string(st.st_uid) +
                            ") that ended while naming a set; that user's next run into the folder carries it out" +
                            RemoveAdvice()));
    } else if (!steps) {
        left.push_back(Told(name, "is no intent record this program can read" + RemoveAdvice()));
    } else if (foreign = Foreign(name, *steps); !foreign.empty()) {
        left.push_back(Told(name, "is no intent record this program wrote: " + foreign + RemoveAdvice()));
    } else {
        const Outcome<bool> named = HoldsNew(calls, folder, steps->back());
        if (!named) {
            left.push_back(named.Why());
        } else {
            left = *named ? Finish(calls, folder, *steps) : RollBack(calls, folder, *steps);
        }
    }
    // Removed while still locked, so that no other run takes it up again;
    // and only once what it did is on the disk.
    if (left.empty() && calls.Fsync(folder) != 0) left.push_back(Left(name, errno, "the folder could not be put on the disk: "));
    if (left.empty() && calls.Unlinkat(folder, name.c_str()) != 0) left.push_back(Left(name, errno));
    CloseUnlocked(calls, fd);
    if (!left.empty()) return Joined(left);
    return Recovery::Done;
}

Outcome<Recovery> AwaitSet(int folder, const std::string& name, FolderCalls& calls, const Pause& pause) {
    const time_t since = calls.Now().tv_sec;
    for (;;) {
        Outcome<Recovery> recovery = RecoverSet(folder, name, calls);
        if (!recovery || *recovery != Recovery::Held || calls.Now().tv_sec - since >= kLongestNamingSeconds) return recovery;
        WaitFor(calls, pause);
    }
}

Failure NotCarriedOut(const std::string& name, const std::string& base, const Failure& problems) {
    Failure why{name, problems.error, "an earlier run's naming of " + base + ".* cannot be carried out"};
    AddTo(why, Text(problems));
    return why;
}

std::string HeldTooLong(const std::string& base) {
    return base + ".*: another run has held this set's naming for " + std::to_string(kLongestNamingSeconds) +
           " s; if that run was killed, its lock is left (through a FUSE mount, until a remount): run again then";
}

std::vector<Failure> RecoverSets(int folder, FolderCalls& calls) {
    std::vector<Failure> problems;
    const Outcome<std::vector<std::string>> names = NamesInFolder(calls, folder, IsIntentName);
    if (!names) return {names.Why()};
    for (const std::string& name : *names) {
        if (const Outcome<Recovery> recovery = RecoverSet(folder, name, calls); !recovery) problems.push_back(recovery.Why());
    }
    return problems;
}
