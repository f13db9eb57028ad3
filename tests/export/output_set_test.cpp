// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "named_cases.h"
#include "output_set.h"
#include "temp_dir.h"

namespace {

using named_cases::PrintTo;
using Folder = std::map<std::string, std::string>;  // name -> contents

// The folder's files and what they hold, hidden ones included.
Folder Contents(const std::filesystem::path& folder) {
    Folder contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        contents[entry.path().filename().string()] = bytes.str();
    }
    return contents;
}

void Put(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The system's calls, with a hook before each that may make it fail.
class HookedCalls : public FolderCalls {
public:
    // Called before every call with its running number (1, 2, ...) and name;
    // an errno value makes the call fail with it.
    std::function<int(int step, const std::string& call)> before;
    bool unnamedFiles = true;  // the file system makes files without names
    int steps = 0;

    int OpenUnnamed(int folder) override {
        if (!unnamedFiles) return Fail(EOPNOTSUPP);
        return Hook("open") ? -1 : FolderCalls::OpenUnnamed(folder);
    }
    int Fsync(int fd) override { return Hook("fsync") ? -1 : FolderCalls::Fsync(fd); }
    int Renameat2(int folder, const char* from, const char* to, unsigned flags) override {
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

private:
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

// Makes a set of the three names holding "new 0" to "new 2" and commits it;
// the commit's answer.
std::string WriteSet(int folder, ExistingOutputs existing, HookedCalls& calls) {
    OutputSet set(folder, existing, &calls);
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        const int fd = set.Create(kNames[i]);
        if (fd < 0) return set.Error();
        const std::string text = "new " + std::to_string(i);
        if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "write failed";
    }
    return set.Commit();
}

Folder SetOf(const char* what) {
    Folder folder;
    for (std::size_t i = 0; i < kNames.size(); ++i) folder[kNames[i]] = std::string(what) + " " + std::to_string(i);
    return folder;
}

struct StepCase {
    const char* name;
    bool replace;           // --force
    std::size_t oldFiles;   // of an earlier run's set, there before
    bool unnamedFiles;      // O_TMPFILE
    bool noReplaceRefused;  // renameat2 answers RENAME_NOREPLACE with EINVAL (NFS, FUSE)
};

class EveryStepFails : public ::testing::TestWithParam<StepCase> {};

// Whichever step fails, the folder holds exactly the earlier set (or nothing)
// or exactly the new one, and no temporary file.
TEST_P(EveryStepFails, FolderHoldsOneWholeSet) {
    const StepCase& c = GetParam();
    for (int failing = 1;; ++failing) {
        TempDir dir;
        for (std::size_t i = 0; i < c.oldFiles; ++i) Put(dir / kNames[i], "old " + std::to_string(i));
        const Folder before = Contents(dir.path());
        const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        HookedCalls calls;
        calls.unnamedFiles = c.unnamedFiles;
        std::string failed;  // the call that failed
        calls.before = [&](int step, const std::string& call) {
            if (c.noReplaceRefused && call == "rename-noreplace") return EINVAL;
            if (step != failing) return 0;
            failed = call;
            return EIO;
        };
        const std::string answer = WriteSet(folder, c.replace ? ExistingOutputs::Replace : ExistingOutputs::Fail, calls);
        ::close(folder);
        const Folder after = Contents(dir.path());
        if (answer.empty()) {
            Folder expected = SetOf("new");
            // A temporary name whose removal failed stays, hidden, for a
            // later sweep (a new file's) or for the user (an old file's).
            for (const auto& [name, text] : after) {
                if (failed == "unlink" && name.rfind(".vexlor-", 0) == 0) expected[name] = text;
            }
            EXPECT_EQ(after, expected) << "step " << failing << " " << failed;
        } else {
            EXPECT_FALSE(failed.empty()) << answer;
            EXPECT_EQ(after, before) << "step " << failing << ": " << answer;
        }
        if (failed.empty()) break;  // every step has now failed once
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, EveryStepFails,
    ::testing::Values(StepCase{"new_names", false, 0, true, false},
                      StepCase{"new_names_named_temporaries", false, 0, false, false},
                      StepCase{"new_names_without_noreplace", false, 0, true, true},
                      StepCase{"force", true, 3, true, false}, StepCase{"force_named_temporaries", true, 3, false, false},
                      StepCase{"force_without_noreplace", true, 3, false, true},
                      StepCase{"force_over_part_of_a_set", true, 1, true, false},
                      StepCase{"force_into_an_empty_folder", true, 0, false, false}),
    named_cases::Name());

class OutputSetTest : public ::testing::Test {
protected:
    OutputSetTest() : folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~OutputSetTest() override { ::close(folder); }

    TempDir dir;
    int folder;
    HookedCalls calls;
};

// Where renameat2 refuses RENAME_NOREPLACE, a link names the file and refuses
// an existing name just as well; where links are refused too, the file fails
// with a reason.
TEST_F(OutputSetTest, NoReplaceRenameRefused) {
    calls.before = [](int, const std::string& call) { return call == "rename-noreplace" ? EINVAL : 0; };
    EXPECT_EQ(WriteSet(folder, ExistingOutputs::Fail, calls), "");
    EXPECT_EQ(Contents(dir.path()), SetOf("new"));

    std::filesystem::remove(dir / kNames[0]);
    EXPECT_EQ(WriteSet(folder, ExistingOutputs::Fail, calls), "x.red.png: exists; --force replaces it");
    Folder left = SetOf("new");
    left.erase(kNames[0]);
    EXPECT_EQ(Contents(dir.path()), left) << "the name given before the clash is taken back";

    calls.before = [](int, const std::string& call) {
        return call == "rename-noreplace" ? EINVAL : call == "link" ? EPERM : 0;
    };
    const std::string answer = WriteSet(folder, ExistingOutputs::Fail, calls);
    EXPECT_NE(answer.find("x.source.png: the output folder can neither rename without replacing nor link"),
              std::string::npos)
        << answer;
    EXPECT_EQ(Contents(dir.path()), left);
}

// A set that fails takes back only the names that still hold its own files:
// what another run wrote meanwhile under one of them stays.
TEST_F(OutputSetTest, RollbackRemovesOnlyItsOwnFiles) {
    Put(dir / kNames[1], "other run's");
    calls.before = [&](int, const std::string& call) {
        // As the second name is tried, another run replaces the first.
        if (call == "rename-noreplace" && std::filesystem::exists(dir / kNames[0])) {
            Put(dir / "replacement", "other run's first");
            std::filesystem::rename(dir / "replacement", dir / kNames[0]);
        }
        return 0;
    };
    EXPECT_EQ(WriteSet(folder, ExistingOutputs::Fail, calls), "x.red.png: exists; --force replaces it");
    EXPECT_EQ(Contents(dir.path()), (Folder{{kNames[0], "other run's first"}, {kNames[1], "other run's"}}));
}

// With --skip-existing, an output that another run names while this one is
// naming its set counts as kept: the set completes with that run's file.
TEST_F(OutputSetTest, KeepTakesWhatAnotherRunNamedMeanwhile) {
    calls.before = [&](int, const std::string& call) {
        if (call == "rename-noreplace" && std::filesystem::exists(dir / kNames[0]) && !std::filesystem::exists(dir / kNames[1])) {
            Put(dir / kNames[1], "other run's");
        }
        return 0;
    };
    EXPECT_EQ(WriteSet(folder, ExistingOutputs::Keep, calls), "");
    EXPECT_EQ(Contents(dir.path()), (Folder{{kNames[0], "new 0"}, {kNames[1], "other run's"}, {kNames[2], "new 2"}}));
}

TEST_F(OutputSetTest, NamesCheckedBeforeAnythingIsWritten) {
    std::filesystem::create_directory(dir / "x.red.png");
    EXPECT_EQ(CheckOutputNames(folder, {"x.source.png", "x.red.png"}), "x.red.png: Is a directory");
    const std::string longName(300, 'n');
    EXPECT_EQ(CheckOutputNames(folder, {"x.source.png", longName}),
              longName + ": File name too long (the output folder takes names of up to 255 bytes)");
    EXPECT_EQ(CheckOutputNames(folder, {"x.source.png", std::string(255, 'n')}), "");
}

// A temporary file that a running program holds stays, whatever its name says
// of the machine and process that made it; one that nobody holds goes, and
// names that are not the exporter's stay.
TEST_F(OutputSetTest, SweepTakesOnlyWhatNobodyHolds) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        HookedCalls named;
        named.unnamedFiles = false;
        OutputSet set(folder, ExistingOutputs::Fail, &named);
        const char byte = set.Create("held.png") >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    const std::string unheld = ".vexlor-0000abcd-1-0.tmp";  // a process 1 of some other machine
    for (const char* name : {".vexlor-0000abcd-1-0.tmp", ".vexlor-other.tmp", ".vexlor-0000abcd-1-0.old", "keep.png"}) {
        Put(dir / name, "x");
    }
    const auto held = [&] {
        for (const auto& [name, text] : Contents(dir.path())) {
            if (name.rfind(".vexlor-", 0) == 0 && name != unheld && name.find("abcd") == std::string::npos &&
                name != ".vexlor-other.tmp") {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(held());

    SweepLeftovers(folder);
    EXPECT_TRUE(held()) << "the live run's file stays";
    EXPECT_FALSE(std::filesystem::exists(dir / unheld));
    for (const char* name : {".vexlor-other.tmp", ".vexlor-0000abcd-1-0.old", "keep.png"}) {
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    }

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    SweepLeftovers(folder);
    EXPECT_FALSE(held()) << "once its run has ended";
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
