// SPDX-License-Identifier: MIT
#include "sets/signal_cleanup.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

// The one state the watcher and every set share.
struct Cleanup {
    std::shared_mutex naming;
    std::mutex pendingLock;
    std::set<std::pair<int, std::string>> pending;  // (folder, name)
    bool stopping = false;                          // under `naming`
};

Cleanup& State() {
    static Cleanup state;
    return state;
}

// Waits for one of `signals`, removes the pending names, says `lastWords`,
// and ends the program as the signal asks.
void WatchSignals(sigset_t signals, const std::function<void()>& lastWords) {
    int signal = 0;
    while (::sigwait(&signals, &signal) != 0) {
    }
    Cleanup& state = State();
    const std::unique_lock<std::shared_mutex> naming(state.naming);
    state.stopping = true;
    {
        const std::lock_guard<std::mutex> lock(state.pendingLock);
        for (const auto& [folder, name] : state.pending) ::unlinkat(folder, name.c_str(), 0);
    }
    if (lastWords) lastWords();
    std::signal(signal, SIG_DFL);
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace

std::shared_mutex& NamingLock() { return State().naming; }

bool Stopping() { return State().stopping; }

PendingName::PendingName(int folder, std::string name) : entry_(folder, std::move(name)) {
    Cleanup& state = State();
    const std::lock_guard<std::mutex> lock(state.pendingLock);
    state.pending.insert(entry_);
}

PendingName::~PendingName() {
    Cleanup& state = State();
    const std::lock_guard<std::mutex> lock(state.pendingLock);
    state.pending.erase(entry_);
}

void CleanUpOnSignals(std::function<void()> lastWords) {
    // Blocked here, before any worker starts, and so in every thread: only the
    // watcher takes them.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(WatchSignals, signals, std::move(lastWords)).detach();
}
