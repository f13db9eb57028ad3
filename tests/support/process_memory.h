// SPDX-License-Identifier: MIT
#pragma once

// A line of /proc/self/status in kB: "VmRSS" (resident now) or "VmHWM" (the
// peak); -1 when it cannot be read.
long ProcessStatusKb(const char* field);
