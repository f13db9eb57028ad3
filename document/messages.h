// SPDX-License-Identifier: MIT
#pragma once

#include "read_error.h"

// The window's text for a refused file, shown exactly as it stands; null for
// no error, a file that cannot be opened (passed over without a word) and a
// caller's own refusal (which carries its own words).
const char* ReadErrorMessage(ReadError error);
