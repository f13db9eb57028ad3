// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "document/bitmap_reader.h"

// Why the exporter did not take a file, in plain words a user can act on,
// then the window's own text in brackets where there is one: "not a BMP file
// (BMP File Header異常 3)", and for another format or depth a way to convert
// it. `reader` made `result` and holds what the file's headers said.
std::string RefusalReason(const ReadResult& result, const BitmapReader& reader);

// The one line that says what this program reads, and how to turn another
// picture into a file it reads.
std::string ConvertHint();
