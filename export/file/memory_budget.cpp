// SPDX-License-Identifier: MIT
#include "file/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>

// Shares a fixed number of bytes among threads. Reserve blocks its caller until its turn has come
// and its bytes fit, and the Reservation it returns gives them back when destroyed or assigned
// over, so a budget must outlive its reservations. The counters change only under the mutex, and
// both admitting a caller and releasing bytes wake the waiters. DefaultMemoryBudget works out a
// total from physical memory and control group limits.
MemoryBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryBudget::Reservation& MemoryBudget::Reservation::operator=(Reservation&& other) noexcept {
    // Moved onto itself without this test, it would release its bytes yet keep them recorded, and
    // release them again later.
    if (this != &other) {
        if (budget_) budget_->Release(bytes_);
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

MemoryBudget::Reservation::~Reservation() {
    if (budget_) budget_->Release(bytes_);
}

Outcome<MemoryBudget::Reservation> MemoryBudget::Reserve(std::int64_t bytes) {
    // Refused before a ticket is taken: a ticket that could never be served would block every
    // later one.
    if (bytes > total_) {
        return Said("needs " + std::to_string(Megabytes(bytes)) + " MB; --memory allows " + std::to_string(Megabytes(total_)));
    }
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    // With 100 in total and 70 held, a ticket asking for 50 waits, and a later one asking for 10
    // waits behind it although it would fit.
    freed_.wait(lock, [&] { return serving_ == ticket && held_ + bytes <= total_; });
    held_ += bytes;
    ++serving_;
    lock.unlock();
    freed_.notify_all();  // the next in line may fit too
    return Reservation(this, bytes);
}

void MemoryBudget::Release(std::int64_t bytes) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        held_ -= bytes;
    }
    freed_.notify_all();
}

std::int64_t DefaultMemoryBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    std::int64_t usable = pages > 0 && pageSize > 0 ? std::int64_t{pages} * pageSize : std::int64_t{4} << 30;
    // cgroup v2: this process's group ("0::/PATH") and each above it may
    // hold a limit, "max" or bytes.
    std::ifstream self("/proc/self/cgroup");
    std::string line, group;
    while (std::getline(self, line)) {
        if (line.starts_with("0::")) group = line.substr(3);
    }
    // For "/a/b" this reads the limits of "/a/b", "/a" and the root, and the smallest wins.
    for (;;) {
        std::ifstream limit("/sys/fs/cgroup" + group + "/memory.max");
        std::string text;
        if (limit >> text && text != "max" && !text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
            usable = std::min<std::int64_t>(usable, std::stoll(text));
        }
        if (group.empty() || group == "/") break;
        group.resize(group.find_last_of('/'));
    }
    return usable / 2;
}

// One byte gives 1, 1048576 bytes give 1 and 1048577 give 2.
std::int64_t Megabytes(std::int64_t bytes) { return (bytes + (1 << 20) - 1) >> 20; }
