// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "failure.h"

// The run's memory budget (--memory MB): what every file being exported
// holds at once, its pixels plus its decoder's and its outputs' working
// memory, stays within it. A file's need is known from its header before
// anything large is allocated; the file then waits until its need fits
// beside the others', in the order files asked (so a large one is not
// passed over for ever), and one whose need alone exceeds the budget fails
// at once. Each file reserves once, so no file waits while holding memory
// another waits for.
class MemoryBudget {
public:
    explicit MemoryBudget(std::int64_t bytes) : total_(bytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Memory held for one file until this is destroyed.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        ~Reservation();

    private:
        friend class MemoryBudget;
        Reservation(MemoryBudget* budget, std::int64_t bytes) : budget_(budget), bytes_(bytes) {}
        MemoryBudget* budget_ = nullptr;
        std::int64_t bytes_ = 0;
    };

    // Waits until `bytes` fit; a failure at once when they never can.
    Outcome<Reservation> Reserve(std::int64_t bytes);
    std::int64_t Total() const { return total_; }

private:
    void Release(std::int64_t bytes);

    const std::int64_t total_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::int64_t held_ = 0;
    std::uint64_t nextTicket_ = 0, serving_ = 0;  // files wait in the order they asked
};

// The default budget: half the memory this process may have, the smaller
// of the machine's physical memory and its control group's limit (a Slurm
// job's, a container's), so that the libraries, the page cache and the
// user's other programs keep the rest.
std::int64_t DefaultMemoryBudget();

// Bytes as the budget's messages give them: whole megabytes, rounded up.
std::int64_t Megabytes(std::int64_t bytes);
