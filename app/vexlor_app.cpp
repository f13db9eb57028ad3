// SPDX-License-Identifier: MIT
#include "vexlor_app.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "about_dialog.h"
#include "ui/main_frame.h"
#include "ui/prompts.h"
#include "document/read_only_file.h"
#include "res/resource_ids.h"

CVexlorApp::CVexlorApp(Prompts& prompts) : prompts_(prompts) {
    commands_.Handle(ID_FILE_NEW, [this] { OnFileNew(); });
    commands_.Handle(ID_APP_ABOUT, [this] { OnAppAbout(); });
    commands_.Handle(ID_APP_EXIT, [this] { frame_->close(); });
}

CVexlorApp::~CVexlorApp() = default;

namespace {

// The file-error message for a file named on the command line that cannot be
// opened for reading, or nothing when it can. A folder is refused as on a
// system that opens no folder as a file; a pipe or a device as a file that
// cannot be read.
std::optional<QString> FileError(const std::string& path) {
    const QString shown = QFile::decodeName(path.c_str());
    ReadOnlyFile file;
    const int error = file.Open(path);
    switch (error) {
        case 0: return std::nullopt;
        case ENOENT:
        case ENOTDIR: return QStringLiteral("%1 was not found.").arg(shown);
        case EACCES:
        case EPERM:
        case EISDIR: return QStringLiteral("Access to %1 was denied.").arg(shown);
        case ENAMETOOLONG:
        case ELOOP: return QStringLiteral("%1 contains an invalid path.").arg(shown);
        default: return QStringLiteral("An unexpected error occurred while accessing %1.").arg(shown);
    }
}

// The full path a name given on the command line stands for.
std::string FullPath(const std::string& file) { return std::filesystem::absolute(file).lexically_normal().string(); }

}  // namespace

bool CVexlorApp::InitInstance(const std::string& file) {
    settings_.Load();
    frame_ = std::make_unique<CMainFrame>(commands_, doc_.Document(), doc_.Panes());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    frame_->resize(screen.size() * 3 / 4);
    if (frame_->OnCreate() != 0) return false;
    doc_.AttachFrame(frame_.get());
    doc_.OnNewDocument();
    frame_->InitialUpdateViews();

    if (!file.empty()) {
        if (const std::optional<QString> error = FileError(FullPath(file))) {
            prompts_.Warning(nullptr, *error);
            return false;
        }
    }
    frame_->show();
    if (!file.empty()) OpenCommandLineFile(file);
    return true;
}

// A file named on the command line, which could be opened, joins the
// recent-file list and gives the document its title (its name); then it is
// shown as if opened from the open dialog, which makes the title its path.
void CVexlorApp::OpenCommandLineFile(const std::string& file) {
    const std::string path = FullPath(file);
    settings_.AddRecentFile(QFile::decodeName(path.c_str()));
    doc_.SetTitle(std::filesystem::path(path).filename().string());
    doc_.Document().LoadBitmapFile(path);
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
