#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct ExportOptions {
    std::vector<int> modes;  // colour modes 1 RGB, 2 HSV, 3 CMY
    bool histogram = false;
    bool csv = false;
    QString outputDir = QStringLiteral(".");
    int jobs = 1;
    bool force = false;
    QStringList inputs;
};

// Reads the command line; prints help, the version or what is wrong and gives
// the exit status when the program should end at once.
std::optional<ExportOptions> ParseExportOptions(const QStringList& arguments, int& exitStatus);
