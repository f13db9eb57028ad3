// SPDX-License-Identifier: MIT
#include "messages.h"

// Every enumerator has its own case and there is no default, so a compiler that warns about
// unhandled enum values can point out a newly added one. The return after the switch covers a
// value outside the enumerators, which a cast can still produce; it gives null, as kNone does.
const char* ReadErrorMessage(ReadError error) {
    switch (error) {
        case ReadError::kNone:
        case ReadError::kCannotOpen:
        case ReadError::kNotAdmitted: return nullptr;
        case ReadError::kFileTooShort: return "BMP File Header異常 1";
        case ReadError::kFileHeaderShortRead: return "BMP File Header異常 2";
        case ReadError::kNotB: return "BMP File Header異常 3";
        case ReadError::kNotM: return "BMP File Header異常 4";
        case ReadError::kInfoTooShort: return "BMP Inf. Header異常 1";
        case ReadError::kInfoHeaderShortRead: return "BMP Inf. Header異常 2";
        case ReadError::kBitCount: return "BMP Inf. Header biBitCount 異常";
        case ReadError::kOutOfMemory: return "空きメモリ不足1";
        case ReadError::kImageTooLarge: return "BMP Inf. Header biWidth/biHeight 異常";
        case ReadError::kRowOffset: return "BMP File Header bfOffBits 異常";
        case ReadError::kReadError: return "BMP ファイル読み込み異常";
    }
    return nullptr;
}
