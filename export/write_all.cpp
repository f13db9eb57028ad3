// SPDX-License-Identifier: MIT
#include "write_all.h"

#include <cerrno>
#include <unistd.h>

Outcome<> WriteAll(int fd, const void* data, std::size_t size, const WriteCall& write) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write ? write(fd, bytes + done, size - done) : ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno and would repeat forever, so it is reported as EIO. A short
        // write is no failure: the loop goes on from `done`.
        if (n <= 0) return SystemFailure(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    return {};
}
