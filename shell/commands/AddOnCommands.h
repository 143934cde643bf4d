#pragma once
// User switch, set-up assistant, browser start pages, online update and the add-on libraries:
// the main window's commands "Als anderer Nutzer anmelden...", "Einrichtungshilfe anzeigen...",
// "Online-Update...", "CAPI 2.0 Anrufmonitor öffnen...", "Kalmora - Gedenko...",
// "Kalmora - Backup...", the dialer warner's two windows, the one-shot timers of the set-up
// assistant and the two start pages, and the add-ons' automatic starts.

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dialogs/TFirstCfgDlg.h"
#include "shell/main/Homepage.h"
#include "shell/main/ShellContext.h"

namespace kalmora {

class IProcessLauncher;
class IUpdateProgram;
class TAddOns;
class TUpdateLinkHelper;
struct AddOnEnvironment;

inline constexpr const char* kBackupWhileMetering =
    "Diese Aktion können Sie nur durchführen, wenn keine Gebührenaufzeichnung läuft!";
inline constexpr const char* kBackupRestart =
    "Sie müssen Kalmora neu starten, damit die Änderungen wirksam werden. Kalmora wird jetzt beendet!";
inline constexpr const char* kDialerWarnerMissing = "Das Zusatzmodul Wahlwache (wahlwach.so) konnte nicht geladen werden.";
inline constexpr const char* kDialerWarnerTaken =
    "Wahlwache ist bereits als eigenes Programm oder als Zusatzmodul mit einer anderen Anwendung verknüpft, daher wurde er mit "
    "dieser Anwendung nicht geladen.\r\rDie Funktion ist nicht verfügbar!";
inline constexpr const char* kFirstCfgTrayHint =
    "Klicken Sie auf \"OK\" und anschließend auf das Telefonsymbol neben der Uhr, um das Hauptfenster von Kalmora "
    "zu aktivieren.";

// What the set-up assistant needs of the program: its page's services, and the end of the
// assistant shown at start-up while the tray icon is not active (the tray icon, the
// time-controlled disconnect and the global hot key). The program's is ShellFirstCfgServices.
class ISetUpAssistantServices : public IFirstCfgServices {
public:
    virtual void ActivateTray() = 0;
};

// What the commands reach of the rest of the main window; ShellAssembly fills it.
struct AddOnParts {
    std::string programFolder;
    std::string programFile;
    IProcessLauncher* launcher = nullptr;
    // The user switch.
    std::function<bool(int right)> checkUserRight;
    std::function<bool()> stopHousekeeping; // true when it ran
    std::function<void()> startHousekeeping;
    std::function<void()> hideCurrentState;
    std::function<void()> suspendMonitoring;
    std::function<void()> resumeMonitoring;
    std::function<void()> refreshUserView;
    // A new least-cost router for the new user.
    std::function<void()> renewLeastCostRouting;
    // The backup.
    std::function<void()> pauseLeastCostRouting;
    std::function<void()> resumeLeastCostRouting;
    // The end of the application (the log-on of the user switch was aborted, the backup asks
    // for a restart): through the close query without its question, so that a metered
    // connection is stored first. False when the close was refused and the program goes on.
    std::function<bool()> quit;
};

class AddOnCommands : public QObject {
    Q_OBJECT
public:
    AddOnCommands(ShellContext& ctx, AddOnParts parts, ISetUpAssistantServices& assistant);
    ~AddOnCommands() override;

    // ---- commands
    void mnuUserLogoutClick();
    void FirstCfgTimerTimer();
    void Einrichtungshilfeanzeigen1Click();
    void mnuOnlineUpdateExecute();
    void KalmoraCAPI20AnrufmonitorClick();
    void KalmoraGedenkoClick();
    void KalmoraBackupClick();
    void NWahlwacheHauptfensterzeigen1Click();
    void NWahlwacheKonfigurationffnen1Click();

    // The call monitor and the Gedenko add-on told that they closed.
    void CallMonitorClosed();
    void GedenkoClosed();

    // ---- start-up
    // The end of the main window's creation: the dialer warner is loaded.
    void MainCreated();
    // The end of the start-up: the set-up assistant's timer and the add-ons' automatic starts.
    void StartUpCompleted(bool anotherInstance);

    QTimer FirstCfgTimer;

    const TProductAddresses& Addresses() const { return addresses_; }
    TAddOns& Libraries() { return *addOns_; }
    // Loads the add-ons from `folder` instead of the program folder's "addons" (tests; only
    // before any add-on is loaded).
    void UseAddOnFolder(const std::string& folder);

    // ---- the online update's seams (tests)
    std::function<std::unique_ptr<IUpdateProgram>()> makeUpdateProgram;
    // Runs the link; empty: TUpdateLinkHelper::RunOnlineUpdate.
    std::function<void(TUpdateLinkHelper&, std::function<void(bool ran)> done)> runUpdateLink;

private:
    AddOnEnvironment environment(const std::string& folder) const;
    void showFirstCfg(bool atStartUp);
    bool startCallMonitor(bool showErrors);
    bool startGedenko(bool showErrors);
    // The dialer warner is loaded and set up for this program; else says why not.
    bool dialerWarnerReady();
    void setChecked(const char* action, bool on);
    bool checked(const char* action) const;
    std::string dataFolder() const;
    // The online update's run has ended (`ran`: the update program ran to its end).
    void onlineUpdateEnded(bool ran);

    ShellContext& ctx_;
    AddOnParts parts_;
    ISetUpAssistantServices& assistant_;
    TProductAddresses addresses_;
    std::unique_ptr<TAddOns> addOns_;
    // The online update under way (the link refers to the program).
    std::unique_ptr<IUpdateProgram> updateProgram_;
    std::unique_ptr<TUpdateLinkHelper> updateLink_;
};

} // namespace kalmora
