// SPDX-License-Identifier: MIT
#include "font_coverage.h"

#include <QApplication>
#include <QGlyphRun>
#include <QTextLayout>

#include "res/main_menu.h"
#include "res/resource_ids.h"
#include "resource_text.h"
#include "res/string_table.h"

namespace {

// Whether the characters come out with a glyph 0 (the box), after the text
// engine has tried every fallback font.
bool DrawnAsBox(const QString& characters, const QFont& font) {
    QTextLayout layout(characters, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes()) {
            if (glyph == 0) return true;
        }
    }
    return false;
}

}  // namespace

QString UndrawnCharacters(const QString& text, const QFont& font) {
    QString undrawn;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the basic plane is a pair of units, drawn together.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        i += length - 1;
        if (character.at(0).isSpace() || undrawn.contains(character)) continue;
        if (DrawnAsBox(character, font)) undrawn += character;
    }
    return undrawn;
}

QString MissingFontWarning() {
    QString texts = Text(LoadResourceString(AFX_IDS_IDLEMESSAGE));
    for (const MenuResource& menu : MainMenuResource()) texts += Text(menu.text);
    if (UndrawnCharacters(texts, QApplication::font()).isEmpty()) return {};
    return QStringLiteral("no installed font has the window's Japanese characters, which show as boxes; "
                          "install fonts-noto-cjk (or fonts-ipafont-gothic, or fonts-vlgothic)");
}
