// SPDX-License-Identifier: MIT
#include "main_frame.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "res/accelerators.h"
#include "app_icon.h"
#include "command_table.h"
#include "lock_indicators.h"
#include "res/main_menu.h"
#include "menu_item_accessible.h"
#include "pane_views.h"
#include "res/resource_ids.h"
#include "resource_text.h"
#include "static_splitter.h"
#include "res/string_table.h"
#include "res/tool_bar.h"

namespace {
// Assembles the main window from the menu, tool bar, accelerator and string resources and ties it
// to the command table. Menu items and tool buttons take their actions from that table, and
// shortcuts execute a command by its number. OnCreate must succeed before the views are updated,
// because it makes the splitter and the panes they are reached through. Status tips arrive in
// event and end up in the message pane, while a timer refreshes the lock panes.
constexpr int kMinimumPaneSize = 16;
constexpr int kIndicatorIds[3] = {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
}  // namespace

CMainFrame::CMainFrame(CommandTable& commands, CVexlorDoc& doc, PaneModel& panes)
    : commands_(commands), doc_(doc), panes_(panes) {
    setWindowIcon(AppIcon());
    InstallMenuItemAccessibility();
}

// The menus come first: their height is taken off the client area, and the tool bar later reads
// the texts they give the actions. A failed client area ends the work before any bar, shortcut or
// pane command exists.
int CMainFrame::OnCreate() {
    for (const MenuResource& entry : MainMenuResource()) {
        QMenu* menu = menuBar()->addMenu(Text(entry.text));
        menu->menuAction()->setEnabled(!entry.grayed);
        BuildMenu(menu, entry.items);
    }
    // The client area is measured with the menu but before the bars exist.
    const QSize client(width(), height() - menuBar()->sizeHint().height());
    if (!OnCreateClient(client)) return -1;
    BuildToolBar();
    BuildStatusBar();
    for (const AcceleratorResource& key : MainAccelerators()) {
        auto* shortcut = new QShortcut(QKeySequence(Text(key.keys)), this);
        // Copied so that the lambda holds the number itself, not a reference to the loop's entry.
        const int id = key.command;
        connect(shortcut, &QShortcut::activated, this, [this, id] { commands_.Execute(id); });
    }
    commands_.Handle(ID_NEXT_PANE, [this] { m_wndSplitter->ActivateNextPane(false); });
    commands_.Handle(ID_PREV_PANE, [this] { m_wndSplitter->ActivateNextPane(true); });
    return 0;
}

bool CMainFrame::OnCreateClient(QSize client) {
    // Each pane is given a reference to the splitter, so it is made before them.
    m_wndSplitter = new StaticSplitter(this);
    m_wndSplitter->SetPane(0, 0, new CVexlorView1(doc_, panes_, *m_wndSplitter));
    m_wndSplitter->SetPane(0, 1, new CVexlorView2(doc_, panes_, *m_wndSplitter));
    m_wndSplitter->SetPane(1, 0, new CVexlorView3(doc_, panes_, *m_wndSplitter));
    m_wndSplitter->SetPane(1, 1, new CVexlorView4(doc_, panes_, *m_wndSplitter));
    // Integer division: a client 801 wide gives the first column 400.
    m_wndSplitter->SetColumnInfo(0, client.width() / 2, kMinimumPaneSize);
    m_wndSplitter->SetColumnInfo(1, 0, kMinimumPaneSize);
    m_wndSplitter->SetRowInfo(0, client.height() / 2, kMinimumPaneSize);
    m_wndSplitter->SetRowInfo(1, 0, kMinimumPaneSize);
    setCentralWidget(m_wndSplitter);
    m_wndSplitter->RecalcLayout();
    return true;
}

// Calls itself for submenus. The order of the tests matters: a greyed submenu still gets its items
// and only its title is disabled, while a greyed plain item gets an action of its own, so
// disabling it leaves the command's action in the table alone.
void CMainFrame::BuildMenu(QMenu* menu, const std::vector<MenuResource>& items) {
    for (const MenuResource& item : items) {
        if (item.IsSeparator()) {
            menu->addSeparator();
        } else if (!item.items.empty()) {
            QMenu* sub = menu->addMenu(Text(item.text));
            sub->menuAction()->setEnabled(!item.grayed);
            BuildMenu(sub, item.items);
        } else if (item.grayed) {
            menu->addAction(Text(item.text))->setEnabled(false);  // greyed in the menu, whatever the command
        } else {
            QAction* action = commands_.Action(item.command);
            action->setText(Text(item.text));
            menu->addAction(action);
        }
    }
    // The menu is still up when aboutToHide fires, and an empty tip arriving then would blank the
    // message pane. The zero timer waits for the event loop to run again before the prompt is put
    // back. Submenus are connected too, as each level passes through here.
    connect(menu, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, [this] { ShowIdlePrompt(); }); });
}

// Runs after the menus are built, since a button's spoken name may fall back on the text its menu
// item gave the action.
void CMainFrame::BuildToolBar() {
    m_wndToolBar = new QToolBar(this);
    m_wndToolBar->setObjectName(QStringLiteral("toolBar"));
    m_wndToolBar->setIconSize(QSize(kToolBarImageWidth, kToolBarImageHeight));
    m_wndToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_wndToolBar->setMovable(true);
    m_wndToolBar->setFloatable(true);
    // The strip and its double-size drawing for high-density screens.
    const QPixmap strip(QStringLiteral(":/images/tool_bar.png"));
    const QPixmap strip2x(QStringLiteral(":/images/tool_bar@2x.png"));
    // Counts buttons only, as separators have no image in the strip: for the commands 5, 0, 7 the
    // last one takes image 1, starting at x = kToolBarImageWidth.
    int image = 0;
    QStringList names;
    for (const int id : MainToolBarCommands()) {
        if (id == 0) {
            m_wndToolBar->addSeparator();
            continue;
        }
        QIcon icon(strip.copy(kToolBarImageWidth * image, 0, kToolBarImageWidth, kToolBarImageHeight));
        // Offsets and sizes are both doubled because copy counts the strip's own pixels. The ratio
        // of 2 set next gives the piece the same logical size as the plain one, so the icon can
        // choose between them by screen density.
        QPixmap sharp = strip2x.copy(2 * kToolBarImageWidth * image, 0, 2 * kToolBarImageWidth, 2 * kToolBarImageHeight);
        sharp.setDevicePixelRatio(2);
        icon.addPixmap(sharp);
        ++image;
        QAction* action = commands_.Action(id);
        action->setIcon(icon);
        m_wndToolBar->addAction(action);
        // A button shows only its image: a screen reader says its tip, or,
        // where an earlier button has the same tip, its command's menu name.
        if (QWidget* button = m_wndToolBar->widgetForAction(action)) {
            const QString name = names.contains(action->toolTip()) ? SpokenMenuName(action->text()) : action->toolTip();
            names << name;
            button->setAccessibleName(name);
            button->setAccessibleDescription(action->statusTip());
        }
    }
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
    // The check button that shows the buttons a narrow window has no room for.
    if (auto* more = m_wndToolBar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
        more->setAccessibleName(QStringLiteral("ツール バーの残りのボタン"));
    }

    QAction* toolBarItem = commands_.Action(ID_VIEW_TOOLBAR);
    toolBarItem->setCheckable(true);
    toolBarItem->setChecked(true);
    commands_.Handle(ID_VIEW_TOOLBAR, [this] { m_wndToolBar->setVisible(!m_wndToolBar->isVisible()); });
    // The signal keeps the check mark in step with the bar, so the command's handler only has to
    // flip the visibility.
    connect(m_wndToolBar, &QToolBar::visibilityChanged, toolBarItem, &QAction::setChecked);
}

// The labels are made before the first prompt and the first lock reading, which both write into
// them.
void CMainFrame::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    messagePane_ = new QLabel(bar);
    bar->addWidget(messagePane_, 1);
    for (int i = 0; i < 3; ++i) {
        // The panes stay, sized for their text, and are empty while their lock is off.
        indicators_[i] = new QLabel(Text(LoadResourceString(kIndicatorIds[i])), bar);
        indicators_[i]->setFrameShape(QFrame::Panel);
        indicators_[i]->setFrameShadow(QFrame::Sunken);
        indicators_[i]->setAlignment(Qt::AlignCenter);
        // The width is fixed while the label still holds its text; measured after clear(), it
        // would be that of an empty pane.
        indicators_[i]->setFixedWidth(indicators_[i]->sizeHint().width());
        indicators_[i]->clear();
        bar->addPermanentWidget(indicators_[i]);
    }
    ShowIdlePrompt();

    QAction* statusBarItem = commands_.Action(ID_VIEW_STATUS_BAR);
    statusBarItem->setCheckable(true);
    statusBarItem->setChecked(true);
    // QStatusBar has no signal for being shown or hidden, so the check mark is set here from the
    // state after the flip.
    commands_.Handle(ID_VIEW_STATUS_BAR, [this, statusBarItem] {
        statusBar()->setVisible(!statusBar()->isVisible());
        statusBarItem->setChecked(statusBar()->isVisible());
    });

    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, &CMainFrame::UpdateLockIndicators);
    // Polled four times a second, so a pane can lag behind its key by about 250 ms.
    poll->start(250);
    UpdateLockIndicators();
}

// Null for an id that is not a lock pane's, and for the three lock ids until the status bar has
// been built.
QLabel* CMainFrame::Indicator(int id) const {
    for (int i = 0; i < 3; ++i) {
        if (kIndicatorIds[i] == id) return indicators_[i];
    }
    return nullptr;
}

// Index i means the same lock in kKeyNames, on, kIndicatorIds and indicators_, so all four must
// keep the order caps, num, scroll. Where the lock states cannot be read, value_or makes all three
// count as off.
void CMainFrame::UpdateLockIndicators() {
    static constexpr const char* kKeyNames[3] = {"Caps Lock", "Num Lock", "Scroll Lock"};
    const LockKeys keys = ReadLockKeys().value_or(LockKeys{});
    const bool on[3] = {keys.caps, keys.num, keys.scroll};
    for (int i = 0; i < 3; ++i) {
        indicators_[i]->setText(on[i] ? Text(LoadResourceString(kIndicatorIds[i])) : QString());
        // An empty pane says nothing to a screen reader: its name says the state.
        indicators_[i]->setAccessibleName(QString::fromLatin1(kKeyNames[i]) + (on[i] ? QStringLiteral(": オン") : QStringLiteral(": オフ")));
    }
}

void CMainFrame::ShowIdlePrompt() { messagePane_->setText(Text(LoadResourceString(AFX_IDS_IDLEMESSAGE))); }

// The message pane shows the prompt of the highlighted item or the button
// under the mouse; an item without one leaves it empty while its menu is open.
bool CMainFrame::event(QEvent* event) {
    // Until the status bar is built there is no pane to write to, and tips go to the base class.
    if (event->type() == QEvent::StatusTip && messagePane_) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        if (!tip.isEmpty() || QApplication::activePopupWidget()) {
            messagePane_->setText(tip);
        } else {
            ShowIdlePrompt();
        }
        // Handled here and not passed on: QMainWindow would show the tip as a temporary status bar
        // message, which hides the message pane while it lasts.
        return true;
    }
    return QMainWindow::event(event);
}

// Null until OnCreateClient has made the splitter.
CVexlorView* CMainFrame::GetActiveView() const { return m_wndSplitter ? m_wndSplitter->ActivePane() : nullptr; }

void CMainFrame::SetDocumentTitle(const QString& title) {
    // Qt reads "[*]" as its modified marker and "[*][*]" as a literal "[*]":
    // doubling each one shows the path exactly as it is.
    QString shown = title + QStringLiteral(" - ") + Text(LoadResourceString(AFX_IDS_APP_TITLE));
    // Done on the joined string, so a marker in the application's title is doubled as well. A
    // document "a[*].png" goes in as "a[*][*].png" and is shown as "a[*].png".
    shown.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(shown);
}

// The bars have no context menu of their own.
QMenu* CMainFrame::createPopupMenu() { return nullptr; }

// Call only after OnCreate has returned 0: the splitter and its four panes are used without a
// test. The scroll bars are named once all panes have had their update.
void CMainFrame::InitialUpdateViews() {
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) m_wndSplitter->Pane(row, column)->OnInitialUpdate();
    }
    m_wndSplitter->NameScrollBars();
}

// Has the same precondition as InitialUpdateViews, and names the scroll bars anew after each round
// of updates.
void CMainFrame::UpdateAllViews() {
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) m_wndSplitter->Pane(row, column)->OnUpdate();
    }
    m_wndSplitter->NameScrollBars();
}
