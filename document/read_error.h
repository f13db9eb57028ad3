// SPDX-License-Identifier: MIT
#pragma once

// Why a read gave no image. The window's texts (messages.h) and the
// exporter's plain words (export/refusal.h) are each one table from these.
enum class ReadError {
    kNone,
    kCannotOpen,            // with the system's errno: passed over without a word in the window
    kFileTooShort,          // shorter than the 14-byte file header
    kFileHeaderShortRead,   // the file header could not be read whole
    kNotB,                  // the first byte is not 'B'
    kNotM,                  // the second byte is not 'M'
    kInfoTooShort,          // shorter than the 40-byte information header after it
    kInfoHeaderShortRead,   // the information header could not be read whole
    kBitCount,              // not 24 bits per pixel
    kOutOfMemory,           // the buffer could not be had (also for a negative width)
    kImageTooLarge,         // the buffer's length does not fit a signed 32-bit value
    kRowOffset,             // pixel rows that begin outside the 32-bit file range
    kReadError,             // the system reported an error while the rows were read
    kNotAdmitted,           // the caller's own check refused the dimensions, with its reason
};
inline constexpr int kReadErrorCount = static_cast<int>(ReadError::kNotAdmitted) + 1;
