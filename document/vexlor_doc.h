// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap_reader.h"
#include "shared_image.h"

class DocumentUi;

// The image document: reads a 24-bit BMP into its master record, which it
// alone writes. The header members of the last attempted read are the
// reader's.
class CVexlorDoc : public BitmapReader {
public:
    // Starts with no buffer and nothing loaded.
    explicit CVexlorDoc(DocumentUi& ui);
    CVexlorDoc(const CVexlorDoc&) = delete;
    CVexlorDoc& operator=(const CVexlorDoc&) = delete;

    // The master record: the last image read, with `loaded` -1 once one has
    // been shown.
    const ImageParams& ImageRecord() const { return m_imageParams; }
    // The master record with a share in its buffer.
    SharedImage Image() const { return {m_imageParams, buffer_}; }

    // 1 when the file has been read into a new buffer, now the master
    // record's; 0 when it has not, after showing why (nothing for a file that
    // cannot be opened). The wait cursor is on while the file is read. A
    // failure leaves the master record and the previous image untouched.
    std::int32_t ReadBitmapFile(std::string path);

    // Reads the file and, when that succeeds, shows it: the image is marked
    // loaded and the window is told once (title, views, repaint).
    // 1 when loaded, 0 when the reader refused the file; the image shown
    // before then stays.
    std::int32_t LoadBitmapFile(std::string path);

private:
    // The read, under the wait cursor; with `show`, a read image is marked
    // loaded and announced before the cursor ends.
    std::int32_t Read(const std::string& path, bool show);
    // Makes `image` the master record's; the buffer held before goes once
    // no copy shares it.
    void Publish(DecodedImage image);

    DocumentUi& ui_;
    ImageParams m_imageParams;
    std::shared_ptr<std::uint8_t[]> buffer_;  // what m_imageParams.pixels addresses
};

// Tries dropped paths in order until one loads; each refused file has shown its
// own message, and the paths after the one that loads are not looked at.
void OpenDroppedFiles(CVexlorDoc& doc, const std::vector<std::string>& paths);
