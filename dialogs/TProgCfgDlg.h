#pragma once
// "Programmkonfiguration": the program's settings on eight pages beside a page tree, on a private
// copy of the settings object. SetIniEntries fills the pages from a copy of the given settings;
// GetIniEntries writes the pages back into the copy and hands it over. The dialog never writes
// the settings store itself, except for the toolbar's export and import of an INI file.
//
// What the dialog cannot reach itself (the autostart entry, the monitors, the tariff structures,
// the holiday list, the global hot key, the port dialogs, export and import) it asks of
// IProgramConfigServices, passed at construction: the program's is ShellProgramConfigServices
// (shell/), tests give fakes. RunProgramConfigDialog is the entry.

#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/TExtendedCfgDlg.h"
#include "settings/TIniEntries.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kalmora {

class IHelp;

class IGlobalHotKey;
class ISound;

// The program's services for the configuration (the extended settings' included).
class IProgramConfigServices : public IExtendedCfgServices {
public:
    // The warnings page's "Sound testen".
    virtual ISound& Sound() = 0;
    // Start with the desktop session (the autostart entry); switched at once on "Speichern".
    virtual bool IsAutoStartEnabled() = 0;
    virtual void SetAutoStart(bool on) = 0;
    // Whether any CAPI/RAS source is there (else its monitoring mode is not offered).
    virtual bool AnyCapiRasSource() = 0;
    // The serial ports present (1..4, in order) for the COM monitor.
    virtual std::vector<int> ComPorts() = 0;
    // "Erweitert..." of the start page: the CAPI/RAS switches of the given settings; true on OK.
    virtual bool EditAdvancedMonitoring(TIniEntries& copy, QWidget* owner) = 0;
    // The tariff structure in use, the zones of a structure, and the structure and zone choice
    // (both passed for update; true when chosen).
    virtual std::string CurrentStructure() = 0;
    virtual std::vector<std::string> ZoneNames(const std::string& structure) = 0;
    virtual bool SelectTariffs(std::string& structure, std::string& zone, QWidget* owner) = 0;
    // Shows the saved holidays of this year (the caller pauses its housekeeping meanwhile).
    virtual void ShowHolidays(QWidget* owner) = 0;
    // The main window's global hot key, and a new key of the desktop for the test.
    virtual IGlobalHotKey& MainHotKey() = 0;
    virtual std::unique_ptr<IGlobalHotKey> MakeTestHotKey() = 0;
    // The export of the live settings into an INI file, and the import (which asks first and
    // answers true only when the live settings were replaced).
    virtual bool ExportSettings(const std::string& file) = 0;
    virtual bool ImportSettings(const std::string& file) = 0;
};

// The locale's signs in the money, time and currency fields.
struct ProgCfgFormats {
    char decimalSeparator = ',';
    char timeSeparator = ':';
    QString currencySymbol = QStringLiteral("€");
};

class TProgCfgDlg : public QDialog {
    Q_OBJECT
public:
    explicit TProgCfgDlg(IProgramConfigServices& services, QWidget* parent = nullptr, ProgCfgFormats formats = {});
    ~TProgCfgDlg() override;

    void SetIniEntries(const TIniEntries& ini);
    void GetIniEntries(TIniEntries& target);
    const TIniEntries& Copy() const { return copy_; }

    int Result = 2;            // 1 after "Speichern"
    bool Imported = false;     // settings were loaded from an INI file
    bool ColorsChanged = false;
    bool Restricted = false;   // opened by the set-up page without a tray icon: hot key left alone

    // Selects a tree node by its absolute index (0..9), as a click would.
    void SelectNode(int node);
    int CurrentPage() const;

    // Frame
    QTreeWidget* TV;
    QStackedWidget* ProgCFGNB;
    QToolButton *SaveBtn, *CancelBtn, *DefaultBtn, *SaveToIniBtn, *LoadFromIniBtn, *ExtendedBtn;

    // "Programmstart"
    QCheckBox* AutoStartChkBox;
    QButtonGroup* MonitorOption; // ids 0 TAPI, 1 CAPI/RAS, 2 Vermittla, 3 COM, 4 none
    std::array<QRadioButton*, 5> MonitorItems{};
    QComboBox* COMComboBox;
    QLabel* COMLabel;
    QPushButton* ProbBtn;
    QComboBox* TarifeCB;
    QToolButton* TarifSelectBtn;
    QCheckBox* RecallLastTarifzone;
    QCheckBox* ReadDUNCsOnStartUpChkBox;

    // "Gebühren"
    QSlider* MCSlider;
    QCheckBox* negMCChkbox;
    QLabel* ModemConnectTime;
    QLineEdit *TelConnectPrice, *OtherCosts, *Tax;
    QCheckBox *VoiceChkBox, *ShowConnDiscDlgChkBox;

    // "Ansicht"
    QCheckBox *ShowStartWndChkBox, *DateAndTimeCheckBox, *Office97CheckBox, *AnimIconCheckBox, *NoIconChkBox,
        *DwnldIconChkBox, *AutoDiscBefEndUnitIconChkBox, *DiscDNCNowChkBox, *IE5Chkbox, *BChannelStateChkBox;
    QComboBox* ISDNIconNumberCB;
    QKeySequenceEdit* HotKey;
    QPushButton* HotKeyTestBtn;

    // "Farben"
    QPushButton* MeterColorSetupBtn;
    QCheckBox *MainWindowTransparenzChkBox, *MiniWindowTransparenzChkBox;
    QSlider *KalmoramainWindowTransparenz, *MiniWindowTransparenz;
    QLabel *transpLabel1, *transpLabel2;

    // "Log-Funktion"
    QCheckBox *CheckBoxBAK, *LogAllConnections, *LogTAPIActions, *LogRASActions, *LogCAPIActions,
        *LogVermittlaActions, *LogCOMActions;

    // "Feiertage": one box per holiday flag, in the order of TIniEntries::Holidays
    std::array<QCheckBox*, kHolidayCount> HolidayBoxes{};
    QPushButton* HolidayBtn;

    // "Statusanzeigen"
    QCheckBox *MiniWindowCheckBox, *ActiveWCheckBox, *ShowUnitAvail, *TextDirectionRightChkBox, *InDlgWndsChckBox,
        *TrayWndChkBox, *provShowUnitAvail, *ProviderShowAvailableFreeHoursChkBox, *TrafficChkBox, *showDaySumChkBox,
        *showMonthSumsChkBox;
    QRadioButton *ShowUnitAvailPercentRB, *ShowUnitAvailSecondsRB, *provShowUnitAvailPercentRB,
        *provShowUnitAvailSecondsRB;

    // "Warnungen"
    QTreeWidget* EventList;
    QStackedWidget* WarningsNotebook; // 0 Units, 1 Money, 2 Time, 3 Percent, 4 Blank, 5 TimeSek
    QLineEdit *WarningUnitEdit, *CurrencyEdit, *TimeEdit, *PercentEdit, *UnitEndSecEdit;
    QCheckBox *UnitsWarnWindow, *MoneyWarnWindow, *TimeWarnWindow, *PercentWarnWindow;
    QLabel *TimeEventLabel, *SekEndLabel, *EventInfoLabel;
    std::array<QPushButton*, 5> ApplyBtns{};
    QToolButton *EnableBtn, *DisableBtn;
    QPushButton *WavFileBtn, *SoundTestBtn;

    // The warning event a tree node is bound to (-1: a group node), and a node's image
    // (-1 none, 0 root, 1 group, 2 active with a sound file, 3 active without).
    static int EventOfNode(int node);
    int NodeImage(int node) const;
    // Selects a node of the warning tree (-1: none).
    void SelectEventNode(int node);
    // The "Aktiv"/"Inaktiv" buttons' action on the selected node.
    void AssignEvent();
    // Leaving the time field (the text is rewritten or refused).
    void TimeEditExit();

    // Toolbar actions (the buttons call them).
    void SaveClick();
    void DefaultClick();
    void SaveToIniClick();
    void LoadFromIniClick();
    void ExtendedClick();
    void MeterColorSetupClick();
    void HotKeyTestClick();
    // The test hot key was pressed.
    void TestHotKeyPressed();

    void reject() override; // Esc and the close box: the current result

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildStartPage();
    QWidget* buildChargesPage();
    QWidget* buildViewPage();
    QWidget* buildColoursPage();
    QWidget* buildLogPage();
    QWidget* buildHolidayPage();
    QWidget* buildStatusPage();
    QWidget* buildWarningsPage();
    void loadPages();
    void storePages();
    void loadWarnings();
    void showEventNode(QTreeWidgetItem* item);
    void fillZones(const std::string& zone);
    void updateLeadLabel();
    void updateTransparency();
    void updateStatusDependencies();
    void monitorOptionChanged();
    void setupComPorts();
    void tarifeExit();
    void comComboChanged();
    void hotKeyEnter();
    void hotKeyExit();
    void registerMainHotKey();
    void onNodeChanged();
    QTreeWidgetItem* nodeItem(int node) const;
    int nodeOf(QTreeWidgetItem* item) const;
    void setNodeImage(QTreeWidgetItem* item, int image);
    int ask(const QString& text, int kind, int buttons);

    IProgramConfigServices& services_;
    ProgCfgFormats formats_;
    TIniEntries copy_;
    std::string startStructure_;
    bool structureFallback_ = false; // the start structure is the one in use, none was stored
    QString storedComPort_;
    int lastWarningEvent_ = -1;
    bool testWindowShown_ = false;
    bool hotKeyFocused_ = false;
    QMetaObject::Connection focusWatch_; // the application's focus, for the hot key field
    bool shown_ = false;
    std::unique_ptr<IGlobalHotKey> testHotKey_;
    std::vector<QTreeWidgetItem*> nodes_;
    std::vector<QTreeWidgetItem*> eventNodes_;
};

// How the dialog ended.
struct ProgCfgOutcome {
    int Result = 2;            // 1: `edited` holds the new settings
    bool Imported = false;     // the live settings were replaced from an INI file
    bool ColorsChanged = false;
};
struct ProgCfgOptions {
    bool Restricted = false;   // opened by the set-up page while the tray icon is off
    bool Recording = false;    // a charge recording runs: no extended settings, no holiday list
    bool TahomaMissing = false;
    ProgCfgFormats Formats;
    IHelp* Help = nullptr;     // F1 and the help asked over the dialog's controls; null: none
};

// Runs the dialog on a copy of `live`; on "Speichern" the pages are written into `edited`.
ProgCfgOutcome RunProgramConfigDialog(const TIniEntries& live, TIniEntries& edited, IProgramConfigServices& services,
                                      const ProgCfgOptions& options, QWidget* parent);

} // namespace kalmora
