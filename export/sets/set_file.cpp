// SPDX-License-Identifier: MIT
#include "sets/set_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "write_all.h"

Failure LeftForTheNextRun(const std::string& name, int error) {
    return {name, error, std::string("is left: ") + std::strerror(error) + " (the next run into the folder removes it)", true};
}

SetFolder::SetFolder(int folder, FolderCalls& calls, Pause pause)
    : folder_(folder), calls_(calls), pause_(std::move(pause)), finished_(FinishedFileMode()) {}

Outcome<> SetFolder::Make(SetFile& file) {
    file.fd = calls_.OpenUnnamed(folder_);
    if (file.fd >= 0) {
        // Held before it ever has a name, so no sweep can take it. A folder
        // that takes no locks lets no sweep take a file either.
        static_cast<void>(LockWhole(calls_, file.fd));
        return {};
    }
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        // A file system without unnamed files: a short temporary name instead.
        return NameTemporary(file);
    }
    return Failure{file.name, errno, {}};
}

Outcome<> SetFolder::NameTemporary(SetFile& file) {
    if (Stopping()) return Failure{file.name, EINTR, "interrupted"};
    int error = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = RandomName(HiddenKind::kTemporary);
        if (file.fd >= 0) {
            if (calls_.LinkDescriptor(file.fd, folder_, temporary.c_str()) != 0) {
                error = errno;
                if (error == EEXIST) continue;
                break;
            }
        } else {
            const int fd = calls_.OpenNamed(folder_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                error = errno;
                if (error == EEXIST) continue;
                break;
            }
            // A sweep that came between the two calls and removed the name:
            // this run takes another.
            const Outcome<JustNamed> locked = LockJustNamed(calls_, folder_, temporary, fd, pause_);
            if (!locked || *locked != JustNamed::Locked) {
                CloseUnlocked(calls_, fd);
                // Cannot tell whose the name is now: the next run's sweep decides.
                if (!locked) return About(file.name, locked.Why());
                if (*locked == JustNamed::Gone) continue;
                calls_.Unlinkat(folder_, temporary.c_str());
                return Said(HeldByAnotherProcess(file.name));
            }
            file.fd = fd;
        }
        file.temporary = temporary;
        file.pending = std::make_unique<PendingName>(folder_, temporary);
        return {};
    }
    return Failure{file.name, error, {}};
}

Outcome<> SetFolder::MakeHolding(SetFile& file, const std::string& text) {
    if (Outcome<> made = Make(file); !made) return made;
    const WriteCall write = [this](int fd, const void* data, std::size_t size) { return calls_.Write(fd, data, size); };
    if (Outcome<> written = WriteAll(file.fd, text.data(), text.size(), write); !written) return About(file.name, written.Why());
    if (file.temporary.empty()) return NameTemporary(file);
    return {};
}

Outcome<> SetFolder::Flush(SetFile& file, Mode mode) {
    if (file.flushed) return {};
    // Its final mode before its final name.
    if (mode == Mode::Finished && calls_.Fchmod(file.fd, finished_) != 0) return Failure{file.name, errno, {}};
    if (calls_.Fsync(file.fd) != 0) return Failure{file.name, errno, {}};
    file.flushed = true;
    return {};
}

void SetFolder::Discard(SetFile& file, std::vector<Failure>& left) {
    if (!file.temporary.empty() && calls_.Unlinkat(folder_, file.temporary.c_str()) != 0 && errno != ENOENT) {
        left.push_back(LeftForTheNextRun(file.temporary, errno));
    }
    if (file.fd >= 0) CloseUnlocked(calls_, file.fd);
    file = SetFile{};
}
