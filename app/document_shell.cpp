// SPDX-License-Identifier: MIT
#include "document_shell.h"

#include <QApplication>
#include <QFile>

#include "ui/command_table.h"
#include "ui/graph_dialog.h"
#include "ui/main_frame.h"
#include "ui/prompts.h"
#include "ui/resource_text.h"
#include "res/resource_ids.h"
#include "ui/vexlor_view.h"

// Connects menu commands to the document and the panes' model, and passes the document's results
// on to the frame. A chosen file goes to the document, which reports back through the DocumentUi
// overrides; ImageLoaded then refreshes title, panes and views. Colour commands change only the
// panes' model before repainting. The command handlers capture this object, so it must outlive
// their last use. AttachFrame has to come before the first load.
DocumentShell::DocumentShell(CommandTable& commands, Prompts& prompts, WorkPool& pool)
    : commands_(commands), prompts_(prompts), panes_(pool, *this), doc_(*this) {
    commands_.Handle(ID_FILE_OPEN, [this] { OnFileOpen(); });
    commands_.Handle(ID_COLOR_RGB, [this] { OnColorRGB(); });
    commands_.Handle(ID_COLOR_HSV, [this] { OnColorHSV(); });
    commands_.Handle(ID_COLOR_CMY, [this] { OnColorCMY(); });
    commands_.Handle(ID_COLOR_GRAPH, [this] { OnColorGraph(); });
    // The document is read-only: it never saves.
    commands_.SetUpdateHandler(ID_FILE_SAVE, [] { return false; });
    commands_.SetUpdateHandler(ID_FILE_SAVE_AS, [] { return false; });
}

void DocumentShell::AttachFrame(CMainFrame* frame) { frame_ = frame; }

bool DocumentShell::OnNewDocument() {
    SetTitleText(QStringLiteral("Untitled"));
    return true;
}

void DocumentShell::OnFileOpen() {
    const std::optional<QString> path = prompts_.OpenFileName(frame_);
    // A cancelled prompt gives no path and leaves the document as it was.
    if (path) doc_.LoadBitmapFile(QFile::encodeName(*path).toStdString());
}

void DocumentShell::OnColorRGB() { RunColorCommand(ColorMode::Rgb); }
void DocumentShell::OnColorHSV() { RunColorCommand(ColorMode::Hsv); }
void DocumentShell::OnColorCMY() { RunColorCommand(ColorMode::Cmy); }

void DocumentShell::RunColorCommand(ColorMode mode) {
    {
        // The inner block ends the wait cursor's scope before the views are updated.
        const WaitCursor wait(*this);
        panes_.SetColorMode(mode);
    }
    UpdateAllViews();
}

void DocumentShell::OnColorGraph() {
    CGraphRGB dialog(frame_, panes_.LoadedHistograms());
    dialog.exec();
}

void DocumentShell::ShowMessage(std::string_view text) {
    prompts_.Warning(frame_, Text(text));
}

// Qt stacks override cursors, so each call needs its own EndWaitCursor.
void DocumentShell::BeginWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
void DocumentShell::EndWaitCursor() { QApplication::restoreOverrideCursor(); }

void DocumentShell::SetTitle(const std::string& title) { SetTitleText(QFile::decodeName(title.c_str())); }

void DocumentShell::SetTitleText(const QString& title) {
    // Without a frame the title is dropped, not kept for later, so AttachFrame must precede
    // OnNewDocument.
    if (frame_) frame_->SetDocumentTitle(title);
}

// The four surfaces are rebuilt with the active pane as reference: it gets the
// new extent at once, the others as they next paint.
void DocumentShell::ImageLoaded(const std::string& path, const SharedImage& image) {
    SetTitle(path);
    // Taken before the loop, so that the surfaces are rebuilt with the new image in the model.
    panes_.TakeImageSnapshot(image);
    CVexlorView* active = frame_->GetActiveView();
    for (const PaneIndex pane : {kTopLeftPane, kTopRightPane, kBottomLeftPane, kBottomRightPane}) {
        panes_.RebuildPaneSurface(pane, *active);
    }
    UpdateAllViews();
}

void DocumentShell::UpdateAllViews() {
    if (frame_) frame_->UpdateAllViews();
}
