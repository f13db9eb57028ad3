#pragma once

#include <string>
#include <vector>

#include "document_ui.h"

// Records what the document would show, so tests can check texts and order.
class RecordingUi : public DocumentUi {
public:
    void ShowMessage(std::string_view text) override {
        messages.emplace_back(text);
        if (waitDepth > 0) ++messagesUnderWaitCursor;
    }
    void BeginWaitCursor() override {
        ++waitDepth;
        ++waitCursors;
    }
    void EndWaitCursor() override { --waitDepth; }
    void SetTitle(const std::string& title) override { events.push_back("title " + title); }
    bool ReserveViews(const ImageParams&) override { return viewsFit; }
    void ImageLoaded() override { events.push_back("image loaded"); }
    void UpdateAllViews() override { events.push_back("update views"); }

    std::vector<std::string> messages;
    std::vector<std::string> events;  // title changes, view rebuilds and repaints, in order
    int waitDepth = 0;                // wait cursors begun and not yet ended
    int waitCursors = 0;              // wait cursors begun in all
    int messagesUnderWaitCursor = 0;  // a box shown with the wait cursor on would be a fault
    bool viewsFit = true;             // what ReserveViews answers
};
