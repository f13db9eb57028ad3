// SPDX-License-Identifier: MIT
#pragma once

// OUTPUT SETS: HOW A RUN NAMES WHAT IT EXPORTED
//
// A set is the files one input gives (BASE.source.png ... BASE.stats.json)
// and its record BASE.set.txt, which lists the input and each output with
// its size and modification time. The record is named last: its name is
// the set's commit. A set's naming is written down first, in its intent
// record .vexlor-HASH.intent (HASH: of the record's name, so every run that
// names the set uses the same one), as steps: a temporary name (or none),
// an aside name (or none) and the final name, with the new file's inode and
// stamp.
//
// Phases of an OutputSet, what holds in each (checked on entering it in
// checked builds: the sanitizer build and any build without NDEBUG, by
// Enter), and what the folder holds if the process dies in it:
//   Making    what to write decided from the set record (Decide, which may
//             first wait for another run naming the set, or carry out the
//             intent record of one that died); outputs written into unnamed
//             files (O_TMPFILE, 0600) or hidden .vexlor-*.tmp files held
//             locked (SetFolder). Holds: no intent name pending. Dies:
//             nothing named; a temporary nobody holds goes at the next sweep.
//   Prepared  temporaries named (before their flush: invariant 2 is about
//             final names); the set decided again from its record as it is
//             now; the new record and the intent record written as
//             temporaries (Plan). Holds: every file, the record and the
//             intent open under a temporary name; the last step names the
//             record.
//   Flushed   every file given its final mode (the intent record keeps
//             0600) and flushed. Holds: Prepared's, and every file flushed.
//   Begun     the intent record has taken the set's intent name without
//             replacing one (runs take turns; another run's is waited for,
//             or carried out when nobody holds it) and is held locked
//             through that name. Then the FOLDER IS FLUSHED. Holds:
//             Flushed's, the naming lock held, the intent name pending (a
//             signal removes it). Dies: the intent record names no step
//             taken; the next run carries it back (nothing to undo) and
//             removes it.
//   Stepped   every earlier file of the set's names aside (.vexlor-*.old),
//             then each temporary to its final name, the record's last:
//             without replacing, but where an aside was planned by a rename
//             that replaces (the earlier file keeps its aside name; where a
//             link put it aside, it had both). Then the FOLDER IS FLUSHED;
//             only now does the file count as exported. Holds: the naming
//             lock held, no intent name pending. Dies: forward or back,
//             below.
//   Named     the asides removed; where there were any, the FOLDER IS
//             FLUSHED; then the intent record removed. Holds: no intent name
//             pending. Dies: forward (asides gone or going).
//   Whole     another run's set of this input was found whole: this run's
//             files are discarded and it names nothing. Holds: no file left.
//   Failed    what the set named is taken back (RollBack) and its
//             temporaries removed; the earlier set is as it was. Holds: no
//             intent name pending. The failure is the answer of the step
//             that entered it.
//
// Transitions, each by one function (Enter), error edges included:
//   Making   -> Making    Create        a file made
//   Making   -> Prepared  Prepare       decided and planned
//   Making   -> Whole     Prepare       found whole (another run named it)
//   Making   -> Failed    Prepare       refused, or a step failed
//   Prepared -> Flushed   Flush
//   Prepared -> Failed    Flush         a flush failed
//   Flushed  -> Begun     BeginNaming   the intent name taken and held
//   Flushed  -> Making    BeginNaming   the record changed before the set
//                                       was held (Again): decided anew
//                                       (PrepareAgain), its files kept
//   Flushed  -> Failed    BeginNaming   the name could not be taken or held
//   Begun    -> Stepped   TakeNamingSteps
//   Begun    -> Failed    TakeNamingSteps (a step failed: rolled back), or
//                         Unflushed     the folder's flush before the steps
//   Stepped  -> Named     RemoveAsides, or Unflushed (the folder's flush
//                         after the steps failed: named, the intent record
//                         left for the next run to complete)
// Sets the commit stage names together pass Begun and Stepped as a group
// (NameTogether), and each folder's two flushes serve the whole group.
// OutputSet keeps the phases, the set's files and its record; the intent
// record and the steps, from Begun to Named, are its SetNaming's
// (sets/set_naming.h). Every step answers an Outcome: a failure is the
// set's answer, never state kept beside it.
//
// The forward/back rule (RecoverSet): an intent record that nobody holds is
// carried FORWARD when its last step's final name holds the new file (its
// inode and stamp): every new file takes its name, the asides go. Else BACK:
// the new names go and the asides take their names again. Then the intent
// record goes, after a flush of the folder.
//
// Invariants
//   1. Under a set's names the folder holds the old set whole or the new set
//      whole, once any intent record left there is carried out.
//   2. No final name is given to a file before the file is on the disk
//      (temporary names are given before, so that an intent record can
//      name them), and no step is taken before its intent record's name is.
//   3. A file counts as exported (and the run exits 0) only when every name
//      of its set is on the disk.
//   4. One run at a time names a set: the intent name is taken without
//      replacing, and held locked while the run lives.
//   5. Nothing read from the folder is trusted: a record that lists a name
//      outside its own set, or an intent record that another user made or
//      that names anything but its own set's files in the program's own name
//      forms, is reported and touches nothing; recovery moves and removes
//      only regular files that are as the intent record says, and never
//      replaces a name.
//   6. No wait holds the naming lock: the clean-up after a signal takes it
//      whole, at once, and finds every set before its steps or after its end.
//   7. Every set that exists counts against the run's share of descriptors.
//   8. A status read answers there, absent or cannot tell (StatusOf); cannot
//      tell is never taken for absence: the set fails, or what it would
//      have moved or removed is left for the next run, and no wait for a
//      name to go loops on it.
// The code cites these by number where it keeps them.
//
// What the file system is assumed to do
//   - A rename within a folder is atomic; renameat2 with RENAME_NOREPLACE,
//     or else link(), refuses a name that exists (NFS and FUSE: link).
//   - fsync of a file puts its data and inode on the disk; fsync of the
//     folder puts its names there.
//   - Open-file-description locks are seen by every process (and by NFSv4
//     clients); where a FUSE mount grants every lock, a leftover counts as a
//     dead run's only when it was named kSettleSeconds ago.

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <sys/types.h>
#include <vector>

#include "failure.h"
#include "sets/folder_calls.h"
#include "sets/set_file.h"
#include "sets/set_intent.h"
#include "sets/set_naming.h"
#include "sets/set_record.h"

// What a set does with a set of its names that is there already: fail,
// replace it whole (--force), or keep it and write only what it lacks
// (--skip-existing: another run has written it).
enum class ExistingOutputs { Fail, Replace, Keep };

// What a run makes of one input's set (OutputSet::Decide).
struct SetDecision {
    enum class Kind { Write, Present, Refused };
    Kind kind = Kind::Write;
    std::vector<std::string> write;  // the outputs to make
    Failure why;                     // Refused: the file fails with this
};

// The files that one input gives, made in the output folder as a set: each is
// written into a temporary file that has no name, and only when every one is
// whole do they all get their names, then the set record; if one cannot,
// none keeps it, and files of those names from earlier runs are as they
// were. Runs that share the folder take turns at naming a set, and the set
// is the unit: never a mix of two runs' files. A run that is interrupted
// (SIGINT, SIGTERM, SIGHUP) leaves no temporary file and no part of a set
// behind; one killed outright, or a power cut, leaves an intent record that
// the next run into the folder carries out (RecoverSets).
class OutputSet {
public:
    // `folder` is an open descriptor of the output folder, which the set does
    // not close. `names`: every output this run gives the input (those it
    // writes and those it would keep). `existing` says what becomes of a set
    // of these names that is there as the set is made (--force replaces it),
    // or that another run names meanwhile (the set is then that run's). `calls` must
    // outlive the set; null: the system's.
    OutputSet(int folder, ExistingOutputs existing, InputIdentity input, std::string base, std::vector<std::string> names,
              FolderCalls* calls = nullptr);
    ~OutputSet();  // discards whatever was not committed

    // The set record as a decision found it: a run that finds it otherwise
    // once it holds the set decides again.
    struct RecordState {
        bool exists = false;
        FileStamp stamp;
        ino_t inode = 0;
        bool operator==(const RecordState&) const = default;
    };
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // What this run makes of the set, from the folder's set record and the
    // outputs' stamps alone (the input is not read): the outputs to write,
    // none (Present), or a refusal. While another run is naming the set, it
    // waits for that run first. Prepare decides again, holding the set,
    // from the folder as it is then: other runs name sets meanwhile.
    [[nodiscard]] SetDecision Decide();
    // A new file, empty, to be called `name`: its descriptor for writing.
    Outcome<int> Create(const std::string& name);
    // What the user was warned of about the input (damaged data kept, alpha
    // ignored): the set record keeps it.
    void Warn(std::string warning) { warning_ = std::move(warning); }
    // Says that the file of `fd` is whole: the system starts putting it on
    // the disk now, while other files are made, so that Commit waits less.
    void Written(int fd);
    // Writes each file to the disk and gives it its name, all or none. A
    // failure says what failed, with the name it failed on; or, when the set
    // was named but something was left behind, which file and why.
    Outcome<> Commit();
    // Commit in its three steps, so that sets ready at the same time share
    // one flush of the disk: Prepare decides and writes the set record and
    // intent record (false: nothing to name, FoundWhole()), Flush puts every
    // file of the set on the disk, and Name, only then, gives the names and
    // answers as Commit.
    Outcome<bool> Prepare();
    Outcome<> Flush();
    Outcome<> Name();
    // Name for sets prepared and flushed together: the folders they name
    // files in are flushed once for all of them, before their first steps
    // and after their last. Each set's answer, as Name's.
    static std::vector<Outcome<>> NameTogether(const std::vector<OutputSet*>& sets);
    // Commit found this input's set whole, named by another run meanwhile,
    // and left its own files out.
    bool FoundWhole() const { return foundWhole_; }

private:
    class Step;
    // The phases described at the top of this file.
    enum class Phase { Making, Prepared, Flushed, Begun, Stepped, Named, Whole, Failed };
    // Moves from `from` to `to`; in checked builds a move from any other
    // phase, or into one whose facts do not hold, stops the program.
    void Enter(Phase from, Phase to);
    // What does not hold of `phase`'s facts (null: they all hold).
    const char* PhaseFault(Phase phase) const;
    // Prepare's and Flush's work: true, prepared; false, found whole.
    Outcome<bool> PrepareSet();
    Outcome<> FlushSet();
    Outcome<> Plan(const SetDecision& decision);
    // Another run's set of this input is whole: this run's files go
    // (false, or what of them is left).
    Outcome<bool> LeaveToWholeSet();
    // How far naming went: Named, or Again when the set record changed
    // before this run held the set (it is decided anew, its files kept).
    enum class Naming { Named, Again };
    static bool Going(const Outcome<Naming>& naming) { return naming && *naming == Naming::Named; }
    // Naming in its phases, the caller holding the naming lock and flushing
    // the folder between them: the intent name taken and held, the steps,
    // and once the names are on the disk the asides and the intent record
    // removed.
    Outcome<Naming> BeginNaming();
    Outcome<Naming> TakeAndHoldIntent();
    Outcome<> TakeNamingSteps();
    Outcome<> RemoveAsides();
    Outcome<> EndNaming();
    // The folder's flush failed with `error`: before the steps (the set
    // fails, its intent name let go), or after them (`named`: the intent
    // record stays for the next run to complete the set).
    Failure Unflushed(int error, bool named);
    // The folder's flush after the asides' removal failed with `error`.
    Failure AsidesUnflushed(int error) const;
    static void FlushFolders(const std::vector<OutputSet*>& sets, std::vector<Outcome<Naming>>& naming, bool named);
    Outcome<Naming> NameSet();
    // The set's answer once naming has ended (what of this run's files is
    // left, said after a set that was named).
    Outcome<> Answer(const Outcome<Naming>& naming);
    // After Again: the set decided, written down and flushed again (false:
    // found whole).
    Outcome<bool> PrepareAgain();
    // Waits a moment for another run, the naming lock let go meanwhile.
    void Wait();
    [[nodiscard]] std::vector<Failure> Discard();

    int folder_;
    ExistingOutputs existing_;
    InputIdentity input_;
    std::string warning_;
    std::string base_;
    std::vector<std::string> names_;
    std::unique_ptr<FolderCalls> systemCalls_;  // when no calls were given
    FolderCalls* calls_;
    SetFolder made_;     // where the files are made
    SetNaming naming_;   // how they take their names
    std::shared_lock<std::shared_mutex>* held_ = nullptr;  // the naming lock, while a step or a group holds it
    std::vector<SetFile> files_;
    SetFile record_;  // the set record, made at commit
    RecordState recordBefore_;      // the set record as the decision found it
    const Outcome<RecordState> recordAtStart_;  // before this run made its files: --force replaces that set only
    bool foundWhole_ = false;
    Phase phase_ = Phase::Making;
};

// Why the outputs `names` cannot be made in the folder, found before anything
// is read or written: a name longer than the folder's file system allows, or
// a folder where an output would go.
Outcome<> CheckOutputNames(FolderCalls& calls, int folder, const std::vector<std::string>& names);

// Carries out what runs killed while naming left (their intent records) and
// removes the temporary files that ended runs left in the folder (killed
// outright, on any machine); a temporary file or intent that a running
// program holds stays, whatever machine or container it runs in. What could
// not be put right, a failure each. `calls` null: the system's.
std::vector<Failure> SweepLeftovers(int folder, FolderCalls* calls = nullptr);
// The temporary files alone, in a folder that holds the run's own files
// (--table, --failed) but maybe no set.
std::vector<Failure> SweepTemporaries(int folder, FolderCalls& calls);
