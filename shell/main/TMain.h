#pragma once
// The main window: a thin host for the month view, the live labels, the monitor log, the
// menus and the tool bar. The program's behaviour lives in the controllers (StartUp,
// MonthView, Monitors, Tray, the command groups) that ShellAssembly creates around it.

#include <QMainWindow>

#include <utility>

#include "shell/main/ActionRegistry.h"
#include "shell/main/MainState.h"

class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;
class QToolBar;

namespace kalmora {

class TCheckBoxGrid;
class TColorGauge95;
class TPanelEx;
class TRBBar;
class TRePosApp;

class TMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TMain(QWidget* parent = nullptr);
    ~TMain() override;

    MainState State;
    ActionRegistry& Actions() { return actions_; }

    // Named components.
    QWidget* MainPanel = nullptr;        // its enabled state is the busy flag
    TCheckBoxGrid* Connections = nullptr;  // the month view's grid (row 0 the header)
    // The month view's summary: the period's count and charges, the selection's sums.
    QLabel* NumberConnectionsLabel = nullptr;
    QLabel* SumValuesLabel = nullptr;
    QLabel* SelConnectinfoLabel = nullptr;
    QLabel* SelRateinfoLabel = nullptr;
    QLabel* SelectionTimeLabel = nullptr;
    QLabel* SelectionRateLabel = nullptr;
    QToolButton* MBtn1 = nullptr;         // "P": phone or provider charges (a toggle)
    QToolButton* MBtn6 = nullptr;         // the selection's figures (a toggle)
    QToolButton* MBtn7 = nullptr;         // the running cost or the unit gauge (a toggle)
    QToolButton* infSumCsBtn = nullptr;   // open "Aktueller Status"
    QToolButton* infSumRateBtn = nullptr; // open "Aktueller Status"
    // The month tool bar: each button runs its command and is enabled with it.
    QToolButton* AddEntryBtn = nullptr;
    QToolButton* EditEntryBtn = nullptr;
    QToolButton* DeleteEntryBtn = nullptr;
    QToolButton* MonthCBtn = nullptr;
    QToolButton* OverviewBtn = nullptr;
    QToolButton* StatistikBtn = nullptr;
    QToolButton* PrintBtn = nullptr;
    QToolButton* SelCCpyToClipboardBtn = nullptr;
    QToolButton* SaveToTextFileBtn = nullptr;
    QToolButton* SaveToHTMLFileBtn = nullptr;
    QComboBox* MonthsComboBox = nullptr;
    QComboBox* YearsComboBox = nullptr;
    QPlainTextEdit* Monitor = nullptr;
    TPanelEx* DevicePanel = nullptr;      // the monitoring mode, modem and channel labels
    QLabel* CurrMonitorDevice = nullptr;
    QLabel* ModemActivityLabel = nullptr;
    QLabel* B1Label = nullptr;
    QLabel* B2Label = nullptr;
    QLabel* CurrentValueLabel = nullptr;
    QLabel* CurrentConnectionTimeLabel = nullptr;
    QLabel* CurrRateInfoLabel = nullptr;
    TColorGauge95* UnitAvailGauge = nullptr; // the share of the running unit left
    QLabel* CRateTimeinfoLabel = nullptr; // the current-cost field's caption
    QLabel* CostTextLabel = nullptr;       // the current-cost field's text, its hint the band's label
    QLabel* ReadingLabel = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QMenu* KalmoraTrayIconPopup = nullptr;
    QMenu* MailPopupMenu = nullptr;
    QMenu* MainPopupMenu = nullptr;
    QMenu* StringGridPopupMenu = nullptr;
    TRePosApp* RePosApp = nullptr;       // the window's place in the registry
    // The left bar of shortcuts: hidden and 0 wide until shown; its one group "Verknüpfungen"
    // is filled when it is shown. The button beside the month view shows and hides it.
    TRBBar* LeftPanel = nullptr;
    QToolButton* PanelExpandBtn = nullptr;
    QToolButton* VolumetraBtn = nullptr;  // starts the traffic monitor
    QMenu* LeftPanelPopupMenu = nullptr;  // "Konfigurieren...", "Ausschalten"
    QMenu* ToolBarPopupMenu = nullptr;    // "Leiste sichtbar"

    // A command works on the data (the panel is disabled, the wait cursor shows). Busy spells
    // nest: the panel comes back when the outermost one ends, and only its owner ends it.
    // A command begins and ends its spell through a BusySpell, so that the spell ends whatever
    // way the command leaves (an exception that the application's handler takes included).
    bool Busy() const { return busyDepth_ > 0; }
    void BeginBusy();
    void EndBusy();
    // Does nothing: a hidden window has no task-bar button on this desktop.
    void HideTaskbarButton() {}
    QMenu* MenuGroup(int group) const;
    // Adds a line to the monitor log, clearing it first when it holds more than 10000 lines.
    void AddMonitorLine(const QString& line);
    void SetUserCaption(const std::string& user);
    // The program is ending: a close of the window is no longer turned into a move to the tray.
    void AllowClose() { closeAllowed_ = true; }

signals:
    void closeRequested();
    void firstShown();
    // The outermost busy spell has begun, or has ended.
    void busyBegun();
    void busyEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildWidgets();
    void buildMenus();
    void buildLeftPanel(QWidget* area);
    QWidget* buildMonthToolBar();

    ActionRegistry actions_;
    bool shownOnce_ = false;
    bool closeAllowed_ = false;
    int busyDepth_ = 0;
};

// One busy spell of the main window: begun when made, ended when it goes or at End(), whichever
// comes first. A command that leaves early, or by an exception, ends its spell all the same.
class BusySpell {
public:
    explicit BusySpell(TMain& main) : main_(&main) { main.BeginBusy(); }
    ~BusySpell() { End(); }
    BusySpell(const BusySpell&) = delete;
    BusySpell& operator=(const BusySpell&) = delete;
    void End() {
        if (main_) std::exchange(main_, nullptr)->EndBusy();
    }

private:
    TMain* main_;
};

} // namespace kalmora
