// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

// The About box: the program's icon, name, version and notice.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* owner);
};
