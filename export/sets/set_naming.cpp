// SPDX-License-Identifier: MIT
#include "sets/set_naming.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

SetNaming::SetNaming(int folder, FolderCalls& calls, std::string base, Pause pause)
    : folder_(folder), calls_(calls), base_(std::move(base)), pause_(std::move(pause)) {}

bool SetNaming::HadAsides() const {
    return std::any_of(steps_.begin(), steps_.end(), [](const NamingStep& step) { return !step.aside.empty(); });
}

Failure SetNaming::NamingFailure(const std::string& name, int error) {
    if (error == EEXIST) return {name, error, "exists; --force replaces it"};
    if (error == ENOTSUP) {
        return {name, error,
                "the output folder can neither rename without replacing nor link files, so a set cannot be named there safely"};
    }
    return {name, error, {}};
}

Outcome<> SetNaming::TakeIntentName() {
    for (;;) {
        const Outcome<> named = NameWithoutReplacing(calls_, folder_, intent_.temporary, intent_.name);
        if (named) return {};
        if (named.Why().error != EEXIST) return NamingFailure(RecordName(base_), named.Why().error);
        // Another run's: wait while it names the set; carry it out first if
        // that run has ended.
        const Outcome<Recovery> recovery = AwaitSet(folder_, intent_.name, calls_, pause_);
        if (!recovery) return NotCarriedOut(intent_.name, base_, recovery.Why());
        if (*recovery == Recovery::Held) return Said(HeldTooLong(base_));
    }
}

Outcome<SetNaming::Held> SetNaming::Hold() {
    if (Outcome<> taken = TakeIntentName(); !taken) return taken.Why();
    // Until the first step, should a signal come while this run waits (for
    // its own lock, or for another set of its group), the intent record
    // goes with the temporaries.
    pending_ = std::make_unique<PendingName>(folder_, intent_.name);
    Outcome<Held> held = HoldByName();
    if (!held || *held != Held::Yes) pending_.reset();
    return held;
}

// Locks the intent record through its name, as other runs find it: where a
// link gave the name, that name can be a file of its own to locks (FUSE
// keeps them apart). Gone when another run took it up meanwhile, as a dead
// run's: nothing is named yet, so it was only removed. A failure, with the
// intent name removed when it is surely this run's, when it cannot be held.
Outcome<SetNaming::Held> SetNaming::HoldByName() {
    // Where the name is the same file, the temporary's lock would keep this
    // run's out.
    const bool unlocked = Unlock(calls_, intent_.fd);
    const int fd = !unlocked ? -1 : calls_.OpenNamed(folder_, intent_.name.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    const int error = errno;
    const Outcome<JustNamed> lookedAt =
        fd < 0 ? Outcome<JustNamed>(JustNamed::Gone) : LockJustNamed(calls_, folder_, intent_.name, fd, pause_);
    if (!lookedAt) {
        // Whose the name is cannot be told: the next run's sweep decides.
        CloseUnlocked(calls_, fd);
        return About(RecordName(base_), lookedAt.Why());
    }
    const JustNamed locked = *lookedAt;
    if (locked == JustNamed::Locked) {
        ::close(intent_.fd);
        intent_.fd = fd;
        return Held::Yes;
    }
    if (fd >= 0) CloseUnlocked(calls_, fd);
    if (unlocked && locked == JustNamed::Gone && (fd >= 0 || error == ENOENT)) return Held::Gone;
    // Removed only when it is surely this run's; else the next run's sweep decides.
    if (const Outcome<bool> ours = Names(calls_, folder_, intent_.name, intent_.fd); ours && *ours) {
        calls_.Unlinkat(folder_, intent_.name.c_str());
    }
    if (locked == JustNamed::Blocked) return Said(HeldByAnotherProcess(intent_.name));
    return Failure{intent_.name, error, {}};
}

Outcome<> SetNaming::TakeSteps() {
    pending_.reset();
    // Invariant 2: the intent record's name is on the disk (the caller
    // flushed the folder), and every file is.
    const Outcome<> stepped = ::TakeSteps(calls_, folder_, steps_);
    if (stepped) return {};
    Failure why = NamingFailure(stepped.Why().what, stepped.Why().error);
    // Invariant 1: what was named is taken back.
    const std::vector<Failure> left = RollBack(calls_, folder_, steps_);
    for (const Failure& problem : left) AddTo(why, Text(problem));
    if (!left.empty()) {
        why.words += " (the next run into the folder puts the earlier files back)";
        return why;
    }
    return With(std::move(why), LetGo());
}

Outcome<> SetNaming::RemoveAsides() {
    const std::vector<Failure> left = Finish(calls_, folder_, steps_);
    if (left.empty()) return {};
    Failure why{base_ + ".*", 0, "named, but " + Text(Joined(left))};
    why.words += " (the next run into the folder removes what is left)";
    return why;
}

Outcome<> SetNaming::LetGo() {
    if (calls_.Unlinkat(folder_, intent_.name.c_str()) == 0) return {};
    return LeftForTheNextRun(intent_.name, errno);
}
