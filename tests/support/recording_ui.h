// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "document/document_ui.h"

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
    void ImageLoaded(const std::string& path, const SharedImage&) override { events.push_back("image loaded " + path); }

    std::vector<std::string> messages;
    std::vector<std::string> events;  // the images loaded, in order
    int waitDepth = 0;                // wait cursors begun and not yet ended
    int waitCursors = 0;              // wait cursors begun in all
    int messagesUnderWaitCursor = 0;  // a box shown with the wait cursor on would be a fault
};
