// SPDX-License-Identifier: MIT
#include "menu_item_accessible.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

namespace {

// Gives Qt's accessibility layer an interface for actions shown in menus and menu bars. A factory,
// registered once, pairs such an action with a menu or bar that shows it; the wrapper then answers
// from the action for text and commands, and from the owner for position and focus. Names and keys
// come from splitting the item's text at its first tab and stripping the mnemonic from each part.
QString WithoutMnemonic(QString text) {
    // The bracketed form goes first and whole: dropping only the ampersand of "(&O)" would leave
    // "(O)" to be read out.
    static const QRegularExpression kMnemonic(QStringLiteral("\\(&.\\)"));
    text.remove(kMnemonic);
    // A doubled ampersand stands for a literal one, so it is parked as \x01 while the single ones
    // are removed: "A && &B" becomes "A & B".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text.trimmed();
}

// One item of a menu or of the menu bar. Its owner is the menu that shows it;
// its one child, for an item that opens a menu, that menu.
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuItemAccessible(QWidget* owner, QAction* action) : owner_(owner), action_(action) {}

    bool isValid() const override { return owner_ && action_; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return owner_ ? owner_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(owner_); }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* menu = child(0);
        return menu && menu->rect().contains(x, y) ? menu : nullptr;
    }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && action_->menu() ? QAccessible::queryAccessibleInterface(action_->menu()) : nullptr;
    }
    int childCount() const override { return action_->menu() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // The last test keeps an item without a menu from matching a child whose object is null
        // too.
        return child && child->object() == action_->menu() && action_->menu() ? 0 : -1;
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name: return SpokenMenuName(action_->text());
            case QAccessible::Accelerator: return SpokenMenuKey(action_->text());
            case QAccessible::Description: return action_->statusTip();
            default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        QRect area;
        if (auto* menu = qobject_cast<QMenu*>(owner_)) area = menu->actionGeometry(action_);
        if (auto* bar = qobject_cast<QMenuBar*>(owner_)) area = bar->actionGeometry(action_);
        // actionGeometry is relative to the owner, while accessibility wants screen coordinates.
        // An item without a valid area gives an empty rectangle.
        return area.isValid() ? QRect(owner_->mapToGlobal(area.topLeft()), area.size()) : QRect();
    }
    QAccessible::Role role() const override {
        return action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = !action_->isSeparator();
        s.disabled = !action_->isEnabled();
        s.invisible = !action_->isVisible() || !owner_->isVisible();
        s.checkable = action_->isCheckable();
        s.checked = action_->isChecked();
        s.hasPopup = action_->menu() != nullptr;
        QAction* active = nullptr;
        if (auto* menu = qobject_cast<QMenu*>(owner_)) active = menu->activeAction();
        if (auto* bar = qobject_cast<QMenuBar*>(owner_)) active = bar->activeAction();
        // The owner is either a menu or a menu bar, so one cast at most sets the active action.
        s.focused = s.hotTracked = active == action_;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    // Offers one action at most: an item with a submenu opens it, another is pressed, and a
    // disabled item or a separator has none.
    QStringList actionNames() const override {
        if (!action_->isEnabled() || action_->isSeparator()) return {};
        return {action_->menu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString& name) override {
        // Tested again because the item may have been disabled since a client asked for its action
        // names.
        if (!action_->isEnabled()) return;
        if (name == pressAction()) {
            action_->trigger();
        } else if (name == showMenuAction()) {
            if (auto* bar = qobject_cast<QMenuBar*>(owner_)) bar->setActiveAction(action_);
            if (auto* menu = qobject_cast<QMenu*>(owner_)) menu->setActiveAction(action_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override {
        const QString key = text(QAccessible::Accelerator);
        return key.isEmpty() ? QStringList() : QStringList{key};
    }

private:
    // QPointer turns null when its object is destroyed, which isValid then reports to a client
    // still holding this interface.
    QPointer<QWidget> owner_;
    QPointer<QAction> action_;
};

// Null leaves the object to Qt's other ways of finding an interface. An action in a tool bar and a
// menu is tied to the menu, as tool bars are passed over; with several menus, the first associated
// one is the owner. One shown only in a tool bar gets null.
QAccessibleInterface* MenuItemFactory(const QString& className, QObject* object) {
    auto* action = qobject_cast<QAction*>(object);
    if (className != QLatin1String("QAction") || !action) return nullptr;
    for (QObject* shown : action->associatedObjects()) {
        if (qobject_cast<QMenu*>(shown) || qobject_cast<QMenuBar*>(shown)) {
            return new MenuItemAccessible(static_cast<QWidget*>(shown), action);
        }
    }
    return nullptr;
}

}  // namespace

QString SpokenMenuName(const QString& text) { return WithoutMnemonic(text.section(QLatin1Char('\t'), 0, 0)); }

QString SpokenMenuKey(const QString& text) {
    return text.contains(QLatin1Char('\t')) ? WithoutMnemonic(text.section(QLatin1Char('\t'), 1)) : QString();
}

void InstallMenuItemAccessibility() {
    // A local static is initialised once, so further main windows do not register the factory
    // again. The comma gives it a value, as installFactory returns none.
    static const bool kInstalled = (QAccessible::installFactory(MenuItemFactory), true);
    (void)kInstalled;
}
