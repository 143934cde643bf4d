/*
 * Runs the set-up assistant's commands along three routes: the network services go straight to the
 * mail commands, the option commands are offered the rest, and what they do not take is triggered
 * as an action of the main window. The queries read the state of those same actions and of the
 * main tray icon, so the assistant agrees with the menu.
 */
#include "shell/assembly/ShellFirstCfgServices.h"

#include <QAction>

#include "components/TTrayIcon95.h"
#include "platform/qt/GlobalHotKey.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/road/AutoDisconnect.h"
#include "shell/commands/MailCommands.h"
#include "shell/commands/OptionCommands.h"
#include "shell/main/Tray.h"

namespace kalmora {

namespace {

// The key code of W, 87, plus 16384 for Ctrl and 32768 for Alt.
constexpr std::uint16_t kFallbackHotKey = 49239; // Ctrl+Alt+W

// The names are the keys of the action registry and must match it letter for letter. They follow
// no strict pattern: most end in 1, BudgetCfg does not. A new command needs its case here unless
// another route in RunCommand takes it.
const char* actionOf(MainCommand c) {
    switch (c) {
    case MainCommand::Providerzuweisen: return "Providerzuweisen1";
    case MainCommand::Sondertarife: return "Sondertarife1";
    case MainCommand::ProgrammKonfiguration: return "ProgrammKonfiguration1";
    case MainCommand::Netzdienste: return "Netzdienste1";
    case MainCommand::VerbindungsaufbaudurchKalmora: return "VerbindungsaufbaudurchKalmora1";
    case MainCommand::BeiVerbindung: return "BeiVerbindung1";
    case MainCommand::AutoDisconnectCfg: return "AutoDisconnectCfg1";
    case MainCommand::LeastCostRouting: return "LeastCostRouting1";
    case MainCommand::Gebhrendateizuweisen: return "Gebhrendateizuweisen1";
    case MainCommand::Abrechnungsperioden: return "Abrechnungsperioden1";
    case MainCommand::BudgetCfg: return "BudgetCfg";
    }
    return "";
}

} // namespace

// Keeps references only, so the context and all the controllers must outlive this object.
ShellFirstCfgServices::ShellFirstCfgServices(ShellContext& ctx, OptionCommands& options, MailCommands& mail,
                                             Tray& tray, AutoDisconnect& autoDisconnect, IGlobalHotKey& hotKey)
    : ctx_(ctx), options_(options), mail_(mail), tray_(tray), autoDisconnect_(autoDisconnect), hotKey_(hotKey) {}

void ShellFirstCfgServices::RunCommand(MainCommand command, bool restricted) {
    // "Netzdienste..." runs as from the page (no check of the main panel, the dialog locked); the
    // configuration commands check the panel as from the menu, `restricted` choosing only the
    // configuration's restricted mode; the dial-up ones run as from the menu.
    if (command == MainCommand::Netzdienste) return mail_.Netzdienste1Click(true);
    // A false result means the option commands did not take the command, and only then is the
    // action triggered. Doing both would run it twice. The `restricted` flag has no effect on the
    // action's path.
    if (!options_.RunAssistantCommand(command, restricted)) ctx_.actions.trigger(actionOf(command));
}

// An action the registry does not know counts as disabled.
bool ShellFirstCfgServices::enabled(const char* action) const {
    const QAction* a = ctx_.actions.action(action);
    return a && a->isEnabled();
}

bool ShellFirstCfgServices::TariffFilesEnabled() { return enabled("Gebhrendateizuweisen1"); }

bool ShellFirstCfgServices::BudgetEnabled() { return enabled("BudgetCfg"); }

bool ShellFirstCfgServices::TrayIconActive() {
    TTrayIcon95* icon = tray_.KalmoraTrayicon();
    return icon && icon->GetActive();
}

IMessages& ShellFirstCfgServices::Messages() { return ctx_.messages; }

void ShellFirstCfgServices::ActivateTray() {
    tray_.ShowAtStart();
    autoDisconnect_.ArmTimeControl();
    // A stored hot key of 0 stands for none, so the fallback 49239 is registered; any other value
    // is used as stored.
    hotKey_.Register(ctx_.ini.HotKey ? ctx_.ini.HotKey : kFallbackHotKey);
}

} // namespace kalmora
