// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "failure.h"
#include "sets/folder_calls.h"
#include "sets/set_file.h"
#include "sets/set_intent.h"
#include "sets/signal_cleanup.h"

// How one set whose files are on the disk takes its names (the protocol at
// the top of sets/output_set.h, phases Begun to Named): its intent record
// takes the set's intent name and is held locked through it (Hold), every
// step is taken (TakeSteps), and once the names are on the disk the asides
// go (RemoveAsides) and then the intent record (LetGo). The caller holds
// the naming lock throughout and flushes the folder between these, so that
// sets named together share the flushes.
class SetNaming {
public:
    // `base` names the set in what is said; `pause` waits for another run,
    // the naming lock let go meanwhile.
    SetNaming(int folder, FolderCalls& calls, std::string base, Pause pause);

    // The intent record, made, flushed and discarded with the set's files.
    SetFile& Intent() { return intent_; }
    const SetFile& Intent() const { return intent_; }
    // The steps the intent record lists, the set record's last.
    void Plan(std::vector<NamingStep> steps) { steps_ = std::move(steps); }
    const std::vector<NamingStep>& Steps() const { return steps_; }
    // The intent name is this run's and no step is taken yet: a signal
    // removes it.
    bool Pending() const { return pending_ != nullptr; }
    bool HadAsides() const;

    // Invariant 4: the intent name taken without replacing (another run's
    // waited for, or carried out once nobody holds it) and held locked
    // through that name: pending from here. Gone: another run took it up
    // meanwhile, as a dead run's; nothing was named, so the set is to be
    // made again. Gone or a failure: no longer pending, the name removed
    // where it is surely this run's (else the next run's sweep decides).
    enum class Held { Yes, Gone };
    Outcome<Held> Hold();
    // The steps, once the intent name is on the disk; a step that fails is
    // said, and what was named taken back (invariant 1).
    Outcome<> TakeSteps();
    // The intent name given up before any step: no longer pending.
    void Abandon() { pending_.reset(); }
    // Once the names are on the disk: the asides removed. What is left is
    // said, "named, but" (the next run into the folder removes it).
    Outcome<> RemoveAsides();
    // Removes the intent record's name; what is left is said (the next run's
    // sweep takes it).
    Outcome<> LetGo();

private:
    // Why giving `name` its name failed with `error`.
    static Failure NamingFailure(const std::string& name, int error);
    Outcome<> TakeIntentName();
    Outcome<Held> HoldByName();

    int folder_;
    FolderCalls& calls_;
    std::string base_;
    Pause pause_;
    SetFile intent_;
    std::vector<NamingStep> steps_;
    std::unique_ptr<PendingName> pending_;  // the intent name, until the first step
};
