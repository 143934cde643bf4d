/*
 * Binds two quit actions to one handler, which records the current user, runs the save hook if one
 * is set, stores the window position and then asks the event loop to end.
 */
#include "shell/FileCommands.h"

#include <QCoreApplication>

#include "components/TRePosApp.h"
#include "settings/TIniEntries.h"
#include "shell/ActionRegistry.h"
#include "shell/MainState.h"
#include "shell/TMain.h"

namespace kalmora {

FileCommands::FileCommands(ShellContext& ctx) : ctx_(ctx) {
    auto notBusy = [this] { return !ctx_.main.Busy(); };
    ctx_.actions.bind("Beenden1", this, &FileCommands::Beenden1Click, notBusy);
    ctx_.actions.bind("PopupCloseProgram", this, &FileCommands::Beenden1Click, notBusy);
}

void FileCommands::Beenden1Click() {
    // The actions' enabled state is only as fresh as the last updateActionStates, so the busy
    // state is asked again here.
    if (ctx_.main.Busy()) return;
    // The configuration of this session (the user, the switched-off questions) is kept.
    ctx_.ini.LastConfig.LastUser = ctx_.state.CurrentUser;
    if (ctx_.saveSettings) ctx_.saveSettings();
    ctx_.main.RePosApp->SaveAppPosition(false);
    QCoreApplication::quit();
}

} // namespace kalmora
