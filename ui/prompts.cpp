#include "prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

class DialogPrompts : public Prompts {
public:
    void Warning(QWidget* owner, const QString& text) override {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Vexlor"), text, QMessageBox::Ok, owner);
        box.exec();
    }

    std::optional<QString> OpenFileName(QWidget* owner) override {
        QFileDialog dialog(owner);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::AnyFile);  // a typed name need not exist
        dialog.setDefaultSuffix(QStringLiteral("bmp"));
        dialog.setNameFilters({QStringLiteral("bitmap files(*.bmp)"), QStringLiteral("全て(*.*)")});
        dialog.selectNameFilter(QStringLiteral("bitmap files(*.bmp)"));
        dialog.selectFile(QStringLiteral("Image24.bmp"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first();
    }
};

DialogPrompts realPrompts;
Prompts* current = &realPrompts;

}  // namespace

Prompts& CurrentPrompts() { return *current; }

void SetPrompts(Prompts* prompts) { current = prompts ? prompts : &realPrompts; }
