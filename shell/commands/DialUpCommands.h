#pragma once
// The dial-up menus, their entry commands and the least-cost-routing commands.
//
// The dial-up entries come from the hub's dial-up layer (MonitorSet::ras). "Aktualisieren"
// builds one submenu per entry under "DFÜ-Netzwerk" of the main menu and of the tray menu, in
// the layer's order; each item carries the entry's index as its "tag". The favourite entry is
// dialled from its own tray icon, the cheapest routed entry from the routing icon.
//
// Least-cost routing has no system-wide default connection to set on Linux: the routing icon
// dials the entry the router's last refresh chose (none when that refresh found no candidate).

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

#include "engine/TLCRClass.h"
#include "shell/main/ShellContext.h"

class QAction;
class QMenu;

namespace kalmora {

class IHelp;
class ProgramMessages;
class TRAS;
class TTrayIcon95;

// Images of the generated items (their help contexts are those of the dial-up entries).
inline constexpr int kDialUpImageEntry = 12, kDialUpImageDelete = 34, kDialUpImageProperties = 55;

class DialUpCommands : public QObject {
    Q_OBJECT
public:
    // `router` gives the least-cost router in use (a user switch replaces it).
    DialUpCommands(ShellContext& ctx, std::function<TLCRClass&()> router);
    ~DialUpCommands() override;

    // What the main window gives: a tray icon by name, the rights check with its message,
    // whether the budget is used up, the sections' saves, the services of the programs list,
    // help, and what follows a rebuild of the entry menus (the shortcut bar's list).
    std::function<TTrayIcon95*(const char* name)> trayIcon;
    std::function<bool(int right)> checkUserRight;
    std::function<bool()> budgetExceeded;
    std::function<void()> saveDialUpSettings, saveLCRSettings, saveVermittlaSettings;
    std::function<void()> entriesRebuilt;
    IHelp* help = nullptr;

    // ---- the entry menus and commands
    void DialUpNetworkAktualisierenClick();
    void NeueVerbindung1Click();
    void DialEntryClick(int index);
    void RenameEntryClick(int index);
    void DeleteEntryClick(int index);
    void EntryPropertiesClick(int index);
    // The generated items (the submenus' own items), main menu and tray.
    std::vector<QAction*> MenuItems() const { return itemsOf(menuItems_); }
    std::vector<QAction*> TrayItems() const { return itemsOf(trayItems_); }

    // At start-up: the entry menus when the settings ask for them (the tray icons exist), and
    // once the monitor runs, the dial icon armed and routing switched on as configured.
    void StartUpEntries();
    void StartUpComplete();
    // NetworkManager, silent at the start, took over the dial-up entries: the entry menus and the
    // routing lists are brought up to its phonebook as the start-up does, running routing
    // chooses among its entries, and the favourite's icon shows when its entry is there.
    void DialUpServiceChanged();
    // A dial-up command failed after it was sent, or the service tells of its own accord: its
    // German text as an error message (shown from the event loop, never inside the service's
    // answer). Through `noticeDoor` it is a notice, in the middle of no operation: neither a
    // connection's end nor the exit waits for its box.
    void DialUpFailed(const std::string& text);
    ProgramMessages* noticeDoor = nullptr;
    // While a dial-up command's answer is pending the program shows that it is working.
    void DialUpBusy(bool pending);

    // ---- the dial icons
    // Arms the favourite's icon (shown, tooltip, click or double click); `duringConnection`:
    // shown also while a connection is metered (after its options dialog).
    void ArmDialIcon(bool duringConnection = false);
    void DialFavouriteEntry();
    void LCRTrayiconDblClick();
    // Metering began or ended: the favourite's icon follows.
    void MeteringChanged(bool metering);

    // ---- options
    void VerbindungsaufbaudurchKalmora1Click();
    void BeiVerbindung1Click();
    void LeastCostRouting1Click();

    // ---- the tray menu's ISDN items (no multilink on this system: disabled)
    void KalmoraTrayIconPopupPopup();
    void mnuDisconnectOneChannelClick();
    void mnuConnectSecondChannelClick();

    // ---- monitoring
    void CAPITraceResetMnuItemClick();
    // The right to change the monitoring mode (right 6), with its message.
    bool MayChangeMonitoring();
    void mnuICSMonitorReconnectClick();
    void mnuICSMonitorTestClick();
    void CfgICSClick();
    void ICSHilfeClick();
    // The client offers or withdraws "Erneut verbinden" and "Verbindung testen" (their rules ask it).
    void RemoteActionsChanged();

private:
    bool busyCursor_ = false; // the program shows that a dial-up command is under way
    TRAS* ras() const;
    bool rasUsable() const;
    bool remoteActive() const;
    bool remoteActionsEnabled() const;
    bool metering() const;
    std::vector<std::string> entries() const;
    bool isEntry(const std::string& name) const;
    TTrayIcon95* icon(const char* name) const;
    bool right(int r) const { return !checkUserRight || checkUserRight(r); }
    void error(const std::string& text) const;
    void setRoutingIcon(bool active, bool animate);
    void clearGenerated();
    static std::vector<QAction*> itemsOf(const std::vector<QPointer<QMenu>>& menus);
    QAction* entryCommand(QMenu* menu, const char* caption, int index, int help, int image,
                          void (DialUpCommands::*handler)(int));
    // Dials an entry from a tray icon: the budget is asked first; false when no dial dialog opened.
    bool dialFromIcon(const std::string& entry, const char* incompleteText, const std::function<void()>& before,
                      const std::function<void()>& restore);

    ShellContext& ctx_;
    std::function<TLCRClass&()> router_;
    TLCRClass& lcr() { return router_(); }
    std::vector<QPointer<QMenu>> menuItems_, trayItems_; // owned by their menus
    bool menusBuilt_ = false; // the entry menus were built: they follow the entry list
    bool favouriteDialogOpen_ = false, detectDialogOpen_ = false;
};

} // namespace kalmora
