// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The process's compute threads: a fixed number, started once and reused by
// every fan-out (the panes' tiles, the histogram counts, the exporter's files
// and outputs), so that however the work nests the process never runs more
// than the pool's threads at once. The caller of Run works too, so a pool
// whose helpers could not be started still does all the work, on the calling
// thread.
class WorkPool {
public:
    // Starts a thread; throws std::system_error when the system refuses, as
    // std::thread does. Tests put in one that refuses.
    using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

    // `threads` counts the caller of Run: threads - 1 helpers are started, as
    // many as the system allows.
    explicit WorkPool(int threads, const ThreadStarter& start = {});
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // The threads that can work on one Run: the helpers started and the caller.
    int Threads() const { return static_cast<int>(helpers_.size()) + 1; }
    // The processor's threads, the natural size of a pool.
    static int MachineThreads();

    // Runs task(0) to task(count - 1), on at most `width` threads at once (the
    // caller among them), and returns when all are done. A task may call Run
    // itself. The first exception a task throws is thrown here once every
    // task has ended.
    void Run(std::size_t count, const std::function<void(std::size_t index)>& task, int width = 1 << 30);

private:
    struct Batch;
    friend void RunTasks(WorkPool*, std::size_t, const std::function<void(std::size_t)>&, int);
    void Serve();
    void Stop();  // ends and joins the helpers

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Batch>> invitations_;  // one per helper a batch may take
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

// Runs task(0) to task(count - 1) on `pool` as WorkPool::Run does, or one
// after another on the calling thread when there is no pool; either way every
// task runs, and the first exception a task throws is thrown once all have ended.
void RunTasks(WorkPool* pool, std::size_t count, const std::function<void(std::size_t index)>& task, int width = 1 << 30);
