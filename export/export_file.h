#pragma once

#include <QString>

struct ExportOptions;

// Exports one BMP file: reads it as the window does and writes the chosen
// panes and histograms into the output folder, each file whole. Empty when all
// went well, else why it failed (the window's texts for a refused file).
QString ExportFile(const QString& input, const ExportOptions& options);
