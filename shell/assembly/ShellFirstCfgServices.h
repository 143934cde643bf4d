#pragma once
// The program's services for the set-up assistant "Kalmora Einrichtungshilfe": its links run the
// main window's commands (those of the menu "Verwaltung" and "Netzdienste..." with the
// assistant's flag, the others through their actions), the page follows the commands' enabled state and the main tray icon,
// and the assistant shown at start-up brings up the tray icon, the time-controlled disconnect
// and the global hot key at its end. The assembly makes it once (ShellAssembly_AddOns.cpp).

#include "shell/commands/AddOnCommands.h"

namespace kalmora {

class AutoDisconnect;
class IGlobalHotKey;
class MailCommands;
class OptionCommands;
class Tray;

class ShellFirstCfgServices final : public ISetUpAssistantServices {
public:
    ShellFirstCfgServices(ShellContext& ctx, OptionCommands& options, MailCommands& mail, Tray& tray,
                          AutoDisconnect& autoDisconnect, IGlobalHotKey& hotKey);

    void RunCommand(MainCommand command, bool restricted) override;
    bool TariffFilesEnabled() override;
    bool BudgetEnabled() override;
    bool TrayIconActive() override;
    IMessages& Messages() override;
    void ActivateTray() override;

private:
    bool enabled(const char* action) const;

    ShellContext& ctx_;
    OptionCommands& options_;
    MailCommands& mail_;
    Tray& tray_;
    AutoDisconnect& autoDisconnect_;
    IGlobalHotKey& hotKey_;
};

} // namespace kalmora
