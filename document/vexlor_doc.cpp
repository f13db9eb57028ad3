#include "vexlor_doc.h"

#include "document_ui.h"
#include "image_params.h"
#include "messages.h"
#include "pixel_buffer.h"

CVexlorDoc::CVexlorDoc(DocumentUi& ui) : BitmapReader(ui) {
    ReleasePixelBuffer();
    g_imageParams.loaded = 0;
}

CVexlorDoc::~CVexlorDoc() { ReleasePixelBuffer(); }

std::int32_t CVexlorDoc::ReadBitmapFile(std::string path) {
    ReadImage image;
    if (Read(path, image) != 1) return 0;
    PublishPixelBuffer(std::move(image.buffer), image.params);
    return 1;
}

std::int32_t CVexlorDoc::LoadBitmapFile(std::string path) {
    // The views' room is made before the file is read, so that an image that
    // cannot be shown leaves the one shown before in place.
    const auto viewsFit = [this](const ImageParams& dimensions) {
        if (Ui().ReserveViews(dimensions)) return true;
        Ui().ShowMessage(messages::kOutOfMemory);
        return false;
    };
    ReadImage image;
    if (Read(path, image, viewsFit) != 1) return 0;
    PublishPixelBuffer(std::move(image.buffer), image.params);
    g_imageParams.loaded = -1;
    Ui().SetTitle(path);
    Ui().ImageLoaded();
    Ui().EndWaitCursor();
    Ui().UpdateAllViews();
    return 1;
}

void OpenDroppedFiles(CVexlorDoc& doc, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (doc.LoadBitmapFile(path) == 1) return;
    }
}
