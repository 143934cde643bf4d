/*
 * Converts settings between their stored texts and typed fields, driven by a table with one row
 * per value. A load reads the raw text of each row in a group, puts the row's default in place of
 * a missing one, applies the row's fall-back and range rules and writes the result through a
 * pointer to the field; a save formats the field back to text. The table is built once on first
 * use and then only read. The store must already point at the group's section before rows are
 * loaded or saved, because nothing here selects it.
 */
#include "settings/SettingsTable.h"

#include "platform/Blanks.h"
#include "platform/NumberRules.h"
#include "platform/Paths.h"
#include "settings/TSettingsStore.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdio>

namespace kalmora::settings {

namespace {

// ---- field access -------------------------------------------------------------------

double getNumber(const FieldRef& f) {
    // A text field yields 0 rather than an error, so formatField can fetch the number up front for
    // every form and simply not use it for Form::Text.
    return std::visit(
        [](auto* p) -> double {
            using T = std::remove_pointer_t<decltype(p)>;
            if constexpr (std::is_same_v<T, std::string>) return 0;
            else return static_cast<double>(*p);
        },
        f);
}

// Takes each number as a double and converts it to the type of the field behind the pointer. A
// text field is left unchanged. For example 300 written to an 8-bit unsigned field ends up as 44.
void setNumber(const FieldRef& f, double v) {
    std::visit(
        [v](auto* p) {
            using T = std::remove_pointer_t<decltype(p)>;
            if constexpr (std::is_same_v<T, std::string>) {
            } else if constexpr (std::is_same_v<T, double>) {
                *p = v;
            } else if constexpr (std::is_same_v<T, bool>) {
                *p = v != 0;
            } else {
                // Whole numbers are kept in the width of their field (8 or 16 bits cut the rest).
                *p = static_cast<T>(static_cast<std::int64_t>(v));
            }
        },
        f);
}

// std::get throws std::bad_variant_access when the field is not a string, so a row of Form::Text
// must name a std::string member.
std::string& textField(const FieldRef& f) { return *std::get<std::string*>(f); }

// ---- the rows ---------------------------------------------------------------------------

struct Rows {
    std::vector<ValueRow> rows;

    // Returns a reference into the vector so that the caller can chain further rules onto the new
    // row. The next add may move the rows in memory, so a returned reference must be finished with
    // before another row is added.
    ValueRow& add(Group g, std::string name, Form form, std::string def, FieldFn field,
                  std::uint16_t flags = rfNone) {
        ValueRow r;
        r.group = g;
        r.name = std::move(name);
        r.form = form;
        r.def = std::move(def);
        r.field = field;
        r.flags = flags;
        rows.push_back(std::move(r));
        return rows.back();
    }
    // The default is kept as text, in the same spelling that a save writes, so it goes through the
    // same conversion as a stored value.
    ValueRow& yesNo(Group g, std::string name, bool def, FieldFn field, std::uint16_t flags = rfNone) {
        return add(g, std::move(name), Form::YesNo, def ? "YES" : "NO", field, flags);
    }
    // A stored text that is no whole number gives the row's default here. Wrap the call in
    // notNumberGives to replace that with a fixed value; the later call wins.
    ValueRow& oneZero(Group g, std::string name, bool def, FieldFn field) {
        ValueRow& r = add(g, std::move(name), Form::OneZero, def ? "1" : "0", field);
        r.notNumber = NotNumber::Default;
        return r;
    }
    ValueRow& text(Group g, std::string name, FieldFn field, std::uint16_t flags = rfNone) {
        return add(g, std::move(name), Form::Text, "", field, flags);
    }
};

// The value is in stored units: for a Percent row 10 means ten percent and becomes 0.1 in the
// field, because the division comes after the fall-back.
ValueRow& notNumberGives(ValueRow& r, double v) {
    r.notNumber = NotNumber::Value;
    r.notNumberValue = v;
    return r;
}
ValueRow& notNumberDefault(ValueRow& r) {
    r.notNumber = NotNumber::Default;
    return r;
}
// Both bounds are inclusive. The replacement value is independent of the row's default, so a
// missing value and an out-of-range value can give different results.
ValueRow& outsideGives(ValueRow& r, std::int64_t lo, std::int64_t hi, std::int64_t v) {
    r.range = Range::OutsideGives;
    r.lo = lo;
    r.hi = hi;
    r.outsideValue = v;
    return r;
}
// Unlike outsideGives, this moves a value to the nearer bound instead of replacing it with one
// fixed value.
ValueRow& clampTo(ValueRow& r, std::int64_t lo, std::int64_t hi) {
    r.range = Range::Clamp;
    r.lo = lo;
    r.hi = hi;
    return r;
}

// The lambdas capture nothing and find the field anew in whichever TIniEntries they are given, so
// one table serves any settings object.
#define FIELD(member) [](TIniEntries& e, int) -> FieldRef { return &e.member; }
// The expression must use the parameter names e and i. A loop variable of buildTable cannot be
// captured, so the element number has to be stored in the row's index, which is passed back as i
// when the field is needed.
#define FIELD_AT(expr) [](TIniEntries& e, int i) -> FieldRef { return &(expr); }

// With this flag a stored empty text counts as missing and gives the default; without it the empty
// text itself is converted.
constexpr std::uint16_t E = rfEmptyIsMissing;

// The order of the rows within a group is the order in which loadRows reads and saveRows writes
// them. A row's index matters only where its field was given with FIELD_AT.
std::vector<ValueRow> buildTable() {
    Rows t;
    using G = Group;

    // StartUp: a missing one of the first four makes the configuration incomplete.
    t.yesNo(G::StartUp, "TAPISTART", true, FIELD(TAPISTART), rfRequiredForStart);
    t.yesNo(G::StartUp, "CAPIRASSTART", true, FIELD(CAPIRASSTART), rfRequiredForStart);
    t.yesNo(G::StartUp, "VermittlaStart", false, FIELD(VermittlaStart), rfRequiredForStart);
    t.yesNo(G::StartUp, "NoMonitoring", false, FIELD(NoMonitoring), rfRequiredForStart);
    t.add(G::StartUp, "COM-PORT", Form::ComPort, "COM 1", FIELD(ComPort), E);
    t.yesNo(G::StartUp, "RASonCAPITrace", true, FIELD(RASonCAPITrace));
    t.yesNo(G::StartUp, "NoFRITZDSL", false, FIELD(NoFRITZDSL));
    t.yesNo(G::StartUp, "NoRouter", false, FIELD(NoRouter));

    // LastConfig; LastProvider only from the registry and only by the last-used save.
    t.text(G::LastConfig, "PhoneProviderOnStartup", FIELD(LastConfig.PhoneProviderOnStartup));
    t.text(G::LastConfig, "TarifZoneOnStartup", FIELD(LastConfig.TarifZoneOnStartup));
    t.text(G::LastConfig, "LastPhoneProvider", FIELD(LastConfig.LastPhoneProvider));
    t.text(G::LastConfig, "LastTarifzone", FIELD(LastConfig.LastTarifzone));
    t.text(G::LastConfig, "LastUser", FIELD(LastConfig.LastUser));
    t.text(G::LastConfig, "LastProvider", FIELD(LastConfig.LastProvider), rfRegistryOnlyLoad | rfNotInWholeSave);

    // ShowTransparent (showMiniWindowTransparent defaults to on from Windows 2000 on, as here)
    t.oneZero(G::ShowTransparent, "showMainWindowTransparent", false, FIELD(showMainWindowTransparent));
    notNumberDefault(t.add(G::ShowTransparent, "MainWindowTransparentIntensity", Form::Integer, "128",
                           FIELD(MainWindowTransparentIntensity)));
    t.oneZero(G::ShowTransparent, "showMiniWindowTransparent", true, FIELD(showMiniWindowTransparent));
    notNumberDefault(t.add(G::ShowTransparent, "MiniWindowTransparentIntensity", Form::Integer, "128",
                           FIELD(MiniWindowTransparentIntensity)));

    // PROGRAM, in write order
    {
        // A missing date becomes the current time from the load context. A zero in an INI store is
        // treated the same way, while a zero from the registry is kept.
        ValueRow& r = notNumberDefault(t.add(G::Program, "LastUpdate", Form::Real, "", FIELD(LastUpdate),
                                             rfIniZeroIsMissing));
        r.dynamicDefault = DynamicDefault::Now;
    }
    t.oneZero(G::Program, "ReadDUNCsOnStartUp", false, FIELD(DialUp.ReadDUNCsOnStartUp));
    t.oneZero(G::Program, "CurrencyWarning", true, FIELD(CurrencyWarning));
    // Missing and unreadable differ here: a missing value gives the default, on, but a text that
    // is no whole number gives off.
    notNumberGives(t.oneZero(G::Program, "ShowConnDiscDlg", true, FIELD(ShowConnDiscDlg)), 0);
    notNumberDefault(t.add(G::Program, "LastSelectedCategory", Form::Integer, "0", FIELD(LastSelectedCategory)));
    // The dynamic default takes the place of the fixed one, so a missing value is on only when the
    // context reports a wide screen. A text that is no whole number gives off on any screen.
    notNumberGives(t.oneZero(G::Program, "ControlListVisible", true, FIELD(ControlListVisible)), 0)
        .dynamicDefault = DynamicDefault::ScreenWide;
    t.add(G::Program, "CT", Form::Integer, "1", FIELD(CT));
    t.oneZero(G::Program, "RECALLOPT1", false, FIELD(RECALLOPT1));
    t.oneZero(G::Program, "RECALLOPT2", false, FIELD(RECALLOPT2));
    t.oneZero(G::Program, "SetWinUserOnStartup", false, FIELD(SetWinUserOnStartup));
    t.yesNo(G::Program, "CREATEBAK", false, FIELD(CREATEBAK), E);
    t.yesNo(G::Program, "DATETIME", false, FIELD(DATETIME), E);
    t.yesNo(G::Program, "ANIMICON", true, FIELD(ANIMICON), E);
    t.yesNo(G::Program, "BChannelStateTrayIcon", true, FIELD(BChannelStateTrayIcon), E);
    notNumberDefault(t.add(G::Program, "BChannelISDNIconNo", Form::Integer, "0", FIELD(BChannelISDNIconNo)));
    t.yesNo(G::Program, "TrayiconVisible", true, FIELD(TrayiconVisible), E);
    t.yesNo(G::Program, "OFFICE97FONT", false, FIELD(OFFICE97FONT), E);
    t.yesNo(G::Program, "VOICECHECK", true, FIELD(VOICECHECK), E);
    t.oneZero(G::Program, "SHOWSTARTWND", true, FIELD(SHOWSTARTWND));
    t.yesNo(G::Program, "ShowTipsTricks", true, FIELD(ShowTipsTricks), E);
    outsideGives(notNumberDefault(t.add(G::Program, "TipsTricksIndex", Form::Integer, "1", FIELD(TipsTricksIndex), E)),
                 1, INT32_MAX, 1);
    notNumberDefault(t.add(G::Program, "HotKey", Form::Integer, "49239", FIELD(HotKey), E));
    t.oneZero(G::Program, "UseDefaultsForConnections", true, FIELD(UseDefaultsForConnections));
    t.yesNo(G::Program, "ISDNDouble", false, FIELD(ISDNDouble), E);
    t.oneZero(G::Program, "SortConnectListAscending", false, FIELD(SortConnectListAscending));
    t.yesNo(G::Program, "ShowFirstCfgOnStartup", true, FIELD(ShowFirstCfgOnStartup), E);

    // CITY WEEKEND and CITY PLUS
    t.yesNo(G::CityWeekend, "ACTIVE", false, FIELD(CityWeekend.ACTIVE), E);
    // The limit counts characters, not bytes, and is applied when the value is converted on load;
    // saving writes the field as it is.
    t.text(G::CityWeekend, "Zone", FIELD(CityWeekend.Zone)).maxLength = 100;
    // Only a registry load turns the name into capitals; from an INI store it keeps its spelling.
    t.text(G::CityWeekend, "PhoneProviderFileName", FIELD(CityWeekend.PhoneProviderFileName), rfUpperFromRegistry);
    notNumberDefault(t.add(G::CityWeekend, "CWMonthPrice", Form::Integer, "504", FIELD(CityWeekend.CWMonthPrice), E));
    t.yesNo(G::CityPlus, "ACTIVE", false, FIELD(CityPlus.ACTIVE), E);
    t.text(G::CityPlus, "Zone", FIELD(CityPlus.Zone)).maxLength = 100;
    t.text(G::CityPlus, "PhoneProviderFileName", FIELD(CityPlus.PhoneProviderFileName), rfUpperFromRegistry);
    t.add(G::CityPlus, "SUMSECONDS", Form::Integer, "36000", FIELD(CityPlus.SUMSECONDS), E);
    t.yesNo(G::CityPlus, "CITYPLUSFORALLUSERS", true, FIELD(CityPlus.CITYPLUSFORALLUSERS), E);
    notNumberDefault(t.add(G::CityPlus, "CPMonthPrice", Form::Integer, "2399", FIELD(CityPlus.CPMonthPrice), E));
    t.yesNo(G::CityPlus, "CPAvailInNextMonth", false, FIELD(CityPlus.CPAvailInNextMonth), E);
    notNumberDefault(t.add(G::CityPlus, "CPMaxMultiplyer", Form::Integer, "2", FIELD(CityPlus.CPMaxMultiplyer), E));

    // LOG
    t.yesNo(G::Log, "LOGTAPI", false, FIELD(LOGTAPI), E);
    t.yesNo(G::Log, "LOGRAS", false, FIELD(LOGRAS), E);
    t.yesNo(G::Log, "LOGCOM", false, FIELD(LOGCOM), E);
    t.yesNo(G::Log, "LOGCAPI", false, FIELD(LOGCAPI), E);
    t.yesNo(G::Log, "LOGVermittla", false, FIELD(LOGVermittla), E);
    t.yesNo(G::Log, "LOGCONNECTIONS", false, FIELD(LOGCONNECTIONS), E);

    // DEVICE
    outsideGives(t.add(G::Device, "DEVICEID", Form::Integer, "0", FIELD(Device.DEVICEID), E | rfRemoveBlanks), 0,
                 INT32_MAX, 0);
    t.text(G::Device, "DeviceName", FIELD(Device.DeviceName));

    // TELOPTIONS
    notNumberDefault(t.add(G::TelOptions, "PHONEPRICE", Form::Fixed2, "0", FIELD(PHONEPRICE), E));
    notNumberDefault(t.add(G::TelOptions, "OTHERCOSTS", Form::Fixed2, "0", FIELD(OTHERCOSTS), E));
    // A missing rate gives 19 from the registry and 16 from an INI store. A stored 16 is also
    // raised to 19 when it comes from the registry, but stays 16 from an INI store.
    notNumberDefault(t.add(G::TelOptions, "TAX", Form::Fixed2, "", FIELD(TAX), E | rfRegistry16To19))
        .dynamicDefault = DynamicDefault::Tax;

    // HOLIDAY, flags 0..18
    static const std::array<std::pair<const char*, bool>, kHolidayCount> holidays = {{
        {"D0101", true}, {"D0201", false}, {"D0105", true}, {"D0108", false}, {"D0310", true},
        {"D2512", true}, {"D2612", true}, {"AT0601", false}, {"AT1508", false}, {"AT2610", false},
        {"AT0111", false}, {"AT0812", false}, {"EasternFriday", true}, {"EASTERN", true},
        {"EASTERNSATURDAY", false}, {"ASCENSIONDAY", true}, {"WHITSUN", true}, {"Fronleich", false},
        {"BussUndBett", false},
    }};
    // The position in the list above is also the position in Holidays, so reordering the list
    // would load and save the flags under the wrong names.
    for (int i = 0; i < kHolidayCount; ++i)
        t.yesNo(G::Holiday, holidays[static_cast<std::size_t>(i)].first, holidays[static_cast<std::size_t>(i)].second,
                FIELD_AT(e.Holidays[static_cast<std::size_t>(i)]), E)
            .index = i;

    // RABATTE: fractions stored as whole percent, seconds as whole minutes
    notNumberGives(t.add(G::Rabatte, "RABATT", Form::Percent, "10", FIELD(RABATT), E), 10);
    // The stored number is minutes and the field holds seconds: the default "10" becomes 600.
    notNumberGives(t.add(G::Rabatte, "MINUTES", Form::Minutes, "10", FIELD(MINUTES), E), 10);
    t.yesNo(G::Rabatte, "ACTIVE", false, FIELD(RabatteActive), E);
    // The name written differs from the name read only in case, and the Windows registry compares
    // value names without case, so both reach the same value there.
    t.yesNo(G::Rabatte, "SRACTIVE", false, FIELD(SRACTIVE), E).saveName = "SRActive";
    notNumberGives(t.add(G::Rabatte, "WDRabatt", Form::Percent, "0", FIELD(WDRabatt), E), 0);
    notNumberGives(t.add(G::Rabatte, "WERabatt", Form::Percent, "0", FIELD(WERabatt), E), 0);
    notNumberGives(t.add(G::Rabatte, "FDRabatt", Form::Percent, "0", FIELD(FDRabatt), E), 0);

    // PROGPARAMS
    outsideGives(t.add(G::ProgParams, "CURRENCYBASE", Form::Integer, "100", FIELD(ExtendedCfg.CURRENCYBASE), E), 1,
                 INT32_MAX, 100);
    // The inner call settles texts that are no number, the outer one the range: "abc" gives the
    // default 1, and so do 0 and 11.
    outsideGives(notNumberDefault(t.add(G::ProgParams, "MINTERVAL", Form::Integer, "1", FIELD(ExtendedCfg.MINTERVAL), E)),
                 1, 10, 1);
    outsideGives(notNumberDefault(t.add(G::ProgParams, "SYSTIMECHECKINT", Form::Integer, "1000",
                                        FIELD(ExtendedCfg.SYSTIMECHECKINT), E)),
                 500, 10000, 1000);
    // A missing value gives 500, but one outside 100 to 5000 gives 100: both 50 and 9000 become
    // 100.
    outsideGives(notNumberDefault(t.add(G::ProgParams, "COMCHECKINT", Form::Integer, "500",
                                        FIELD(ExtendedCfg.COMCHECKINT), E)),
                 100, 5000, 100);
    outsideGives(notNumberDefault(t.add(G::ProgParams, "RASCHECKINT", Form::Integer, "1000",
                                        FIELD(ExtendedCfg.RASCHECKINT), E)),
                 500, 5000, 1000);
    t.add(G::ProgParams, "MINTPRIORITY", Form::Priority, "Highest", FIELD(ExtendedCfg.MINTPRIORITY), E);
    t.add(G::ProgParams, "SYSTIMECHECKPRIORITY", Form::Priority, "Higher", FIELD(ExtendedCfg.SYSTIMECHECKPRIORITY), E);
    t.add(G::ProgParams, "COMCHECKPRIORITY", Form::Priority, "Highest", FIELD(ExtendedCfg.COMCHECKPRIORITY), E);
    t.add(G::ProgParams, "RASCHECKPRIORITY", Form::Priority, "Highest", FIELD(ExtendedCfg.RASCHECKPRIORITY), E);
    t.yesNo(G::ProgParams, "CLRCACHE", false, FIELD(ExtendedCfg.CLRCACHE), E);
    t.yesNo(G::ProgParams, "DontCheckRatesFiles", true, FIELD(ExtendedCfg.DontCheckRatesFiles), E);
    t.yesNo(G::ProgParams, "SCREENDIMCHECK", true, FIELD(ExtendedCfg.SCREENDIMCHECK), E);
    t.yesNo(G::ProgParams, "WarnOnExitWhileCalculating", true, FIELD(ExtendedCfg.WarnOnExitWhileCalculating), E);
    t.yesNo(G::ProgParams, "DECIMALPLACES4", true, FIELD(ExtendedCfg.DECIMALPLACES4), E);
    // A missing data folder is set up by the load itself (the first-use steps).
    t.text(G::ProgParams, "USERDEFDATAPATH", FIELD(ExtendedCfg.USERDEFDATAPATH));
    t.yesNo(G::ProgParams, "CrashRecoveryEnabled", true, FIELD(ExtendedCfg.CrashRecoveryEnabled), E);
    // The default 30 applies only to a missing or unreadable value; a number outside 10 to 600
    // gives 10, so 900 becomes 10 and not 600.
    outsideGives(notNumberDefault(t.add(G::ProgParams, "CrashRecoveryInterval", Form::Integer, "30",
                                        FIELD(ExtendedCfg.CrashRecoveryInterval), E)),
                 10, 600, 10);
    t.yesNo(G::ProgParams, "RequestOnCrashRecovery", true, FIELD(ExtendedCfg.RequestOnCrashRecovery));
    // The text is hexadecimal without a prefix: "3f8" is read as 1016 and written back as "3F8".
    notNumberDefault(t.add(G::ProgParams, "COM1BaseAddress", Form::Hex3, "3f8", FIELD(ExtendedCfg.COM1BaseAddress), E));
    notNumberDefault(t.add(G::ProgParams, "COM2BaseAddress", Form::Hex3, "2f8", FIELD(ExtendedCfg.COM2BaseAddress), E));
    notNumberDefault(t.add(G::ProgParams, "COM3BaseAddress", Form::Hex3, "3e8", FIELD(ExtendedCfg.COM3BaseAddress), E));
    notNumberDefault(t.add(G::ProgParams, "COM4BaseAddress", Form::Hex3, "2e8", FIELD(ExtendedCfg.COM4BaseAddress), E));
    t.yesNo(G::ProgParams, "NoComCheck", false, FIELD(ExtendedCfg.NoComCheck), E);
    t.yesNo(G::ProgParams, "InetActivateOnNotDUNConnection", false,
            FIELD(ExtendedCfg.InetActivateOnNotDUNConnection), E);

    // Discount: all seven steps, percent then sales
    for (int n = 1; n <= kDiscountSteps; ++n) {
        // The stored names count from 1 and the array from 0, so Percent1 belongs to Discount[0];
        // the same index goes to the sales row of the step.
        notNumberGives(t.add(G::Discount, "Percent" + std::to_string(n), Form::Fixed2, "0",
                             FIELD_AT(e.Discount[static_cast<std::size_t>(i)].Percent), E),
                       0)
            .index = n - 1;
        notNumberGives(t.add(G::Discount, "Sales" + std::to_string(n), Form::Fixed4, "0",
                             FIELD_AT(e.Discount[static_cast<std::size_t>(i)].Sales), E),
                       0)
            .index = n - 1;
    }

    // StatusColors
    notNumberDefault(t.add(G::StatusColors, "ValueLeft", Form::Integer, "25", FIELD(StatusColors.ValueLeft)));
    notNumberDefault(t.add(G::StatusColors, "ValueMiddle", Form::Integer, "75", FIELD(StatusColors.ValueMiddle)));
    // The default is a plain decimal number, which parseColour also accepts. 255 equals clRed, so
    // the next save writes the name "clRed" instead of the number.
    notNumberDefault(t.add(G::StatusColors, "ColorLeft", Form::Colour, "255", FIELD(StatusColors.ColorLeft)));
    notNumberDefault(t.add(G::StatusColors, "ColorMiddle", Form::Colour, "65535", FIELD(StatusColors.ColorMiddle)));
    notNumberDefault(t.add(G::StatusColors, "ColorRight", Form::Colour, "32768", FIELD(StatusColors.ColorRight)));
    notNumberDefault(t.add(G::StatusColors, "FontColor", Form::Colour, "0", FIELD(StatusColors.FontColor)));

    // DialUpNetworkConnection
    t.yesNo(G::DialUp, "StartBrowser", true, FIELD(DialUp.StartBrowser), E);
    // The default address is put together from the home page in the load context, so it is not
    // fixed when the table is built.
    t.text(G::DialUp, "StartUrl", FIELD(DialUp.StartUrl), E).dynamicDefault = DynamicDefault::HomePageStart;
    t.yesNo(G::DialUp, "StartWithBlankPage", false, FIELD(DialUp.StartWithBlankPage), E);
    t.yesNo(G::DialUp, "StartEMail", false, FIELD(DialUp.StartEMail), E);
    t.yesNo(G::DialUp, "StartUserDefApp", false, FIELD(DialUp.StartUserDefApp), E);
    // Each program has four rows that share one index. The stored names count from 0 here, as the
    // array does.
    for (int n = 0; n < kUserDefAppCount; ++n) {
        const std::string base = "UserDefApp" + std::to_string(n);
        t.text(G::DialUp, base, FIELD_AT(e.DialUp.UserDefApps[static_cast<std::size_t>(i)].Program)).index = n;
        t.text(G::DialUp, base + "CmdParams", FIELD_AT(e.DialUp.UserDefApps[static_cast<std::size_t>(i)].Params)).index = n;
        ValueRow& show = notNumberDefault(t.add(G::DialUp, base + "ShowCmd", Form::Integer, "5",
                                                FIELD_AT(e.DialUp.UserDefApps[static_cast<std::size_t>(i)].ShowCmd), E));
        // Range and index must be set before the yesNo call below adds another row, since that may
        // move the row that show refers to.
        show.range = Range::ShowState;
        show.index = n;
        t.yesNo(G::DialUp, base + "CloseApp", false, FIELD_AT(e.DialUp.UserDefApps[static_cast<std::size_t>(i)].CloseApp), E)
            .index = n;
    }
    // Only the upper bound has an effect: 25 becomes 20, while the lower bound is the smallest
    // 32-bit number and lets zero and negative values through.
    clampTo(notNumberDefault(t.add(G::DialUp, "AutoDisconnectInterval", Form::Integer, "5",
                                   FIELD(DialUp.AutoDisconnectInterval), E)),
            INT32_MIN, 20);
    t.yesNo(G::DialUp, "AutoDisconnectTrayIconEnabled", false, FIELD(DialUp.AutoDisconnectTrayIconEnabled), E);
    t.yesNo(G::DialUp, "AutoDiscDownlTrayIconEnabled", false, FIELD(DialUp.AutoDiscDownlTrayIconEnabled), E);
    t.yesNo(G::DialUp, "DisconnectNowTrayIconEnabled", false, FIELD(DialUp.DisconnectNowTrayIconEnabled), E);
    outsideGives(notNumberDefault(t.add(G::DialUp, "DisconnectAfterMinutes", Form::Integer, "1",
                                        FIELD(DialUp.DisconnectAfterMinutes), E)),
                 1, 90, 1);
    outsideGives(notNumberDefault(t.add(G::DialUp, "DisconnectAfterCharge", Form::Integer, "1",
                                        FIELD(DialUp.DisconnectAfterCharge), E)),
                 1, 20, 1);
    t.yesNo(G::DialUp, "DisconnectAfterEnabled", false, FIELD(DialUp.DisconnectAfterEnabled), E);
    t.yesNo(G::DialUp, "DisconnectAtEnabled", false, FIELD(DialUp.DisconnectAtEnabled), E);
    t.yesNo(G::DialUp, "DisconnectAtShutdown", false, FIELD(DialUp.DisconnectAtShutdown), E);
    t.yesNo(G::DialUp, "DisconnectAtForceShutdown", false, FIELD(DialUp.DisconnectAtForceShutdown), E);
    outsideGives(notNumberDefault(t.add(G::DialUp, "DisconnectAt", Form::Integer, "0", FIELD(DialUp.DisconnectAt), E)),
                 0, 86399, 0);
    t.yesNo(G::DialUp, "DisconnectBudgetEnabled", false, FIELD(DialUp.DisconnectBudgetEnabled), E);
    t.yesNo(G::DialUp, "DiscBudgetOverrun", false, FIELD(DialUp.DiscBudgetOverrun), E);
    t.yesNo(G::DialUp, "DiscDayRateOverrun", false, FIELD(DialUp.DiscDayRateOverrun), E);
    notNumberDefault(t.add(G::DialUp, "DiscDayOverrunRate", Form::Real, "0", FIELD(DialUp.DiscDayOverrunRate)));
    t.yesNo(G::DialUp, "DiscMonthRateOverrun", false, FIELD(DialUp.DiscMonthRateOverrun), E);
    notNumberDefault(t.add(G::DialUp, "DiscMonthOverrunRate", Form::Real, "0", FIELD(DialUp.DiscMonthOverrunRate),
                           rfIniZeroIsMissing));
    t.text(G::DialUp, "ConnectWith", FIELD(DialUp.ConnectWith));
    t.yesNo(G::DialUp, "ShowConnectTrayIcon", false, FIELD(DialUp.ShowConnectTrayIcon), E);
    t.yesNo(G::DialUp, "ConnectTrayIconDblClick", true, FIELD(DialUp.ConnectTrayIconDblClick), E);

    // NTP
    t.yesNo(G::NTP, "Enabled", true, FIELD(NTP.Enabled), E);
    notNumberDefault(t.add(G::NTP, "Retries", Form::Integer, "1", FIELD(NTP.Retries), E));
    // The default server depends on whether the load reads the registry or an INI store. An empty
    // stored name counts as missing and gives that default too.
    t.text(G::NTP, "NTP-Server", FIELD(NTP.Server), E).dynamicDefault = DynamicDefault::TimeServer;
    t.text(G::NTP, "LastUpdate", FIELD(NTP.LastUpdate));
    t.text(G::NTP, "LastDiff", FIELD(NTP.LastDiff));

    // Toolbars
    t.yesNo(G::Toolbars, "Visible1", true, FIELD(ToolbarVisible));

    // DisplaySettings
    t.yesNo(G::Display, "ShowMiniWindow", false, FIELD(ShowMiniWindow));
    t.yesNo(G::Display, "MiniWindowFluchtVorMaus", true, FIELD(MiniWindowFluchtVorMaus));
    notNumberDefault(t.add(G::Display, "MiniWindowPosX", Form::Integer, "-1", FIELD(MiniWindowPosX), E));
    notNumberDefault(t.add(G::Display, "MiniWindowPosY", Form::Integer, "-1", FIELD(MiniWindowPosY), E));
    notNumberGives(t.oneZero(G::Display, "MiniWindowBorder", true, FIELD(MiniWindowBorder)), 0);
    t.yesNo(G::Display, "ShowInActiveWindow", true, FIELD(ShowInActiveWindow), E);
    t.yesNo(G::Display, "ShowInDlgWnds", true, FIELD(ShowInDlgWnds), E);
    t.yesNo(G::Display, "ShowTextRight", false, FIELD(ShowTextRight), E);
    t.yesNo(G::Display, "ShowUnitAvailable", false, FIELD(ShowUnitAvailable), E);
    t.yesNo(G::Display, "ShowUnitAvailablePercent", true, FIELD(ShowUnitAvailablePercent), E);
    t.yesNo(G::Display, "ProviderShowUnitAvailable", false, FIELD(ProviderShowUnitAvailable), E);
    t.yesNo(G::Display, "ProviderShowUnitAvailablePercent", true, FIELD(ProviderShowUnitAvailablePercent), E);
    t.yesNo(G::Display, "ProviderShowAvailableFreeHours", false, FIELD(ProviderShowAvailableFreeHours), E);
    t.yesNo(G::Display, "showAvgTraffic", false, FIELD(showAvgTraffic), E);
    t.yesNo(G::Display, "showDaySum", false, FIELD(showDaySum), E);
    t.yesNo(G::Display, "showMonthSums", false, FIELD(showMonthSums), E);
    t.oneZero(G::Display, "ShowTrayIconClockWnd", false, FIELD(ShowTrayIconClockWnd));
    t.oneZero(G::Display, "ShowStateWindowOnIconClick", true, FIELD(ShowStateWindowOnIconClick));

    // LCR switches and intervals (registry only)
    t.yesNo(G::LCR, "LCRActivated", false, FIELD(DialUp.LCRActivated));
    t.yesNo(G::LCR, "ShowLCRIcon", false, FIELD(DialUp.ShowLCRIcon));
    t.yesNo(G::LCR, "AnimLCRIcon", false, FIELD(DialUp.AnimLCRIcon));
    // A value is moved to the nearer bound: 60000 becomes 120000 and 7200000 becomes 3600000. The
    // default is the lower bound itself.
    clampTo(notNumberDefault(t.add(G::LCR, "LCRCalcInterval", Form::Integer, "120000", FIELD(DialUp.LCRCalcInterval))),
            120000, 3600000);
    clampTo(notNumberDefault(t.add(G::LCR, "LCRCheckInterval", Form::Integer, "120000", FIELD(DialUp.LCRCheckInterval))),
            120000, 3600000);

    // Vermittla: the port stays text but must hold a whole number
    t.add(G::Vermittla, "Port", Form::Text, "4300", FIELD(Vermittla.Port), E | rfWholeNumberText);
    t.text(G::Vermittla, "Server", FIELD(Vermittla.Server));

    // PROGRAM: the tariff-update flag has a routine of its own
    t.yesNo(G::TariffUpdates, "TariffUpdatesAvail", true, FIELD(TariffUpdatesAvail));

    // RAS Device
    t.text(G::RASDevice, "LastDevice", FIELD(CallByCall.LastDevice));

    // Statistic
    notNumberDefault(t.add(G::Statistic, "SelItem", Form::Integer, "-1", FIELD(SelItem)));
    notNumberDefault(t.add(G::Statistic, "SelSubItem", Form::Integer, "-1", FIELD(SelSubItem)));

    // The vector is a member of a local object, which the language does not move on its own;
    // without std::move all rows would be copied.
    return std::move(t.rows);
}

#undef FIELD
#undef FIELD_AT

// ---- colours ----------------------------------------------------------------------------

struct ColourName {
    // Matched without regard to case when read, and written in exactly this spelling.
    const char* name;
    // The lowest byte is red and the third is blue, as in a Windows colour value. Entries from
    // 0x80000000 up become negative in the signed fields, so both directions cast to std::int32_t
    // before they compare or return them.
    std::uint32_t value;
};
// The standard and system colour names of the platform's colour table.
constexpr std::array<ColourName, 52> kColourNames = {{
    {"clBlack", 0x000000}, {"clMaroon", 0x000080}, {"clGreen", 0x008000}, {"clOlive", 0x008080},
    {"clNavy", 0x800000}, {"clPurple", 0x800080}, {"clTeal", 0x808000}, {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF}, {"clLime", 0x00FF00}, {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000}, {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00}, {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
    {"clScrollBar", 0x80000000}, {"clBackground", 0x80000001}, {"clActiveCaption", 0x80000002},
    {"clInactiveCaption", 0x80000003}, {"clMenu", 0x80000004}, {"clWindow", 0x80000005},
    {"clWindowFrame", 0x80000006}, {"clMenuText", 0x80000007}, {"clWindowText", 0x80000008},
    {"clCaptionText", 0x80000009}, {"clActiveBorder", 0x8000000A}, {"clInactiveBorder", 0x8000000B},
    {"clAppWorkSpace", 0x8000000C}, {"clHighlight", 0x8000000D}, {"clHighlightText", 0x8000000E},
    {"clBtnFace", 0x8000000F}, {"clBtnShadow", 0x80000010}, {"clGrayText", 0x80000011},
    {"clBtnText", 0x80000012}, {"clInactiveCaptionText", 0x80000013}, {"clBtnHighlight", 0x80000014},
    {"cl3DDkShadow", 0x80000015}, {"cl3DLight", 0x80000016}, {"clInfoText", 0x80000017},
    {"clInfoBk", 0x80000018}, {"clHotLight", 0x8000001A}, {"clGradientActiveCaption", 0x8000001B},
    {"clGradientInactiveCaption", 0x8000001C}, {"clMenuHighlight", 0x8000001D}, {"clMenuBar", 0x8000001E},
    {"clNone", 0x1FFFFFFF}, {"clDefault", 0x20000000},
}};


// The position of a name is the number kept in the field, from 0 for Idle to 6 for TimeCritical.
// Reordering the names would change the meaning of the numbers that other code holds.
constexpr std::array<const char*, 7> kPriorities = {"Idle", "Lowest", "Lower", "Normal", "Higher", "Highest",
                                                    "TimeCritical"};

// Cuts a UTF-8 text after `count` characters.
std::string cutCharacters(const std::string& s, std::size_t count) {
    // Counts every byte that is not a UTF-8 continuation byte, that is, the first byte of each
    // character. The cut falls just before the first byte of character count + 1, so a character
    // is never split. With count 2, "Müller" is cut at the first l and gives the three bytes of
    // "Mü".
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == count) return s.substr(0, i);
            ++chars;
        }
    }
    // Reached when the text has at most `count` characters, so one of exactly that length stays
    // whole.
    return s;
}

// Returns text rather than a number, so convertInto treats a default exactly like a stored value,
// with the same range and adjustment rules.
std::string defaultText(const ValueRow& row, const LoadContext& ctx) {
    switch (row.dynamicDefault) {
    case DynamicDefault::None: return row.def;
    // Five decimals is also the precision with which formatField writes a Form::Real value.
    case DynamicDefault::Now: return fixedText(ctx.now, 5);
    case DynamicDefault::ScreenWide: return ctx.screenWide ? "1" : "0";
    case DynamicDefault::HomePageStart: return ctx.homePage + "/welcome.htm";
    case DynamicDefault::Tax: return ctx.registry ? "19" : "16";
    case DynamicDefault::TimeServer: return ctx.registry ? kTimeServerRegistry : kTimeServerIni;
    }
    return row.def;
}

// The whole number of a text under the row's fall-back and range rules, in stored units.
double integerValue(const ValueRow& row, std::string text, const std::string& def) {
    // Removes spaces inside the number as well, so "1 2" is read as 12. Other blanks, such as
    // tabs, stay.
    if (row.has(rfRemoveBlanks)) std::erase(text, ' ');
    std::optional<std::int64_t> n;
    // A Hex3 text is tried only as hexadecimal. The other forms go through parseWholeNumber, which
    // takes decimal digits or hexadecimal ones after a $.
    if (row.form == Form::Hex3) n = parseHex(text);
    else if (auto w = parseWholeNumber(text)) n = *w;
    if (!n) {
        // Each rule sets n, so it can be read without a check below. For "12 min" the rules give
        // 12, the row's fixed value, or the number in the default text; a default that is itself
        // no number counts as 0.
        switch (row.notNumber) {
        case NotNumber::LeadingDigits: n = leadingDigitsValue(text); break;
        case NotNumber::Value: n = static_cast<std::int64_t>(row.notNumberValue); break;
        case NotNumber::Default:
            n = row.form == Form::Hex3 ? parseHex(def).value_or(0) : std::int64_t{parseWholeNumber(def).value_or(0)};
            break;
        }
    }
    std::int64_t v = *n;
    // The range is checked after the fall-back, so a substituted value has to obey it as well. For
    // Percent and Minutes rows the bounds would apply to the stored number, before the caller
    // scales it.
    switch (row.range) {
    case Range::None: break;
    case Range::Clamp: v = std::clamp(v, row.lo, row.hi); break;
    case Range::OutsideGives:
        if (v < row.lo || v > row.hi) v = row.outsideValue;
        break;
    case Range::ShowState:
        if (v != 2 && v != 3 && v != 5) v = 5;
        break;
    }
    // A double holds every 32-bit whole number exactly, so nothing is lost on the way to
    // setNumber.
    return static_cast<double>(v);
}

} // namespace

// ---- public conversions ---------------------------------------------------------------

std::string upperAscii(std::string s) {
    // Only a to z are changed. The bytes of other UTF-8 characters are all 0x80 or above, so an
    // umlaut passes through unchanged and is never damaged.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Accepts leading blanks, a sign, and then either decimal digits or $ with hexadecimal digits.
// Anything after decimal digits makes the whole text invalid, even a blank: "12 " gives no number.
// Callers rely on the empty result to choose their fall-back.
std::optional<std::int32_t> parseWholeNumber(std::string_view s) {
    s = blanks::trimFront(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (!s.empty() && s.front() == '$') {
        auto h = parseHex(s.substr(1));
        if (!h || *h > 0xFFFFFFFFLL) return std::nullopt;
        // The eight digits are taken as a bit pattern, so "$80000005" gives a negative number.
        // This is what lets the hexadecimal colours written by colourText be read back.
        auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(*h));
        // The sign is applied in unsigned arithmetic because negating the smallest 32-bit number
        // would overflow a signed one.
        return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v)) : v;
    }
    // Also catches a sign with nothing after it.
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        // Checking at every digit keeps the sum far below the 64-bit limit, however long the text
        // is. 2147483648 itself passes here because it is valid with a minus sign; the range check
        // below refuses it without one.
        if (v > 2147483648LL) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// Always gives a number: reading stops at the first character that is no digit, no digits at all
// give 0, and too large a value ends at the 32-bit limit. "12abc" gives 12, "abc" gives 0 and
// "-99999999999" gives -2147483648.
std::int32_t leadingDigitsValue(std::string_view s) {
    s = blanks::trimFront(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        // Holding the sum at one above INT32_MAX prevents overflow with long digit strings and
        // still lets a negative value reach INT32_MIN.
        v = std::min<std::int64_t>(v * 10 + (c - '0'), 2147483648LL);
    }
    if (negative) v = -v;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Uses the store's own parser, so decimal values in the table follow the same rules as numbers the
// store parses.
std::optional<double> parseReal(std::string_view s) { return TSettingsStore::ParseFloat(s); }

// Takes one to eight digits in either case, with blanks around them but no sign or prefix. The
// limit of eight keeps the result between 0 and 0xFFFFFFFF, so it is never negative.
std::optional<std::int64_t> parseHex(std::string_view s) {
    std::string_view t = blanks::trim(s);
    if (t.empty() || t.size() > 8) return std::nullopt;
    std::int64_t v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v * 16 + d;
    }
    return v;
}

// Returns the position in kPriorities, so "higher" in any case gives 4. An unknown name gives no
// value and leaves the choice of a fall-back to the caller.
std::optional<std::uint8_t> parsePriority(std::string_view s) {
    for (std::size_t i = 0; i < kPriorities.size(); ++i)
        if (paths::equalsNoCase(s, kPriorities[i])) return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

// A number beyond the list is written as "Normal", so the stored text is one that parsePriority
// can read.
const char* priorityName(std::uint8_t position) {
    return position < kPriorities.size() ? kPriorities[position] : "Normal";
}

// Names are tried first, then numbers: "clRed", "255" and "$000000FF" all give 255.
std::optional<std::int32_t> parseColour(std::string_view s) {
    for (const auto& c : kColourNames)
        if (paths::equalsNoCase(s, c.name)) return static_cast<std::int32_t>(c.value);
    return parseWholeNumber(s);
}

// Prefers a name and otherwise writes $ with eight digits, for instance "$00123456". parseColour
// reads both kinds back to the same number.
std::string colourText(std::int32_t colour) {
    for (const auto& c : kColourNames)
        if (static_cast<std::int32_t>(c.value) == colour) return c.name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(static_cast<std::uint32_t>(colour)));
    return buf;
}

std::string yesNo(bool value) { return value ? "YES" : "NO"; }

// std::to_chars writes a point as the decimal sign whatever the locale, so stored numbers do not
// depend on the user's regional settings. A number too long for the buffer is given as "0".
std::string fixedText(double value, int decimals) {
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "0";
    return std::string(buf, ptr);
}

// ---- the table ---------------------------------------------------------------------------

const std::vector<ValueRow>& valueTable() {
    // Initialised on the first call, which the language makes safe across threads. The vector is
    // not changed afterwards, so references and pointers to its rows stay valid while the program
    // runs.
    static const std::vector<ValueRow> table = buildTable();
    return table;
}

// The pointers lead into the shared table, not to copies. They come in table order, and a group
// without rows gives an empty list.
std::vector<const ValueRow*> rowsOf(Group group) {
    std::vector<const ValueRow*> out;
    for (const auto& r : valueTable())
        if (r.group == group) out.push_back(&r);
    return out;
}

std::string sectionOf(Group group, bool registry) {
    switch (group) {
    case Group::StartUp: return "StartUp";
    case Group::LastConfig: return "LastConfig";
    case Group::ShowTransparent: return "ShowTransparent";
    case Group::Program:
    // Two groups share this section, so erasing it removes the values of both, while saving the
    // rows of one leaves the other's values in place.
    case Group::TariffUpdates: return "PROGRAM";
    case Group::CityWeekend: return "CITY WEEKEND";
    case Group::CityPlus: return "CITY PLUS";
    case Group::Log: return "LOG";
    case Group::Device: return "DEVICE";
    case Group::TelOptions: return "TELOPTIONS";
    case Group::Holiday: return "HOLIDAY";
    case Group::Rabatte: return "RABATTE";
    case Group::ProgParams: return "PROGPARAMS";
    case Group::Discount: return "Discount";
    case Group::StatusColors: return "StatusColors";
    case Group::DialUp: return "DialUpNetworkConnection";
    // The registry has a separate key for NTP, so the section below it is just called Settings; an
    // INI store has only the section name to tell the values apart.
    case Group::NTP: return registry ? "Settings" : "NTP";
    case Group::Toolbars: return "Toolbars";
    case Group::Display: return "DisplaySettings";
    case Group::LCR: return "LCR";
    case Group::Vermittla: return "Vermittla";
    case Group::RASDevice: return "RAS Device";
    case Group::Statistic: return "Statistic";
    }
    return {};
}

std::string formatValue(const ValueRow& row, TIniEntries& ini) { return formatField(row, row.field(ini, row.index)); }

// Works on any field of a matching type, not only on the one the row names, so a value held
// outside the settings object can be formatted under a row's rules.
std::string formatField(const ValueRow& row, const FieldRef& f) {
    const double v = getNumber(f);
    switch (row.form) {
    case Form::YesNo: return yesNo(v != 0);
    case Form::OneZero: return v != 0 ? "1" : "0";
    case Form::Integer: return std::to_string(static_cast<std::int64_t>(v));
    case Form::Real: return fixedText(v, 5);
    case Form::Fixed2: return fixedText(v, 2);
    case Form::Fixed4: return fixedText(v, 4);
    case Form::Text: return textField(f);
    case Form::Hex3: {
        char buf[16];
        // Pads to three digits, so 0x60 is written as "060". Larger numbers take as many digits as
        // they need.
        std::snprintf(buf, sizeof buf, "%03X", static_cast<unsigned>(static_cast<std::int64_t>(v)));
        return buf;
    }
    case Form::Priority: return priorityName(static_cast<std::uint8_t>(v));
    // Rounding matters because fractions are not exact in binary: 0.29 * 100 is slightly below 29,
    // and cutting it would store 28.
    case Form::Percent: return std::to_string(Round(v * 100));
    // The field holds seconds and only whole minutes are stored: 600 gives "10". Seconds beyond a
    // whole minute do not survive a save and a load.
    case Form::Minutes: return std::to_string(Round(v / 60));
    // The blank puts the digit at the fifth character, where convertInto looks for it.
    case Form::ComPort: return "COM " + std::to_string(static_cast<int>(v));
    case Form::Colour: return colourText(static_cast<std::int32_t>(v));
    }
    return {};
}

void applyValue(const ValueRow& row, const std::optional<std::string>& raw, TIniEntries& ini,
                const LoadContext& ctx) {
    // loadRows skips such rows itself, but loadNamedRows comes here directly. The field keeps the
    // value it had.
    if (row.has(rfRegistryOnlyLoad) && !ctx.registry) return;
    convertInto(row, raw, row.field(ini, row.index), ctx);
}

// Writes to any field given, and does so for every input: a text that cannot be converted ends in
// the row's fall-back and is not reported. The only exception is a form outside the enumeration,
// which changes nothing.
void convertInto(const ValueRow& row, const std::optional<std::string>& raw, const FieldRef& f,
                 const LoadContext& ctx) {
    const std::string def = defaultText(row, ctx);
    // A stored empty text without the flag is converted as it stands. RASonCAPITrace, for example,
    // is on when missing but off when stored empty, because an empty text is not "YES".
    const bool useDefault = !raw || (raw->empty() && row.has(rfEmptyIsMissing));
    // Refers to either def or the caller's text without a copy; def must therefore stay a local
    // variable that lives as long as text is used.
    const std::string& text = useDefault ? def : *raw;

    switch (row.form) {
    // Only the exact text "YES" means on; "yes" or "1" gives off, even where the default is on.
    case Form::YesNo: setNumber(f, text == "YES" ? 1 : 0); return;
    case Form::OneZero: {
        bool value;
        // Any whole number other than a plain "1" is off, so "7" and "01" are off. For a text such
        // as "x" the row decides: CurrencyWarning takes its default and is on, ShowConnDiscDlg
        // takes its fixed 0 and is off.
        if (parseWholeNumber(text)) value = text == "1";
        else if (row.notNumber == NotNumber::Value) value = row.notNumberValue != 0;
        else value = def == "1";
        setNumber(f, value ? 1 : 0);
        return;
    }
    case Form::Integer:
    case Form::Hex3: setNumber(f, integerValue(row, text, def)); return;
    // Scaled after the fall-back and range rules, which work in whole percent: "10" gives 0.1.
    case Form::Percent: setNumber(f, integerValue(row, text, def) / 100.0); return;
    case Form::Minutes: setNumber(f, integerValue(row, text, def) * 60.0); return;
    case Form::Real:
    case Form::Fixed2:
    case Form::Fixed4: {
        std::optional<double> d = parseReal(text);
        // Decimal forms do not use leading digits: without a fixed value, any text that cannot be
        // parsed gives the default, or 0 when the default cannot be parsed either.
        if (!d) d = row.notNumber == NotNumber::Value ? row.notNumberValue : parseReal(def).value_or(0);
        // Tested after parsing, so "0", "0.00" and a zero from a fall-back are all treated as
        // missing in an INI store.
        if (row.has(rfIniZeroIsMissing) && !ctx.registry && *d == 0) d = parseReal(def).value_or(0);
        // Only a value of exactly 16 is raised; every other rate is kept. The next save then
        // writes 19.00.
        if (row.has(rfRegistry16To19) && ctx.registry && *d == 16) d = 19;
        setNumber(f, *d);
        return;
    }
    case Form::Text: {
        std::string s = text;
        // The value stays a text and is only checked: "4300x" is replaced by the default, while an
        // accepted text is kept as written, including leading blanks. The check comes first so
        // that it sees the full text, before any cut.
        if (row.has(rfWholeNumberText) && !parseWholeNumber(s)) s = def;
        if (row.maxLength) s = cutCharacters(s, row.maxLength);
        if (row.has(rfUpperFromRegistry) && ctx.registry) s = upperAscii(s);
        textField(f) = std::move(s);
        return;
    }
    // An unknown name gives the row's default, and if that is unknown too, position 3, Normal.
    case Form::Priority: setNumber(f, parsePriority(text).value_or(parsePriority(def).value_or(3))); return;
    case Form::ComPort: {
        // Reads the single digit at the fifth character: "COM 3" gives 3. "COM3" is too short and
        // gives port 1, as does any digit outside 1 to 4.
        int port = (text.size() >= 5 && text[4] >= '0' && text[4] <= '9') ? text[4] - '0' : 0;
        setNumber(f, (port < 1 || port > 4) ? 1 : port);
        return;
    }
    case Form::Colour: {
        auto c = parseColour(text);
        setNumber(f, c ? *c : parseColour(def).value_or(0));
        return;
    }
    }
}

// An empty text is a possible stored value, so the result alone cannot show that a value is
// absent. The store is asked right after the read, before another read can change its answer.
std::optional<std::string> readRaw(TSettingsStore& store, const std::string& name) {
    std::string s = store.ReadString(name, std::string());
    if (store.ValueMissing()) return std::nullopt;
    return s;
}

bool loadRows(Group group, TSettingsStore& store, TIniEntries& ini, const LoadContext& ctx) {
    bool complete = true;
    for (const auto& row : valueTable()) {
        if (row.group != group) continue;
        if (row.has(rfRegistryOnlyLoad) && !ctx.registry) continue;
        std::optional<std::string> raw = readRaw(store, row.name);
        // A missing start-up value is only noted: the row still gets its default and the remaining
        // rows are loaded.
        if (!raw && row.has(rfRequiredForStart)) complete = false;
        applyValue(row, raw, ini, ctx);
    }
    return complete;
}

// The error code is taken straight after the write, so it belongs to this value and not to a later
// one.
bool writeValue(TSettingsStore& store, const std::string& name, const std::string& value) {
    store.WriteString(name, value);
    return store.GetErrorCode() == 0;
}

bool saveRows(Group group, TSettingsStore& store, TIniEntries& ini, bool includeOwnRoutineRows) {
    bool ok = true;
    for (const auto& row : valueTable()) {
        if (row.group != group) continue;
        if (row.has(rfNotInWholeSave) && !includeOwnRoutineRows) continue;
        // The write stands before `&& ok` so that it runs even after an earlier failure; the other
        // way round, the first failed value would stop all later ones from being written.
        ok = writeValue(store, row.writtenName(), formatValue(row, ini)) && ok;
    }
    return ok;
}

// Reads only the named values, in the order given, and leaves the group's other fields alone. A
// name that the group does not have is passed over without notice, and a missing required value is
// not reported as loadRows does.
void loadNamedRows(Group group, std::initializer_list<const char*> names, TSettingsStore& store, TIniEntries& ini,
                   const LoadContext& ctx) {
    for (const char* name : names)
        for (const auto& row : valueTable())
            if (row.group == group && row.name == name) applyValue(row, readRaw(store, row.name), ini, ctx);
}

// Does not look at rfNotInWholeSave, so naming a row such as LastProvider is enough to write it.
// Unknown names are passed over and do not make the result false, so a misspelt name goes
// unnoticed.
bool saveNamedRows(Group group, std::initializer_list<const char*> names, TSettingsStore& store, TIniEntries& ini) {
    bool ok = true;
    for (const char* name : names)
        for (const auto& row : valueTable())
            if (row.group == group && row.name == name)
                ok = writeValue(store, row.writtenName(), formatValue(row, ini)) && ok;
    return ok;
}

} // namespace kalmora::settings
