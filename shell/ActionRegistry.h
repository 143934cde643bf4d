#pragma once
// The one registry of the main window's commands. Every QAction is made once, named by its
// objectName, and found by that name by the menus, the tool bar, the tray menus, the shortcut
// bar and its editor. A controller binds its handler with a member pointer and, when the
// command is not always available, a rule; updateActionStates() then decides for all of them.
// A command that nobody has bound stays disabled.

#include <QAction>
#include <QObject>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kalmora {

struct ActionSpec {
    const char* name;     // objectName
    const char* caption;  // "&" marks the accelerator
    bool checkable = false;
};

class ActionRegistry : public QObject {
    Q_OBJECT
public:
    explicit ActionRegistry(QObject* parent = nullptr);

    // Makes every action of the table (the main window's command list).
    void defineAll(const std::vector<ActionSpec>& table);
    QAction* define(const ActionSpec& spec);

    QAction* action(std::string_view name) const;
    bool contains(std::string_view name) const { return action(name) != nullptr; }
    std::vector<QAction*> all() const;

    // Binds `handler` of `target` to the action; `enabledWhen` (empty: always) is asked by
    // updateActionStates. One handler per action.
    template <class T>
    void bind(std::string_view name, T* target, void (T::*handler)(), std::function<bool()> enabledWhen = {}) {
        QAction* a = requireAction(name);
        QObject::connect(a, &QAction::triggered, target, [target, handler] { (target->*handler)(); });
        markBound(a, std::move(enabledWhen));
    }
    bool isBound(std::string_view name) const;

    // Enables every bound action whose rule holds; unbound actions stay disabled.
    void updateActionStates();

    // Runs an action by name when it exists and is enabled; false otherwise.
    bool trigger(std::string_view name);

private:
    QAction* requireAction(std::string_view name) const;
    void markBound(QAction* a, std::function<bool()> rule);

    std::map<std::string, QAction*, std::less<>> actions_;
    std::vector<QAction*> order_;
    std::map<QAction*, std::function<bool()>> rules_;
};

} // namespace kalmora
