// SPDX-License-Identifier: MIT
#include "profile_settings.h"

#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstdio>
#include <sys/stat.h>

namespace {
const QString kOrganisation = QStringLiteral("アプリケーション ウィザードで生成されたローカル アプリケーション");
const QString kRecentSection = QStringLiteral("Recent File List");
const QString kSettingsSection = QStringLiteral("Settings");
const QString kPreviewPages = QStringLiteral("PreviewPages");

QString RecentKey(int i) { return QStringLiteral("File%1").arg(i + 1); }

// The user's settings file, found without opening it: QSettings reads its
// files as it is made, and opening a pipe would wait for a writer forever.
// A settings object of a name nobody uses tells where the user's INI files
// are (tests move them with QSettings::setPath).
QString SettingsFileName() {
    const QSettings probe(QSettings::IniFormat, QSettings::UserScope, QStringLiteral(".vexlor-probe"), QStringLiteral("probe"));
    const QString folder = QFileInfo(QFileInfo(probe.fileName()).path()).path();
    return folder + QLatin1Char('/') + kOrganisation + QStringLiteral("/Vexlor.ini");
}
}  // namespace

ProfileSettings::ProfileSettings() : fileName_(SettingsFileName()) {
    struct stat st {};
    if (::stat(QFile::encodeName(fileName_).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "vexlor: %s is not a regular file; the settings are neither read nor written\n",
                     QFile::encodeName(fileName_).constData());
        return;
    }
    settings_.emplace(fileName_, QSettings::IniFormat);
}

void ProfileSettings::Load() {
    recentFiles_.clear();
    if (!settings_) return;
    settings_->beginGroup(kRecentSection);
    for (int i = 0; i < kRecentFiles; ++i) {
        // An entry longer than any path is not a file name: it is dropped, and
        // so no longer written back.
        const QString path = settings_->value(RecentKey(i)).toString();
        if (!path.isEmpty() && QFile::encodeName(path).size() < PATH_MAX) recentFiles_ << path;
    }
    settings_->endGroup();
    previewPages_ = settings_->value(kSettingsSection + QLatin1Char('/') + kPreviewPages, 0).toInt();
}

void ProfileSettings::Save() {
    if (!settings_) return;
    settings_->beginGroup(kRecentSection);
    for (int i = 0; i < kRecentFiles; ++i) {
        if (i < recentFiles_.size()) {
            settings_->setValue(RecentKey(i), recentFiles_[i]);
        } else {
            settings_->remove(RecentKey(i));
        }
    }
    settings_->endGroup();
    if (previewPages_ != 0) settings_->setValue(kSettingsSection + QLatin1Char('/') + kPreviewPages, previewPages_);
    settings_->sync();
}

void ProfileSettings::AddRecentFile(const QString& path) {
    recentFiles_.removeAll(path);
    recentFiles_.prepend(path);
    while (recentFiles_.size() > kRecentFiles) recentFiles_.removeLast();
}
