// SPDX-License-Identifier: MIT
#include "run/commit_stage.h"

#include <iterator>

std::vector<CommitStage::Waiting> CommitStage::TakeAll() {
    std::vector<Waiting> group(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    naming_ += group.size();
    return group;
}

void CommitStage::Hand(std::size_t index, ExportResult result) {
    std::vector<Waiting> group;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back({index, std::move(result)});
        if (waiting_.size() + naming_ > bound_) group = TakeAll();
    }
    if (group.empty()) {
        handed_.notify_one();
    } else {
        CommitGroup(group);
    }
}

void CommitStage::Serve() {
    for (;;) {
        std::vector<Waiting> group;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            handed_.wait(lock, [this] { return closed_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            // A set waits a moment for the next ones, so that the folder's
            // flushes serve a group even where sets come one at a time
            // (-j 1): on a busy disk each flush waits its turn.
            handed_.wait_for(lock, gathering_, [this] { return closed_ || waiting_.size() + naming_ >= bound_; });
            group = TakeAll();
        }
        CommitGroup(group);
    }
}

void CommitStage::Close() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    handed_.notify_all();
}

void CommitStage::CommitGroup(std::vector<Waiting>& group) {
    // Every set's files, record and intent on the disk before any of them
    // is named: the first flush carries the others.
    std::vector<Waiting*> ready;
    for (Waiting& waiting : group) {
        OutputSet& set = *waiting.result.set;
        const Outcome<bool> prepared = set.Prepare();
        if (prepared && *prepared) {
            ready.push_back(&waiting);
        } else if (!prepared) {
            waiting.result.failure = prepared.Why();
        } else {
            waiting.result.skipped = set.FoundWhole();
        }
    }
    std::vector<Waiting*> flushed;
    std::vector<OutputSet*> sets;
    for (Waiting* waiting : ready) {
        if (Outcome<> done = waiting->result.set->Flush(); done) {
            flushed.push_back(waiting);
            sets.push_back(waiting->result.set.get());
        } else {
            waiting->result.failure = done.Why();
        }
    }
    // Named together: the folder's flushes before their first steps and
    // after their last serve them all.
    const std::vector<Outcome<>> answers = OutputSet::NameTogether(sets);
    for (std::size_t i = 0; i < flushed.size(); ++i) {
        if (!answers[i]) {
            flushed[i]->result.failure = answers[i].Why();
        } else {
            // Another run named it while this one waited: whole, but not this run's.
            flushed[i]->result.skipped = flushed[i]->result.set->FoundWhole();
        }
    }
    for (Waiting& waiting : group) {
        waiting.result.set.reset();  // its files closed before the file counts as done
        waiting.result.folder.reset();
        done_(waiting.index, waiting.result);
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    naming_ -= group.size();
}
