#pragma once
// The one registry of the main window's commands. Every QAction is made once, named by its
// objectName, and found by that name by the menus, the tool bar, the tray menus, the shortcut
// bar and its editor. A controller binds its handler with a member pointer and, when the
// command is not always available, a rule; the program's state adds its locks (a connection
// under way, monitoring suspended, ...; ActionLocks.h). updateActionStates() is the one place
// that decides a bound command's enabled state, from its rule and the locks, so no pass can
// undo a lock: nothing else switches a bound command on or off. A command that nobody has
// bound stays disabled.

#include <QAction>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class QMenu;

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

    // The locks of the program's state: true when the state forbids the named command now.
    void setStateLocks(std::function<bool(std::string_view name)> locked);
    // A menu that a lock of the program's state closes as a whole: every item in it and in its
    // sub-menus is disabled while `locked` holds, the items made at run time included; its
    // commands of the registry follow their rules again afterwards.
    void lockMenu(QMenu* menu, std::function<bool()> locked);

    // Enables every bound action whose rule holds and that no lock forbids; unbound actions
    // stay disabled.
    void updateActionStates();
    // Whether the rule and the locks allow the bound action now (what the next pass gives it).
    bool allowed(std::string_view name) const;

    // Runs an action by name when it exists and is enabled; false otherwise.
    bool trigger(std::string_view name);

private:
    QAction* requireAction(std::string_view name) const;
    void markBound(QAction* a, std::function<bool()> rule);

    std::map<std::string, QAction*, std::less<>> actions_;
    std::vector<QAction*> order_;
    bool allowed(QAction* a) const;

    std::map<QAction*, std::function<bool()>> rules_;
    std::function<bool(std::string_view)> stateLocks_;
    std::vector<std::pair<QPointer<QMenu>, std::function<bool()>>> menuLocks_;
};

} // namespace kalmora
