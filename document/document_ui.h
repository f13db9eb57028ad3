// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "shared_image.h"

// What the load sequence needs of the window layer: a box for its messages,
// the wait cursor, and the notice that an image is loaded. The program answers with its window; tests record the calls.
class DocumentUi {
public:
    virtual ~DocumentUi() = default;
    // Shows a rejection or failure text and returns once the user has dismissed it.
    virtual void ShowMessage(std::string_view text) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // A new image, read from `path`, is in the master record (`image`, with a
    // share in its pixels): the path becomes the document's title (and so the
    // caption), the views take `image` and rebuild their surfaces at its
    // size, and all repaint. The load's one notice to the window.
    virtual void ImageLoaded(const std::string& path, const SharedImage& image) = 0;
};

// The wait cursor for as long as this lives.
class WaitCursor {
public:
    explicit WaitCursor(DocumentUi& ui) : ui_(ui) { ui_.BeginWaitCursor(); }
    ~WaitCursor() { ui_.EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    DocumentUi& ui_;
};
