#include "output_set.h"

#include <array>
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

// Names to remove should a signal end the program, kept where a signal
// handler can reach them without locks or allocation.
struct Pending {
    std::atomic<bool> used{false};
    std::atomic<bool> ready{false};
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};
std::array<Pending, 512> pending;

int Remember(int folder, const std::string& name) {
    if (name.size() > NAME_MAX) return -1;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        bool expected = false;
        if (!pending[i].used.compare_exchange_strong(expected, true)) continue;
        pending[i].folder = folder;
        std::memcpy(pending[i].name, name.c_str(), name.size() + 1);
        pending[i].ready.store(true, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;  // all in use: the name goes unguarded
}

void Forget(int slot) {
    if (slot < 0) return;
    pending[static_cast<std::size_t>(slot)].ready.store(false, std::memory_order_release);
    pending[static_cast<std::size_t>(slot)].used.store(false, std::memory_order_release);
}

void OnSignal(int signal) {
    for (Pending& p : pending) {
        if (p.ready.load(std::memory_order_acquire)) ::unlinkat(p.folder, p.name, 0);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A name remembered for as long as this lives.
class Guard {
public:
    Guard(int folder, const std::string& name) : slot_(Remember(folder, name)) {}
    ~Guard() { Forget(slot_); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    int slot_;
};

}  // namespace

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
        if (!NameTemporary(file)) return -1;
    } else if (file.fd < 0) {
        error_ = name + ": " + SystemError(errno);
        return -1;
    }
    files_.push_back(std::move(file));
    return files_.back().fd;
}

// Gives an unnamed file (or, with no descriptor yet, a new one) a temporary name.
bool OutputSet::NameTemporary(File& file) {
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
    // Named temporaries, guarded, then each takes its final name.
    std::vector<std::unique_ptr<Guard>> guards;
    for (File& file : files_) {
        if (file.temporary.empty() && !NameTemporary(file)) return error_;
        guards.push_back(std::make_unique<Guard>(folder_, file.temporary));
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
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

bool ExistsInFolder(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}
