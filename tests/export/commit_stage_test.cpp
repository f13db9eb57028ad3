// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "export/run/commit_stage.h"
#include "temp_dir.h"

namespace {

// A disk that is slow to flush, as a busy one is: sets pile up waiting to be named.
class SlowFlushes : public FolderCalls {
public:
    int Fsync(int fd) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return FolderCalls::Fsync(fd);
    }
};

// Counts the flushes of one folder.
class CountedFolderFlushes : public FolderCalls {
public:
    explicit CountedFolderFlushes(int folder) : folder_(folder) {}
    int Fsync(int fd) override {
        if (fd == folder_) ++count;
        return FolderCalls::Fsync(fd);
    }
    std::atomic<int> count{0};

private:
    int folder_;
};

// A set of three outputs of `base`, written.
ExportResult WrittenSet(int folder, const std::string& base, FolderCalls& calls) {
    std::vector<std::string> names{base + ".source.png", base + ".red.png", base + ".green.png"};
    ExportResult result;
    result.set = std::make_unique<OutputSet>(folder, ExistingOutputs::Fail, InputIdentity{base + ".bmp", {1, 2, 3}}, base, names, &calls);
    for (const std::string& name : names) {
        const Outcome<int> fd = result.set->Create(name);
        if (!fd || ::write(*fd, "x", 1) != 1) ADD_FAILURE() << name;
    }
    return result;
}

}  // namespace

// A folder whose flushes are counted, and the files its stage has done.
class CommitStageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(folder_, 0); }
    ~CommitStageTest() override { ::close(folder_); }

    ExportResult Written(const std::string& base) { return WrittenSet(folder_, base, calls_); }
    // Records each file done, which must not have failed.
    CommitStage::Done Recording() {
        return [this](std::size_t index, ExportResult& result) {
            EXPECT_FALSE(result.failure) << Text(*result.failure);
            done_.push_back(index);
        };
    }

    TempDir dir_;
    const int folder_ = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    CountedFolderFlushes calls_{folder_};
    std::vector<std::size_t> done_;
};

// With nobody serving the stage, the sets handed over wait up to the bound;
// the one that finds it full names them all at once on its own thread, in
// the order handed over, sharing the folder's two flushes (before the
// steps, after them).
TEST_F(CommitStageTest, FullStageNamesWhatWaitsOnTheHandingThread) {
    const std::thread::id handing = std::this_thread::get_id();
    const CommitStage::Done record = Recording();
    CommitStage stage(2, [&](std::size_t index, ExportResult& result) {
        EXPECT_EQ(std::this_thread::get_id(), handing);
        record(index, result);
    });
    stage.Hand(0, Written("a"));
    stage.Hand(1, Written("b"));
    EXPECT_TRUE(done_.empty()) << "within the bound, sets wait for the stage";
    const int flushesBefore = calls_.count;
    stage.Hand(2, Written("c"));
    EXPECT_EQ(done_, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(calls_.count - flushesBefore, 2) << "one flush of the folder before the steps and one after, for the three";
    for (const char* record : {"a.set.txt", "b.set.txt", "c.set.txt"}) EXPECT_TRUE(std::filesystem::exists(dir_.path() / record));
    stage.Close();
    stage.Serve();  // nothing left: returns at once
    EXPECT_EQ(done_.size(), 3u);
}

// Sets handed over one at a time, as at -j 1, wait for one another while
// the stage gathers them: named in one group, with the folder's two flushes
// for all three, as soon as the run closes the stage.
TEST_F(CommitStageTest, SetsHandedOneAtATimeShareTheFolderFlushes) {
    CommitStage stage(8, Recording(), std::chrono::minutes(10));
    std::thread committer([&] { stage.Serve(); });
    const int flushesBefore = calls_.count;
    const char* const bases[] = {"a", "b", "c"};
    for (std::size_t i = 0; i < 3; ++i) stage.Hand(i, Written(bases[i]));
    stage.Close();
    committer.join();
    EXPECT_EQ(done_, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(calls_.count - flushesBefore, 2) << "one flush of the folder before the steps and one after, for the three";
}

// Files computed on several threads hand their sets to the stage faster
// than a slow disk lets it name them: the sets waiting and being named, by
// the stage's thread or by the files that found it full, stay within the
// bound, so that with the sets being computed no more exist (each holding
// its files open) than the bound and the files computed at once allow.
// Every set is named.
TEST(CommitStage, SetsInFlightStayWithinTheBound) {
    TempDir dir;
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    SlowFlushes calls;
    constexpr std::size_t kBound = 2, kComputing = 3, kSets = 60;
    std::atomic<std::size_t> alive{0}, most{0}, named{0};
    CommitStage stage(kBound, [&](std::size_t, ExportResult& result) {
        EXPECT_FALSE(result.failure) << Text(*result.failure);
        EXPECT_EQ(result.set, nullptr) << "closed before it counts as done";
        --alive;
        ++named;
    });
    std::thread committer([&] { stage.Serve(); });
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> computing;
    for (std::size_t t = 0; t < kComputing; ++t) {
        computing.emplace_back([&] {
            for (std::size_t i; (i = next++) < kSets;) {
                const std::string base = std::string("s").append(std::to_string(i));
                const std::size_t now = ++alive;
                most = std::max(most.load(), now);
                stage.Hand(i, WrittenSet(folder, base, calls));
            }
        });
    }
    for (std::thread& thread : computing) thread.join();
    stage.Close();
    committer.join();
    ::close(folder);
    EXPECT_EQ(named, kSets);
    EXPECT_LE(most, kBound + kComputing);
}
