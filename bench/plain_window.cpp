// SPDX-License-Identifier: MIT
// The floor of the start benchmark: the plainest Qt main window with what the
// program's first frame shows. A menu bar with the program's four menu
// titles (Japanese, so the same fonts are found), a tool bar of eight buttons
// with the style's icons, a status bar with its idle text, and a white centre,
// sized as the program sizes its window. Nothing is read, nothing deferred.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    for (const char* title : {"ファイル(&F)", "色(&C)", "表示(&V)", "ヘルプ(&H)"}) window.menuBar()->addMenu(QString::fromUtf8(title));
    QToolBar* tools = window.addToolBar(QString());
    for (const QStyle::StandardPixmap icon :
         {QStyle::SP_FileIcon, QStyle::SP_DialogOpenButton, QStyle::SP_DialogSaveButton, QStyle::SP_DialogDiscardButton,
          QStyle::SP_DialogApplyButton, QStyle::SP_DialogResetButton, QStyle::SP_MessageBoxQuestion, QStyle::SP_ComputerIcon}) {
        tools->addAction(window.style()->standardIcon(icon), QString());
    }
    window.statusBar()->showMessage(QString::fromUtf8("レディ"));
    auto* centre = new QWidget;
    QPalette white = centre->palette();
    white.setColor(QPalette::Window, Qt::white);
    centre->setPalette(white);
    centre->setAutoFillBackground(true);
    window.setCentralWidget(centre);
    window.resize(QGuiApplication::primaryScreen()->availableGeometry().size() * 3 / 4);
    window.show();
    return QApplication::exec();
}
