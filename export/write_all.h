// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>

// Writes all `size` bytes to `fd`, as many calls as it takes. Empty on
// success, else the system's reason.
[[nodiscard]] std::string WriteAll(int fd, const void* data, std::size_t size);
