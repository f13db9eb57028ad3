// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "bitmap_reader.h"

// Why the exporter did not take a file, in plain words a user can act on,
// then the window's own text in brackets where there is one: "not a BMP file
// (BMP File Header異常 3)". `reader` made `result` and holds what the file's
// headers said.
std::string RefusalReason(const ReadResult& result, const BitmapReader& reader);
