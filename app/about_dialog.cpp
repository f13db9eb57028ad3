// SPDX-License-Identifier: MIT
#include "about_dialog.h"

#include "ui/app_icon.h"
#include "ui/dialog_units.h"

// Builds the modal About box from its dialog resource; exec() then shows it.
CAboutDlg::CAboutDlg(QWidget* owner) : QDialog(owner) {
    setModal(true);
    setWindowIcon(AppIcon());
    BuildDialog(*this, AboutDialogResource());
}
