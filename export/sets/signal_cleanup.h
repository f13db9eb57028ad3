// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <shared_mutex>
#include <string>
#include <utility>

// WHAT A SIGNAL REMOVES
// Sets give and take names holding the naming lock shared. The watcher of
// SIGINT, SIGTERM and SIGHUP takes it whole, so that it finds every set
// before its first step or after its last, never half named; it removes
// every pending name (temporaries, and an intent record before its first
// step), and no temporary name is given after it.

// The naming lock.
std::shared_mutex& NamingLock();

// Whether a signal has come; read with the naming lock held.
bool Stopping();

// A name in a folder that a signal removes, for as long as this lives.
class PendingName {
public:
    PendingName(int folder, std::string name);
    ~PendingName();
    PendingName(const PendingName&) = delete;
    PendingName& operator=(const PendingName&) = delete;

private:
    std::pair<int, std::string> entry_;
};

// Makes SIGINT, SIGTERM and SIGHUP remove the pending names, then call
// `lastWords`, before the program ends as the signal asks. Call it before
// starting any thread.
void CleanUpOnSignals(std::function<void()> lastWords);
