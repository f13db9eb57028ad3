#pragma once

#include <string_view>

// What the document needs of the window layer. The program shows messages in a
// modal box; tests record them.
class DocumentUi {
public:
    virtual ~DocumentUi() = default;
    // Shows a rejection or failure text and returns once the user has dismissed it.
    virtual void ShowMessage(std::string_view text) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
};
