#pragma once
// What a raised warning does: which sound plays, which page of the warning window opens and
// with which texts. Plain decisions; FireWarning carries them out and the window shows them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "settings/TelTypes.h"

namespace kalmora {
class THelpToolsClass;
}

namespace kalmora {

inline constexpr int kWarnConnectionStart = 0;
inline constexpr int kWarnConnectionEnd = 1;
inline constexpr int kWarnCostLimit = 2;
inline constexpr int kWarnUnitLimit = 3;
inline constexpr int kWarnTimeLimit = 4;
inline constexpr int kWarnProviderFreeTime = 5;
inline constexpr int kWarnBudget = 6;
inline constexpr int kWarnPhoneUnitEnd = 7;
inline constexpr int kWarnProviderUnitEnd = 8;
inline constexpr int kWarnNewMail = 9;
inline constexpr int kWarnUpdates = 10;
inline constexpr int kWarnHourlyChime = 11;
inline constexpr int kWarnTariffChange = 12;

// The pages of the warning window.
enum class WarningPage : int { Money = 0, Unit = 1, Time = 2, MonthBudget = 3, TariffChange = 4 };

// The percentage steps of the budget page's buttons, in the order of the buttons after
// "Warnung ausschalten.".
inline constexpr std::array<int, 4> kBudgetSteps{5, 10, 15, 20};

// The texts of one warning window. The fixed texts of each page belong to the window.
struct WarningView {
    int Event = 0;
    WarningPage Page = WarningPage::Money;
    std::string MoneyLabel;                  // page "Money"
    std::string UnitLabel;                   // page "Unit"
    std::string TimeLabel;                   // page "Time"
    std::string TimeLabel1 = "Sie haben soeben die Verbindungszeit von";
    std::string TimeLabel2 = "überschritten.";
    std::string TimeLabel3 = "Sie sollten die Verbindung jetzt beenden!";
    bool TimeLabel3TakesFontOfLabel2 = false; // the free-time wording is not the warning's red line
    std::string WarningMonthBudgetLabel;     // page "MonthBudget"
    std::string MonthBudgetValue;
    std::array<std::string, 4> PercentHints; // hints of "+5%", "+10%", "+15%", "+20%"
    std::string TariffChangeLabel;           // page "TariffChange"
};

// The charge figures of one telephone time band as the tariff-change text needs them.
struct TelephoneBandTextView {
    std::int32_t StartUnits = 0; // units charged at the start
    double UnitLength = 0;       // seconds
    double UnitPrice = 0;        // price per unit
    std::string Label;
};
// The same for one provider time band.
struct ProviderBandTextView {
    double UnitLength = 0;
    double UnitPrice = 0;
    std::string ProviderName;
};

// What the per-tick check hands over with the tariff-change event: the band before and after
// the change, for the telephone and for the provider; `ProviderChanged` 0 when the telephone
// band changed, 1 when the provider band changed. The checker zero-fills it first.
struct TTariffChangeData {
    TelephoneBandTextView OldPhoneBand, NewPhoneBand;
    ProviderBandTextView OldProviderBand, NewProviderBand;
    std::uint8_t ProviderChanged = 0;
};

// The band figures of a telephone band record (TTariffBandRecord) and of a provider band
// (ProviderBand), for the per-tick check that builds the tariff-change data.
template <class TariffBand>
TelephoneBandTextView TelephoneBandView(const TariffBand& band) {
    return {band.StartUnits(), band.UnitLength(), band.UnitPrice(), band.Label()};
}
template <class ProviderBandRecord>
ProviderBandTextView ProviderBandView(const ProviderBandRecord& band) {
    return {band.UnitLength, band.UnitPrice, band.ProviderName};
}
// The tariff-change data for a change of the telephone band, and of the provider band.
template <class TariffBand>
TTariffChangeData PhoneBandChange(const TariffBand& before, const TariffBand& after) {
    TTariffChangeData d;
    d.OldPhoneBand = TelephoneBandView(before);
    d.NewPhoneBand = TelephoneBandView(after);
    return d;
}
template <class ProviderBandRecord>
TTariffChangeData ProviderBandChange(const ProviderBandRecord& before, const ProviderBandRecord& after) {
    TTariffChangeData d;
    d.OldProviderBand = ProviderBandView(before);
    d.NewProviderBand = ProviderBandView(after);
    d.ProviderChanged = 1;
    return d;
}

// The unit length written with two decimals and the locale's decimal separator ("60,00").
std::string UnitLengthText(double seconds, const THelpToolsClass& tools);
// "1 TE u. á 60,00 Sek. (Label)", "2 Einheit(en) (Label)" or "90,00 Sek./0,0620 € (Label)".
std::string TelephoneBandText(const TelephoneBandTextView& band, const THelpToolsClass& tools);
// "60,00 Sek./0,0100 € (Provider)".
std::string ProviderBandText(const ProviderBandTextView& band, const THelpToolsClass& tools);

// The sound of an event: none when it is switched off; its file when the name is longer than
// one character; otherwise the desktop's default sound ".Default".
std::optional<std::string> WarningSound(const TWarningEntry& entry);

// Everything a raised event asks for.
struct WarningDecision {
    std::optional<std::string> Sound;        // what the sound player gets (a file, or ".Default")
    std::optional<WarningView> Window;       // a warning window to open
    std::optional<std::int32_t> BudgetMargin; // the budget layer's new warning margin (event 6)
};

// The decision for `event` (0..12) with its settings entry. `extra` is used by event 6
// (percentage points above the threshold), `value` by event 5 (seconds of free time left) and
// event 6 (amount used), `change` by event 12. An event outside 0..12 decides nothing. A window
// that cannot be prepared (missing tariff-change data, no currency base, a budget threshold of 0)
// is left out; the sound stays.
// The money and duration texts are the helpers' (MoneyText, HoursText, CostText4) in their locale.
WarningDecision DecideWarning(int event, const TWarningEntry& entry, std::int32_t extra,
                              const TTariffChangeData* change, double value, std::int32_t currencyBase,
                              const THelpToolsClass& tools);

} // namespace kalmora
