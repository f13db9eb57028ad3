// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

struct LockKeys {
    bool caps = false, num = false, scroll = false;
    bool operator==(const LockKeys&) const = default;
};

// The keyboard's lock states, where the window system tells them (X11);
// nothing elsewhere.
std::optional<LockKeys> ReadLockKeys();
