/*
 * Turns a raised warning event and its settings into a sound, a filled warning window and, for the
 * budget event, a new margin, without playing or opening anything itself. DecideWarning picks the
 * sound first, then builds the texts of the one page that fits the event. The band functions
 * supply the old and new charge texts for the tariff change, and amounts and durations are
 * formatted by the helper object passed in.
 */
#include "settings/WarningModel.h"

#include <cmath>

#include "platform/NumberRules.h"
#include "settings/THelpToolsClass.h"
#include "settings/TMyTools.h"

namespace kalmora {

namespace {

std::string withPercent(const char* before, std::int64_t percent, const char* after) {
    return std::string(before) + std::to_string(percent) + "%" + after;
}

} // namespace

std::string UnitLengthText(double seconds, const THelpToolsClass& tools) {
    return text::fixedNumber(seconds, 2, tools.Locale.DecimalSeparator);
}

std::string TelephoneBandText(const TelephoneBandTextView& band, const THelpToolsClass& tools) {
    const std::string length = UnitLengthText(band.UnitLength, tools);
    std::string charge;
    // With start units the unit price is not shown. A length of exactly 0 drops the interval as
    // well, so 2 start units and length 0 give "2 Einheit(en)". Without start units the price form
    // is used whatever the length.
    if (band.StartUnits != 0 && band.UnitLength == 0)
        charge = std::to_string(band.StartUnits) + " Einheit(en)";
    else if (band.StartUnits != 0)
        charge = std::to_string(band.StartUnits) + " TE u. á " + length + " Sek.";
    else
        charge = length + " Sek./" + tools.CostText4(band.UnitPrice);
    return charge + " (" + band.Label + ")";
}

// A provider band has no start units, so there is just the price form.
std::string ProviderBandText(const ProviderBandTextView& band, const THelpToolsClass& tools) {
    return UnitLengthText(band.UnitLength, tools) + " Sek./" + tools.CostText4(band.UnitPrice) + " (" +
           band.ProviderName + ")";
}

std::optional<std::string> WarningSound(const TWarningEntry& entry) {
    if (!entry.Active) return std::nullopt;
    return text::charCount(entry.FileName) > 1 ? entry.FileName : std::string(".Default");
}

WarningDecision DecideWarning(int event, const TWarningEntry& entry, std::int32_t extra,
                              const TTariffChangeData* change, double value, std::int32_t currencyBase,
                              const THelpToolsClass& tools) {
    WarningDecision d;
    if (event < 0 || event > kWarnTariffChange) return d;

    // Set before the switch, so that every early return below still hands back the sound; the view
    // is copied into the decision only by the cases that reach their break.
    d.Sound = WarningSound(entry);

    WarningView v;
    v.Event = event;
    switch (event) {
    case kWarnCostLimit:
        // The base is a divisor here, so zero or less means no window. The cast keeps the minor
        // units: 1250 with base 100 becomes 12.5.
        if (!entry.WarnWindow || currencyBase <= 0) return d;
        v.Page = WarningPage::Money;
        v.MoneyLabel = tools.MoneyText(static_cast<double>(entry.Value) / currencyBase);
        break;
    case kWarnUnitLimit:
        if (!entry.WarnWindow) return d;
        v.Page = WarningPage::Unit;
        v.UnitLabel = std::to_string(entry.Value) + " Einheit(en)";
        break;
    case kWarnTimeLimit:
        if (!entry.WarnWindow) return d;
        v.Page = WarningPage::Time;
        v.TimeLabel = tools.HoursText(true, entry.Value);
        break;
    case kWarnProviderFreeTime:
        if (!entry.WarnWindow) return d;
        v.Page = WarningPage::Time;
        v.TimeLabel = tools.HoursText(true, Round(value));
        v.TimeLabel1 = "Von Ihren Providerfreistunden sind nur noch";
        v.TimeLabel2 = "übrig.";
        v.TimeLabel3 = "Nach Ablauf der Freistunden ist die Verbindung kostenpflichtig!";
        v.TimeLabel3TakesFontOfLabel2 = true;
        break;
    case kWarnBudget: {
        if (!entry.WarnWindow) return d;
        // Added in 64 bits so that two large 32-bit values cannot overflow. A threshold of 80 with
        // 10 points above it gives 90.
        const std::int64_t reached = static_cast<std::int64_t>(entry.Value) + extra;
        v.Page = WarningPage::MonthBudget;
        v.WarningMonthBudgetLabel = withPercent("Sie haben soeben ", reached, " des Monatsbudgets überschritten");
        d.BudgetMargin = extra; // set before the window is finished, as the budget layer expects
        v.MonthBudgetValue = tools.MoneyText(value);
        // The margin set above survives this return, whereas a cleared WarnWindow returns before
        // it is set.
        if (reached == 0) return d; // no budget can be derived: no window
        // The amount used is `reached` percent of the whole budget, so 45 at 90 percent means a
        // budget of 50. The first hint is then for 95 percent, which is 47.5.
        const double budget = value * 100.0 / static_cast<double>(reached);
        for (std::size_t i = 0; i < kBudgetSteps.size(); ++i) {
            const std::int64_t p = reached + kBudgetSteps[i];
            v.PercentHints[i] = withPercent("Warnung bei ", p, "\ndes Monatsbudgets\n(ca. ") +
                                tools.MoneyText(static_cast<double>(p) * budget / 100.0) + ").";
        }
        break;
    }
    case kWarnTariffChange: {
        // WarnWindow is not consulted for this event; the window depends on the change data alone.
        if (!change) return d;
        v.Page = WarningPage::TariffChange;
        // Just the pair of the band that changed is read; PhoneBandChange and ProviderBandChange
        // leave the other pair at its defaults.
        const bool provider = change->ProviderChanged != 0;
        const std::string oldText = provider ? ProviderBandText(change->OldProviderBand, tools)
                                             : TelephoneBandText(change->OldPhoneBand, tools);
        const std::string newText = provider ? ProviderBandText(change->NewProviderBand, tools)
                                             : TelephoneBandText(change->NewPhoneBand, tools);
        v.TariffChangeLabel =
            "So eben hat der Tarif gewechselt:\n\nAlte Gebühr: " + oldText + "\n\nNeue Gebühr: " + newText;
        break;
    }
    default:
        return d; // events without a window
    }
    d.Window = std::move(v);
    return d;
}

} // namespace kalmora
