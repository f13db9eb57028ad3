// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

#include "failure.h"

// One write(2), or a stand-in for it.
using WriteCall = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

// Writes all `size` bytes to `fd`, as many calls (of `write`, else the
// system's) as it takes; a failure holds the system's errno.
Outcome<> WriteAll(int fd, const void* data, std::size_t size, const WriteCall& write = {});
