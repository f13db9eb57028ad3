#include "vexlor_doc.h"

#include "document_ui.h"

ImageParams g_imageParams;

CVexlorDoc::CVexlorDoc(DocumentUi& ui) : ui_(ui) {
    g_imageParams.pixels = nullptr;
    g_imageParams.loaded = 0;
}

CVexlorDoc::~CVexlorDoc() { g_imageParams.pixels = nullptr; }

void CVexlorDoc::Publish(DecodedImage image) {
    buffer_ = std::move(image.buffer);
    const std::int32_t loaded = g_imageParams.loaded;
    g_imageParams = image.params;
    g_imageParams.pixels = buffer_.get();
    g_imageParams.loaded = loaded;
}

std::int32_t CVexlorDoc::Refuse(const ReadResult& result) {
    if (!result.rejection.empty()) ui_.ShowMessage(result.rejection);
    return 0;
}

std::int32_t CVexlorDoc::ReadBitmapFile(std::string path) {
    ReadResult result;
    {
        const WaitCursor wait(ui_);
        result = Read(path);
        if (result.image) Publish(std::move(*result.image));
    }
    return result.image ? 1 : Refuse(result);
}

std::int32_t CVexlorDoc::LoadBitmapFile(std::string path) {
    ReadResult result;
    {
        const WaitCursor wait(ui_);
        result = Read(path);
        if (result.image) {
            Publish(std::move(*result.image));
            g_imageParams.loaded = -1;
            ui_.ImageLoaded(path);
        }
    }
    return result.image ? 1 : Refuse(result);
}

void OpenDroppedFiles(CVexlorDoc& doc, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (doc.LoadBitmapFile(path) == 1) return;
    }
}
