// SPDX-License-Identifier: MIT
#include "output_set.h"

#include <atomic>
#include <cctype>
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
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string SystemError(int error) { return std::strerror(error); }

// Temporary names: ".vexlor-HOST-PID-N.tmp" for new outputs, ".old" for the
// outputs of earlier runs that --force moves aside while it names a set;
// short whatever the output's name, and unique among the runs that share
// the folder.
const std::string& NamePrefix() {
    static const std::string prefix = [] {
        char host[HOST_NAME_MAX + 1] = {};
        ::gethostname(host, sizeof host - 1);
        char text[32];
        std::snprintf(text, sizeof text, ".vexlor-%08zx-", std::hash<std::string_view>{}(host) & 0xFFFFFFFFu);
        return std::string(text);
    }();
    return prefix;
}

std::string NewTemporaryName(const char* suffix) {
    static std::atomic<unsigned> counter{0};
    return NamePrefix() + std::to_string(::getpid()) + "-" + std::to_string(counter++) + suffix;
}

// ".vexlor-" 8 hex digits "-" digits "-" digits ".tmp": a new output's
// temporary name, from any machine.
bool IsTemporaryName(std::string_view name) {
    constexpr std::string_view head = ".vexlor-", tail = ".tmp";
    if (name.size() < head.size() + 8 + 4 + tail.size() || name.substr(0, head.size()) != head ||
        name.substr(name.size() - tail.size()) != tail) {
        return false;
    }
    const std::string_view middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    for (std::size_t i = 0; i < 8; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(middle[i]))) return false;
    }
    int dashes = 0;
    for (std::size_t i = 8; i < middle.size(); ++i) {
        if (middle[i] == '-') {
            if (i + 1 == middle.size() || middle[i + 1] == '-') return false;
            ++dashes;
        } else if (!std::isdigit(static_cast<unsigned char>(middle[i]))) {
            return false;
        }
    }
    return middle[8] == '-' && dashes == 2;
}

// A lock on a whole open file that lasts as long as its open file
// description: it holds across machines (NFSv4) and PID namespaces, and goes
// when a run ends however it ends. Writers of temporary files hold it; a
// sweep removes only a file whose lock it can take.
bool LockWhole(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether `name` in the folder is the file open as `fd`.
bool Names(int folder, const std::string& name, int fd) {
    struct stat named {}, open {};
    return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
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

int FolderCalls::OpenUnnamed(int folder) {
    // 0666 so that the finished file gets the permissions the umask gives.
    return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}
int FolderCalls::Fsync(int fd) { return ::fsync(fd); }
int FolderCalls::Renameat2(int folder, const char* from, const char* to, unsigned flags) {
    return ::renameat2(folder, from, folder, to, flags);
}
int FolderCalls::Linkat(int folder, const char* from, const char* to) { return ::linkat(folder, from, folder, to, 0); }
int FolderCalls::LinkDescriptor(int fd, int folder, const char* to) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), folder, to, AT_SYMLINK_FOLLOW);
}
int FolderCalls::Unlinkat(int folder, const char* name) { return ::unlinkat(folder, name, 0); }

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

OutputSet::OutputSet(int folder, ExistingOutputs existing, FolderCalls* calls)
    : folder_(folder), existing_(existing), calls_(calls) {
    if (!calls_) {
        systemCalls_ = std::make_unique<FolderCalls>();
        calls_ = systemCalls_.get();
    }
}

OutputSet::~OutputSet() { Discard(); }

void OutputSet::Discard() {
    for (File& file : files_) {
        if (!file.temporary.empty()) calls_->Unlinkat(folder_, file.temporary.c_str());
        if (file.fd >= 0) ::close(file.fd);
    }
    files_.clear();
    guards_.clear();
}

std::string OutputSet::Failure(const File& file, int error) { return error_ = file.name + ": " + SystemError(error); }

int OutputSet::Create(const std::string& name) {
    File file;
    file.name = name;
    file.fd = calls_->OpenUnnamed(folder_);
    if (file.fd >= 0) {
        // Held before it ever has a name, so no sweep can take it.
        LockWhole(file.fd);
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        // A file system without unnamed files: a short temporary name instead.
        const std::shared_lock<std::shared_mutex> naming(namingLock);
        if (!NameTemporary(file)) return -1;
    } else {
        Failure(file, errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
        Failure(file, errno);
        ::close(file.fd);
        if (!file.temporary.empty()) calls_->Unlinkat(folder_, file.temporary.c_str());
        return -1;
    }
    file.device = st.st_dev;
    file.inode = st.st_ino;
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
    int error = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = NewTemporaryName(".tmp");
        if (file.fd >= 0) {
            if (calls_->LinkDescriptor(file.fd, folder_, temporary.c_str()) != 0) {
                error = errno;
                if (error == EEXIST) continue;
                break;
            }
        } else {
            const int fd = ::openat(folder_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                error = errno;
                if (error == EEXIST) continue;
                break;
            }
            // A sweep that came between the two calls holds the lock or has
            // removed the name: that file is the sweep's, this run takes another.
            if (!LockWhole(fd) && (errno == EAGAIN || errno == EACCES)) {
                ::close(fd);
                continue;
            }
            if (!Names(folder_, temporary, fd)) {
                ::close(fd);
                continue;
            }
            file.fd = fd;
        }
        file.temporary = temporary;
        guards_.push_back(std::make_unique<Guard>(folder_, temporary));
        return true;
    }
    Failure(file, error);
    return false;
}

int OutputSet::NameWithoutReplacing(const std::string& from, const std::string& to) {
    if (!noReplaceRefused_) {
        if (calls_->Renameat2(folder_, from.c_str(), to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS) return errno;
        noReplaceRefused_ = true;  // NFS, FUSE: a link refuses to replace just as well
    }
    if (calls_->Linkat(folder_, from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        return error == EPERM || error == EOPNOTSUPP || error == ENOSYS ? ENOTSUP : error;
    }
    return 0;  // `from` names the file too, until the set lets its temporary names go
}

void OutputSet::Unname(const File& file) {
    struct stat st {};
    if (::fstatat(folder_, file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == file.device &&
        st.st_ino == file.inode) {
        calls_->Unlinkat(folder_, file.name.c_str());
    }
}

// Without --force: each file takes its name only if nobody has it (with
// --skip-existing, a name another run has given meanwhile keeps that run's
// file); should one fail, the names this set gave go again (only while they
// still name its own files: another run may have written them since).
std::string OutputSet::NameAll() {
    for (std::size_t i = 0; i < files_.size(); ++i) {
        File& file = files_[i];
        const int error = NameWithoutReplacing(file.temporary, file.name);
        if (error == EEXIST && existing_ == ExistingOutputs::Keep) continue;  // its temporary name goes with the set
        if (error != 0) {
            for (std::size_t j = 0; j < i; ++j) Unname(files_[j]);
            if (error == EEXIST) return error_ = file.name + ": exists; --force replaces it";
            if (error == ENOTSUP) {
                return error_ = file.name +
                                ": the output folder can neither rename without replacing nor link files, so an "
                                "existing file cannot be told apart safely; --force replaces existing outputs";
            }
            return Failure(file, error);
        }
        if (!ExistsInFolder(folder_, file.temporary)) file.temporary.clear();
    }
    return {};
}

// With --force: the outputs of earlier runs are moved aside first, then the
// new files take their names, then the old ones go. A failure at any step
// puts every old file back, so the folder holds the old set or the new one.
std::string OutputSet::ReplaceAll() {
    std::vector<std::string> aside(files_.size());
    const auto putBack = [&](std::size_t named, std::string why) {
        for (std::size_t j = 0; j < files_.size(); ++j) {
            if (!aside[j].empty()) {
                if (calls_->Renameat2(folder_, aside[j].c_str(), files_[j].name.c_str(), 0) != 0) {
                    why += "; the earlier " + files_[j].name + " is kept as " + aside[j];
                }
            } else if (j < named) {
                Unname(files_[j]);
            }
        }
        return error_ = std::move(why);
    };
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (!ExistsInFolder(folder_, files_[i].name)) continue;
        const std::string old = NewTemporaryName(".old");
        if (calls_->Renameat2(folder_, files_[i].name.c_str(), old.c_str(), 0) != 0) {
            const int error = errno;
            return putBack(0, files_[i].name + ": " + SystemError(error));
        }
        aside[i] = old;
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
        File& file = files_[i];
        if (calls_->Renameat2(folder_, file.temporary.c_str(), file.name.c_str(), 0) != 0) {
            const int error = errno;
            return putBack(i, file.name + ": " + SystemError(error));
        }
        file.temporary.clear();
    }
    for (const std::string& old : aside) {
        if (!old.empty()) calls_->Unlinkat(folder_, old.c_str());
    }
    return {};
}

void OutputSet::Written(int fd) {
    // Only a start: Commit's fsync still waits for the data and the inode.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::string OutputSet::Commit() {
    for (File& file : files_) {
        if (calls_->Fsync(file.fd) != 0) return Failure(file, errno);
    }
    const std::shared_lock<std::shared_mutex> naming(namingLock);
    // Named temporaries, guarded, then each takes its final name.
    for (File& file : files_) {
        if (file.temporary.empty() && !NameTemporary(file)) return error_;
    }
    const std::string failure = existing_ == ExistingOutputs::Replace ? ReplaceAll() : NameAll();
    if (!failure.empty()) return failure;
    Discard();  // closes the descriptors; every file has its name
    return {};
}

std::string CheckOutputNames(int folder, const std::vector<std::string>& names) {
    const long longest = ::fpathconf(folder, _PC_NAME_MAX);
    for (const std::string& name : names) {
        if (longest > 0 && name.size() > static_cast<std::size_t>(longest)) {
            return name + ": " + SystemError(ENAMETOOLONG) + " (the output folder takes names of up to " +
                   std::to_string(longest) + " bytes)";
        }
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            return name + ": " + SystemError(EISDIR);
        }
    }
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
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryName(name)) continue;
        const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        // Nobody holds it, and the name is still the file locked here.
        if (LockWhole(fd) && Names(folder, name, fd)) ::unlinkat(folder, name.c_str(), 0);
        ::close(fd);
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
