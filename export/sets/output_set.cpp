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
#include "sets/set_naming.h"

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
    const SetFile& intent = naming_.Intent();
    const auto named = [](const SetFile& file) { return file.fd >= 0 && !file.temporary.empty(); };
    const bool filesNamed = std::all_of(files_.begin(), files_.end(), named) && named(record_) && named(intent);
    const bool flushed = std::all_of(files_.begin(), files_.end(), [](const SetFile& file) { return file.flushed; }) &&
                         record_.flushed && intent.flushed;
    const std::vector<NamingStep>& steps = naming_.Steps();
    const bool planned = !steps.empty() && steps.back().final == RecordName(base_);
    switch (phase) {
        case Phase::Making: return naming_.Pending() ? "an intent name is pending" : nullptr;
        case Phase::Prepared:
            if (!filesNamed) return "a file, the record or the intent is not open under a temporary name";
            return planned ? nullptr : "no step names the record last";
        case Phase::Flushed:
            if (const char* fault = PhaseFault(Phase::Prepared)) return fault;
            return flushed ? nullptr : "a file is not flushed";
        case Phase::Begun:
            if (const char* fault = PhaseFault(Phase::Flushed)) return fault;
            if (!held_) return "the naming lock is not held";
            return naming_.Pending() ? nullptr : "no intent name is pending";
        case Phase::Stepped:
            if (!held_) return "the naming lock is not held";
            return naming_.Pending() ? "an intent name is pending" : nullptr;
        case Phase::Named: return naming_.Pending() ? "an intent name is pending" : nullptr;
        case Phase::Whole: return files_.empty() ? nullptr : "files are left";
        case Phase::Failed: return naming_.Pending() ? "an intent name is pending" : nullptr;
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
      naming_(folder, *calls_, base_, [this] { Wait(); }),
      recordAtStart_(StateOf(*calls_, folder, RecordName(base_))) {}

// What cannot be removed here, the next run's sweep takes.
OutputSet::~OutputSet() { static_cast<void>(Discard()); }

// Every file of the set, its record and intent discarded.
std::vector<Failure> OutputSet::Discard() {
    std::vector<Failure> left;
    for (SetFile& file : files_) made_.Discard(file, left);
    made_.Discard(record_, left);
    made_.Discard(naming_.Intent(), left);
    files_.clear();
    return left;
}

Outcome<bool> OutputSet::LeaveToWholeSet() {
    foundWhole_ = true;
    if (const std::vector<Failure> left = Discard(); !left.empty()) return Failure{base_ + ".*", 0, Text(Joined(left))};
    return false;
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

// The steps of naming the set as `decision` (taken before this run held
// the set) says, and its set record and intent record, written.
Outcome<> OutputSet::Plan(const SetDecision& decision) {
    const std::string recordName = RecordName(base_);
    const Outcome<std::optional<SetRecord>> read =
        recordBefore_.exists ? ReadRecord(*calls_, folder_, base_) : Outcome<std::optional<SetRecord>>(std::nullopt);
    if (!read) return read.Why();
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
                continue;
            }
            const Outcome<bool> exists = ExistsInFolder(*calls_, folder_, output.name);
            if (!exists) return exists.Why();
            if (!*exists) continue;
            if (Outcome<> movable = Movable(*calls_, folder_, output.name, &output); !movable) return movable;
            steps.push_back({{}, RandomName(HiddenKind::kAside), output.name, {}, 0});
        }
    }
    for (const std::string& name : decision.write) {
        const auto file = std::find_if(files_.begin(), files_.end(), [&](const SetFile& f) { return f.name == name; });
        if (file == files_.end()) return Failure{name, ENOENT, "gone while this file was exported; run again to write it"};
        struct stat st {};
        if (calls_->Fstat(file->fd, &st) != 0) return Failure{name, errno, {}};
        if (Outcome<> movable = Movable(*calls_, folder_, name, nullptr); !movable) return movable;
        const Outcome<bool> exists = ExistsInFolder(*calls_, folder_, name);
        if (!exists) return exists.Why();
        record.outputs.push_back({name, StampOf(st)});
        steps.push_back({file->temporary, *exists ? RandomName(HiddenKind::kAside) : std::string(), name, StampOf(st), st.st_ino});
    }

    record_ = SetFile{};
    record_.name = recordName;
    SetFile& intent = naming_.Intent();
    intent = SetFile{};
    intent.name = IntentName(recordName);
    if (Outcome<> made = made_.MakeHolding(record_, FormatRecord(record)); !made) return made;
    struct stat st {};
    if (calls_->Fstat(record_.fd, &st) != 0) return Failure{recordName, errno, {}};
    steps.push_back({record_.temporary, recordBefore_.exists ? RandomName(HiddenKind::kAside) : std::string(), recordName,
                     StampOf(st), st.st_ino});
    if (Outcome<> made = made_.MakeHolding(intent, FormatIntent(steps)); !made) return made;
    naming_.Plan(std::move(steps));
    return {};
}

Outcome<OutputSet::Naming> OutputSet::BeginNaming() {
    const Outcome<Naming> naming = TakeAndHoldIntent();
    Enter(Phase::Flushed, !naming ? Phase::Failed : *naming == Naming::Named ? Phase::Begun : Phase::Making);
    return naming;
}

// Takes and holds the set's intent name, unless the set record changed
// before this run held the set (Again: it is to be decided again). Named:
// the steps may be taken, once the folder is flushed.
Outcome<OutputSet::Naming> OutputSet::TakeAndHoldIntent() {
    const Outcome<SetNaming::Held> held = naming_.Hold();
    if (!held) return held.Why();
    if (*held == SetNaming::Held::Gone) return Naming::Again;
    // From here the intent name is this run's, until it removes it.
    const Outcome<RecordState> now = StateOf(*calls_, folder_, RecordName(base_));
    if (!now) {
        naming_.Abandon();
        return With(now.Why(), naming_.LetGo());
    }
    if (*now != recordBefore_) {
        // Another run named the set meanwhile: it is made again.
        naming_.Abandon();
        if (Outcome<> gone = naming_.LetGo(); !gone) return gone.Why();
        return Naming::Again;
    }
    return Naming::Named;
}

Failure OutputSet::Unflushed(int error, bool named) {
    if (named) {
        // The set is whole in the folder, maybe not yet on the disk: its
        // intent record stays for the next run to complete it (invariant 3:
        // the file does not count as exported).
        Enter(Phase::Stepped, Phase::Named);
        return Failure{base_ + ".*", error,
                       "named, but the folder could not be put on the disk: " + SystemError(error) + "; " +
                           naming_.Intent().name + " is left (the next run into the folder completes the set)"};
    }
    naming_.Abandon();
    Enter(Phase::Begun, Phase::Failed);
    return With(Failure{RecordName(base_), error, {}}, naming_.LetGo());
}

Outcome<> OutputSet::TakeNamingSteps() {
    Outcome<> stepped = naming_.TakeSteps();
    Enter(Phase::Begun, stepped ? Phase::Stepped : Phase::Failed);
    return stepped;
}

Outcome<> OutputSet::RemoveAsides() {
    Enter(Phase::Stepped, Phase::Named);
    return naming_.RemoveAsides();
}

Failure OutputSet::AsidesUnflushed(int error) const {
    return Failure{base_ + ".*", 0,
                   "named, but " + naming_.Intent().name + " is left: the folder could not be put on the disk: " +
                       SystemError(error) + " (the next run into the folder removes it)"};
}

Outcome<> OutputSet::EndNaming() {
    if (Outcome<> removed = RemoveAsides(); !removed) return removed;
    // The asides' removal on the disk before the intent record's: else a
    // power cut could keep an aside that no record names any more, and that
    // no sweep takes. Only a set that replaced files has asides.
    if (naming_.HadAsides() && calls_->Fsync(folder_) != 0) return AsidesUnflushed(errno);
    return naming_.LetGo();
}

// Names the set as planned: the intent record's name on the disk before the
// first step, so that after a power cut it is there to carry the naming out
// or back; every name on the disk before the asides and the intent record
// go, and before the set counts as exported.
Outcome<OutputSet::Naming> OutputSet::NameSet() {
    const Outcome<Naming> begun = BeginNaming();
    if (!begun || *begun == Naming::Again) return begun;
    if (calls_->Fsync(folder_) != 0) return Unflushed(errno, false);
    if (Outcome<> stepped = TakeNamingSteps(); !stepped) return stepped.Why();
    if (calls_->Fsync(folder_) != 0) return Unflushed(errno, true);
    if (Outcome<> ended = EndNaming(); !ended) return ended.Why();
    return Naming::Named;
}

Outcome<bool> OutputSet::Prepare() {
    Outcome<bool> prepared = PrepareSet();
    Enter(Phase::Making, prepared && *prepared ? Phase::Prepared : foundWhole_ ? Phase::Whole : Phase::Failed);
    return prepared;
}

Outcome<bool> OutputSet::PrepareSet() {
    const Step step(*this);
    // Named temporaries, pending: an intent record can name them.
    for (SetFile& file : files_) {
        if (file.temporary.empty()) {
            if (Outcome<> named = made_.NameTemporary(file); !named) return named.Why();
        }
    }
    for (;;) {
        // The decision holds while the set record stays as it was before it.
        const Outcome<RecordState> before = StateOf(*calls_, folder_, RecordName(base_));
        if (!before) return before.Why();
        recordBefore_ = *before;
        const SetDecision decision = DecideSet(folder_, existing_, input_, base_, names_, *calls_, [this] { Wait(); });
        const Outcome<RecordState> after = StateOf(*calls_, folder_, RecordName(base_));
        if (!after) return after.Why();
        if (!recordAtStart_) return recordAtStart_.Why();
        if (*after != recordBefore_) continue;
        if (existing_ == ExistingOutputs::Replace && recordBefore_ != *recordAtStart_) {
            // Another run named the set while this one made its files: the
            // set is that run's, never a mix.
            const Outcome<std::optional<SetRecord>> read = ReadRecord(*calls_, folder_, base_);
            const std::optional<SetRecord> record = read ? *read : std::nullopt;
            if (record && SameInput(record->input, input_)) return LeaveToWholeSet();
            return Said("another run named " + base_ + ".* meanwhile" +
                        (record ? ", from " + Shortened(record->input.name) : std::string()) + "; that set stays");
        }
        if (decision.kind == SetDecision::Kind::Refused) return decision.why;
        if (decision.kind == SetDecision::Kind::Present) return LeaveToWholeSet();
        if (Outcome<> planned = Plan(decision); !planned) return planned.Why();
        return true;
    }
}

Outcome<> OutputSet::Flush() {
    Outcome<> flushed = FlushSet();
    Enter(Phase::Prepared, flushed ? Phase::Flushed : Phase::Failed);
    return flushed;
}

Outcome<> OutputSet::FlushSet() {
    // Without the naming lock: nothing is named here, and a slow disk must
    // not keep a signal waiting.
    for (SetFile& file : files_) {
        if (Outcome<> flushed = made_.Flush(file, SetFolder::Mode::Finished); !flushed) return flushed;
    }
    if (Outcome<> flushed = made_.Flush(record_, SetFolder::Mode::Finished); !flushed) return flushed;
    return made_.Flush(naming_.Intent(), SetFolder::Mode::Private);
}

Outcome<> OutputSet::Answer(const Outcome<Naming>& naming) {
    Outcome<> answer = naming ? Outcome<>() : Outcome<>(naming.Why());
    if (phase_ != Phase::Named) return answer;
    // Named: what is left of this run's files is said.
    const std::vector<Failure> left = Discard();
    if (left.empty()) return answer;
    return AndThen(answer, base_ + ".*", (answer ? "named, but " : "") + Text(Joined(left)));
}

Outcome<> OutputSet::Name() {
    for (;;) {
        Outcome<Naming> naming = Naming::Named;
        {
            const Step step(*this);
            naming = NameSet();
        }
        if (!naming || *naming != Naming::Again) return Answer(naming);
        const Outcome<bool> again = PrepareAgain();
        if (!again) return again.Why();
        if (!*again) return {};
    }
}

Outcome<bool> OutputSet::PrepareAgain() {
    // This run's record and intent go; its files stay, to be named as the
    // set is decided again. What of the two cannot be removed here, the
    // next run's sweep takes.
    std::vector<Failure> left;
    made_.Discard(record_, left);
    made_.Discard(naming_.Intent(), left);
    const Outcome<bool> prepared = Prepare();
    if (!prepared || !*prepared) return prepared;
    if (Outcome<> flushed = Flush(); !flushed) return flushed.Why();
    return true;
}

void OutputSet::FlushFolders(const std::vector<OutputSet*>& sets, std::vector<Outcome<Naming>>& naming, bool named) {
    std::map<int, int> flushed;  // folder -> 0, or why its flush failed
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (!Going(naming[i])) continue;
        OutputSet& set = *sets[i];
        const auto [at, first] = flushed.emplace(set.folder_, 0);
        if (first && set.calls_->Fsync(set.folder_) != 0) at->second = errno;
        if (at->second != 0) naming[i] = set.Unflushed(at->second, named);
    }
}

std::vector<Outcome<>> OutputSet::NameTogether(const std::vector<OutputSet*>& sets) {
    std::vector<Outcome<Naming>> naming;
    {
        // One hold of the naming lock for the group: a signal finds every
        // set of it before its steps or after its end.
        std::shared_lock<std::shared_mutex> group(NamingLock());
        for (OutputSet* set : sets) {
            set->held_ = &group;
            naming.push_back(set->BeginNaming());
        }
        FlushFolders(sets, naming, false);
        for (std::size_t i = 0; i < sets.size(); ++i) {
            if (!Going(naming[i])) continue;
            if (Outcome<> stepped = sets[i]->TakeNamingSteps(); !stepped) naming[i] = stepped.Why();
        }
        FlushFolders(sets, naming, true);
        // The asides go, then one flush of each folder where any went, then
        // the intent records.
        std::map<int, int> flushed;  // folder -> 0, or why its flush failed
        for (std::size_t i = 0; i < sets.size(); ++i) {
            if (!Going(naming[i])) continue;
            if (Outcome<> removed = sets[i]->RemoveAsides(); !removed) {
                naming[i] = removed.Why();
                continue;
            }
            if (!sets[i]->naming_.HadAsides()) continue;
            const auto [at, first] = flushed.emplace(sets[i]->folder_, 0);
            if (first && sets[i]->calls_->Fsync(sets[i]->folder_) != 0) at->second = errno;
        }
        for (std::size_t i = 0; i < sets.size(); ++i) {
            OutputSet& set = *sets[i];
            if (Going(naming[i])) {
                const int error = set.naming_.HadAsides() ? flushed.at(set.folder_) : 0;
                if (error != 0) {
                    naming[i] = set.AsidesUnflushed(error);
                } else if (Outcome<> gone = set.naming_.LetGo(); !gone) {
                    naming[i] = gone.Why();
                }
            }
            set.held_ = nullptr;
        }
    }
    std::vector<Outcome<>> answers;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        OutputSet& set = *sets[i];
        if (!naming[i] || *naming[i] != Naming::Again) {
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
