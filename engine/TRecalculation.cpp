// The recalculation of a billing month (see TRecalculation.h).

#include "engine/TRecalculation.h"

#include <algorithm>
#include <exception>

#include "engine/TProviderClass.h"
#include "platform/NumberRules.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace {
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A whole number of 0 or more, as typed.
bool wholeNumber(const std::string& text, std::int32_t& value) {
    // At most nine digits pass, so the largest value, 999999999, fits a 32-bit integer and
    // std::stoi can't throw. Empty text, signs and blanks are refused, and on false `value` keeps
    // what it held.
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return false;
    value = std::stoi(text);
    return true;
}
} // namespace

// A progress sink passed in wins over the engine's own. Both may be null, so progress_ is checked
// before each use.
TRecalculation::TRecalculation(TCalcFileIO& engine, ILeadTimes* leadTimes, IProgress* progress)
    : e_(engine), leadTimes_(leadTimes), progress_(progress ? progress : engine.Services.progress) {}

void TRecalculation::message(const std::string& text, int kind, const std::string& caption) {
    if (e_.Services.messages) e_.Services.messages->ProgMsgBox(text, caption, kind, mbOK);
}

// The NoOwnLeadTime marker, also used when no lead time source is set, falls back to the general
// value Ini.CT. A stored lead time of 0 is therefore kept and not replaced.
std::int32_t TRecalculation::GetEntryLeadTime(const std::string& target, const std::string& user) {
    const std::int32_t lead = leadTimes_ ? leadTimes_->GetLeadTime(target, user) : ILeadTimes::NoOwnLeadTime;
    return lead == ILeadTimes::NoOwnLeadTime ? e_.Ini.CT : lead;
}

// An invalid month or a year of 0 prices nothing and still returns true. False means that run()
// stopped early or threw. The closing steps after the inner block follow in every one of these
// cases, so the busy state, the selected zone and the month view are put right after a failure
// too.
bool TRecalculation::RecalculateMonth(int month, int year) {
    if (progress_) progress_->setPercent(0);
    // Pricing selects a structure and zone in the engine for each entry through HasTarifZone. The
    // user's selection is kept here and selected again at the end.
    const std::string structure = e_.CurrentFileName, zone = e_.CurrentZoneNameStripped;
    if (e_.Services.shell) e_.Services.shell->BeginBusy();
    bool ok = true;
    // A store left open books on top of what the recalculation sets.
    const auto openStore = e_.OpenStoreAccounts();
    {
        // The walk lasts for the inner block only. It has ended, also after a caught exception,
        // before OpenStoreFollows and the view reload run.
        const TFileIO::Walk walk(e_);
        try {
            if (month >= 1 && month <= 12 && year != 0) ok = run(month, year);
        } catch (const std::exception&) {
            message("Während der Neuberechnung trat ein Fehler auf!", mkFehler);
            ok = false;
        }
    }
    if (openStore) e_.OpenStoreFollows(*openStore);
    if (e_.Services.shell) e_.Services.shell->EndBusy();
    // An entry that stops the run on a tariff error, or throws, leaves before its own reset of
    // this counter, so it is cleared here once more.
    e_.NextPeriodCityPlusSeconds = 0;
    if (!structure.empty()) e_.HasTarifZone(structure, zone);
    if (e_.Services.shell) e_.Services.shell->LoadMonthView(false);
    return ok;
}

// Adds up the CityPlus units booked by the month's entries, turns them into seconds and gives
// these back to the balances of this period and, for calls that ran over its end, of the next. It
// must run before the first entry is priced, because recalculate() books each entry's use again.
void TRecalculation::resetCityPlus(int month, int year, const std::string& user) {
    const std::int32_t allowance = e_.Ini.CityPlus.SUMSECONDS;
    std::vector<TFileRecordClass*> entries;
    if (!e_.GetPeriodEntries(user, month, year, entries)) return;
    double usedThis = 0, usedNext = 0;
    for (const TFileRecordClass* holder : entries) {
        auto c = Conn(holder->record);
        const bool labelled = contains(c.BandLabel(), "CityPlus");
        // recalculate() skips entries under this same condition, a CityPlus label with a charge
        // but no CityPlus units. Their use isn't booked again, so it must not be given back.
        if (labelled && c.Charge() != 0 && c.CityPlusUnits() == 0) continue;
        // A labelled entry with no charge and no separate CityPlus count was covered entirely by
        // the allowance, so its whole unit count goes to this period.
        if (labelled && c.CityPlusUnits() == 0) {
            usedThis += c.Units();
        } else if (labelled || (c.HasFlag(cfCityPlus) && c.CityPlusUnits() > 0)) {
            // CityPlusUnits is the total and CityPlusUnitsNext the part of it in the next period:
            // 10 units with 3 in the next give 7 here and 3 there.
            usedThis += c.CityPlusUnits() - c.CityPlusUnitsNext();
            usedNext += c.CityPlusUnitsNext();
        }
    }
    // The balances are kept in seconds: 12 units of 90 seconds give back 1080.
    const double unitLength = e_.GetCityPlusUnitLength();
    if (unitLength > 0) {
        usedThis = Round(usedThis * unitLength);
        usedNext = Round(usedNext * unitLength);
    }
    if (usedThis <= 0 && usedNext <= 0) return;
    // Whatever the month's use took from the balance goes back before it is booked again. With
    // one allowance for all users only this user's use comes back: the others' stays deducted.
    auto giveBack = [&](int period, int periodYear, double used) {
        if (allowance <= 0) return;
        std::int32_t value = allowance;
        // A balance per user simply returns to the full allowance. The shared one rises by this
        // user's use and is capped: with an allowance of 18000, a balance of 12000 and 3000 used,
        // it becomes 15000. A negative balance counts as the full allowance.
        if (e_.Ini.CityPlus.CITYPLUSFORALLUSERS) {
            const std::int32_t now = e_.GetCityPlusValue(period, periodYear, user);
            const double back = (now < 0 ? allowance : now) + std::max(0.0, used);
            value = static_cast<std::int32_t>(std::min<double>(allowance, back));
        }
        e_.SetCityPlusValue(period, periodYear, user, value);
    };
    giveBack(month, year, usedThis);
    if (usedNext > 0) {
        std::int32_t p = 0, y = 0;
        // The next period is found from the day after this one's end date, so periods that don't
        // follow calendar months work as well.
        e_.GetPeriodOfDate(e_.NextDayText(e_.RemoveDateSeparators(e_.GetPeriodEndDate(month, year))), p, y);
        giveBack(p, y, usedNext);
    }
}

// First the balances are restored, then the entries are priced one by one in list order, each
// drawing on what the earlier ones left. A Stop ends the run at once; entries already written stay
// written.
bool TRecalculation::run(int month, int year) {
    const std::string user = e_.LoggedOnUser ? e_.LoggedOnUser() : std::string();
    resetCityPlus(month, year, user);

    // The records are copied out, so the loop doesn't depend on the holders once the entry cache
    // is reset and entries are rewritten.
    std::vector<TConnectionRecord> entries;
    {
        std::vector<TFileRecordClass*> held;
        if (!e_.GetPeriodEntries(user, month, year, held)) return false;
        for (const TFileRecordClass* h : held) entries.push_back(h->record);
        e_.ResetEntryCache(true);
    }

    // Each provider of the user gets its full grant of free time back for this period, as the
    // entries are about to use it up again. The list ends at index -1.
    if (TProviderClass* pv = e_.Providers) {
        const std::string first = e_.RemoveDateSeparators(e_.GetPeriodStartDate(month, year));
        for (int n = 0;; ++n) {
            const int index = pv->GetUserProviderIndex(user, n);
            if (index == -1) break;
            pv->SetPeriodValue(month, year, user, index, pv->GetFreeHours(index, user), first);
        }
    }

    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (progress_) {
            progress_->setPercent(TFileIO::Percent(static_cast<double>(i), 0, static_cast<double>(entries.size())));
            // Messages are pumped at entries 0, 50, 100 and so on, which keeps the window
            // responsive without slowing each step.
            if (i % 50 == 0) progress_->pump();
        }
        // A skipped entry doesn't end the run; only Stop does.
        if (recalculate(entries[i], user) == Outcome::Stop) return false;
    }
    if (progress_) progress_->setPercent(100);
    return true;
}

// Delivers its result through `end` or `lead`; the return value is true on every path. Yes
// lengthens the call, otherwise the user may type another lead time.
bool TRecalculation::askLeadTime(std::int32_t serial, std::int32_t duration, std::int32_t& lead, std::int32_t& end) {
    IMessages* m = e_.Services.messages;
    const std::string s = std::to_string(serial);
    if (m && m->ProgMsgBox("Die Verbindungsdauer des Eintrags " + s +
                               " ist kleiner als die Vereinbarungs-/ Vorlaufphase. Verbindungsdauer um "
                               "Vereinbarungs-/ Vorlaufphase erhöhen?",
                           "", mkWarnung, mbYesNo) == mrYes) {
        // Times are seconds of the day, so the end wraps at midnight: 86390 plus a lead of 20
        // becomes 10.
        end = (end + lead) % 86400;
        return true;
    }
    std::string typed = std::to_string(lead);
    // Asks again until a whole number is typed. Cancelling, or having no InputQuery set, keeps the
    // old lead time. A value still above the duration brings a warning but is accepted.
    while (InputQuery && InputQuery("Vereinbarungs-/ Vorlaufphase", "Vereinbarungs-/ Vorlaufphase in Sekunden:", typed)) {
        std::int32_t value = 0;
        if (!wholeNumber(typed, value)) continue;
        lead = value;
        if (duration < lead)
            message("Die Verbindungsdauer des Eintrags " + s + " ist immernoch kleiner als die Vereinbarungs-/ "
                    "Vorlaufphase!",
                    mkWarnung, "Sie haben die letzte Chance vergeben!");
        break;
    }
    return true;
}

// Prices one entry afresh and writes it back. Skipped leaves the entry as it was; Stop is returned
// when no tariff band fits or the store can't find the entry. `entry` is a copy, so `c` keeps
// giving the old values after the write.
TRecalculation::Outcome TRecalculation::recalculate(const TConnectionRecord& entry, const std::string& user) {
    auto c = Conn(entry);
    const std::string serial = std::to_string(c.Serial());
    TProviderClass* pv = e_.Providers;

    // 1. The provider by its stored name; daily free hours are not priced again.
    const int providerIndex = pv ? pv->IndexOfProvider(c.ProviderName()) : -1;
    if (c.HasFlag(cfProviderCharged) && providerIndex >= 0 && pv->GetFreeHoursPerDay(providerIndex))
        return Outcome::Skipped;
    // 2. CityPlus mixed with another tariff.
    if (contains(c.BandLabel(), "CityPlus") && c.Charge() != 0 && c.CityPlusUnits() == 0) {
        message("Die Neuberechnung des Eintrags " + serial +
                    " ist nicht möglich, da eine Kombination aus CityPlus und einem anderen (normalen) Tarif vorliegt.",
                mkFehler);
        return Outcome::Skipped;
    }
    // 3. Structure and zone.
    const double oldTotal = c.Charge() + c.ProviderCharge();
    std::string zone = c.ZoneName();
    if (zone == "CityCall") zone = "City";
    std::string structure = c.TariffName();
    // An unknown stored structure is replaced by one that has the zone. If there is none, the name
    // is cleared so that the next check catches both failures.
    if (e_.StructureIndex(structure) < 0 && !e_.FindStructureForZone(zone, structure)) structure.clear();
    // This call also selects the structure and zone that the steps below read as CurrentStructure
    // and CurrentZone, so it must come before them.
    if (structure.empty() || !e_.HasTarifZone(structure, zone)) {
        message("Kalmora konnte den verwendeten Telefonanbieter oder Tarifzone nicht finden, der Eintrag " + serial +
                    " wird daher nicht neuberechnet!",
                mkFehler);
        return Outcome::Skipped;
    }
    // 4. Switches.
    const std::string label = c.BandLabel();
    // A special tariff applies only if the zone has such a band now and the entry used it before,
    // shown by its label or its flag.
    const bool cityWeekend = e_.HasWeekendSpecialBand(e_.CurrentStructure, e_.CurrentZone) &&
                             (contains(label, "CityWeekend") || c.HasFlag(cfCityWeekend));
    const bool cityPlus = e_.HasWeekdaySpecialBand(e_.CurrentStructure, e_.CurrentZone) &&
                          (contains(label, "CityPlus") || c.HasFlag(cfCityPlus));
    const bool holiday = c.HasFlag(cfHoliday);
    const bool provider = c.HasFlag(cfProviderCharged);
    const bool twoChannels = c.HasFlag(cfIsdnBundling);
    const bool sofortrabatt = c.HasFlag(cfSofortrabatt) || c.Sofortrabatt() != 0;
    const std::string date = c.Date();
    const std::string nextDate = e_.RemoveDateSeparators(e_.NextDayText(date));
    std::int32_t period = 0, year = 0, nextPeriod = 0, nextYear = 0;
    e_.GetPeriodOfDate(date, period, year);
    e_.GetPeriodOfDate(nextDate, nextPeriod, nextYear);
    const bool nextIsOther = nextPeriod != period || nextYear != year;

    // 5. Free seconds the entry took from the next period go back there: read and written under
    // the provider found by name (the stored index names another provider once the list changed
    // its order), at most its grant.
    if (provider && pv && providerIndex >= 0 && c.FreeSecondsNext() > 0) {
        // run() resets only the recalculated month, so the next period needs this step. With 500
        // seconds left, 200 to return and a grant of 600, it ends at 600.
        std::int32_t left = 0;
        pv->GetRemainingFreeTime(nextPeriod, nextYear, user, providerIndex, left, nextDate);
        const std::int32_t grant = pv->GetFreeHours(providerIndex, user);
        pv->SetPeriodValue(nextPeriod, nextYear, user, providerIndex, std::min(left + c.FreeSecondsNext(), grant),
                           nextDate);
    }
    // 6. Lead time.
    std::int32_t lead = c.LeadTime();
    // 0 means that no lead time was stored. Voice, fax and unknown media stay at 0; others get the
    // one for their target.
    if (lead == 0) {
        const std::string medium = c.Medium();
        if (!contains(medium, "Voice") && !contains(medium, "Unbekannt") && !contains(medium, "Fax"))
            lead = GetEntryLeadTime(c.Target(), user);
    }
    // 7., 8. Holidays of the entry's year; the duration against the lead time.
    int entryYear = 0;
    // The year is read from the fifth character on, as in "24122003". Text that is too short or
    // not numeric leaves it at 0.
    try {
        entryYear = std::stoi(date.substr(4, 4));
    } catch (...) {
    }
    e_.UpdateHolidayYear(entryYear);
    const std::int32_t start = c.Start();
    std::int32_t end = c.End();
    std::int32_t duration = end - start;
    if (duration < 0) duration += 86399;
    if (duration < lead) askLeadTime(c.Serial(), duration, lead, end);

    // 9. Telephone charge.
    TChargeBandList list;
    std::int32_t units = 0, cityPlusUnits = 0, cityWeekendUnits = 0, chargedDuration = 0, cityPlusSeconds = 0;
    std::int32_t bandIndex = -1, restPercent = 0, restSeconds = -99, unitsFirstPeriod = 0;
    double amount = 0, amountOneChannel = 0;
    bool cityPlusInUse = false, periodChanged = false, error = false;
    std::uint8_t flags = 0;
    const std::string& cwZone = e_.Ini.CityWeekend.Zone;
    const std::string& cpZone = e_.Ini.CityPlus.Zone;
    // Only the allowance path fills the CityPlus units, seconds and period split. On the other
    // path they stay 0 or false, so the later CityPlus steps do nothing.
    if (cityPlus) {
        error = e_.CalculateChargeWithAllowance(user, date, nextDate, list, start, end, units, cityPlusUnits,
                                                cityWeekendUnits, chargedDuration, cityPlusSeconds, amount,
                                                amountOneChannel, bandIndex, restPercent, restSeconds, cityPlusInUse,
                                                periodChanged, unitsFirstPeriod, sofortrabatt, holiday, cityWeekend,
                                                cityPlus, cwZone, cpZone, twoChannels);
        flags |= cfCityPlus;
    } else {
        error = e_.CalculateCharge(date, nextDate, list, start, end, units, cityWeekendUnits, chargedDuration, amount,
                                   amountOneChannel, bandIndex, restPercent, restSeconds, sofortrabatt, holiday,
                                   cityWeekend, cityPlus, cwZone, cpZone, twoChannels);
    }
    // 10., 11.
    if (error) {
        message("Für den Bereich " + e_.SecondsToTimeText(true, start) + " - " + e_.SecondsToTimeText(true, end) +
                    " existiert kein gültiger Tarifeintrag. Eintrag wird nicht gespeichert.",
                mkFehler, "Fehler in Tarifstruktur");
        return Outcome::Stop;
    }
    const double charge = e_.RoundCosts(e_.CurrentStructure, e_.CurrentZone, amount);

    // 12. Provider charge.
    double providerCharge = 0, providerSingle = 0;
    std::int32_t providerUnits = 0, freeUsed = 0, beforeMidnight = -1, freeThis = 0, freeNext = -1;
    bool limitReached = false, providerPriced = false;
    std::string displayName;
    if (provider && pv && providerIndex >= 0 && pv->HasUserProvider(user, providerIndex)) {
        pv->GetRemainingFreeTime(period, year, user, providerIndex, freeThis, date);
        if (nextIsOther) pv->GetRemainingFreeTime(nextPeriod, nextYear, user, providerIndex, freeNext, nextDate);
        pv->SelectUserProvider(user, true, providerIndex);
        double monthCosts = -1;
        // The limit is tested against the month's costs without this entry's old charge, or it
        // would count twice: 25 in the month with 5 from this entry gives 20. Without a limit -1
        // is passed.
        if (pv->GetCostLimit(providerIndex) != -1) {
            std::array<double, 12> values{};
            pv->GetMonthValues(period, year, user, values, providerIndex);
            if (period >= 1 && period <= 12) monthCosts = values[static_cast<std::size_t>(period - 1)] - c.ProviderCharge();
        }
        ProviderBandList bands;
        std::int32_t index = providerIndex, providerBand = -1, secondsLeft = -99, percent = 0;
        providerPriced = pv->CalcConnectionCosts(user, date, nextDate, holiday, start, end, providerCharge,
                                                 providerSingle, providerUnits, index, freeUsed, beforeMidnight,
                                                 freeThis, freeNext, secondsLeft, percent, displayName, twoChannels,
                                                 monthCosts, limitReached, bands, providerBand, false);
    }

    // 13. Flags.
    std::int32_t cityPlusUnitsNext = 0;
    if (periodChanged) {
        flags |= cfCityPlusSplit;
        // With 10 CityPlus units, 7 of them in the first period, 3 belong to the next.
        cityPlusUnitsNext = cityPlusUnits - unitsFirstPeriod;
    }
    if (holiday) flags |= cfHoliday;
    if (cityWeekend) flags |= cfCityWeekend;
    const ChargeBand* band =
        bandIndex >= 0 && static_cast<std::size_t>(bandIndex) < list.size() ? list[static_cast<std::size_t>(bandIndex)]
                                                                            : nullptr;
    if (band && band->ConnectPrice > 0) flags |= cfConnectPrice;
    // The flag is decided anew from the result and controls whether the label names the provider
    // and free time is booked below.
    if (provider && (providerUnits > 0 || limitReached)) flags |= cfProviderCharged;
    if (sofortrabatt) flags |= cfSofortrabatt;
    flags |= c.Flags() & cfIsdnBundling;

    // 14. Band label and the provider's free time.
    ConnectionValues v;
    v.bandLabel = band ? band->Label : "N/A";
    if (cityPlusUnits > 0 && !contains(v.bandLabel, "CityPlus")) v.bandLabel += "/CityPlus";
    v.freeSecondsThis = 0;
    v.freeSecondsNext = -1;
    if ((flags & cfProviderCharged) && providerPriced) {
        v.bandLabel += "/" + pv->GetProviderName(providerIndex);
        // Below 1 there is no split at midnight and all free time falls to this period. Otherwise
        // 300 seconds used with 120 before midnight are stored as 120 and 180.
        if (beforeMidnight < 1) {
            v.freeSecondsThis = freeUsed;
        } else {
            v.freeSecondsThis = beforeMidnight;
            v.freeSecondsNext = freeUsed - beforeMidnight;
        }
        // The reduced balance, never below 0, is what the next entry of the run finds.
        pv->SetPeriodValue(period, year, user, providerIndex, std::max(0, freeThis - v.freeSecondsThis), date);
        if (v.freeSecondsNext >= 0 && nextIsOther)
            pv->SetPeriodValue(nextPeriod, nextYear, user, providerIndex, std::max(0, freeNext - v.freeSecondsNext),
                               nextDate);
    }

    // 15. Written back in place.
    v.userName = user;
    v.date = date;
    v.start = start;
    v.end = end;
    v.medium = c.Medium();
    v.units = units + cityPlusUnits;
    v.cityWeekendUnits = cityWeekendUnits;
    v.zoneName = zone;
    v.charge = charge;
    v.cityPlusUnits = cityPlusUnits;
    v.cityPlusUnitsNext = cityPlusUnitsNext;
    v.unspentPercent = restPercent;
    v.flags = flags;
    v.providerCharge = providerCharge;
    v.providerUnits = providerUnits;
    // If the provider wasn't priced, the entry keeps its stored index and name.
    v.providerIndex = providerPriced ? providerIndex : c.ProviderIndex();
    v.providerName = providerPriced ? displayName : c.ProviderName();
    v.leadTime = lead;
    v.sofortrabatt = sofortrabatt ? 1 : 0;
    v.tariffName = structure;
    v.target = c.Target();
    v.categoryId = c.CategoryId();
    TPeriodCounts counts{};
    TPeriodSums sums{};
    bool rebuilt = false;
    // The budget gets only the difference, and only if no rebuild took place: an old total of 1.20
    // and a new one of 1.50 add 0.30.
    const bool changed = e_.ChangeEntry(c.Serial(), user, date, v, counts, sums, rebuilt);
    // 16. - 18.
    if (changed && !rebuilt) e_.AddToBudgetUse(user, date, false, charge + providerCharge - oldTotal);
    // The use that resetCityPlus gave back is deducted again here, only once the entry has been
    // written.
    if (changed && (cityPlusSeconds > 0 || cityPlusUnits > 0))
        for (const auto& v : e_.PlanCityPlusUse(user, date, cityPlusSeconds, cityPlusUnits, unitsFirstPeriod,
                                                periodChanged))
            e_.SetCityPlusValue(v.Period, v.Year, user, v.Value);
    e_.NextPeriodCityPlusSeconds = 0;
    // 19.
    if (!changed) {
        message("Eintrag " + serial + " konnte nicht gespeichert werden. Der Eintrag wurde nicht gefunden.\r"
                "Prüfen Sie die Abrechnungsperioden und führen Sie einen Neuaufbau durch.",
                mkFehler, "Abbruch der Neuberechnung");
        return Outcome::Stop;
    }
    return Outcome::Written;
}

} // namespace kalmora
