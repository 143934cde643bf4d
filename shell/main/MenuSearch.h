#pragma once
// Two searches in the main window's menu tree: whether a menu holds an action, and which
// tariff-structure submenu holds a zone's action.

class QAction;
class QMenuBar;

namespace kalmora {

// True when a menu that holds `item` also holds `action`.
bool ActionInClientItems(const QAction* action, const QAction* item);

// The submenu item of the tariff menu (the fourth menu of the bar) whose own items hold
// `action`, searched two levels down; null when none does. Its "Tag" is the structure index.
QAction* FindMenuGroupOfAction(const QAction* action, const QMenuBar* menuBar);

} // namespace kalmora
