// SPDX-License-Identifier: MIT
#pragma once

#include <QSettings>
#include <QStringList>
#include <optional>

// The per-user settings: the recent-file list (File1 to File4, the most
// recent first) and the print-preview page count, read at start and written
// at exit. A settings file that is not a regular file (a pipe, a device, a
// folder) is neither read nor written: the program starts without it, with a
// warning on standard error.
class ProfileSettings {
public:
    static constexpr int kRecentFiles = 4;

    ProfileSettings();
    void Load();
    void Save();

    void AddRecentFile(const QString& path);
    const QStringList& RecentFiles() const { return recentFiles_; }

    QString FileName() const { return fileName_; }

private:
    QString fileName_;
    std::optional<QSettings> settings_;  // none: the file is not one to read
    QStringList recentFiles_;
    int previewPages_ = 0;  // kept as read, written back only when not 0
};
