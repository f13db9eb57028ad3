// SPDX-License-Identifier: MIT
#include "dialog_units.h"

#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "res/resource_ids.h"
#include "resource_text.h"

// Turns a dialog template into placed widgets. BuildDialog sets the font from DialogFont first and
// then measures it with DialogUnits, because the dialog's size and each control's box are derived
// from that font. The widgets made here are children of the dialog, which deletes them. The
// returned list keeps the template's order.
DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The advance of 52 letters divided by 26 is twice the average width, and adding 1 before
    // halving rounds a half up: an advance of 390 gives 15, then 8 for an average of 7.5.
    baseX_ = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    baseY_ = metrics.height();
}

QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const {
    // Multiplies before dividing, so that less is lost to whole numbers: 7 units at a base of 8
    // give 14 pixels, where dividing first would give 8.
    return {x * baseX_ / 4, y * baseY_ / 8, cx * baseX_ / 4, cy * baseY_ / 8};
}

QSize DialogUnits::ToPixels(int cx, int cy) const { return {cx * baseX_ / 4, cy * baseY_ / 8}; }

QFont DialogFont(const DialogResource& resource) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QStringList families = QFontDatabase::families(QFontDatabase::Japanese);
    // The first family installed wins; with none of them the system's general font keeps its own
    // family.
    for (const char* preferred : {"Noto Sans CJK JP", "IPAPGothic", "IPAGothic", "VL PGothic", "TakaoPGothic"}) {
        if (families.contains(QString::fromLatin1(preferred))) {
            font.setFamily(QString::fromLatin1(preferred));
            break;
        }
    }
    font.setPointSize(resource.pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

std::vector<QWidget*> BuildDialog(QDialog& dialog, const DialogResource& resource,
                                  const std::function<QWidget*(QWidget* parent)>& makeFrame) {
    using Kind = DialogControlResource::Kind;
    dialog.setWindowTitle(Text(resource.caption));
    dialog.setFont(DialogFont(resource));
    const DialogUnits units(dialog.font());
    dialog.setFixedSize(units.ToPixels(resource.cx, resource.cy));
    std::vector<QWidget*> controls;
    for (const DialogControlResource& c : resource.controls) {
        QWidget* widget = nullptr;
        switch (c.kind) {
            case Kind::DefaultButton:
            case Kind::Button: {
                auto* button = new QPushButton(Text(c.text), &dialog);
                button->setDefault(c.kind == Kind::DefaultButton);
                // Buttons in a QDialog are auto-default unless told otherwise, and would take over
                // the Enter key on getting focus.
                button->setAutoDefault(c.kind == Kind::DefaultButton);
                if (c.id == IDOK) QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::accept);
                if (c.id == IDCANCEL) QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::reject);
                widget = button;
                break;
            }
            case Kind::GreyFrame:
                widget = makeFrame ? makeFrame(&dialog) : new QWidget(&dialog);
                break;
            case Kind::CentredText:
            case Kind::Text: {
                auto* label = new QLabel(Text(c.text), &dialog);
                // Without this QLabel guesses the format, and text that looks like markup would be
                // rendered as such.
                label->setTextFormat(Qt::PlainText);
                label->setAlignment((c.kind == Kind::CentredText ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
                widget = label;
                break;
            }
            case Kind::Icon: {
                auto* label = new QLabel(&dialog);
                // The icon is read now, so one set on the dialog after this call does not show
                // here.
                label->setPixmap(dialog.windowIcon().pixmap(32, 32));
                widget = label;
                break;
            }
        }
        QRect box = units.ToPixels(c.x, c.y, c.cx, c.cy);
        if (c.kind == Kind::Icon) box.setSize(QSize(32, 32));  // icons keep their own size
        widget->setGeometry(box);
        controls.push_back(widget);
    }
    return controls;
}
