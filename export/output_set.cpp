#include "output_set.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string SystemError(int error) { return std::strerror(error); }

// Temporary names: ".vexlor-HOST-PID-N.tmp", short whatever the output's name,
// with this machine and process in them so that a later run can tell which
// leftovers are its own and whose program has gone.
const std::string& TemporaryPrefix() {
    static const std::string prefix = [] {
        char host[HOST_NAME_MAX + 1] = {};
        ::gethostname(host, sizeof host - 1);
        char text[32];
        std::snprintf(text, sizeof text, ".vexlor-%08zx-", std::hash<std::string_view>{}(host) & 0xFFFFFFFFu);
        return std::string(text);
    }();
    return prefix;
}

std::string NewTemporaryName() {
    static std::atomic<unsigned> counter{0};
    return TemporaryPrefix() + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

// Names to remove should a signal end the program. Sets name their files
// under the shared lock; the signal watcher takes it whole, so it never sees
// a set half named, and no set is named after it.
std::shared_mutex namingLock;
std::mutex pendingLock;
std::set<std::pair<int, std::string>> pending;  // (folder, name)
bool stopping = false;                          // under namingLock

// Waits for SIGINT, SIGTERM or SIGHUP, removes what sets under way have
// named, and ends the program as the signal asks.
void WatchSignals(sigset_t signals) {
    int signal = 0;
    while (::sigwait(&signals, &signal) != 0) {
    }
    const std::unique_lock<std::shared_mutex> naming(namingLock);
    stopping = true;
    {
        const std::lock_guard<std::mutex> lock(pendingLock);
        for (const auto& [folder, name] : pending) ::unlinkat(folder, name.c_str(), 0);
    }
    std::signal(signal, SIG_DFL);
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace

// A name remembered for as long as this lives.
class OutputSet::Guard {
public:
    Guard(int folder, std::string name) : entry_(folder, std::move(name)) {
        const std::lock_guard<std::mutex> lock(pendingLock);
        pending.insert(entry_);
    }
    ~Guard() {
        const std::lock_guard<std::mutex> lock(pendingLock);
        pending.erase(entry_);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    std::pair<int, std::string> entry_;
};

OutputSet::OutputSet(int folder, bool replace) : folder_(folder), replace_(replace) {}

OutputSet::~OutputSet() { Discard(); }

void OutputSet::Discard() {
    for (File& file : files_) {
        if (!file.temporary.empty()) ::unlinkat(folder_, file.temporary.c_str(), 0);
        if (file.fd >= 0) ::close(file.fd);
    }
    files_.clear();
}

int OutputSet::Create(const std::string& name) {
    File file;
    file.name = name;
    // 0666 so that the finished file gets the permissions the umask gives.
    file.fd = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (file.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a short temporary name instead.
        const std::shared_lock<std::shared_mutex> naming(namingLock);
        if (!NameTemporary(file)) return -1;
    } else if (file.fd < 0) {
        error_ = name + ": " + SystemError(errno);
        return -1;
    }
    files_.push_back(std::move(file));
    return files_.back().fd;
}

// Gives an unnamed file (or, with no descriptor yet, a new one) a temporary
// name; the caller holds the naming lock.
bool OutputSet::NameTemporary(File& file) {
    if (stopping) {
        error_ = file.name + ": interrupted";
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = NewTemporaryName();
        int result;
        if (file.fd >= 0) {
            const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
            result = ::linkat(AT_FDCWD, self.c_str(), folder_, temporary.c_str(), AT_SYMLINK_FOLLOW);
        } else {
            result = file.fd = ::openat(folder_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        }
        if (result >= 0) {
            file.temporary = temporary;
            guards_.push_back(std::make_unique<Guard>(folder_, temporary));
            return true;
        }
        if (errno != EEXIST) break;
    }
    error_ = file.name + ": " + SystemError(errno);
    return false;
}

std::string OutputSet::Commit() {
    for (File& file : files_) {
        if (::fsync(file.fd) != 0) return error_ = file.name + ": " + SystemError(errno);
    }
    const std::shared_lock<std::shared_mutex> naming(namingLock);
    // Named temporaries, guarded, then each takes its final name.
    for (File& file : files_) {
        if (file.temporary.empty() && !NameTemporary(file)) return error_;
    }
    std::vector<std::unique_ptr<Guard>> named;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        File& file = files_[i];
        if (!replace_) named.push_back(std::make_unique<Guard>(folder_, file.name));
        const unsigned flags = replace_ ? 0 : RENAME_NOREPLACE;
        if (::renameat2(folder_, file.temporary.c_str(), folder_, file.name.c_str(), flags) != 0) {
            error_ = file.name + ": " + (errno == EEXIST ? std::string("exists; --force replaces it") : SystemError(errno));
            // Without --force nothing was there before: the set's earlier names go too.
            if (!replace_) {
                for (std::size_t j = 0; j < i; ++j) ::unlinkat(folder_, files_[j].name.c_str(), 0);
            }
            return error_;
        }
        file.temporary.clear();
    }
    Discard();  // closes the descriptors; every file has its name
    return {};
}

void SweepLeftovers(int folder) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    const std::string& prefix = TemporaryPrefix();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.substr(0, prefix.size()) != prefix || name.size() < 4 || name.substr(name.size() - 4) != ".tmp") continue;
        const long pid = std::strtol(std::string(name.substr(prefix.size())).c_str(), nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            ::unlinkat(folder, std::string(name).c_str(), 0);
        }
    }
    ::closedir(dir);
}

void CleanUpOnSignals() {
    // Blocked here, before any worker starts, and so in every thread: only the
    // watcher takes them.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(WatchSignals, signals).detach();
}

bool ExistsInFolder(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}
