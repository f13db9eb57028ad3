#pragma once

#include <QSettings>
#include <QStringList>

// The per-user settings: the recent-file list (File1 to File4, the most
// recent first) and the print-preview page count, read at start and written
// at exit.
class ProfileSettings {
public:
    static constexpr int kRecentFiles = 4;

    ProfileSettings();
    void Load();
    void Save();

    void AddRecentFile(const QString& path);
    const QStringList& RecentFiles() const { return recentFiles_; }

    QString FileName() const { return settings_.fileName(); }

private:
    QSettings settings_;
    QStringList recentFiles_;
    int previewPages_ = 0;  // kept as read, written back only when not 0
};
