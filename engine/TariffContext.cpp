/*
 * Turns the tariff records of one zone into decoded bands and second ranges, and from these builds
 * lookup tables that give the band covering a second of a day. FromTables decodes the zone; the
 * first call of Prepared then runs Prepare, which picks the bands valid on each calendar day and
 * has BuildStretches cut them into stretches for nine kinds of day. The prepared lists hold
 * pointers into the band vectors of their ZoneTables, so they depend on those vectors staying in
 * place and unchanged. Matches tells whether a decoded zone still equals the loaded structure.
 * Holiday days and billing periods are answered here as well.
 */
#include "engine/TariffContext.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string_view>

#include "engine/TariffRecords.h"
#include "platform/ByteRecord.h"

// The header repeats the record size as a plain number because it does not include
// TariffRecords.h. FromRecord and ToRecord copy whole records by that number, so the two must
// agree.
static_assert(kalmora::TTariffBandRecord::Size == kalmora::kChargeBandRecordSize);

namespace kalmora {

namespace {
// The whole text must equal the code; anything else, an empty text included, is an ordinary band.
BandKind KindOf(std::string_view validFrom) {
    if (validFrom == kHolidayBandCode) return BandKind::Holiday;
    if (validFrom == kCityWeekendBandCode) return BandKind::CityWeekend;
    if (validFrom == kCityPlusBandCode) return BandKind::CityPlus;
    return BandKind::Ordinary;
}
} // namespace

ChargeBand ChargeBand::FromRecord(std::span<const std::uint8_t> bytesIn) {
    // Must come before the copy, which reads the full 219 bytes unchecked. A longer buffer is
    // accepted and its tail ignored.
    bytes::checkRange(bytesIn.size(), 0, kChargeBandRecordSize);
    TTariffBandRecord r;
    std::copy_n(bytesIn.begin(), kChargeBandRecordSize, r.data.begin());
    ChargeBand b;
    b.DayMask = r.DayMask();
    b.UnitPrice = r.UnitPrice();
    b.TimeStep = r.Step();
    b.MinDuration = r.Threshold();
    b.FromSecond = r.FromSecond();
    b.ToSecond = r.ToSecond();
    b.UnitLength = r.UnitLength();
    b.UnitsAtStart = r.StartUnits();
    b.Label = r.Label();
    b.ValidFrom = r.ValidFrom();
    b.ValidTo = r.ValidTo();
    b.ConnectPrice = r.ConnectPrice();
    b.ConnectPrice2 = r.ConnectPrice2();
    b.Kind = KindOf(b.ValidFrom);
    // Matches compares these raw bytes, so a band whose fields are edited later still counts as
    // the record it was loaded from.
    b.Record = r.data;
    return b;
}

std::uint64_t ChargeBand::ValidityKey(std::string_view text) {
    // The first four bytes (unsigned; a missing byte is below every digit), then one bit for
    // "longer than four bytes", which puts such a text after every day with its first four.
    std::uint64_t key = 0;
    // "0315" gives 0x30333135, doubled to 0x6066626A; "03151" gives one more and so sorts directly
    // after it. An empty text gives 0, below every day: as ValidFrom it admits the year from its
    // start, as ValidTo it admits no day.
    for (std::size_t i = 0; i < 4; ++i)
        key = (key << 8) | (i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0u);
    return (key << 1) | (text.size() > 4 ? 1u : 0u);
}

// Starts from a new record instead of Record, so loaded bytes that no setter covers are not
// carried over. Kind is not written, since FromRecord derives it again from ValidFrom.
std::array<std::uint8_t, kChargeBandRecordSize> ChargeBand::ToRecord() const {
    TTariffBandRecord r;
    r.SetDayMask(DayMask);
    r.SetUnitPrice(UnitPrice);
    r.SetStep(TimeStep);
    r.SetThreshold(MinDuration);
    r.SetFromSecond(FromSecond);
    r.SetToSecond(ToSecond);
    r.SetUnitLength(UnitLength);
    r.SetStartUnits(UnitsAtStart);
    r.SetLabel(Label);
    r.SetValidFrom(ValidFrom);
    r.SetValidTo(ValidTo);
    r.SetConnectPrice(ConnectPrice);
    r.SetConnectPrice2(ConnectPrice2);
    return r.data;
}

std::vector<ChargeBand> ZoneTables::CutAtTableEnd(std::vector<ChargeBand> bands) {
    auto end = std::find_if(bands.begin(), bands.end(), [](const ChargeBand& b) { return b.IsTableEnd(); });
    // Drops the empty entry and everything behind it, even filled bands. Without an empty entry
    // this erases nothing.
    bands.erase(end, bands.end());
    return bands;
}

namespace {
// The band records of a zone's table: those before the first empty entry; a band whose texts
// do not fit their fields ends the table too.
std::span<const TTariffBandRecord> TableBandRecords(const std::vector<std::vector<TTariffBandRecord>>& lists,
                                                    std::size_t zone) {
    // A zone beyond the lists simply has no bands. The span returned below points into the lists
    // and is valid only while they stay unchanged.
    if (zone >= lists.size()) return {};
    const auto& list = lists[zone];
    auto end = std::find_if(list.begin(), list.end(),
                            [](const TTariffBandRecord& r) { return r.IsEmpty() || !r.TextsValid(); });
    return {list.data(), static_cast<std::size_t>(end - list.begin())};
}

std::vector<ChargeBand> DecodeBands(const std::vector<std::vector<TTariffBandRecord>>& lists, std::size_t zone) {
    std::vector<ChargeBand> out;
    for (const TTariffBandRecord& r : TableBandRecords(lists, zone)) out.push_back(ChargeBand::FromRecord(r.span()));
    return out;
}

template <typename List>
std::vector<SecondRange> DecodeRanges(const std::vector<List>& lists, std::size_t zone) {
    std::vector<SecondRange> out;
    // Ranges have no end marker: unlike bands, all entries of the zone's list are taken.
    if (zone >= lists.size()) return out;
    for (const auto& r : lists[zone]) {
        SecondRange s{r.FromSecond(), r.ToSecond(), 0};
        // Resolved at compile time, so one template serves record types with and without a Value;
        // those without keep 0.
        if constexpr (requires { r.Value(); }) s.Value = r.Value();
        out.push_back(s);
    }
    return out;
}
} // namespace

std::shared_ptr<const ZoneTables> ZoneTables::FromStructure(const TPhoneProviderInfo& structure, std::int32_t zoneIndex) {
    return FromTables(structure.Tables, zoneIndex);
}

std::shared_ptr<const ZoneTables> ZoneTables::FromTables(const TPhoneTables& t, std::int32_t zoneIndex) {
    // Zones alone decides whether a zone exists. The other lists may be shorter, which leaves the
    // tables concerned empty instead of failing.
    if (zoneIndex < 0 || static_cast<std::size_t>(zoneIndex) >= t.Zones.size()) return nullptr;
    const auto z = static_cast<std::size_t>(zoneIndex);
    auto tables = std::make_shared<ZoneTables>();
    tables->WeekdayBands = DecodeBands(t.WeekdayBands, z);
    tables->WeekendBands = DecodeBands(t.WeekendBands, z);
    tables->WeekdayFreeTimes = DecodeRanges(t.WeekdayFreeTimes, z);
    tables->WeekendFreeTimes = DecodeRanges(t.WeekendFreeTimes, z);
    tables->WeekdayNo10plus = DecodeRanges(t.WeekdayNo10plus, z);
    tables->WeekendNo10plus = DecodeRanges(t.WeekendNo10plus, z);
    tables->TenPlusZone = t.Zones[z].Takes10plus();
    return tables;
}

bool ZoneTables::Matches(const TPhoneProviderInfo& structure, std::int32_t zoneIndex) const {
    const TPhoneTables& t = structure.Tables;
    if (zoneIndex < 0 || static_cast<std::size_t>(zoneIndex) >= t.Zones.size()) return false;
    const auto z = static_cast<std::size_t>(zoneIndex);
    // Compares the same cut of the table that DecodeBands took, so changes behind the table's end
    // do not count, while a changed byte within a band does, even one that is not decoded.
    auto sameBands = [z](const std::vector<ChargeBand>& have, const std::vector<std::vector<TTariffBandRecord>>& lists) {
        const auto records = TableBandRecords(lists, z);
        return std::equal(have.begin(), have.end(), records.begin(), records.end(),
                          [](const ChargeBand& b, const TTariffBandRecord& r) { return b.Record == r.data; });
    };
    auto sameRanges = [z](const std::vector<SecondRange>& have, const auto& lists) {
        // A missing list equals an empty one, because DecodeRanges yields no ranges for it.
        if (z >= lists.size()) return have.empty();
        const auto& list = lists[z];
        if (list.size() != have.size()) return false;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].FromSecond() != have[i].FromSecond || list[i].ToSecond() != have[i].ToSecond) return false;
            if constexpr (requires { list[i].Value(); })
                if (list[i].Value() != have[i].Value) return false;
        }
        return true;
    };
    return sameBands(WeekdayBands, t.WeekdayBands) && sameBands(WeekendBands, t.WeekendBands) &&
           sameRanges(WeekdayFreeTimes, t.WeekdayFreeTimes) && sameRanges(WeekendFreeTimes, t.WeekendFreeTimes) &&
           sameRanges(WeekdayNo10plus, t.WeekdayNo10plus) && sameRanges(WeekendNo10plus, t.WeekendNo10plus) &&
           TenPlusZone == t.Zones[z].Takes10plus();
}

namespace {
// The number month * 100 + day of a four-digit "mmdd" text; -1 for any other text.
int DayNumberOf(std::string_view text) {
    // Four digits are enough; the calendar is not checked, so "9999" gives 9999. An eight-digit
    // "yyyymmdd" text gives -1 and is left to the text search.
    if (text.size() != 4) return -1;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}
} // namespace

// The day set is a snapshot taken here, so the texts must not be changed through another pointer
// afterwards. "1224" becomes day 1224, which is bit 8 of word 19 (19 * 64 + 8). Without texts the
// set stays null and ContainsDay answers false.
HolidayList::HolidayList(std::shared_ptr<const std::vector<std::string>> texts) : texts_(std::move(texts)) {
    if (!texts_) return;
    auto days = std::make_shared<DaySet>();
    for (const std::string& t : *texts_)
        if (const int d = DayNumberOf(t); d >= 0 && d < 64 * static_cast<int>(days->size()))
            (*days)[static_cast<std::size_t>(d) / 64] |= std::uint64_t{1} << (d % 64);
    days_ = std::move(days);
}

bool HolidayList::Contains(std::string_view text) const {
    if (!texts_) return false;
    // A four-digit day is settled by the set alone, so "1224" does not find a compiled "20241224";
    // other texts need an exact match in the list.
    if (const int d = DayNumberOf(text); d >= 0) return ContainsDay(d);
    return std::find(texts_->begin(), texts_->end(), text) != texts_->end();
}

bool TariffContext::IsHolidayText(std::string_view mmdd) const { return Holidays.Contains(mmdd); }

// ---- the prepared band lists of a zone ---------------------------------------------------------

std::int32_t BandStretches::Search(std::int64_t second, std::size_t& cursor) const {
    if (Starts.empty()) return -1;
    // Finds the first stretch that starts after the second and steps back one. With starts lowest,
    // 0 and 28800, second 30000 lands on the third stretch.
    const auto it = std::upper_bound(Starts.begin(), Starts.end(), second);
    cursor = it == Starts.begin() ? 0 : static_cast<std::size_t>(it - Starts.begin()) - 1;
    return Index[cursor];
}

// Needs the finished Starts and Index, because Find and At jump to these positions and walk
// forward from there. A stretch that begins within an hour is reached by that walk.
void BandStretches::IndexHours() {
    for (std::size_t h = 0; h < HourStretch.size(); ++h) {
        std::size_t cursor = 0;
        Search(static_cast<std::int64_t>(h) * 3600, cursor);
        HourStretch[h] = static_cast<std::uint32_t>(cursor);
    }
}

namespace {

// The stretches of one kind of day over a list: at each second the first band in list order
// that covers it and counts for the kind; for holidays the holiday bands first, then the
// Sunday bands.
BandStretches BuildStretches(const std::vector<const ChargeBand*>& bands, int kind) {
    struct Event {
        std::int64_t at;
        std::int32_t index;
        bool add;
        int tier;
    };
    std::vector<Event> events;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const ChargeBand& b = *bands[i];
        // A band with reversed limits covers no second, as in Covers. Its end event would come
        // before its start event, and the band would stay active to the end of the sweep.
        if (b.FromSecond > b.ToSecond) continue;
        int tier = -1;
        if (kind == kLookupHoliday) {
            // Tier 0 beats tier 1 wherever both cover a second, whatever their list order. A
            // Sunday band thus fills just the gaps the holiday bands leave.
            if (b.HasDay(8) || b.ValidFrom == kHolidayBandCode) tier = 0;
            else if (b.HasDay(1)) tier = 1;
        } else if (kind == kLookupAnyBand || b.HasDay(kind)) {
            tier = 0;
        }
        if (tier < 0) continue;
        const auto idx = static_cast<std::int32_t>(i);
        events.push_back({b.FromSecond, idx, true, tier});
        // ToSecond is inclusive, so the band ends one second later. The cast comes first to keep
        // the largest 32-bit value from overflowing.
        events.push_back({static_cast<std::int64_t>(b.ToSecond) + 1, idx, false, tier});
    }
    // Sorting by time alone is enough: the sweep applies all events of a second before it looks at
    // the result, and a band's start and end never share a second.
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    BandStretches out;
    // The lowest possible start with no band gives every second a stretch, including those before
    // the first band.
    out.Starts.push_back(std::numeric_limits<std::int64_t>::min());
    out.Index.push_back(-1);
    // Ordered sets, so the first element is the active band that stands earliest in the list.
    std::array<std::set<std::int32_t>, 2> active;
    for (std::size_t e = 0; e < events.size();) {
        const std::int64_t at = events[e].at;
        for (; e < events.size() && events[e].at == at; ++e) {
            auto& set = active[static_cast<std::size_t>(events[e].tier)];
            if (events[e].add) set.insert(events[e].index);
            else set.erase(events[e].index);
        }
        const std::int32_t found = !active[0].empty() ? *active[0].begin()
                                   : !active[1].empty() ? *active[1].begin()
                                                        : -1;
        // Neighbouring stretches with the same band are merged. Band 0 over 0 to 28799 and band 1
        // over 0 to 86399 give the starts lowest, 0, 28800, 86400 with the indexes -1, 0, 1, -1.
        if (found != out.Index.back()) {
            out.Starts.push_back(at);
            out.Index.push_back(found);
        }
    }
    out.IndexHours();
    return out;
}

std::uint16_t AddList(std::vector<DayBandList>& lists, std::vector<const ChargeBand*> bands) {
    // Lists are compared by band pointers, and the nine lookups are built only for a new one. Two
    // tables of 372 day slots plus the holiday list make at most 745 lists, well within 16 bits.
    for (std::size_t i = 0; i < lists.size(); ++i)
        if (lists[i].Bands == bands) return static_cast<std::uint16_t>(i);
    DayBandList l;
    l.Bands = std::move(bands);
    for (int k = 0; k < kLookupKinds; ++k) l.Lookups[static_cast<std::size_t>(k)] = BuildStretches(l.Bands, k);
    lists.push_back(std::move(l));
    return static_cast<std::uint16_t>(lists.size() - 1);
}

// A flat fee has unit length 0 but still counts through its units at start; a band with neither
// charges nothing and must not hide a later band.
bool Billable(const ChargeBand& b) { return b.UnitLength != 0 || b.UnitsAtStart != 0; }

bool IsSpecialCode(std::string_view validFrom) {
    return validFrom == kCityWeekendBandCode || validFrom == kCityPlusBandCode || validFrom == kHolidayBandCode;
}

// The validity key of the day's "mmdd" text.
std::uint64_t DayKeyOf(int month, int day) {
    char text[4] = {static_cast<char>('0' + month / 10 % 10), static_cast<char>('0' + month % 10),
                    static_cast<char>('0' + day / 10 % 10), static_cast<char>('0' + day % 10)};
    return ChargeBand::ValidityKey(std::string_view(text, 4));
}

} // namespace

// The prepared lists are left out because they point into the other object's bands; the copy
// builds its own on first use.
ZoneTables::ZoneTables(const ZoneTables& o)
    : WeekdayBands(o.WeekdayBands), WeekendBands(o.WeekendBands), WeekdayFreeTimes(o.WeekdayFreeTimes),
      WeekendFreeTimes(o.WeekendFreeTimes), WeekdayNo10plus(o.WeekdayNo10plus), WeekendNo10plus(o.WeekendNo10plus),
      TenPlusZone(o.TenPlusZone) {}

ZoneTables& ZoneTables::operator=(const ZoneTables& o) {
    if (this == &o) return *this;
    WeekdayBands = o.WeekdayBands;
    WeekendBands = o.WeekendBands;
    WeekdayFreeTimes = o.WeekdayFreeTimes;
    WeekendFreeTimes = o.WeekendFreeTimes;
    WeekdayNo10plus = o.WeekdayNo10plus;
    WeekendNo10plus = o.WeekendNo10plus;
    TenPlusZone = o.TenPlusZone;
    // Required, since vector assignment may reuse its storage: with the same address and size,
    // PreparedIsCurrent would not notice the new bands.
    Changed();
    return *this;
}

const PreparedZone& ZoneTables::Prepare() const {
    std::lock_guard lock(prepareMutex_);
    // Checked again under the lock, as another thread may have finished the build while this one
    // waited.
    if (const PreparedZone* p = prepared_.load(std::memory_order_acquire); PreparedIsCurrent(p)) return *p;
    auto z = std::make_unique<PreparedZone>();
    const std::array<const std::vector<ChargeBand>*, 2> tables{&WeekdayBands, &WeekendBands};
    for (std::size_t t = 0; t < 2; ++t) {
        // The validity of each ordinary band as numbers, decoded once.
        struct Validity {
            const ChargeBand* band;
            std::uint64_t from, to;
        };
        std::vector<Validity> ordinary;
        for (const ChargeBand& b : *tables[t])
            if (!IsSpecialCode(b.ValidFrom) && Billable(b))
                ordinary.push_back({&b, ChargeBand::ValidityKey(b.ValidFrom), ChargeBand::ValidityKey(b.ValidTo)});
        std::vector<const ChargeBand*> previous;
        std::uint16_t previousList = 0;
        bool first = true;
        for (int month = 1; month <= 12; ++month)
            for (int day = 1; day <= 31; ++day) {
                const std::uint64_t key = DayKeyOf(month, day);
                std::vector<const ChargeBand*> bands;
                // Both limits are inclusive and compared within one year, so a band whose
                // ValidFrom lies after its ValidTo is valid on no day.
                for (const Validity& v : ordinary)
                    if (v.from <= key && key <= v.to) bands.push_back(v.band);
                // Comparing with the day before spares the search in AddList during long runs of
                // equal days. The flag is needed when the first day has no bands: it would equal
                // the empty start value and refer to a list never added.
                if (first || bands != previous) previousList = AddList(z->Lists, bands);
                first = false;
                previous = std::move(bands);
                // Every month has 31 slots, so 24 December is slot 11 * 31 + 23 = 364, and dates
                // that do not exist are filled too.
                z->ListOfDay[t][static_cast<std::size_t>((month - 1) * 31 + day - 1)] = previousList;
            }
        for (const ChargeBand& b : *tables[t])
            if (b.Kind == BandKind::CityPlus && b.UnitLength != 0) z->CityPlusBands[t].push_back(&b);
    }
    std::vector<const ChargeBand*> holiday;
    // Holiday and CityWeekend bands are taken from the weekend table alone; CityPlus bands above
    // come from both tables.
    for (const ChargeBand& b : WeekendBands) {
        if (b.Kind == BandKind::Holiday && Billable(b)) holiday.push_back(&b);
        if (b.Kind == BandKind::CityWeekend && b.UnitLength != 0) z->CityWeekendBands.push_back(&b);
    }
    z->HolidayList = AddList(z->Lists, std::move(holiday));
    preparedData_ = {WeekdayBands.data(), WeekendBands.data()};
    preparedEnd_ = {WeekdayBands.data() + WeekdayBands.size(), WeekendBands.data() + WeekendBands.size()};
    // Frees the previous PreparedZone, so references obtained from it end here.
    preparedOwner_ = std::move(z);
    // Published last: Prepared reads the pointer and the remembered addresses without the lock,
    // and the release store makes them visible together with the finished lists.
    prepared_.store(preparedOwner_.get(), std::memory_order_release);
    return *preparedOwner_;
}

std::pair<int, int> TariffContext::PeriodFor(const std::string& dateText) const {
    if (PeriodOfDate) return PeriodOfDate(dateText);
    // Calendar month of a "ddmmyyyy" text.
    auto num = [&](std::size_t off, std::size_t len) {
        int v = 0;
        // A text that is too short ends the number early, and a character that is no digit gives
        // -1. "24122024" yields 12 and 2024, "2412" yields 12 and 0.
        for (std::size_t i = off; i < off + len && i < dateText.size(); ++i) {
            if (dateText[i] < '0' || dateText[i] > '9') return -1;
            v = v * 10 + (dateText[i] - '0');
        }
        return v;
    };
    return {num(2, 2), num(4, 4)};
}

} // namespace kalmora
