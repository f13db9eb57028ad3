// SPDX-License-Identifier: MIT
#include "vexlor_doc.h"

#include "document_ui.h"
#include "messages.h"

CVexlorDoc::CVexlorDoc(DocumentUi& ui) : ui_(ui) {}

// `loaded` survives the swap, so a read without `show` does not change it. `pixels` is set from
// `buffer_` so that record and owner agree.
void CVexlorDoc::Publish(DecodedImage image) {
    buffer_ = std::move(image.buffer);
    const std::int32_t loaded = m_imageParams.loaded;
    m_imageParams = image.params;
    m_imageParams.pixels = buffer_.get();
    m_imageParams.loaded = loaded;
}

std::int32_t CVexlorDoc::Read(const std::string& path, bool show) {
    ReadResult result;
    {
        const WaitCursor wait(ui_);
        result = BitmapReader::Read(path);
        if (result.image) {
            Publish(std::move(*result.image));
            if (show) {
                m_imageParams.loaded = -1;
                // Comes after the record is complete, so the copy handed over already has `loaded`
                // at -1.
                ui_.ImageLoaded(path, Image());
            }
        }
    }
    // Moving the contents out leaves `result.image` itself set, so this still tells success. The
    // message waits until the cursor's scope has ended.
    if (result.image) return 1;
    if (const char* message = ReadErrorMessage(result.error)) ui_.ShowMessage(message);
    return 0;
}

std::int32_t CVexlorDoc::ReadBitmapFile(std::string path) { return Read(path, false); }

std::int32_t CVexlorDoc::LoadBitmapFile(std::string path) { return Read(path, true); }

void OpenDroppedFiles(CVexlorDoc& doc, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (doc.LoadBitmapFile(path) == 1) return;
    }
}
