// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include "ui/command_table.h"
#include "document_shell.h"
#include "profile_settings.h"
#include "analysis/work_pool.h"

class CMainFrame;
class Prompts;

// The application: start-up, the commands it answers itself (New, About,
// Exit) and the settings it keeps between runs.
class CVexlorApp {
public:
    // `prompts` answer the program's modal questions for as long as it runs.
    explicit CVexlorApp(Prompts& prompts);
    ~CVexlorApp();

    // Builds the document and the main window and shows `file`, the one file
    // named on the command line (bytes as given; empty for none). False when
    // the program should end, after saying why.
    bool InitInstance(const std::string& file);
    // Writes the settings back.
    void ExitInstance();

    void OnAppAbout();
    void OnFileNew();

    CMainFrame* MainFrame() const { return frame_.get(); }
    DocumentShell& Document() { return doc_; }
    CommandTable& Commands() { return commands_; }
    ProfileSettings& Settings() { return settings_; }

private:
    void OpenCommandLineFile(const std::string& file);

    Prompts& prompts_;
    WorkPool pool_{WorkPool::MachineThreads()};
    CommandTable commands_;
    DocumentShell doc_{commands_, prompts_, pool_};
    ProfileSettings settings_;
    std::unique_ptr<CMainFrame> frame_;
};
