/*
 * Puts bytes on disk under a fresh temporary name, flushes them with fsync, and only then renames
 * them onto the target, so a failed write leaves the target untouched. Errors travel as text taken
 * from errno, which has to be read before another system call can change it. When the write or the
 * rename fails, the temporary is unlinked.
 */
#include "whole_file.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
std::atomic<unsigned> counter{0};

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool WriteAll(int fd, const QByteArray& bytes) {
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t done = ::write(fd, at, static_cast<std::size_t>(left));
        // A signal that interrupts the call before it writes anything is no failure; the same
        // bytes are tried again.
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        at += done;
        left -= done;
    }
    return true;
}
}  // namespace

QString WriteWholeFile(const QString& path, const QByteArray& bytes, bool replace) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary;
    int fd = -1;
    while (fd < 0) {
        temporary = target + ".part-" + QByteArray::number(::getpid()) + "-" + QByteArray::number(counter++);
        // Created with 0666 so that the finished file gets the permissions the umask gives.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // A taken name only means another turn with the next counter value.
        if (fd < 0 && errno != EEXIST) return SystemError();
    }
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // Taken before close and unlink, either of which may overwrite errno.
    const QString writeError = written ? QString() : SystemError();
    ::close(fd);
    if (written && ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(),
                               replace ? 0 : RENAME_NOREPLACE) == 0) {
        return {};
    }
    const QString error = written ? (errno == EEXIST ? QStringLiteral("exists; --force replaces it") : SystemError())
                                  : writeError;
    ::unlink(temporary.constData());
    return error;
}
