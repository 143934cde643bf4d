/*
 * Both searches read the live Qt menus, so items added at run time are found too; a null argument
 * gives false or null.
 */
#include "shell/main/MenuSearch.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace kalmora {

bool ActionInClientItems(const QAction* action, const QAction* item) {
    if (!action || !item) return false;
    for (const QObject* holder : item->associatedObjects())
        if (const auto* menu = qobject_cast<const QMenu*>(holder))
            if (menu->actions().contains(const_cast<QAction*>(action))) return true;
    return false;
}

QAction* FindMenuGroupOfAction(const QAction* action, const QMenuBar* menuBar) {
    if (!action || !menuBar) return nullptr;
    const QList<QAction*> top = menuBar->actions();
    // Index 3 is "Tarifzonen1" in MainMenuRows; a menu inserted ahead of it would send this search
    // to the wrong one.
    if (top.size() < 4 || !top[3]->menu()) return nullptr;
    for (QAction* group : top[3]->menu()->actions()) {
        const QMenu* sub = group->menu();
        if (sub && sub->actions().contains(const_cast<QAction*>(action))) return group;
    }
    return nullptr;
}

} // namespace kalmora
