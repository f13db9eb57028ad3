#pragma once

#include <string>
#include <vector>

#include "document_ui.h"

// Records what the document would show, so tests can check texts and order.
class RecordingUi : public DocumentUi {
public:
    void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
    void BeginWaitCursor() override { ++waitDepth; }
    void EndWaitCursor() override { --waitDepth; }

    std::vector<std::string> messages;
    int waitDepth = 0;
};
