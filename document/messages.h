// SPDX-License-Identifier: MIT
#pragma once

// The document's user-visible texts, shown exactly as they stand.
namespace messages {
inline constexpr const char* kFileTooShort = "BMP File Header異常 1";
inline constexpr const char* kFileHeaderShortRead = "BMP File Header異常 2";
inline constexpr const char* kNotB = "BMP File Header異常 3";
inline constexpr const char* kNotM = "BMP File Header異常 4";
inline constexpr const char* kInfoTooShort = "BMP Inf. Header異常 1";
inline constexpr const char* kInfoHeaderShortRead = "BMP Inf. Header異常 2";
inline constexpr const char* kBitCount = "BMP Inf. Header biBitCount 異常";
inline constexpr const char* kOutOfMemory = "空きメモリ不足1";
// Dimensions whose buffer length does not fit a signed 32-bit value.
inline constexpr const char* kImageTooLarge = "BMP Inf. Header biWidth/biHeight 異常";
// Pixel rows that begin outside the 32-bit file range.
inline constexpr const char* kRowOffset = "BMP File Header bfOffBits 異常";
// The system reported an error while the rows were read.
inline constexpr const char* kReadError = "BMP ファイル読み込み異常";
}  // namespace messages
