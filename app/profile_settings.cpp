#include "profile_settings.h"

#include <QFile>
#include <climits>

namespace {
const QString kOrganisation = QStringLiteral("アプリケーション ウィザードで生成されたローカル アプリケーション");
const QString kRecentSection = QStringLiteral("Recent File List");
const QString kSettingsSection = QStringLiteral("Settings");
const QString kPreviewPages = QStringLiteral("PreviewPages");

QString RecentKey(int i) { return QStringLiteral("File%1").arg(i + 1); }
}  // namespace

ProfileSettings::ProfileSettings()
    : settings_(QSettings::IniFormat, QSettings::UserScope, kOrganisation, QStringLiteral("Vexlor")) {}

void ProfileSettings::Load() {
    recentFiles_.clear();
    settings_.beginGroup(kRecentSection);
    for (int i = 0; i < kRecentFiles; ++i) {
        // An entry longer than any path is not a file name: it is dropped, and
        // so no longer written back.
        const QString path = settings_.value(RecentKey(i)).toString();
        if (!path.isEmpty() && QFile::encodeName(path).size() < PATH_MAX) recentFiles_ << path;
    }
    settings_.endGroup();
    previewPages_ = settings_.value(kSettingsSection + QLatin1Char('/') + kPreviewPages, 0).toInt();
}

void ProfileSettings::Save() {
    settings_.beginGroup(kRecentSection);
    for (int i = 0; i < kRecentFiles; ++i) {
        if (i < recentFiles_.size()) {
            settings_.setValue(RecentKey(i), recentFiles_[i]);
        } else {
            settings_.remove(RecentKey(i));
        }
    }
    settings_.endGroup();
    if (previewPages_ != 0) settings_.setValue(kSettingsSection + QLatin1Char('/') + kPreviewPages, previewPages_);
    settings_.sync();
}

void ProfileSettings::AddRecentFile(const QString& path) {
    recentFiles_.removeAll(path);
    recentFiles_.prepend(path);
    while (recentFiles_.size() > kRecentFiles) recentFiles_.removeLast();
}
