// SPDX-License-Identifier: MIT
#include "file/counted_read.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "analysis/work_pool.h"

namespace {

// The image's bands of rows, handed to the threads that count them as the
// decoder finishes them. States: reading (rows come), read (all are final)
// and gone (the image was dropped, or the read failed): a band is taken
// only while the image lives, and Dropped waits until none is being counted.
class BandCounter final : public RowWatcher {
public:
    explicit BandCounter(bool planes) : planes_(planes) {}

    void Decoded(const ImageParams& image, std::int32_t rows) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        Know(image);
        ready_ = rows;
        changed_.notify_all();
    }

    void Dropped() override {
        std::unique_lock<std::mutex> lock(mutex_);
        state_ = State::kGone;
        changed_.notify_all();
        idle_.wait(lock, [&] { return counting_ == 0; });
    }

    // The read has ended: with the whole image, every row final (a short
    // file's missing rows too), or with none.
    void Ended(const ImageParams* image) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (image && state_ != State::kGone) {
            Know(*image);
            image_ = *image;
            ready_ = image->height;
            state_ = State::kRead;
        } else {
            state_ = State::kGone;
        }
        changed_.notify_all();
    }

    // Counts bands as they are ready until none is left or the image is
    // gone, then adds them to the total.
    void Count() {
        ImageNumbers mine;
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return state_ != State::kReading || (known_ && (next_ == bands_ || End(next_) <= ready_)); });
            if (state_ == State::kGone || next_ >= bands_) {
                total_.Add(mine);
                return;
            }
            const std::int32_t band = next_++;
            const ImageParams image = image_;
            ++counting_;
            lock.unlock();
            struct Done {
                BandCounter& counter;
                ~Done() {
                    const std::lock_guard<std::mutex> lock(counter.mutex_);
                    if (--counter.counting_ == 0) counter.idle_.notify_all();
                }
            } done{*this};
            mine.Add(CountNumbers(image, band * bandRows_, End(band), planes_));
        }
    }

    // Once every Count has returned.
    const ImageNumbers& Total() const { return total_; }

private:
    enum class State { kReading, kRead, kGone };

    // The image's first word: its size gives the bands (under the lock).
    void Know(const ImageParams& image) {
        if (known_) return;
        known_ = true;
        image_ = image;
        // Bands of about a megabyte: enough to count them at speed, and
        // small enough that the last is counted soon after the decode.
        bandRows_ = static_cast<std::int32_t>(std::max<std::int64_t>(1, (std::int64_t{1} << 20) / std::max(1, image.rowBytes)));
        bands_ = image.height <= 0 ? 0 : (image.height - 1) / bandRows_ + 1;
    }
    std::int32_t End(std::int32_t band) const { return std::min(image_.height, (band + 1) * bandRows_); }

    const bool planes_;
    std::mutex mutex_;
    std::condition_variable changed_, idle_;
    State state_ = State::kReading;
    bool known_ = false;
    ImageParams image_{};
    std::int32_t bandRows_ = 1, bands_ = 0, next_ = 0, ready_ = 0;
    int counting_ = 0;
    ImageNumbers total_;  // what each Count counted, added as it ends
};

}  // namespace

CountedRead ReadAndCount(const std::string& path, InputRules rules, NumbersNeeded needed, WorkPool& pool, int threads) {
    CountedRead result;
    if (!needed.counts && !needed.planes) {
        result.read.emplace(ReadInputImage(path, rules));
        return result;
    }
    BandCounter counter(needed.planes);
    rules.watcher = &counter;
    // Task 0 reads, then counts what is left; task 1, on a second thread,
    // counts as the rows come. Tasks are taken in order, so the counting
    // never waits for a read that has not begun.
    const bool beside = threads >= 2 && pool.Threads() >= 2;
    pool.Run(
        beside ? 2 : 1,
        [&](std::size_t task) {
            if (task == 0) {
                try {
                    result.read.emplace(ReadInputImage(path, rules));
                } catch (...) {
                    counter.Ended(nullptr);
                    throw;
                }
                counter.Ended(result.read->image ? &result.read->image->params : nullptr);
            }
            counter.Count();
        },
        2);
    if (result.read->image) result.numbers = counter.Total();
    return result;
}
