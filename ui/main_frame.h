// SPDX-License-Identifier: MIT
#pragma once

#include <QMainWindow>
#include <array>

class CommandTable;
class CVexlorDoc;
class CVexlorView;
class PaneModel;
class QLabel;
class QMenu;
class QToolBar;
class StaticSplitter;
struct MenuResource;

// The main window: menu bar, tool bar, status bar, and as its client area the
// two-by-two splitter of panes.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame(CommandTable& commands, CVexlorDoc& doc, PaneModel& panes);

    // Builds the client area, then the bars. -1 when a part cannot be made.
    int OnCreate();

    CVexlorView* GetActiveView() const;
    StaticSplitter* Splitter() const { return m_wndSplitter; }
    QToolBar* ToolBar() const { return m_wndToolBar; }
    QLabel* MessagePane() const { return messagePane_; }
    QLabel* Indicator(int id) const;

    // The caption: the document's title, " - ", the application's title.
    void SetDocumentTitle(const QString& title);
    // Every pane's first update: a 100 x 100 extent and a repaint.
    void InitialUpdateViews();
    void UpdateAllViews();

    QMenu* createPopupMenu() override;

protected:
    bool event(QEvent* event) override;

private:
    bool OnCreateClient(QSize client);
    void BuildMenu(QMenu* menu, const std::vector<MenuResource>& items);
    void BuildToolBar();
    void BuildStatusBar();
    void ShowIdlePrompt();
    void UpdateLockIndicators();

    CommandTable& commands_;
    CVexlorDoc& doc_;
    PaneModel& panes_;
    StaticSplitter* m_wndSplitter = nullptr;
    QToolBar* m_wndToolBar = nullptr;
    QLabel* messagePane_ = nullptr;
    std::array<QLabel*, 3> indicators_{};  // CAP, NUM, SCRL
};
