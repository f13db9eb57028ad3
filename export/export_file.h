#pragma once

#include <string>

struct ExportOptions;

// The longest side a PNG file may have (libpng's limit); the image type of the
// panes holds less than 2^26 pixels a row, so this limit is the one that counts.
inline constexpr int kLongestSide = 1000000;

// Exports one BMP file: reads it as the window does and writes the chosen
// panes and histograms into the output folder (`folder`, an open descriptor)
// as NAME.source.png and so on, where NAME is `base`; the files of one input
// appear together or not at all. Empty when all went well, else why it failed
// (the window's texts for a refused file).
std::string ExportFile(const std::string& input, const std::string& base, int folder, const ExportOptions& options);

// The NAME of an input's outputs: its file name without the last extension.
std::string OutputBase(const std::string& input);
