// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>

#include "folder_files.h"
#include "named_cases.h"
#include "export/sets/output_set.h"
#include "run_program.h"
#include "export/sets/set_intent.h"
#include "export/sets/signal_cleanup.h"
#include "shown_outcome.h"
#include "temp_dir.h"

namespace {

using named_cases::PrintTo;
using Folder = std::map<std::string, std::string>;  // name -> contents

// The folder's files and what they hold, hidden ones included.
Folder Contents(const std::filesystem::path& folder) {
    Folder contents;
    for (const std::string& name : Listing(folder)) contents[name] = ReadFile(folder / name);
    return contents;
}

void Put(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A process of its own that does `take` (which holds something: a lock, a
// file open) and then waits to be killed: its pid once it holds, or -1.
pid_t HoldingProcess(const std::function<bool()>& take) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t holder = ::fork();
    if (holder == 0) {
        const char byte = take() ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    const bool held = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
    if (held) return holder;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    return -1;
}

// The system's calls, with a hook before each that may make it fail (or end
// the program), and one when a set waits for another run.
class HookedCalls : public FolderCalls {
public:
    // Called before every call with its running number (1, 2, ...) and name;
    // an errno value makes the call fail with it.
    std::function<int(int step, const std::string& call)> before;
    std::function<void()> waiting;
    int secondsAhead = 0;          // how far the clock runs ahead
    bool frozen = false;           // the clock moves only by secondsAhead
    bool unnamedFiles = true;      // the file system makes files without names
    bool noReplaceRefused = false;  // renameat2 answers RENAME_NOREPLACE with EINVAL (NFS, FUSE)
    int steps = 0;

    int OpenUnnamed(int folder) override {
        if (!unnamedFiles) return Fail(EOPNOTSUPP);
        return Hook("open") ? -1 : FolderCalls::OpenUnnamed(folder);
    }
    int Fsync(int fd) override { return Hook("fsync") ? -1 : FolderCalls::Fsync(fd); }
    int OpenNamed(int folder, const char* name, int flags, mode_t mode) override {
        const bool toRead = (flags & O_ACCMODE) == O_RDONLY;
        return Hook(toRead ? "open-to-read" : "open-named") ? -1 : FolderCalls::OpenNamed(folder, name, flags, mode);
    }
    ssize_t Read(int fd, void* data, std::size_t size) override { return Hook("read") ? -1 : FolderCalls::Read(fd, data, size); }
    int Fstat(int fd, struct stat* st) override { return Hook("fstat") ? -1 : FolderCalls::Fstat(fd, st); }
    int Fstatat(int folder, const char* name, struct stat* st) override {
        return Hook("fstatat") ? -1 : FolderCalls::Fstatat(folder, name, st);
    }
    int Fchmod(int fd, mode_t mode) override { return Hook("fchmod") ? -1 : FolderCalls::Fchmod(fd, mode); }
    ssize_t Write(int fd, const void* data, std::size_t size) override {
        return Hook("write") ? -1 : FolderCalls::Write(fd, data, size);
    }
    int Renameat2(int folder, const char* from, const char* to, unsigned flags) override {
        if (flags && noReplaceRefused) return Fail(EINVAL);
        return Hook(flags ? "rename-noreplace" : "rename") ? -1 : FolderCalls::Renameat2(folder, from, to, flags);
    }
    int Linkat(int folder, const char* from, const char* to) override {
        return Hook("link") ? -1 : FolderCalls::Linkat(folder, from, to);
    }
    int LinkDescriptor(int fd, int folder, const char* to) override {
        return Hook("link-descriptor") ? -1 : FolderCalls::LinkDescriptor(fd, folder, to);
    }
    int Unlinkat(int folder, const char* name) override {
        return Hook("unlink") ? -1 : FolderCalls::Unlinkat(folder, name);
    }
    int Lock(int fd, int command, struct flock* lock) override {
        return Hook(lock->l_type == F_UNLCK ? "unlock" : "lock") ? -1 : FolderCalls::Lock(fd, command, lock);
    }
    void WaitForOtherRun() override {
        if (waiting) waiting();
        FolderCalls::WaitForOtherRun();
    }
    timespec Now() override {
        timespec now = frozen ? start_ : FolderCalls::Now();
        now.tv_sec += secondsAhead;
        return now;
    }

private:
    const timespec start_ = FolderCalls::Now();
    static int Fail(int error) {
        errno = error;
        return -1;
    }
    bool Hook(const std::string& call) {
        const int error = before ? before(++steps, call) : 0;
        if (error != 0) errno = error;
        return error != 0;
    }
};

const std::vector<std::string> kNames = {"x.source.png", "x.red.png", "x.green.png"};
const std::string kRecord = "x.set.txt";

InputIdentity Input(const std::string& name) { return {name, {100, 1700000000, 5}}; }

// Makes a set of the three names from the input `writer`, holding
// "WRITER 0" to "WRITER 2", and commits it (`together`: in steps, named as
// the commit stage names a group); the commit's answer.
std::string WriteSet(int folder, ExistingOutputs existing, FolderCalls& calls, const std::string& writer = "new",
                     bool* foundWhole = nullptr, bool together = false) {
    OutputSet set(folder, existing, Input(writer), "x", kNames, &calls);
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        const Outcome<int> fd = set.Create(kNames[i]);
        if (!fd) return Shown(fd);
        const std::string text = writer + " " + std::to_string(i);
        if (::write(*fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "write failed";
    }
    std::string answer;
    if (!together) {
        answer = Shown(set.Commit());
    } else if (const Outcome<bool> prepared = set.Prepare(); !prepared || !*prepared) {
        answer = Shown(prepared);
    } else if (const Outcome<> flushed = set.Flush(); !flushed) {
        answer = Shown(flushed);
    } else {
        answer = Shown(OutputSet::NameTogether({&set}).front());
    }
    if (foundWhole) *foundWhole = set.FoundWhole();
    return answer;
}

Folder SetOf(const std::string& writer) {
    Folder folder;
    for (std::size_t i = 0; i < kNames.size(); ++i) folder[kNames[i]] = writer + " " + std::to_string(i);
    return folder;
}

// The folder's files but the set record, which it checks: the writer whose
// whole set the folder holds, "" for an empty folder, or what is wrong.
std::string WholeSet(const std::filesystem::path& dir) {
    Folder files = Contents(dir);
    if (files.empty()) return "";
    const auto record = files.find(kRecord);
    if (record == files.end()) return "no set record among " + std::to_string(files.size()) + " files";
    const std::optional<SetRecord> parsed = ParseRecord(record->second);
    if (!parsed) return "an unreadable record";
    files.erase(record);
    const std::string& writer = parsed->input.name;
    if (files != SetOf(writer)) {
        std::string listing;
        for (const auto& [name, text] : files) listing += " " + name + "=" + text;
        return "not " + writer + "'s whole set:" + listing;
    }
    for (const SetRecord::Output& output : parsed->outputs) {
        struct stat st {};
        if (::stat((dir / output.name).c_str(), &st) != 0 || !(StampOf(st) == output.stamp)) {
            return output.name + " is not as the record lists it";
        }
    }
    return writer;
}

class FolderFixture {
public:
    FolderFixture() : folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~FolderFixture() { ::close(folder); }
    FolderFixture(const FolderFixture&) = delete;
    FolderFixture& operator=(const FolderFixture&) = delete;

    TempDir dir;
    int folder;
};

// How the folder's file system names files.
struct FolderKind {
    bool unnamedFiles;      // O_TMPFILE
    bool noReplaceRefused;  // no RENAME_NOREPLACE: links name files (NFS, FUSE)
};
constexpr FolderKind kOrdinary{true, false}, kFuse{false, true};

HookedCalls CallsOf(FolderKind kind) {
    HookedCalls calls;
    calls.unnamedFiles = kind.unnamedFiles;
    calls.noReplaceRefused = kind.noReplaceRefused;
    return calls;
}

// Runs `attempt` with step 1, 2, ...: each attempt acts at that step of the
// set's folder calls (fails it, kills the run, lets another run in) and
// says whether the step came. The first attempt whose step never came, the
// one that ran to its end untouched, ends the loop.
void AtEveryStep(const std::function<bool(int step)>& attempt) {
    for (int step = 1; attempt(step); ++step) ASSERT_LT(step, 10000) << "the steps never end";
}

struct StepCase {
    const char* name;
    ExistingOutputs existing;
    const char* earlier;  // whose set is there: "", another input's ("old"), or this one's but for a file
    FolderKind kind;
    bool together = false;  // named as the commit stage names a group
};

class EveryStepFails : public ::testing::TestWithParam<StepCase> {};

// Whichever step fails, the folder holds exactly the earlier set (or nothing)
// or exactly the new one, and no temporary file; a failed cleanup after the
// set is named is reported with the file it leaves, which the next run into
// the folder removes.
TEST_P(EveryStepFails, FolderHoldsOneWholeSet) {
    const StepCase& c = GetParam();
    AtEveryStep([&](int failing) {
        FolderFixture f;
        if (*c.earlier) {
            FolderCalls plain;
            EXPECT_EQ(WriteSet(f.folder, ExistingOutputs::Fail, plain, c.earlier), "");
            if (c.earlier == std::string("new")) std::filesystem::remove(f.dir / kNames[1]);
        }
        const std::string before = WholeSet(f.dir.path());
        HookedCalls calls = CallsOf(c.kind);
        std::string failed;  // the call that failed
        calls.before = [&](int step, const std::string& call) {
            if (step != failing) return 0;
            failed = call;
            return EIO;
        };
        const std::string answer = WriteSet(f.folder, c.existing, calls, "new", nullptr, c.together);
        const std::vector<std::string> swept = Shown(SweepLeftovers(f.folder));
        EXPECT_EQ(swept, std::vector<std::string>{}) << "step " << failing << " " << failed;
        const std::string after = WholeSet(f.dir.path());
        if (failed.empty()) {  // every step has now failed once
            EXPECT_EQ(answer, "");
            EXPECT_EQ(after, "new");
            return false;
        }
        if (failed == "lock") {
            // A folder that refuses a lock is one without locks: the run goes on unlocked.
            EXPECT_EQ(answer, "") << "step " << failing;
            EXPECT_EQ(after, "new") << "step " << failing;
            return true;
        }
        // A status read that fails is no answer: it is reported. A read of
        // a file's content that fails reads as a record that is none; an
        // unlock that fails is done by the close too. Either may pass
        // unseen, and then the new set is whole.
        const bool unseen = failed == "fstat" || failed == "open-to-read" || failed == "read" || failed == "unlock";
        if (answer.empty()) {
            EXPECT_TRUE(unseen) << "step " << failing << ": a failed " << failed << " is reported";
            EXPECT_EQ(after, "new") << "step " << failing << " " << failed;
        } else if (after == "new") {
            EXPECT_TRUE(failed == "unlink" || failed == "fsync" || failed == "fstatat" || unseen)
                << "only a cleanup, the folder's last flush or a read fails once the set is named: " << answer;
            EXPECT_NE(answer.find(" is left"), std::string::npos) << answer;
        } else {
            EXPECT_EQ(after, before) << "step " << failing << " " << failed << ": " << answer;
        }
        return true;
    });
}

INSTANTIATE_TEST_SUITE_P(Sets, EveryStepFails,
                         ::testing::Values(StepCase{"new_names", ExistingOutputs::Fail, "", kOrdinary},
                                           StepCase{"new_names_on_fuse", ExistingOutputs::Fail, "", kFuse},
                                           StepCase{"force", ExistingOutputs::Replace, "old", kOrdinary},
                                           StepCase{"force_on_fuse", ExistingOutputs::Replace, "old", kFuse},
                                           StepCase{"force_into_an_empty_folder", ExistingOutputs::Replace, "", kFuse},
                                           StepCase{"keep_completes_its_set", ExistingOutputs::Keep, "new", kOrdinary},
                                           StepCase{"keep_completes_its_set_on_fuse", ExistingOutputs::Keep, "new", kFuse},
                                           StepCase{"force_named_as_a_group", ExistingOutputs::Replace, "old", kOrdinary, true},
                                           StepCase{"new_names_named_as_a_group_on_fuse", ExistingOutputs::Fail, "", kFuse, true}),
                         named_cases::Name());

struct TwoRunsCase {
    const char* name;
    ExistingOutputs first, second;
    bool sameInput;
    FolderKind kind;
};

class TwoRunsName : public ::testing::TestWithParam<TwoRunsCase> {};

// Two runs name sets of the same names: the second commits whole at every
// step of the first's naming. The folder always ends with one run's whole
// set, and each run's answer says what became of its own.
TEST_P(TwoRunsName, FolderHoldsOneRunsWholeSet) {
    const TwoRunsCase& c = GetParam();
    const std::string second = c.sameInput ? "first" : "second";
    AtEveryStep([&](int at) {
        FolderFixture f;
        HookedCalls firstCalls = CallsOf(c.kind), secondCalls = CallsOf(c.kind);
        std::future<std::string> other;
        bool otherFoundWhole = false;
        bool reached = false;
        std::promise<void> waits;  // the second run has ended or waits for the first
        std::atomic<bool> told{false};
        firstCalls.before = [&](int step, const std::string&) {
            if (step != at) return 0;
            reached = true;
            // The second run, until it ends or waits for this one.
            secondCalls.waiting = [&] {
                if (!told.exchange(true)) waits.set_value();
            };
            other = std::async(std::launch::async, [&] {
                std::string answer = WriteSet(f.folder, c.second, secondCalls, second, &otherFoundWhole);
                if (!told.exchange(true)) waits.set_value();
                return answer;
            });
            waits.get_future().wait();
            return 0;
        };
        bool firstFoundWhole = false;
        const std::string firstAnswer = WriteSet(f.folder, c.first, firstCalls, "first", &firstFoundWhole);
        if (!reached) return false;
        const std::string secondAnswer = other.get();
        const std::string holder = WholeSet(f.dir.path());
        SCOPED_TRACE("step " + std::to_string(at) + ": " + firstAnswer + " / " + secondAnswer);
        EXPECT_TRUE(holder == "first" || holder == "second") << holder;
        if (c.sameInput) {
            // Both runs of one input with --skip-existing succeed: one names
            // the set, the other finds it whole.
            EXPECT_EQ(firstAnswer, "");
            EXPECT_EQ(secondAnswer, "");
        }
        // The run whose set the folder does not hold failed, unless --force
        // replaced its set afterwards.
        if (!c.sameInput) {
            const bool firstHolds = holder == "first";
            const std::string& loserAnswer = firstHolds ? secondAnswer : firstAnswer;
            if (loserAnswer.empty()) {
                EXPECT_EQ(firstHolds ? c.first : c.second, ExistingOutputs::Replace);
            }
            EXPECT_FALSE(firstHolds ? otherFoundWhole : firstFoundWhole);
        }
        return true;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TwoRunsName,
    ::testing::Values(TwoRunsCase{"plain_and_plain", ExistingOutputs::Fail, ExistingOutputs::Fail, false, kOrdinary},
                      TwoRunsCase{"keep_and_keep_other_input", ExistingOutputs::Keep, ExistingOutputs::Keep, false, kOrdinary},
                      TwoRunsCase{"keep_and_keep_other_input_on_fuse", ExistingOutputs::Keep, ExistingOutputs::Keep, false, kFuse},
                      TwoRunsCase{"keep_and_keep_same_input", ExistingOutputs::Keep, ExistingOutputs::Keep, true, kOrdinary},
                      TwoRunsCase{"force_and_force", ExistingOutputs::Replace, ExistingOutputs::Replace, false, kOrdinary},
                      TwoRunsCase{"force_and_force_on_fuse", ExistingOutputs::Replace, ExistingOutputs::Replace, false, kFuse},
                      TwoRunsCase{"keep_and_force", ExistingOutputs::Keep, ExistingOutputs::Replace, false, kFuse},
                      TwoRunsCase{"force_and_keep", ExistingOutputs::Replace, ExistingOutputs::Keep, false, kOrdinary}),
    named_cases::Name());

struct KillCase {
    const char* name;
    ExistingOutputs existing;
    bool oldSet;  // another input's whole set is there
    FolderKind kind;
    int signal;   // SIGKILL: no clean-up at all; SIGINT, SIGTERM: the run's own
};

class KilledWhileNaming : public ::testing::TestWithParam<KillCase> {};

// A run killed at any step of naming, outright or by Ctrl+C or kill (which
// it answers itself): the next run into the folder (here its sweep, as
// --recover does) leaves one whole set, old or new, and no hidden file; a run
// of the new input with --skip-existing then completes it. A run that answers
// the signal leaves no hidden file even before that sweep.
TEST_P(KilledWhileNaming, NextRunLeavesOneWholeSet) {
    const KillCase& c = GetParam();
    AtEveryStep([&](int killing) {
        FolderFixture f;
        if (c.oldSet) {
            FolderCalls plain;
            EXPECT_EQ(WriteSet(f.folder, ExistingOutputs::Fail, plain, "old"), "");
        }
        const pid_t child = ::fork();
        if (child == 0) {
            if (c.signal != SIGKILL) CleanUpOnSignals({});
            bool raised = false;
            HookedCalls calls = CallsOf(c.kind);
            calls.before = [&](int step, const std::string&) {
                if (step == killing) {
                    raised = true;
                    ::kill(::getpid(), c.signal);  // to the process, as Ctrl+C and kill send it
                }
                return 0;
            };
            const bool written = WriteSet(f.folder, c.existing, calls).empty();
            // The signal's own thread ends the process once naming has let go.
            while (raised) ::pause();
            ::_exit(written ? 0 : 1);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        const bool killed = WIFSIGNALED(status);
        if (killed) {
            EXPECT_EQ(WTERMSIG(status), c.signal) << "step " << killing;
        }
        if (c.signal != SIGKILL) {
            for (const std::string& name : Listing(f.dir.path())) {
                EXPECT_NE(name.rfind(".vexlor-", 0), 0u) << "step " << killing << ": " << name;
            }
        }
        EXPECT_EQ(Shown(SweepLeftovers(f.folder)), std::vector<std::string>{}) << "step " << killing;
        const std::string after = WholeSet(f.dir.path());
        EXPECT_TRUE(after == "new" || after == (c.oldSet ? "old" : "")) << "step " << killing << ": " << after;
        if (!killed) {
            EXPECT_EQ(after, "new");
            return false;
        }
        if (!c.oldSet) {
            // A plain run of the new input: it writes the set, or finds it there.
            FolderCalls plain;
            const std::string answer = WriteSet(f.folder, ExistingOutputs::Fail, plain);
            EXPECT_TRUE(answer.empty() || (after == "new" && answer.find(" exists") != std::string::npos))
                << "step " << killing << ": " << answer;
            EXPECT_EQ(WholeSet(f.dir.path()), "new") << "step " << killing;
            EXPECT_EQ(WriteSet(f.folder, ExistingOutputs::Keep, plain), "") << "step " << killing;
            EXPECT_EQ(WholeSet(f.dir.path()), "new") << "step " << killing;
        }
        return true;
    });
}

INSTANTIATE_TEST_SUITE_P(Runs, KilledWhileNaming,
                         ::testing::Values(KillCase{"plain", ExistingOutputs::Fail, false, kOrdinary, SIGKILL},
                                           KillCase{"plain_on_fuse", ExistingOutputs::Fail, false, kFuse, SIGKILL},
                                           KillCase{"force", ExistingOutputs::Replace, true, kOrdinary, SIGKILL},
                                           KillCase{"force_on_fuse", ExistingOutputs::Replace, true, kFuse, SIGKILL},
                                           KillCase{"plain_ctrl_c", ExistingOutputs::Fail, false, kOrdinary, SIGINT},
                                           KillCase{"force_ctrl_c_on_fuse", ExistingOutputs::Replace, true, kFuse, SIGINT},
                                           KillCase{"force_kill", ExistingOutputs::Replace, true, kOrdinary, SIGTERM},
                                           KillCase{"plain_kill_on_fuse", ExistingOutputs::Fail, false, kFuse, SIGTERM}),
                         named_cases::Name());

// A run whose set another process's naming holds waits for it, but answers
// Ctrl+C and kill at once, leaving none of its files: the wait lets go of
// what the signal's clean-up needs.
class SignalWhileWaiting : public ::testing::TestWithParam<int> {};

TEST_P(SignalWhileWaiting, EndsTheRunAtOnce) {
    const int signal = GetParam();
    FolderFixture f;
    const std::string intent = IntentName(kRecord);
    Put(f.dir / intent, FormatIntent({{".vexlor-00000000000000b1.tmp", "", kRecord, {}, 1}}));
    const pid_t holder = HoldingProcess([&] {
        const int fd = ::openat(f.folder, intent.c_str(), O_RDWR | O_CLOEXEC);
        FolderCalls plain;
        return fd >= 0 && LockWhole(plain, fd);
    });
    ASSERT_GT(holder, 0);
    const pid_t run = ::fork();
    if (run == 0) {
        CleanUpOnSignals({});
        FolderCalls plain;
        (void)WriteSet(f.folder, ExistingOutputs::Fail, plain);
        ::_exit(0);
    }
    // Its files named, it waits for the holder (for a minute at most).
    const auto waiting = [&] {
        for (const std::string& name : Listing(f.dir.path())) {
            if (IsTemporaryName(name)) return true;
        }
        return false;
    };
    for (int i = 0; i < 1000 && !waiting(); ++i) ::usleep(10000);
    ASSERT_TRUE(waiting());
    ::usleep(100000);
    const auto sent = std::chrono::steady_clock::now();
    ::kill(run, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_LT(seconds, 10.0) << "it waited for the holder";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    EXPECT_EQ(Listing(f.dir.path()), std::set<std::string>{intent}) << "only the holder's intent record is left";
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileWaiting, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// The system's calls, checking that every name a set gives (its outputs',
// its record's, its intent record's) is given to a file already flushed; that
// the folder is flushed after the intent record is named and before any
// output is, and after the outputs are named and before the intent record
// goes.
class FlushOrderCalls : public FolderCalls {
public:
    explicit FlushOrderCalls(int folder) : folder_(folder) {}
    int Fsync(int fd) override {
        const int result = FolderCalls::Fsync(fd);
        struct stat st {}, folder {};
        if (result == 0 && ::fstat(fd, &st) == 0) flushed_.insert(st.st_ino);
        if (result == 0 && ::fstat(folder_, &folder) == 0 && folder.st_ino == st.st_ino) {
            intentUnflushed_ = namesUnflushed_ = asidesUnflushed_ = false;
            ++folderFlushes;
        }
        return result;
    }
    int Unlinkat(int folder, const char* name) override {
        if (std::string(name).ends_with(".intent") && (namesUnflushed_ || asidesUnflushed_)) {
            early.push_back(std::string(name) + " removed before the folder's flush");
        }
        const int result = FolderCalls::Unlinkat(folder, name);
        if (result == 0 && std::string(name).ends_with(".old")) asidesUnflushed_ = true;
        return result;
    }
    int Renameat2(int folder, const char* from, const char* to, unsigned flags) override {
        return Check(FolderCalls::Renameat2(folder, from, to, flags), to);
    }
    int Linkat(int folder, const char* from, const char* to) override {
        return Check(FolderCalls::Linkat(folder, from, to), to);
    }
    int LinkDescriptor(int fd, int folder, const char* to) override {
        return Check(FolderCalls::LinkDescriptor(fd, folder, to), to);
    }
    std::vector<std::string> early;  // names given before their files were flushed
    int folderFlushes = 0;

private:
    int Check(int result, const std::string& to) {
        const bool temporary = to.rfind(".vexlor-", 0) == 0 && !to.ends_with(".intent");
        const bool aside = to.ends_with(".old");
        struct stat st {};
        if (result == 0 && !temporary && !aside && ::fstatat(folder_, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !flushed_.count(st.st_ino)) {
            early.push_back(to);
        }
        if (result == 0 && !temporary && !aside) {
            const bool intent = to.ends_with(".intent");
            if (!intent && intentUnflushed_) early.push_back(to + " before the intent record's flush");
            (intent ? intentUnflushed_ : namesUnflushed_) = true;
        }
        return result;
    }
    int folder_;
    std::set<ino_t> flushed_;
    bool intentUnflushed_ = false;  // the intent record named since the folder's last flush
    bool namesUnflushed_ = false;   // an output or record named since then
    bool asidesUnflushed_ = false;  // an aside removed since then
};

struct FlushCase {
    const char* name;
    ExistingOutputs existing;
    const char* earlier;  // as in StepCase
    bool grouped;         // two sets' steps taken together, as the commit stage takes them
};

class NoNameBeforeItsFlush : public ::testing::TestWithParam<FlushCase> {};

TEST_P(NoNameBeforeItsFlush, EveryNameGoesToAFlushedFile) {
    const FlushCase& c = GetParam();
    FolderFixture f;
    FolderCalls plain;
    if (*c.earlier) {
        ASSERT_EQ(WriteSet(f.folder, ExistingOutputs::Fail, plain, c.earlier), "");
        if (c.earlier == std::string("new")) std::filesystem::remove(f.dir / kNames[1]);
    }
    FlushOrderCalls calls(f.folder);
    if (!c.grouped) {
        EXPECT_EQ(WriteSet(f.folder, c.existing, calls), "");
    } else {
        std::vector<std::unique_ptr<OutputSet>> sets;
        for (const std::string base : {"x", "y"}) {
            std::vector<std::string> names;
            for (const std::string& name : kNames) names.push_back(base + name.substr(1));
            sets.push_back(std::make_unique<OutputSet>(f.folder, c.existing, Input("new"), base, names, &calls));
            for (std::size_t i = 0; i < names.size(); ++i) {
                const std::string text = "new " + std::to_string(i);
                const Outcome<int> fd = sets.back()->Create(names[i]);
                ASSERT_TRUE(fd) << Shown(fd);
                ASSERT_EQ(::write(*fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            }
        }
        for (auto& set : sets) {
            const Outcome<bool> prepared = set->Prepare();
            ASSERT_TRUE(prepared && *prepared) << Shown(prepared);
        }
        for (auto& set : sets) {
            const Outcome<> flushed = set->Flush();
            ASSERT_TRUE(flushed) << Shown(flushed);
        }
        for (const Outcome<>& answer : OutputSet::NameTogether({sets[0].get(), sets[1].get()})) EXPECT_EQ(Shown(answer), "");
    }
    EXPECT_EQ(calls.early, std::vector<std::string>{});
    // One before the first step and one after the last, for the set or the
    // group, and where an earlier set's files were put aside, one after
    // their removal.
    EXPECT_EQ(calls.folderFlushes, *c.earlier ? 3 : 2);
    if (c.grouped) {
        EXPECT_TRUE(std::filesystem::exists(f.dir / kRecord) && std::filesystem::exists(f.dir / "y.set.txt"));
    } else {
        EXPECT_EQ(WholeSet(f.dir.path()), "new");
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, NoNameBeforeItsFlush,
                         ::testing::Values(FlushCase{"plain", ExistingOutputs::Fail, "", false},
                                           FlushCase{"keep_completing", ExistingOutputs::Keep, "new", false},
                                           FlushCase{"force", ExistingOutputs::Replace, "old", false},
                                           FlushCase{"plain_grouped", ExistingOutputs::Fail, "", true},
                                           FlushCase{"force_grouped", ExistingOutputs::Replace, "old", true}),
                         named_cases::Name());

class OutputSetTest : public ::testing::Test, public FolderFixture {
protected:
    HookedCalls calls;
};

// Where renameat2 refuses RENAME_NOREPLACE, a link names the file and refuses
// an existing name just as well; where links are refused too, the file fails
// with a reason.
TEST_F(OutputSetTest, NoReplaceRenameRefused) {
    calls.noReplaceRefused = true;
    EXPECT_EQ(WriteSet(folder, ExistingOutputs::Fail, calls), "");
    EXPECT_EQ(WholeSet(dir.path()), "new");

    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directory(dir.path());
    const int fresh = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    calls.before = [](int, const std::string& call) { return call == "link" ? EPERM : 0; };
    const std::string answer = WriteSet(fresh, ExistingOutputs::Fail, calls);
    ::close(fresh);
    EXPECT_NE(answer.find("the output folder can neither rename without replacing nor link"), std::string::npos)
        << answer;
}

// A run whose set another run's naming holds waits; when that lasts a
// minute (a stopped run, or a killed one whose lock FUSE keeps), the file
// fails with why instead of waiting for good, and nothing of it is named.
TEST_F(OutputSetTest, NamingHeldForAMinuteFails) {
    const std::string intent = IntentName(kRecord);
    Put(dir / intent, FormatIntent({{".vexlor-0123456789abcdef.tmp", "", kRecord, {}, 1}}));
    const int holder = ::openat(folder, intent.c_str(), O_RDWR | O_CLOEXEC);
    FolderCalls plain;
    ASSERT_TRUE(LockWhole(plain, holder));
    HookedCalls calls;
    int waits = 0;
    calls.waiting = [&] { calls.secondsAhead = 20 * ++waits; };
    const std::string answer = WriteSet(folder, ExistingOutputs::Fail, calls);
    EXPECT_EQ(waits, 3);
    EXPECT_NE(answer.find("x.*: another run has held this set's naming for 60 s"), std::string::npos) << answer;
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{intent});
    CloseUnlocked(plain, holder);
}

// Another run's intent record holds the set's intent name, and its status
// cannot be read (EIO from a flaky network folder): the file fails with the
// system's words after a few looks, and nothing is named, whether the run
// meets the name deciding or naming.
TEST_F(OutputSetTest, IntentThatCannotBeLookedAtFailsTheSet) {
    struct FlakyIntent : FolderCalls {
        bool flaky = false;  // the intent name's status reads fail
        int looks = 0;
        int Fstatat(int at, const char* name, struct stat* st) override {
            if (!flaky || !std::string_view(name).ends_with(".intent")) return FolderCalls::Fstatat(at, name, st);
            ++looks;
            errno = EIO;
            return -1;
        }
    };
    const std::string intent = IntentName(kRecord);
    for (const bool fromTheStart : {true, false}) {
        SCOPED_TRACE(fromTheStart ? "deciding" : "naming");
        std::filesystem::remove(dir / intent);
        FlakyIntent calls;
        calls.flaky = fromTheStart;
        OutputSet set(folder, ExistingOutputs::Fail, Input("new"), "x", kNames, &calls);
        for (const std::string& name : kNames) ASSERT_TRUE(set.Create(name));
        const Outcome<bool> prepared = set.Prepare();
        if (!fromTheStart) {
            ASSERT_TRUE(prepared && *prepared) << Shown(prepared);
            ASSERT_TRUE(set.Flush());
            // Planted once this run has decided: it meets the name as it names.
            Put(dir / intent, FormatIntent({{".vexlor-0123456789abcdef.tmp", "", kRecord, {}, 1}}));
            calls.flaky = true;
        }
        const std::string answer = fromTheStart ? Shown(prepared) : Shown(set.Name());
        EXPECT_NE(answer.find(intent + " cannot be looked at: Input/output error"), std::string::npos) << answer;
        EXPECT_LT(calls.looks, 10);
        EXPECT_FALSE(std::filesystem::exists(dir / kRecord));
    }
}

// --force replaces the set that was there as its run began; one that another
// run names meanwhile is that run's: left whole, this file skipped (the same
// input) or failed (another).
TEST_F(OutputSetTest, ForceLeavesASetNamedMeanwhile) {
    for (const std::string other : {"new", "other"}) {
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directory(dir.path());
        const int fresh = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        FolderCalls plain;
        ASSERT_EQ(WriteSet(fresh, ExistingOutputs::Fail, plain, "old"), "");
        std::string answer;
        bool foundWhole = false;
        {
            OutputSet set(fresh, ExistingOutputs::Replace, Input("new"), "x", kNames, &calls);
            for (const std::string& name : kNames) ASSERT_TRUE(set.Create(name));
            // Meanwhile another run replaces the earlier set.
            ASSERT_EQ(WriteSet(fresh, ExistingOutputs::Replace, plain, other), "");
            answer = Shown(set.Commit());
            foundWhole = set.FoundWhole();
        }
        ::close(fresh);
        if (other == "new") {
            EXPECT_EQ(answer, "");
            EXPECT_TRUE(foundWhole);
        } else {
            EXPECT_EQ(answer, "another run named x.* meanwhile, from other; that set stays");
        }
        EXPECT_EQ(WholeSet(dir.path()), other);
    }
}

// A set that fails takes back only the names that still hold its own files:
// what a program that does not take turns wrote meanwhile under one of them
// stays.
TEST_F(OutputSetTest, RollbackRemovesOnlyItsOwnFiles) {
    calls.before = [&](int, const std::string& call) {
        // As the second name is tried, another program writes it, and
        // replaces the first.
        if (call == "rename-noreplace" && std::filesystem::exists(dir / kNames[0]) &&
            !std::filesystem::exists(dir / kNames[1])) {
            Put(dir / kNames[1], "other's");
            Put(dir / "replacement", "other's first");
            std::filesystem::rename(dir / "replacement", dir / kNames[0]);
        }
        return 0;
    };
    EXPECT_EQ(WriteSet(folder, ExistingOutputs::Fail, calls), "x.red.png: exists; --force replaces it");
    EXPECT_EQ(Contents(dir.path()), (Folder{{kNames[0], "other's first"}, {kNames[1], "other's"}}));
}

// What a run decides from the folder before it reads its input.
TEST_F(OutputSetTest, DecisionsFromTheSetRecord) {
    FolderCalls plain;
    const auto decide = [&](ExistingOutputs existing, const std::string& input) {
        const SetDecision d = OutputSet(folder, existing, Input(input), "x", kNames, &plain).Decide();
        return d.kind == SetDecision::Kind::Refused ? Text(d.why)
               : d.kind == SetDecision::Kind::Present ? std::string("present")
                                                      : "write " + std::to_string(d.write.size());
    };
    EXPECT_EQ(decide(ExistingOutputs::Keep, "a.bmp"), "write 3");
    ASSERT_EQ(WriteSet(folder, ExistingOutputs::Fail, plain, "a.bmp"), "");
    EXPECT_EQ(decide(ExistingOutputs::Keep, "a.bmp"), "present");
    EXPECT_EQ(decide(ExistingOutputs::Keep, "b.bmp"),
              "the outputs x.* were made from a.bmp, not from this file (x.set.txt); --force replaces them");
    InputIdentity changed = Input("a.bmp");
    changed.stamp.size = 99;
    EXPECT_EQ(Text(OutputSet(folder, ExistingOutputs::Keep, changed, "x", kNames, &plain).Decide().why),
              "the outputs x.* were made from this file as it was before it changed (x.set.txt); --force replaces them");
    EXPECT_EQ(decide(ExistingOutputs::Fail, "a.bmp"), "x.source.png exists; --force replaces it, --skip-existing keeps it");
    EXPECT_EQ(decide(ExistingOutputs::Replace, "b.bmp"), "write 3");

    std::filesystem::remove(dir / kNames[1]);
    EXPECT_EQ(decide(ExistingOutputs::Keep, "a.bmp"), "write 1") << "an incomplete set of this input is completed";
    Put(dir / kNames[1], "changed");
    EXPECT_EQ(decide(ExistingOutputs::Keep, "a.bmp"),
              "x.red.png is not the file its set record lists (changed since); --force replaces it");
    std::filesystem::remove(dir / kRecord);
    EXPECT_EQ(decide(ExistingOutputs::Keep, "a.bmp"),
              "x.source.png exists, but no set record says what it was made from; --force replaces it");
    Put(dir / kRecord, "vexlor-export set record 1\ninput 1 2.000000003 a.bmp\n");
    EXPECT_EQ(decide(ExistingOutputs::Keep, "a.bmp"),
              "x.set.txt: not a set record this program can read; --force replaces the set");
}

// The record's text keeps any name exactly, and what is not a whole record
// is none.
TEST(SetRecordText, RoundTrip) {
    SetRecord record;
    record.input.name = std::string("in/a b\n\\x\xff.bmp", 15);
    record.input.stamp = {7, -3, 999999999};
    record.outputs = {{"a b\n.red.png", {1, 2, 3}}, {"a.source.png", {0, 0, 0}}};
    const std::string text = FormatRecord(record);
    EXPECT_EQ(ParseRecord(text), record) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << "one line per entry, whatever the names";
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        EXPECT_EQ(ParseRecord(text.substr(0, cut)), std::nullopt) << cut;
    }
    const std::vector<NamingStep> steps{{".vexlor-0123456789abcdef.tmp", "", "a b\n.red.png", {1, 2, 3}, 44},
                                        {"", ".vexlor-00000000000000ff.old", "x.set.txt", {}, 0}};
    EXPECT_EQ(ParseIntent(FormatIntent(steps)), steps);
}

TEST_F(OutputSetTest, NamesCheckedBeforeAnythingIsWritten) {
    FolderCalls plain;
    std::filesystem::create_directory(dir / "x.red.png");
    EXPECT_EQ(Shown(CheckOutputNames(plain, folder, {"x.source.png", "x.red.png"})), "x.red.png: Is a directory");
    const std::string longName(300, 'n');
    EXPECT_EQ(Shown(CheckOutputNames(plain, folder, {"x.source.png", longName})),
              longName + ": File name too long (the output folder takes names of up to 255 bytes)");
    EXPECT_EQ(Shown(CheckOutputNames(plain, folder, {"x.source.png", std::string(255, 'n')})), "");
}

// A temporary file that a running program holds stays, whatever its name says
// of the machine and process that made it; one that nobody holds goes, and
// names that are not the exporter's stay.
TEST_F(OutputSetTest, SweepTakesOnlyWhatNobodyHolds) {
    const pid_t holder = HoldingProcess([&] {
        // Kept until the process is killed.
        auto* named = new HookedCalls;
        named->unnamedFiles = false;
        auto* set = new OutputSet(folder, ExistingOutputs::Fail, Input("held.bmp"), "held", {"held.png"}, named);
        return static_cast<bool>(set->Create("held.png"));
    });
    ASSERT_GT(holder, 0);
    const std::string unheld = ".vexlor-0000abcd-1-0.tmp";  // an earlier version's, of process 1 of some other machine
    const std::string unheldNow = ".vexlor-0123456789abcdef.tmp";
    for (const std::string& name : {unheld, unheldNow, std::string(".vexlor-other.tmp"),
                                    std::string(".vexlor-0000abcd-1-0.old"), std::string("keep.png")}) {
        Put(dir / name, "x");
    }
    const auto held = [&] {
        for (const auto& [name, text] : Contents(dir.path())) {
            if (name.rfind(".vexlor-", 0) == 0 && name != unheld && name != unheldNow && name != ".vexlor-other.tmp" &&
                name != ".vexlor-0000abcd-1-0.old") {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(held());

    SweepLeftovers(folder);
    EXPECT_TRUE(held()) << "the live run's file stays";
    EXPECT_FALSE(std::filesystem::exists(dir / unheld));
    EXPECT_FALSE(std::filesystem::exists(dir / unheldNow));
    for (const char* name : {".vexlor-other.tmp", ".vexlor-0000abcd-1-0.old", "keep.png"}) {
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    }

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    SweepLeftovers(folder);
    EXPECT_FALSE(held()) << "once its run has ended";
}

// A run locks a file it has just named; a sweep that looked in between may
// hold it. The run waits for that sweep, and keeps the file when the sweep
// lets go (as one does with a file named too recently to be a dead run's);
// when the sweep removes it, the run takes another name. A process that
// holds it and never lets go (no run of this program: a reader's lock)
// keeps the run waiting a bounded time only.
struct JustNamedCase {
    const char* name;
    bool sweepHolds;
    bool sweepRemoves;  // else the sweep lets go
    bool neverLetsGo;
    JustNamed answer;
};
class LockJustNamedWaits : public ::testing::TestWithParam<JustNamedCase> {};

TEST_P(LockJustNamedWaits, ForTheSweepThatHoldsIt) {
    const JustNamedCase& c = GetParam();
    FolderFixture f;
    const std::string name = ".vexlor-0123456789abcdef.tmp";
    const int fd = ::openat(f.folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const int sweep = ::openat(f.folder, name.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(sweep, 0);
    FolderCalls plain;
    if (c.sweepHolds) {
        ASSERT_TRUE(LockWhole(plain, sweep));
    }
    HookedCalls calls;
    calls.frozen = true;  // the waits alone move it, whenever the real second turns
    int waits = 0;
    bool closed = false;
    calls.waiting = [&] {
        calls.secondsAhead += 1;  // a second a look
        if (++waits < 3 || c.neverLetsGo) return;  // the sweep looks a while
        if (c.sweepRemoves) ::unlinkat(f.folder, name.c_str(), 0);
        if (!closed) CloseUnlocked(plain, sweep);
        closed = true;
    };
    const Outcome<JustNamed> answer = LockJustNamed(calls, f.folder, name, fd);
    ASSERT_TRUE(answer) << Text(answer.Why());
    EXPECT_EQ(*answer, c.answer);
    EXPECT_EQ(waits > 0, c.sweepHolds);
    if (c.neverLetsGo) {
        EXPECT_EQ(waits, kLongestHoldSeconds);
    }
    if (c.answer == JustNamed::Locked) {
        const int other = ::openat(f.folder, name.c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_FALSE(LockWhole(plain, other)) << "the run holds it";
        ::close(other);
    }
    if (!closed) CloseUnlocked(plain, sweep);
    CloseUnlocked(plain, fd);
}

INSTANTIATE_TEST_SUITE_P(Sweeps, LockJustNamedWaits,
                         ::testing::Values(JustNamedCase{"nobody_looked", false, false, false, JustNamed::Locked},
                                           JustNamedCase{"sweep_lets_go", true, false, false, JustNamed::Locked},
                                           JustNamedCase{"sweep_removes_it", true, true, false, JustNamed::Gone},
                                           JustNamedCase{"another_process_never_lets_go", true, false, true,
                                                         JustNamed::Blocked}),
                         named_cases::Name());

// A folder mounted through bindfs with its locks forwarded, as a cluster's
// users sometimes share one; unmounted before its folder goes.
class ForwardingMount {
public:
    explicit ForwardingMount(const std::filesystem::path& base) : back_(base / "back"), mount_(base / "mount") {
        std::filesystem::create_directories(back_);
        std::filesystem::create_directories(mount_);
        mounted_ = ::access("/dev/fuse", R_OK | W_OK) == 0 &&
                   RunProgram({"/usr/bin/bindfs", "--multithreaded", "--enable-lock-forwarding", back_, mount_}).status == 0;
    }
    ~ForwardingMount() {
        if (mounted_) RunProgram({"/bin/fusermount", "-u", mount_});
    }
    ForwardingMount(const ForwardingMount&) = delete;
    ForwardingMount& operator=(const ForwardingMount&) = delete;
    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return mount_; }

private:
    std::filesystem::path back_, mount_;
    bool mounted_ = false;
};

// Through a FUSE folder that forwards locks every lock is granted, and a
// link is a file of its own to locks, so a run's intent record or
// temporary file named a moment ago may be a live run's that has not yet
// locked it under that name. A sweep there leaves such a leftover until it
// has settled; in a plain folder the lock tells at once. An intent record
// is named by a link, so its change time tells; a temporary file's change
// time moves when a recovery removes its other name, so its modification
// time tells.
struct SettleCase {
    const char* name;
    bool forwarding;  // a bindfs mount that forwards locks
    int age;          // seconds since the leftovers were named
    bool writtenLongAgo;  // modified a minute before they were named
    bool intentTaken, temporaryTaken;
};
class LeftoversSettle : public ::testing::TestWithParam<SettleCase> {};

TEST_P(LeftoversSettle, SweepTakesOnlyWhatIsSurelyLeft) {
    const SettleCase& c = GetParam();
    TempDir dir;
    std::optional<ForwardingMount> mount;
    std::filesystem::path where = dir.path();
    if (c.forwarding) {
        if (::access("/usr/bin/bindfs", X_OK) != 0) GTEST_SKIP() << "bindfs is not installed (scripts/test installs it)";
        mount.emplace(dir.path());
        if (!mount->mounted()) GTEST_SKIP() << "no FUSE mount can be made here";
        where = mount->path();
    }
    // A dead run's intent for a set none of whose steps were taken, and its temporary file.
    const std::string temporary = ".vexlor-0123456789abcdef.tmp", intent = IntentName(kRecord);
    Put(where / temporary, "x");
    Put(where / intent, FormatIntent({{temporary, "", kRecord, {}, 1}}));
    if (c.writtenLongAgo) {
        // Both times given: bindfs drops a modification time set alone.
        timespec minuteAgo = FolderCalls().Now();
        minuteAgo.tv_sec -= 60;
        const timespec times[2] = {minuteAgo, minuteAgo};
        for (const std::string& name : {temporary, intent}) ASSERT_EQ(::utimensat(AT_FDCWD, (where / name).c_str(), times, 0), 0);
    }
    const int folder = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    HookedCalls calls;
    calls.secondsAhead = c.age;
    EXPECT_EQ(Shown(SweepLeftovers(folder, &calls)), std::vector<std::string>{});
    ::close(folder);
    EXPECT_EQ(std::filesystem::exists(where / intent), !c.intentTaken);
    EXPECT_EQ(std::filesystem::exists(where / temporary), !c.temporaryTaken);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, LeftoversSettle,
    ::testing::Values(SettleCase{"plain_folder_at_once", false, 0, false, true, true},
                      SettleCase{"forwarding_fuse_just_named", true, 0, false, false, false},
                      SettleCase{"forwarding_fuse_settled", true, kSettleSeconds, false, true, true},
                      SettleCase{"forwarding_fuse_written_long_ago", true, 0, true, false, true}),
    named_cases::Name());

}  // namespace
