// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A regular file opened for reading; closed when the object goes.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    // 0 when opened; otherwise the system's reason (an errno value): EISDIR
    // for a folder and EINVAL for pipes and devices, which never hold an
    // image and could block a read.
    [[nodiscard]] int Open(const std::string& path);
    std::int64_t Length() const { return length_; }
    // The open descriptor, for a library that reads the file itself.
    int Descriptor() const { return fd_; }
    // Reads up to `count` bytes at `offset`; fewer only at the end of the file.
    // Returns the count read, or -1 when the system reports an error.
    std::int64_t ReadAt(std::int64_t offset, void* into, std::size_t count) const;

private:
    int fd_ = -1;
    std::int64_t length_ = 0;
};
