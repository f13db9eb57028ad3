#pragma once

#include <QString>

#include "document_ui.h"
#include "plane_fills.h"
#include "vexlor_doc.h"

class CMainFrame;
class CommandTable;

// The document toward the window layer: its title, its commands (open, the
// colour modes, the distribution dialog), the disabled save commands, and
// the messages, wait cursor and views its loads need.
class DocumentShell : public DocumentUi {
public:
    explicit DocumentShell(CommandTable& commands);

    void AttachFrame(CMainFrame* frame);
    CVexlorDoc& Document() { return doc_; }

    // The document becomes "Untitled"; the image and its panes stay.
    bool OnNewDocument();

    void OnFileOpen();
    void OnColorRGB();
    void OnColorHSV();
    void OnColorCMY();
    void OnColorGraph();

    void ShowMessage(std::string_view text) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void ImageLoaded(const std::string& path) override;

    // The document's title, which the frame's caption shows.
    void SetTitle(const std::string& title);
    void UpdateAllViews();

private:
    void SetTitleText(const QString& title);
    void RunColorCommand(ColorMode mode);

    CommandTable& commands_;
    CVexlorDoc doc_;
    CMainFrame* frame_ = nullptr;
};
