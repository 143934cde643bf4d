// Day types, the band lists of a day and the band covering a second.

#include <algorithm>
#include <cstring>

#include "engine/ChargeWalk.h"
#include "settings/THelpToolsClass.h"

namespace kalmora {

std::string RemoveDateSeparatorsOf(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (c >= '0' && c <= '9') s.push_back(c);
    return s;
}

// The weekday comes from the remainder of the Julian day number by 7. For 1 January 2000, day
// number 2451545, adding 1 leaves remainder 6, and the final 1 makes it 7, a Saturday.
int DayOfWeekOf(int year, int month, int day) {
    const std::int64_t julianDay = THelpToolsClass::DateToJulianDay(year, month, day);
    return static_cast<int>((julianDay + 1) % 7) + 1;
}

namespace {
// Fills exactly n characters from the right, with leading zeros and no terminator: 7 over two
// digits becomes "07". Digits beyond n would be dropped, so FromDate checks its ranges first.
void PutDigits(char* out, int v, int n) {
    for (int i = n - 1; i >= 0; --i, v /= 10) out[i] = static_cast<char>('0' + v % 10);
}
} // namespace

ChargeDay ChargeDay::FromDate(int year, int month, int day) {
    ChargeDay d;
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > THelpToolsClass::DaysInMonth(year, month))
        return d;
    d.Year = year;
    d.Month = month;
    d.Day = day;
    d.Valid = true;
    char text[8];
    PutDigits(text, day, 2);
    PutDigits(text + 2, month, 2);
    PutDigits(text + 4, year, 4);
    d.Text.assign(text, 8);
    // Mmdd turns day and month round so that days compare as text in calendar order: 24 December
    // 2023 has Text "24122023" and Mmdd "1224".
    d.Mmdd.assign(text + 2, 2);
    d.Mmdd.append(text, 2);
    d.DayOfWeek = DayOfWeekOf(year, month, day);
    return d;
}

ChargeDay ChargeDay::FromText(std::string_view text) {
    // The digits of the text; anything else is a separator.
    char s[8];
    std::size_t n = 0;
    // Exactly eight digits must remain. "1.2.2023" leaves six and "01.02.20231" nine, and both
    // give the default day with Valid false.
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        if (n == 8) return ChargeDay{};
        s[n++] = c;
    }
    if (n != 8) return ChargeDay{};
    int day = (s[0] - '0') * 10 + (s[1] - '0');
    int month = (s[2] - '0') * 10 + (s[3] - '0');
    const int year = (s[4] - '0') * 1000 + (s[5] - '0') * 100 + (s[6] - '0') * 10 + (s[7] - '0');
    // 29 February of a year without one is the 28th.
    if (day == 29 && month == 2 && !THelpToolsClass::IsLeapYear(year)) day = 28;
    return FromDate(year, month, day);
}

void ChargeDayMemo::Convert(std::string_view text) {
    day_ = ChargeDay::FromText(text);
    // The kept size is dropped first, so a text longer than 16 bytes leaves nothing for Holds to
    // match and is converted again on each call. An empty text is kept with size 0; its copy is
    // skipped because its data pointer may be null.
    size_ = kNone;
    if (text.size() > sizeof text_) return;
    if (!text.empty()) std::memcpy(text_, text.data(), text.size());
    size_ = text.size();
}

namespace charge {

bool IsHoliday(const TariffContext& ctx, std::string_view dateText) {
    std::string s = RemoveDateSeparatorsOf(dateText);
    return ctx.IsHolidayText(s.substr(0, std::min<std::size_t>(4, s.size())));
}

namespace {

// Clears the list and lets it keep the context's tables alive; returns the tables.
const ZoneTables* StartList(const TariffContext& ctx, TChargeBandList& list) {
    // Clearing comes before the tests in the builders, so a builder that returns false leaves an
    // empty list, not the bands of an earlier attempt.
    list.clear();
    list.Tables = ctx.Zone;
    return ctx.Zone.get();
}

bool IsSpecialCode(const std::string& validFrom) {
    return validFrom == "8888" || validFrom == "7777" || validFrom == "9999";
}

// Ordinary bands valid on the day "mmdd" (text comparison, both ends inclusive).
bool GetOrdinaryBands(const std::vector<ChargeBand>& table, std::string_view mmdd, TChargeBandList& list) {
    // Text comparison works for four-digit "mmdd" texts: "0315" lies between "0101" and "0630".
    // The second plays no part here, so the list holds bands for the whole day and
    // FindTariffInterval picks by time. A band without a unit length stays if it has start units.
    for (const ChargeBand& b : table)
        if (mmdd >= std::string_view(b.ValidFrom) && mmdd <= std::string_view(b.ValidTo) &&
            (b.UnitLength != 0 || b.UnitsAtStart != 0) && !IsSpecialCode(b.ValidFrom))
            list.push_back(&b);
    return !list.empty();
}

} // namespace

bool GetHolidayBands(const TariffContext& ctx, TChargeBandList& list) {
    const ZoneTables* tables = StartList(ctx, list);
    if (!tables) return false;
    const ChargeSwitches& sw = ctx.Switches;
    // With CityWeekend on for this zone the holiday bands step aside; the false result makes
    // SelectDayBands go on to the CityWeekend bands and then to the weekend table.
    if (sw.CityWeekendOn && sw.CityWeekendZone == ctx.ZoneName) return false;
    for (const ChargeBand& b : tables->WeekendBands)
        if (b.Kind == BandKind::Holiday && (b.UnitLength != 0 || b.UnitsAtStart != 0)) list.push_back(&b);
    return !list.empty();
}

bool GetCityWeekendBands(const TariffContext& ctx, std::int64_t second, TChargeBandList& list) {
    const ZoneTables* tables = StartList(ctx, list);
    if (!tables) return false;
    const ChargeSwitches& sw = ctx.Switches;
    if (!sw.CityWeekendOn || sw.CityWeekendZone != ctx.ZoneName) return false;
    // Unlike the ordinary and holiday lists, this one holds only bands that cover the given
    // second, so it has to be built again for another time of day.
    for (const ChargeBand& b : tables->WeekendBands)
        if (b.Kind == BandKind::CityWeekend && b.UnitLength != 0 && b.Covers(second)) list.push_back(&b);
    return !list.empty();
}

bool GetCityPlusBands(const TariffContext& ctx, const ChargeDay& day, bool isWeekend,
                      bool isHoliday, std::int64_t second, std::int32_t cityPlusSecondsUsed, TChargeBandList& list) {
    const ZoneTables* tables = StartList(ctx, list);
    if (!tables) return false;
    const ChargeSwitches& sw = ctx.Switches;
    if (!sw.CityPlusOn || sw.CityPlusZone != ctx.ZoneName || ctx.ZoneIndex < 0) return false;
    if (sw.CityWeekendOn && sw.CityWeekendZone == ctx.ZoneName && (isWeekend || isHoliday)) return false;
    // The balance is read only after the switches have passed, and the day then keeps it. Widening
    // to 64 bits stops the subtraction from overflowing. With a balance of 3600, CityPlus is still
    // open at 3599 seconds used and refused at 3600.
    if (static_cast<std::int64_t>(day.BalanceIn(ctx)) - cityPlusSecondsUsed <= 0) return false;
    const auto& table = isWeekend || isHoliday ? tables->WeekendBands : tables->WeekdayBands;
    for (const ChargeBand& b : table)
        if (b.Kind == BandKind::CityPlus && b.UnitLength != 0 && b.Covers(second)) list.push_back(&b);
    return !list.empty();
}

bool GetWeekdayBands(const TariffContext& ctx, std::string_view mmdd, TChargeBandList& list) {
    const ZoneTables* tables = StartList(ctx, list);
    return tables && GetOrdinaryBands(tables->WeekdayBands, mmdd, list);
}

bool GetWeekendBands(const TariffContext& ctx, std::string_view mmdd, TChargeBandList& list) {
    const ZoneTables* tables = StartList(ctx, list);
    return tables && GetOrdinaryBands(tables->WeekendBands, mmdd, list);
}

namespace {

// Steps 4 to 7 of the day's band selection over the context's tables.
void SelectDayBands(const TariffContext& ctx, const ChargeDay& day, std::int64_t second,
                    std::int32_t cityPlusSecondsUsed, bool refuseCityPlus, TChargeBandList& list, DayFlags& f) {
    const bool december = day.IsDecemberCityWeekendDay() && ctx.DecemberOption;
    bool found = false;
    f.CityPlusInUse = false;
    // On 24 and 31 December, with the December option and CityWeekend on, CityPlus is not tried at
    // all, even if CityWeekend is set to another zone. Otherwise it goes before the other lists.
    if (!(december && ctx.Switches.CityWeekendOn) && !refuseCityPlus) {
        found = GetCityPlusBands(ctx, day, f.IsWeekend, f.IsHoliday, second, cityPlusSecondsUsed, list);
        f.CityPlusInUse = found;
    }
    if (!found && december) found = GetCityWeekendBands(ctx, second, list);
    // A holiday tries its own bands first, then CityWeekend, then the weekend table, so a holiday
    // without bands of its own is priced from weekend bands. Weekday bands never stand in here.
    if (!found && (f.IsHoliday || f.IsWeekend)) {
        if (f.IsHoliday) found = GetHolidayBands(ctx, list);
        if (!found) found = GetCityWeekendBands(ctx, second, list);
        if (!found) found = GetWeekendBands(ctx, day.Mmdd, list);
    }
    if (!found && !f.IsHoliday && !f.IsWeekend) GetWeekdayBands(ctx, day.Mmdd, list);
}

} // namespace

void BuildChargeBandList(const TariffContext& ctx, const ChargeDay& day, std::int64_t second,
                         std::int32_t cityPlusSecondsUsed, TChargeBandList& list, DayFlags& flags, bool refuseCityPlus) {
    StartList(ctx, list);
    flags = DayTypeOf(ctx, day);
    // Without a zone the weekend and holiday flags are still set, while the list stays empty and
    // TenPlus and CityPlusInUse stay false.
    if (!ctx.HasZone()) return;
    flags.TenPlus = Is10plusActive(ctx, second, flags.IsWeekend || flags.IsHoliday);
    SelectDayBands(ctx, day, second, cityPlusSecondsUsed, refuseCityPlus, list, flags);
}

void BuildStructureDayBandList(const TariffContext& ctx, const ChargeDay& day, std::int64_t second, TChargeBandList& list,
                               bool forceWeekend, bool namedDecemberOption) {
    StartList(ctx, list);
    DayFlags f = DayTypeOf(ctx, day, forceWeekend);
    if (!ctx.Zone) return;
    SelectDayBands(ctx, day, second, 0, false, list, f);
    const bool weekendOrHoliday = f.IsWeekend || f.IsHoliday;
    std::erase_if(list, [&](const ChargeBand* b) {
        if (!b->Covers(second)) return true;
        // On a weekend every covering band stays, since IsWeekend alone satisfies the test. On a
        // holiday that falls on a working day, a band needs day 8, 1 or 7 or the Holiday kind.
        if (weekendOrHoliday)
            return !(b->HasDay(8) || b->HasDay(1) || b->HasDay(7) || b->Kind == BandKind::Holiday || f.IsWeekend);
        return !(b->HasDay(day.DayOfWeek) || (day.IsDecemberCityWeekendDay() && namedDecemberOption));
    });
}

void GetTariffGraphData(const TariffContext& ctx, const ChargeDay& day, TChargeBandList& list, bool forceWeekend,
                        bool namedDecemberOption) {
    StartList(ctx, list);
    TChargeBandList sample;
    // This takes 48 samples, from 0 to 84600, because each sample holds only the bands covering
    // its second. The pointers collected stay valid after the sample is gone, since StartList made
    // the list share the same tables.
    for (std::int64_t second = 0; second <= 86399; second += 1800) {
        BuildStructureDayBandList(ctx, day, second, sample, forceWeekend, namedDecemberOption);
        for (const ChargeBand* b : sample)
            if (std::none_of(list.begin(), list.end(), [&](const ChargeBand* have) { return have->Record == b->Record; }))
                list.push_back(b);
    }
}

double GetInstantDiscount(const TariffContext& ctx, const ChargeBand& band, bool isWeekend, bool isHoliday) {
    const DiscountValues& d = ctx.Discounts;
    if (!ctx.Switches.SofortrabattOn) return 0;
    if (!isWeekend && !isHoliday && d.WDRabatt > 0) return band.UnitPrice * d.WDRabatt;
    // The holiday rate goes before the weekend rate here. On a holiday Sunday with FDRabatt 0.2
    // and WERabatt 0.1, a unit price of 0.10 gives 0.02, while GetToolInstantDiscount gives 0.01.
    if (isHoliday && d.FDRabatt > 0) return band.UnitPrice * d.FDRabatt;
    if (isWeekend && d.WERabatt > 0) return band.UnitPrice * d.WERabatt;
    return 0;
}

double GetToolInstantDiscount(const TariffContext& ctx, const ChargeBand& band, bool isWeekend, bool isHoliday) {
    const DiscountValues& d = ctx.Discounts;
    if (!ctx.Switches.SofortrabattOn) return 0;
    double fraction = d.WDRabatt;
    if (isWeekend) {
        fraction = d.WERabatt;
        if (!(fraction > 0) && isHoliday) fraction = d.FDRabatt;
    } else if (isHoliday) {
        fraction = d.FDRabatt;
    }
    return fraction > 0 ? band.UnitPrice * fraction : 0;
}

std::int32_t FindTariffInterval(const TariffContext& ctx, const TChargeBandList& list, std::int64_t second,
                                const ChargeDay& day, bool isHoliday, bool isWeekend, double& discount) {
    discount = 0;
    std::int32_t found = -1;
    const int d = day.DayOfWeek;
    const bool december = day.IsDecemberCityWeekendDay() && ctx.DecemberOption &&
                          (ctx.Switches.CityWeekendOn || ctx.Switches.CityPlusOn);
    const auto n = static_cast<std::int32_t>(list.size());
    if (!isHoliday) {
        // On a December day that meets the condition above, a band can be taken for its hours
        // alone, whatever its weekdays, and is then discounted as on a weekend. Both tests sit in
        // one loop, so the first band in list order that passes either one wins.
        for (std::int32_t i = 0; i < n && found < 0; ++i) {
            const ChargeBand& b = *list[i];
            if (b.HasDay(d) && b.Covers(second)) {
                discount = GetInstantDiscount(ctx, b, isWeekend, false);
                found = i;
            } else if (b.Covers(second) && december) {
                discount = GetInstantDiscount(ctx, b, true, false);
                found = i;
            }
        }
    } else {
        for (std::int32_t i = 0; i < n && found < 0; ++i) {
            const ChargeBand& b = *list[i];
            if ((b.HasDay(8) || b.ValidFrom == "9999") && b.Covers(second)) {
                discount = GetInstantDiscount(ctx, b, isWeekend, true);
                found = i;
            }
        }
        // This pass runs only when the first found nothing. It passes both day flags as true, so
        // without an FDRabatt the WERabatt applies even if the holiday falls on a working day; the
        // first pass would give 0 there.
        for (std::int32_t i = 0; i < n && found < 0; ++i) {
            const ChargeBand& b = *list[i];
            if (b.HasDay(1) && b.Covers(second)) {
                discount = GetInstantDiscount(ctx, b, true, true);
                found = i;
            }
        }
    }
    if (found >= 0 && (list[found]->Kind == BandKind::CityWeekend || list[found]->Kind == BandKind::CityPlus))
        discount = 0;
    return found;
}

bool Is10plusActive(const TariffContext& ctx, std::int64_t second, bool weekendOrHoliday) {
    if (!ctx.HasZone() || ctx.StructureIndex < 0 || !ctx.Zone->TenPlusZone) return false;
    const auto& ranges = weekendOrHoliday ? ctx.Zone->WeekendNo10plus : ctx.Zone->WeekdayNo10plus;
    // The ranges name the times without the discount, both ends included: with 32400 to 64799,
    // second 64799 is inactive and 64800 active. Minimum duration and the RabatteActive switch are
    // tested in Is10plusDue, not here.
    return std::none_of(ranges.begin(), ranges.end(),
                        [&](const SecondRange& r) { return r.FromSecond <= second && second <= r.ToSecond; });
}

} // namespace charge
} // namespace kalmora
