// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/histograms.h"
#include "image_fixture.h"
#include "named_cases.h"
#include "analysis/work_pool.h"

namespace {

using named_cases::PrintTo;

// Starts at most `allowed` threads, then refuses as a process limit does.
WorkPool::ThreadStarter Limited(int allowed) {
    return [allowed, started = std::make_shared<int>(0)](std::function<void()> body) {
        if (*started >= allowed) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        ++*started;
        return std::thread(std::move(body));
    };
}

struct PoolCase {
    const char* name;
    int threads;
    int startable;  // helpers the system lets the pool start
};

class PoolWhateverStarts : public ::testing::TestWithParam<PoolCase> {};

// Every task runs exactly once, nested runs included, and the counts are the
// bytes a single thread gives, however many helpers could be started.
TEST_P(PoolWhateverStarts, SameWorkSameResult) {
    WorkPool pool(GetParam().threads, Limited(GetParam().startable));
    EXPECT_EQ(pool.Threads(), std::min(GetParam().threads, GetParam().startable + 1));

    std::vector<std::atomic<int>> runs(40 * 25);
    pool.Run(40, [&](std::size_t outer) {
        pool.Run(25, [&](std::size_t inner) { ++runs[outer * 25 + inner]; });
    });
    for (const std::atomic<int>& count : runs) ASSERT_EQ(count, 1);

    TestImage image(1500, 3000);
    for (int y = 0; y < 3000; ++y) {
        for (int x = 0; x < 1500; ++x) image.Set(x, y, x & 0xff, y & 0xff, (x ^ y) & 0xff);
    }
    const ImageHistograms alone = CountHistograms(image.params);
    const ImageHistograms pooled = CountHistograms(image.params, &pool);
    EXPECT_EQ(pooled.blue, alone.blue);
    EXPECT_EQ(pooled.green, alone.green);
    EXPECT_EQ(pooled.red, alone.red);
    EXPECT_EQ(pooled.brightness, alone.brightness);
}

INSTANTIATE_TEST_SUITE_P(Limits, PoolWhateverStarts,
                         ::testing::Values(PoolCase{"all_four_start", 4, 8}, PoolCase{"one_of_three_starts", 4, 1},
                                           PoolCase{"none_starts", 4, 0}, PoolCase{"caller_only", 1, 8}),
                         named_cases::Name());

// A run as wide as asked, and never wider: the first tasks wait (a while at
// most) until two run at once, which only a pool that runs them side by side
// can give.
TEST(WorkPool, AsWideAsAskedNeverWider) {
    WorkPool pool(4);
    std::atomic<int> now{0}, most{0};
    pool.Run(
        32,
        [&](std::size_t) {
            const int running = ++now;
            for (int seen = most; running > seen && !most.compare_exchange_weak(seen, running);) {
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (most < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --now;
        },
        2);
    EXPECT_EQ(most, 2);
}

// With a pool or without, every task runs and the run then throws.
TEST(WorkPool, AFailingTaskFailsTheRunAfterTheOthers) {
    WorkPool threeThreads(3);
    for (WorkPool* pool : {&threeThreads, static_cast<WorkPool*>(nullptr)}) {
        SCOPED_TRACE(pool ? "pool" : "no pool");
        std::atomic<int> ran{0};
        EXPECT_THROW(RunTasks(pool, 16,
                              [&](std::size_t i) {
                                  ++ran;
                                  if (i == 3 || i == 9) throw std::runtime_error("task " + std::to_string(i));
                              }),
                     std::runtime_error);
        EXPECT_EQ(ran, 16);
    }
}

// A failure other than a process limit while the helpers start: the pool
// lets the started ones end and passes the failure on, without ending the
// process.
TEST(WorkPool, AFailureWhileStartingEndsTheStartedHelpers) {
    int started = 0;
    const WorkPool::ThreadStarter starter = [&](std::function<void()> body) {
        if (++started == 3) throw std::bad_alloc();
        return std::thread(std::move(body));
    };
    EXPECT_THROW(WorkPool(6, starter), std::bad_alloc);
    EXPECT_EQ(started, 3);
}

}  // namespace
