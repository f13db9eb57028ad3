// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <functional>
#include <map>

class QAction;

// The program's commands by id: one action each, with the status prompt and
// tool tip of the string table, shared by the menu, the tool bar and the
// accelerators. A command that nothing handles is disabled and does nothing;
// an update handler can disable one that is handled.
class CommandTable : public QObject {
    Q_OBJECT
public:
    explicit CommandTable(QObject* parent = nullptr);

    // The command's action, made on first use.
    QAction* Action(int id);
    void Handle(int id, std::function<void()> handler);
    void SetUpdateHandler(int id, std::function<bool()> enabled);
    bool IsEnabled(int id) const;
    // Runs the command if it is enabled, as a menu item, a button or a key does.
    void Execute(int id);
    // Derives every action's enabled state from the handlers.
    void UpdateEnabledStates();

private:
    std::map<int, QAction*> actions_;
    std::map<int, std::function<void()>> handlers_;
    std::map<int, std::function<bool()>> updaters_;
};
