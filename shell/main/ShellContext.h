#pragma once
// What every controller of the main window is handed: the window, its command registry, the
// live settings, the engine object and the services. No controller reaches another through a
// global; ShellAssembly wires them.

#include "shell/main/ShellSeams.h"

namespace kalmora {

class ActionRegistry;
class IClock;
class IMessages;
class IShellDialogs;
class TCalcFileIO;
class TIniEntries;
class TMain;
class TTheRegIniFile;
struct MainState;
namespace settings { struct SettingsEnvironment; }

struct ShellContext {
    TMain& main;
    MainState& state;
    ActionRegistry& actions;
    TIniEntries& ini;
    TCalcFileIO& engine;
    IMessages& messages;
    IShellDialogs& dialogs;
    const IClock& clock;
    MonitorSet monitors;
    settings::SettingsEnvironment& settingsEnv;
    // Saves the whole settings (the year list of the engine included) but the start-up section,
    // which stays as stored; false after its message.
    std::function<bool()> saveSettings;
    // The same with the start-up section: for what chooses the start-up (the program
    // configuration, an import, the first start).
    std::function<bool()> saveSettingsWithStartUp;
};

// Whether the logged-on user holds the right; a refusal shows the rights message.
bool CheckUserRight(ShellContext& ctx, int right);

// Saves a part of the settings into the registry as one group (settings::SavePartOrReport):
// false after the message that tells the failure's cause, the part read back by `reload` first,
// so that the caller shows what is stored. Without a registry nothing is saved (true).
bool SaveSettingsPart(ShellContext& ctx, const std::function<bool(TTheRegIniFile&)>& save,
                      const std::function<void(TTheRegIniFile&)>& reload = {});

} // namespace kalmora
