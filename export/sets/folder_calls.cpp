// SPDX-License-Identifier: MIT
#include "sets/folder_calls.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <thread>
#include <unistd.h>

// Does the file work of a folder through overridable calls and builds naming, locking and listing
// on top of them. StatusOf is the one reading of a name's state, and Names and ExistsInFolder pass
// its failures on instead of guessing. A leftover is handled in a fixed order: LockWhole first,
// then Abandoned, which relies on that lock, and Names to see that the name still leads to the
// locked file. Locks belong to the open file description, so CloseUnlocked releases them
// explicitly before closing.
int FolderCalls::OpenUnnamed(int folder) { return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); }
int FolderCalls::OpenFolder(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}
int FolderCalls::OpenNamed(int folder, const char* name, int flags, mode_t mode) { return ::openat(folder, name, flags, mode); }
int FolderCalls::Fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int FolderCalls::Fstatat(int folder, const char* name, struct stat* st) {
    return ::fstatat(folder, name, st, AT_SYMLINK_NOFOLLOW);
}
int FolderCalls::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
ssize_t FolderCalls::Write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
ssize_t FolderCalls::Read(int fd, void* data, std::size_t size) { return ::read(fd, data, size); }
int FolderCalls::Fsync(int fd) { return ::fsync(fd); }
int FolderCalls::Lock(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }
int FolderCalls::Renameat2(int folder, const char* from, const char* to, unsigned flags) {
    return ::renameat2(folder, from, folder, to, flags);
}
int FolderCalls::Linkat(int folder, const char* from, const char* to) { return ::linkat(folder, from, folder, to, 0); }
int FolderCalls::LinkDescriptor(int fd, int folder, const char* to) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // The entry in /proc is itself a link, so it must be followed to reach the open file. An
    // existing `to` makes the call fail with EEXIST; nothing is replaced.
    return ::linkat(AT_FDCWD, self.c_str(), folder, to, AT_SYMLINK_FOLLOW);
}
int FolderCalls::Unlinkat(int folder, const char* name) { return ::unlinkat(folder, name, 0); }
// Short, since callers loop around it and keep their own time limit.
void FolderCalls::WaitForOtherRun() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }
timespec FolderCalls::Now() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

void WaitFor(FolderCalls& calls, const Pause& pause) {
    // Calling an empty std::function throws, so emptiness is tested first.
    if (pause) {
        pause();
    } else {
        calls.WaitForOtherRun();
    }
}

Outcome<> NameWithoutReplacing(FolderCalls& calls, int folder, const std::string& from, const std::string& to) {
    if (calls.Renameat2(folder, from.c_str(), to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // EINVAL means the file system does not know the no-replace flag, ENOSYS that the kernel lacks
    // the call. Any other error, EEXIST above all, is the answer itself, and a link would not
    // change it.
    if (errno != EINVAL && errno != ENOSYS) return Failure{to, errno, {}};
    // NFS, FUSE: a link refuses to replace just as well.
    if (calls.Linkat(folder, from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        // Linux answers EPERM where a file system has no hard links. These three errors become
        // one, so that callers test a single value for "cannot be done here".
        return Failure{to, error == EPERM || error == EOPNOTSUPP || error == ENOSYS ? ENOTSUP : error, {}};
    }
    return {};
}

std::string RandomName(HiddenKind kind) {
    std::uint64_t bits = 0;
    // The kernel's pool: unlike a PID or a host name, the same in no two
    // runs, whichever machine or container they run in.
    for (std::size_t got = 0; got < sizeof bits;) {
        // The call may give fewer bytes than asked or be interrupted by a signal. After 5 of the 8
        // bytes the next round asks for the other 3 and puts them behind the first.
        const ssize_t n = ::getrandom(reinterpret_cast<char*>(&bits) + got, sizeof bits - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    return HiddenName(bits, kind);
}

mode_t FinishedFileMode() {
    // Read once for the process, not for every set: nothing here changes it.
    // Read, not set and set back: umask() would change it for every thread
    // for a moment.
    static const mode_t mode = [] {
        // Stands when /proc cannot be read or has no Umask line; the mode is then 0644.
        mode_t umask = 022;
        if (FILE* status = std::fopen("/proc/self/status", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, status)) {
                unsigned value = 0;
                if (std::sscanf(line, "Umask: %o", &value) == 1) {
                    umask = static_cast<mode_t>(value);
                    break;
                }
            }
            std::fclose(status);
        }
        // A umask of 022 leaves 0644, and one of 077 leaves 0600. No execute bit is ever given.
        return static_cast<mode_t>(0666 & ~umask);
    }();
    return mode;
}

std::string KindOfFile(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return "a file";
    if (S_ISDIR(st.st_mode)) return "a folder";
    // Reached only with a link's own status, as Fstatat reads it; a status that followed the link
    // would describe its target.
    if (S_ISLNK(st.st_mode)) return "a link";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    return "a device or socket";
}

bool LockWhole(FolderCalls& calls, int fd) {
    // Zeroed because open-file-description locks demand a process ID of 0, and because start 0
    // with length 0 covers the file to its end however far it grows.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // Asked first: through a FUSE folder that forwards locks (bindfs), every
    // run's lock is the file system's own, so taking one never fails while
    // another run holds it; asking still sees the other run's.
    struct flock held = lock;
    // The question overwrites its struct, hence the copy; the type comes back as F_UNLCK when
    // nothing stands in the way. If asking fails, the attempt below decides, and it also settles
    // the case where another run takes the lock in between.
    if (calls.Lock(fd, F_OFD_GETLK, &held) == 0 && held.l_type != F_UNLCK) {
        // The same errno as a refused lock, so callers need not know which of the two calls found
        // the other holder.
        errno = EAGAIN;
        return false;
    }
    return calls.Lock(fd, F_OFD_SETLK, &lock) == 0;
}

Outcome<JustNamed> LockJustNamed(FolderCalls& calls, int folder, const std::string& name, int fd, const Pause& pause) {
    const time_t since = calls.Now().tv_sec;
    for (;;) {
        const bool locked = LockWhole(calls, fd);
        // Evaluated before Names, whose calls may overwrite errno. An error other than these two
        // means that the folder takes no locks, not that somebody holds one.
        const bool heldElsewhere = !locked && (errno == EAGAIN || errno == EACCES);
        // Looked up after the lock attempt: a name checked earlier could be removed before the
        // lock is granted.
        const Outcome<bool> named = Names(calls, folder, name, fd);
        if (!named) {
            if (locked) static_cast<void>(Unlock(calls, fd));
            return named.Why();
        }
        // Waits only while the name still leads to this file. Once it does not, waiting for the
        // holder would gain nothing, and the answer is Gone.
        if (heldElsewhere && *named) {
            // Whole seconds are compared: begun at second 100, it gives up when the clock shows
            // 110, and only after one more failed attempt.
            if (calls.Now().tv_sec - since >= kLongestHoldSeconds) return JustNamed::Blocked;
            WaitFor(calls, pause);
            continue;
        }
        // Either the lock is held here or the folder takes none; both count as Locked. The caller
        // keeps the descriptor open in every case and closes it itself.
        if (*named) return JustNamed::Locked;
        if (locked) static_cast<void>(Unlock(calls, fd));
        return JustNamed::Gone;
    }
}

std::string HeldByAnotherProcess(const std::string& name) {
    return name + ": another process has held a lock on this run's file for " + std::to_string(kLongestHoldSeconds) +
           " s (a program reading the folder?); the file fails rather than wait";
}

bool Unlock(FolderCalls& calls, int fd) {
    struct flock unlock {};
    // The range must be the one LockWhole took, from 0 to the end, or part of the file would stay
    // locked. Duplicates of the descriptor share the lock and lose it too.
    unlock.l_type = F_UNLCK;
    unlock.l_whence = SEEK_SET;
    return calls.Lock(fd, F_OFD_SETLK, &unlock) == 0;
}

void CloseUnlocked(FolderCalls& calls, int fd) {
    // The close lets go of it too, where the file system keeps locks apart.
    static_cast<void>(Unlock(calls, fd));
    ::close(fd);
}

bool Abandoned(FolderCalls& calls, int folder, const std::string& name, int fd, NamedAt namedAt) {
    // A second lock, through a second open of the name: refused wherever
    // locks exclude each other, since this run holds the first.
    const int second = calls.OpenNamed(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Any other failure to open gives false: each doubt in this function leaves the file to its
    // possible owner.
    if (second < 0) return errno == ENOENT;  // gone: nothing of anybody's left to hold
    struct flock lock {};
    // A read lock, because the second descriptor is open only for reading. It still conflicts with
    // the write lock held through `fd`.
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    // The error is kept now, as closing the descriptor may change errno. Unlocking the second
    // description does not release the first one's lock where the two are kept apart.
    const int granted = calls.Lock(second, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
    CloseUnlocked(calls, second);
    if (granted != 0) return granted == EAGAIN || granted == EACCES;  // held here, and locks exclude each other
    struct stat st {};
    if (calls.Fstat(fd, &st) != 0) return false;
    const timespec named = namedAt == NamedAt::Change ? st.st_ctim : st.st_mtim;
    // Reached only when the second lock was granted, so that the lock proves nothing and age has
    // to. Named at second 100, a file is still spared at 109 and counts as abandoned from 110. A
    // time in the future gives a negative age and spares it too.
    return calls.Now().tv_sec - named.tv_sec >= kSettleSeconds;
}

Outcome<bool> Names(FolderCalls& calls, int folder, const std::string& name, int fd) {
    const Outcome<Status> named = StatusOf(calls, folder, name);
    if (!named) return named.Why();
    struct stat open {};
    // An absent name is simply not this file. Device and inode are compared together, so a new
    // file put under the same name is told apart from the open one.
    return *named && calls.Fstat(fd, &open) == 0 && (*named)->st_dev == open.st_dev && (*named)->st_ino == open.st_ino;
}

namespace {

// About the folder itself (".").
Failure CannotBeListed(int error) { return {".", error, "cannot be listed: " + std::string(std::strerror(error))}; }

// Calls `each` with every entry of the folder; 0, or why it cannot be listed.
template <typename Each>
int ForEachEntry(FolderCalls& calls, int folder, Each each) {
    // Opened anew through ".", so the listing has a read position of its own and closing it leaves
    // the caller's descriptor open.
    const int listing = calls.OpenFolder(folder, ".");
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        // Kept before the close, which may change errno. The descriptor is closed here only when
        // fdopendir failed; otherwise it belongs to the directory stream and goes with closedir.
        const int error = errno;
        if (listing >= 0) ::close(listing);
        return error;
    }
    while (const dirent* entry = ::readdir(dir)) each(*entry);
    ::closedir(dir);
    return 0;
}

}  // namespace

Outcome<std::vector<std::string>> NamesInFolder(FolderCalls& calls, int folder, bool (*wanted)(std::string_view name)) {
    std::vector<std::string> names;
    const int error = ForEachEntry(calls, folder, [&](const dirent& entry) {
        // "." and ".." are offered too, so the test must turn them down if they are not wanted.
        if (wanted(entry.d_name)) names.emplace_back(entry.d_name);
    });
    if (error != 0) return CannotBeListed(error);
    return names;
}

Outcome<std::vector<std::string>> SubfolderNames(FolderCalls& calls, int folder) {
    std::vector<std::string> names;
    const int error = ForEachEntry(calls, folder, [&](const dirent& entry) {
        const std::string_view name = entry.d_name;
        if (name == "." || name == "..") return;
        // Some file systems give no type with an entry, so the status is asked instead. It is a
        // link's own, so a link to a folder is left out here just as it is by the type.
        if (entry.d_type == DT_UNKNOWN) {
            const Outcome<Status> status = StatusOf(calls, folder, entry.d_name);
            if (status && *status && S_ISDIR((*status)->st_mode)) names.emplace_back(name);
        } else if (entry.d_type == DT_DIR) {
            names.emplace_back(name);
        }
    });
    if (error != 0) return CannotBeListed(error);
    return names;
}

Outcome<bool> ExistsInFolder(FolderCalls& calls, int folder, const std::string& name) {
    const Outcome<Status> status = StatusOf(calls, folder, name);
    if (!status) return status.Why();
    // A status without a value is a successful answer of "absent", not a failure.
    return status->has_value();
}

Outcome<Status> StatusOf(FolderCalls& calls, int folder, const std::string& name) {
    struct stat st {};
    if (calls.Fstatat(folder, name.c_str(), &st) == 0) return Status(st);
    // ENOENT alone counts as absence. EACCES or EIO becomes a failure, since the name may well be
    // there.
    if (errno == ENOENT) return Status();
    return CannotLookAt(name, errno);
}

Failure CannotLookAt(const std::string& name, int error) {
    return {{}, error, name + " cannot be looked at: " + std::strerror(error)};
}
