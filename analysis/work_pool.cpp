// SPDX-License-Identifier: MIT
#include "work_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>

// One Run: its tasks are taken by index, by the caller and by the helpers
// that accept its invitations. The caller waits only for tasks that have been
// taken, which are running, so nested Runs cannot wait on each other.
struct WorkPool::Batch {
    const std::function<void(std::size_t)>& task;
    const std::size_t count;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;  // under mutex
    std::exception_ptr error;

    Batch(const std::function<void(std::size_t)>& t, std::size_t n) : task(t), count(n) {}

    // Takes tasks until none is left.
    void Work() {
        std::size_t ran = 0;
        std::exception_ptr failure;
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                task(i);
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
            ++ran;
        }
        if (ran == 0) return;
        const std::lock_guard<std::mutex> lock(mutex);
        if (failure && !error) error = failure;
        done += ran;
        if (done == count) finished.notify_all();
    }
};

WorkPool::WorkPool(int threads, const ThreadStarter& start) {
    const ThreadStarter starter = start ? start : [](std::function<void()> body) { return std::thread(std::move(body)); };
    // Room for every helper first: once one runs, nothing here may fail to
    // keep it, or its std::thread would end the process.
    helpers_.reserve(static_cast<std::size_t>(std::max(threads - 1, 0)));
    try {
        for (int i = 1; i < threads; ++i) {
            try {
                helpers_.push_back(starter([this] { Serve(); }));
            } catch (const std::system_error&) {
                break;  // a process limit: the threads started so far do the work
            }
        }
    } catch (...) {
        Stop();  // any other failure: the helpers started so far end first
        throw;
    }
}

WorkPool::~WorkPool() { Stop(); }

void WorkPool::Stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
    helpers_.clear();
}

int WorkPool::MachineThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

void WorkPool::Serve() {
    for (;;) {
        std::shared_ptr<Batch> batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !invitations_.empty(); });
            if (invitations_.empty()) return;
            batch = std::move(invitations_.front());
            invitations_.pop_front();
        }
        batch->Work();
    }
}

void WorkPool::Run(std::size_t count, const std::function<void(std::size_t)>& task, int width) {
    if (count == 0) return;
    const auto batch = std::make_shared<Batch>(task, count);
    const std::size_t invited =
        std::min({count - 1, helpers_.size(), static_cast<std::size_t>(std::max(width, 1) - 1)});
    if (invited > 0) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            invitations_.insert(invitations_.end(), invited, batch);
        }
        if (invited == 1) {
            wake_.notify_one();
        } else {
            wake_.notify_all();
        }
    }
    batch->Work();
    std::unique_lock<std::mutex> lock(batch->mutex);
    batch->finished.wait(lock, [&] { return batch->done == count; });
    if (batch->error) std::rethrow_exception(batch->error);
}

void RunTasks(WorkPool* pool, std::size_t count, const std::function<void(std::size_t)>& task, int width) {
    if (pool) {
        pool->Run(count, task, width);
        return;
    }
    WorkPool::Batch alone(task, count);
    alone.Work();
    if (alone.error) std::rethrow_exception(alone.error);
}
