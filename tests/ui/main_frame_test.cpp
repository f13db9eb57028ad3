// SPDX-License-Identifier: MIT
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QWindow>

#include "app/about_dialog.h"
#include "ui/main_frame.h"
#include "res/resource_ids.h"
#include "ui/static_splitter.h"
#include "ui_fixture.h"
#include "ui/vexlor_view.h"

// The main window: menus, keys, tool bar, status bar, caption and About box.
class MainFrameTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs each private slot as a test, once per row where a slot of the same name ending
    // in `_data` supplies a table; the `_data` slots are not tests themselves. Each test builds
    // its own RunningApp, so none relies on an earlier one having run.
    void MenuBarHasTheFiveEntries();
    void MenuItems_data();
    void MenuItems();
    void Accelerators_data();
    void Accelerators();
    void ToolBarSlots_data();
    void ToolBarSlots();
    void StatusPrompts_data();
    void StatusPrompts();
    void CaptionAfterStartAndNew();
    void NewKeepsTheImage();
    void AboutBoxTexts();
    void ViewMenuHidesBarsAndGivesTheirRoom();
    void ActivePaneFollowsKeysAndClicks();
    void CaptionShowsThePathAsTyped();
    void IndicatorPanesStayWhenTheirLocksAreOff();
    void BarsHaveNoContextMenu();
    void WarningBoxShowsTheTextAsTyped();
    void AllFilesFilterListsNamesWithoutADot();
};

namespace {
// Separators become "-", so one list comparison checks a menu's texts, their order and where its
// groups divide.
QStringList Texts(const QList<QAction*>& actions) {
    QStringList out;
    for (const QAction* a : actions) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Searches breadth first: the menus of the bar are queued, and each submenu joins the end of the
// queue as its parent is read. The undo item, for example, sits in the edit menu inside wk, so it
// is reached only after the bar's own menus. The text must match in full, with its tab, key and
// mnemonic. The entries of the bar itself are not candidates, the first match wins, and null means
// no item has the text.
QAction* FindItem(QMenuBar* bar, const QString& text) {
    QList<QMenu*> menus;
    for (QAction* top : bar->actions()) {
        if (top->menu()) menus << top->menu();
    }
    while (!menus.isEmpty()) {
        QMenu* menu = menus.takeFirst();
        for (QAction* a : menu->actions()) {
            if (a->text() == text) return a;
            if (a->menu()) menus << a->menu();
        }
    }
    return nullptr;
}
}  // namespace

void MainFrameTest::MenuBarHasTheFiveEntries() {
    RunningApp run;
    QMenuBar* bar = run.frame().menuBar();
    QCOMPARE(Texts(bar->actions()), (QStringList{"ファイル(&F)", "色(&C)", "表示(&V)", "ヘルプ(&H)", "wk"}));
    const QList<QAction*> top = bar->actions();
    for (int i = 0; i < 4; ++i) QVERIFY(top[i]->isEnabled());
    QVERIFY2(!top[4]->isEnabled(), "wk is greyed and cannot be opened");
    QCOMPARE(Texts(top[0]->menu()->actions()), (QStringList{"開く...\tCtrl+O(&O)", "-", "アプリケーションの終了(&X)"}));
    QCOMPARE(Texts(top[1]->menu()->actions()), (QStringList{"RGB(&R)", "HSV(&H)", "CMY(&C)", "-", "Graph(&G)"}));
    QCOMPARE(Texts(top[2]->menu()->actions()), (QStringList{"ツール バー(&T)", "ステータス バー(&S)"}));
    QCOMPARE(Texts(top[3]->menu()->actions()), (QStringList{"バージョン情報 Vexlor(&A)..."}));
    // A greyed entry cannot be opened, but its menu still exists and its items can be read through
    // the actions.
    QCOMPARE(Texts(top[4]->menu()->actions()),
             (QStringList{"上書き保存\tCtrl+S(&S)", "名前を付けて保存(&A)...", "新規作成\tCtrl+N(&N)", "編集(&E)", "最近使ったファイル"}));
    QMenu* edit = top[4]->menu()->actions()[3]->menu();
    QCOMPARE(Texts(edit->actions()),
             (QStringList{"元に戻す\tCtrl+Z(&U)", "-", "切り取り\tCtrl+X(&T)", "コピー\tCtrl+C(&C)", "貼り付け\tCtrl+V(&P)"}));
}

// Each row holds an item's exact text and its state straight after the start, before any file is
// open.
void MainFrameTest::MenuItems_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checked");
    QTest::newRow("open") << "開く...\tCtrl+O(&O)" << true << false;
    QTest::newRow("exit") << "アプリケーションの終了(&X)" << true << false;
    QTest::newRow("rgb") << "RGB(&R)" << true << false;
    QTest::newRow("graph") << "Graph(&G)" << true << false;
    QTest::newRow("tool bar") << "ツール バー(&T)" << true << true;
    QTest::newRow("status bar") << "ステータス バー(&S)" << true << true;
    QTest::newRow("about") << "バージョン情報 Vexlor(&A)..." << true << false;
    QTest::newRow("save") << "上書き保存\tCtrl+S(&S)" << false << false;
    QTest::newRow("save as") << "名前を付けて保存(&A)..." << false << false;
    // The greying belongs to the menu item: the other tables expect the tool bar's new button to
    // be enabled and Ctrl+N to reset the caption.
    QTest::newRow("new, greyed in its menu") << "新規作成\tCtrl+N(&N)" << false << false;
    QTest::newRow("undo") << "元に戻す\tCtrl+Z(&U)" << false << false;
    QTest::newRow("copy") << "コピー\tCtrl+C(&C)" << false << false;
    QTest::newRow("recent file") << "最近使ったファイル" << false << false;
}

void MainFrameTest::MenuItems() {
    QFETCH(QString, text);
    RunningApp run;
    QAction* item = FindItem(run.frame().menuBar(), text);
    QVERIFY(item);
    // QTEST fetches the expected value from the named column itself, so only `text` needs a
    // QFETCH.
    QTEST(item->isEnabled(), "enabled");
    QTEST(item->isChecked(), "checked");
}

// The effect is a word that the test turns into three expectations: the caption, the number of
// open dialogs and the active pane.
void MainFrameTest::Accelerators_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("effect");
    QTest::newRow("Ctrl+N") << "Ctrl+N" << "new";
    QTest::newRow("Ctrl+O") << "Ctrl+O" << "open";
    // These keys must be bound and yet change nothing: the test fails if no shortcut exists for
    // them, as well as if one has an effect.
    for (const char* keys : {"Ctrl+S", "Ctrl+P", "Ctrl+Z", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Alt+Backspace", "Shift+Del",
                             "Ctrl+Ins", "Shift+Ins"}) {
        QTest::newRow(keys) << keys << "nothing";
    }
    QTest::newRow("F6") << "F6" << "next pane";
    QTest::newRow("Shift+F6") << "Shift+F6" << "previous pane";
}

// Each row checks all the possible effects, not just its own. For Ctrl+O that means one open
// dialog, the caption still "before - Vexlor" and pane (0, 0) still active. The title is set first
// because a fresh document is already untitled, which would hide what Ctrl+N does.
void MainFrameTest::Accelerators() {
    QFETCH(QString, keys);
    QFETCH(QString, effect);
    RunningApp run;
    run.app().Document().SetTitle("before");

    QShortcut* shortcut = nullptr;
    for (QShortcut* s : run.frame().findChildren<QShortcut*>()) {
        if (s->key() == QKeySequence(keys)) shortcut = s;
    }
    QVERIFY2(shortcut, qPrintable(keys));
    // Emitting the signal stands in for the key press, so the window needs neither to be shown nor
    // to have the focus.
    emit shortcut->activated();

    StaticSplitter* splitter = run.frame().Splitter();
    QCOMPARE(run.frame().windowTitle(), effect == "new" ? QStringLiteral("Untitled - Vexlor") : QStringLiteral("before - Vexlor"));
    QCOMPARE(run.prompts.openDialogs, effect == "open" ? 1 : 0);
    // The start is pane (0, 0): the next one is to its right, and the previous one wraps round to
    // the last, (1, 1).
    const CVexlorView* expectedPane = effect == "next pane"       ? splitter->Pane(0, 1)
                                      : effect == "previous pane" ? splitter->Pane(1, 1)
                                                                  : splitter->Pane(0, 0);
    QCOMPARE(splitter->ActivePane(), expectedPane);
    QVERIFY(run.prompts.warnings.isEmpty());
}

// Command 0 marks a separator. Its tool tip and enabled columns only fill the row, since the test
// returns before it reads them.
void MainFrameTest::ToolBarSlots_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("1 new") << 0 << ID_FILE_NEW << "新規ファイル" << true;
    QTest::newRow("2 open") << 1 << ID_FILE_OPEN << "開く" << true;
    QTest::newRow("3 save") << 2 << ID_FILE_SAVE << "保存" << false;
    QTest::newRow("4 separator") << 3 << 0 << "" << true;
    QTest::newRow("5 cut") << 4 << ID_EDIT_CUT << "切り取り" << false;
    QTest::newRow("6 copy reads save") << 5 << ID_EDIT_COPY << "保存" << false;
    QTest::newRow("7 paste") << 6 << ID_EDIT_PASTE << "貼り付け" << false;
    QTest::newRow("8 separator") << 7 << 0 << "" << true;
    QTest::newRow("9 about") << 8 << ID_APP_ABOUT << "バージョン情報" << true;
    QTest::newRow("10 print") << 9 << ID_FILE_PRINT << "印刷" << false;
}

void MainFrameTest::ToolBarSlots() {
    QFETCH(int, slot);
    QFETCH(int, command);
    RunningApp run;
    // Separators are actions too, so the ten slots are eight buttons and two separators, and a
    // slot number counts both.
    const QList<QAction*> buttons = run.frame().ToolBar()->actions();
    QCOMPARE(buttons.size(), 10);
    QAction* action = buttons[slot];
    QCOMPARE(action->isSeparator(), command == 0);
    if (command == 0) return;
    QCOMPARE(action->data().toInt(), command);
    QTEST(action->toolTip(), "toolTip");
    QTEST(action->isEnabled(), "enabled");
    // An icon never reports more than the size asked for, but reports less when its image is
    // smaller or absent, so equality shows that a picture of at least 16 x 15 is there.
    QCOMPARE(action->icon().actualSize(QSize(16, 15)), QSize(16, 15));
    QToolBar* bar = run.frame().ToolBar();
    QVERIFY(bar->isMovable() && bar->isFloatable());
    QCOMPARE(bar->allowedAreas(), Qt::AllToolBarAreas);
}

void MainFrameTest::StatusPrompts_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("exit keeps its backslash") << "アプリケーションの終了(&X)" << "アプリケーションを終了し、ファイルの保存を指示\\終了";
    QTest::newRow("open") << "開く...\tCtrl+O(&O)" << "既存のファイルを開く";
    QTest::newRow("about") << "バージョン情報 Vexlor(&A)..." << "プログラム情報、バージョン、著作権を表示します。";
    QTest::newRow("colour command is empty") << "HSV(&H)" << "";
    QTest::newRow("tool bar") << "ツール バー(&T)" << "ツール バーの 表示/非表示";
}

// Checks the prompt twice: as stored in the action, then as the message pane shows it. The row
// with the empty prompt demands that the pane goes blank instead of keeping its idle text.
void MainFrameTest::StatusPrompts() {
    QFETCH(QString, item);
    RunningApp run;
    QCOMPARE(run.frame().MessagePane()->text(), QStringLiteral("レディ"));
    QAction* action = FindItem(run.frame().menuBar(), item);
    QVERIFY(action);
    QTEST(action->statusTip(), "prompt");
    // Highlighting the item in an open menu shows its prompt, even an empty one;
    // an open menu tells the bar that caused it, as here.
    QMenu* menu = qobject_cast<QMenu*>(action->associatedObjects().first());
    QVERIFY(menu);
    menu->popup(QPoint(0, 0));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    action->showStatusText(run.frame().menuBar());
    QTEST(run.frame().MessagePane()->text(), "prompt");
    menu->hide();
    // The idle text may come back only after events have run, so the check is repeated until it
    // holds or times out.
    QTRY_COMPARE(run.frame().MessagePane()->text(), QStringLiteral("レディ"));
}

void MainFrameTest::CaptionAfterStartAndNew() {
    RunningApp run;
    QCOMPARE(run.frame().windowTitle(), QStringLiteral("Untitled - Vexlor"));
    run.app().Document().SetTitle("/tmp/x.bmp");
    QCOMPARE(run.frame().windowTitle(), QStringLiteral("/tmp/x.bmp - Vexlor"));
    run.app().Commands().Execute(ID_FILE_NEW);
    QCOMPARE(run.frame().windowTitle(), QStringLiteral("Untitled - Vexlor"));
    // A second new on a document already untitled must leave the caption as it is.
    run.app().Commands().Execute(ID_FILE_NEW);
    QCOMPARE(run.frame().windowTitle(), QStringLiteral("Untitled - Vexlor"));
}

// New resets the title and the extent of pane (0, 0), but not the pictures. The image is 40 x 30
// so that its extent cannot be mistaken for the 100 x 100 of an empty pane.
void MainFrameTest::NewKeepsTheImage() {
    RunningApp run;
    const QString path = run.WriteBmp("a.bmp", testbmp::Sized(40, 30));
    run.prompts.nextOpen = path;
    run.app().Commands().Execute(ID_FILE_OPEN);
    // With a colour mode on, pane (0, 1) shows a computed plane, so the comparison after new
    // covers the mode as well as the image.
    run.app().Commands().Execute(ID_COLOR_RGB);
    const QImage before = run.Painted(0, 1);
    run.app().Commands().Execute(ID_FILE_NEW);
    QCOMPARE(run.frame().windowTitle(), QStringLiteral("Untitled - Vexlor"));
    // Must come before pane (0, 0) is painted, because painting gives it the image's extent again.
    QCOMPARE(run.Pane(0, 0)->TotalSize(), QSize(100, 100));
    QCOMPARE(run.Painted(0, 1), before);
    run.Painted(0, 0);  // a pane with a picture takes its size back as it paints
    QCOMPARE(run.Pane(0, 0)->TotalSize(), QSize(40, 30));
}

void MainFrameTest::AboutBoxTexts() {
    RunningApp run;
    CAboutDlg about(&run.frame());
    about.show();
    QCOMPARE(about.windowTitle(), QStringLiteral("バージョン情報 Vexlor"));
    QStringList texts;
    for (const QLabel* label : about.findChildren<QLabel*>()) {
        // Labels without text are left out, so the count of two below covers only what can be
        // read.
        if (!label->text().isEmpty()) texts << label->text();
    }
    QVERIFY(texts.contains(QStringLiteral("Vexlor Version 1.0")));
    QCOMPARE(texts.size(), 2);
    const auto buttons = about.findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons[0]->text(), QStringLiteral("OK"));
    QVERIFY(buttons[0]->isDefault());
    // Escape must close the box although its only button is OK.
    QTest::keyClick(&about, Qt::Key_Escape);
    QVERIFY(!about.isVisible());
}

void MainFrameTest::ViewMenuHidesBarsAndGivesTheirRoom() {
    RunningApp run;
    run.frame().show();
    QVERIFY(QTest::qWaitForWindowExposed(&run.frame()));
    StaticSplitter* splitter = run.frame().Splitter();
    const int height = splitter->height();
    QAction* toolBarItem = FindItem(run.frame().menuBar(), "ツール バー(&T)");
    QAction* statusBarItem = FindItem(run.frame().menuBar(), "ステータス バー(&S)");
    toolBarItem->trigger();
    // The layout follows from the event loop after a bar is hidden, so the height is polled, not
    // read once.
    QTRY_VERIFY(splitter->height() > height);
    QVERIFY(!toolBarItem->isChecked());
    // The second step is measured from here, not from the starting height, so each bar has to give
    // up room of its own.
    const int withoutToolBar = splitter->height();
    statusBarItem->trigger();
    QTRY_VERIFY(splitter->height() > withoutToolBar);
    QVERIFY(!statusBarItem->isChecked());
    toolBarItem->trigger();
    statusBarItem->trigger();
    QTRY_COMPARE(splitter->height(), height);
    QVERIFY(toolBarItem->isChecked() && statusBarItem->isChecked());
}

void MainFrameTest::ActivePaneFollowsKeysAndClicks() {
    RunningApp run;
    run.frame().show();
    QVERIFY(QTest::qWaitForWindowExposed(&run.frame()));
    StaticSplitter* s = run.frame().Splitter();
    QCOMPARE(run.frame().GetActiveView(), s->Pane(0, 0));
    // Next goes along the top row, then the bottom row, and from the last pane back to the first.
    const CVexlorView* order[] = {s->Pane(0, 1), s->Pane(1, 0), s->Pane(1, 1), s->Pane(0, 0)};
    for (const CVexlorView* pane : order) {
        run.app().Commands().Execute(ID_NEXT_PANE);
        QCOMPARE(run.frame().GetActiveView(), pane);
    }
    run.app().Commands().Execute(ID_PREV_PANE);
    QCOMPARE(run.frame().GetActiveView(), s->Pane(1, 1));
    QTest::mouseClick(s->Pane(1, 0), Qt::LeftButton);
    QCOMPARE(run.frame().GetActiveView(), s->Pane(1, 0));
}

// Qt takes "[*]" in a window title as the place of the modified mark and drops it from an
// unmodified window, while "[*][*]" stands for a literal "[*]". Left as they are, "/tmp/[*]x.bmp"
// would show as "/tmp/x.bmp" and the second path would lose one of its two marks.
void MainFrameTest::CaptionShowsThePathAsTyped() {
    RunningApp run;
    // Creates the native window without showing it; until then windowHandle() is null.
    run.frame().winId();
    for (const char* path : {"/tmp/[*]x.bmp", "/tmp/[*][*]y.bmp", "/tmp/<b>z</b>.bmp"}) {
        run.app().Document().SetTitle(path);
        // Reads the native window's title, since windowTitle() returns the string as it was set,
        // before Qt replaces the marks.
        QCOMPARE(run.frame().windowHandle()->title(), QString::fromUtf8(path) + QStringLiteral(" - Vexlor"));
    }
}

// Three panes after the message pane, sized for their texts, empty while the
// lock is off (the headless platform reports every lock off).
void MainFrameTest::IndicatorPanesStayWhenTheirLocksAreOff() {
    RunningApp run;
    run.frame().show();
    QVERIFY(QTest::qWaitForWindowExposed(&run.frame()));
    for (const int id : {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL}) {
        const QLabel* pane = run.frame().Indicator(id);
        QVERIFY(pane);
        QVERIFY(pane->isVisible());
        QCOMPARE(pane->text(), QString());
        // An empty label would ask for almost no width, so the room for the text must be reserved
        // beforehand. It is measured in the pane's own font, with "CAP" as the least width for all
        // three.
        QVERIFY(pane->width() >= pane->fontMetrics().horizontalAdvance(QStringLiteral("CAP")));
    }
}

// A QMainWindow by default answers a right click on its bars with a popup that lists the tool
// bars. The event goes straight to each bar, and the event loop runs once in case a popup opens
// late.
void MainFrameTest::BarsHaveNoContextMenu() {
    RunningApp run;
    run.frame().show();
    QVERIFY(QTest::qWaitForWindowExposed(&run.frame()));
    for (QWidget* bar : {static_cast<QWidget*>(run.frame().ToolBar()), static_cast<QWidget*>(run.frame().menuBar())}) {
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), bar->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(bar, &click);
        QTest::qWait(0);
        QVERIFY(!QApplication::activePopupWidget());
    }
}

// A file name may look like markup, and Qt's default text format would guess rich text and show a
// bold x. Both the box's property and the label that draws the text are checked.
void MainFrameTest::WarningBoxShowsTheTextAsTyped() {
    RunningApp run;
    const QString text = QStringLiteral("<b>x</b>.bmp was not found.");
    const std::unique_ptr<QMessageBox> box = MakeWarningBox(&run.frame(), text);
    box->show();
    QCOMPARE(box->windowTitle(), QStringLiteral("Vexlor"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    // The object name Qt gives to the label that holds a message box's text.
    const QLabel* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

// "全て(*.*)" lists every file, "bitmap files(*.bmp)" only the bitmaps.
void MainFrameTest::AllFilesFilterListsNamesWithoutADot() {
    RunningApp run;
    TempDir dir;
    testbmp::WriteFile(dir / "README", {1});
    testbmp::WriteFile(dir / "a.bmp", {1});
    const std::unique_ptr<QFileDialog> dialog = MakeOpenDialog(&run.frame());
    dialog->setDirectory(QFile::decodeName(dir.path().c_str()));
    dialog->show();
    // The model and the combo box are parts of Qt's own file dialog; a native dialog would have
    // neither, and the check below would fail.
    auto* model = dialog->findChild<QFileSystemModel*>();
    auto* filters = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(model && filters);
    QCOMPARE(filters->currentText(), QStringLiteral("bitmap files(*.bmp)"));
    // Looks the folder up afresh at each call, because the model fills in the background and the
    // polling comparisons call this again. Sorting makes the result independent of the view's
    // order; capitals come first, so "README" stands before "a.bmp".
    const auto listed = [&] {
        QStringList names;
        const QModelIndex folder = model->index(QFile::decodeName(dir.path().c_str()));
        for (int i = 0; i < model->rowCount(folder); ++i) names << model->index(i, 0, folder).data().toString();
        names.sort();
        return names;
    };
    QTRY_COMPARE(listed(), QStringList{"a.bmp"});
    // As a user picks it from the list.
    filters->setCurrentIndex(1);
    // Setting the index in code does not emit the signals that a user's choice does, so they are
    // sent by hand.
    emit filters->activated(1);
    emit filters->textActivated(filters->currentText());
    QCOMPARE(filters->currentText(), QStringLiteral("全て(*.*)"));
    // Read as a plain wildcard, "*.*" needs a dot and would miss README.
    QTRY_COMPARE(listed(), (QStringList{"README", "a.bmp"}));
}

// Supplies the main function, which creates the QApplication that the widgets need and then runs
// the tests.
QTEST_MAIN(MainFrameTest)
#include "main_frame_test.moc"
