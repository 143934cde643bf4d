/*
 * Owns the window's commands and works out which of them are enabled. An action has to be defined
 * before a controller binds it, because bind goes through requireAction, which throws for an
 * unknown name. Rules and locks are stored as functions and asked again on each pass, so a change
 * of state shows only after the next updateActionStates.
 */
#include "shell/main/ActionRegistry.h"

#include <QMenu>

#include <stdexcept>

namespace kalmora {

ActionRegistry::ActionRegistry(QObject* parent) : QObject(parent) {}

void ActionRegistry::defineAll(const std::vector<ActionSpec>& table) {
    for (const auto& spec : table) define(spec);
}

QAction* ActionRegistry::define(const ActionSpec& spec) {
    // A name defined twice keeps its first action, with that action's caption and checkable flag.
    if (auto* existing = action(spec.name)) return existing;
    auto* a = new QAction(QString::fromUtf8(spec.caption), this);
    a->setObjectName(QString::fromUtf8(spec.name));
    a->setCheckable(spec.checkable);
    a->setEnabled(false);
    actions_.emplace(spec.name, a);
    // The map sorts by name; this list keeps the order of definition for all() and the update
    // pass.
    order_.push_back(a);
    return a;
}

QAction* ActionRegistry::action(std::string_view name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

std::vector<QAction*> ActionRegistry::all() const { return order_; }

QAction* ActionRegistry::requireAction(std::string_view name) const {
    QAction* a = action(name);
    if (!a) throw std::logic_error("no action " + std::string(name));
    return a;
}

// An empty rule is stored too: the entry itself marks the action as bound. Binding again would
// replace the rule but leave the earlier handler connected.
void ActionRegistry::markBound(QAction* a, std::function<bool()> rule) { rules_[a] = std::move(rule); }

bool ActionRegistry::isBound(std::string_view name) const {
    QAction* a = action(name);
    return a && rules_.count(a) != 0;
}

void ActionRegistry::setStateLocks(std::function<bool(std::string_view name)> locked) {
    stateLocks_ = std::move(locked);
}

void ActionRegistry::lockMenu(QMenu* menu, std::function<bool()> locked) {
    menuLocks_.emplace_back(menu, std::move(locked));
}

bool ActionRegistry::allowed(QAction* a) const {
    auto it = rules_.find(a);
    // No entry means unbound and so forbidden, while an entry with an empty function means no rule
    // of its own, which leaves the decision to the state locks.
    if (it == rules_.end()) return false;
    if (it->second && !it->second()) return false;
    return !stateLocks_ || !stateLocks_(a->objectName().toStdString());
}

bool ActionRegistry::allowed(std::string_view name) const {
    QAction* a = action(name);
    return a && allowed(a);
}

namespace {
// Every item of a menu and of its sub-menus.
void collectItems(QMenu* menu, std::vector<QAction*>& out) {
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        // The entry that opens a sub-menu is collected as well as the items inside it.
        out.push_back(a);
        if (QMenu* sub = a->menu()) collectItems(sub, out);
    }
}
} // namespace

void ActionRegistry::updateActionStates() {
    // The rules come first and the menu locks second, so that a closed menu overrides what a rule
    // has just enabled.
    for (QAction* a : order_) a->setEnabled(allowed(a));
    for (auto& [menu, locked] : menuLocks_) {
        // The QPointer becomes null when the menu is destroyed, and its lock is then passed over.
        if (!menu) continue;
        const bool closed = locked();
        std::vector<QAction*> items;
        collectItems(menu, items);
        for (QAction* a : items) {
            if (closed)
                a->setEnabled(false);
            else if (a->parent() != this)
                a->setEnabled(true); // the menu's own items; the registry's follow their rules above
        }
    }
}

bool ActionRegistry::trigger(std::string_view name) {
    QAction* a = action(name);
    // This reads the result of the last pass; it does not ask the rule and the locks again.
    if (!a || !a->isEnabled()) return false;
    a->trigger();
    return true;
}

} // namespace kalmora
