// SPDX-License-Identifier: MIT
#include "read_only_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

int ReadOnlyFile::Open(const std::string& path) {
    // Non-blocking so that opening a pipe cannot hang; it is refused below anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno;
    struct stat st {};
    // The reason is kept in `error` before close runs, since close may change errno.
    const int error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (error != 0) {
        ::close(fd);
        return error;
    }
    // The members are set only once every check has passed, so a refused file leaves the object as
    // it was.
    fd_ = fd;
    length_ = st.st_size;
    return 0;
}

// pread takes the position as an argument and leaves the descriptor's own offset alone. It may
// return less than asked, so the loop goes on to `count` bytes or the end of the file.
std::int64_t ReadOnlyFile::ReadAt(std::int64_t offset, void* into, std::size_t count) const {
    auto* out = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}
