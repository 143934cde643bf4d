// Read-only views of the stored connections: totals per period, year and day, the entry lists
// of the evaluations, the provider's online time of a day; the budget percentages of a year;
// deleting a whole year.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>

#include "engine/TFileIO.h"
#include "engine/TFileIO_DataFile.h"
#include "platform/NumberRules.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* CollectMemoryText =
    "Nicht genügend Speicher, um alle Einträge auszuwerten. Löschen Sie Verbindungen.";

// Empty text counts as not numeric. The plain range test accepts '0' to '9' alone, whatever the
// locale, so a sign or a blank fails too.
bool IsDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "ddmmyyyy" of a day.
std::string DateText(int day, int month, int year) {
    // The year is padded to four places because callers cut the text at fixed positions and
    // compare it with stored dates: day 5, month 3, year 987 gives "05030987".
    std::string y = std::to_string(year);
    if (y.size() < 4) y.insert(0, 4 - y.size(), '0');
    return THelpToolsClass::IntToStr2(day) + THelpToolsClass::IntToStr2(month) + y;
}

} // namespace

// ---- helpers ---------------------------------------------------------------------------------

const std::string* TFileIO::CachedUserName(const std::string& user) {
    // Gives the spelling held in UserCache for a name typed in any case, or nullptr when the
    // loaded cache has no such user. The pointer leads into the cache, so callers copy the text
    // before anything can load the cache again.
    for (const auto& e : *UserCache)
        if (SameNameNoCase(e.Key, user)) return &e.Key;
    return nullptr;
}

bool TFileIO::LoadUsersOfYear(int year) {
    // Any loaded period of the year will do, since the callers take sums over all twelve periods
    // from the user's year record. A period of -1 marks an emptied cache, as DeleteYear leaves it,
    // and forces a load; period 1 then stands for the year.
    if (UserCache->year == year && UserCache->period != -1) return true;
    return LoadUsers(1, year);
}

// Runs visit over a copy of the cached entries, so a visitor may call code that reloads or changes
// EntryCache without upsetting the loop. A visitor ends the walk early by returning false. The
// caller must have loaded the wanted period first.
void TFileIO::WalkCachedEntries(const std::function<bool(const TFileRecordClass&)>& visit) {
    std::vector<TFileRecordClass> copy;
    copy.reserve(static_cast<std::size_t>(EntryCache->records.Count()));
    for (const auto& e : EntryCache->records) copy.push_back(e);
    for (const TFileRecordClass& e : copy)
        if (!visit(e)) break;
}

// ---- totals ----------------------------------------------------------------------------------

bool TFileIO::GetPeriodTotals(int period, int year, const std::string& user, TPeriodCounts& counts,
                              TPeriodSums& sums) {
    // Cleared before the first step that can fail, so a caller that ignores the result sees zeros
    // and not old values.
    counts.fill(0);
    sums.fill(0);
    if (!LoadUsers(period, year)) return false;
    const auto* info = FindCachedUser(user, true);
    if (!info) return false;
    CopyYearTotals(info->record, counts, sums);
    return true;
}

// Adds the durations and units of a period, which are summed entry by entry, to the totals from
// the year record. The entries are loaded with the check switched on, which can correct the stored
// counts; GetYearState relies on this.
bool TFileIO::GetPeriodState(int period, int year, const std::string& user, TPeriodCounts& counts,
                             TPeriodSums& sums, std::int64_t& durations, std::int64_t& units) {
    durations = 0;
    units = 0;
    if (!GetPeriodTotals(period, year, user, counts, sums)) return false;
    // A period outside 1 to 12 has no entries to walk: the totals stand, durations and units stay
    // 0, and the call still succeeds.
    if (period < 1 || period > 12) return true;
    // The entries carry the stored spelling; a name typed in other case must not make the
    // check below find no entries and zero the year record.
    const std::string name = *CachedUserName(user);
    if (!LoadPeriodEntries(name, period, year, counts, sums, true)) return false;
    WalkCachedEntries([&](const TFileRecordClass& e) {
        auto c = Conn(e.record);
        durations += c.Duration();
        units += c.Units();
        return true;
    });
    return true;
}

// Sums counts and charges over the twelve periods of the user's year record. Provider charges are
// not taken from that record but asked month by month from ProviderQueries; without it they stay
// 0.
bool TFileIO::GetYearTotals(const std::string& user, int year, std::int32_t& entries, double& charges,
                            double& providerCharges) {
    entries = 0;
    charges = 0;
    providerCharges = 0;
    if (!LoadUsersOfYear(year)) return false;
    const auto* info = FindCachedUser(user, true);
    if (!info) return false;
    // A copy, not the pointer, because the provider queries below run while the name is still
    // needed and the cache it lies in could change.
    const std::string name = *CachedUserName(user);
    auto y = Year(info->record);
    // Summed in 64 bits and narrowed once at the end, so that adding the periods cannot overflow
    // on the way.
    std::int64_t count = 0;
    for (int p = 1; p <= 12; ++p) {
        count += y.EntryCount(p);
        charges += y.ChargeSum(p);
    }
    entries = static_cast<std::int32_t>(count);
    if (ProviderQueries)
        for (int p = 1; p <= 12; ++p) providerCharges += ProviderQueries->GetMonthValue(p, year, name, -1);
    return true;
}

bool TFileIO::GetYearState(const std::string& user, int year, std::int64_t& entries, std::int64_t& durations,
                           std::int64_t& units, double& charges, double& providerCharges) {
    entries = durations = units = 0;
    charges = providerCharges = 0;
    // Collected in locals and handed out only after every period and the year totals have
    // succeeded; on failure entries, durations and units remain 0.
    std::int64_t d = 0, u = 0;
    for (int p = 1; p <= 12; ++p) {
        TPeriodCounts counts{};
        TPeriodSums sums{};
        std::int64_t pd = 0, pu = 0;
        if (!GetPeriodState(p, year, user, counts, sums, pd, pu)) return false;
        d += pd;
        u += pu;
    }
    // Taken after the periods, so that counts the check has corrected are the ones summed.
    std::int32_t n = 0;
    if (!GetYearTotals(user, year, n, charges, providerCharges)) return false;
    entries = n;
    durations = d;
    units = u;
    return true;
}

// Shared by GetDayCharges and GetPeriodCharges: loads the period the date belongs to, then adds
// connection and provider charges of its entries, either all of them or those of that date. An
// undecodable date or a failed load gives 0, the same as a day without charges.
double TFileIO::ChargesOfDate(const std::string& user, double dateTime, bool wholePeriod) {
    int y = 0, m = 0, d = 0;
    if (!TryDecodeDate(dateTime, y, m, d)) return 0;
    const std::string date = DateText(d, m, y);
    std::int32_t period = 0, year = 0;
    GetPeriodOfDate(date, period, year);
    TPeriodCounts counts{};
    TPeriodSums sums{};
    if (!LoadPeriodEntries(user, period, year, counts, sums, false)) return 0;
    double sum = 0;
    WalkCachedEntries([&](const TFileRecordClass& e) {
        auto c = Conn(e.record);
        if (wholePeriod || c.Date() == date) sum += c.Charge() + c.ProviderCharge();
        return true;
    });
    return sum;
}

double TFileIO::GetDayCharges(const std::string& user, double dateTime) { return ChargesOfDate(user, dateTime, false); }

double TFileIO::GetPeriodCharges(const std::string& user, double dateTime) {
    return ChargesOfDate(user, dateTime, true);
}

// Adds up the seconds a user was online on one day through one provider. Counting stops once the
// total exceeds limit, so a result above limit means "more than allowed" and may not be the full
// time of the day.
std::int64_t TFileIO::GetProviderOnlineTimeOfDay(const std::string& user, const std::string& date, int providerIndex,
                                                 std::int64_t limit) {
    const std::string day = RemoveDateSeparators(date);
    // -1 names no provider: it must not match every entry whose provider is unknown.
    if (!ProviderQueries || providerIndex < 0 || !IsPlausibleEntryDate(day)) return 0;
    std::int32_t period = 0, year = 0;
    GetPeriodOfDate(day, period, year);
    TPeriodCounts counts{};
    TPeriodSums sums{};
    if (!LoadPeriodEntries(user, period, year, counts, sums, false)) return 0;
    std::int64_t total = 0;
    WalkCachedEntries([&](const TFileRecordClass& e) {
        auto c = Conn(e.record);
        if (c.Date() != day) return true;
        const std::string name = c.ProviderName();
        if (name.empty() || ProviderQueries->IndexOfProvider(name) != providerIndex) return true;
        std::int64_t seconds = c.Duration();
        double timing = 0, unitLength = 0;
        ProviderQueries->GetTaktInfo(providerIndex, static_cast<double>(seconds), timing, unitLength);
        // Where the provider has a unit length but no timing, started units count in full: 130
        // seconds at a unit length of 60 become 3 units, 180 seconds. Otherwise the real duration
        // counts.
        if (unitLength > 0 && !(timing > 0))
            seconds = Ceil(std::ceil(static_cast<double>(seconds) / unitLength) * unitLength);
        // A bundled connection counts twice, after rounding: the 180 seconds above become 360.
        total += c.HasFlag(cfIsdnBundling) ? 2 * seconds : seconds;
        return total <= limit;
    });
    return total;
}

// ---- budget percentages ------------------------------------------------------------------------

bool TFileIO::ReadYearSummaries(const std::string& user, int year, std::vector<std::string>& list, bool clearFirst) {
    // Appends twelve percentages, one per period, for a user with at least one usable budget. A
    // missing year file is created first. An unknown user is no failure: the list just gains
    // nothing.
    if (clearFirst) list.clear();
    std::error_code ec;
    if (!fs::exists(YearFilePath(year), ec) && !CreateYearFile(year, "", 1, DefaultRights(), "")) return false;
    auto f = OpenDataFile(YearFilePath(year), Access::Read);
    if (!f) return false;
    TUserYearRecord record{};
    if (FindYearRecord(*f, user, record) < 0) return true;
    auto y = Year(record);
    std::vector<std::string> texts;
    bool anyBudget = false;
    for (int p = 1; p <= 12; ++p) {
        const double budget = y.Budget(p);
        // With a budget of 50 and 20 used, the share is 40 and the text "40". The test for 0 keeps
        // the division from being made without a budget.
        const double share = budget != 0 ? y.BudgetUsed(p) * 100.0 / budget : 0;
        // A division that fails (no budget, or no finite result) gives "0".
        if (budget != 0 && Roundable(share)) {
            texts.push_back(std::to_string(Round(share)));
            anyBudget = true;
        } else {
            texts.push_back("0");
        }
    }
    // A user without any budget adds nothing; the texts of users collected before stay.
    if (anyBudget) list.insert(list.end(), texts.begin(), texts.end());
    return true;
}

// ---- evaluation lists ---------------------------------------------------------------------------

bool TFileIO::CopyPeriodEntries(const std::string& user, int period, int year, const std::string& firstKey,
                                const std::string& lastKey, TEntryList& list) {
    TPeriodCounts counts{};
    TPeriodSums sums{};
    if (!LoadPeriodEntries(user, period, year, counts, sums, false)) return false;
    WalkCachedEntries([&](const TFileRecordClass& e) {
        const std::string key = DateTextToSortKey(Conn(e.record).Date());
        // Both bounds are inclusive. The keys are compared as text, which needs the sortable form
        // from DateTextToSortKey; the stored day-first dates would not compare in time order.
        if (key < firstKey || key > lastKey) return true;
        try {
            list.Add(EntrySortKey(e.record), std::make_unique<TFileRecordClass>(e));
        } catch (const std::bad_alloc&) {
            ShowMessage(CollectMemoryText, mkFehler);
            // Ends the walk, not the method's success: the entries added so far stay in the list
            // and the caller still gets true.
            return false;
        }
        return true;
    });
    return true;
}

// Collects the entries of a calendar month. A period need not match the month, so the neighbouring
// periods are read too and filtered by date. For January 2024 these are period 12 of 2023 and
// period 2 of 2024.
bool TFileIO::CollectEntriesForMonth(const std::string& user, int month, int year, TEntryList& list, int& days,
                                     bool clearFirst) {
    // The fallback for a month outside 1 to 12, which returns true without adding entries, and for
    // a range text whose last day is not numeric.
    days = 30;
    if (clearFirst) list.Clear();
    if (month < 1 || month > 12) return true;
    const std::string range = MonthRangeText(month); // "01MM-DDMM"
    const std::string yearText = DateText(1, 1, year).substr(4);
    // For April 2023 the range "0104-3004" gives "01042023" and "30042023", and days becomes 30.
    // FixLeapDay runs before the day is read, so days follows the adjusted date.
    const std::string first = FixLeapDay(range.substr(0, 4) + yearText);
    const std::string last = FixLeapDay(range.substr(5, 4) + yearText);
    if (IsDigits(last.substr(0, 2))) days = std::stoi(last.substr(0, 2));
    const std::string firstKey = DateTextToSortKey(first), lastKey = DateTextToSortKey(last);

    const int prevPeriod = month == 1 ? 12 : month - 1, prevYear = month == 1 ? year - 1 : year;
    const int nextPeriod = month == 12 ? 1 : month + 1, nextYear = month == 12 ? year + 1 : year;
    // A neighbouring period without a file holds none of the month's entries; reading it would
    // make its files (in December and January, the files of a year without data).
    auto neighbour = [&](int period, int periodYear) {
        std::error_code ec;
        return !fs::exists(PeriodFilePath(period, periodYear), ec) ||
               CopyPeriodEntries(user, period, periodYear, firstKey, lastKey, list);
    };
    if (!CopyPeriodEntries(user, month, year, firstKey, lastKey, list) || !neighbour(prevPeriod, prevYear) ||
        !neighbour(nextPeriod, nextYear))
        return false;
    // Entries arrive in the order own period, previous, next, so the list is in time order only
    // after this.
    list.Sort();
    return true;
}

// Despite its name this gives the entries of a single day: it collects the whole month into a list
// of its own and keeps those whose date matches.
bool TFileIO::CollectPeriodRangeEntries(const std::string& user, int day, int month, int year, TEntryList& list,
                                        bool clearFirst) {
    if (clearFirst) list.Clear();
    TEntryList monthList;
    int days = 0;
    if (!CollectEntriesForMonth(user, month, year, monthList, days, true)) return false;
    const std::string dayKey = DateTextToSortKey(DateText(day, month, year));
    for (int i = 0; i < monthList.Count(); ++i) {
        auto& e = monthList.At(i);
        if (DateTextToSortKey(Conn(e.Object->record).Date()) != dayKey) continue;
        try {
            // The entry object moves to the caller's list, leaving monthList with an empty slot;
            // nothing reads that slot again.
            list.Add(e.Key, std::move(e.Object));
        } catch (const std::bad_alloc&) {
            ShowMessage(CollectMemoryText, mkFehler);
            break;
        }
    }
    list.Sort();
    return true;
}

// ---- year files ---------------------------------------------------------------------------------

bool TFileIO::DeleteYear(const std::string& yearText) {
    // The text becomes part of file names: nothing but four digits.
    if (yearText.size() != 4 || !IsDigits(yearText)) return false;
    const std::string dir = GetDataPath();
    if (InGoneDataFolder(dir)) return false;
    auto remove = [&](const std::string& name) {
        // The error code keeps a missing or locked file from throwing, so the remaining files are
        // still tried.
        std::error_code ec;
        fs::remove(DataFilePath(dir + name), ec);
    };
    for (int p = 1; p <= 12; ++p) {
        // Period 3 of 2024 gives "C032024", with one .dat and one .bak file each.
        const std::string base = "C" + IntToStr2(p) + yearText;
        remove(base + ".dat");
        remove(base + ".bak");
    }
    remove("USR" + yearText + ".dat");
    remove("USR" + yearText + ".bak");

    // Caches of that year would answer from files that are gone.
    const int year = std::stoi(yearText);
    // Setting period to -1 as well makes LoadUsersOfYear load afresh.
    if (UserCache->year == year) UserCache->year = UserCache->period = -1;
    if (EntryCache->year == year) ResetEntryCache(true);

    // The year leaves the list before the settings are saved, so the saved state no longer names
    // it.
    YearList.Remove(year);
    if (SaveSettings) SaveSettings();
    return true;
}

} // namespace kalmora
