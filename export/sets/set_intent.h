// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "sets/folder_calls.h"
#include "sets/set_record.h"

// One name that committing a set changes: the new file `temporary` takes
// the name `final`, and an earlier file of that name goes `aside` first, to
// be removed once the set is named or put back should naming fail.
struct NamingStep {
    std::string temporary;  // empty: no new file (an earlier output goes)
    std::string aside;      // empty: no earlier file of that name
    std::string final;
    FileStamp stamp;         // the new file's, to know it under its final name
    std::uint64_t inode = 0;
    bool operator==(const NamingStep&) const = default;
};

// A set's intent record: every step of its naming, the set record's last,
// written and flushed before the first step and named for the set (one name
// per set, so that the runs naming a set take turns). A run holds its own
// intent record locked; one that nobody holds is a run's that ended while
// naming, and is carried out by the next run into the folder: forward when
// the set record took its new name (the last step), else back.
std::string IntentName(const std::string& recordName);
bool IsIntentName(std::string_view name);
std::string FormatIntent(const std::vector<NamingStep>& steps);
std::optional<std::vector<NamingStep>> ParseIntent(std::string_view text);

// Takes every step; a failure about the final name of the step that failed,
// with the system's errno.
Outcome<> TakeSteps(FolderCalls& calls, int folder, const std::vector<NamingStep>& steps);

// After every step: the asides go, and a new file not yet under its final
// name takes it. After a failed step: every name the set gave its files goes,
// every aside is put back. Each answers the files they leave where they
// should not be, with why, a failure each; none when the folder is as it
// should be.
[[nodiscard]] std::vector<Failure> Finish(FolderCalls& calls, int folder, const std::vector<NamingStep>& steps);
[[nodiscard]] std::vector<Failure> RollBack(FolderCalls& calls, int folder, const std::vector<NamingStep>& steps);

// Carries out the intent record `name` if no running program holds it,
// forward or back, and removes it. Held: a live run's, left alone. None:
// there is no such record. A failure says what could not be done (the
// record stays for another try). Only a record that this user made, that
// names the set of its own name and files of the exporter's own name forms,
// is carried out, and only on regular files that are as it says: a record
// planted in a shared folder, or unpacked there, touches nothing.
enum class Recovery { None, Held, Done };
Outcome<Recovery> RecoverSet(int folder, const std::string& name, FolderCalls& calls);

// Waits while a running program holds the intent record `name`, and carries
// it out once none does: as RecoverSet answers, but Held only when a run has
// held it kLongestNamingSeconds. Naming a set takes a live run a moment; a
// run that holds it that long has stopped, or was killed and its lock
// outlives it (through FUSE, until a remount).
constexpr int kLongestNamingSeconds = 60;
// `pause` waits between looks.
Outcome<Recovery> AwaitSet(int folder, const std::string& name, FolderCalls& calls, const Pause& pause = {});
// Why a set is not named when AwaitSet answers Held.
std::string HeldTooLong(const std::string& base);
// Why a set is not named when another run's intent record for it, `name`,
// cannot be carried out (`problems`, as AwaitSet answers them).
Failure NotCarriedOut(const std::string& name, const std::string& base, const Failure& problems);

// Carries out the intent records that no running program holds, forward or
// back, and removes them: each set whole, old or new. What could not be
// done, a failure for each record (the records stay for another try).
[[nodiscard]] std::vector<Failure> RecoverSets(int folder, FolderCalls& calls);
