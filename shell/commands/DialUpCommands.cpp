/*
 * Runs the dial-up side of the main window: the menus generated for each connection entry, the
 * tray icons that dial, the least cost routing switch-over and the set-up dialogs. The constructor
 * binds the handlers to named actions together with the rules that enable them. Generated items
 * carry the position of their entry in the list of TRAS, so the menus must be rebuilt whenever
 * that list changes. Both dial icons go through dialFromIcon, which turns the icons off before
 * dialling and puts them back by the current settings if dialling fails. LCRAllowed, the metering
 * state and the remote client together decide what may be active.
 */
#include "shell/commands/DialUpCommands.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>

#include "components/TTrayIcon95.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "dialogs/TLCRDlg.h"
#include "monitoring/TRAS.h"
#include "monitoring/ui/DialUpLogOnDlgs.h"
#include "monitoring/ui/TConnectionDefaultsDlg.h"
#include "monitoring/ui/TDialUpNetworkDetectDlg.h"
#include "monitoring/ui/TICSCfgDlg.h"
#include "platform/qt/QtText.h"
#include "settings/Services.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/MainState.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"
#include "settings/HelpTopics.h"

namespace kalmora {

namespace {

// These numbers are passed to right() before a command goes on: the first guards creating and
// changing entries, the second the routing dialog, the third changes to the monitoring.
constexpr int kRightEntries = 19;
constexpr int kRightLCR = 14;
constexpr int kRightMonitoring = 6;

const char* const kIncomplete =
    "Kalmora konnte die Verbindung nicht herstellen, da die Informationen zur Verbindung unvollständig sind!";
// Used for the routing icon, whose entry comes from the router; the favourite icon uses the
// shorter text above.
const char* const kIncompleteRouted =
    "Kalmora konnte die Verbindung nicht herstellen, da die Informationen zur Verbindung unvollständig sind!\r\n"
    "Prüfen Sie unter Menü DFÜ-Netzwerk - Least Cost Routing die Einträge.";
const char* const kBudgetUsedUp =
    "Sie haben bereits das Budget überschritten, ein Verbindungsaufbau ist nicht möglich!";

// The pictures of the generated items by their image index.
QIcon imageOf(int image) {
    QStyle* style = QApplication::style();
    switch (image) {
    case kDialUpImageEntry: return style->standardIcon(QStyle::SP_DriveNetIcon);
    case kDialUpImageDelete: return style->standardIcon(QStyle::SP_TrashIcon);
    case kDialUpImageProperties: return style->standardIcon(QStyle::SP_FileDialogInfoView);
    // An index without a picture gives a null icon.
    default: return {};
    }
}

void markItem(QAction* a, int index, int help, int image) {
    a->setProperty("tag", index);
    a->setProperty("helpContext", help);
    // A negative image means no picture: the rename items pass -1 and get neither the property nor
    // an icon.
    if (image >= 0) {
        a->setProperty("imageIndex", image);
        a->setIcon(imageOf(image));
    }
}

// The separator right below "Neue Verbindung erstellen..." in a menu.
QAction* separatorBelowNewEntry(QMenu* menu) {
    if (!menu) return nullptr;
    const QList<QAction*> actions = menu->actions();
    // The bound k + 1 keeps the look at the following action inside the list and also skips an
    // empty menu. If the item is there but no separator follows it, the result is null.
    for (int k = 0; k + 1 < actions.size(); ++k)
        if (actions[k]->objectName() == QLatin1String("NeueVerbindung1") && actions[k + 1]->isSeparator())
            return actions[k + 1];
    return nullptr;
}

QAction* markerIn(QObject* root, const char* name) {
    // A null root gives null, so the caller can pass a tray menu that does not exist.
    return root ? root->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
}

} // namespace

DialUpCommands::DialUpCommands(ShellContext& ctx, std::function<TLCRClass&()> router)
    : ctx_(ctx), router_(std::move(router)) {
    ActionRegistry& a = ctx_.actions;
    // The rule is a lambda and not a value, so it asks the dial-up service again each time it is
    // evaluated.
    auto withDialUp = [this] { return rasUsable(); };
    // Bound without a rule: the handler copes with an unusable service itself by removing the
    // generated menus.
    a.bind("DialUpNetworkAktualisieren", this, &DialUpCommands::DialUpNetworkAktualisierenClick);
    a.bind("NeueVerbindung1", this, &DialUpCommands::NeueVerbindung1Click, withDialUp);
    a.bind("VerbindungsaufbaudurchKalmora1", this, &DialUpCommands::VerbindungsaufbaudurchKalmora1Click, withDialUp);
    a.bind("BeiVerbindung1", this, &DialUpCommands::BeiVerbindung1Click, withDialUp);
    a.bind("LeastCostRouting1", this, &DialUpCommands::LeastCostRouting1Click);
    // There is no multilink ISDN on this system: both stay disabled.
    a.bind("mnuDisconnectOneChannel", this, &DialUpCommands::mnuDisconnectOneChannelClick, [] { return false; });
    a.bind("mnuConnectSecondChannel", this, &DialUpCommands::mnuConnectSecondChannelClick, [] { return false; });
    // The trace reset is offered while the B-channel icon shows the trace.
    a.bind("CAPITraceResetMnuItem", this, &DialUpCommands::CAPITraceResetMnuItemClick, [this] {
        // The icon is looked up at each evaluation; if there is none, the item is disabled.
        TTrayIcon95* isdn = icon("ISDNTrayIcon");
        return isdn && isdn->GetActive();
    });
    // The Vermittla items are locked with the monitor switches (ActionLocks.h); reconnect and
    // test are offered while the client says so.
    a.bind("mnuICSMonitorReconnect", this, &DialUpCommands::mnuICSMonitorReconnectClick,
           [this] { return !ctx_.main.Busy() && remoteActionsEnabled(); });
    a.bind("mnuICSMonitorTest", this, &DialUpCommands::mnuICSMonitorTestClick,
           [this] { return !ctx_.main.Busy() && remoteActionsEnabled(); });
    a.bind("CfgICS", this, &DialUpCommands::CfgICSClick, [this] { return !ctx_.main.Busy(); });
    a.bind("ICSHilfe", this, &DialUpCommands::ICSHilfeClick);
    if (QMenu* tray = ctx_.main.KalmoraTrayIconPopup)
        connect(tray, &QMenu::aboutToShow, this, &DialUpCommands::KalmoraTrayIconPopupPopup);
}

DialUpCommands::~DialUpCommands() {
    // The override cursor belongs to the whole application and would stay busy after this object
    // is gone.
    DialUpBusy(false);
    // The submenus are children of the window's menus and would outlive this object, leaving items
    // whose commands are no longer connected.
    clearGenerated();
}

// ---- helpers --------------------------------------------------------------------------------

TRAS* DialUpCommands::ras() const { return ctx_.monitors.ras; }
bool DialUpCommands::rasUsable() const { return ras() && ras()->RASUsable(); }
bool DialUpCommands::remoteActive() const { return ctx_.monitors.remote && ctx_.monitors.remote->Active(); }
bool DialUpCommands::remoteActionsEnabled() const {
    return ctx_.monitors.remote && ctx_.monitors.remote->ActionsEnabled();
}

// The rules for reconnect and test ask the client, so they have to be evaluated again when its
// answer changes.
void DialUpCommands::RemoteActionsChanged() { ctx_.actions.updateActionStates(); }

bool DialUpCommands::metering() const { return ctx_.state.Metering; }

std::vector<std::string> DialUpCommands::entries() const {
    // An unusable service gives an empty list, so isEntry() is then false for every name.
    return rasUsable() ? ras()->EntryNames() : std::vector<std::string>{};
}

bool DialUpCommands::isEntry(const std::string& name) const {
    // An empty name stands for no chosen entry and never counts as one.
    if (name.empty()) return false;
    const auto names = entries();
    return std::find(names.begin(), names.end(), name) != names.end();
}

TTrayIcon95* DialUpCommands::icon(const char* name) const {
    // If the trayIcon callback is set, its answer is final, even when it is null; the search among
    // the window's children runs only without it.
    if (trayIcon) return trayIcon(name);
    return ctx_.main.findChild<TTrayIcon95*>(QString::fromLatin1(name));
}

void DialUpCommands::DialUpFailed(const std::string& text) {
    // The message is shown from the event loop, after the caller has returned. The text is
    // captured by value because the caller's string may be gone by then, and with this as context
    // the call is dropped if the object is destroyed first.
    QTimer::singleShot(0, this, [this, text] {
        const ProgramMessages::HeldNotices notice(noticeDoor);
        error(text);
    });
}

void DialUpCommands::DialUpBusy(bool pending) {
    // Qt stacks override cursors, so each set needs exactly one restore. The comparison keeps them
    // paired: true, true, false sets once and restores once.
    if (pending == busyCursor_) return;
    busyCursor_ = pending;
    if (pending)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void DialUpCommands::error(const std::string& text) const { ctx_.messages.ProgMsgBox(text, "", mkFehler, mbOK); }

void DialUpCommands::setRoutingIcon(bool active, bool animate) {
    if (TTrayIcon95* i = icon("LCRTrayicon")) {
        i->SetActive(active);
        // An inactive icon is never animated, whatever the caller asks for.
        i->SetAnimate(active && animate);
    }
}

// ---- the entry menus ------------------------------------------------------------------------

void DialUpCommands::clearGenerated() {
    // A rebuild may run from one of the items' own commands while its menu is still busy with
    // the click: the old submenus leave their menus at once and are deleted afterwards.
    for (auto* list : {&menuItems_, &trayItems_}) {
        for (const QPointer<QMenu>& m : *list) {
            // The QPointer is null if the submenu was already deleted along with its parent menu.
            if (!m) continue;
            // The parent is the menu passed to the constructor of the submenu, the same one it was
            // inserted into; the lookup relies on this.
            if (auto* parent = qobject_cast<QMenu*>(m->parent())) parent->removeAction(m->menuAction());
            m->deleteLater();
        }
        list->clear();
    }
}

std::vector<QAction*> DialUpCommands::itemsOf(const std::vector<QPointer<QMenu>>& menus) {
    std::vector<QAction*> out;
    for (const QPointer<QMenu>& m : menus)
        if (m) out.push_back(m->menuAction());
    return out;
}

// The index is captured by value when the item is built. It names a position and not an entry, so
// an item kept after a change of the list would act on the wrong entry.
QAction* DialUpCommands::entryCommand(QMenu* menu, const char* caption, int index, int help, int image,
                                      void (DialUpCommands::*handler)(int)) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    markItem(a, index, help, image);
    connect(a, &QAction::triggered, this, [this, handler, index] { (this->*handler)(index); });
    return a;
}

void DialUpCommands::DialUpNetworkAktualisierenClick() {
    // The new submenus are inserted before these marker actions. Either menu may be missing, in
    // which case its part is skipped and the other one is still built.
    QAction* mainMarker = markerIn(ctx_.main.menuBar(), "DialUpEntries");
    QAction* trayMarker = markerIn(ctx_.main.KalmoraTrayIconPopup, "TrayDialUpEntries");
    QMenu* mainMenu = mainMarker ? qobject_cast<QMenu*>(mainMarker->parent()) : nullptr;
    QMenu* trayMenu = trayMarker ? qobject_cast<QMenu*>(trayMarker->parent()) : nullptr;
    QAction* mainSeparator = separatorBelowNewEntry(mainMenu);
    QAction* traySeparator = separatorBelowNewEntry(trayMenu);
    auto showSeparators = [&](bool on) {
        if (mainSeparator) mainSeparator->setVisible(on);
        if (traySeparator) traySeparator->setVisible(on);
    };

    // "Neue Verbindung erstellen...", the dial-up settings and the automatic disconnect's set-up
    // follow the dial-up service by their rules.
    ctx_.actions.updateActionStates();
    if (!rasUsable()) {
        // Without the service the old items go, and the function ends before entriesRebuilt is
        // called.
        clearGenerated();
        showSeparators(false);
        return;
    }

    // The list must be read afresh before EntryNames() is used below, as the positions given to
    // the items come from it.
    ras()->ReadEntries();
    clearGenerated();
    // Set even if the list turns out empty, so that DialUpServiceChanged() keeps refreshing and
    // picks up entries that appear later.
    menusBuilt_ = true;
    showSeparators(true);
    const auto names = ras()->EntryNames();
    if (names.empty()) showSeparators(false);
    for (std::size_t k = 0; k < names.size(); ++k) {
        // This position is what the item commands later hand to TRAS, so it must match the order
        // of EntryNames().
        const int i = static_cast<int>(k);
        const QString caption = toQ(names[k]);
        if (mainMenu) {
            auto* sub = new QMenu(caption, mainMenu);
            markItem(sub->menuAction(), i, help::kDialUpEntry, kDialUpImageEntry);
            QAction* dial = entryCommand(sub, "Verbinden...", i, help::kDialUpDial, kDialUpImageEntry,
                                         &DialUpCommands::DialEntryClick);
            dial->setProperty("hint", QStringLiteral("DNI%1").arg(i));
            dial->setStatusTip(QStringLiteral("DNI%1").arg(i));
            entryCommand(sub, "Umbenennen...", i, help::kDialUpRename, -1, &DialUpCommands::RenameEntryClick);
            entryCommand(sub, "Löschen...", i, help::kDialUpDelete, kDialUpImageDelete, &DialUpCommands::DeleteEntryClick);
            entryCommand(sub, "Eigenschaften...", i, help::kDialUpProperties, kDialUpImageProperties,
                         &DialUpCommands::EntryPropertiesClick);
            // Inserting each submenu before the same marker keeps the order of the list: A and
            // then B end up as A, B, marker.
            mainMenu->insertMenu(mainMarker, sub);
            menuItems_.emplace_back(sub);
        }
        if (trayMenu) {
            auto* sub = new QMenu(caption, trayMenu);
            markItem(sub->menuAction(), i, help::kDialUpEntry, kDialUpImageEntry);
            entryCommand(sub, "Verbinden...", i, help::kDialUpDial, kDialUpImageEntry, &DialUpCommands::DialEntryClick);
            entryCommand(sub, "Umbenennen...", i, help::kDialUpRename, -1, &DialUpCommands::RenameEntryClick);
            entryCommand(sub, "Löschen...", i, help::kDialUpDelete, kDialUpImageDelete, &DialUpCommands::DeleteEntryClick);
            sub->addSeparator();
            entryCommand(sub, "Eigenschaften...", i, help::kDialUpProperties, kDialUpImageProperties,
                         &DialUpCommands::EntryPropertiesClick);
            trayMenu->insertMenu(trayMarker, sub);
            trayItems_.emplace_back(sub);
        }
    }
    // Called last, when both menus are complete.
    if (entriesRebuilt) entriesRebuilt();
}

void DialUpCommands::NeueVerbindung1Click() {
    if (!right(kRightEntries)) return;
    // The action's rule already asks for the service; this covers a service that has gone since
    // the rule was last evaluated.
    if (!rasUsable()) {
        error("Die DFÜ-Netzwerk Unterstützung ist auf Ihrem Rechner nicht korrekt installiert!");
        return;
    }
    // A false result does not tell a failed dialog from one closed without saving, so the text
    // names both.
    if (!ras()->NewEntry())
        error("Der Dialog zur Erstellung einer neuen Verbindung konnte nicht geöffnet werden oder Sie haben den "
              "Dialog geschlossen ohne zu speichern!");
}

void DialUpCommands::DialEntryClick(int index) {
    if (!rasUsable()) return;
    // The budget is checked only if the callback is set; without it dialling is not limited here.
    if (budgetExceeded && budgetExceeded()) return error(kBudgetUsedUp);
    if (!ras()->ShowDialDialog(index, false)) error("Die Anwahl konnte nicht gestartet werden!");
    // Reached after a successful and after a failed start alike, but not after the early returns
    // above.
    ctx_.main.HideTaskbarButton();
}

void DialUpCommands::RenameEntryClick(int index) {
    if (!rasUsable() || !right(kRightEntries)) return;
    // The captions hold the old name, so the menus are rebuilt after a successful rename.
    if (ras()->RenameEntry(index))
        DialUpNetworkAktualisierenClick();
    else
        error("Die Verbindung konnte nicht umbenannt werden!");
}

void DialUpCommands::DeleteEntryClick(int index) {
    if (!rasUsable() || !right(kRightEntries)) return;
    // Deleting shifts the later positions: with three entries, removing position 1 moves the entry
    // at 2 to 1. The rebuild gives the remaining items their new positions.
    if (ras()->DeleteEntry(index))
        DialUpNetworkAktualisierenClick();
    else
        error("Die Verbindung konnte nicht gelöscht werden!");
}

void DialUpCommands::EntryPropertiesClick(int index) {
    if (!rasUsable() || !right(kRightEntries)) return;
    if (!ras()->EditEntry(index)) error("Die Eigenschaften für diese Verbindung können nicht angezeigt werden!");
}

// ---- the dial icons -------------------------------------------------------------------------

void DialUpCommands::ArmDialIcon(bool duringConnection) {
    TTrayIcon95* i = icon("DialUpNetworkConnectIcon");
    if (!i) return;
    const TDialUpNetworkConnection& d = ctx_.ini.DialUp;
    // All conditions must hold: the option is on, the favourite still exists, and the remote
    // client is not active. duringConnection lifts only the condition that no connection is being
    // metered.
    const bool on = d.ShowConnectTrayIcon && isEntry(d.ConnectWith) && (duringConnection || !metering()) &&
                    !remoteActive();
    // Tooltip and handlers are set even if the icon stays off. DialUpServiceChanged() takes a set
    // handler as the sign that the icon has been armed before.
    i->SetToolTip(toQ("Mit " + d.ConnectWith + " verbinden"));
    auto dial = [this](TTrayIcon95*) { DialFavouriteEntry(); };
    // One handler is set and the other cleared, so changing the option does not leave the icon
    // reacting to both kinds of click.
    if (d.ConnectTrayIconDblClick) {
        i->OnDblClick = dial;
        i->OnClick = nullptr;
    } else {
        i->OnClick = dial;
        i->OnDblClick = nullptr;
    }
    i->SetActive(on);
}

void DialUpCommands::MeteringChanged(bool meteringNow) {
    if (meteringNow) {
        if (TTrayIcon95* i = icon("DialUpNetworkConnectIcon")) i->SetActive(false);
    } else {
        // Goes through the full check and does not simply switch the icon on, as the favourite or
        // the options may have changed during the connection.
        ArmDialIcon();
    }
}

bool DialUpCommands::dialFromIcon(const std::string& entry, const char* incompleteText,
                                  const std::function<void()>& before, const std::function<void()>& restore) {
    // Both checks come before the call of before(), so a refusal here has changed nothing and
    // needs no restore().
    if (!isEntry(entry)) {
        error(incompleteText);
        return false;
    }
    if (budgetExceeded && budgetExceeded()) {
        error(kBudgetUsedUp);
        return false;
    }
    // The visibility is noted before dialling; a window that was hidden is hidden again
    // afterwards, whether or not the dialling worked.
    const bool windowShown = ctx_.main.isVisible();
    before();
    const bool shown = ras()->DialEntry(entry);
    // After a successful start the state set by before() stays in force; restore() undoes it only
    // on failure.
    if (!shown) restore();
    if (!windowShown) ctx_.main.hide();
    return shown;
}

void DialUpCommands::DialFavouriteEntry() {
    if (metering()) return;
    const TDialUpNetworkConnection& d = ctx_.ini.DialUp;
    dialFromIcon(
        d.ConnectWith, kIncomplete,
        [this] {
            // Routing is disallowed before the dialling starts. Here only the routing icon is
            // switched off; the router itself is left alone, unlike in LCRTrayiconDblClick().
            ctx_.state.LCRAllowed = false;
            setRoutingIcon(false, false);
            if (TTrayIcon95* i = icon("DialUpNetworkConnectIcon")) i->SetActive(false);
        },
        [this] {
            const TDialUpNetworkConnection& s = ctx_.ini.DialUp;
            // The icon is armed by the usual rules, so it stays off if, for instance, metering has
            // begun in the meantime.
            ArmDialIcon();
            ctx_.state.LCRAllowed = true;
            setRoutingIcon(s.LCRActivated && s.ShowLCRIcon && !metering(), s.AnimLCRIcon);
        });
}

void DialUpCommands::LCRTrayiconDblClick() {
    // A copy: before() stops the router, and the name to dial must not change with it.
    const std::string entry = lcr().LastDefaultEntry;
    dialFromIcon(
        entry, kIncompleteRouted,
        [this] {
            ctx_.state.LCRAllowed = false;
            if (TTrayIcon95* i = icon("DialUpNetworkConnectIcon")) i->SetActive(false);
            lcr().SetActive(false);
        },
        [this] {
            const TDialUpNetworkConnection& s = ctx_.ini.DialUp;
            ArmDialIcon();
            const bool remote = remoteActive();
            // While the remote client is active, neither the router nor its icon comes back after
            // a failed attempt.
            ctx_.state.LCRAllowed = !remote;
            lcr().SetActive(!remote);
            setRoutingIcon(s.LCRActivated && s.ShowLCRIcon && !metering() && !remote, s.AnimLCRIcon);
        });
}

void DialUpCommands::StartUpEntries() {
    if (ctx_.ini.DialUp.ReadDUNCsOnStartUp) DialUpNetworkAktualisierenClick();
}

void DialUpCommands::StartUpComplete() {
    // The routing icon gets its handler here, so it does not react to double clicks before the
    // start-up is complete.
    if (TTrayIcon95* i = icon("LCRTrayicon")) i->OnDblClick = [this](TTrayIcon95*) { LCRTrayiconDblClick(); };
    ArmDialIcon();
    const TDialUpNetworkConnection& d = ctx_.ini.DialUp;
    const bool remote = remoteActive();
    // The router must be started before the next step, which reads Running to decide on the icon.
    if (d.LCRActivated && !remote && !metering()) lcr().SetActive(true);
    setRoutingIcon(d.LCRActivated && d.ShowLCRIcon && ctx_.state.LCRAllowed && !remote && lcr().Running, d.AnimLCRIcon);
    if (d.ReadDUNCsOnStartUp) lcr().RemoveMissingEntries();
}

void DialUpCommands::DialUpServiceChanged() {
    // The entry items act on the entry at their place in the list: built menus follow every
    // change, whether they were built at the start or by "DFÜ-Netzwerk aktualisieren".
    if (ctx_.ini.DialUp.ReadDUNCsOnStartUp || menusBuilt_) DialUpNetworkAktualisierenClick();
    // The missing entries are removed only if the option to read entries at start-up is on. The
    // settings are written only when the removal reports true and a save callback is set.
    if (ctx_.ini.DialUp.ReadDUNCsOnStartUp && lcr().RemoveMissingEntries() && saveLCRSettings) saveLCRSettings();
    // A running router chooses its default connection again, since the entries it chose from may
    // have changed.
    if (lcr().Running) lcr().RefreshDefaultConnection();
    // The favourite may have come or gone with the entries (NetworkManager's come after the
    // start-up): its icon follows, once the start-up has armed it.
    if (TTrayIcon95* i = icon("DialUpNetworkConnectIcon"); i && (i->OnClick || i->OnDblClick)) ArmDialIcon();
}

// ---- options --------------------------------------------------------------------------------

void DialUpCommands::VerbindungsaufbaudurchKalmora1Click() {
    // The flag keeps a second call from opening the dialog again while the first one is still
    // running.
    if (favouriteDialogOpen_ || !rasUsable()) return;
    favouriteDialogOpen_ = true;
    TDialUpNetworkConnection& d = ctx_.ini.DialUp;
    TKalmoraDialUpNetworkConnectDlg dlg(*ras(), &ctx_.messages, help, &ctx_.main);
    ApplyFormFont(&dlg, ctx_.ini);
    // If the stored favourite cannot be chosen, the first row is taken. Row 0 stands for no entry,
    // which is why the next line asks for an index above 0.
    if (!dlg.ChooseEntry(d.ConnectWith)) dlg.ConnectWithCB->setCurrentIndex(0);
    dlg.ShowConnectTrayIconChkBox->setChecked(d.ShowConnectTrayIcon && dlg.ConnectWithCB->currentIndex() > 0);
    dlg.MustDBlClickChkBox->setChecked(d.ConnectTrayIconDblClick);
    if (ExecModal(dlg) == QDialog::Accepted) {
        d.ConnectWith = dlg.Entry();
        // The box can be ticked and yet disabled, so both states count; without a chosen entry the
        // icon option is stored as off.
        d.ShowConnectTrayIcon = dlg.ShowConnectTrayIconChkBox->isChecked() &&
                                dlg.ShowConnectTrayIconChkBox->isEnabled() && !d.ConnectWith.empty();
        d.ConnectTrayIconDblClick = dlg.MustDBlClickChkBox->isChecked();
        if (saveDialUpSettings) saveDialUpSettings();
        // With true, a running connection does not keep the icon from following the new choice at
        // once.
        ArmDialIcon(true);
    }
    favouriteDialogOpen_ = false;
    ctx_.main.HideTaskbarButton();
}

void DialUpCommands::BeiVerbindung1Click() {
    if (detectDialogOpen_) return;
    detectDialogOpen_ = true;
    TDialUpNetworkDetectDlg dlg(ctx_.ini, &ctx_.messages, help, &ctx_.main);
    ApplyFormFont(&dlg, ctx_.ini);
    if (ExecModal(dlg) == QDialog::Accepted) {
        // A reference to the same settings that Store() fills on the next line, so the code below
        // sees the new values.
        TDialUpNetworkConnection& d = ctx_.ini.DialUp;
        dlg.Store(ctx_.ini);
        // A backslash marks a local path: C:\docs\start.htm is turned into a file URL, while text
        // with only forward slashes stays as entered.
        if (d.StartUrl.find('\\') != std::string::npos) d.StartUrl = THelpToolsClass::PathToFileUrl(d.StartUrl);
        if (saveDialUpSettings) saveDialUpSettings();
        QAction* afterDownload = ctx_.actions.action("AutoDisconnect");
        // The icon follows the new option at once, but only while the AutoDisconnect action exists
        // and is enabled.
        if (TTrayIcon95* i = icon("DialUpNetworkDisconnectNowTrayIcon"))
            i->SetActive(afterDownload && afterDownload->isEnabled() && d.DisconnectNowTrayIconEnabled);
    }
    detectDialogOpen_ = false;
    ctx_.main.HideTaskbarButton();
}

void DialUpCommands::LeastCostRouting1Click() {
    if (!right(kRightLCR)) return;
    TDialUpNetworkConnection& d = ctx_.ini.DialUp;
    // Routing is off for as long as the dialog is open, so the router does not work with settings
    // that are being edited.
    ctx_.state.LCRAllowed = false;
    lcr().SetActive(false);
    setRoutingIcon(false, false);
    // Run before the dialog so that it does not offer entries that no longer exist, and once more
    // afterwards, before saving.
    lcr().RemoveMissingEntries();
    // The dialog shows the intervals in whole minutes and stores them back in milliseconds,
    // whichever button closed it.
    RunLCRDialog(lcr(), ctx_.engine, &ctx_.main, false);
    lcr().RemoveMissingEntries();
    if (saveLCRSettings) saveLCRSettings();
    // Must be set before the icon is updated below, because that condition reads LCRAllowed.
    ctx_.state.LCRAllowed = true;
    const bool remote = remoteActive();
    // The router may be switched on or off in the dialog, so the option is read again here;
    // metering and an active remote client keep it off.
    lcr().SetActive(d.LCRActivated && !metering() && !remote);
    setRoutingIcon(d.LCRActivated && d.ShowLCRIcon && !metering() && ctx_.state.LCRAllowed && !remote,
                   d.AnimLCRIcon);
    ctx_.main.HideTaskbarButton();
}

// ---- the tray menu's ISDN items ---------------------------------------------------------------

void DialUpCommands::KalmoraTrayIconPopupPopup() {
    // Without the tray menu or the submenu nothing happens. This runs each time the menu is about
    // to open, so the submenu always reflects the current metering state.
    if (QMenu* isdn = ctx_.main.KalmoraTrayIconPopup
                          ? ctx_.main.KalmoraTrayIconPopup->findChild<QMenu*>(QStringLiteral("TrayISDN"))
                          : nullptr)
        isdn->setEnabled(metering());
}

void DialUpCommands::mnuDisconnectOneChannelClick() {
    if (!rasUsable()) return;
    const std::uint32_t handle = ras()->ConnectionHandle();
    // If no second channel is connected, the command ends without a message; the error is shown
    // only when hanging up fails.
    if (ras()->SecondChannelConnected(handle) && !ras()->HangUpSecondChannel(handle))
        error("Konnte Kanal nicht trennen.");
}

void DialUpCommands::mnuConnectSecondChannelClick() {
    if (!rasUsable()) return;
    if (!ras()->DialSecondChannel(ras()->ConnectionHandle())) error("Kann 2. Kanal nicht aufbauen.");
}

// ---- monitoring -----------------------------------------------------------------------------

void DialUpCommands::CAPITraceResetMnuItemClick() {
    // Any answer other than yes leaves the trace as it is.
    if (ctx_.messages.ProgMsgBox("Möchten Sie wirklich die Verbindung zurücksetzen?\rFühren Sie diese Funktion nur "
                                 "aus, wenn Kalmora das Ende der Verbindung nicht erkannt hat!",
                                 "", mkBestaetigung, mbYesNo) != mrYes)
        return;
    if (ctx_.monitors.hub) ctx_.monitors.hub->ResetTrace();
}

bool DialUpCommands::MayChangeMonitoring() { return right(kRightMonitoring); }

void DialUpCommands::mnuICSMonitorReconnectClick() {
    IRemoteServerClient* remote = ctx_.monitors.remote;
    if (!remote) return;
    // Switching the client off and on again is what makes it connect anew.
    remote->SetActive(false);
    remote->SetActive(true);
}

void DialUpCommands::mnuICSMonitorTestClick() {
    if (ctx_.monitors.remote) ctx_.monitors.remote->SendTest();
}

void DialUpCommands::CfgICSClick() {
    // The two lambdas are the callbacks of the set-up: the first passes port and server to the
    // client, the second reconnects.
    ConfigureVermittla(
        ctx_.ini, help, saveVermittlaSettings,
        [this](const std::string& port, const std::string& server) {
            // The client is looked up when the callback runs and may be missing; the settings then
            // reach no client here.
            if (IRemoteServerClient* remote = ctx_.monitors.remote) {
                remote->SetPort(port);
                remote->SetServer(server);
            }
        },
        [this] {
            QAction* reconnect = ctx_.actions.action("mnuICSMonitorReconnect");
            // The reconnect obeys the same rule as the menu item: not while the main window is
            // busy, and only if the client allows it.
            if (reconnect && reconnect->isEnabled()) mnuICSMonitorReconnectClick();
        },
        &ctx_.main);
    ctx_.main.HideTaskbarButton();
}

void DialUpCommands::ICSHilfeClick() {
    if (help) help->ShowHelpContext(help::kVermittla);
}

} // namespace kalmora
