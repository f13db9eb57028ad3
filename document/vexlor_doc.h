#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap_reader.h"

class DocumentUi;

// The loaded image's record, which the window reads. The document is its one
// writer and owns the buffer its `pixels` address.
extern ImageParams g_imageParams;

// The image document: reads a 24-bit BMP into the master record. The header
// members of the last attempted read are the reader's.
class CVexlorDoc : public BitmapReader {
public:
    // Starts with no buffer and nothing loaded.
    explicit CVexlorDoc(DocumentUi& ui);
    // Releases the pixel buffer; `loaded` stays as it was.
    ~CVexlorDoc();
    CVexlorDoc(const CVexlorDoc&) = delete;
    CVexlorDoc& operator=(const CVexlorDoc&) = delete;

    // 1 when the file has been read into a new buffer, now the master
    // record's; 0 when it has not, after showing why (nothing for a file that
    // cannot be opened). The wait cursor is on while the file is read. A
    // failure leaves the master record and the previous image untouched.
    std::int32_t ReadBitmapFile(std::string path);

    // Reads the file and, when that succeeds, shows it: the image is marked
    // loaded, the path becomes the title, the views rebuild and repaint.
    // 1 when loaded, 0 when the reader refused the file; the image shown
    // before then stays.
    std::int32_t LoadBitmapFile(std::string path);

private:
    // Makes `image` the master record's, releasing the buffer held before.
    void Publish(DecodedImage image);
    // Shows why a read gave no image, if there is anything to say; returns 0.
    std::int32_t Refuse(const ReadResult& result);

    DocumentUi& ui_;
    PixelBuffer buffer_;  // what g_imageParams.pixels addresses
};

// Tries dropped paths in order until one loads; each refused file has shown its
// own message, and the paths after the one that loads are not looked at.
void OpenDroppedFiles(CVexlorDoc& doc, const std::vector<std::string>& paths);
