/*
 * Switches the main window's tool bar on and off and keeps its check mark, the bar and the setting
 * in step. ApplyToolbarSetting carries the setting to the bar and the mark; a click goes the other
 * way, from the mark to the bar and the setting, and then tries to save it.
 */
#include "shell/commands/ViewCommands.h"

#include <QToolBar>

#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/TMain.h"

namespace kalmora {

ViewCommands::ViewCommands(ShellContext& ctx) : ctx_(ctx) {
    ctx_.actions.bind("MainMenuToolbar1Active", this, &ViewCommands::MainMenuToolbar1ActiveClick);
}

void ViewCommands::ApplyToolbarSetting() {
    ctx_.main.ToolBar1->setVisible(ctx_.ini.ToolbarVisible);
    // setChecked emits toggled but not triggered, so the bound click handler does not run and
    // nothing is saved here.
    ctx_.actions.action("MainMenuToolbar1Active")->setChecked(ctx_.ini.ToolbarVisible);
}

void ViewCommands::MainMenuToolbar1ActiveClick() {
    // Qt flips a checkable action before it emits triggered, so this is already the new state.
    bool on = ctx_.actions.action("MainMenuToolbar1Active")->isChecked();
    ctx_.main.ToolBar1->setVisible(on);
    ctx_.ini.ToolbarVisible = on;
    // A change that cannot be stored is taken back: the bar shows what the next start shows.
    if (!SaveSettingsPart(
            ctx_, [this](TTheRegIniFile& reg) { return settings::SaveToolbars(ctx_.ini, reg); },
            [this](TTheRegIniFile& reg) {
                settings::LoadToolbars(ctx_.ini, reg, settings::contextFor(reg, ctx_.settingsEnv.Defaults));
            }))
        ApplyToolbarSetting();
}

} // namespace kalmora
