#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap_headers.h"

class DocumentUi;

// The image document: reads a 24-bit BMP into the master record.
class CVexlorDoc {
public:
    // Starts with no buffer and nothing loaded.
    explicit CVexlorDoc(DocumentUi& ui);
    // Releases the pixel buffer.
    ~CVexlorDoc();
    CVexlorDoc(const CVexlorDoc&) = delete;
    CVexlorDoc& operator=(const CVexlorDoc&) = delete;

    // 1 when the file has been read into a new buffer, now the master record's,
    // with the wait cursor left on for the caller to end; 0 when it has not,
    // after showing why (nothing for a file that cannot be opened). A failure
    // leaves the master record and the buffer of the previous image untouched.
    std::int32_t ReadBitmapFile(std::string path);

    // Reads the file and, when that succeeds, shows it: the image is marked
    // loaded, the path becomes the title, the views rebuild and repaint.
    // 1 when loaded, 0 when the reader refused the file.
    std::int32_t LoadBitmapFile(std::string path);

    DocumentUi& Ui() const { return ui_; }

    // What the last attempted read found, kept also when it failed.
    BitmapFileHeader m_fileHeader;
    BitmapInfoHeader m_infoHeader;
    std::int32_t m_dataOffset = 0;  // bfOffBits
    std::int32_t m_width = 0;       // biWidth
    std::int32_t m_stride = 0;      // file row length: biWidth * 3 raised to a multiple of 4
    std::int32_t m_height = 0;      // biHeight, with its sign
    std::int32_t m_rowPixels = 0;   // pixels copied from each row
    std::int32_t m_rowCount = 0;    // |biHeight|
    std::int32_t m_rowOffset = 0;   // file offset of the last row read

private:
    std::int32_t Reject(const char* message);

    DocumentUi& ui_;
};

// Tries dropped paths in order until one loads; each refused file has shown its
// own message, and the paths after the one that loads are not looked at.
void OpenDroppedFiles(CVexlorDoc& doc, const std::vector<std::string>& paths);
