#include "shell/FileCommands.h"

#include <QCoreApplication>

#include "shell/ActionRegistry.h"
#include "shell/TMain.h"

namespace kalmora {

FileCommands::FileCommands(ShellContext& ctx) : ctx_(ctx) {
    auto notBusy = [this] { return !ctx_.main.Busy(); };
    ctx_.actions.bind("Beenden1", this, &FileCommands::Beenden1Click, notBusy);
    ctx_.actions.bind("PopupCloseProgram", this, &FileCommands::Beenden1Click, notBusy);
}

void FileCommands::Beenden1Click() {
    if (ctx_.main.Busy()) return;
    QCoreApplication::quit();
}

} // namespace kalmora
