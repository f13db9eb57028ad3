#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap_reader.h"

// The image document: reads a 24-bit BMP into the master record. The
// header members of the last attempted read are the reader's.
class CVexlorDoc : public BitmapReader {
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
    // 1 when loaded, 0 when the reader refused the file or the views have no
    // room for it ("空きメモリ不足1"); the image shown before then stays.
    std::int32_t LoadBitmapFile(std::string path);
};

// Tries dropped paths in order until one loads; each refused file has shown its
// own message, and the paths after the one that loads are not looked at.
void OpenDroppedFiles(CVexlorDoc& doc, const std::vector<std::string>& paths);
