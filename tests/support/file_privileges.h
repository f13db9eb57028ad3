// SPDX-License-Identifier: MIT
#pragma once

// While it lives, the calling thread reads and writes files as their modes
// say, also as root: it gives up the capabilities that pass over a file's
// permissions (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) for the time, so that
// a check of what a user may not open means something in a CI job run as
// root. A thread without them is unchanged.
class WithoutFilePrivileges {
public:
    WithoutFilePrivileges();
    ~WithoutFilePrivileges();
    WithoutFilePrivileges(const WithoutFilePrivileges&) = delete;
    WithoutFilePrivileges& operator=(const WithoutFilePrivileges&) = delete;

private:
    unsigned effective_[2] = {};  // the thread's effective set before
    bool changed_ = false;
};
