#pragma once
// The whole configuration of the program in memory. One live instance belongs to the
// main window; dialogs work on a private copy made with Assign and copied back with
// Assign on OK. Loading and saving are done by the settings routines (SettingsIO.h);
// every value's default, range and stored form is given once, in the value table
// (SettingsTable.h).
//
// Most fields are named after the registry value that stores them, grouped by the
// section that stores them. Flags are bool, "unsigned 8-bit" values std::uint8_t,
// numbers std::int32_t unless a width is given, floats double, texts UTF-8.

#include "settings/TelTypes.h"
#include "settings/YearList.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kalmora {

// "LastConfig"
struct TLastConfig {
    std::string PhoneProviderOnStartup;  // tariff structure to select at start-up
    std::string TarifZoneOnStartup;      // tariff zone to select at start-up
    std::string LastPhoneProvider;       // structure last used
    std::string LastTarifzone;           // zone last used
    std::string LastUser;                // user last logged on
    std::string LastProvider;            // Internet provider last used
};

// "PROGPARAMS": the extended settings
struct TEXTENDEDCFG {
    std::int32_t CURRENCYBASE = 0;      // minor units per currency unit
    std::int32_t MINTERVAL = 0;         // seconds, 1..10: metering timer
    std::int32_t SYSTIMECHECKINT = 0;   // ms: updating and checking the tariff parameters
    std::int32_t COMCHECKINT = 0;       // ms: serial-port monitor polling
    std::int32_t RASCHECKINT = 0;       // ms: RAS monitor polling
    std::uint8_t MINTPRIORITY = 0;      // 0 idle .. 6 time-critical
    std::uint8_t SYSTIMECHECKPRIORITY = 0;
    std::uint8_t COMCHECKPRIORITY = 0;
    std::uint8_t RASCHECKPRIORITY = 0;
    bool CLRCACHE = false;
    bool SCREENDIMCHECK = false;
    bool DECIMALPLACES4 = false;
    std::string USERDEFDATAPATH;        // the data folder
    bool CrashRecoveryEnabled = false;
    std::int32_t CrashRecoveryInterval = 0;  // seconds, 10..600
    bool RequestOnCrashRecovery = false;
    std::uint16_t COM1BaseAddress = 0;
    std::uint16_t COM2BaseAddress = 0;
    std::uint16_t COM3BaseAddress = 0;
    std::uint16_t COM4BaseAddress = 0;
    bool NoComCheck = false;
    bool WarnOnExitWhileCalculating = false;
    bool DontCheckRatesFiles = false;
    bool InetActivateOnNotDUNConnection = false;
};

// "CITY WEEKEND"
struct TCITYWEEKEND {
    bool ACTIVE = false;
    std::string Zone;                   // at most 100 characters
    std::string PhoneProviderFileName;  // upper case
    std::int32_t CWMonthPrice = 0;      // minor units
};

// "CITY PLUS"
struct TCITYPLUS {
    bool ACTIVE = false;
    std::string Zone;                   // at most 100 characters
    std::string PhoneProviderFileName;  // upper case
    std::int32_t SUMSECONDS = 0;        // monthly allowance, seconds
    bool CITYPLUSFORALLUSERS = false;   // one allowance shared by all users
    std::int32_t CPMonthPrice = 0;      // minor units
    bool CPAvailInNextMonth = false;    // unused allowance carries into the next period
    std::int32_t CPMaxMultiplyer = 0;   // cap of the carried allowance, times SUMSECONDS
};

// "DEVICE"
struct TDEVICE {
    std::int32_t DEVICEID = 0;  // the TAPI line monitored
    std::string DeviceName;
};

// One step of "Discount"
struct TDiscountStep {
    double Percent = 0;  // discount in percent
    double Sales = 0;    // amount from which it applies
};
inline constexpr int kDiscountSteps = 7;

// One column of the connection list ("CoList"); colours are 0x00BBGGRR or a system colour.
struct TCListColumn {
    std::int32_t Col = 0;  // which column, 1..13
    std::int32_t FixBGColor = 0;
    std::int32_t FixFGColor = 0;
    std::int32_t BGColor = 0;
    std::int32_t FGColor = 0;
    std::int32_t Width = 0;  // pixels; any column <= 0: the window sizes all columns
};
using TCListColArray = std::vector<TCListColumn>;

// "StatusColors": colour bars of the status displays
struct TStatusColors {
    std::int32_t ValueLeft = 0;    // percent where the left colour ends
    std::int32_t ValueMiddle = 0;  // percent where the middle colour ends
    std::int32_t ColorLeft = 0;
    std::int32_t ColorMiddle = 0;
    std::int32_t ColorRight = 0;
    std::int32_t FontColor = 0;
};

// "DialUpNetworkConnection", "LCR" and two values of "PROGRAM"
struct TDialUpNetworkConnection {
    bool StartBrowser = false;
    std::string StartUrl;
    bool StartWithBlankPage = false;
    bool StartEMail = false;
    bool StartUserDefApp = false;
    TUserDefApps UserDefApps{};               // ShowCmd 2 minimised, 3 maximised, 5 normal
    std::int32_t AutoDisconnectInterval = 0;  // seconds, at most 20
    bool AutoDisconnectTrayIconEnabled = false;
    bool AutoDiscDownlTrayIconEnabled = false;
    std::int32_t DisconnectAfterMinutes = 0;  // 1..90
    std::int32_t DisconnectAfterCharge = 0;   // 1..20
    bool DisconnectAfterEnabled = false;
    bool DisconnectAtEnabled = false;
    std::int32_t DisconnectAt = 0;            // second of the day 0..86399
    bool DisconnectAtShutdown = false;
    bool DisconnectAtForceShutdown = false;
    bool DisconnectNowTrayIconEnabled = false;
    std::string ConnectWith;                  // dial-up entry of the connect icon
    bool ShowConnectTrayIcon = false;
    bool ConnectTrayIconDblClick = false;
    bool LCRActivated = false;
    bool ShowLCRIcon = false;
    bool AnimLCRIcon = false;
    std::int32_t LCRCheckInterval = 0;        // ms, 120000..3600000
    std::int32_t LCRCalcInterval = 0;         // ms, 120000..3600000
    bool DisconnectBudgetEnabled = false;
    bool DiscBudgetOverrun = false;
    bool DiscDayRateOverrun = false;
    double DiscDayOverrunRate = 0;
    bool DiscMonthRateOverrun = false;
    double DiscMonthOverrunRate = 0;
    bool ReadDUNCsOnStartUp = false;
};

// Online update; no settings routine fills or stores it, Assign copies it.
struct TOnlineUpdateSettings {
    bool Enabled = false;
    std::string Server;
    std::int32_t IntervalDays = 0;
};

// The clock check ("NTP")
struct TNTPSettings {
    bool Enabled = false;
    std::string LastUpdate;
    std::string LastDiff;
    std::int32_t Retries = 0;
    std::string Server;
};

// Address of the remote connection-sharing server ("Vermittla")
struct TVermittlaCfg {
    std::string Server;
    std::string Port;  // a whole number as text
};

// "RAS Device"
struct TCallByCallSettings {
    std::string LastDevice;  // the RAS device last used
};

// One user of the least-cost-routing list: a user without an entry list has no
// `Entries` (such a user is not copied by Assign).
struct TLCRUser {
    std::string UserName;
    std::optional<std::vector<TLCREntry>> Entries;  // entry name = TLCREntry::Name
};

inline constexpr int kWarningCount = 13;
inline constexpr int kPeriodCount = 12;
inline constexpr int kHolidayCount = 19;

class TIniEntries {
public:
    // All fields zero or empty, the lists empty, Vermittla.Port "4300".
    TIniEntries();
    ~TIniEntries() = default;
    TIniEntries(const TIniEntries&) = delete;  // copy with Assign

    void ClearPeriods() { Periods.clear(); }
    void ClearLCR() { LCR.clear(); }
    void ClearWarnings() { Warnings.clear(); }
    void ClearPrograms() { Programs.clear(); }
    void ClearControlList() { ControlList.clear(); }

    // Makes this object an independent copy of `source`, except VolumetraDataKey and Years,
    // which keep their own values; LCR users without an entry list are not copied.
    // Assigning the object to itself changes nothing.
    void Assign(const TIniEntries& source);

    // A copy of the warning entry at `index`; an all-zero entry outside 0..count-1.
    TWarningEntry GetWarning(std::int32_t index) const;

    // ---- owned lists and fields, in the order of the settings sections ----

    // The years that hold data: the one year list of the program (settings/YearList.h).
    TYearList Years;

    // Compiled tariff files in use (files of the data folder), upper case, each once.
    std::vector<std::string> PhoneFiles;

    // StartUp: the monitoring mode at start-up
    bool TAPISTART = false;
    bool CAPIRASSTART = false;
    bool VermittlaStart = false;
    std::uint8_t ComPort = 0;  // 1..4
    bool NoMonitoring = false;
    bool RASonCAPITrace = false;
    bool NoFRITZDSL = false;
    bool NoRouter = false;

    // LastConfig
    TLastConfig LastConfig;

    // PROGRAM
    bool TariffUpdatesAvail = false;
    bool SetWinUserOnStartup = false;
    bool RECALLOPT1 = false;
    bool RECALLOPT2 = false;
    bool CREATEBAK = false;
    bool DATETIME = false;
    bool ANIMICON = false;
    bool BChannelStateTrayIcon = false;
    std::uint8_t BChannelISDNIconNo = 0;  // 0 red, 1 green
    bool TrayiconVisible = false;
    std::int32_t CT = 0;                  // seconds of lead phase; may be negative
    bool OFFICE97FONT = false;
    bool VOICECHECK = false;
    bool SHOWSTARTWND = false;
    bool ShowTipsTricks = false;
    std::int32_t TipsTricksIndex = 0;     // from 1
    std::uint16_t HotKey = 0;             // low byte key code, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt
    bool UseDefaultsForConnections = false;
    bool ISDNDouble = false;
    bool SortConnectListAscending = false;
    bool ShowFirstCfgOnStartup = false;
    bool ControlListVisible = false;
    bool ShowConnDiscDlg = false;
    std::uint8_t LastSelectedCategory = 0;  // 0 none
    bool CurrencyWarning = false;
    double LastUpdate = 0;                // date-time of the last online update

    // DisplaySettings
    bool ShowMiniWindow = false;
    bool MiniWindowFluchtVorMaus = false;
    std::int32_t MiniWindowPosX = 0;      // -1 = not set
    std::int32_t MiniWindowPosY = 0;
    bool MiniWindowBorder = false;
    bool ShowInActiveWindow = false;
    bool ShowInDlgWnds = false;
    bool ShowTextRight = false;
    bool ShowUnitAvailable = false;
    bool ShowUnitAvailablePercent = false;
    bool ProviderShowUnitAvailable = false;
    bool ProviderShowUnitAvailablePercent = false;
    bool ProviderShowAvailableFreeHours = false;
    bool showAvgTraffic = false;
    bool showDaySum = false;
    bool showMonthSums = false;
    bool ShowTrayIconClockWnd = false;
    bool ShowStateWindowOnIconClick = false;

    // PROGPARAMS
    TEXTENDEDCFG ExtendedCfg;

    // EVENTS: 13 entries after a load, index = warning event 0..12
    std::vector<TWarningEntry> Warnings;

    // CITY WEEKEND, CITY PLUS
    TCITYWEEKEND CityWeekend;
    TCITYPLUS CityPlus;

    // LOG
    bool LOGTAPI = false;
    bool LOGRAS = false;
    bool LOGCOM = false;
    bool LOGCAPI = false;
    bool LOGVermittla = false;
    bool LOGCONNECTIONS = false;

    // DEVICE
    TDEVICE Device;

    // PERIODS: 12 entries after a load, index 0..11 = billing period 1..12
    std::vector<TPeriodEntry> Periods;

    // TELOPTIONS
    double PHONEPRICE = 0;  // monthly price of the telephone line
    double OTHERCOSTS = 0;  // other monthly costs
    double TAX = 0;         // value-added tax, percent

    // HOLIDAY: index = holiday flag (D0101, D0201, D0105, D0108, D0310, D2512, D2612,
    // AT0601, AT1508, AT2610, AT0111, AT0812, EasternFriday, EASTERN, EASTERNSATURDAY,
    // ASCENSIONDAY, WHITSUN, Fronleich, BussUndBett)
    std::array<bool, kHolidayCount> Holidays{};

    // RABATTE (RabatteActive, SRACTIVE and the three instant discounts stay together:
    // the connection defaults store exactly these five)
    double RABATT = 0;   // fraction (0.1 = 10 %)
    double MINUTES = 0;  // seconds
    bool RabatteActive = false;
    bool SRACTIVE = false;
    double WDRabatt = 0;
    double WERabatt = 0;
    double FDRabatt = 0;

    // Discount: steps 1..7 at index 0..6
    std::array<TDiscountStep, kDiscountSteps> Discount{};

    // CoList
    TCListColArray ListColumns;

    // StatusColors
    TStatusColors StatusColors;

    // DialUpNetworkConnection, LCR and two values of PROGRAM
    TDialUpNetworkConnection DialUp;

    TOnlineUpdateSettings OnlineUpdate;
    TNTPSettings NTP;
    bool ToolbarVisible = false;  // Toolbars

    // LCR: one user per entry with that user's least-cost-routing entries
    std::vector<TLCRUser> LCR;

    TVermittlaCfg Vermittla;

    // Programs: the user programs of the programs menu
    std::vector<TProgramEntry> Programs;

    std::string VolumetraPath;     // program file of the traffic monitor
    std::string VolumetraDataKey;  // key path of its data exchange; set only by the load
    TCallByCallSettings CallByCall;

    // ShowTransparent
    bool showMainWindowTransparent = false;
    std::uint8_t MainWindowTransparentIntensity = 0;  // opacity 0..255
    bool showMiniWindowTransparent = false;
    std::uint8_t MiniWindowTransparentIntensity = 0;

    // ControlList: names of the main window's actions in the left shortcut bar, in order
    std::vector<std::string> ControlList;

    // Statistic
    std::int32_t SelItem = 0;  // -1 = none
    std::int32_t SelSubItem = 0;

private:
    // Every field is a value (the lists own their entries), so a member-wise copy is a
    // deep copy; only Assign uses it.
    TIniEntries& operator=(const TIniEntries&) = default;
};

} // namespace kalmora
