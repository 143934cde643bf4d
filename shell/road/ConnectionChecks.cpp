// The main window companion's per-tick work: the warning thresholds of a running connection,
// the budget cut, the day and period sums of the caption text, the current-cost field, the
// window title, the rights check and the hourly chime's schedule.

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QToolBar>

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "components/Panels.h"
#include "components/TColorGauge95.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"
#include "settings/TMyTools.h"
#include "settings/WarningModel.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/AppIdentity.h"
#include "shell/main/MainState.h"
#include "shell/main/RoadTime.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"

namespace kalmora {

namespace {

// A name the registry does not know gives a null action and counts as unchecked, so callers can
// ask for a command without testing whether it exists.
bool checked(ActionRegistry& actions, const char* name) {
    QAction* a = actions.action(name);
    return a && a->isChecked();
}

// A threshold entry that may fire: switched on, a value above 0 and not fired yet.
bool armed(const TWarningEntry& w) { return w.Value > 0 && !w.Warned && w.Active; }

// Marks a remembered band that has not been filled yet. The price is left out of the test, so a
// free band that has a time range or a unit length still counts as seen.
bool emptyBand(const ChargeBand& b) {
    return b.FromSecond == 0 && b.ToSecond == 0 && b.UnitLength == 0 && b.TimeStep == 0;
}
bool emptyLine(const ProviderBand& l) { return l.From == 0 && l.To == 0; }

// The calendar day of a date value (days since 30.12.1899).
LocalDateTime dateOf(double days) {
    // The time fields stay zero; CostToday and CostInPeriod use the result only as a date.
    LocalDateTime t{};
    THelpToolsClass::TryDecodeDate(days, t.year, t.month, t.day);
    return t;
}

TelephoneBandTextView bandView(const ChargeBand& b) { return {b.UnitsAtStart, b.UnitLength, b.UnitPrice, b.Label}; }

} // namespace

// ConnectionRoad::begin calls this for each start it goes on to record, a resumed part included.
// The value -1 means that no unit warning has fired yet, which makes unitEnd keep its entry armed;
// the two flags let BudgetDisconnect tell its outcomes once more for the new connection. The
// Warned marks of the entries are not touched here: begin clears those itself.
void TMainMoreDlgs::ResetConnectionWarnings() {
    LastUnitWarningSeconds = LastProviderUnitWarningSeconds = -1;
    hangUpFailureReported_ = false;
    budgetCutNoticed_ = false;
}

// Three kinds of memory keep a warning from repeating: the Warned mark of each entry, the two
// last-unit members for events 7 and 8, and `seen`, which the caller owns and must hand in again
// on the next call, because it holds the band and the provider line the next comparison is made
// with.
void TMainMoreDlgs::CheckConnectionWarnings(std::int32_t units, std::int32_t seconds, double cost,
                                            std::int32_t tariffUnitLeft, std::int32_t providerUnitLeft,
                                            std::int32_t freeSecondsLeft, std::int32_t bandIndex,
                                            std::int32_t providerLineIndex, const TChargeBandList* bands,
                                            const ProviderBandList* providerLines, SeenBands& seen) {
    auto& warnings = ctx_.ini.Warnings;
    IWarnings* sink = ctx_.engine.Services.warnings;
    // Yields null for an event beyond the end of the list, so a settings list with fewer entries
    // only skips the checks that have no entry.
    auto entry = [&](int event) -> TWarningEntry* {
        return event < static_cast<int>(warnings.size()) ? &warnings[static_cast<std::size_t>(event)] : nullptr;
    };
    auto fire = [&](int event, TWarningEntry& w, double value = 0, const TTariffChangeData* change = nullptr) {
        if (sink) sink->FireWarning(event, 0, change, value);
        // Event 12 is not marked, since one connection can pass through several price changes;
        // there the updated `seen` prevents a repeat. The others are marked even when no sink is
        // bound.
        if (event != 12) w.Warned = true;
    };

    // Cost, units and time reach their thresholds.
    std::int32_t base = ctx_.ini.ExtendedCfg.CURRENCYBASE < 1 ? 100 : ctx_.ini.ExtendedCfg.CURRENCYBASE;
    // The threshold is compared in minor currency units, rounded to the nearest. With a base of
    // 100, a cost of 0.29 may multiply to 28.999..., and rounding makes it 29, so a threshold of
    // 29 fires now and not a tick late.
    const auto minor = static_cast<std::int64_t>(std::llround(cost * base));
    if (auto* w = entry(2); w && armed(*w) && w->Value <= minor) fire(2, *w);
    if (auto* w = entry(3); w && armed(*w) && w->Value <= units) fire(3, *w);
    // The time threshold is left out while the CityPlus switch is on; cost and units above are
    // checked regardless of it.
    if (auto* w = entry(4); w && armed(*w) && !checked(ctx_.actions, "CityPlusTarifverwenden1") && w->Value <= seconds)
        fire(4, *w);

    // The end of a telephone and of a provider unit; a new unit arms the warning again.
    auto unitEnd = [&](int event, std::int32_t left, std::int32_t& last) {
        TWarningEntry* w = entry(event);
        if (!w) return;
        // With a value of 10, the warning fires when 10 seconds are left and `last` becomes 10. At
        // 9 the entry is already marked. When the next unit begins with 60 left, 10 < 60 clears
        // the mark below, and the warning can fire again at 10. A remaining time of -99 never
        // fires.
        if (armed(*w) && left != -99 && w->Value >= left) {
            fire(event, *w);
            last = left;
        }
        if (last < left || last == -1) w->Warned = false;
    };
    unitEnd(7, tariffUnitLeft, LastUnitWarningSeconds);
    unitEnd(8, providerUnitLeft, LastProviderUnitWarningSeconds);

    // The provider's free time runs out.
    if (auto* w = entry(5); w && armed(*w) && freeSecondsLeft > 0 && freeSecondsLeft <= w->Value)
        fire(5, *w, freeSecondsLeft);

    // A change of the telephone band or of the provider line in force.
    TWarningEntry* change = entry(12);
    // This warning needs only its switch: neither its value nor its mark is looked at. While it is
    // off, `seen` is not brought up to date either.
    if (!change || !change->Active) return;
    if (bands && bandIndex >= 0 && static_cast<std::size_t>(bandIndex) < bands->size() && (*bands)[bandIndex]) {
        const ChargeBand& now = *(*bands)[static_cast<std::size_t>(bandIndex)];
        // The first band of a connection is only remembered, as there is nothing to compare it
        // with. After that the price decides: going from 0.06 to another band at 0.06 is silent,
        // going on to 0.12 fires with both bands in the data.
        if (!emptyBand(seen.Band) && now.UnitPrice != seen.Band.UnitPrice) {
            TTariffChangeData data;
            data.OldPhoneBand = bandView(seen.Band);
            data.NewPhoneBand = bandView(now);
            fire(12, *change, 0, &data);
        }
        // Stored after the warning, because the data above still needs the old band. Without this
        // update the same change would fire again on every tick.
        if (emptyBand(seen.Band) || now.UnitPrice != seen.Band.UnitPrice) seen.Band = now;
    }
    if (providerLines && providerLineIndex >= 0 && static_cast<std::size_t>(providerLineIndex) < providerLines->size()) {
        const ProviderBand& now = (*providerLines)[static_cast<std::size_t>(providerLineIndex)];
        // The same rule for the provider: a first line is only remembered, and a new line at an
        // unchanged price is no change.
        if (!emptyLine(seen.Line) && now.UnitPrice != seen.Line.UnitPrice) {
            TTariffChangeData data = ProviderBandChange(seen.Line, now);
            fire(12, *change, 0, &data);
        }
        if (emptyLine(seen.Line) || now.UnitPrice != seen.Line.UnitPrice) seen.Line = now;
    }
}

// Tells whether one of the switched-on limits is reached by the stored sums plus `runningAmount`.
// With `act` false it only answers; with `act` true it also asks the monitor hub to hang up. The
// result speaks of the limit, not of whether the link really went.
bool TMainMoreDlgs::BudgetDisconnect(bool act, double runningAmount) {
    const auto& cfg = ctx_.ini.DialUp;
    if (!cfg.DisconnectBudgetEnabled) return false;
    TCalcFileIO& e = ctx_.engine;
    const std::string& user = ctx_.state.CurrentUser;
    const LocalDateTime now = ctx_.clock.now();
    std::int32_t period = 0, year = 0;
    e.GetPeriodOfDate(road::DateText(now), period, year);
    // Periods count from 1, the arrays from 0: period 3 is slot 2. The clamp keeps the index
    // inside the twelve entries even when the period found lies outside 1 to 12.
    const auto slot = static_cast<std::size_t>(std::clamp(period, 1, 12) - 1);
    // What is stored so far, read from the files; while an operation over the stored
    // connections is under way, as read last plus what the road stored since. Behind the
    // operation a later day starts the day's sum afresh; another period or user is not known
    // until the files can be read again (the next tick after the operation).
    StoredSums& base = storedSums_;
    const std::string date = road::DateText(now);
    if (e.OperationUnderWay()) {
        if (base.user != user || base.period != period || base.year != year) return false;
        if (base.date != date) {
            base.date = date;
            base.today = 0;
        }
    } else {
        // Outside an operation the sums are built anew on every call, and only those whose limit
        // is switched on are read. The user, date and period stored with them let the branch above
        // decide later whether they still apply.
        base = StoredSums{.user = user, .date = date, .period = period, .year = year};
        if (cfg.DiscBudgetOverrun) {
            std::array<double, 12> budgets{}, used{};
            // A negative result means nothing usable was read, so neither figure is taken over.
            if (e.GetBudgets(period, year, user, budgets, used) >= 0) {
                base.budget = budgets[slot];
                base.budgetUsed = used[slot];
            }
        }
        if (cfg.DiscDayRateOverrun) base.today = CostToday(user, road::DaysOf(now));
        if (cfg.DiscMonthRateOverrun) {
            TPeriodCounts counts{};
            TPeriodSums sums{};
            if (e.GetPeriodTotals(period, year, user, counts, sums)) base.inPeriod = sums[slot];
        }
    }
    bool reached = false;
    // A budget of 0 is skipped, which also keeps the division defined. With a budget of 50 and 45
    // used, a running amount of 5 gives exactly 100 percent and counts as reached; 4.99 gives
    // 99.98 and does not.
    if (cfg.DiscBudgetOverrun && base.budget != 0 && base.budgetUsed != 0 &&
        (base.budgetUsed + runningAmount) * 100 / base.budget >= 100)
        reached = true;
    if (cfg.DiscDayRateOverrun && base.today + runningAmount >= cfg.DiscDayOverrunRate) reached = true;
    if (cfg.DiscMonthRateOverrun) {
        // The provider's share is fetched separately here, because `inPeriod` is kept without it;
        // adding it there as well would count it twice.
        double total = runningAmount + base.inPeriod;
        if (e.Providers) {
            std::array<double, 12> values{};
            e.Providers->GetMonthValues(period, year, user, values, -1);
            total += values[slot];
        }
        if (total >= cfg.DiscMonthOverrunRate) reached = true;
    }
    if (reached && act) {
        IMonitorHub* hub = ctx_.monitors.hub;
        // The notice follows the hang-up's outcome: the link went, or it stays. The budget asks
        // on every tick while it is reached; each is told once per connection.
        const std::weak_ptr<bool> alive = alive_;
        // The hub may report the outcome after this call has returned, so the callback captures by
        // value and first checks that the object still exists. The exchanged flags make each of
        // the two messages appear once, until ResetConnectionWarnings clears them.
        auto told = [this, alive](bool ended) {
            if (alive.expired()) return;
            if (ended) {
                if (!std::exchange(budgetCutNoticed_, true))
                    main_.BudgetCutNotice("Trennung der Verbindung",
                                          "Die Verbindung wurde getrennt, da die eingestellte Budgethöhe bzw. Tages-/"
                                          "Monatsgebühren überschritten wurde. Sie können diese Funktion deaktivieren, "
                                          "in dem Sie im Menü DFÜ-Netzwerk \"Automatische Trennung einrichten\" "
                                          "wählen.");
            } else if (!std::exchange(hangUpFailureReported_, true)) {
                ctx_.messages.ProgMsgBox("Das Budget wurde überschritten und die Verbindung soll getrennt werden aber "
                                         "Kalmora konnte die Verbindung nicht trennen.",
                                         "", mkFehler, mbOK);
            }
        };
        // Without a hub, without a link, or when the hub does not take the request, the failure is
        // told right here. Otherwise the message waits for the callback.
        if (!(hub && hub->IsConnected() && hub->HangUp(told))) told(false);
    }
    return reached;
}

// Kept under user and day, so a sum of yesterday is not returned for today while the files cannot
// be read.
double TMainMoreDlgs::CostToday(const std::string& user, double date) {
    return lastRead(lastToday_, user, road::DateText(dateOf(date)),
                    [&] { return ctx_.engine.GetDayCharges(user, date); });
}

// Kept under user and period instead of the day: two days of the same period share one kept sum,
// and a new day does not reset it.
double TMainMoreDlgs::CostInPeriod(const std::string& user, double date) {
    return lastRead(lastInPeriod_, user, periodKey(road::DateText(dateOf(date))),
                    [&] { return ctx_.engine.GetPeriodCharges(user, date); });
}

// Gives for example "3/2024". The year belongs to the key because period numbers repeat every
// year.
std::string TMainMoreDlgs::periodKey(const std::string& date) {
    std::int32_t period = 0, year = 0;
    ctx_.engine.GetPeriodOfDate(date, period, year);
    return std::to_string(period) + "/" + std::to_string(year);
}

// Outside an operation `read` runs on every call, so `last` saves no work: it is the fallback for
// the time when reading is not allowed, and addToKeptSums keeps it current meanwhile.
double TMainMoreDlgs::lastRead(LastSum& last, const std::string& user, const std::string& key,
                               const std::function<double()>& read) {
    // While an operation over the stored connections is under way the sum read last stands (with
    // what the road stored since): a read now would replace the entries the operation holds.
    if (ctx_.engine.OperationUnderWay()) {
        if (last.user != user || last.key != key) last = LastSum{user, key, 0}; // afresh
        return last.value;
    }
    double value = 0;
    try {
        value = read();
    } catch (const std::exception&) {
        // A failed read shows as 0 and is also kept as 0, so the caption text goes on without an
        // error reaching the tick.
        value = 0;
    }
    last = LastSum{user, key, value};
    return value;
}

// Runs from the booking's callback at the moment the record is stored. For a changed entry the old
// amounts are taken out first, under their own date: replacing 1.50 by 2.00 on the same day raises
// that day by 0.50, while a record moved to another day leaves the old one.
void TMainMoreDlgs::ConnectionStored(const StoredCharges& stored) {
    // A changed entry: what the sums counted of its old record leaves them.
    if (stored.Replaced)
        addToKeptSums(stored.User, stored.Replaced->Date, -stored.Replaced->Charge, -stored.Replaced->ProviderCharge);
    addToKeptSums(stored.User, stored.Date, stored.Charge, stored.ProviderCharge);
    StoredSums& base = storedSums_;
    // The booking delivers the new total of the budget, not a difference, so it is assigned;
    // adding it would count earlier connections again.
    if (stored.Budget && base.user == stored.User && stored.Budget->Period == base.period &&
        stored.Budget->Year == base.year)
        base.budgetUsed = stored.Budget->Used;
}

void TMainMoreDlgs::addToKeptSums(const std::string& user, const std::string& date, double charge,
                                  double providerCharge) {
    // The sums are keyed by dates in the form road::DateText gives; a date with separators would
    // match none of them.
    const std::string day = ctx_.engine.RemoveDateSeparators(date);
    const double amount = charge + providerCharge;
    if (lastToday_.user == user && lastToday_.key == day) lastToday_.value += amount;
    if (lastInPeriod_.user == user && lastInPeriod_.key == periodKey(day)) lastInPeriod_.value += amount;
    StoredSums& base = storedSums_;
    if (base.user != user) return;
    // The day's sum takes both charges, the period's only the telephone charge. A record with 1.00
    // and 0.50 from the provider adds 1.50 to the day and 1.00 to the period.
    if (base.date == day) base.today += amount;
    std::int32_t period = 0, year = 0;
    ctx_.engine.GetPeriodOfDate(day, period, year);
    if (base.period == period && base.year == year)
        base.inPeriod += charge; // the provider's month costs are read at every tick
}

// Shows the price for `moment`, or for the present when it is 0 or below or cannot be decoded. All
// texts are worked out first and set together at the end, so an exception on the way leaves the
// labels and the title as they were.
void TMainMoreDlgs::UpdateCostText(double moment) {
    TCalcFileIO& e = ctx_.engine;
    const auto& ini = ctx_.ini;
    LocalDateTime now = ctx_.clock.now();
    if (moment > 0) {
        int y = 0, m = 0, d = 0;
        if (THelpToolsClass::TryDecodeDate(moment, y, m, d)) {
            // The fraction of the day becomes whole seconds: 0.5 gives 43200, which is 12:00:00.
            // The remainder keeps a fraction that rounds up to 86400 from giving an hour of 24.
            const auto second = static_cast<int>(std::lround((moment - std::floor(moment)) * 86400)) % 86400;
            now = LocalDateTime{y, m, d, second / 3600, second / 60 % 60, second % 60, 0};
        }
    }
    const bool holiday = checked(ctx_.actions, "gesetzlicherFeiertag1");
    const bool cityWeekend = checked(ctx_.actions, "CityWeekendTarifverwenden1");
    const bool cityPlus = checked(ctx_.actions, "CityPlusTarifverwenden1");
    const int factor = checked(ctx_.actions, "ISDNDoubleMenuItem1") ? 2 : 1;
    std::string caption = "aktuelles Verbindungsentgelt", text, hint;
    // The provider view while the provider button is down (and may be used).
    QAbstractButton* providerButton = ctx_.main.findChild<QAbstractButton*>(QStringLiteral("MBtn1"));
    if (providerButton && providerButton->isChecked() && providerButton->isEnabled()) {
        try {
            ProviderCostText(now, caption, text, hint);
        } catch (const std::exception&) {
            return;
        }
        ctx_.main.CostTextLabel->setText(toQ(text));
        ctx_.main.CostTextLabel->setToolTip(toQ(hint));
        ctx_.main.CRateTimeinfoLabel->setText(toQ(caption));
        UpdateTitle();
        return;
    }
    // A provider button that is down but disabled is let up, so that it agrees with the telephone
    // price shown from here on.
    if (providerButton && providerButton->isChecked()) providerButton->setChecked(false);
    try {
        e.UpdateCityPlusPeriod();
        TChargeBandList list;
        bool isHoliday = false, isWeekend = false, cityPlusInUse = false;
        e.BuildDayTariffList(list, isHoliday, isWeekend, cityPlusInUse, CityPlusSecondsUsed, holiday, cityWeekend,
                             cityPlus, ini.CityWeekend.Zone, ini.CityPlus.Zone);
        double discount = 0;
        const std::int32_t index = e.FindTariffInterval(list, now.secondOfDay(), road::DateText(now), isHoliday,
                                                        isWeekend, ini.SRACTIVE, cityWeekend, cityPlus, discount);
        // Stands in when no interval fits: the label reads "Unbekannt", and the discount is
        // dropped because it would belong to no band.
        ChargeBand band;
        band.Label = "Unbekannt";
        if (index >= 0 && static_cast<std::size_t>(index) < list.size() && list[static_cast<std::size_t>(index)])
            band = *list[static_cast<std::size_t>(index)];
        else
            discount = 0;
        const std::string length = text::fixedNumber(band.UnitLength, 2, e.Locale.DecimalSeparator);
        // Three forms of the price: units at the start plus a unit length, units at the start
        // alone, or a length with its price. Doubling applies to units, price and discount alike:
        // 0.06 with a discount of 0.01 becomes 0.12 - 0.02 = 0.10.
        if (band.UnitLength != 0 && band.UnitsAtStart != 0)
            text = std::to_string(band.UnitsAtStart * factor) + " TE u. á " + length + " Sek.";
        else if (band.UnitsAtStart != 0)
            text = std::to_string(band.UnitsAtStart * factor) + " Einheit(en)";
        else
            text = length + " Sek./" + e.CostText4(band.UnitPrice * factor - factor * discount);
        hint = band.Label;
        // A CityPlus allowance replaces the price only when the tariff file and zone in use are
        // the ones it was set up for. A balance of 3600 seconds with 600 used by the running
        // connection shows the duration of 3000 seconds.
        if (ini.CityPlus.ACTIVE && cityPlusInUse && e.CurrentFileName == ini.CityPlus.PhoneProviderFileName &&
            ini.CityPlus.Zone == e.CurrentZoneNameStripped) {
            const std::int32_t balance = e.GetCityPlusBalance(ctx_.state.CurrentUser, road::DateText(now));
            if (balance > 0) {
                caption = "CityPlus übrig";
                text = e.DurationText(balance - CityPlusSecondsUsed);
                hint = "CityPlus";
            }
        }
    } catch (const std::exception&) {
        // the field keeps its last text
        return;
    }
    ctx_.main.CostTextLabel->setText(toQ(text));
    ctx_.main.CostTextLabel->setToolTip(toQ(hint));
    ctx_.main.CRateTimeinfoLabel->setText(toQ(caption));
    UpdateTitle();
}

void TMainMoreDlgs::ProviderCostText(const LocalDateTime& now, std::string& caption, std::string& text,
                                     std::string& hint) {
    TCalcFileIO& e = ctx_.engine;
    const std::string& user = ctx_.state.CurrentUser;
    TProviderClass* providers = e.Providers;
    const TUserProviderEntry* entry = providers ? providers->CurrentEntry : nullptr;
    const std::string date = road::DateText(now);
    std::int32_t period = 0, year = 0;
    e.GetPeriodOfDate(date, period, year);
    // Free time left in today's period, less what the running connection has used of it.
    std::int32_t left = 0;
    if (entry) {
        providers->GetRemainingFreeTime(period, year, user, entry->ProviderIndex, left, date);
        // -1 means that no remaining time is recorded, so the full allowance is taken instead.
        if (left == -1) left = providers->GetFreeHours(entry->ProviderIndex, user);
    }
    left -= main_.ProviderFreeSecondsUsed();
    // Without a provider entry `left` starts at 0 and the charges are shown. With 1200 seconds
    // left and 1195 used, 5 are still shown as free; at 1200 used the tariff text takes over.
    if (left < 1) {
        caption = "Providergebühren";
        text.clear();
        if (providers) providers->GetTariffText(user, ctx_.ini.ISDNDouble, road::DaysOf(now), text);
    } else {
        caption = "Providerfreistunden";
        text = e.DurationText(left) + " übrig";
    }
    hint = entry ? entry->ProviderName : "";
}

// Uses the present time even when UpdateCostText was asked for another moment.
void TMainMoreDlgs::UpdateTitle() {
    if (!ctx_.ini.DATETIME) return;
    const LocalDateTime now = ctx_.clock.now();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d  %02d:%02d:%02d", now.day, now.month, now.year, now.hour,
                  now.minute, now.second);
    ctx_.main.setWindowTitle(QString::fromUtf8(app::kProductTitle) + QStringLiteral(" [ ") + QString::fromUtf8(buf) +
                             QStringLiteral(" ]"));
}

void TMainMoreDlgs::CheckToolbarAction() {
    QAction* a = ctx_.actions.action("MainMenuToolbar1Active");
    // isHidden tells whether the toolbar itself was hidden. isVisible would also be false while
    // the main window is in the tray, and the switch would then go off with the toolbar still
    // wanted.
    if (a && ctx_.main.ToolBar1) a->setChecked(!ctx_.main.ToolBar1->isHidden());
}

// The refusal is told here, so a caller only has to stop when the result is false.
bool CheckUserRight(ShellContext& ctx, int right) {
    if (ctx.engine.UserHasRight(ctx.state.CurrentUser, right)) return true;
    ctx.messages.ProgMsgBox("Sie verfügen nicht über die erforderlichen Rechte zur Ausführung dieser "
                            "Programmfunktion!",
                            "Fehlende Rechte", mkFehler, mbOK);
    return false;
}

bool TMainMoreDlgs::CheckUserRight(int right) { return kalmora::CheckUserRight(ctx_, right); }

namespace {
// The six "StatusColors" values on a three-colour display; colours are stored as 0x00BBGGRR.
template <class Display>
void applyStatusColours(Display& d, const TStatusColors& s) {
    auto colour = [](std::int32_t c) { return ColorOfStored(c); };
    d.SetBarColorLeft(colour(s.ColorLeft));
    d.SetBarColorMiddle(colour(s.ColorMiddle));
    d.SetBarColorRight(colour(s.ColorRight));
    // A copy of the present palette is changed and set back, so the roles other than the text
    // colour keep their values.
    QPalette palette = d.palette();
    palette.setColor(QPalette::WindowText, colour(s.FontColor));
    d.setPalette(palette);
    d.SetValueLeft(s.ValueLeft);
    d.SetValueMiddle(s.ValueMiddle);
}
} // namespace

void TMainMoreDlgs::SetupStatusMeter(TColorGauge95& gauge) { applyStatusColours(gauge, ctx_.ini.StatusColors); }

void TMainMoreDlgs::SetupStatusMeter(TColorStatusMeter& meter) { applyStatusColours(meter, ctx_.ini.StatusColors); }

void TMainMoreDlgs::ScheduleNextHourAlarm(double moment) {
    int y = 0, m = 0, d = 0;
    double day = 0;
    // Decoding and encoding again drops the time of day, which leaves `day` at the moment's
    // midnight. If either step fails, the alarm is set to the present.
    if (!THelpToolsClass::TryDecodeDate(moment, y, m, d) || !THelpToolsClass::TryEncodeDate(y, m, d, day)) {
        NextHourAlarm = road::DaysOf(ctx_.clock.now());
        return;
    }
    // The hour of the moment, rounded down to whole milliseconds so that 10:00:00 gives 11:00.
    const double ms = std::floor((moment - day) * 86400000.0 + 0.5);
    const int hour = static_cast<int>(ms / 3600000.0);
    // At 23:30 the next hour would be 24, so the alarm falls on midnight of the following day; at
    // 10:15 it is day + 11/24.
    NextHourAlarm = hour + 1 >= 24 ? day + 1 : day + (hour + 1) / 24.0;
}

} // namespace kalmora
