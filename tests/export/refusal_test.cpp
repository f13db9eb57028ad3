// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "document/messages.h"
#include "export/inputs/refusal.h"

namespace {

// Every reason a read can give, as the window shows it and as the exporter
// says it. Editing one table cannot silently change the other.
struct Words {
    ReadError error;
    const char* window;    // null: the window says nothing of its own
    const char* exporter;  // the exporter's whole reason
};

const Words kWords[] = {
    {ReadError::kNone, nullptr, ""},
    {ReadError::kCannotOpen, nullptr, "cannot be opened: Permission denied"},
    {ReadError::kFileTooShort, "BMP File Header異常 1",
     "too short for a BMP file: its 14-byte file header is not all there (BMP File Header異常 1)"},
    {ReadError::kFileHeaderShortRead, "BMP File Header異常 2",
     "too short for a BMP file: its 14-byte file header is not all there (BMP File Header異常 2)"},
    {ReadError::kNotB, "BMP File Header異常 3",
     "not a BMP file (BMP File Header異常 3); vexlor-export reads BMP, PNG, JPEG, TIFF and WebP; to convert it to a 24-bit BMP: convert IN -type TrueColor BMP3:OUT.bmp (ImageMagick)"},
    {ReadError::kNotM, "BMP File Header異常 4",
     "not a BMP file (BMP File Header異常 4); vexlor-export reads BMP, PNG, JPEG, TIFF and WebP; to convert it to a 24-bit BMP: convert IN -type TrueColor BMP3:OUT.bmp (ImageMagick)"},
    {ReadError::kInfoTooShort, "BMP Inf. Header異常 1",
     "too short for a BMP file: its 40-byte information header is not all there (BMP Inf. Header異常 1)"},
    {ReadError::kInfoHeaderShortRead, "BMP Inf. Header異常 2",
     "too short for a BMP file: its 40-byte information header is not all there (BMP Inf. Header異常 2)"},
    {ReadError::kBitCount, "BMP Inf. Header biBitCount 異常",
     "8 bits per pixel; only 24-bit files are read (BMP Inf. Header biBitCount 異常); "
     "vexlor-export reads BMP, PNG, JPEG, TIFF and WebP; to convert it to a 24-bit BMP: convert IN -type TrueColor BMP3:OUT.bmp (ImageMagick)"},
    {ReadError::kOutOfMemory, "空きメモリ不足1", "not enough memory for its pixels (空きメモリ不足1)"},
    {ReadError::kImageTooLarge, "BMP Inf. Header biWidth/biHeight 異常",
     "0 x 0 pixels is more than one image can hold (2 GB of pixels) (BMP Inf. Header biWidth/biHeight 異常)"},
    {ReadError::kRowOffset, "BMP File Header bfOffBits 異常",
     "its pixel rows would lie beyond the first 2 GB of the file (BMP File Header bfOffBits 異常)"},
    {ReadError::kReadError, "BMP ファイル読み込み異常",
     "the system reported an error while reading it (BMP ファイル読み込み異常)"},
    {ReadError::kNotAdmitted, nullptr, "the image has no pixels"},
};

}  // namespace

TEST(RefusalWords, EveryCodeInBothTables) {
    std::set<ReadError> seen;
    for (const Words& words : kWords) {
        SCOPED_TRACE(static_cast<int>(words.error));
        seen.insert(words.error);
        const char* window = ReadErrorMessage(words.error);
        EXPECT_EQ(window == nullptr, words.window == nullptr);
        if (window && words.window) {
            EXPECT_STREQ(window, words.window);
        }

        ReadResult result;
        result.error = words.error;
        if (words.error == ReadError::kCannotOpen) result.openError = EACCES;
        if (words.error == ReadError::kNotAdmitted) result.notAdmitted = "the image has no pixels";
        BitmapReader reader;
        reader.m_infoHeader.bytes[14] = 8;  // biBitCount
        EXPECT_EQ(RefusalReason(result, reader), words.exporter);
    }
    EXPECT_EQ(seen.size(), std::size_t{kReadErrorCount});
}
