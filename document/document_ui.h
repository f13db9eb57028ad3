#pragma once

#include <string>
#include <string_view>

struct ImageParams;

// What the load sequence needs of the window layer. The program shows
// messages in a modal box and keeps the pane views; tests record the calls.
class DocumentUi {
public:
    virtual ~DocumentUi() = default;
    // Shows a rejection or failure text and returns once the user has dismissed it.
    virtual void ShowMessage(std::string_view text) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // The document's title, which the frame's caption shows.
    virtual void SetTitle(const std::string& title) = 0;
    // Makes room for the views of an image of these dimensions before it is
    // read; false when there is none (the views are then as they were).
    virtual bool ReserveViews(const ImageParams& dimensions) = 0;
    // A new image is in the master record: the views take their copy of it and
    // rebuild their surfaces at its size.
    virtual void ImageLoaded() = 0;
    // Every view repaints.
    virtual void UpdateAllViews() = 0;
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
