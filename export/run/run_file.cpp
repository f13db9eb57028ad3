// SPDX-License-Identifier: MIT
#include "run/run_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sets/folder_calls.h"
#include "sets/output_names.h"
#include "sets/output_set.h"
#include "sets/signal_cleanup.h"
#include "shown_name.h"
#include "write_all.h"

namespace {

// Writes the run's own files by replacing them whole, never in place. Open splits the path, checks
// the place against the guard and keeps the folder's descriptor, through which all later calls
// reach the file by name. Replace fills a temporary file, flushes it and renames it over the name.
// OpenForWriting runs Replace with empty text and then opens the new file for appending. What
// stands at the name is checked at the start and again at each replacement, as it may change in
// between.
RunFileGuard::Identity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// Why `st`, found at the path, is no file to replace; empty when it is one.
std::string NotReplaceable(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return {};
    return "is " + KindOfFile(st) + "; give the name of a regular file, or of none yet";
}

}  // namespace

// Takes over `folder`, which the destructor closes.
RunFile::RunFile(int folder, std::string name, std::string shown)
    : folder_(folder), name_(std::move(name)), shown_(std::move(shown)) {}

// Leaves -1 behind, so that the moved-from object closes nothing and the descriptor is closed
// once.
RunFile::RunFile(RunFile&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)), name_(std::move(other.name_)), shown_(std::move(other.shown_)) {}

RunFile::~RunFile() {
    if (folder_ >= 0) ::close(folder_);
}

Outcome<RunFile> RunFile::Open(std::string option, const std::string& path, RunFileGuard& guard) {
    const std::string shown = option + " " + ShownName(path);
    const auto refuse = [&](const std::string& why) { return Failure{shown, 0, why}; };
    const std::size_t slash = path.find_last_of('/');
    // "t.csv" gives "." and "t.csv", "a/t.csv" gives "a" and "t.csv". "/t.csv" needs its own case,
    // as the part before its slash is empty and opens no folder.
    const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return refuse("names a folder; give the name of a file");
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return Failure{shown, errno, {}};
    // From here on `file` owns the descriptor, so every refusal below closes it by returning.
    RunFile file(folder, name, shown);
    struct stat there {};
    if (::fstat(folder, &there) != 0) return Failure{shown, errno, {}};
    // Device and inode stand for the folder, so "out/t.csv" and "./out/t.csv" are the same place,
    // even while no such file exists yet.
    const std::pair<RunFileGuard::Identity, std::string> place{IdentityOf(there), name};
    if (const auto taken = guard.taken.find(place); taken != guard.taken.end()) return refuse("is also " + taken->second);
    const bool setFolder = guard.setFolders.count(IdentityOf(there)) != 0;
    FolderCalls calls;
    const Outcome<Status> status = StatusOf(calls, folder, name);
    if (!status) return About(shown, status.Why());
    if (*status) {
        if (const std::string why = NotReplaceable(**status); !why.empty()) return refuse(why);
        // Compared by inode, so a hard link to an input is refused under any name.
        if (guard.inputs.count(IdentityOf(**status)) != 0) return refuse("is one of the inputs");
    }
    if (setFolder && IsSetFileName(name)) {
        return refuse("is a name of the output folder's sets; give another name, or another folder");
    }
    // What a killed run left there; the output folders' own sweeps take theirs.
    if (!setFolder) static_cast<void>(SweepTemporaries(folder, calls));
    // Noted only once every check has passed, so a refused option takes no place.
    guard.taken.emplace(place, option);
    return file;
}

Outcome<int> RunFile::OpenForWriting() const {
    if (Outcome<> made = Replace({}); !made) return made.Why();
    // O_NOFOLLOW refuses a link put there since the rename, and O_NONBLOCK keeps a FIFO without a
    // reader from blocking the open.
    const int fd = ::openat(folder_, name_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Failure{shown_, errno, {}};
    struct stat st {};
    // Asked of the open descriptor and not of the name, so the answer holds for the very file that
    // will be written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Failure{shown_, 0, "is no longer a regular file"};
    }
    return fd;
}

// Any failure up to and including the rename leaves the earlier file under its name. If only the
// last flush of the folder fails, the new content is already in place, though a failure is
// returned.
Outcome<> RunFile::Replace(const std::string& text) const {
    FolderCalls calls;
    const auto fail = [this](int error) { return Failure{shown_, error, {}}; };
    // Looked at again: what is there now keeps its mode, and a link, FIFO
    // or device put there since the start is left as it is.
    const Outcome<Status> status = StatusOf(calls, folder_, name_);
    if (!status) return About(shown_, status.Why());
    if (*status) {
        if (const std::string why = NotReplaceable(**status); !why.empty()) return Failure{shown_, 0, why};
    }
    const mode_t mode = *status ? (*status)->st_mode & 07777 : FinishedFileMode();
    std::string temporary;
    int fd = calls.OpenUnnamed(folder_);
    if (fd < 0) {
        // Just these three errors lead to the named fallback; any other ends the call.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(errno);
        // A folder without unnamed files: a hidden name from the start.
        temporary = RandomName(HiddenKind::kTemporary);
        // O_EXCL fails on a name already in use instead of opening another's file; 0600 holds
        // until the mode is set below.
        fd = calls.OpenNamed(folder_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return fail(errno);
    }
    // Held, so that no sweep of another run takes it while it has a name.
    static_cast<void>(LockWhole(calls, fd));
    Outcome<> written = WriteAll(fd, text.data(), text.size());
    // Set on the descriptor, so the umask takes nothing from it. Each step runs only if those
    // before it succeeded, which keeps the first error.
    if (written && calls.Fchmod(fd, mode) != 0) written = fail(errno);
    if (written && calls.Fsync(fd) != 0) written = fail(errno);
    // An unnamed file gets its name only after its content is flushed. The detour over a hidden
    // name is needed because a link cannot replace an existing file, while a rename can.
    if (written && temporary.empty()) {
        temporary = RandomName(HiddenKind::kTemporary);
        if (calls.LinkDescriptor(fd, folder_, temporary.c_str()) != 0) {
            written = fail(errno);
            // The name was not made by this call, so the cleanup below must not remove it.
            temporary.clear();
        }
    }
    if (!written) {
        if (!temporary.empty()) calls.Unlinkat(folder_, temporary.c_str());
        CloseUnlocked(calls, fd);
        return About(shown_, written.Why());
    }
    {
        // A signal meanwhile removes the temporary name.
        const PendingName pending(folder_, temporary);
        if (calls.Renameat2(folder_, temporary.c_str(), name_.c_str(), 0) != 0) {
            written = fail(errno);
            calls.Unlinkat(folder_, temporary.c_str());
        }
    }
    CloseUnlocked(calls, fd);
    // The rename itself lasts through a power cut only once the folder is flushed.
    if (written && calls.Fsync(folder_) != 0) written = Failure{shown_, errno, "its folder could not be put on the disk: " + std::string(std::strerror(errno))};
    return written;
}
