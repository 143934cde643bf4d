#pragma once
// The tariff option switches and the configuration commands of the menu "Verwaltung".
//
// The six option switches are checkable actions: Qt has already turned the check mark over when
// a handler runs, so a handler that refuses (busy window, missing right) puts the former state
// back. The metering tick reads the check marks at every tick, so a change holds from the next
// tick of a running connection on.

#include <QObject>

#include <functional>

#include "dialogs/TFirstCfgDlg.h"
#include "shell/main/ShellContext.h"

class QAction;

namespace kalmora {

class IProgramConfigServices;
class TMainMoreDlgs;

class OptionCommands : public QObject {
    Q_OBJECT
public:
    // `programConfig`: what "Programmkonfiguration" needs of the program.
    OptionCommands(ShellContext& ctx, TMainMoreDlgs& more, IProgramConfigServices& programConfig);

    // ---- the option switches
    void gesetzlicherFeiertag1Click();
    void CityPlusTarifverwenden1Click();
    void CityWeekendTarifverwenden1Click();
    void Sofortrabattverwenden1Click();
    void Providerverwenden1Click();
    void ISDNDoubleMenuItem1Click();

    // ---- configuration commands (each needs the enabled main panel, also from the set-up page)
    void Abrechnungsperioden1Click();
    // `restricted`: the configuration's restricted mode (the set-up page's call while the tray
    // icon is not active).
    void ProgrammKonfiguration1Click(bool restricted = false);
    void Sondertarife1Click();
    void BudgetCfgClick();
    // `firstConfiguration`: the provider configuration as at the first start (the set-up page's
    // call while the tray icon is not active).
    void Providerzuweisen1Click(bool firstConfiguration = false);
    void Gebhrendateizuweisen1Click();
    // A command of the set-up start page's links that belongs to this group; `restricted` while
    // the tray icon is not active. False for the others.
    bool RunAssistantCommand(MainCommand command, bool restricted);
    void VoreinstellungenfrVerbindungen1Click();
    void Kategorienverwalten1Click();
    void Benutzerverwaltung1Click();
    void Tarifzoneninformation1Click();
    void GrafischeAnzeige1Click();
    void Tarifvergleich1Click();
    void CheapestProviderBtnClick();
    void Gebhreneditorstarten1Click();

    // What the commands need beyond the context (bound by ShellAssembly; each may be empty).
    // Saves the tariff options; false after the failure's message, the options read back as stored.
    std::function<bool()> saveTariffOptions;
    // The metering timer runs.
    std::function<bool()> meteringTimerRunning;
    // The running connection's provider free time read again, as at its start.
    std::function<void()> rereadProviderFreeTime;
    // The timer intervals of the saved program parameters (metering, housekeeping, serial port).
    std::function<void()> applyTimings;
    std::function<void()> suspendMonitoring, resumeMonitoring;
    std::function<void(bool run)> setHousekeeping;
    // The "Aktueller Status" window's provider list, when the window exists.
    std::function<void()> refreshStateProviders;
    // The dial-up entries read afresh before the connection-defaults window opens.
    std::function<void()> readDialUpEntries;
    // The tariff tools' printer choice and the cheapest-provider search's services.
    std::function<void()> runTariffCompare;
    std::function<void()> runCheapestProvider;

private:
    void menuBillingPeriods() { Abrechnungsperioden1Click(); }
    void menuProgramConfig() { ProgrammKonfiguration1Click(false); }
    void menuSpecialTariffs() { Sondertarife1Click(); }
    void menuBudget() { BudgetCfgClick(); }
    void menuProviders() { Providerzuweisen1Click(false); }
    void menuTariffStructures() { Gebhrendateizuweisen1Click(); }
    bool busy() const;
    // True when the switch is refused (its check then put back).
    bool refusedSwitch(const char* name, bool idleOnly);
    void saveOptions();
    // CityPlus (true) or CityWeekend: the zone and structure configured must be the selected ones.
    void switchSpecialZone(bool cityPlus);
    // Sets the check mark of an action without running it.
    void setChecked(const char* name, bool on);
    bool checked(const char* name) const;
    void rereadFreeTimeWhileMetering();

    ShellContext& ctx_;
    TMainMoreDlgs& more_;
    IProgramConfigServices& programConfig_;
    bool cheapestOpen_ = false;
    bool tariffInfoOpen_ = false;
};

} // namespace kalmora
