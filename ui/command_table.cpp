// SPDX-License-Identifier: MIT
#include "command_table.h"

#include <QAction>

#include "resource_text.h"
#include "res/string_table.h"

// Keeps actions, handlers and updaters in three maps under the same command id. A triggered action
// goes through Execute, which asks IsEnabled again before it runs the handler. Registering a
// handler or updater refreshes the actions made so far, and a later action asks for its state when
// made, so the order does not matter. When something an updater reads changes, UpdateEnabledStates
// has to be called.
CommandTable::CommandTable(QObject* parent) : QObject(parent) {}

QAction* CommandTable::Action(int id) {
    auto it = actions_.find(id);
    if (it != actions_.end()) return it->second;
    auto* action = new QAction(this);
    action->setData(id);
    action->setStatusTip(Text(CommandPrompt(id)));
    action->setToolTip(Text(CommandToolTip(id)));
    action->setIconVisibleInMenu(false);  // the tool-bar images stay on the tool bar
    action->setEnabled(IsEnabled(id));
    connect(action, &QAction::triggered, this, [this, id] { Execute(id); });
    actions_.emplace(id, action);
    return action;
}

void CommandTable::Handle(int id, std::function<void()> handler) {
    handlers_[id] = std::move(handler);
    UpdateEnabledStates();
}

void CommandTable::SetUpdateHandler(int id, std::function<bool()> enabled) {
    updaters_[id] = std::move(enabled);
    UpdateEnabledStates();
}

bool CommandTable::IsEnabled(int id) const {
    const auto updater = updaters_.find(id);
    // The updater's answer decides alone, so Execute still looks the handler up before calling it.
    if (updater != updaters_.end()) return updater->second();
    return handlers_.count(id) > 0;
}

void CommandTable::Execute(int id) {
    if (!IsEnabled(id)) return;
    const auto handler = handlers_.find(id);
    if (handler != handlers_.end()) handler->second();
}

void CommandTable::UpdateEnabledStates() {
    for (auto& [id, action] : actions_) action->setEnabled(IsEnabled(id));
}
