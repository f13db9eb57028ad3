// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QString>

// The characters of `text` that `font`, with every fallback the system's fonts
// offer, can only draw as the missing-glyph box.
QString UndrawnCharacters(const QString& text, const QFont& font);

// The window's own Japanese texts (the menu titles and the status prompt) in
// the application's font: a line for standard error naming the package to
// install when some of them would show as boxes, else empty.
QString MissingFontWarning();
