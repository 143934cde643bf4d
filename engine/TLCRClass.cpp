/*
 * Prices the user's activated routing entries and hands the cheapest one still in the phonebook to
 * the sink. SetActive and the timer tick both end in RefreshDefaultConnection, which takes sorted
 * candidates from BuildCandidates; that in turn pairs FindTemplate with CalcTestCosts for each
 * entry. Shared state is the settings' LCR lists, the timer fields and the providers'
 * CurrentEntry, which a guard object puts back after pricing. The remaining methods edit the LCR
 * lists or turn candidates into text lines and back.
 */
#include "engine/TLCRClass.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "platform/Clock.h"
#include "platform/NameCase.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace {

// Puts the provider tariffs' current entry back when pricing is done, however it ends.
class CurrentProviderGuard {
public:
    // Saves only the pointer, so the entry it points to must outlive the guard. With null
    // providers the guard does nothing at either end.
    explicit CurrentProviderGuard(TProviderClass* p) : p_(p), saved_(p ? p->CurrentEntry : nullptr) {}
    ~CurrentProviderGuard() {
        if (p_) p_->CurrentEntry = saved_;
    }
    // A copy would write the saved pointer back a second time, possibly after someone had chosen
    // another entry.
    CurrentProviderGuard(const CurrentProviderGuard&) = delete;
    CurrentProviderGuard& operator=(const CurrentProviderGuard&) = delete;

private:
    TProviderClass* p_;
    TUserProviderEntry* saved_;
};

// The main window's housekeeping timer is off while candidates are priced, and on again
// afterwards unless a connection is metered.
class HousekeepingPause {
public:
    explicit HousekeepingPause(IShell* shell) : shell_(shell) {
        if (shell_) shell_->SetHousekeepingTimer(false);
    }
    // Metering is asked about at the end, not at the start, so a connection that began during
    // pricing keeps the timer off.
    ~HousekeepingPause() {
        if (shell_ && !shell_->IsMetering()) shell_->SetHousekeepingTimer(true);
    }
    HousekeepingPause(const HousekeepingPause&) = delete;
    HousekeepingPause& operator=(const HousekeepingPause&) = delete;

private:
    IShell* shell_;
};

bool lessNoCase(const std::string& a, const std::string& b) { return names::fold(a) < names::fold(b); }

} // namespace

// The engine, its settings and the sink are borrowed, not owned: the first two must outlive this
// object, and the sink may be null.
TLCRClass::TLCRClass(TCalcFileIO& engine, IDialupDefaultSink* sink) : engine_(engine), ini_(engine.Ini), sink_(sink) {}

TLCRClass::~TLCRClass() = default;

void TLCRClass::setTimer(bool enabled, std::int32_t interval) {
    // An unchanged state tells the shell nothing, which lets SetActive and
    // RefreshDefaultConnection both set the timer without a second callback.
    if (enabled == timerEnabled_ && interval == timerInterval_) return;
    // Both fields are stored before the callback, so a handler that reads TimerEnabled or
    // TimerInterval sees the new values.
    timerEnabled_ = enabled;
    timerInterval_ = interval;
    if (TimerChanged) TimerChanged(enabled, interval);
}

// ---- switching and refresh -----------------------------------------------------------------

void TLCRClass::SetActive(bool on) {
    if (on == Running) return;
    // The check interval is read from the settings here only; later refreshes reuse
    // timerInterval_. Zero or a negative setting falls back to one hour.
    setTimer(false, ini_.DialUp.LCRCheckInterval > 0 ? ini_.DialUp.LCRCheckInterval : kInitialInterval);
    // Running still holds the old state at this point, so the clean-up belongs to the first
    // switch-off, not to switching on.
    if (Running && !Cleaned) {
        Cleaned = true;
        RemoveMissingEntries();
    }
    Running = on;
    if (on) RefreshDefaultConnection();
    // Usually silent after a refresh that has already started the timer. It matters when switching
    // off, and when metering made the refresh leave the timer stopped.
    setTimer(on, timerInterval_);
}

void TLCRClass::RefreshDefaultConnection() {
    setTimer(false, timerInterval_);
    LastDefaultEntry.clear();
    try {
        const std::string user = engine_.LoggedOnUser ? engine_.LoggedOnUser() : std::string();
        const auto candidates = BuildCandidates(user);
        // Candidates arrive cheapest first, so the first one whose number the phonebook holds wins
        // and the loop ends. Numbers and names are parallel lists: a number found at position 2
        // takes names[2], and a position beyond the names moves on to the next candidate.
        if (IPhonebook* book = engine_.Services.phonebook; book && !candidates.empty()) {
            const auto numbers = book->EntryPhoneNumbers();
            const auto names = book->EntryNames();
            for (const auto& c : candidates) {
                auto it = std::find(numbers.begin(), numbers.end(), c.Name);
                if (it == numbers.end()) continue;
                const auto pos = static_cast<std::size_t>(it - numbers.begin());
                if (pos >= names.size()) continue;
                WriteDefaultEntry(names[pos]);
                // Set after the write, so a sink that throws leaves the field empty, as cleared at
                // the start.
                LastDefaultEntry = names[pos];
                break;
            }
        }
    } catch (const std::exception&) {
        // the timer runs on; the next tick tries again
    }
    // Reached after a failed refresh too, since the exception was caught above. Without a shell,
    // nothing counts as metered and the timer restarts.
    IShell* shell = engine_.Services.shell;
    if (!(shell && shell->IsMetering())) {
        ini_.DialUp.LCRActivated = true;
        Running = true;
        setTimer(true, timerInterval_);
    }
}

// ---- candidates ----------------------------------------------------------------------------

bool TLCRClass::FindTemplate(const std::string& number, const std::string& user, TConnectionDefault& record) {
    if (!ini_.UseDefaultsForConnections) return false;
    std::string target = number;
    if (IPhonebook* book = engine_.Services.phonebook) {
        const std::string name = book->EntryNameOfNumber(number);
        if (!name.empty()) target += " - " + name;
    }
    // The new record carries the search key, target and user; the lookup then works on that same
    // record. On false the caller's record has already been overwritten.
    record = NewConnectionDefault(target, user);
    std::int32_t index = -1;
    if (!engine_.FindConnectionDefault(index, record, false)) return false;
    auto v = ConnDef(record);
    if (v.User().empty()) v.SetUser(user);
    return true;
}

std::vector<TLCRCandidate> TLCRClass::BuildCandidates(const std::string& user, std::int32_t duration) {
    // Both guards also run when pricing throws. They end in reverse order: the provider entry is
    // restored first, then the housekeeping timer.
    HousekeepingPause pause(engine_.Services.shell);
    CurrentProviderGuard provider(engine_.Providers);
    std::vector<TLCRCandidate> out;
    for (const TLCRUser& u : ini_.LCR) {
        if (!names::equalNoCase(u.UserName, user) || !u.Entries) continue;
        for (const TLCREntry& e : *u.Entries) {
            if (!e.Active) continue;
            TConnectionDefault record{};
            if (!FindTemplate(e.Name, user, record)) continue;
            double cost = 0;
            CalcTestCosts(record, cost, duration);
            // A cost that is no number (a damaged tariff) ranks last.
            if (std::isnan(cost)) cost = HUGE_VAL;
            out.push_back({cost, e.Priority, e.Name});
        }
    }
    // Costs 0.12 with priority 2, 0.12 with priority 1 and 0.09 with priority 5 come out as 0.09,
    // then priority 1, then priority 2. NaN must be gone by now: it differs from every number yet
    // is never less, which breaks the ordering the sort relies on.
    std::stable_sort(out.begin(), out.end(), [](const TLCRCandidate& a, const TLCRCandidate& b) {
        if (a.Cost != b.Cost) return a.Cost < b.Cost;
        if (a.Priority != b.Priority) return a.Priority < b.Priority;
        return lessNoCase(a.Name, b.Name);
    });
    return out;
}

void TLCRClass::BuildCandidateList(const std::string& user, std::vector<std::string>& list, std::int32_t duration) {
    list.clear();
    for (const auto& c : BuildCandidates(user, duration)) list.push_back(CandidateLine(c));
}

bool TLCRClass::CalcTestCosts(const TConnectionDefault& record, double& cost, std::int32_t duration) {
    const auto rec = ConnDef(record);
    // The setting is in milliseconds and the division drops the remainder: 180000 gives a test
    // call of 180 seconds.
    if (duration < 1) duration = ini_.DialUp.LCRCalcInterval / 1000;
    cost = 0;

    const LocalDateTime now = clock().now();
    const std::int32_t start = now.secondOfDay();
    // Past midnight the end becomes a second of the next day and is smaller than the start. From
    // 23:59:00 (86340) a call of 180 seconds gives 86520, then 121. A single subtraction is made,
    // so the duration must stay below a full day.
    std::int32_t end = start + duration;
    if (end > 86399) end -= 86399; // a test call across midnight lasts one second longer
    char buf[16];
    // Day, month and four-digit year without separators: 5 March 2024 becomes "05032024". The
    // engine's date calls below all take this text.
    std::snprintf(buf, sizeof buf, "%02d%02d%04d", now.day, now.month, now.year);
    const std::string today = buf;
    const std::string tomorrow = engine_.NextDayText(today);
    const std::string user = rec.User();

    // The record's structure and zone; a structure that is not loaded keeps the current zone.
    std::int32_t structure = engine_.StructureIndex(rec.TariffFile());
    // Stays 0, the first zone, when the structure is loaded but none of its zone names matches the
    // record's.
    std::int32_t zone = 0;
    if (structure < 0) {
        if (IMessages* m = engine_.Services.messages)
            m->ProgMsgBox("Der Tarif \"" + rec.TariffFile() +
                              "\" konnte nicht gefunden werden! Überprüfen Sie im Dialog Tarifstrukturen (Menü "
                              "Konfiguration), ob alle benötigten Tarifstrukturen geladen und vorhanden sind!",
                          "", mkFehler, mbOK);
        structure = engine_.CurrentStructure;
        zone = engine_.CurrentZone;
    } else {
        std::vector<std::string> zones;
        engine_.GetZoneNames(rec.TariffFile(), zones);
        const std::string wanted = THelpToolsClass::StripAmpersand(rec.Zone());
        for (std::size_t z = 0; z < zones.size(); ++z)
            if (THelpToolsClass::StripAmpersand(zones[z]) == wanted) {
                zone = static_cast<std::int32_t>(z);
                break;
            }
    }

    // The context: the record's switches and discount values, the settings' zone names.
    ChargeSwitches sw = ChargeSwitches::Of(rec.Has(conndef::OptSofortrabatt), rec.Has(conndef::OptHoliday),
                                           rec.Has(conndef::OptCityWeekend), rec.Has(conndef::OptCityPlus),
                                           ini_.CityWeekend.Zone, ini_.CityPlus.Zone, rec.Has(conndef::OptBundling));
    TariffContext ctx = engine_.MakeTariffContext(sw, user, structure, zone);
    // The fall-back to the current structure may also be out of range, so the index is checked
    // before use.
    if (structure >= 0 && static_cast<std::size_t>(structure) < engine_.Structures.size()) {
        const TPhoneProviderInfo& info = *engine_.Structures[static_cast<std::size_t>(structure)];
        // The context gets its own copy of the holidays and does not depend on the structure's
        // table afterwards.
        ctx.Holidays = std::make_shared<const std::vector<std::string>>(info.Tables.Holidays);
        ctx.DecemberOption = info.FileInfo.CityWeekend24123112 != 0;
    }
    ctx.Discounts.RabatteActive = rec.TenPlusActive();
    ctx.Discounts.RABATT = rec.Rabatt();
    ctx.Discounts.MINUTES = rec.Minutes();
    ctx.Discounts.WDRabatt = rec.WDRabatt();
    ctx.Discounts.WERabatt = rec.WERabatt();
    ctx.Discounts.FDRabatt = rec.FDRabatt();

    // Free provider seconds of today's period and, when tomorrow lies in another, of that one.
    TProviderClass* providers = engine_.Providers;
    // freeNext stays -1 when today and tomorrow share both period and year; freeToday stays 0
    // without providers.
    std::int32_t period = 0, year = 0, nextPeriod = 0, nextYear = 0;
    engine_.GetPeriodOfDate(today, period, year);
    engine_.GetPeriodOfDate(tomorrow, nextPeriod, nextYear);
    std::int32_t freeToday = 0, freeNext = -1;
    if (providers) {
        providers->GetRemainingFreeTime(period, year, user, rec.ProviderIndex(), freeToday, today);
        if (nextPeriod != period || nextYear != year)
            providers->GetRemainingFreeTime(nextPeriod, nextYear, user, rec.ProviderIndex(), freeNext, tomorrow);
    }

    TChargeBandList list;
    ChargeResult result;
    const ChargeRequest request{today, tomorrow, start, end};
    const bool error = rec.Has(conndef::OptCityPlus) ? engine_.CalculateChargeWithAllowance(ctx, request, list, result)
                                                      : engine_.CalculateCharge(ctx, request, list, result);
    cost = result.Amount;
    if (error) return false;

    // Rounds the telephone part alone. The provider total is added afterwards and the sum is not
    // rounded again here.
    cost = engine_.RoundCosts(ctx.StructureIndex, ctx.ZoneIndex, cost);
    if (!providers) return true;
    std::int32_t index = rec.ProviderIndex();
    const int byName = providers->IndexOfProvider(rec.ProviderName());
    // The provider's name outranks the stored index: index 3 with the name found at 5 gives 5. An
    // unknown name keeps a valid index 3, while an invalid index together with an unknown name
    // leaves a negative one for the check below.
    if (!providers->CheckProviderIndex(index) || (byName >= 0 && byName != index)) index = byName;
    if (rec.Has(conndef::OptProvider) && providers->CheckProviderIndex(index)) {
        // Needed besides the guard in BuildCandidates, because this method is public and can be
        // called on its own.
        CurrentProviderGuard keep(providers);
        const TUserProviderEntry* entry = providers->FindUserProvider(user, index);
        const bool bundling = rec.Has(conndef::OptBundling) && entry && entry->DoubleWhenBundled != 0;
        // A provider with a cost limit (any but -1, which means none; 0 caps at nothing) is
        // priced against the month's provider costs so far.
        const double monthCosts =
            providers->GetCostLimit(index) != -1 ? providers->GetMonthValue(period, year, user, -1) : -1;
        double total = 0, single = 0;
        std::int32_t units = 0, freeUsed = 0, freeBeforeMidnight = 0, secondsLeft = 0, percent = 0, bandIndex = -1;
        std::string displayName;
        bool limitReached = false;
        ProviderBandList bands;
        // Only total is used afterwards; the other results are there because the call demands
        // them.
        providers->CalcConnectionCosts(user, today, tomorrow, rec.Has(conndef::OptHoliday), start, end, total, single,
                                       units, index, freeUsed, freeBeforeMidnight, freeToday, freeNext, secondsLeft,
                                       percent, displayName, bundling, monthCosts, limitReached, bands, bandIndex,
                                       false);
        cost += total;
    }
    return true;
}

void TLCRClass::WriteDefaultEntry(const std::string& entryName) {
    if (sink_) sink_->WriteDefaultEntry(entryName);
}

bool TLCRClass::RemoveMissingEntries() {
    // Set before the checks, so a run that returns early also counts and SetActive does not repeat
    // it. Direct calls still do the work.
    Cleaned = true;
    IPhonebook* book = engine_.Services.phonebook;
    if (!book) return false;
    const auto numbers = book->EntryPhoneNumbers();
    // A phonebook that could not be read proves nothing gone: the lists are saved afterwards.
    if (!book->EntriesComplete()) return false;
    const std::string source = book->Source();
    // Entries of unknown origin have an empty Phonebook. An empty source would equal it, and the
    // removal below would take every such entry not listed.
    if (source.empty()) return false;
    const auto listed = [&](const TLCREntry& e) { return std::find(numbers.begin(), numbers.end(), e.Name) != numbers.end(); };
    bool changed = false;
    // Marking comes before removal. With source A, a listed entry without origin becomes A's, an
    // unlisted one of A goes, and an unlisted one of B stays. The removal stands left of the "or"
    // so that it runs even when changed is already true.
    for (TLCRUser& u : ini_.LCR) {
        if (!u.Entries) continue;
        // An entry of unknown origin that this phonebook holds was made from it.
        for (TLCREntry& e : *u.Entries)
            if (e.Phonebook.empty() && listed(e)) {
                e.Phonebook = source;
                changed = true;
            }
        // Only the phonebook an entry was made from proves its connection gone; another one (the
        // fall-back while NetworkManager is silent) knows nothing of it.
        changed = std::erase_if(*u.Entries, [&](const TLCREntry& e) { return e.Phonebook == source && !listed(e); }) > 0 ||
                  changed;
    }
    return changed;
}

// ---- the routing lists -----------------------------------------------------------------------

TLCRUser* TLCRClass::findUser(const std::string& user) {
    // Returns a pointer into the settings' own list, so edits take effect there; use it before
    // users are added or removed.
    for (TLCRUser& u : ini_.LCR)
        if (names::equalNoCase(u.UserName, user)) return &u;
    return nullptr;
}

const TLCRUser* TLCRClass::findUser(const std::string& user) const {
    for (const TLCRUser& u : ini_.LCR)
        if (names::equalNoCase(u.UserName, user)) return &u;
    return nullptr;
}

bool TLCRClass::AddLCREntry(const std::string& user, const TLCREntry& entry) {
    // AddLCREntry and SetLCREntry call each other without looping: each passes on only the case
    // that the other handles itself. Either one therefore adds or replaces.
    if (findUser(user)) return SetLCREntry(user, entry);
    try {
        ini_.LCR.push_back({user, std::vector<TLCREntry>{entry}});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TLCRClass::SetLCREntry(const std::string& user, const TLCREntry& entry) {
    TLCRUser* u = findUser(user);
    if (!u) return AddLCREntry(user, entry);
    try {
        // A user can exist without any entry list; it is created on first use.
        if (!u->Entries) u->Entries.emplace();
        for (TLCREntry& e : *u->Entries)
            if (names::equalNoCase(e.Name, entry.Name)) {
                // Replaces the whole record, including the spelling of the name and the phonebook
                // of origin.
                e = entry;
                return true;
            }
        u->Entries->push_back(entry);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TLCRClass::GetLCREntry(const std::string& user, TLCREntry& entry) const {
    entry.Active = false;
    entry.Priority = 0;
    const TLCRUser* u = findUser(user);
    if (!u || !u->Entries) return false;
    for (const TLCREntry& e : *u->Entries)
        if (names::equalNoCase(e.Name, entry.Name)) {
            // The match ignores case, so the copy could bring in another spelling; the caller's
            // own is put back.
            const std::string name = entry.Name;
            entry = e;
            entry.Name = name;
            return true;
        }
    return false;
}

void TLCRClass::GetOrderedNumbers(const std::string& user, std::vector<std::string>& list) const {
    list.clear();
    const TLCRUser* u = findUser(user);
    if (!u || !u->Entries) return;
    // Sorts a copy, leaving the stored order alone. Equal priorities keep that order, and inactive
    // entries are included, unlike in BuildCandidates.
    std::vector<TLCREntry> entries = *u->Entries;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TLCREntry& a, const TLCREntry& b) { return a.Priority < b.Priority; });
    for (const auto& e : entries) list.push_back(e.Name);
}

// ---- candidate lines -------------------------------------------------------------------------

std::string TLCRClass::CandidateLine(const TLCRCandidate& c) {
    char buf[64];
    // to_chars ignores the locale, so the decimal sign is always a point, and it writes no
    // terminating zero; hence the string is built from the range. Cost 0.25, priority 2 and name
    // 12345 give "0.25", "2" and "12345" with tabs between them.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, c.Cost);
    std::string cost = ec == std::errc() ? std::string(buf, end) : std::string("0");
    return cost + '\t' + std::to_string(c.Priority) + '\t' + c.Name;
}

bool TLCRClass::ParseCandidateLine(const std::string& line, TLCRCandidate& c) {
    const auto t1 = line.find('\t');
    if (t1 == std::string::npos) return false;
    const auto t2 = line.find('\t', t1 + 1);
    if (t2 == std::string::npos) return false;
    double cost = 0;
    std::int32_t priority = 0;
    if (std::from_chars(line.data(), line.data() + t1, cost).ec != std::errc()) return false;
    if (std::from_chars(line.data() + t1 + 1, line.data() + t2, priority).ec != std::errc()) return false;
    // Assigned only after both numbers were read, so a failed parse leaves the caller's candidate
    // untouched. The name is everything after the second tab, further tabs included.
    c = {cost, priority, line.substr(t2 + 1)};
    return true;
}

} // namespace kalmora
