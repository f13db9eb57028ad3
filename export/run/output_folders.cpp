// SPDX-License-Identifier: MIT
#include "run/output_folders.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sets/folder_calls.h"
#include "sets/output_set.h"

// Turns paths into open folder descriptors: it makes and opens the output folder, opens the
// folders below it part by part, and walks a whole tree to sweep leftovers. ParentsOf reduces an
// input's path to a relative folder, which OutputFolders::Open takes, with "" for the root itself.
// Open works under one mutex and hands out shared handles, so tasks that ask for the same folder
// share one descriptor. A folder made on the way is flushed through its parent before it is used.
Outcome<std::string> ParentsOf(const std::string& input) {
    std::string path;
    std::size_t start = 0;
    // The last part has no slash after it, so the file's own name never gets in: "/a/./b//c" gives
    // "a/b", and "c" gives "".
    for (std::size_t slash; (slash = input.find('/', start)) != std::string::npos; start = slash + 1) {
        const std::string part = input.substr(start, slash - start);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            return Failure{{}, EINVAL,
                           "--parents keeps no path that climbs with \"..\"; give it from a folder above, or without --parents"};
        }
        path += (path.empty() ? "" : "/") + part;
    }
    return path;
}

namespace {

// The folder that holds `path`.
std::string ParentFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    // "out" gives ".", "/out" gives "/", and "a/b" gives "a".
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The caller owns the descriptor returned.
Outcome<int> OpenOutputFolder(const std::string& given) {
    std::string path = given;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::vector<std::string> missing;  // the deepest first
    struct stat st {};
    // Climbs to the nearest path that exists: for "a/b/c" with only "a" there, missing holds
    // "a/b/c", then "a/b". Any other error ends the climb and is left for mkdir or open to report.
    for (std::string at = path; ::stat(at.c_str(), &st) != 0 && errno == ENOENT && at != "." && at != "/";
         at = ParentFolder(at)) {
        missing.push_back(at);
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        if (::mkdir(at->c_str(), 0777) != 0) {
            if (errno == EEXIST) continue;  // another run made it meanwhile
            return Failure{given, errno, {}};
        }
        const int parent = ::open(ParentFolder(*at).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool flushed = parent >= 0 && ::fsync(parent) == 0;
        // Kept before close, which may change errno.
        const int error = errno;
        if (parent >= 0) ::close(parent);
        if (!flushed) return Failure{*at, error, "made, but its folder could not be put on the disk: " + std::string(std::strerror(error))};
    }
    // O_DIRECTORY also refuses a plain file that mkdir met as EEXIST.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Failure{given, errno, {}};
    return fd;
}

namespace {

// `where` is empty or ends in a slash, so names can be appended to it. Each level of the recursion
// holds one descriptor open.
void SweepTreeBelow(int folder, const std::string& where, FolderCalls& calls, std::vector<Failure>& problems) {
    for (Failure& problem : SweepLeftovers(folder, &calls)) problems.push_back(Within(where, std::move(problem)));
    const Outcome<std::vector<std::string>> names = SubfolderNames(calls, folder);
    if (!names) {
        problems.push_back(Within(where, names.Why()));
        return;
    }
    for (const std::string& name : *names) {
        const int below = calls.OpenFolder(folder, name.c_str());
        if (below < 0) {
            // Gone, or a link now: nothing of the tree. Anything else (the
            // descriptor limit, a folder this user cannot open) is said.
            if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) problems.push_back(Failure{where + name, errno, {}});
            continue;
        }
        SweepTreeBelow(below, where + name + "/", calls, problems);
        ::close(below);
    }
}

}  // namespace

std::vector<Failure> SweepTree(int folder, FolderCalls& calls) {
    std::vector<Failure> problems;
    SweepTreeBelow(folder, {}, calls, problems);
    return problems;
}

OutputFolders::OutputFolders(int root) : root_(root) {}

// The handles' deleter leaves the root open, so it is closed here; a handle for "" is no use
// afterwards.
OutputFolders::~OutputFolders() {
    kept_.clear();
    ::close(root_);
}

Outcome<OutputFolders::Handle> OutputFolders::Open(const std::string& relative, std::vector<Failure>& problems) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Finds a folder still held by a set or by kept_. A new name gets an empty entry, which a
    // later successful Open erases if this one fails.
    Handle folder = held_[relative].lock();
    if (!folder) {
        int fd = root_;
        std::string opened;
        Failure why;
        // For "a/b", "a" is opened in the root and "b" in "a"; an empty path skips the loop and
        // keeps the root.
        for (std::size_t start = 0; start < relative.size();) {
            const std::size_t slash = std::min(relative.find('/', start), relative.size());
            const std::string part = relative.substr(start, slash - start);
            opened += (opened.empty() ? "" : "/") + part;
            start = slash + 1;
            const auto step = [&]() -> int {
                if (::mkdirat(fd, part.c_str(), 0777) == 0) {
                    // Made here: on the disk through its parent before any
                    // set named in it counts as exported.
                    if (::fsync(fd) != 0) {
                        const int error = errno;
                        why = Failure{opened, error, "made, but its folder could not be put on the disk: " + std::string(std::strerror(error))};
                        return -1;
                    }
                } else if (errno != EEXIST) {
                    why = Failure{opened, errno, {}};
                    return -1;
                }
                // One part at a time, so O_NOFOLLOW covers every part and not just the last.
                const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (next < 0) {
                    const int error = errno;
                    struct stat st {};
                    const bool link = ::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
                    why = Failure{opened, error, link ? "a link, which --parents does not follow" : ""};
                }
                return next;
            };
            const int next = step();
            if (fd != root_) ::close(fd);
            if (next < 0) return why;
            fd = next;
        }
        const int root = root_;
        // The root's number is copied, so a handle can outlive this object and still close its own
        // descriptor.
        folder = Handle(new int(fd), [root](const int* open) {
            if (*open != root) ::close(*open);
            delete open;
        });
        held_[relative] = folder;
    }
    // Newest first; the oldest beyond the few kept closes once no set holds it.
    kept_.erase(std::remove(kept_.begin(), kept_.end(), folder), kept_.end());
    kept_.push_front(folder);
    if (kept_.size() > kKeptOpen) kept_.pop_back();
    for (auto at = held_.begin(); at != held_.end();) at = at->second.expired() ? held_.erase(at) : std::next(at);
    // Once per folder, even if it is closed and reopened. The mutex is still held, so the sweep
    // ends before any task gets the handle to write there.
    if (swept_.insert(relative).second) {
        for (Failure& problem : SweepLeftovers(*folder)) {
            problems.push_back(Within(relative.empty() ? "" : relative + "/", std::move(problem)));
        }
    }
    return folder;
}
