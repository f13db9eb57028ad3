// SPDX-License-Identifier: MIT
#include "sets/output_set.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <shared_mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "sets/set_intent.h"

namespace {

std::string SystemError(int error) { return std::strerror(error); }

#if defined(VEXLOR_SANITIZED) || !defined(NDEBUG)
constexpr bool kCheckedBuild = true;
#else
constexpr bool kCheckedBuild = false;
#endif

Outcome<OutputSet::RecordState> StateOf(FolderCalls& calls, int folder, const std::string& name) {
    const Outcome<Status> status = StatusOf(calls, folder, name);
    if (!status) return status.Why();
    if (!*status) return OutputSet::RecordState{};
    return OutputSet::RecordState{true, StampOf(**status), (*status)->st_ino};
}

// Why a file of the set's names that is there may not be replaced or
// removed: it is no regular file, or (`listed`) not the file its record
// lists. Success when it may be, or when there is none.
Outcome<> Movable(FolderCalls& calls, int folder, const std::string& name, const SetRecord::Output* listed) {
    const Outcome<Status> status = StatusOf(calls, folder, name);
    if (!status) return status.Why();
    if (!*status) return {};
    const struct stat& st = **status;
    if (!S_ISREG(st.st_mode)) {
        return Told(name, "is " + KindOfFile(st) + "; it is left as it is: move it away, then run again");
    }
    if (listed && !(StampOf(st) == listed->stamp)) {
        return Told(name, "is not the file its set record lists (changed since); it is left as it is: move it away, "
                           "then run again");
    }
    return {};
}

// The folder's set record of `base`, when there is one it can read. A
// record that lists a file of another name than its set's own is none this
// program wrote: a failure, and then nothing it lists is touched.
Outcome<std::optional<SetRecord>> ReadRecord(FolderCalls& calls, int folder, const std::string& base) {
    const std::string recordName = RecordName(base);
    if (Outcome<> movable = Movable(calls, folder, recordName, nullptr); !movable) return movable.Why();
    const Outcome<std::string> text = ReadSmallFile(calls, folder, recordName, 1 << 20);
    std::optional<SetRecord> record = text ? ParseRecord(*text) : std::nullopt;
    for (const SetRecord::Output& output : record ? record->outputs : std::vector<SetRecord::Output>{}) {
        if (!IsOutputOf(base, output.name)) {
            return Told(recordName, "lists " + Shortened(output.name) + ", which is no output of " + base +
                        ".*: this program did not write that record, and nothing it lists is touched; remove " + recordName +
                        ", then run again");
        }
    }
    return record;
}

// Whether `output` is in the folder as its record lists it.
Outcome<bool> Intact(FolderCalls& calls, int folder, const SetRecord::Output& output) {
    const Outcome<Status> status = StatusOf(calls, folder, output.name);
    if (!status) return status.Why();
    return *status && StampOf(**status) == output.stamp;
}

SetDecision Refused(Failure why) { return {SetDecision::Kind::Refused, {}, std::move(why)}; }
SetDecision Refused(std::string why) { return Refused(Said(std::move(why))); }

// Why a set is not named when another run's intent record for it cannot be carried out.
Failure NotCarriedOut(const std::string& intentName, const std::string& base, const Failure& problems) {
    Failure why{intentName, problems.error, "an earlier run's naming of " + base + ".* cannot be carried out"};
    AddTo(why, Text(problems));
    return why;
}

// The decision as the folder stands now.
SetDecision DecideNow(FolderCalls& calls, int folder, ExistingOutputs existing, const InputIdentity& input, const std::string& base,
                      const std::vector<std::string>& names) {
    const std::string recordName = RecordName(base);
    const Outcome<std::optional<SetRecord>> read = ReadRecord(calls, folder, base);
    if (!read) return Refused(read.Why());
    const std::optional<SetRecord>& record = *read;
    if (existing == ExistingOutputs::Replace) {
        // What --force replaces, and what it removes of another input's set,
        // is regular files only, and those as their record lists them.
        for (const std::string& name : names) {
            if (Outcome<> movable = Movable(calls, folder, name, nullptr); !movable) return Refused(movable.Why());
        }
        for (const SetRecord::Output& output : record && !SameInput(record->input, input) ? record->outputs : std::vector<SetRecord::Output>{}) {
            if (std::find(names.begin(), names.end(), output.name) != names.end()) continue;  // looked at above
            if (Outcome<> movable = Movable(calls, folder, output.name, &output); !movable) return Refused(movable.Why());
        }
        return {SetDecision::Kind::Write, names, {}};
    }
    if (!record) {
        const Outcome<bool> exists = ExistsInFolder(calls, folder, recordName);
        if (!exists) return Refused(exists.Why());
        if (*exists) return Refused(recordName + ": not a set record this program can read; --force replaces the set");
    }
    if (record && !SameInput(record->input, input)) {
        if (record->input.name == input.name) {
            return Refused("the outputs " + base + ".* were made from this file as it was before it changed (" +
                           recordName + "); --force replaces them");
        }
        return Refused("the outputs " + base + ".* were made from " + Shortened(record->input.name) + ", not from this file (" +
                       recordName + "); --force replaces them");
    }
    SetDecision decision;
    for (const std::string& name : names) {
        const SetRecord::Output* listed = record ? record->Find(name) : nullptr;
        if (existing == ExistingOutputs::Keep && listed) {
            const Outcome<bool> intact = Intact(calls, folder, *listed);
            if (!intact) return Refused(intact.Why());
            if (*intact) continue;
        }
        const Outcome<bool> exists = ExistsInFolder(calls, folder, name);
        if (!exists) return Refused(exists.Why());
        if (*exists) {
            if (existing == ExistingOutputs::Fail) return Refused(name + " exists; --force replaces it, --skip-existing keeps it");
            if (listed) return Refused(name + " is not the file its set record lists (changed since); --force replaces it");
            return Refused(name + " exists, but no set record says what it was made from; --force replaces it");
        }
        decision.write.push_back(name);
    }
    if (decision.write.empty()) decision.kind = SetDecision::Kind::Present;
    return decision;
}

// The decision, once no other run is naming the set (`pause` between looks).
SetDecision DecideSet(int folder, ExistingOutputs existing, const InputIdentity& input, const std::string& base,
                      const std::vector<std::string>& names, FolderCalls& calls, const Pause& pause) {
    const std::string recordName = RecordName(base), intentName = IntentName(recordName);
    for (;;) {
        // A set half named by another run is no reason to refuse: wait for
        // that run, or carry out what it left, before looking.
        const Outcome<Recovery> recovery = AwaitSet(folder, intentName, calls, pause);
        if (!recovery) return Refused(NotCarriedOut(intentName, base, recovery.Why()));
        if (*recovery == Recovery::Held) return Refused(HeldTooLong(base));
        if (*recovery == Recovery::Done) continue;
        const Outcome<OutputSet::RecordState> before = StateOf(calls, folder, recordName);
        if (!before) return Refused(before.Why());
        const SetDecision decision = DecideNow(calls, folder, existing, input, base, names);
        if (decision.kind != SetDecision::Kind::Refused) return decision;
        // A refusal stands only if no run began or ended naming the set
        // while this one looked; one that cannot be told stands too.
        const Outcome<bool> naming = ExistsInFolder(calls, folder, intentName);
        const Outcome<OutputSet::RecordState> after = StateOf(calls, folder, recordName);
        if (!naming || !after || (!*naming && *after == *before)) return decision;
    }
}

}  // namespace

// The naming lock held through one step of the set: Create, Prepare, or
// naming. Its waits for other runs let it go (Wait), so that a signal is
// answered at once.
class OutputSet::Step {
public:
    explicit Step(OutputSet& set) : set_(set), naming_(NamingLock()) { set_.held_ = &naming_; }
    ~Step() { set_.held_ = nullptr; }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    OutputSet& set_;
    std::shared_lock<std::shared_mutex> naming_;
};

const char* OutputSet::PhaseFault(Phase phase) const {
    const auto named = [](const SetFile& file) { return file.fd >= 0 && !file.temporary.empty(); };
    const bool filesNamed = std::all_of(files_.begin(), files_.end(), named) && named(record_) && named(intent_);
    const bool flushed = std::all_of(files_.begin(), files_.end(), [](const SetFile& file) { return file.flushed; }) &&
                         record_.flushed && intent_.flushed;
    const bool planned = !steps_.empty() && steps_.back().final == RecordName(base_);
    switch (phase) {
        case Phase::Making: return intentPending_ ? "an intent name is pending" : nullptr;
        case Phase::Prepared:
            if (!filesNamed) return "a file, the record or the intent is not open under a temporary name";
            if (!planned) return "no step names the record last";
            return failure_ ? "it has failed" : nullptr;
        case Phase::Flushed:
            if (const char* fault = PhaseFault(Phase::Prepared)) return fault;
            return flushed ? nullptr : "a file is not flushed";
        case Phase::Begun:
            if (const char* fault = PhaseFault(Phase::Flushed)) return fault;
            if (!held_) return "the naming lock is not held";
            return intentPending_ ? nullptr : "no intent name is pending";
        case Phase::Stepped:
            if (!held_) return "the naming lock is not held";
            if (intentPending_) return "an intent name is pending";
            return failure_ ? "it has failed" : nullptr;
        case Phase::Named: return intentPending_ ? "an intent name is pending" : nullptr;
        case Phase::Whole: return files_.empty() ? nullptr : "files are left";
        case Phase::Failed: return failure_ ? nullptr : "no failure says why";
    }
    return nullptr;
}

void OutputSet::Enter(Phase from, Phase to) {
    if (!kCheckedBuild) {
        phase_ = to;
        return;
    }
    const char* fault = phase_ != from ? "no such transition" : PhaseFault(to);
    if (fault) {
        std::fprintf(stderr, "vexlor-export: %s.*: the set went to phase %d from phase %d (expected %d): %s\n", base_.c_str(),
                     static_cast<int>(to), static_cast<int>(phase_), static_cast<int>(from), fault);
        std::abort();
    }
    phase_ = to;
}

void OutputSet::Wait() {
    held_->unlock();
    calls_->WaitForOtherRun();
    held_->lock();
}

OutputSet::OutputSet(int folder, ExistingOutputs existing, InputIdentity input, std::string base,
                     std::vector<std::string> names, FolderCalls* calls)
    : folder_(folder),
      existing_(existing),
      input_(std::move(input)),
      base_(std::move(base)),
      names_(std::move(names)),
      systemCalls_(calls ? nullptr : std::make_unique<FolderCalls>()),
      calls_(calls ? calls : systemCalls_.get()),
      made_(folder, *calls_, [this] { Wait(); }),
      recordAtStart_(StateOf(*calls_, folder, RecordName(base_))) {}

// What cannot be removed here, the next run's sweep takes.
OutputSet::~OutputSet() { static_cast<void>(Discard()); }

void OutputSet::Note(const std::string& what, const std::string& more) {
    if (failure_) {
        AddTo(*failure_, more);
    } else {
        failure_ = Failure{what, 0, more};
    }
}

void OutputSet::NoteLeftovers(const std::vector<Failure>& left) {
    if (!left.empty()) Note(base_ + ".*", Text(Joined(left)));
}

// Every file of the set, its record and intent discarded.
std::vector<Failure> OutputSet::Discard() {
    std::vector<Failure> left;
    for (SetFile& file : files_) made_.Discard(file, left);
    made_.Discard(record_, left);
    made_.Discard(intent_, left);
    files_.clear();
    return left;
}

void OutputSet::Fail(const std::string& name, int error, std::string words) {
    failure_ = Failure{name, error, std::move(words)};
}

void OutputSet::NamingFailure(const std::string& name, int error) {
    if (error == EEXIST) {
        Fail(name, error, "exists; --force replaces it");
    } else if (error == ENOTSUP) {
        Fail(name, error,
             "the output folder can neither rename without replacing nor link files, so a set cannot be named there safely");
    } else {
        Fail(name, error);
    }
}

SetDecision OutputSet::Decide() { return DecideSet(folder_, existing_, input_, base_, names_, *calls_, {}); }

Outcome<int> OutputSet::Create(const std::string& name) {
    SetFile file;
    file.name = name;
    Enter(Phase::Making, Phase::Making);
    const Step step(*this);
    if (Outcome<> made = made_.Make(file); !made) return made.Why();
    files_.push_back(std::move(file));
    return files_.back().fd;
}

void OutputSet::Written(int fd) {
    // Only a start: Commit's fsync still waits for the data and the inode.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool OutputSet::TakeIntentName(const std::string& intentName) {
    for (;;) {
        const Outcome<> named = NameWithoutReplacing(*calls_, folder_, intent_.temporary, intentName);
        if (named) return true;
        if (named.Why().error != EEXIST) {
            NamingFailure(RecordName(base_), named.Why().error);
            return false;
        }
        // Another run's: wait while it names the set; carry it out first if
        // that run has ended.
        const Outcome<Recovery> recovery = AwaitSet(folder_, intentName, *calls_, Pause([this] { Wait(); }));
        if (!recovery) {
            failure_ = NotCarriedOut(intentName, base_, recovery.Why());
            return false;
        }
        if (*recovery == Recovery::Held) {
            failure_ = Said(HeldTooLong(base_));
            return false;
        }
    }
}

// Locks the intent record through its name, as other runs find it: where a
// link gave the name, that name can be a file of its own to locks (FUSE
// keeps them apart). Again when another run took it up meanwhile, as a
// dead run's: nothing is named yet, so it was only removed. Failed, with
// the intent record removed, when it cannot be held.
OutputSet::Naming OutputSet::HoldIntentByName() {
    // Where the name is the same file, the temporary's lock would keep this
    // run's out.
    const bool unlocked = Unlock(*calls_, intent_.fd);
    const int fd = !unlocked ? -1 : calls_->OpenNamed(folder_, intent_.name.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    const int error = errno;
    const Outcome<JustNamed> lookedAt =
        fd < 0 ? Outcome<JustNamed>(JustNamed::Gone) : LockJustNamed(*calls_, folder_, intent_.name, fd, [this] { Wait(); });
    if (!lookedAt) {
        // Whose the name is cannot be told: the next run's sweep decides.
        CloseUnlocked(*calls_, fd);
        failure_ = About(RecordName(base_), lookedAt.Why());
        return Naming::Failed;
    }
    const JustNamed locked = *lookedAt;
    if (locked == JustNamed::Locked) {
        ::close(intent_.fd);
        intent_.fd = fd;
        return Naming::Named;
    }
    if (fd >= 0) CloseUnlocked(*calls_, fd);
    if (unlocked && locked == JustNamed::Gone && (fd >= 0 || error == ENOENT)) return Naming::Again;
    // Removed only when it is surely this run's; else the next run's sweep decides.
    if (const Outcome<bool> ours = Names(*calls_, folder_, intent_.name, intent_.fd); ours && *ours) {
        calls_->Unlinkat(folder_, intent_.name.c_str());
    }
    if (locked == JustNamed::Blocked) {
        failure_ = Said(HeldByAnotherProcess(intent_.name));
    } else {
        Fail(intent_.name, error);
    }
    return Naming::Failed;
}

// The steps of naming the set as `decision` (taken before this run held
// the set) says, and its set record and intent record, written.
bool OutputSet::Plan(const SetDecision& decision) {
    const RecordState& recordBefore = recordBefore_;
    const std::string recordName = RecordName(base_);
    const Outcome<std::optional<SetRecord>> read =
        recordBefore.exists ? ReadRecord(*calls_, folder_, base_) : Outcome<std::optional<SetRecord>>(std::nullopt);
    if (!read) {
        failure_ = read.Why();
        return false;
    }
    const std::optional<SetRecord>& earlier = *read;
    const bool sameInput = earlier && SameInput(earlier->input, input_);

    std::vector<NamingStep> steps;
    SetRecord record{input_, {}, warning_};
    // What the earlier record lists and this run leaves as it is stays in
    // the set; an earlier set of another input goes whole.
    if (earlier) {
        for (const SetRecord::Output& output : earlier->outputs) {
            if (std::find(decision.write.begin(), decision.write.end(), output.name) != decision.write.end()) continue;
            if (sameInput) {
                record.outputs.push_back(output);
            } else {
                const Outcome<bool> exists = ExistsInFolder(*calls_, folder_, output.name);
                if (!exists) {
                    failure_ = exists.Why();
                    return false;
                }
                if (!*exists) continue;
                if (Outcome<> movable = Movable(*calls_, folder_, output.name, &output); !movable) {
                    failure_ = movable.Why();
                    return false;
                }
                steps.push_back({{}, RandomName(HiddenKind::kAside), output.name, {}, 0});
            }
        }
    }
    for (const std::string& name : decision.write) {
        const auto file = std::find_if(files_.begin(), files_.end(), [&](const SetFile& f) { return f.name == name; });
        if (file == files_.end()) {
            Fail(name, ENOENT, "gone while this file was exported; run again to write it");
            return false;
        }
        struct stat st {};
        if (calls_->Fstat(file->fd, &st) != 0) {
            Fail(name, errno);
            return false;
        }
        if (Outcome<> movable = Movable(*calls_, folder_, name, nullptr); !movable) {
            failure_ = movable.Why();
            return false;
        }
        const Outcome<bool> exists = ExistsInFolder(*calls_, folder_, name);
        if (!exists) {
            failure_ = exists.Why();
            return false;
        }
        record.outputs.push_back({name, StampOf(st)});
        steps.push_back({file->temporary, *exists ? RandomName(HiddenKind::kAside) : std::string(), name, StampOf(st), st.st_ino});
    }

    record_ = SetFile{};
    record_.name = recordName;
    intent_ = SetFile{};
    intent_.name = IntentName(recordName);
    if (Outcome<> made = made_.MakeHolding(record_, FormatRecord(record)); !made) {
        failure_ = made.Why();
        return false;
    }
    struct stat st {};
    if (calls_->Fstat(record_.fd, &st) != 0) {
        Fail(recordName, errno);
        return false;
    }
    steps.push_back({record_.temporary, recordBefore.exists ? RandomName(HiddenKind::kAside) : std::string(), recordName, StampOf(st),
                     st.st_ino});
    if (Outcome<> made = made_.MakeHolding(intent_, FormatIntent(steps)); !made) {
        failure_ = made.Why();
        return false;
    }
    steps_ = std::move(steps);
    return true;
}

OutputSet::Naming OutputSet::BeginNaming() {
    const Naming naming = TakeAndHoldIntent();
    Enter(Phase::Flushed, naming == Naming::Named ? Phase::Begun : naming == Naming::Again ? Phase::Making : Phase::Failed);
    return naming;
}

// Takes and holds the set's intent name, unless the set record changed
// before this run held the set (Again: it is to be decided again). Named:
// the steps may be taken, once the folder is flushed.
OutputSet::Naming OutputSet::TakeAndHoldIntent() {
    const std::string recordName = RecordName(base_);
    // Invariant 4: taken without replacing, waiting for another run's.
    if (!TakeIntentName(intent_.name)) return Naming::Failed;
    // Until the first step, should a signal come while this run waits (for
    // its own lock, or for another set of its group), the intent record
    // goes with the temporaries.
    intentPending_ = std::make_unique<PendingName>(folder_, intent_.name);
    if (const Naming held = HoldIntentByName(); held != Naming::Named) {
        intentPending_.reset();
        return held;
    }
    // From here the intent name is this run's, until it removes it.
    const Outcome<RecordState> now = StateOf(*calls_, folder_, recordName);
    if (!now) {
        intentPending_.reset();
        failure_ = now.Why();
        LetGo();
        return Naming::Failed;
    }
    if (*now != recordBefore_) {
        // Another run named the set meanwhile: it is made again.
        intentPending_.reset();
        return LetGo() ? Naming::Again : Naming::Failed;
    }
    return Naming::Named;
}

bool OutputSet::LetGo() {
    if (calls_->Unlinkat(folder_, intent_.name.c_str()) == 0) return true;
    Note({}, Text(LeftForTheNextRun(intent_.name, errno)));
    return false;
}

void OutputSet::Unflushed(int error, bool named) {
    if (named) {
        // The set is whole in the folder, maybe not yet on the disk: its
        // intent record stays for the next run to complete it (invariant 3:
        // the file does not count as exported).
        Fail(base_ + ".*", error,
             "named, but the folder could not be put on the disk: " + SystemError(error) + "; " + intent_.name +
                 " is left (the next run into the folder completes the set)");
        Enter(Phase::Stepped, Phase::Named);
        return;
    }
    intentPending_.reset();
    Fail(RecordName(base_), error);
    Enter(Phase::Begun, Phase::Failed);
    LetGo();
}

bool OutputSet::TakeNamingSteps() {
    intentPending_.reset();
    // Invariant 2: the intent record's name is on the disk (the caller
    // flushed the folder), and every file is.
    const Outcome<> stepped = TakeSteps(*calls_, folder_, steps_);
    if (stepped) {
        Enter(Phase::Begun, Phase::Stepped);
        return true;
    }
    NamingFailure(stepped.Why().what, stepped.Why().error);
    Enter(Phase::Begun, Phase::Failed);
    // Invariant 1: what was named is taken back.
    const std::vector<Failure> left = RollBack(*calls_, folder_, steps_);
    for (const Failure& problem : left) AddTo(*failure_, Text(problem));
    if (left.empty()) {
        LetGo();
    } else {
        failure_->words += " (the next run into the folder puts the earlier files back)";
    }
    return false;
}

bool OutputSet::RemoveAsides() {
    Enter(Phase::Stepped, Phase::Named);
    const std::vector<Failure> left = Finish(*calls_, folder_, steps_);
    for (const Failure& problem : left) Note(base_ + ".*", (failure_ ? "" : "named, but ") + Text(problem));
    if (left.empty()) return true;
    failure_->words += " (the next run into the folder removes what is left)";
    return false;
}

bool OutputSet::HadAsides() const {
    return std::any_of(steps_.begin(), steps_.end(), [](const NamingStep& step) { return !step.aside.empty(); });
}

void OutputSet::AsidesUnflushed(int error) {
    Note(base_ + ".*", "named, but " + intent_.name + " is left: the folder could not be put on the disk: " + SystemError(error) +
                           " (the next run into the folder removes it)");
}

void OutputSet::EndNaming() {
    if (!RemoveAsides()) return;
    // The asides' removal on the disk before the intent record's: else a
    // power cut could keep an aside that no record names any more, and that
    // no sweep takes. Only a set that replaced files has asides.
    if (HadAsides() && calls_->Fsync(folder_) != 0) {
        AsidesUnflushed(errno);
        return;
    }
    LetGo();
}

// Names the set as planned: the intent record's name on the disk before the
// first step, so that after a power cut it is there to carry the naming out
// or back; every name on the disk before the asides and the intent record
// go, and before the set counts as exported.
OutputSet::Naming OutputSet::NameSet() {
    if (const Naming begun = BeginNaming(); begun != Naming::Named) return begun;
    if (calls_->Fsync(folder_) != 0) {
        Unflushed(errno, false);
        return Naming::Failed;
    }
    if (!TakeNamingSteps()) return Naming::Failed;
    if (calls_->Fsync(folder_) != 0) {
        Unflushed(errno, true);
        return Naming::Named;
    }
    EndNaming();
    return Naming::Named;
}

Outcome<bool> OutputSet::Prepare() {
    const bool prepared = PrepareSet();
    Enter(Phase::Making, prepared ? Phase::Prepared : foundWhole_ ? Phase::Whole : Phase::Failed);
    if (failure_) return *failure_;
    return prepared;
}

bool OutputSet::PrepareSet() {
    const Step step(*this);
    failure_.reset();
    // Named temporaries, pending: an intent record can name them.
    for (SetFile& file : files_) {
        if (file.temporary.empty()) {
            if (Outcome<> named = made_.NameTemporary(file); !named) {
                failure_ = named.Why();
                return false;
            }
        }
    }
    for (;;) {
        // The decision holds while the set record stays as it was before it.
        const Outcome<RecordState> before = StateOf(*calls_, folder_, RecordName(base_));
        if (!before) {
            failure_ = before.Why();
            return false;
        }
        recordBefore_ = *before;
        const SetDecision decision = DecideSet(folder_, existing_, input_, base_, names_, *calls_, [this] { Wait(); });
        const Outcome<RecordState> after = StateOf(*calls_, folder_, RecordName(base_));
        if (!after || !recordAtStart_) {
            failure_ = !after ? after.Why() : recordAtStart_.Why();
            return false;
        }
        if (*after != recordBefore_) continue;
        if (existing_ == ExistingOutputs::Replace && recordBefore_ != *recordAtStart_) {
            // Another run named the set while this one made its files: the
            // set is that run's, never a mix.
            const Outcome<std::optional<SetRecord>> read = ReadRecord(*calls_, folder_, base_);
            const std::optional<SetRecord> record = read ? *read : std::nullopt;
            if (record && SameInput(record->input, input_)) {
                foundWhole_ = true;
                NoteLeftovers(Discard());
            } else {
                failure_ = Said("another run named " + base_ + ".* meanwhile" +
                                (record ? ", from " + Shortened(record->input.name) : std::string()) + "; that set stays");
            }
            return false;
        }
        if (decision.kind == SetDecision::Kind::Refused) {
            failure_ = decision.why;
            return false;
        }
        if (decision.kind == SetDecision::Kind::Present) {
            foundWhole_ = true;
            NoteLeftovers(Discard());
            return false;
        }
        return Plan(decision);
    }
}

Outcome<> OutputSet::Flush() {
    const bool flushed = FlushSet();
    Enter(Phase::Prepared, flushed ? Phase::Flushed : Phase::Failed);
    if (!flushed) return *failure_;
    return {};
}

bool OutputSet::FlushSet() {
    // Without the naming lock: nothing is named here, and a slow disk must
    // not keep a signal waiting.
    const auto flush = [this](SetFile& file, SetFolder::Mode mode) {
        Outcome<> flushed = made_.Flush(file, mode);
        if (!flushed) failure_ = flushed.Why();
        return static_cast<bool>(flushed);
    };
    for (SetFile& file : files_) {
        if (!flush(file, SetFolder::Mode::Finished)) return false;
    }
    return flush(record_, SetFolder::Mode::Finished) && flush(intent_, SetFolder::Mode::Private);
}

Outcome<> OutputSet::Answer(Naming naming) {
    if (naming == Naming::Named) {
        if (const std::vector<Failure> left = Discard(); !left.empty()) {
            Note(base_ + ".*", (failure_ ? "" : "named, but ") + Text(Joined(left)));
        }
    }
    if (failure_) return *failure_;
    return {};
}

Outcome<> OutputSet::Name() {
    for (;;) {
        Naming naming;
        {
            const Step step(*this);
            naming = NameSet();
        }
        if (naming != Naming::Again) return Answer(naming);
        const Outcome<bool> again = PrepareAgain();
        if (!again) return again.Why();
        if (!*again) return {};
    }
}

Outcome<bool> OutputSet::PrepareAgain() {
    // This run's record and intent go; its files stay, to be named as the
    // set is decided again.
    std::vector<Failure> left;
    made_.Discard(record_, left);
    made_.Discard(intent_, left);
    NoteLeftovers(left);
    const Outcome<bool> prepared = Prepare();
    if (!prepared || !*prepared) return prepared;
    if (Outcome<> flushed = Flush(); !flushed) return flushed.Why();
    return true;
}

void OutputSet::FlushFolders(const std::vector<OutputSet*>& sets, std::vector<bool>& going, bool named) {
    std::map<int, int> flushed;  // folder -> 0, or why its flush failed
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (!going[i]) continue;
        OutputSet& set = *sets[i];
        const auto [at, first] = flushed.emplace(set.folder_, 0);
        if (first && set.calls_->Fsync(set.folder_) != 0) at->second = errno;
        if (at->second == 0) continue;
        set.Unflushed(at->second, named);
        going[i] = false;
    }
}

std::vector<Outcome<>> OutputSet::NameTogether(const std::vector<OutputSet*>& sets) {
    std::vector<Naming> naming(sets.size(), Naming::Failed);
    {
        // One hold of the naming lock for the group: a signal finds every
        // set of it before its steps or after its end.
        std::shared_lock<std::shared_mutex> group(NamingLock());
        std::vector<bool> going(sets.size());
        for (std::size_t i = 0; i < sets.size(); ++i) {
            sets[i]->held_ = &group;
            naming[i] = sets[i]->BeginNaming();
            going[i] = naming[i] == Naming::Named;
        }
        FlushFolders(sets, going, false);
        for (std::size_t i = 0; i < sets.size(); ++i) {
            if (!going[i]) {
                if (naming[i] == Naming::Named) naming[i] = Naming::Failed;
            } else if (!sets[i]->TakeNamingSteps()) {
                going[i] = false;
                naming[i] = Naming::Failed;
            }
        }
        FlushFolders(sets, going, true);
        // The asides go, then one flush of each folder where any went, then
        // the intent records.
        std::map<int, int> flushed;  // folder -> 0, or why its flush failed
        for (std::size_t i = 0; i < sets.size(); ++i) {
            going[i] = going[i] && sets[i]->RemoveAsides();
            if (!going[i] || !sets[i]->HadAsides()) continue;
            const auto [at, first] = flushed.emplace(sets[i]->folder_, 0);
            if (first && sets[i]->calls_->Fsync(sets[i]->folder_) != 0) at->second = errno;
        }
        for (std::size_t i = 0; i < sets.size(); ++i) {
            const auto unflushed = flushed.find(sets[i]->folder_);
            if (going[i] && sets[i]->HadAsides() && unflushed->second != 0) {
                sets[i]->AsidesUnflushed(unflushed->second);
            } else if (going[i]) {
                sets[i]->LetGo();
            }
            sets[i]->held_ = nullptr;
        }
    }
    std::vector<Outcome<>> answers;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        OutputSet& set = *sets[i];
        if (naming[i] != Naming::Again) {
            answers.push_back(set.Answer(naming[i]));
            continue;
        }
        const Outcome<bool> again = set.PrepareAgain();
        answers.push_back(!again ? Outcome<>(again.Why()) : *again ? set.Name() : Outcome<>());
    }
    return answers;
}

Outcome<> OutputSet::Commit() {
    const Outcome<bool> prepared = Prepare();
    if (!prepared) return prepared.Why();
    if (!*prepared) return {};
    if (Outcome<> flushed = Flush(); !flushed) return flushed;
    return Name();
}

Outcome<> CheckOutputNames(FolderCalls& calls, int folder, const std::vector<std::string>& names) {
    const long longest = ::fpathconf(folder, _PC_NAME_MAX);
    for (const std::string& name : names) {
        if (longest > 0 && name.size() > static_cast<std::size_t>(longest)) {
            return Failure{name, ENAMETOOLONG,
                           SystemError(ENAMETOOLONG) + " (the output folder takes names of up to " + std::to_string(longest) +
                               " bytes)"};
        }
        const Outcome<Status> status = StatusOf(calls, folder, name);
        if (!status) return status.Why();
        if (*status && S_ISDIR((*status)->st_mode)) return Failure{name, EISDIR, {}};
    }
    return {};
}

std::vector<Failure> SweepLeftovers(int folder, FolderCalls* given) {
    FolderCalls system;
    FolderCalls& calls = given ? *given : system;
    std::vector<Failure> problems = RecoverSets(folder, calls);
    for (Failure& problem : SweepTemporaries(folder, calls)) problems.push_back(std::move(problem));
    return problems;
}

std::vector<Failure> SweepTemporaries(int folder, FolderCalls& calls) {
    std::vector<Failure> problems;
    const Outcome<std::vector<std::string>> names = NamesInFolder(calls, folder, IsTemporaryName);
    if (!names) return {names.Why()};
    for (const std::string& name : *names) {
        const Outcome<Status> status = StatusOf(calls, folder, name);
        if (!status) {
            problems.push_back(status.Why());
            continue;
        }
        if (*status && !S_ISREG((*status)->st_mode)) {
            // Never opened: a FIFO would keep the sweep waiting.
            problems.push_back(Told(name, "is " + KindOfFile(**status) +
                                    ", which this program never makes; it is left as it is: remove it"));
            continue;
        }
        const int fd = calls.OpenNamed(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        // Nobody holds it, and the name is still the file locked here.
        const auto named = [&] {
            const Outcome<bool> still = Names(calls, folder, name, fd);
            return still && *still;
        };
        if (LockWhole(calls, fd) && named() && Abandoned(calls, folder, name, fd, NamedAt::Modification)) {
            calls.Unlinkat(folder, name.c_str());
        }
        CloseUnlocked(calls, fd);
    }
    return problems;
}
