/*
 * Keeps the actions in a map by name, a list in creation order and a map of enabling rules keyed
 * by the action. They start disabled, and binding only stores a rule, so a command stays grey
 * until the next updateActionStates. The registry is the QObject parent of its actions and deletes
 * them with itself.
 */
#include "shell/ActionRegistry.h"

#include <stdexcept>

namespace kalmora {

ActionRegistry::ActionRegistry(QObject* parent) : QObject(parent) {}

void ActionRegistry::defineAll(const std::vector<ActionSpec>& table) {
    for (const auto& spec : table) define(spec);
}

QAction* ActionRegistry::define(const ActionSpec& spec) {
    // A repeated name gives back the first action; the new caption and checkable flag are ignored.
    if (auto* existing = action(spec.name)) return existing;
    auto* a = new QAction(QString::fromUtf8(spec.caption), this);
    a->setObjectName(QString::fromUtf8(spec.name));
    a->setCheckable(spec.checkable);
    a->setEnabled(false);
    actions_.emplace(spec.name, a);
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

void ActionRegistry::markBound(QAction* a, std::function<bool()> rule) { rules_[a] = std::move(rule); }

bool ActionRegistry::isBound(std::string_view name) const {
    QAction* a = action(name);
    return a && rules_.count(a) != 0;
}

void ActionRegistry::updateActionStates() {
    for (QAction* a : order_) {
        auto it = rules_.find(a);
        // No entry gives disabled, an entry with an empty rule enabled, and a filled one is asked
        // on each call.
        a->setEnabled(it != rules_.end() && (!it->second || it->second()));
    }
}

bool ActionRegistry::trigger(std::string_view name) {
    QAction* a = action(name);
    if (!a || !a->isEnabled()) return false;
    a->trigger();
    return true;
}

} // namespace kalmora
