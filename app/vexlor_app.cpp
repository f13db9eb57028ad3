#include "vexlor_app.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <malloc.h>

#include "about_dialog.h"
#include "main_frame.h"
#include "prompts.h"
#include "resource_ids.h"

CVexlorApp::CVexlorApp() {
    commands_.Handle(ID_FILE_NEW, [this] { OnFileNew(); });
    commands_.Handle(ID_APP_ABOUT, [this] { OnAppAbout(); });
    commands_.Handle(ID_APP_EXIT, [this] { frame_->close(); });
}

CVexlorApp::~CVexlorApp() = default;

bool CVexlorApp::InitInstance(const QStringList& arguments) {
    // Pixel buffers and pane surfaces are mapped blocks of their own, so that
    // releasing an image gives its memory back to the system at once.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    settings_.Load();
    frame_ = std::make_unique<CMainFrame>(commands_, doc_.Document());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    frame_->resize(screen.size() * 3 / 4);
    if (frame_->OnCreate() != 0) return false;
    doc_.AttachFrame(frame_.get());
    doc_.OnNewDocument();
    frame_->InitialUpdateViews();

    const QString file = arguments.size() > 1 ? arguments[1] : QString();
    if (!file.isEmpty() && !QFileInfo::exists(file)) {
        CurrentPrompts().Warning(nullptr, QStringLiteral("%1 was not found.").arg(file));
        return false;
    }
    frame_->show();
    if (!file.isEmpty()) OpenCommandLineFile(file);
    return true;
}

// A file named on the command line is shown, as if opened from the open
// dialog, and joins the recent-file list.
bool CVexlorApp::OpenCommandLineFile(const QString& argument) {
    const QString path = QFileInfo(argument).absoluteFilePath();
    settings_.AddRecentFile(path);
    return doc_.Document().LoadBitmapFile(QFile::encodeName(path).toStdString()) == 1;
}

void CVexlorApp::ExitInstance() { settings_.Save(); }

void CVexlorApp::OnAppAbout() {
    CAboutDlg about(frame_.get());
    about.exec();
}

// The document becomes "Untitled" again and every pane gets its first
// update; the image, its planes and the colour mode stay.
void CVexlorApp::OnFileNew() {
    doc_.OnNewDocument();
    frame_->InitialUpdateViews();
}
