#include "reports/Statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "engine/ConnectionRecord.h"
#include "engine/TFileIO.h"
#include "platform/NameCase.h"
#include "reports/ReportText.h"

namespace kalmora::reports {

double ConnectionSeconds(std::int32_t endSecond, std::int32_t startSecond, int units) {
    double d = static_cast<double>(endSecond) - static_cast<double>(startSecond);
    if (d < 0) d += 86400; // passed midnight
    if (units & UnitMinutes) return d / 60;
    if (units & UnitHours) return d / 3600;
    return d;
}

TStatisticValues& StatisticGroups::operator[](const std::string& name) {
    auto [it, added] = index_.try_emplace(names::fold(name), items_.size());
    if (added) items_.emplace_back(name, TStatisticValues{});
    return items_[it->second].second;
}

bool IsPieVariant(int variant) { return variant == 3 || variant == 6 || variant == 10; }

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
    const auto date = ConstConnView(r).DateBytes();
    if (date.size() < 2 || date[0] < '0' || date[0] > '9' || date[1] < '0' || date[1] > '9') return 0;
    return (date[0] - '0') * 10 + (date[1] - '0');
}

struct Run {
    IStatisticSource& source;
    const StatisticRequest& request;
    StatisticResult& result;
    std::vector<std::string> users;
    // Records per slot source: the year view reads one list per month, the others one list.
    std::vector<std::vector<TConnectionRecord>> lists;
    int lastDay = 0;

    bool read() {
        switch (request.View) {
        case StatView::Year:
            lists.resize(12);
            for (int m = 1; m <= 12; ++m) {
                int days = 0;
                if (!users.empty()) source.CollectMonth(users, m, request.Year, lists[m - 1], days);
            }
            break;
        case StatView::Month:
            lists.resize(1);
            lastDay = THelpToolsClass::DaysInMonth(request.Year, request.Month);
            if (!users.empty()) source.CollectMonth(users, request.Month, request.Year, lists[0], lastDay);
            break;
        case StatView::Day:
            lists.resize(1);
            if (!users.empty()) source.CollectDay(users, request.Day, request.Month, request.Year, lists[0]);
            break;
        }
        for (const auto& l : lists)
            if (!l.empty()) return true;
        return false;
    }

    // The slot of a record; -1 when it lies outside the view (a damaged date or start second).
    int slotOf(std::size_t list, const TConnectionRecord& r) const {
        switch (request.View) {
        case StatView::Year: return static_cast<int>(list) + 1;
        case StatView::Month: {
            const int d = dayOfDate(r);
            return d >= 1 && d <= result.LastSlot ? d : -1;
        }
        case StatView::Day: {
            const std::int32_t start = ConstConnView(r).Start();
            return start >= 0 && start < 86400 ? start / 3600 : -1;
        }
        }
        return -1;
    }

    template <class F> void eachRecord(F&& f) const {
        for (std::size_t l = 0; l < lists.size(); ++l)
            for (const auto& r : lists[l]) f(l, r);
    }

    void slotVariants() {
        const int variant = request.Variant;
        const int sub = result.SubVariant;
        const int unit = variant == 5 ? unitOfTimeVariant(sub) : UnitMinutes;
        result.TimeUnit = variant == 5 ? unit : UnitNone;
        const double cityPlusPrice = variant == 7 ? source.CityPlusUnitPrice() : 0;
        TStatisticValues table[32]{};
        eachRecord([&](std::size_t l, const TConnectionRecord& r) {
            const int slot = slotOf(l, r);
            if (slot < 0 || slot > 31) return;
            ConstConnView c(r);
            TStatisticValues& v = table[slot];
            if (variant == 7) {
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
            if (c.ProviderCharge() > 0 || c.ProviderUnits() >= 1 || (c.Flags() & cfProviderCharged))
                v.ProviderTime += d;
        });
        result.BothTimes = variant == 5 && sub >= 977 && sub <= 979;
        for (int s = result.FirstSlot; s <= result.LastSlot; ++s) {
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
        result.What = StatisticResult::Kind::Bars;
    }

    void utilisation() {
        std::int64_t sum[32]{}, count[32]{};
        eachRecord([&](std::size_t l, const TConnectionRecord& r) {
            const int slot = slotOf(l, r);
            if (slot < 0 || slot > 31) return;
            sum[slot] += ConstConnView(r).Utilisation();
            count[slot] += 1;
        });
        for (int s = result.FirstSlot; s <= result.LastSlot; ++s) {
            double value = 0;
            if (count[s] != 0)
                value = request.View == StatView::Year ? static_cast<double>(sum[s] / count[s])
                                                       : static_cast<double>(sum[s]) / static_cast<double>(count[s]);
            result.Values.push_back(value);
        }
        result.What = StatisticResult::Kind::Bars;
    }

    void shares() {
        double p = 0, v = 0;
        eachRecord([&](std::size_t, const TConnectionRecord& r) {
            ConstConnView c(r);
            p += c.Charge();
            v += c.ProviderCharge();
        });
        result.PhoneSum = p;
        result.ProviderSum = v;
        result.SharesInCurrency = result.SubVariant == 798;
        const double t = p + v;
        if (!(t != 0) || !std::isfinite(t)) throw std::domain_error("shares of a zero sum");
        if (result.SharesInCurrency) {
            result.PhoneSlice = p;
            result.ProviderSlice = v;
        } else {
            result.PhoneSlice = p * 100 / t;
            result.ProviderSlice = 100 - result.PhoneSlice;
        }
        result.PhoneLabel = roundHalfEven(p * 100 / t);
        result.ProviderLabel = roundHalfEven(100 - p * 100 / t);
        result.What = StatisticResult::Kind::Shares;
    }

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
                if (!name.empty()) key = std::move(name);
            }
            if (key.empty()) key = "unbekannt";
            TStatisticValues& v = groups[key];
            v.ConnectionCount += 1;
            v.PhoneTime += ConnectionSeconds(c.End(), c.Start(), unit);
        });
        for (const auto& [name, v] : groups.Items())
            result.Groups.emplace_back(name, sub == 899 ? static_cast<double>(v.ConnectionCount) : v.PhoneTime);
        result.What = StatisticResult::Kind::Groups;
    }

    void categories() {
        const int sub = result.SubVariant;
        const int unit = request.View == StatView::Year ? UnitHours : UnitMinutes;
        result.TimeUnit = unit;
        StatisticGroups groups;
        std::unordered_map<int, std::string> names;
        eachRecord([&](std::size_t, const TConnectionRecord& r) {
            ConstConnView c(r);
            auto it = names.find(c.CategoryId());
            if (it == names.end()) {
                std::string name = DisplayName(source.CategoryName(c.CategoryId()));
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

    void budget() {
        const std::vector<std::string> texts = users.empty() ? std::vector<std::string>{}
                                                             : source.YearSummaries(users, request.Year);
        for (const auto& t : texts) {
            // The reader writes whole numbers; anything else counts 0.
            char* end = nullptr;
            const long v = std::strtol(t.c_str(), &end, 10);
            result.Values.push_back(end && *end == '\0' && !t.empty() ? static_cast<double>(v) : 0.0);
        }
        result.FirstSlot = 1;
        result.LastSlot = static_cast<int>(texts.size());
        result.What = texts.empty() ? StatisticResult::Kind::NoData : StatisticResult::Kind::Bars;
    }
};

} // namespace

StatisticResult ComputeStatistic(IStatisticSource& source, const StatisticRequest& request) {
    StatisticResult result;
    result.View = request.View;
    result.Variant = request.Variant;
    result.SubVariant = EffectiveSubVariant(request.Variant, request.SubVariant);
    Run run{source, request, result, {}, {}, 0};
    // Every user means item 0 of the list, never a user who happens to bear its text.
    if (request.UserIndex == 0) {
        for (std::size_t i = 1; i < request.Users.size(); ++i) run.users.push_back(request.Users[i]);
    } else if (static_cast<std::size_t>(request.UserIndex) < request.Users.size()) {
        run.users.push_back(request.Users[static_cast<std::size_t>(request.UserIndex)]);
    }
    switch (request.View) {
    case StatView::Year: result.FirstSlot = 1, result.LastSlot = 12; break;
    case StatView::Month: result.FirstSlot = 1, result.LastSlot = 31; break;
    case StatView::Day: result.FirstSlot = 0, result.LastSlot = 24; break;
    }
    try {
        if (request.Variant == 9) {
            if (request.View == StatView::Year) run.budget();
            return result;
        }
        const bool any = run.read();
        if (request.View == StatView::Month) {
            result.LastDay = std::clamp(run.lastDay, 1, 31);
            result.LastSlot = result.LastDay;
        }
        if (!any) return result;
        switch (request.Variant) {
        case -1: case 1: case 2: case 4: case 5: case 7: case 11: run.slotVariants(); break;
        case 8: run.utilisation(); break;
        case 3: run.shares(); break;
        case 6: run.targets(); break;
        case 10: run.categories(); break;
        default: result.What = StatisticResult::Kind::NoData; break;
        }
    } catch (const std::exception&) {
        result.What = StatisticResult::Kind::Failed;
        result.Message = StatisticFailureText;
    }
    return result;
}

// ---- the engine's readers ------------------------------------------------------------------

namespace {

void appendList(TFileIO::TEntryList& list, std::vector<TConnectionRecord>& out) {
    out.reserve(out.size() + static_cast<std::size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        if (const TFileRecordClass* e = list.Objects(i)) out.push_back(e->record);
}

} // namespace

void EngineStatisticSource::CollectMonth(const std::vector<std::string>& users, int month, int year,
                                         std::vector<TConnectionRecord>& out, int& lastDay) {
    TFileIO::TEntryList list;
    for (std::size_t i = 0; i < users.size(); ++i) engine_.CollectEntriesForMonth(users[i], month, year, list, lastDay, i == 0);
    appendList(list, out);
    engine_.ResetEntryCache(false);
}

void EngineStatisticSource::CollectDay(const std::vector<std::string>& users, int day, int month, int year,
                                       std::vector<TConnectionRecord>& out) {
    TFileIO::TEntryList list;
    for (std::size_t i = 0; i < users.size(); ++i) {
        engine_.CollectPeriodRangeEntries(users[i], day, month, year, list, i == 0);
        list.Sort();
    }
    appendList(list, out);
    engine_.ResetEntryCache(false);
}

std::vector<std::string> EngineStatisticSource::YearSummaries(const std::vector<std::string>& users, int year) {
    std::vector<std::string> list;
    for (std::size_t i = 0; i < users.size(); ++i) engine_.ReadYearSummaries(users[i], year, list, i == 0);
    return list;
}

std::string EngineStatisticSource::CategoryName(std::uint8_t id) { return engine_.GetCategoryName(id); }

double EngineStatisticSource::CityPlusUnitPrice() { return cityPlusUnitPrice_ ? cityPlusUnitPrice_() : 0.0; }

std::string EngineStatisticSource::EntryNameOfNumber(const std::string& target) {
    return phonebook_ ? phonebook_->EntryNameOfNumber(target) : std::string();
}

} // namespace kalmora::reports
