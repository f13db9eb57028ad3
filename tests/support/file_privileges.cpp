// SPDX-License-Identifier: MIT
#include "file_privileges.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Capabilities are the thread's own: the system calls, not glibc's
// process-wide setters.
bool Get(__user_cap_data_struct (&data)[2]) {
    // Pid 0 means the calling thread. Version 3 splits the 64 capability bits over two structs,
    // hence the array of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}
bool Set(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

constexpr unsigned kFileBits = 1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH;  // both in the first word

}  // namespace

WithoutFilePrivileges::WithoutFilePrivileges() {
    __user_cap_data_struct data[2]{};
    // Leaving here keeps changed_ false, so the destructor does nothing.
    if (!Get(data) || (data[0].effective & kFileBits) == 0) return;
    effective_[0] = data[0].effective;
    effective_[1] = data[1].effective;
    // Only the effective set loses the bits; they stay in the permitted set, which lets the
    // destructor raise them again. It must run on the same thread.
    data[0].effective &= ~kFileBits;
    changed_ = Set(data);
}

WithoutFilePrivileges::~WithoutFilePrivileges() {
    __user_cap_data_struct data[2]{};
    if (!changed_ || !Get(data)) return;
    data[0].effective = effective_[0];
    data[1].effective = effective_[1];
    Set(data);
}
