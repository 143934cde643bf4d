#pragma once
// The main window's command list and the layout of its menus, tool bar and pop-up menus.
// A row names an action of the registry; "-" is a separator; a row with `submenu` set opens a
// submenu that holds the rows one level deeper; a name starting with "@" marks the place where
// items built at run time go (tariff structures, dial-up entries, user programs).

#include <vector>

#include "shell/main/ActionRegistry.h"

class QMenu;
class QMenuBar;
class QToolBar;

namespace kalmora {

struct MenuRow {
    int level;             // 0 top
    const char* name;      // action name, "-", a submenu's objectName, or "@place"
    const char* caption;   // a submenu's caption; null for actions and separators
};

const std::vector<ActionSpec>& MainActionTable();

const std::vector<MenuRow>& MainMenuRows();        // nine menus of the menu bar
const std::vector<MenuRow>& ToolBarRows();
const std::vector<MenuRow>& TrayMenuRows();
const std::vector<MenuRow>& MainPopupRows();
const std::vector<MenuRow>& GridPopupRows();
const std::vector<MenuRow>& MailPopupRows();
const std::vector<MenuRow>& TapiPopupRows();      // the telephone line's mode pop-up

// Fills a menu bar (level-0 rows are its menus) or a menu from rows. A row naming no action of
// the registry, or nested below no menu, throws std::logic_error: it is a fault of the table.
void BuildMenuBar(QMenuBar* bar, const std::vector<MenuRow>& rows, const ActionRegistry& registry);
void BuildMenu(QMenu* menu, const std::vector<MenuRow>& rows, const ActionRegistry& registry);
void BuildToolBar(QToolBar* bar, const std::vector<MenuRow>& rows, const ActionRegistry& registry);

} // namespace kalmora
