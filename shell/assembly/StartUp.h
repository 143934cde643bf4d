#pragma once
// The start-up of the main window: MainOnCreate checks the installation, loads the settings,
// prepares the tariffs, chooses and starts the monitor (its connections kept until metering
// begins), chooses the user and fills the month view; CompleteStartUp takes up what an earlier
// run left, begins metering, starts the timers and puts the window into the tray.

#include <functional>
#include <string>
#include <vector>

#include "settings/CommandLine.h"
#include "shell/main/ShellContext.h"

namespace kalmora {

class MonthView;
class TMyTimer32;
class IConnectionLifecycle;
class IMonitorModes;
class Monitors;
class Tray;
class TariffCommands;
class TariffZoneChoice;
class TMainMoreDlgs;
class ViewCommands;

struct StartUpParts {
    MonthView& monthView;
    Monitors& monitors;
    Tray& tray;
    TariffCommands& tariffs;
    TariffZoneChoice& zones;
    ViewCommands& view;
    TMainMoreDlgs& more;
};

class StartUp {
public:
    StartUp(ShellContext& ctx, StartUpParts parts);

    // Loads the whole settings; true when the configuration was complete.
    std::function<bool()> loadSettings;
    // The data folder is writable: the tariff folders and the provider tariffs are set up.
    std::function<void()> dataFolderReady;
    // The data check and the loading of the chosen tariff structures; false ends the program
    // (after its own message).
    std::function<bool()> checkDataAtStartup;
    // The user programs under the tray's "Programme".
    std::function<void()> buildProgramsMenu;
    // The dial-up entry menus (after the tray icons are made), and the dial icon and routing
    // once the monitor runs.
    std::function<void()> dialUpEntries;
    std::function<void()> dialUpReady;
    // The desktop's log-on name.
    std::string logOnName;
    // The locale's currency symbol.
    std::string currencySymbol;
    TMyTimer32* rateTimer = nullptr;
    TMyTimer32* houseKeepingTimer = nullptr;
    // The door to the connections' starts and ends: it keeps them from the monitors' start until
    // metering begins.
    IConnectionLifecycle* connections = nullptr;

    // False when the program ends here (a fatal check, or the log-on cancelled). `modes` starts
    // the chosen monitor as the monitoring menu does, once the tray icons are made.
    bool MainOnCreate(const std::vector<std::string>& args, IMonitorModes& modes);
    void CompleteStartUp();
    // The program ends before metering began (the log-on cancelled, a signal, the shutdown, a
    // fatal check): the monitors stop, and the connections kept since their start end now and
    // stay in their own files for the next start to offer once a user has logged on.
    void EndBeforeMetering();
    // The first show of the window: its translucency and the reminder of the online update.
    void MainOnShow();
    // On a 640 × 480 screen, a warning when the window does not fit.
    void CheckScreenSize(int screenWidth, int screenHeight);
    // The menu font option on the tray menus.
    void ApplyFontOption();

    const TCommandLineOptions& CommandLine() const { return cmd_; }

    // The steps that can be run on their own.
    bool EnsureWritableDataFolder();
    bool CheckClockYear();
    bool FirstStartTariffs();
    bool ChooseUser();
    void PrepareTariffs();

private:
    void message(const std::string& text, const std::string& caption = {}, int kind = 0);
    // The end was asked for during the start-up (SIGTERM, a shutdown): it stops here, saving nothing.
    bool endRequested();

    ShellContext& ctx_;
    StartUpParts parts_;
    TCommandLineOptions cmd_;
};

} // namespace kalmora
