#include "prompts.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>

namespace {

const QString kBitmapFilter = QStringLiteral("bitmap files(*.bmp)");
const QString kAllFilter = QStringLiteral("全て(*.*)");

class DialogPrompts : public Prompts {
public:
    void Warning(QWidget* owner, const QString& text) override { MakeWarningBox(owner, text)->exec(); }

    std::optional<QString> OpenFileName(QWidget* owner) override {
        const std::unique_ptr<QFileDialog> dialog = MakeOpenDialog(owner);
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
        return dialog->selectedFiles().first();
    }
};

DialogPrompts realPrompts;
Prompts* current = &realPrompts;

}  // namespace

Prompts& CurrentPrompts() { return *current; }

void SetPrompts(Prompts* prompts) { current = prompts ? prompts : &realPrompts; }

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
    // Wide enough for the side bar and the name, size, type and date columns.
    const QFontMetrics metrics(dialog->font());
    dialog->resize(std::max(880, metrics.averageCharWidth() * 130), std::max(520, metrics.height() * 28));
    return dialog;
}
