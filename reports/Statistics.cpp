/*
 * Computes the figures behind the statistics charts by walking the connection records of a year,
 * month or day and summing them per time slot, per group or as a whole. ComputeStatistic resolves
 * the users and the slot range, then hands over to the method of Run that serves the variant; its
 * results gather in one StatisticResult. Records come through IStatisticSource, which
 * EngineStatisticSource implements over the period files. That source keeps loaded files between
 * the calls of one run, and EndRun must release them at its end. A read that throws makes the run
 * Failed, though the slot variants keep the slots summed so far.
 */
#include "reports/Statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <tuple>
#include <stdexcept>

#include "engine/ConnectionRecord.h"
#include "engine/PeriodFileImage.h"
#include "engine/TFileIO.h"
#include "platform/Cp1252.h"
#include "platform/NameCase.h"
#include "reports/ReportText.h"

namespace kalmora::reports {

// Both values are seconds of a day, so a negative difference means that the day changed: start
// 86340 and end 60 give 120 seconds, or 2 minutes. Only one midnight can be recognised. The minute
// bit is tested before the hour bit, and with neither set the result is in seconds.
double ConnectionSeconds(std::int32_t endSecond, std::int32_t startSecond, int units) {
    double d = static_cast<double>(endSecond) - static_cast<double>(startSecond);
    if (d < 0) d += 86400; // passed midnight
    if (units & UnitMinutes) return d / 60;
    if (units & UnitHours) return d / 3600;
    return d;
}

// Names that fold to the same text share one entry, which shows the spelling met first, and
// entries keep the order of first appearance. items_.size() is read before the insertion, so it is
// the place the new entry will take. Callers fetch the reference anew for each record instead of
// holding it across further insertions.
TStatisticValues& StatisticGroups::operator[](const std::string& name) {
    auto [it, added] = index_.try_emplace(names::fold(name), items_.size());
    if (added) items_.emplace_back(name, TStatisticValues{});
    return items_[it->second].second;
}

bool IsPieVariant(int variant) { return variant == 3 || variant == 6 || variant == 10; }

// Maps an unknown sub-variant to the default of its variant, so later code may rely on the listed
// values. Variant 5 has three families of three: 977 to 979 for both times, 987 to 989 for
// provider time and 997 to 999 for phone time. Variants without sub-variants give -1.
int EffectiveSubVariant(int variant, int sub) {
    switch (variant) {
    case 3: return sub == 798 ? 798 : 799;
    case 5: return (sub >= 977 && sub <= 979) || (sub >= 987 && sub <= 989) || (sub >= 997 && sub <= 999) ? sub : 999;
    case 6: return sub >= 896 && sub <= 899 ? sub : 899;
    case 10: return sub >= 693 && sub <= 699 ? sub : 699;
    case 11: return sub == 501 ? 501 : 502;
    default: return -1;
    }
}

namespace {

int unitOfTimeVariant(int sub) {
    // The last digit carries the unit in all three families of variant 5: 979, 989 and 999 mean
    // hours, 978, 988 and 998 minutes, the rest seconds.
    switch (sub % 10) {
    case 9: return UnitHours;
    case 8: return UnitMinutes;
    default: return UnitSeconds;
    }
}

int unitOfTargets(int sub) {
    switch (sub) {
    case 898: return UnitHours;
    case 897: return UnitMinutes;
    case 896: return UnitSeconds;
    default: return UnitNone;
    }
}

// Round half to the even neighbour (12.5 -> 12, 87.5 -> 88).
int roundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// The calendar day in the first two characters of a date "ddmmyyyy"; 0 when they are no number.
int dayOfDate(const TConnectionRecord& r) {
    // Only the two day characters are checked, so the result can be as high as 99; slotOf compares
    // it with the length of the month.
    const auto date = ConstConnView(r).DateBytes();
    if (date.size() < 2 || date[0] < '0' || date[0] > '9' || date[1] < '0' || date[1] > '9') return 0;
    return (date[0] - '0') * 10 + (date[1] - '0');
}

// The state of one run while its records are visited. It holds references to the source, the
// request and the result, so it must not outlive the ComputeStatistic call that creates it.
struct Run {
    IStatisticSource& source;
    const StatisticRequest& request;
    StatisticResult& result;
    std::vector<std::string> users;
    // Set for each record visited, even one that slotOf rejects afterwards. A period holding only
    // such records therefore gives bars of height 0 rather than no data.
    bool any = false; // a record was met

    // Visits every record of the period with the number of its list (the month's index in the
    // year view, 0 otherwise). Without users no reader is asked.
    int monthsRead = 0; // the year view's months read to their end

    template <class F> void eachRecord(F&& f) {
        // An empty user list leaves any false, so the calling variant ends without data.
        if (users.empty()) return;
        auto visitList = [&](std::size_t list) {
            return [&f, this, list](const TConnectionRecord& r) {
                any = true;
                f(list, r);
            };
        };
        switch (request.View) {
        case StatView::Year:
            for (int m = 1; m <= 12; ++m) {
                int days = 0;
                source.VisitMonth(users, m, request.Year, days, visitList(static_cast<std::size_t>(m - 1)));
                // Set only after the month has been read completely: a failure in month 5 leaves 4
                // here, and withSlotsSoFar relies on that.
                monthsRead = m;
            }
            break;
        case StatView::Month: {
            int days = 0;
            // The reader's day count is not needed, because ComputeStatistic has already set
            // LastSlot from the same month.
            source.VisitMonth(users, request.Month, request.Year, days, visitList(0));
            break;
        }
        case StatView::Day: source.VisitDay(users, request.Day, request.Month, request.Year, visitList(0)); break;
        }
    }

    // The slot of a record; -1 when it lies outside the view (a damaged date or start second).
    int slotOf(std::size_t list, const TConnectionRecord& r) const {
        switch (request.View) {
        case StatView::Year: return static_cast<int>(list) + 1;
        case StatView::Month: {
            const int d = dayOfDate(r);
            // A day beyond the end of the month would fall outside the slots that are later
            // collected, so the record is refused here.
            return d >= 1 && d <= result.LastSlot ? d : -1;
        }
        case StatView::Day: {
            const std::int32_t start = ConstConnView(r).Start();
            // Whole hours from midnight: second 3599 falls in slot 0 and second 86399 in slot 23.
            return start >= 0 && start < 86400 ? start / 3600 : -1;
        }
        }
        return -1;
    }

    // Every record adds to all the sums of its slot, and collect picks the one the variant shows.
    // The unit matters only for variant 5; for the others minutes are a placeholder, since their
    // times aren't shown.
    void slotVariants() {
        const int variant = request.Variant;
        const int sub = result.SubVariant;
        const int unit = variant == 5 ? unitOfTimeVariant(sub) : UnitMinutes;
        result.TimeUnit = variant == 5 ? unit : UnitNone;
        // Fetched once before the walk, so all records of a run are priced alike.
        const double cityPlusPrice = variant == 7 ? source.CityPlusUnitPrice() : 0;
        // 32 entries cover days 1 to 31, months 1 to 12 and hours 0 to 23 with the slot number
        // itself as index; entry 0 stays unused in the month and year views.
        TStatisticValues table[32]{};
        int lastSlot = result.FirstSlot - 1; // the last slot a record was read for
        // Appends to the result and so must run once per run: either in withSlotsSoFar after a
        // failure, which then rethrows, or at the end after a complete read.
        auto collect = [&](int last) {
            // Set here and not after the read, so that a failed run with two sets of values is
            // also drawn with two.
            result.BothTimes = variant == 5 && sub >= 977 && sub <= 979;
            for (int s = result.FirstSlot; s <= last; ++s) {
                const TStatisticValues& v = table[s];
                double value = 0;
                switch (variant) {
                case -1: value = v.PhoneCharge + v.ProviderCharge; break;
                case 1: value = v.PhoneCharge; break;
                case 2: value = v.ProviderCharge; break;
                case 4: value = static_cast<double>(v.ConnectionCount); break;
                case 5: value = sub >= 987 && sub <= 989 ? v.ProviderTime : v.PhoneTime; break;
                case 7: value = v.PhoneCharge; break;
                case 11: value = static_cast<double>(sub == 501 ? v.PhoneUnits : v.ProviderUnits); break;
                default: break;
                }
                result.Values.push_back(value);
                if (result.BothTimes) result.Values2.push_back(v.ProviderTime);
            }
        };
        // A failing read keeps the slots read before it.
        withSlotsSoFar(collect, lastSlot, [&] {
            eachRecord([&](std::size_t l, const TConnectionRecord& r) {
                const int slot = slotOf(l, r);
                if (slot < 0 || slot > 31) return;
                lastSlot = std::max(lastSlot, slot);
                ConstConnView c(r);
                TStatisticValues& v = table[slot];
                if (variant == 7) {
                    // A record without CityPlus units adds no charge and no count here but still
                    // sets any, so a period without such calls shows bars of 0.
                    if ((c.Flags() & cfCityPlus) && c.CityPlusUnits() > 0) {
                        v.PhoneCharge += c.CityPlusUnits() * cityPlusPrice;
                        v.ConnectionCount += 1;
                    }
                } else {
                    v.PhoneCharge += c.Charge();
                    v.ConnectionCount += 1;
                }
                v.ProviderCharge += c.ProviderCharge();
                v.PhoneUnits += c.Units();
                v.ProviderUnits += c.ProviderUnits();
                const double d = ConnectionSeconds(c.End(), c.Start(), unit);
                v.PhoneTime += d;
                // Any one of charge, units or flag marks the time as provider time as well. The
                // same duration then stands in both sums, so ProviderTime is a part of PhoneTime
                // and not an addition to it.
                if (c.ProviderCharge() > 0 || c.ProviderUnits() >= 1 || (c.Flags() & cfProviderCharged))
                    v.ProviderTime += d;
            });
        });
        // Without a record Values stays empty and What keeps its initial value.
        if (!any) return;
        // Goes on to the last slot of the view, so slots after the last record appear as 0 and the
        // bars fill the whole axis.
        collect(result.LastSlot);
        result.What = StatisticResult::Kind::Bars;
    }

    // Averages the utilisation of the records in each slot, with the same slot checks and failure
    // handling as slotVariants.
    void utilisation() {
        std::int64_t sum[32]{}, count[32]{};
        int lastSlot = result.FirstSlot - 1;
        auto collect = [&](int last) {
            for (int s = result.FirstSlot; s <= last; ++s) {
                double value = 0;
                // An empty slot stays 0 instead of dividing by zero. The year view divides whole
                // numbers and drops the fraction, the others keep it: a sum of 200 over 3 records
                // gives 66 in the year view and 66.67 in a month.
                if (count[s] != 0)
                    value = request.View == StatView::Year ? static_cast<double>(sum[s] / count[s])
                                                           : static_cast<double>(sum[s]) / static_cast<double>(count[s]);
                result.Values.push_back(value);
            }
        };
        withSlotsSoFar(collect, lastSlot, [&] {
            eachRecord([&](std::size_t l, const TConnectionRecord& r) {
                const int slot = slotOf(l, r);
                if (slot < 0 || slot > 31) return;
                lastSlot = std::max(lastSlot, slot);
                sum[slot] += ConstConnView(r).Utilisation();
                count[slot] += 1;
            });
        });
        if (!any) return;
        collect(result.LastSlot);
        result.What = StatisticResult::Kind::Bars;
    }

    // Runs the read; when it fails, the slots up to the last one read keep their values (the
    // chart shows the bars made so far) and the failure goes on.
    template <class Collect, class Read>
    void withSlotsSoFar(const Collect& collect, const int& lastSlot, const Read& read) {
        // lastSlot comes in by reference because read raises it while running; a copy would still
        // hold the starting value when the handler looks at it.
        try {
            read();
        } catch (...) {
            // In the year view a month read without records still counts as done: with the last
            // record in month 3 and a failure in month 5, four bars remain, the fourth at 0. In
            // the other views monthsRead is 0.
            collect(std::min(std::max(lastSlot, monthsRead), result.LastSlot));
            throw;
        }
    }

    // Adds up phone and provider charges over the whole period, without slots, and splits them
    // into two slices.
    void shares() {
        double p = 0, v = 0;
        eachRecord([&](std::size_t, const TConnectionRecord& r) {
            ConstConnView c(r);
            p += c.Charge();
            v += c.ProviderCharge();
        });
        if (!any) return;
        result.PhoneSum = p;
        result.ProviderSum = v;
        result.SharesInCurrency = result.SubVariant == 798;
        const double t = p + v;
        // A zero sum has no shares to divide by, and a NaN or infinite one gives no usable
        // percentage. The exception ends in ComputeStatistic, which reports the run as Failed.
        if (!(t != 0) || !std::isfinite(t)) throw std::domain_error("shares of a zero sum");
        if (result.SharesInCurrency) {
            result.PhoneSlice = p;
            result.ProviderSlice = v;
        } else {
            result.PhoneSlice = p * 100 / t;
            // Taken as the remainder, so the two slices add up to 100: 30 and 10 give 75 and 25.
            result.ProviderSlice = 100 - result.PhoneSlice;
        }
        // Rounding halves to even keeps the labels at 100 together: 12.5 and 87.5 become 12 and
        // 88, where rounding both up would show 13 and 88.
        result.PhoneLabel = roundHalfEven(p * 100 / t);
        result.ProviderLabel = roundHalfEven(100 - p * 100 / t);
        result.What = StatisticResult::Kind::Shares;
    }

    // Groups the connections by called target and collects both count and time, of which the
    // sub-variant later picks one.
    void targets() {
        const int sub = result.SubVariant;
        const int unit = unitOfTargets(sub);
        result.TimeUnit = unit;
        StatisticGroups groups;
        eachRecord([&](std::size_t, const TConnectionRecord& r) {
            ConstConnView c(r);
            std::string key = DisplayName(c.Target());
            if (request.ProviderNames) {
                std::string name = source.EntryNameOfNumber(key);
                // Numbers without an entry keep their own text as key, while several numbers with
                // the same entry name fall into one group.
                if (!name.empty()) key = std::move(name);
            }
            // A record without a target still counts, under a fixed name, so the pie covers every
            // record visited.
            if (key.empty()) key = "unbekannt";
            TStatisticValues& v = groups[key];
            v.ConnectionCount += 1;
            v.PhoneTime += ConnectionSeconds(c.End(), c.Start(), unit);
        });
        if (!any) return;
        for (const auto& [name, v] : groups.Items())
            result.Groups.emplace_back(name, sub == 899 ? static_cast<double>(v.ConnectionCount) : v.PhoneTime);
        result.What = StatisticResult::Kind::Groups;
    }

    // Groups the records by category name and sums all figures; the sub-variant then decides which
    // sum becomes the slice.
    void categories() {
        const int sub = result.SubVariant;
        const int unit = request.View == StatView::Year ? UnitHours : UnitMinutes;
        result.TimeUnit = unit;
        StatisticGroups groups;
        // Remembers each id's name for this run, so the source is asked once per category and not
        // once per record. Different ids with the same name still share a group, since groups are
        // keyed by name.
        std::unordered_map<int, std::string> names;
        eachRecord([&](std::size_t, const TConnectionRecord& r) {
            ConstConnView c(r);
            auto it = names.find(c.CategoryId());
            if (it == names.end()) {
                std::string name = DisplayName(source.CategoryName(c.CategoryId()));
                // Ids without a name are gathered in one slice.
                if (name.empty()) name = "ohne Kategorie";
                it = names.emplace(c.CategoryId(), std::move(name)).first;
            }
            TStatisticValues& v = groups[it->second];
            const double d = ConnectionSeconds(c.End(), c.Start(), unit);
            v.PhoneCharge += c.Charge();
            v.ConnectionCount += 1;
            v.ProviderCharge += c.ProviderCharge();
            v.PhoneTime += d;
            if (c.Flags() & cfProviderCharged) v.ProviderTime += d;
        });
        if (!any) return;
        for (const auto& [name, v] : groups.Items()) {
            double value = 0;
            switch (sub) {
            case 699: value = v.PhoneCharge; break;
            case 698: value = v.ProviderCharge; break;
            case 697: value = v.PhoneCharge + v.ProviderCharge; break;
            case 696: value = v.PhoneTime; break;
            case 695: value = v.ProviderTime; break;
            case 694: value = v.PhoneTime + v.ProviderTime; break;
            default: value = static_cast<double>(v.ConnectionCount); break;
            }
            result.Groups.emplace_back(name, value);
        }
        result.What = StatisticResult::Kind::Groups;
    }

    // Takes ready-made yearly figures from the source instead of visiting records, so neither any
    // nor the slot table plays a part.
    void budget() {
        const std::vector<std::string> texts = users.empty() ? std::vector<std::string>{}
                                                             : source.YearSummaries(users, request.Year);
        for (const auto& t : texts) {
            // The reader writes whole numbers; anything else counts 0.
            char* end = nullptr;
            const long v = std::strtol(t.c_str(), &end, 10);
            // The whole text must be a number: "85" counts 85, while "85x" and an empty text count
            // 0. The entry is still added, because the position in the list decides where its bar
            // stands.
            result.Values.push_back(end && *end == '\0' && !t.empty() ? static_cast<double>(v) : 0.0);
        }
        result.FirstSlot = 1;
        // With several users this can exceed 12, as the slots follow the list and not the
        // calendar.
        result.LastSlot = static_cast<int>(texts.size());
        result.What = texts.empty() ? StatisticResult::Kind::NoData : StatisticResult::Kind::Bars;
    }
};

} // namespace

// Runs one statistic from start to end. A std::exception thrown during the read comes back as a
// Failed result with a message; other exception types pass on to the caller.
StatisticResult ComputeStatistic(IStatisticSource& source, const StatisticRequest& request) {
    StatisticResult result;
    result.View = request.View;
    result.Variant = request.Variant;
    result.SubVariant = EffectiveSubVariant(request.Variant, request.SubVariant);
    Run run{source, request, result, {}};
    // The destructor calls EndRun on every way out, including the early return for variant 9 and
    // exceptions, so loaded files don't outlast the run.
    struct EndOfRun {
        IStatisticSource& s;
        ~EndOfRun() { s.EndRun(); }
    } endOfRun{source};
    // Every user means item 0 of the list, never a user who happens to bear its text.
    if (request.UserIndex == 0) {
        for (std::size_t i = 1; i < request.Users.size(); ++i) run.users.push_back(request.Users[i]);
    } else if (static_cast<std::size_t>(request.UserIndex) < request.Users.size()) {
        // An index outside the list, a negative one included because the cast makes it huge, adds
        // no user, and the run then finds no records.
        run.users.push_back(request.Users[static_cast<std::size_t>(request.UserIndex)]);
    }
    switch (request.View) {
    case StatView::Year: result.FirstSlot = 1, result.LastSlot = 12; break;
    case StatView::Month:
        // The clamp keeps the day count defined for a bad month; the engine's readers refuse that
        // month themselves and visit nothing.
        result.LastDay = THelpToolsClass::DaysInMonth(request.Year, std::clamp(request.Month, 1, 12));
        result.FirstSlot = 1, result.LastSlot = result.LastDay;
        break;
    case StatView::Day: result.FirstSlot = 0, result.LastSlot = 23; break; // the hours of a day
    }
    try {
        if (request.Variant == 9) {
            // The budget exists only for the year view; elsewhere the result returns without
            // values.
            if (request.View == StatView::Year) run.budget();
            return result;
        }
        switch (request.Variant) {
        case -1: case 1: case 2: case 4: case 5: case 7: case 11: run.slotVariants(); break;
        case 8: run.utilisation(); break;
        case 3: run.shares(); break;
        case 6: run.targets(); break;
        case 10: run.categories(); break;
        default: break;
        }
    } catch (const std::exception&) {
        // Values collected before the failure are left in the result, and the chart draws them
        // without a title.
        result.What = StatisticResult::Kind::Failed;
        result.Message = StatisticFailureText;
    }
    return result;
}

// ---- the engine's readers ------------------------------------------------------------------

// A period file read once, with what every record needs for the choice and the order.
struct EngineStatisticSource::LoadedPeriod {
    int period = 0, year = 0;
    std::unique_ptr<PeriodFileImage> image; // null: no file
    // Points into image and is valid only as long as image lives.
    const TConnectionRecord* records = nullptr;
    struct Meta {
        std::uint32_t date = 0;  // yyyymmdd; 0: not for this run (dead, unreadable or another user)
        std::uint32_t start = 0; // the start second as the readers order it
        std::uint32_t user = 0;  // place in the user list
    };
    // Runs parallel to records: entry i describes record i.
    std::vector<Meta> meta;
};

EngineStatisticSource::EngineStatisticSource(TFileIO& engine, IPhonebook* phonebook,
                                             std::function<double()> cityPlusUnitPrice)
    : engine_(engine), phonebook_(phonebook), cityPlusUnitPrice_(std::move(cityPlusUnitPrice)) {}

// Defined here because destroying the loaded periods needs the complete LoadedPeriod type.
EngineStatisticSource::~EngineStatisticSource() = default;

// Also forgets the users, so the next run reads the files afresh and sees changes made in between.
void EngineStatisticSource::EndRun() {
    loaded_.clear();
    users_.clear();
}

const EngineStatisticSource::LoadedPeriod& EngineStatisticSource::period(const std::vector<std::string>& users,
                                                                        int period, int year) {
    // Each record's meta data depends on the user list, so a different list makes everything
    // loaded useless.
    if (users != users_) {
        loaded_.clear();
        users_ = users;
    }
    for (const auto& p : loaded_)
        if (p->period == period && p->year == year) return *p;
    // A run walks the months in rising order: three periods serve a month, the oldest goes.
    if (loaded_.size() >= 4) loaded_.erase(loaded_.begin());
    auto p = std::make_unique<LoadedPeriod>();
    p->period = period;
    p->year = year;
    // A missing file gives no image; the period is still kept, with zero records, so the run
    // doesn't look for it again while it stays loaded.
    p->image = engine_.MapPeriodFile(period, year);
    const std::size_t count = p->image ? p->image->Count() : 0;
    p->records = p->image ? p->image->Records() : nullptr;
    p->meta.resize(count);
    // The stored names are Windows-1252 bytes; a record belongs to a user by the exact bytes.
    std::vector<std::string> names;
    for (const auto& u : users) names.push_back(cp1252::fromUtf8(u));
    // The keys are views into names, so names must be complete before this map is filled and must
    // outlive it.
    std::unordered_map<std::string_view, std::uint32_t> owners;
    // Runs backwards so that the first place wins when a name is listed twice; each record has one
    // owner and is counted once.
    for (std::size_t i = names.size(); i-- > 0;) owners[names[i]] = static_cast<std::uint32_t>(i);
    IProgress* progress = engine_.Services.progress;
    for (std::size_t i = 0; i < count; ++i) {
        // Lets the program respond during long files, after every 200th record.
        if (progress && i % 200 == 199) progress->pump();
        const TConnectionRecord& r = p->records[i];
        const char* field = reinterpret_cast<const char*>(r.data()) + connrec::UserName;
        // A name that fills the whole field has no terminating zero, so the search is limited to
        // the field width.
        const void* zero = std::memchr(field, 0, connrec::UserNameWidth);
        const std::string_view name(field, zero ? static_cast<const char*>(zero) - field : connrec::UserNameWidth);
        auto owner = owners.find(name);
        // Skipped records keep their zeroed entry, and date 0 lies below the ranges visitRange is
        // given. Comparing the name first spares the other checks for records of other users.
        if (owner == owners.end()) continue;
        ConstConnView c(r);
        if (!c.IsLive() || !c.IsReadable()) continue;
        const auto date = c.DateBytes(); // "ddmmyyyy", checked by IsReadable
        // Reads n digits from position at. With the year put first, the resulting key orders days
        // by plain number comparison.
        auto digits = [&](std::size_t at, std::size_t n) {
            std::uint32_t v = 0;
            for (std::size_t k = at; k < at + n; ++k) v = v * 10 + static_cast<std::uint32_t>(date[k] - '0');
            return v;
        };
        // A negative start second is moved up by a day for ordering: -60 becomes 86340 and sorts
        // among the day's last records.
        const std::int32_t start = c.Start();
        p->meta[i] = {digits(4, 4) * 10000 + digits(2, 2) * 100 + digits(0, 2),
                      static_cast<std::uint32_t>(start < 0 ? static_cast<std::int64_t>(start) + 86400 : start),
                      owner->second};
    }
    loaded_.push_back(std::move(p));
    return *loaded_.back();
}

// Visits the records dated from firstKey to lastKey, both included, in order of date and start
// second. Files are kept by billing period while the choice goes by call date, so the neighbouring
// periods are searched as well.
void EngineStatisticSource::visitRange(const std::vector<std::string>& users, int month, int year,
                                       std::uint32_t firstKey, std::uint32_t lastKey, const RecordVisit& visit) {
    struct Item {
        std::uint32_t date, start, user, rank, index;
        const TConnectionRecord* record;
    };
    std::vector<Item> items;
    // January looks back to period 12 of the year before, December ahead to period 1 of the next.
    const int prevPeriod = month == 1 ? 12 : month - 1, prevYear = month == 1 ? year - 1 : year;
    const int nextPeriod = month == 12 ? 1 : month + 1, nextYear = month == 12 ? year + 1 : year;
    const std::pair<int, int> periods[] = {{month, year}, {prevPeriod, prevYear}, {nextPeriod, nextYear}};
    // Items keep pointers into the loaded images, so all three periods must stay loaded until the
    // last visit. The limit in period allows this as long as a run asks for its months in rising
    // order.
    for (std::uint32_t rank = 0; rank < 3; ++rank) {
        const LoadedPeriod& p = period(users, periods[rank].first, periods[rank].second);
        for (std::size_t i = 0; i < p.meta.size(); ++i) {
            const auto& m = p.meta[i];
            if (m.date < firstKey || m.date > lastKey) continue;
            items.push_back({m.date, m.start, m.user, rank, static_cast<std::uint32_t>(i), &p.records[i]});
        }
    }
    // The period's rank and the file index settle the remaining ties, so no two items compare
    // equal and repeated runs visit records in the same order.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return std::tie(a.date, a.start, a.user, a.rank, a.index) < std::tie(b.date, b.start, b.user, b.rank, b.index);
    });
    // The sorted order jumps about in the files: fetch the fields a variant reads a few records ahead.
    constexpr std::size_t ahead = 8;
    for (std::size_t k = 0; k < items.size(); ++k) {
        // Near the end there is no record eight places ahead, so nothing is fetched. The prefetch
        // is only a hint to the processor and doesn't affect results.
        if (k + ahead < items.size()) {
            const auto* next = items[k + ahead].record->data();
            __builtin_prefetch(next + connrec::Date);
            __builtin_prefetch(next + connrec::Charge);
            __builtin_prefetch(next + connrec::ProviderCharge);
        }
        visit(*items[k].record);
    }
}

void EngineStatisticSource::VisitMonth(const std::vector<std::string>& users, int month, int year, int& lastDay,
                                       const RecordVisit& visit) {
    // Gives the caller a defined day count even when the month is refused.
    lastDay = 30;
    if (month < 1 || month > 12) return;
    lastDay = THelpToolsClass::DaysInMonth(year, month);
    // Keys have the form yyyymmdd, so adding 1 and lastDay to this base gives the first and last
    // day of the month.
    const std::uint32_t base = static_cast<std::uint32_t>(year) * 10000 + static_cast<std::uint32_t>(month) * 100;
    visitRange(users, month, year, base + 1, base + static_cast<std::uint32_t>(lastDay), visit);
}

void EngineStatisticSource::VisitDay(const std::vector<std::string>& users, int day, int month, int year,
                                     const RecordVisit& visit) {
    if (month < 1 || month > 12) return;
    const std::uint32_t key = static_cast<std::uint32_t>(year) * 10000 + static_cast<std::uint32_t>(month) * 100 +
                              static_cast<std::uint32_t>(day);
    // Equal bounds restrict the visit to one day, though three periods are still searched for it.
    visitRange(users, month, year, key, key, visit);
}

std::vector<std::string> EngineStatisticSource::YearSummaries(const std::vector<std::string>& users, int year) {
    std::vector<std::string> list;
    // All users go through one shared list in their given order, with the last argument true for
    // the first user alone.
    for (std::size_t i = 0; i < users.size(); ++i) engine_.ReadYearSummaries(users[i], year, list, i == 0);
    return list;
}

std::string EngineStatisticSource::CategoryName(std::uint8_t id) { return engine_.GetCategoryName(id); }

// Calling an empty std::function would throw; without a price source the CityPlus charges come out
// as 0.
double EngineStatisticSource::CityPlusUnitPrice() { return cityPlusUnitPrice_ ? cityPlusUnitPrice_() : 0.0; }

std::string EngineStatisticSource::EntryNameOfNumber(const std::string& target) {
    // Without a phonebook the empty name makes Run::targets keep the number as the group's name.
    return phonebook_ ? phonebook_->EntryNameOfNumber(target) : std::string();
}

} // namespace kalmora::reports
