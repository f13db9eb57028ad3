// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "file/export_file.h"

// Names the sets that files' exports have written, off the compute path: a
// set handed over waits for the disk while the next files are computed, and
// the sets waiting together share one flush (the file system's journal
// commits them at once); a set waits a moment for the next ones, so that
// they share it even where they come one at a time. At most `bound` sets
// wait or are being named, so open files stay bounded: a file that finds
// the stage full names what waits itself (and computes nothing meanwhile).
// Bound 0: each set is named by the file that wrote it, at once.
class CommitStage {
public:
    // `done` gets each file's result once its set is named (or failed).
    using Done = std::function<void(std::size_t index, ExportResult& result)>;
    // How long the stage lets a set handed over wait for others before it
    // names what waits (Close ends the wait): a fraction of one small
    // file's export, so that no file counts as done much later for it.
    static constexpr std::chrono::milliseconds kGathering{40};
    CommitStage(std::size_t bound, Done done, std::chrono::milliseconds gathering = kGathering)
        : bound_(bound), gathering_(gathering), done_(std::move(done)) {}

    // From a compute task: the file `index`'s written set.
    void Hand(std::size_t index, ExportResult result);
    // The committer: names what is handed over until Close, and what is left.
    void Serve();
    // No more sets will come.
    void Close();

private:
    struct Waiting {
        std::size_t index;
        ExportResult result;
    };
    // Every set waiting, in the order handed over; the caller holds mutex_.
    std::vector<Waiting> TakeAll();
    // Prepares and flushes each set of `group`, then names them together.
    void CommitGroup(std::vector<Waiting>& group);

    const std::size_t bound_;
    const std::chrono::milliseconds gathering_;
    const Done done_;
    std::mutex mutex_;
    std::condition_variable handed_;
    std::deque<Waiting> waiting_;  // under mutex_
    std::size_t naming_ = 0;       // sets taken to be named, under mutex_
    bool closed_ = false;          // under mutex_
};
