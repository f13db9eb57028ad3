// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <vector>

#include "failure.h"
#include "sets/output_names.h"

// The calls that output sets make of their folder and of the files they
// name in it, each as the system call of its name answers (-1 and errno on
// failure), and the clock that tells a leftover's age. Tests put in calls
// that fail, or that stop the program, at any step, and a clock of their own.
// Around them go only the reading of a folder's names once it is open, the
// hint that starts a written file on its way to the disk, closes, and the
// clean-up when a signal ends the run. A status read that fails for any
// reason but absence is no answer (StatusOf).
class FolderCalls {
public:
    virtual ~FolderCalls() = default;
    // A new file without a name (O_TMPFILE), open for writing, that only
    // this user can open until it is given its final mode.
    virtual int OpenUnnamed(int folder);
    // The folder `name` inside `parent`, never through a link.
    virtual int OpenFolder(int parent, const char* name);
    // The file `name` in the folder, as openat(2) opens it.
    virtual int OpenNamed(int folder, const char* name, int flags, mode_t mode = 0);
    virtual int Fstat(int fd, struct stat* st);
    // The status of `name` in the folder, a link's own (fstatat(2) with
    // AT_SYMLINK_NOFOLLOW).
    virtual int Fstatat(int folder, const char* name, struct stat* st);
    virtual int Fchmod(int fd, mode_t mode);
    virtual ssize_t Write(int fd, const void* data, std::size_t size);
    virtual ssize_t Read(int fd, void* data, std::size_t size);
    virtual int Fsync(int fd);
    // An open-file-description lock, as fcntl(2) takes F_OFD_GETLK and
    // F_OFD_SETLK. A file system without locks is no failure: a run goes on
    // unlocked, and no other run can take its files either.
    virtual int Lock(int fd, int command, struct flock* lock);
    virtual int Renameat2(int folder, const char* from, const char* to, unsigned flags);
    virtual int Linkat(int folder, const char* from, const char* to);
    // Gives the file open as `fd` the name `to` (a link through /proc/self/fd).
    virtual int LinkDescriptor(int fd, int folder, const char* to);
    virtual int Unlinkat(int folder, const char* name);
    // Another run is naming a set of the same names: wait a moment before
    // looking again.
    virtual void WaitForOtherRun();
    // The time now, as file systems stamp a file's change (CLOCK_REALTIME).
    virtual timespec Now();
};

// Gives the file named `from` the name `to` unless `to` exists (`from` may
// stay as a second name). A failure about `to` holds EEXIST, or ENOTSUP when
// the folder's file system can do it neither by a no-replace rename nor by
// a link, or what else the system said.
Outcome<> NameWithoutReplacing(FolderCalls& calls, int folder, const std::string& from, const std::string& to);

// How a set waits for another run or process: the calls' WaitForOtherRun,
// with whatever the waiter holds that others need let go meanwhile (the
// naming lock, so that a signal is answered at once). Empty: the wait alone.
using Pause = std::function<void()>;
void WaitFor(FolderCalls& calls, const Pause& pause);

// A hidden name of the exporter's of `kind` that no other run can pick:
// its digits random.
std::string RandomName(HiddenKind kind);

// The mode a finished file gets: what the umask leaves of 0666. A file is
// made 0600, so that no other user can open it (and lock it, and hold up a
// run) while it has a hidden name, and gets this mode before its final name.
mode_t FinishedFileMode();
// What a file that is not a regular one is, for a message: "a folder", ...
std::string KindOfFile(const struct stat& st);

// A lock on a whole open file that lasts as long as its open file
// description: it holds across machines (NFSv4) and PID namespaces, and goes
// when a run ends however it ends. Writers of temporary files hold it; a
// sweep removes only a file whose lock it can take.
[[nodiscard]] bool LockWhole(FolderCalls& calls, int fd);
// Locks `fd`, a file this run has just given the name `name` and opened
// through it. Another run that looked in between may hold it: one that
// takes it for a dead run's removes the name, one that finds it named too
// recently lets go; this waits for either, kLongestHoldSeconds at most.
// Gone when the name is gone or is another file; Blocked when something
// held it all that time (a process that is no run of this program); a
// failure when the name cannot be looked at. Where the folder takes no
// locks, no other run can take the file either.
constexpr int kLongestHoldSeconds = 10;
enum class JustNamed { Locked, Gone, Blocked };
[[nodiscard]] Outcome<JustNamed> LockJustNamed(FolderCalls& calls, int folder, const std::string& name, int fd,
                                      const Pause& pause = {});
// Why a file fails when LockJustNamed answers Blocked.
std::string HeldByAnotherProcess(const std::string& name);
// Lets go of the lock on `fd` (none held: nothing happens); false, with
// errno, when the file system refuses.
[[nodiscard]] bool Unlock(FolderCalls& calls, int fd);
// Closes `fd` after letting go of its lock: through FUSE a lock can outlive
// the file's last descriptor, and would keep out every later run.
void CloseUnlocked(FolderCalls& calls, int fd);
// When a leftover got its name, as its status tells: an intent record is
// named by a link (its change time); a temporary file is made under its
// name and then only written (its modification time: a recovery that
// removes the file's other name changes its change time, not this).
enum class NamedAt { Change, Modification };
// Whether a leftover of another run that this run has just locked, open as
// `fd` and named `name`, is surely no live run's. Where the folder's locks
// keep their holders apart, the lock says so. Where they do not (a FUSE
// folder that forwards locks grants a second lock on the file too, and a
// link is a file of its own to locks), a live run may not yet have locked a
// file it named a moment ago under that name: only a file named
// kSettleSeconds or more ago is taken for a dead run's.
constexpr int kSettleSeconds = 10;
[[nodiscard]] bool Abandoned(FolderCalls& calls, int folder, const std::string& name, int fd, NamedAt namedAt);
// Whether `name` in the folder is the file open as `fd`; a failure when
// that cannot be told.
Outcome<bool> Names(FolderCalls& calls, int folder, const std::string& name, int fd);
// The names in the folder that `wanted` picks; a failure when it cannot be listed.
Outcome<std::vector<std::string>> NamesInFolder(FolderCalls& calls, int folder, bool (*wanted)(std::string_view name));
// The folders in the folder (links to folders not among them); a failure
// when it cannot be listed.
Outcome<std::vector<std::string>> SubfolderNames(FolderCalls& calls, int folder);
// Every status read has three answers: the name is there (its status, a
// link's own), it is absent (none), or the system cannot tell (a failure
// with its errno: EIO from a flaky network folder, EACCES ...). Cannot tell
// is never taken for absence: what depends on it fails or is left for the
// next run, and nothing that waits for a name to go loops on it.
using Status = std::optional<struct stat>;
Outcome<Status> StatusOf(FolderCalls& calls, int folder, const std::string& name);
// Whether `name` in the folder exists in any form, a dangling link included.
Outcome<bool> ExistsInFolder(FolderCalls& calls, int folder, const std::string& name);
// Why `name` cannot be looked at (`error`), for a failure.
Failure CannotLookAt(const std::string& name, int error);
