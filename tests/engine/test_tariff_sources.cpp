// The tariff sources shipped in resources/ and the test sources compile without a syntax
// message and give every zone bands for weekdays and for Saturday/Sunday/holidays.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/PhoneFile.h"
#include "engine/TRateReaderClass.h"
#include "platform/Paths.h"
#include "support/Fakes.h"

using namespace kalmora;
namespace fs = std::filesystem;

namespace {

TPhoneTables compile(const fs::path& file, TPhoneFileInfo* info = nullptr) {
    test::ScriptedMessages msgs; // fails on any syntax message
    auto text = paths::readFile(file);
    EXPECT_TRUE(text) << file;
    auto img = TRateReaderClass::CompileImage(text.value_or(""), {file.filename().string(), 0, 0}, &msgs);
    EXPECT_TRUE(img) << file;
    TPhoneTables t;
    if (!img) return t;
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(img->data()), img->size());
    EXPECT_EQ(ParsePhoneImage(bytes, t, true), PhoneImageStatus::Ok) << file;
    if (info) ParsePhoneFileInfo(bytes, *info);
    return t;
}

std::vector<fs::path> sourcesIn(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (IsRatesFileName(e.path().filename().string())) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

const TTariffBandRecord* findBand(const TBandList& list, const std::string& from, std::int32_t second) {
    for (const auto& b : list)
        if (b.ValidFrom() == from && b.FromSecond() <= second && second <= b.ToSecond()) return &b;
    return nullptr;
}

} // namespace

TEST(TariffSources, EveryShippedAndTestSourceCompilesCleanly) {
    auto files = sourcesIn(KALMORA_SOURCE_RESOURCES);
    ASSERT_GE(files.size(), 2u);
    for (const auto& f : sourcesIn(KALMORA_TEST_DATA)) files.push_back(f);
    for (const auto& f : files) {
        SCOPED_TRACE(f.string());
        TPhoneFileInfo info;
        TPhoneTables t = compile(f, &info);
        ASSERT_FALSE(t.Zones.empty());
        EXPECT_NE(info.Title, "Unbekannte Datei - Keine Information");
        for (std::size_t z = 0; z < t.Zones.size(); ++z) {
            EXPECT_FALSE(t.WeekdayBands.at(z).empty()) << t.Zones[z].Name();
            EXPECT_FALSE(t.WeekendBands.at(z).empty()) << t.Zones[z].Name();
        }
    }
}

TEST(TariffSources, TelekomStructureOf2004HasItsBandsAndDays) {
    TPhoneFileInfo info;
    TPhoneTables t = compile(fs::path(KALMORA_SOURCE_RESOURCES) / "Rates.t04", &info);
    ASSERT_EQ(t.Zones.size(), 5u);
    EXPECT_EQ(t.Zones[0].Name(), "&City");
    EXPECT_EQ(t.Zones[1].Name(), "&Region 50");
    EXPECT_EQ(t.Zones[2].Name(), "&Deutschland");
    EXPECT_NE(info.Comment.find("Stand 1.4.2004"), std::string::npos);

    // City on a weekday in spring: 09:00-17:59 in 90-s units, else 240 s.
    const auto* tag = findBand(t.WeekdayBands[0], "0101", 10 * 3600);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->UnitLength(), 90);
    EXPECT_DOUBLE_EQ(tag->UnitPrice(), 0.059972);
    EXPECT_TRUE(tag->HasDay(2) && tag->HasDay(6) && !tag->HasDay(1) && !tag->HasDay(7));
    ASSERT_TRUE(findBand(t.WeekdayBands[0], "0101", 8 * 3600 + 59 * 60));
    EXPECT_EQ(findBand(t.WeekdayBands[0], "0101", 8 * 3600 + 59 * 60)->UnitLength(), 240);
    // 24 and 31 December all day at the evening unit.
    for (const char* day : {"1224", "1231"}) {
        const auto* b = findBand(t.WeekdayBands[0], day, 10 * 3600);
        ASSERT_TRUE(b) << day;
        EXPECT_EQ(b->ValidTo(), day);
        EXPECT_EQ(b->UnitLength(), 240);
    }
    // Deutschland: 0.0899 per minute by day, 0.029928 in the evening and at the weekend.
    EXPECT_DOUBLE_EQ(findBand(t.WeekdayBands[2], "0101", 10 * 3600)->UnitPrice(), 0.0899);
    EXPECT_DOUBLE_EQ(findBand(t.WeekdayBands[2], "0101", 19 * 3600)->UnitPrice(), 0.029928);
    const auto& weekend = t.WeekendBands[2].at(0);
    EXPECT_TRUE(weekend.HasDay(1) && weekend.HasDay(7) && weekend.HasDay(8));
    EXPECT_DOUBLE_EQ(weekend.UnitPrice(), 0.029928);
    // Nationwide fixed holidays and the Easter-based days of 2004 with their year.
    for (const char* d : {"0101", "0501", "1003", "1225", "1226", "20040409", "20040412", "20040520", "20040531"})
        EXPECT_NE(std::find(t.Holidays.begin(), t.Holidays.end(), d), t.Holidays.end()) << d;
    EXPECT_TRUE(std::is_sorted(t.Holidays.begin(), t.Holidays.end()));
}

TEST(TariffSources, InternetByCallZonesCarryTheirAccessData) {
    TPhoneTables t = compile(fs::path(KALMORA_SOURCE_RESOURCES) / "Rates.ibc");
    ASSERT_EQ(t.Zones.size(), 3u);
    EXPECT_EQ(t.Zones[1].Name(), "freenet.de &Internet-by-Call");
    EXPECT_EQ(t.Zones[1].PhoneNr(), "01019019231770");
    EXPECT_EQ(t.Zones[1].UserName(), "beliebig");
    EXPECT_EQ(t.Zones[1].Password(), "beliebig");
    // Internet-by-Call takes any log-on: no zone needs an account, so the cheapest-provider
    // search (which leaves out zones with registration by default) lists them all.
    for (const auto& z : t.Zones) EXPECT_EQ(z.Registration(), 0) << z.Name();
    EXPECT_DOUBLE_EQ(t.WeekdayBands[1].at(0).ConnectPrice(), 0.059);
    EXPECT_DOUBLE_EQ(t.WeekdayBands[1].at(0).UnitPrice(), 0.0078);
    // Super CbC: every day the same four bands.
    ASSERT_EQ(t.WeekdayBands[0].size(), 4u);
    ASSERT_EQ(t.WeekendBands[0].size(), 4u);
    EXPECT_DOUBLE_EQ(findBand(t.WeekendBands[0], "0101", 19 * 3600)->UnitPrice(), 0.0099);
}

// The tariff tools walk zones by region group; a shipped zone outside every group is never
// priced. The file date is read month first (as the compiler writes today's date when none is
// given), so the windows show 1 April 2004 as such.
TEST(TariffSources, ShippedZonesBelongToTheirRegionGroupsAndDatesReadMonthFirst) {
    auto groups = [](std::initializer_list<int> bits) {
        std::uint16_t set = 0;
        for (int b : bits) set = static_cast<std::uint16_t>(set | (1u << b));
        return set;
    };
    const std::vector<std::uint16_t> telekom = {groups({0}), groups({1}), groups({2, 3}), groups({4, 5}),
                                                groups({6, 7})};
    const struct {
        const char* file;
        const char* date; // mm/dd/yyyy
        std::vector<std::uint16_t> zones;
    } cases[] = {
        {"Rates.t02", "08/01/2002", telekom},
        {"Rates.t04", "04/01/2004", telekom},
        {"Rates.ibc", "02/12/2004", {groups({9}), groups({9}), groups({9})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TPhoneFileInfo info;
        TPhoneTables t = compile(fs::path(KALMORA_SOURCE_RESOURCES) / c.file, &info);
        EXPECT_EQ(info.FileDate, c.date);
        ASSERT_EQ(t.Zones.size(), c.zones.size());
        for (std::size_t z = 0; z < t.Zones.size(); ++z) EXPECT_EQ(t.Zones[z].Relations(), c.zones[z]) << t.Zones[z].Name();
    }
}
