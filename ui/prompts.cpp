// SPDX-License-Identifier: MIT
#include "prompts.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSplitter>
#include <QTreeView>
#include <QMessageBox>

namespace {

const QString kBitmapFilter = QStringLiteral("bitmap files(*.bmp)");
const QString kAllFilter = QStringLiteral("全て(*.*)");

}  // namespace

void DialogPrompts::Warning(QWidget* owner, const QString& text) { MakeWarningBox(owner, text)->exec(); }

std::optional<QString> DialogPrompts::OpenFileName(QWidget* owner) {
    const std::unique_ptr<QFileDialog> dialog = MakeOpenDialog(owner);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return dialog->selectedFiles().first();
}

std::unique_ptr<QMessageBox> MakeWarningBox(QWidget* owner, const QString& text) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Vexlor"), QString(), QMessageBox::Ok, owner);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    return box;
}

std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* owner) {
    auto dialog = std::make_unique<QFileDialog>(owner);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::AnyFile);  // a typed name need not exist
    dialog->setDefaultSuffix(QStringLiteral("bmp"));
    dialog->setNameFilters({kBitmapFilter, kAllFilter});
    dialog->selectNameFilter(kBitmapFilter);
    dialog->selectFile(QStringLiteral("Image24.bmp"));
    // Qt takes "*.*" literally and would hide names without a dot; "全て" means
    // every file. The dialog applies the chosen filter first, then says so.
    QFileDialog* raw = dialog.get();
    QObject::connect(raw, &QFileDialog::filterSelected, raw, [raw](const QString& filter) {
        if (filter != kAllFilter) return;
        if (auto* model = raw->findChild<QFileSystemModel*>()) model->setNameFilters({QStringLiteral("*")});
    });
    // The size, type and date columns as wide as what they show, the name
    // taking the rest; a side bar wide enough for its places.
    const QFontMetrics metrics(dialog->font());
    dialog->resize(std::max(880, metrics.averageCharWidth() * 130), std::max(520, metrics.height() * 28));
    if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column) {
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }
    if (auto* split = dialog->findChild<QSplitter*>(QStringLiteral("splitter"))) {
        const int side = metrics.horizontalAdvance(QStringLiteral("コンピュータ")) + 8 * metrics.averageCharWidth();
        split->setSizes({side, dialog->width() - side});
    }
    return dialog;
}
