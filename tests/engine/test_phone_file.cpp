// The compiled tariff file: layout of a small compiled source checked at its offsets, the
// loader reading it back, and damaged files rejected without reading out of bounds.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/PhoneFile.h"
#include "engine/TRateReaderClass.h"
#include "support/Fakes.h"

using namespace kalmora;

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::int32_t i32At(const std::string& img, std::size_t off) { return bytes::getI32(bytesOf(img), off); }
double dblAt(const std::string& img, std::size_t off) { return bytes::getDouble(bytesOf(img), off); }
std::string strAt(const std::string& img, std::size_t off, std::size_t width) {
    return bytes::getShortString(bytesOf(img), off, width);
}
void putI32(std::string& img, std::size_t off, std::int32_t v) {
    bytes::setI32({reinterpret_cast<std::uint8_t*>(img.data()), img.size()}, off, v);
}

// The small test source compiled in memory with a fixed stamp.
std::string compiledTestSource() {
    TPhoneSourceStamp stamp{"Rates.tst", 1234, 0x2D416000};
    auto img = TRateReaderClass::CompileImage(readText(KALMORA_TEST_DATA "/Rates.tst"), stamp, nullptr);
    if (!img) throw std::runtime_error("test source gave no zone");
    return *img;
}

} // namespace

// Offsets worked out by hand for one zone with 2 weekday bands, 1 weekend band, 2 holidays,
// 1 application, 1 weekday free time and 1 weekend no-10plus range:
//   header 0, info 566, zone 1246, band directory 1815 (bands 1839, 2058 / 2277),
//   holidays 2496, applications 2534, free-time index 2656 (directory 2704, record 2728),
//   no-10plus index 2936 (directory 2984, record 3008), total 3208.
TEST(PhoneFile, SmallSourceIsLaidOutAtTheExpectedOffsets) {
    const std::string img = compiledTestSource();
    ASSERT_EQ(img.size(), 3208u);

    // Header.
    EXPECT_EQ(i32At(img, 0), 1060);
    EXPECT_EQ(i32At(img, 4), 566);
    EXPECT_EQ(strAt(img, 8, 151), "Test Tarif");
    EXPECT_EQ(strAt(img, 159, 51), "Kalmora version1.0");
    EXPECT_EQ(strAt(img, 210, 7), "1.0");
    EXPECT_EQ(strAt(img, 217, 12), "01.10.2002");
    EXPECT_EQ(strAt(img, 229, 151), "www.example.de");
    EXPECT_EQ(strAt(img, 380, 51), "Rates.tst");
    EXPECT_EQ(i32At(img, 431), 1234);
    EXPECT_EQ(i32At(img, 435), 3208);
    EXPECT_EQ(i32At(img, 439), 0x2D416000);
    EXPECT_EQ(img[443], 0); // CITYWEEKEND24123112=NO
    EXPECT_EQ(img[444], 1); // Activate10plus=YES
    const std::pair<std::size_t, std::pair<int, int>> tables[] = {
        {446, {1246, 569}}, {454, {2496, 38}}, {462, {2534, 122}},
        {470, {2656, 48}},  {478, {2936, 48}}, {486, {566, 680}}};
    for (auto& [at, t] : tables) {
        EXPECT_EQ(i32At(img, at), t.first) << "offset word at " << at;
        EXPECT_EQ(i32At(img, at + 4), t.second) << "size word at " << at + 4;
    }
    EXPECT_EQ(img.substr(494, 72), std::string(72, '\0'));

    // Info block.
    EXPECT_EQ(strAt(img, 566, 129), "0800 123");
    EXPECT_EQ(strAt(img, 566 + 258, 256), "Nur für Tests");

    // Zone record.
    EXPECT_EQ(strAt(img, 1246, 101), "&City");
    EXPECT_EQ(img[1246 + 101], 1);                                          // 10plus
    EXPECT_EQ(bytes::getU16(bytesOf(img), 1246 + 102), 0x8009);             // relations 0, 3, 15
    EXPECT_EQ(i32At(img, 1246 + 106), 1815);                                // band directory
    EXPECT_EQ(i32At(img, 1246 + 110), 1);                                   // RoundTo
    EXPECT_EQ(strAt(img, 1246 + 114, 256), "0101901929");
    EXPECT_EQ(strAt(img, 1246 + 370, 65), "beliebig");
    EXPECT_EQ(strAt(img, 1246 + 435, 65), "geheim");
    EXPECT_EQ(img[1246 + 500], 1); // Registration defaults to 1
    EXPECT_EQ(img[1246 + 501], 0);

    // Band directory and bands, sorted by validity and time: Abend 00:00 before Tag 07:00.
    EXPECT_EQ(i32At(img, 1815), 1839);
    EXPECT_EQ(i32At(img, 1819), 438);
    EXPECT_EQ(i32At(img, 1823), 2277);
    EXPECT_EQ(i32At(img, 1827), 219);
    struct Band {
        std::size_t at;
        int mask, from, to;
        double unit;
        const char* label;
    } bands[] = {{1839, 0x7C, 0, 25199, 240, "Abend"}, {2058, 0x7C, 25200, 64799, 90, "Tag"},
                 {2277, 0x182, 0, 86399, 240, "Abend"}};
    for (const auto& b : bands) {
        SCOPED_TRACE(b.at);
        EXPECT_EQ(bytes::getU16(bytesOf(img), b.at), b.mask);
        EXPECT_DOUBLE_EQ(dblAt(img, b.at + 2), 0.059972);
        EXPECT_EQ(dblAt(img, b.at + 10), 0.0);
        EXPECT_EQ(dblAt(img, b.at + 18), 0.0);
        EXPECT_EQ(i32At(img, b.at + 26), b.from);
        EXPECT_EQ(i32At(img, b.at + 30), b.to);
        EXPECT_EQ(dblAt(img, b.at + 34), b.unit);
        EXPECT_EQ(i32At(img, b.at + 42), 0);
        EXPECT_EQ(strAt(img, b.at + 46, 51), b.label);
        EXPECT_EQ(strAt(img, b.at + 97, 5), "0101");
        EXPECT_EQ(strAt(img, b.at + 102, 5), "1231");
        EXPECT_EQ(dblAt(img, b.at + 107), 0.1);
        EXPECT_EQ(dblAt(img, b.at + 115), 0.05);
    }

    // Holidays sorted by text; applications.
    EXPECT_EQ(strAt(img, 2496, 11), "1224");
    EXPECT_EQ(strAt(img, 2515, 11), "20021231");
    EXPECT_EQ(strAt(img, 2534, 21), "MÜLLER.EXE");
    EXPECT_EQ(strAt(img, 2555, 101), "Müller-Programm");

    // Free times: index entry, directory pointing 24 bytes past itself, one weekday record.
    EXPECT_EQ(i32At(img, 2656), 2704);
    EXPECT_EQ(i32At(img, 2704), 2728);
    EXPECT_EQ(i32At(img, 2708), 208);
    EXPECT_EQ(i32At(img, 2712), 2936);
    EXPECT_EQ(i32At(img, 2716), 0);
    EXPECT_EQ(i32At(img, 2728), 72000);
    EXPECT_EQ(i32At(img, 2732), 75659);
    EXPECT_EQ(dblAt(img, 2736), 300.0);

    // No-10plus: one weekend record.
    EXPECT_EQ(i32At(img, 2936), 2984);
    EXPECT_EQ(i32At(img, 2984), 3008);
    EXPECT_EQ(i32At(img, 2988), 0);
    EXPECT_EQ(i32At(img, 2992), 3008);
    EXPECT_EQ(i32At(img, 2996), 200);
    EXPECT_EQ(i32At(img, 3008), 0);
    EXPECT_EQ(i32At(img, 3012), 21599);
}

TEST(PhoneFile, LoaderReadsBackEveryTable) {
    const std::string img = compiledTestSource();
    TPhoneTables t;
    std::vector<std::pair<std::string, bool>> warnings;
    ASSERT_EQ(ParsePhoneImage(bytesOf(img), t, true, [&](const std::string& z, bool we) { warnings.push_back({z, we}); }),
              PhoneImageStatus::Ok);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(t.Zones.size(), 1u);
    EXPECT_EQ(t.Zones[0].Name(), "&City");
    ASSERT_EQ(t.WeekdayBands.size(), 1u);
    ASSERT_EQ(t.WeekdayBands[0].size(), 2u);
    EXPECT_EQ(t.WeekdayBands[0][1].Label(), "Tag");
    ASSERT_EQ(t.WeekendBands[0].size(), 1u);
    EXPECT_TRUE(t.WeekendBands[0][0].HasDay(8));
    EXPECT_EQ(t.Holidays, (std::vector<std::string>{"1224", "20021231"}));
    ASSERT_EQ(t.Applications.size(), 1u);
    ASSERT_EQ(t.WeekdayFreeTimes.size(), 1u);
    ASSERT_EQ(t.WeekdayFreeTimes[0].size(), 1u);
    EXPECT_EQ(t.WeekdayFreeTimes[0][0].Value(), 300.0);
    EXPECT_TRUE(t.WeekendFreeTimes[0].empty());
    EXPECT_TRUE(t.WeekdayNo10plus[0].empty());
    ASSERT_EQ(t.WeekendNo10plus[0].size(), 1u);
    EXPECT_EQ(t.WeekendNo10plus[0][0].ToSecond(), 21599);

    TPhoneTables noApps;
    ASSERT_EQ(ParsePhoneImage(bytesOf(img), noApps, false), PhoneImageStatus::Ok);
    EXPECT_TRUE(noApps.Applications.empty());

    TPhoneFileInfo info;
    ASSERT_EQ(ParsePhoneFileInfo(bytesOf(img), info), PhoneImageStatus::Ok);
    EXPECT_EQ(info.Title, "Test Tarif");
    EXPECT_EQ(info.Hotline, "0800 123");
    EXPECT_EQ(info.Activate10plus, 1);
    EXPECT_EQ(info.CityWeekend24123112, 0);

    // Built again from the loaded tables, the file comes out byte for byte the same.
    TPhoneSourceStamp stamp{"Rates.tst", 1234, 0x2D416000};
    TPhoneFileInfo fullInfo;
    ParsePhoneFileInfo(bytesOf(img), fullInfo);
    EXPECT_EQ(BuildPhoneImage(fullInfo, stamp, t), img);
}

TEST(PhoneFile, ZoneWithoutWeekendBandsPointsPastItsWeekdayBandsAndWarns) {
    const std::string src = "[REGIONENINDEX]\n1=Ort,ORT\n[ORTWERKTAG]\n1=23456|0.1/0/0/00:00-23:59/60/0/0101-3112,T\n";
    auto img = TRateReaderClass::CompileImage(src, {}, nullptr);
    ASSERT_TRUE(img);
    // One zone, one band, no holidays, applications, free times or no-10plus items.
    EXPECT_EQ(img->size(), 566u + 680 + 569 + 24 + 219 + 48 + 24 + 48 + 24);
    const std::int32_t dir = i32At(*img, 1246 + 106);
    EXPECT_EQ(i32At(*img, dir), dir + 24);
    EXPECT_EQ(i32At(*img, dir + 8), dir + 24 + 219);
    EXPECT_EQ(i32At(*img, dir + 12), 0);
    TPhoneTables t;
    std::vector<std::pair<std::string, bool>> warnings;
    ASSERT_EQ(ParsePhoneImage(bytesOf(*img), t, true, [&](const std::string& z, bool we) { warnings.push_back({z, we}); }),
              PhoneImageStatus::Ok);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], (std::pair<std::string, bool>{"Ort", true}));
    EXPECT_TRUE(t.WeekendBands.at(0).empty());
}

TEST(PhoneFile, EveryTruncationIsRefusedByTheHeaderChecks) {
    const std::string img = compiledTestSource();
    for (std::size_t n = 0; n < img.size(); ++n) {
        const std::string cut = img.substr(0, n);
        TPhoneTables t;
        TPhoneFileInfo info;
        std::vector<std::string> days;
        const auto expected = n < 566 ? PhoneImageStatus::ShortHeader : PhoneImageStatus::WrongSize;
        ASSERT_EQ(ParsePhoneImage(bytesOf(cut), t, true), expected) << n;
        ASSERT_EQ(ParsePhoneFileInfo(bytesOf(cut), info), expected) << n;
        ASSERT_EQ(ParsePhoneHolidays(bytesOf(cut), days), expected) << n;
    }
}

// A truncated file whose stored size was made to match: every table, directory and record
// that reaches past the end must be caught before it is read (ASan watches the reads).
TEST(PhoneFile, TruncatedFileWithMatchingSizeIsCorrupt) {
    const std::string img = compiledTestSource();
    for (std::size_t n = 566; n < img.size(); ++n) {
        std::string cut = img.substr(0, n);
        putI32(cut, 435, static_cast<std::int32_t>(n));
        TPhoneTables t;
        ASSERT_EQ(ParsePhoneImage(bytesOf(cut), t, true), PhoneImageStatus::Corrupt) << n;
        // Every per-zone list stays aligned with the zones read so far.
        ASSERT_LE(t.WeekdayBands.size(), t.Zones.size());
    }
}

TEST(PhoneFile, DamagedOffsetsSizesAndTextsAreCorrupt) {
    const std::string good = compiledTestSource();
    struct Patch {
        const char* what;
        std::size_t at;
        std::int32_t value;
    } patches[] = {
        {"zone table size not a multiple", 450, 568},
        {"zone table past the end", 446, 3000},
        {"zone table offset negative", 446, -1},
        {"zone table size negative", 450, -569},
        {"band directory past the end", 1246 + 106, 3200},
        {"band directory negative", 1246 + 106, -24},
        {"weekday bands not a multiple", 1819, 437},
        {"weekday bands past the end", 1815, 3100},
        {"weekend bands not a multiple", 1827, 1},
        {"holiday table not a multiple", 458, 37},
        {"holiday table past the end", 454, 3190},
        {"application table not a multiple", 466, 121},
        {"free-time index not a multiple", 474, 47},
        {"free-time index for two zones", 474, 96},
        {"free-time directory past the end", 2656, 3190},
        {"free-time records not a multiple", 2708, 207},
        {"no-10plus records past the end", 2992, 3100},
        {"no-10plus records huge", 2996, 0x7FFFFF00},
    };
    for (const auto& p : patches) {
        std::string img = good;
        putI32(img, p.at, p.value);
        TPhoneTables t;
        EXPECT_EQ(ParsePhoneImage(bytesOf(img), t, true), PhoneImageStatus::Corrupt) << p.what;
    }
    // A text whose length byte exceeds its field.
    std::string img = good;
    img[1246] = static_cast<char>(101); // zone name field is 101 bytes: at most 100 characters
    TPhoneTables t;
    EXPECT_EQ(ParsePhoneImage(bytesOf(img), t, true), PhoneImageStatus::Corrupt);
    img = good;
    img[2058 + 97] = 5; // validity text of 4 characters at most
    EXPECT_EQ(ParsePhoneImage(bytesOf(img), t, true), PhoneImageStatus::Corrupt);
    img = good;
    img[8] = static_cast<char>(200); // title
    TPhoneFileInfo info;
    EXPECT_EQ(ParsePhoneFileInfo(bytesOf(img), info), PhoneImageStatus::Corrupt);
    // A missing application table is only read when asked for.
    img = good;
    putI32(img, 466, 121);
    EXPECT_EQ(ParsePhoneImage(bytesOf(img), t, false), PhoneImageStatus::Ok);
}

// Zones whose directories all point at one shared band area would multiply the memory a small
// file can claim; a sound file holds every record once, so such a file is refused.
TEST(PhoneFile, SharedBandAreasAreRefused) {
    TPhoneTables t;
    const int zones = 100;
    for (int z = 0; z < zones; ++z) {
        TTariffZoneRecord zr;
        zr.SetName("Z" + std::to_string(z));
        t.Zones.push_back(zr);
        TTariffBandRecord b;
        b.SetUnitLength(60);
        t.WeekdayBands.push_back({b});
        t.WeekendBands.push_back({b});
    }
    std::string img = BuildPhoneImage({}, {}, t);
    TPhoneTables back;
    ASSERT_EQ(ParsePhoneImage(bytesOf(img), back, true), PhoneImageStatus::Ok);
    const std::int32_t firstDir = i32At(img, 1246 + 106);
    const std::int32_t wholeArea = zones * (24 + 2 * 219) - 24;
    putI32(img, firstDir + 4, wholeArea / 219 * 219);
    for (int z = 0; z < zones; ++z) putI32(img, 1246 + z * 569 + 106, firstDir);
    EXPECT_EQ(ParsePhoneImage(bytesOf(img), back, true), PhoneImageStatus::Corrupt);
}

TEST(PhoneFile, OnlyTariffNamesWithPlainExtensionsAreAccepted) {
    struct Case {
        const char* name;
        bool phone, rates;
    } cases[] = {{"Phone.xyz", true, false},      {"PHONE.T01", true, false},   {"phone.a", true, false},
                 {"Rates.xyz", false, true},      {"RATES.TEL", false, true},   {"Phone.", false, false},
                 {"Phone.../x", false, false},    {"Phone.a/b", false, false},  {"Phone.x y", false, false},
                 {"../Phone.xyz", false, false},  {"Phonex.xyz", false, false}, {"Phone.xy.z", false, false},
                 {"Rates.ä", false, false},       {"", false, false},           {"Phone.abc\n", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsPhoneFileName(c.name), c.phone) << c.name;
        EXPECT_EQ(IsRatesFileName(c.name), c.rates) << c.name;
    }
    EXPECT_EQ(TariffFileExtension("Rates.Tel"), ".Tel");
    EXPECT_EQ(TariffFileExtension("x.Tel"), "");
}
