// SPDX-License-Identifier: MIT
#include <QAccessible>
#include <QLabel>
#include <QStandardPaths>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <set>

#include "ui/command_table.h"
#include "ui/graph_dialog.h"
#include "ui/main_frame.h"
#include "res/resource_ids.h"
#include "ui_fixture.h"

// Checks the accessibility tree of the main window and the distribution dialog through
// QAccessible, the interface screen readers use. Each test builds its own RunningApp, drives it by
// commands and then reads names, roles and children from the tree. The broad walk collects its
// faults in one list, while the other tests compare exact texts.
class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void EveryControlHasItsOwnName_data();
    void EveryControlHasItsOwnName();
    void MenuItemsAreReadWithoutTabOrMnemonic();
    void LockIndicatorsSayTheirState();
    void DistributionNumbersCanBeWalked();
};

namespace {

// The role list catches controls that do not report themselves focusable, such as menu items;
// anything focusable counts whatever its role.
bool Interactive(QAccessibleInterface* node) {
    static const std::set<QAccessible::Role> kRoles = {
        QAccessible::PushButton, QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::ScrollBar,
        QAccessible::MenuItem,   QAccessible::ButtonMenu, QAccessible::ComboBox,  QAccessible::Slider,
        QAccessible::SpinBox,    QAccessible::EditableText, QAccessible::PageTab,
    };
    return node->state().focusable || kRoles.count(node->role()) > 0;
}

// Climbs from the node to its window and prepends each step, so the path reads from the window
// down. Roles appear as their numbers.
QString Describe(QAccessibleInterface* node) {
    QString path;
    for (QAccessibleInterface* at = node; at; at = at->parent()) {
        path.prepend(QStringLiteral("/%1[%2]").arg(at->text(QAccessible::Name)).arg(int(at->role())));
        // The window is already in the path when this stops the climb. Nodes without an object of
        // their own just pass on to their parent.
        if (at->object() && at->object()->isWidgetType() && static_cast<QWidget*>(at->object())->isWindow()) break;
    }
    return path;
}

// Walks what a screen reader can reach from `node` and lists every shown
// control without a name, and every pair of siblings with the same name.
void Audit(QAccessibleInterface* node, QStringList& faults, int depth = 0) {
    // Bounds the recursion should the tree loop. A failure here marks the test failed but returns
    // from this call only, so the callers go on with their other children.
    QVERIFY2(depth < 12, qPrintable(Describe(node)));
    std::set<QString> names;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        // Skipping a hidden child skips its whole subtree too.
        if (!child || child->state().invisible || child->role() == QAccessible::Separator) continue;
        const QString name = child->text(QAccessible::Name);
        if (Interactive(child) && name.trimmed().isEmpty()) faults << QStringLiteral("no name: ") + Describe(child);
        // The set belongs to this call, so equal names clash only under one parent. Empty names
        // are left out, or two unnamed layout nodes would count as a pair.
        if (!name.isEmpty() && !names.insert(name).second) faults << QStringLiteral("same name: ") + Describe(child);
        Audit(child, faults, depth + 1);
    }
}

}  // namespace

void AccessibilityTest::EveryControlHasItsOwnName_data() {
    QTest::addColumn<int>("mode");  // the colour command before the walk, 0: none
    QTest::newRow("before a colour mode") << 0;
    QTest::newRow("RGB") << int(ID_COLOR_RGB);
    QTest::newRow("HSV") << int(ID_COLOR_HSV);
    QTest::newRow("CMY") << int(ID_COLOR_CMY);
}

// The window as a screen reader walks it, and the distribution dialog over it.
void AccessibilityTest::EveryControlHasItsOwnName() {
    QFETCH(int, mode);
    RunningApp run;
    run.frame().show();
    QVERIFY(QTest::qWaitForWindowExposed(&run.frame()));
    // The path has to be set before the open command runs, since the command takes its file from
    // the prompts.
    run.prompts.nextOpen = run.WriteBmp("a.bmp", testbmp::Sized(300, 200));
    run.app().Commands().Execute(ID_FILE_OPEN);
    if (mode != 0) run.app().Commands().Execute(mode);
    QStringList faults;
    Audit(QAccessible::queryAccessibleInterface(&run.frame()), faults);
    // Built after the commands, so it receives the histograms of the picture just opened.
    CGraphRGB dialog(&run.frame(), run.Panes().LoadedHistograms());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Audit(QAccessible::queryAccessibleInterface(&dialog), faults);
    // Checked only after both walks, so one failing run lists the faults of window and dialog
    // together.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    // Shown only when the window is too narrow for the tool bar's buttons.
    const auto* more = run.frame().ToolBar()->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    QVERIFY(more);
    // The walk passes over hidden children, so this button's name is asked for directly.
    QVERIFY(!QAccessible::queryAccessibleInterface(const_cast<QToolButton*>(more))->text(QAccessible::Name).isEmpty());
}

void AccessibilityTest::MenuItemsAreReadWithoutTabOrMnemonic() {
    RunningApp run;
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(run.frame().menuBar());
    QAccessibleInterface* file = bar->child(0);
    QCOMPARE(file->text(QAccessible::Name), QStringLiteral("ファイル"));
    // The title's only step down is to its menu, and the items are that menu's children.
    QAccessibleInterface* open = file->child(0)->child(0);
    QCOMPARE(open->text(QAccessible::Name), QStringLiteral("開く..."));
    QCOMPARE(open->text(QAccessible::Accelerator), QStringLiteral("Ctrl+O"));
    QCOMPARE(open->role(), QAccessible::MenuItem);
    // Going up from the item must lead to the same menu as going down did; the objects behind the
    // nodes are compared.
    QCOMPARE(open->parent()->object(), file->child(0)->object());
    // Pressing the item is choosing the command.
    int opened = run.prompts.openDialogs;
    QAccessibleActionInterface* press = open->actionInterface();
    QVERIFY(press);
    press->doAction(QAccessibleActionInterface::pressAction());
    // Exactly one more open dialog shows that the press ran the command once.
    QCOMPARE(run.prompts.openDialogs, opened + 1);
    QAccessibleInterface* exit = file->child(0)->child(2);
    QCOMPARE(exit->text(QAccessible::Name), QStringLiteral("アプリケーションの終了"));
    QVERIFY(exit->text(QAccessible::Accelerator).isEmpty());

    // Every item of every menu, shown or not.
    static const QRegularExpression kRawText(QStringLiteral("[\\t&]|\\(.\\)"));
    // Asks each action for its interface instead of walking down from the bar, so menus that were
    // never opened are covered.
    for (const QMenu* menu : run.frame().menuBar()->findChildren<QMenu*>()) {
        std::set<QString> names;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            const QString name = QAccessible::queryAccessibleInterface(action)->text(QAccessible::Name);
            // The pattern finds a tab, an ampersand or one bracketed character. For "ファイル(&F)",
            // dropping just the ampersand would leave "(F)", which still fails.
            QVERIFY2(!name.isEmpty() && !kRawText.match(name).hasMatch(), qPrintable(action->text()));
            QVERIFY2(names.insert(name).second, qPrintable(name));
        }
    }
}

void AccessibilityTest::LockIndicatorsSayTheirState() {
    RunningApp run;
    for (const int id : {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL}) {
        QAccessibleInterface* indicator = QAccessible::queryAccessibleInterface(run.frame().Indicator(id));
        const QString name = indicator->text(QAccessible::Name);
        // The test does not set the lock keys, so either state passes as long as the name ends
        // with one.
        QVERIFY2(name.endsWith(QStringLiteral(": オフ")) || name.endsWith(QStringLiteral(": オン")), qPrintable(name));
    }
}

// What the curves show, as numbers a reader can walk: per curve its range,
// mean and most frequent value, then the count of every value.
void AccessibilityTest::DistributionNumbersCanBeWalked() {
    RunningApp run;
    // Half black, half (10, 20, 30).
    run.prompts.nextOpen = run.WriteBmp("a.bmp", testbmp::Sized(4, 2), [](int, int y) {
        // The top row's four pixels are black and the bottom row's four are coloured, so each
        // channel has two values with a count of 4.
        return y == 0 ? testbmp::Rgb{0, 0, 0} : testbmp::Rgb{10, 20, 30};
    });
    run.app().Commands().Execute(ID_FILE_OPEN);
    CGraphRGB dialog(&run.frame(), run.Panes().LoadedHistograms());
    QAccessibleInterface* plot = QAccessible::queryAccessibleInterface(dialog.GraphFrame());
    QCOMPARE(plot->role(), QAccessible::List);
    QCOMPARE(plot->childCount(), 4);
    QAccessibleInterface* red = plot->child(2);
    // The mean is (4 * 0 + 4 * 10) / 8 = 5. Values 0 and 10 tie at four pixels each, and the lower
    // one is given as the most frequent.
    QCOMPARE(red->text(QAccessible::Name), QStringLiteral("赤: 最小 0、最大 10、平均 5、最頻 0"));
    QCOMPARE(plot->child(0)->text(QAccessible::Name), QStringLiteral("青: 最小 0、最大 30、平均 15、最頻 0"));
    // Values that no pixel has are listed too, so a child's index is the value itself, as 11 with
    // its count of 0 shows.
    QCOMPARE(red->childCount(), 256);
    QCOMPARE(red->child(0)->text(QAccessible::Name), QStringLiteral("0: 4 画素"));
    QCOMPARE(red->child(10)->text(QAccessible::Name), QStringLiteral("10: 4 画素"));
    QCOMPARE(red->child(11)->text(QAccessible::Name), QStringLiteral("11: 0 画素"));
    QCOMPARE(red->child(10)->parent()->text(QAccessible::Name), red->text(QAccessible::Name));
    // Index and child must be inverses at both levels, curve in plot and value in curve.
    QCOMPARE(plot->indexOfChild(red), 2);
    QCOMPARE(red->indexOfChild(red->child(10)), 10);

    // Without histograms the plot has no curves to walk, so its description must carry some text
    // instead.
    CGraphRGB empty(&run.frame(), nullptr);
    QAccessibleInterface* none = QAccessible::queryAccessibleInterface(empty.GraphFrame());
    QCOMPARE(none->childCount(), 0);
    QVERIFY(!none->text(QAccessible::Description).isEmpty());
}

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
