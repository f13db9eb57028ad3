#pragma once

#include <QStringList>
#include <memory>

#include "command_table.h"
#include "document_shell.h"
#include "profile_settings.h"

class CMainFrame;

// The application: start-up, the commands it answers itself (New, About,
// Exit) and the settings it keeps between runs.
class CVexlorApp {
public:
    CVexlorApp();
    ~CVexlorApp();

    // Builds the document and the main window and carries out the command
    // line (nothing, or one file to show). False when the program should end.
    bool InitInstance(const QStringList& arguments);
    // Writes the settings back.
    void ExitInstance();

    void OnAppAbout();
    void OnFileNew();

    CMainFrame* MainFrame() const { return frame_.get(); }
    DocumentShell& Document() { return doc_; }
    CommandTable& Commands() { return commands_; }
    ProfileSettings& Settings() { return settings_; }

private:
    bool OpenCommandLineFile(const QString& argument);

    CommandTable commands_;
    DocumentShell doc_{commands_};
    ProfileSettings settings_;
    std::unique_ptr<CMainFrame> frame_;
};
