#pragma once
// Root of the engine object: billing periods and dates, money, duration and number texts,
// folders and files, the command line, sibling programs and the data-file moves. The
// engine's layers derive from it. Settings load and save live in their own files.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/RegistryHive.h"
#include "settings/CommandLine.h"
#include "settings/Services.h"

namespace kalmora {

class TIniEntries;

// The locale values the texts use. German by default; the shell or a test may change them.
struct LocaleFormats {
    std::string CurrencyString = "€";
    int CurrencyFormat = 3;    // 0 "€1", 1 "1€", 2 "€ 1", 3 "1 €"
    int CurrencyDecimals = 2;
    char DecimalSeparator = ',';
    char ThousandSeparator = '.';
    char DateSeparator = '.';
    char TimeSeparator = ':';
};

class THelpToolsClass {
public:
    THelpToolsClass(TIniEntries& ini, const CoreServices& services) : Ini(ini), Services(services) {}
    virtual ~THelpToolsClass() = default;
    THelpToolsClass(const THelpToolsClass&) = delete;
    THelpToolsClass& operator=(const THelpToolsClass&) = delete;

    TIniEntries& Ini;      // the live settings object of the main window
    CoreServices Services; // windows and desktop, through small interfaces
    LocaleFormats Locale;

    // Where the registry is read: text value `value` of key `keyPath` (no leading backslash)
    // under the root; nullopt when the key or value cannot be read. Unset: the user's hive.
    using RegRoot = kalmora::RegRoot;
    using RegistryTextReader =
        std::function<std::optional<std::string>(RegRoot root, const std::string& keyPath, const std::string& value)>;
    RegistryTextReader ReadRegistryText;
    // Saves just USERDEFDATAPATH to the registry (used when the data folder proved unusable).
    std::function<void()> SaveDataPathOnly;
    // Whether a window of the program of that class (or of a class derived from it) exists;
    // the shell fills it (dialogs/FormTools: IsFormOfClassOpen). Unset: no window is open.
    std::function<bool(const std::string& formClass)> FormOfClassOpen;
    bool IsFormOpen(const std::string& formClass) const { return FormOfClassOpen && FormOfClassOpen(formClass); }
    // Chance that settles contradicting monitoring switches: 0 or 1.
    std::function<int()> RandomDraw;
    // Set when a date fitted no billing period and the program was asked to end: the
    // crash-recovery file must be kept so that the connection can be restored later.
    bool PeriodTableFaulty = false;

    // ---- Billing periods and data-file names -------------------------------------------
    void GetPeriodOfDate(const std::string& date, std::int32_t& period, std::int32_t& year);
    void GetPeriodOfDateW(const std::string& date, std::uint16_t& period, std::uint16_t& year);
    std::string GetConnectionFileName(const std::string& date);
    std::string GetUserFileName(std::int32_t year);
    std::string GetPeriodStartDate(int period, int year);
    std::string GetPeriodEndDate(int period, int year);
    std::string MonthRangeText(int month) const;
    // Periods stepped from the first date's period to the second's (0 for the same period
    // or a second date before the first).
    std::int32_t MonthsBetween(const std::string& first, const std::string& second);

    // ---- Calendar ------------------------------------------------------------------------
    static bool IsLeapYear(int year);
    static int DaysInMonth(int year, int month);
    std::string FixLeapDay(const std::string& date) const;
    static std::int32_t DateToJulianDay(int year, int month, int day);
    static void JulianDayToDate(std::int32_t jd, std::uint16_t& year, std::uint16_t& month, std::uint16_t& day);
    std::string PreviousDayText(const std::string& date) const;
    std::string NextDayText(const std::string& date) const;
    std::string AddDaysText(const std::string& date, std::int32_t n) const;
    double PreviousDay(double date) const;
    double NextDay(double date) const;
    std::int32_t DaysBetween(const std::string& first, const std::string& second) const;
    static void PreviousMonth(int month, int year, int& outYear, int& outMonth);
    std::string InsertDateSeparators(const std::string& date) const;
    std::string RemoveDateSeparators(const std::string& date) const;
    std::string DateTextToSortKey(const std::string& date) const;
    std::string SwapDayMonth(const std::string& date) const;
    std::string DayMonthText(const std::string& ddmm) const;
    // The date value (days since 30.12.1899); 0 with the "Interner Fehler" message when unreadable.
    double DateTextToDate(const std::string& date);
    double DateTextToDateSafe(const std::string& date) { return DateTextToDate(date); }
    // The date value of a calendar day, and back; false when the date is not valid.
    static bool TryEncodeDate(int year, int month, int day, double& value);
    static bool TryDecodeDate(double value, int& year, int& month, int& day);

    // ---- Time of day -----------------------------------------------------------------------
    std::string SecondsToTimeText(bool zeroFor24, std::int64_t seconds) const;
    static std::int64_t NormalizeSeconds(std::int64_t seconds);
    static std::int64_t TimeToSeconds(double dateTime);
    std::int64_t TimeTextToSeconds(const std::string& text) const;
    static std::string EasterDate(int year);

    // ---- Numbers and text ----------------------------------------------------------------
    static std::string IntToStr2(std::int64_t v);
    static std::string IntToStrTrim(std::int64_t v);
    std::string IntToStrThousands(std::int64_t v) const;
    std::string IntToStrThousandsPadded(std::int64_t v) const;
    static std::string FloatToStrDecimals(int decimals, double v);
    static std::string RightStr(const std::string& text, int n);
    static std::string UpperCaseGerman(const std::string& text);
    static std::string StripAmpersand(const std::string& text);
    static std::string StripMenuCaption(const std::string& text);
    static std::string UnderscoreToSpace(const std::string& text);
    static std::vector<std::string> SplitString(const std::string& text, const std::string& separator);
    static int TextToPriority(const std::string& name, const std::vector<std::string>& names);
    static std::string PriorityToText(int priority);
    static std::string BoolToYesNo(bool flag);

    // ---- Money and durations -------------------------------------------------------------
    std::string MoneyToText(bool withoutCurrency, double amount) const;
    std::string MoneyToText4(bool withoutCurrency, double amount) const;
    std::string CostText(double amount) const;
    std::string CostText4(double amount) const;
    // A sum of charges (the month view's selection): CostText's decimals, the whole units
    // grouped by the thousands separator as MoneyText groups them ("7.773,59 €").
    std::string SumText(double amount) const;
    // The charge texts of one column of a list: CostText's form, with one number of decimals for
    // every amount (with four decimals set, as many as the amount needing most of them keeps).
    std::vector<std::string> CostColumnTexts(const std::vector<double>& amounts) const;
    std::string MoneyText(double amount) const;
    std::string MoneyTextPadded(double amount) const;
    double TextToMoney(const std::string& text) const;
    std::string DurationText(std::int64_t seconds) const;
    std::string DurationTextWithUnit(std::int64_t seconds) const;
    std::string HoursText(bool withUnit, std::int64_t seconds) const;
    std::string HoursMinutesText(std::int64_t seconds) const;

    // ---- Folders and files ---------------------------------------------------------------
    static std::string GetAppDataFolder();
    // The data folder, ending in "/". An unusable USERDEFDATAPATH is reported once, cleared
    // and saved alone; the default data folder is used then.
    std::string GetDataPath();
    // The data folder the program works in, once the start has made sure of it. From then on a
    // folder gone from its name is never made anew there: an empty folder would start everything
    // over as at a first start (a new first user, connections stored apart from the user's
    // data). Nor is another folder that took its place used (a link planted at its name, a folder
    // made there anew): it is the same folder or none. A folder the user chooses later is held
    // in its place. It is known by its name and by what stands there, not by its inode
    // (paths::holdDataFolder): a copy put back in its place is the same folder. Released, a
    // missing folder is made again as at the start.
    static void HoldDataFolder(const std::string& folder);
    static void ReleaseDataFolder();
    // The held data folder (ending in "/"), empty while none is held.
    static std::string HeldDataFolder();
    // The held data folder is not in its place now (paths::lookAtDataFolder: its name missing or
    // no folder, a link planted there, a folder of another user). False while none is held.
    static bool DataFolderGone();
    // The one door of every file of the data folder: `path` lies in the held data folder while
    // that one is not in its place (errno ENOENT). The file layer tells the user once per absence
    // (and once that it is back); a caller that has its own message for a failed file says
    // nothing more then, and makes and writes nothing. A refused `write` counts as lost (the run
    // ends saying it failed).
    virtual bool InGoneDataFolder(const std::string& path, bool write = true);
    static bool ForceDirectories(const std::string& path);
    static std::string GetTempPath();
    static std::string GetTempFileName();
    // Compiled tariff files of the data folder, names in upper case; empty ones are deleted.
    void ListPhoneFiles(std::vector<std::string>& list);

    // ---- Command line ----------------------------------------------------------------------
    void ParseCommandLine(TCommandLineOptions& options);
    void ParseCommandLine(const std::vector<std::string>& args, TCommandLineOptions& options);

    // ---- Sibling programs, hot key, traffic monitor, data-file moves ----------------------
    std::string GetAddressBookPath();
    std::string GetPasswordListPath();
    std::string GetMailerPath();
    std::string GetDialerWarnerPath();
    static std::string PathToFileUrl(const std::string& path);
    static std::uint32_t ShortCutModifiers(std::uint16_t shortCut);
    static std::uint32_t ShortCutKey(std::uint16_t shortCut);
    std::string GetVolumetraRates(const std::string& keyPath);
    bool MoveDataFilesToDataPath(const std::string& newDataFolder);
    bool MoveDataFiles(const std::string& source, const std::string& target);

private:
    struct PeriodBounds {
        std::string start, end; // DDMM texts
    };
    PeriodBounds periodBounds(int period) const;
    double boundaryDate(const std::string& ddmm, int year);
    void periodFatal(const std::string& date);
    std::string joinCurrency(const std::string& amount) const;
    // Four decimals, two to four of them kept (CostText4), grouped by thousands on request.
    std::string costText4(double amount, bool grouped) const;
    std::optional<std::string> readRegistryText(RegRoot root, const std::string& key, const std::string& value);
    std::string installPath(RegRoot root, const std::string& key);
};

} // namespace kalmora
