// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "document/document_ui.h"
#include "ui/pane_model.h"
#include "analysis/color_models.h"
#include "document/vexlor_doc.h"

class CMainFrame;
class CommandTable;
class Prompts;
class WorkPool;

// The document toward the window layer: its title, its commands (open, the
// colour modes, the distribution dialog), the disabled save commands, the
// messages, wait cursor and views its loads need, and the panes' model,
// which it keeps in step with the document.
class DocumentShell : public DocumentUi {
public:
    DocumentShell(CommandTable& commands, Prompts& prompts, WorkPool& pool);

    void AttachFrame(CMainFrame* frame);
    CVexlorDoc& Document() { return doc_; }
    PaneModel& Panes() { return panes_; }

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
    void ImageLoaded(const std::string& path, const SharedImage& image) override;

    // The document's title, which the frame's caption shows.
    void SetTitle(const std::string& title);
    void UpdateAllViews();

private:
    void SetTitleText(const QString& title);
    void RunColorCommand(ColorMode mode);

    CommandTable& commands_;
    Prompts& prompts_;
    PaneModel panes_;  // before the document, whose loads it takes
    CVexlorDoc doc_;
    CMainFrame* frame_ = nullptr;
};
