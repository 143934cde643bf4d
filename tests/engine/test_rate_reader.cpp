// The tariff source compiler and the file-level work of TRateReaderClass: cleaning rules,
// syntax messages, names, write failures, the stale-source check and damaged compiled files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/TRateReaderClass.h"
#include "platform/Paths.h"
#include "support/Fakes.h"
#include "support/TempDirs.h"

using namespace kalmora;
namespace fs = std::filesystem;

namespace {

// Runs each test on its own program and data folder below a temporary root, so a reader finds only
// the files the test wrote. Messages go to a script: a test announces each expected text with
// `msgs.expect` before the call that shows it, and TearDown fails the test when an announced one
// never came.
class RateReaderTest : public ::testing::Test {
protected:
    RateReaderTest() {
        program = dirs.root / "program";
        data = dirs.data / "Kalmora";
        fs::create_directories(program);
        fs::create_directories(data);
        services.messages = &msgs;
    }
    void TearDown() override { EXPECT_TRUE(msgs.done()) << "an expected message was not shown"; }

    // Binary mode keeps every "\n" a single byte, so the size on disk equals the length of the
    // text; the wrong-size and stale tests depend on this. The stream closes when the function
    // returns, so the content is complete before a reader opens the file.
    void writeFile(const fs::path& file, const std::string& text) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    void writeSource(const std::string& name, const std::string& text) { writeFile(program / name, text); }
    // Builds a new reader from the fixture's folders and services on each call. A test that
    // changes `services` has to do so before this call, as LineLimitsAndLongSections does.
    TRateReaderClass reader() { return TRateReaderClass(program, data, services); }

    // Compiles `text` as "Rates.tst" and loads the result.
    TPhoneTables compileAndLoad(const std::string& text) {
        // The source is written as "Rates.tst" but loaded as "Phone.tst": the compiler keeps the
        // extension and swaps the stem. The checks in here are EXPECTs, so a failed compile still
        // returns tables, possibly empty ones; callers therefore use `at()` or assert the size
        // before they index.
        writeSource("Rates.tst", text);
        auto r = reader();
        EXPECT_TRUE(r.CompileRateFile("Rates.tst"));
        TPhoneTables t;
        TPhoneFileInfo info;
        bool error = false;
        EXPECT_TRUE(r.LoadPhoneFile("Phone.tst", t, error, info, true));
        EXPECT_FALSE(error);
        return t;
    }

    test::TempDirs dirs;
    test::ScriptedMessages msgs;
    CoreServices services;
    fs::path program, data;
};

// A zone line reads number=name,key. The key, here ORT, is the prefix of the zone's own sections,
// such as [ORTWERKTAG] for weekdays and [ORTSASO] for Saturday, Sunday and holidays.
const std::string kOneZone = "[REGIONENINDEX]\n1=Ort,ORT\n";
// Field order of a band line: day digits | unit price / step / threshold / from-to time / unit
// length / start units / validity, label. This one covers all seven days, the whole day and the
// whole year, so it is sound in any band section.
const std::string kGoodBand = "1=1234567|0.1/0/0/00:00-23:59/60/0/0101-3112,Tag\n";

// `more` lands directly behind the weekend band, so it still belongs to [ORTSASO] unless it opens
// with a section header of its own.
std::string oneZoneWith(const std::string& weekdayLines, const std::string& more = "") {
    return kOneZone + "[ORTWERKTAG]\n" + weekdayLines + "[ORTSASO]\n" + kGoodBand + more;
}

} // namespace

TEST_F(RateReaderTest, CompilesEitherNameOfThePairIntoTheDataFolder) {
    writeSource("Rates.tst", oneZoneWith(kGoodBand));
    auto r = reader();
    ASSERT_TRUE(r.CompileRateFile("Rates.tst"));
    ASSERT_TRUE(fs::exists(data / "Phone.tst"));
    // Removed so that the next check can only be met by a file the second compile wrote.
    fs::remove(data / "Phone.tst");
    ASSERT_TRUE(r.CompileRateFile("PHONE.tst"));
    EXPECT_TRUE(fs::exists(data / "PHONE.tst"));
    // A source in the data folder is found before the one of the program folder.
    writeFile(data / "Rates.tst", "[COMMON]\nFILENAME=Eigener_Tarif\n" + oneZoneWith(kGoodBand));
    ASSERT_TRUE(r.CompileRateFile("Rates.tst"));
    TPhoneFileInfo info;
    // A third spelling of the name must still reach the compiled file. The title proves which
    // source was used: only the one in the data folder has a FILENAME line.
    ASSERT_TRUE(r.ReadFileInfo("phone.TST", info));
    EXPECT_EQ(info.Title, "Eigener Tarif");
}

TEST_F(RateReaderTest, RefusesNamesThatAreNotTariffFiles) {
    fs::create_directories(dirs.root / "elsewhere");
    // A sound source really exists at the path the first name below points to, so that refusal
    // cannot come from a missing file.
    writeFile(dirs.root / "elsewhere" / "Rates.tst", oneZoneWith(kGoodBand));
    auto r = reader();
    // The names cover a path in front, a separator inside the extension, an empty extension, a
    // blank in the extension, dots followed by a path, and a name without a stem.
    for (const char* name : {"../elsewhere/Rates.tst", "Rates.t/s", "Rates.", "Rates.t s", "Phone.../x", "tst"})
        EXPECT_FALSE(r.CompileRateFile(name)) << name;
    EXPECT_FALSE(r.CompileRates("Rates.tst", "../Phone.tst"));
    TPhoneTables t;
    TPhoneFileInfo info;
    bool error = false;
    // Loading a refused name shows a message, while the compile calls above are expected to return
    // false without one.
    msgs.expect("Fehler beim Lesen der Tarife!");
    EXPECT_FALSE(r.LoadPhoneFile("../Phone.tst", t, error, info, true));
    EXPECT_TRUE(fs::is_empty(data));
}

TEST_F(RateReaderTest, SourceWithoutZoneOrUnreadableSourceWritesNothingAndFails) {
    // The only zone line has nothing after "=", so it counts as no zone, and the title alone is
    // not enough to write a compiled file.
    writeSource("Rates.nz", "[COMMON]\nFILENAME=Leer\n[REGIONENINDEX]\n1=\n");
    auto r = reader();
    EXPECT_FALSE(r.CompileRateFile("Rates.nz"));
    EXPECT_FALSE(r.CompileRateFile("Rates.missing"));
    EXPECT_TRUE(fs::is_empty(data));
}

TEST_F(RateReaderTest, FailedWriteIsReportedAndReturnsFalse) {
    writeSource("Rates.tst", "[COMMON]\nFILENAME=Mein_Tarif\n" + oneZoneWith(kGoodBand));
    fs::create_directories(data / "Phone.tst"); // a folder where the file should go
    // The expected text is only a part of what is shown: the same message also holds the question
    // about storage space checked below. The title appears with its underscore turned into a
    // blank.
    msgs.expect("Beim Vorbereiten der Tarifinformation für Telefonanbieter Mein Tarif trat ein Fehler auf.");
    EXPECT_FALSE(reader().CompileRateFile("Rates.tst"));
    ASSERT_EQ(msgs.shown.size(), 1u);
    EXPECT_EQ(msgs.shown[0].caption, "MEMORY WRITE ERROR 3");
    EXPECT_NE(msgs.shown[0].text.find("Zu wenig Speicherplatz?"), std::string::npos);
}

TEST_F(RateReaderTest, EachSyntaxErrorIsReportedAndTheLineHandledAsDescribed) {
    struct Case {
        const char* line;
        const char* message; // nullptr: no message
        std::size_t bandsKept;
    } cases[] = {
        {"1=12345|0.12/0/0/08:00-17:59/60/0/0101-3112,Tag\n", nullptr, 1},
        // to time of four characters: not a band line
        {"1=12345|0.12/0/0/08:00-1759/60/0/0101-3112,Tag\n",
         "Der Eintrag für Schlüssel ORT ist fehlerhaft! Eintrag wird nicht gelesen!", 0},
        // no "-" at all
        {"1=12345|0.12/0/0\n", "Der Eintrag für Schlüssel ORT ist fehlerhaft! Eintrag wird nicht gelesen!", 0},
        // invalid from time: reported, then dropped by the sort (unit and start units 0)
        {"1=12345|0.12/0/0/25:00-17:59/60/0/0101-3112,Nacht\n", "Eintrag für Nacht ( ORTWERKTAG ) ist nicht korrekt.",
         0},
        // a price that does not parse: reported, kept with price 0
        {"1=12345|abc/0/0/08:00-17:59/60/0/0101-3112,Tag\n", "Eintrag für Tag ( ORTWERKTAG ) ist nicht korrekt.", 1},
        // start units that do not parse, no label
        {"1=12345|0.12/0/0/08:00-17:59/60/x/0101-3112\n", "Eintrag für Unbekannt ( ORTWERKTAG ) ist nicht korrekt.",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.message) msgs.expect(c.message);
        // A sound second line keeps the zone from the "no weekday entries" warning.
        auto t = compileAndLoad(oneZoneWith(std::string(c.line) + "9=1|0.1/0/0/23:00-23:59/60/0/0101-3112,Gut\n"));
        // One more than `bandsKept` because of the sound "Gut" line added to every case.
        EXPECT_EQ(t.WeekdayBands.at(0).size(), c.bandsKept + 1);
        if (c.message) {
            EXPECT_EQ(msgs.shown.back().caption, "Syntax Fehler");
            EXPECT_EQ(msgs.shown.back().kind, mkFehler);
            EXPECT_EQ(msgs.shown.back().buttons, mbOK);
        }
    }
    // The Saturday/Sunday/holiday section is named in its message.
    msgs.expect("Eintrag für X ( ORTSASO ) ist nicht korrekt.");
    // 24:00 is no valid time; the last minute of a day is written 23:59. Band Y is sound and keeps
    // the weekend section from being empty, which would bring up a warning the script does not
    // expect.
    compileAndLoad(kOneZone + "[ORTWERKTAG]\n" + kGoodBand + "[ORTSASO]\n1=178|0.1/0/0/00:00-24:00/60/0/0101-3112,X\n" +
                   "2=178|0.1/0/0/00:00-23:59/60/0/0101-3112,Y\n");
}

TEST_F(RateReaderTest, BandFieldsFollowTheCleaningRules) {
    auto t = compileAndLoad(kOneZone +
                            "[ConnectPrice]\nORT=0.1 / 0.05 ; Grundpreis\n"
                            "[ORTWERKTAG]\n1= 12345 | 0.12/0/0/08:00-17:59/60/0/0101-3112,Haupt_Zeit ; Bemerkung\n"
                            "2=1|0.5/0.5/2/18:00-18:59/1/2/9999-9999,\n"
                            "[ORTSASO]\n" + kGoodBand);
    ASSERT_EQ(t.WeekdayBands.at(0).size(), 2u);
    const auto& tag = t.WeekdayBands[0][0];
    // Day digit d sets bit d, with 1 for Sunday: digits 1 to 5 give 2 + 4 + 8 + 16 + 32 = 62. Bit
    // 0 stays unused.
    EXPECT_EQ(tag.DayMask(), 0b111110); // Sunday and Monday to Thursday
    EXPECT_EQ(tag.UnitPrice(), 0.12);
    EXPECT_EQ(tag.FromSecond(), 28800);
    // The to time includes its whole last minute: 17:59 is 17 * 3600 + 59 * 60 + 59 = 64799. A
    // band from 18:00, second 64800, therefore follows without a gap.
    EXPECT_EQ(tag.ToSecond(), 64799);
    EXPECT_EQ(tag.UnitLength(), 60);
    EXPECT_EQ(tag.ValidFrom(), "0101");
    // The source writes day before month, 3112, and the table holds month before day, 1231, so
    // that dates compare correctly as plain strings.
    EXPECT_EQ(tag.ValidTo(), "1231");
    // The text from ";" on is cut off as a remark, and the underscore becomes a blank.
    EXPECT_EQ(tag.Label(), "Haupt Zeit");
    EXPECT_EQ(tag.ConnectPrice(), 0.1);
    EXPECT_EQ(tag.ConnectPrice2(), 0.05);
    const auto& holiday = t.WeekdayBands[0][1]; // "9999" sorts after "0101"
    EXPECT_EQ(holiday.ValidFrom(), "9999");
    EXPECT_EQ(holiday.Step(), 0.5);
    EXPECT_EQ(holiday.Threshold(), 2);
    EXPECT_EQ(holiday.StartUnits(), 2);
    // The line ends right after the comma; an empty label gets the same default as a missing one.
    EXPECT_EQ(holiday.Label(), "Unbekannt");
    // The connect price is given once per zone and copied into its weekday and weekend bands
    // alike.
    EXPECT_EQ(t.WeekendBands.at(0).at(0).ConnectPrice2(), 0.05);
}

TEST_F(RateReaderTest, CommonSectionTitlesAndDefaults) {
    writeSource("Rates.a", "[COMMON]\nFILENAME=Telekom_City Tarif\nVERSION=2.1\n" + oneZoneWith(kGoodBand));
    writeSource("Rates.b", oneZoneWith(kGoodBand));
    test::FixedClock clock;
    clock.t.year = 2004;
    clock.t.month = 3;
    clock.t.day = 7;
    setClock(&clock);
    auto r = reader();
    TPhoneFileInfo a, b;
    ASSERT_TRUE(r.ReadCommonSection("Rates.a", a));
    ASSERT_TRUE(r.ReadCommonSection("Rates.b", b));
    setClock(nullptr);
    EXPECT_EQ(a.Title, "Telekom CityTarif"); // blanks deleted before underscores become blanks
    EXPECT_EQ(a.StrVersion, "Kalmora version2.1");
    EXPECT_EQ(a.Version, "2.1");
    EXPECT_EQ(b.Title, "Unbekannte Datei - Keine Information");
    EXPECT_EQ(b.StrVersion, "Kalmora version 3.75");
    EXPECT_EQ(b.Version, "3.75");
    // The source has no date, so the one of the fixed clock appears, month first. Month 3 and day
    // 7 differ, so a swapped order would show.
    EXPECT_EQ(b.FileDate, "03/07/2004");
    EXPECT_EQ(b.CityWeekend24123112, 1);
    EXPECT_EQ(b.Activate10plus, 0);
}

TEST_F(RateReaderTest, LineLimitsAndLongSections) {
    services.messages = nullptr; // 49 zones without bands warn twice each
    std::string zones = "[REGIONENINDEX]\n", bands, holidays = "[FEIERTAGE]\n", free;
    for (int i = 1; i <= 51; ++i) zones += std::to_string(i) + "=Z" + std::to_string(i) + ",Z" + std::to_string(i) + "\n";
    for (int i = 0; i < 51; ++i) {
        char line[96];
        // Each line is a one-minute band with its own from time, 00:00 up to 00:50, so no two of
        // the 51 overlap or coincide.
        std::snprintf(line, sizeof line, "%d=1234567|0.1/0/0/%02d:%02d-%02d:%02d/60/0/0101-3112,B\n", i, i / 60, i % 60,
                      i / 60, i % 60);
        bands += line;
    }
    for (int i = 0; i < 300; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%d=%02d.%02d.%d\n", i, 1 + i % 28, 1 + i % 12, 2000 + i / 28);
        holidays += line;
    }
    // Apart from their keys these lines are identical; the count of 300 below shows that equal
    // entries are not merged.
    for (int i = 0; i < 300; ++i) free += std::to_string(i) + "=00:00-00:00/1\n";
    auto t = compileAndLoad(zones + "[Z1WERKTAG]\n" + bands + "[Z1SASO]\n" + kGoodBand + holidays + "[Z1WFREETIMES]\n" +
                            free);
    EXPECT_EQ(t.Zones.size(), 50u);          // the 51st zone line is ignored
    EXPECT_EQ(t.WeekdayBands.at(0).size(), 50u); // so is the 51st band line
    EXPECT_EQ(t.Holidays.size(), 300u);      // every holiday line is read
    EXPECT_EQ(t.WeekdayFreeTimes.at(0).size(), 300u);
    // One list per kept zone, including the 49 that have no bands, so a zone's index is valid in
    // every table.
    EXPECT_EQ(t.WeekdayBands.size(), 50u);
    EXPECT_EQ(t.WeekendNo10plus.size(), 50u);
}

TEST_F(RateReaderTest, FreeTimeNo10plusHolidayAndZoneLines) {
    for (int i = 0; i < 2; ++i) {
        // Two zones have neither a name nor any bands. The empty name leaves two blanks in a row
        // in the text, and each zone gives one weekday and one weekend warning.
        msgs.expect("In Region  befinden sich keine Werktagstarifeinträge!");
        msgs.expect("In Region  befinden sich keine Sa.- /So.- Feiertagstarifeinträge!");
    }
    auto t = compileAndLoad(
        "[REGIONENINDEX]\n1=Fern_Zone,FERN\n2=,NONAME\n3=NURKEY\n"
        "[RELATIONS]\nFERN=[1, 2,x,-1,16]\n[RoundTo]\nFERN=abc\n[10plus]\nFERN=yes\n"
        "[AccessInfos_FERN]\nRegistration=0\nNichtBundesweit=1\n"
        "[FEIERTAGE]\n1=03.10.\n2=0110 2005\n3=Quatsch\n"
        "[FERNWERKTAG]\n" + kGoodBand + "[FERNSASO]\n" + kGoodBand +
        "[FERNWFREETIMES]\n1=20:00-21:00\n2=20:00-21:00/300\n3=20:00 - 21:00/1\n4=25:00-21:00/1\n"
        "[FERNFNO10PLUS]\n1=00:00-05:59/\n2=06:00-07:00\n");
    ASSERT_EQ(t.Zones.size(), 3u);
    EXPECT_EQ(t.Zones[0].Name(), "Fern Zone");
    // Relation n sets bit n, so 1 and 2 give 0b110. The entries "x", -1 and 16 are dropped without
    // a message and without spoiling the rest of the list.
    EXPECT_EQ(t.Zones[0].Relations(), 0b110);
    EXPECT_EQ(t.Zones[0].RoundTo(), 0);
    EXPECT_FALSE(t.Zones[0].Takes10plus()); // only exactly "YES"
    EXPECT_EQ(t.Zones[0].Registration(), 0);
    EXPECT_EQ(t.Zones[0].NichtBundesweit(), 1);
    EXPECT_EQ(t.Zones[1].Name(), "");
    // Without a comma the whole value is taken as the key, so the zone counts but has no name.
    EXPECT_EQ(t.Zones[2].Name(), "");
    // A zone without an [AccessInfos_...] section has Registration 1; the 0 of the first zone was
    // set explicitly.
    EXPECT_EQ(t.Zones[2].Registration(), 1);
    // Holidays: DD.MM. becomes MMDD, a date with a year YYYYMMDD; a value that is no date is left out.
    EXPECT_EQ(t.Holidays, (std::vector<std::string>{"1003", "20051001"}));
    // Free times: without "/" dropped; "20:00 - 21:00" has its to time at the wrong place.
    ASSERT_EQ(t.WeekdayFreeTimes.at(0).size(), 1u);
    EXPECT_EQ(t.WeekdayFreeTimes[0][0].FromSecond(), 72000);
    EXPECT_EQ(t.WeekdayFreeTimes[0][0].ToSecond(), 75659);
    EXPECT_EQ(t.WeekdayFreeTimes[0][0].Value(), 300);
    // The closing "/" is required although no value follows it, so the second line is dropped.
    // 05:59 ends at 5 * 3600 + 59 * 60 + 59 = 21599.
    ASSERT_EQ(t.WeekendNo10plus.at(0).size(), 1u);
    EXPECT_EQ(t.WeekendNo10plus[0][0].ToSecond(), 21599);
}

TEST_F(RateReaderTest, ListSectionsReadEveryLineOfARepeatedKey) {
    // Keys only name a line: each list section has two lines "1=" and one "2=".
    const std::string band2 = "1=1234567|0.2/0/0/00:00-23:59/60/0/0101-3112,Zwei\n";
    auto t = compileAndLoad("[REGIONENINDEX]\n1=Ort,ORT\n1=Fern,FERN\n"
                            "[ORTWERKTAG]\n" + kGoodBand + band2 + "[ORTSASO]\n" + kGoodBand + band2 +
                            "[FERNWERKTAG]\n" + kGoodBand + "[FERNSASO]\n" + kGoodBand +
                            "[FEIERTAGE]\n1=01.01.\n1=03.10.\n2=25.12.\n"
                            "[APPLICATIONS]\nmail=Post\nmail=Zweite\n"
                            "[ORTWFREETIMES]\n1=20:00-21:00/300\n1=21:00-22:00/60\n"
                            "[ORTFFREETIMES]\n1=20:00-21:00/300\n1=21:00-22:00/60\n"
                            "[ORTWNO10PLUS]\n1=00:00-05:59/\n1=06:00-07:00/\n"
                            "[ORTFNO10PLUS]\n1=00:00-05:59/\n1=06:00-07:00/\n");
    ASSERT_EQ(t.Zones.size(), 2u);
    EXPECT_EQ(t.Zones[1].Name(), "Fern");
    EXPECT_EQ(t.WeekdayBands.at(0).size(), 2u);
    EXPECT_EQ(t.WeekendBands.at(0).size(), 2u);
    EXPECT_EQ(t.Holidays, (std::vector<std::string>{"0101", "1003", "1225"}));
    // Both lines with the key "mail" are kept, although here the key is a word and not a running
    // number.
    EXPECT_EQ(t.Applications.size(), 2u);
    EXPECT_EQ(t.WeekdayFreeTimes.at(0).size(), 2u);
    EXPECT_EQ(t.WeekendFreeTimes.at(0).size(), 2u);
    EXPECT_EQ(t.WeekdayNo10plus.at(0).size(), 2u);
    EXPECT_EQ(t.WeekendNo10plus.at(0).size(), 2u);
}

TEST_F(RateReaderTest, StaleCheckFollowsSizeStampAndFormat) {
    writeSource("Rates.aaa", oneZoneWith(kGoodBand));
    writeSource("Rates.bbb", oneZoneWith(kGoodBand));
    writeSource("Rates.ccc", "");            // empty source in the read-only program folder: skipped, kept
    writeFile(data / "Rates.ddd", "");       // empty source in the data folder: deleted
    writeSource("Rates.a-b", oneZoneWith(kGoodBand)); // not a tariff name
    auto r = reader();
    std::vector<std::string> stale;
    r.ListStaleRateFiles(stale);
    EXPECT_EQ(stale, (std::vector<std::string>{"Rates.aaa", "Rates.bbb"}));
    EXPECT_TRUE(fs::exists(program / "Rates.ccc"));
    EXPECT_FALSE(fs::exists(data / "Rates.ddd"));

    ASSERT_TRUE(r.CompileRateFile("Rates.aaa"));
    ASSERT_TRUE(r.CompileRateFile("Rates.bbb"));
    // The same vector is passed again with two names still in it; the call has to replace its
    // content, not append to it.
    r.ListStaleRateFiles(stale);
    EXPECT_TRUE(stale.empty());

    // A new stamp makes a source stale even with the same content.
    fs::last_write_time(program / "Rates.aaa", fs::last_write_time(program / "Rates.aaa") + std::chrono::hours(1));
    r.ListStaleRateFiles(stale);
    EXPECT_EQ(stale, (std::vector<std::string>{"Rates.aaa"}));
    ASSERT_TRUE(r.CompileRateFile("Rates.aaa"));

    // A changed size with the same stamp.
    const auto stamp = fs::last_write_time(program / "Rates.bbb");
    writeSource("Rates.bbb", oneZoneWith(kGoodBand) + "; more\n");
    // The rewrite changed the stamp as well. Putting the old one back leaves the size as the only
    // difference.
    fs::last_write_time(program / "Rates.bbb", stamp);
    r.ListStaleRateFiles(stale);
    EXPECT_EQ(stale, (std::vector<std::string>{"Rates.bbb"}));
    ASSERT_TRUE(r.CompileRateFile("Rates.bbb"));

    // Another format number, and a compiled file too short for a header.
    {
        // Opening for both reading and writing keeps the existing content. Only the low byte of
        // the format number at the start changes, to make 0x0423, while the file size stays right.
        std::fstream f(data / "Phone.aaa", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0);
        f.put(0x23); // 1059
    }
    writeFile(data / "Phone.bbb", "short");
    r.ListStaleRateFiles(stale);
    EXPECT_EQ(stale, (std::vector<std::string>{"Rates.aaa", "Rates.bbb"}));
}

TEST_F(RateReaderTest, WrongSizeIsReportedOnceAndTheFileKept) {
    writeSource("Rates.tst", oneZoneWith(kGoodBand));
    auto r = reader();
    ASSERT_TRUE(r.CompileRateFile("Rates.tst"));
    // One surplus byte makes the size wrong while everything before it is still as compiled.
    writeFile(data / "Phone.tst", *paths::readFile(data / "Phone.tst") + "x");
    msgs.expect("Fehler beim Lesen der Tarifinformationen!");
    TPhoneTables t;
    TPhoneFileInfo info;
    bool error = false;
    EXPECT_FALSE(r.LoadPhoneFile("Phone.tst", t, error, info, true));
    EXPECT_TRUE(error);
    EXPECT_TRUE(t.Zones.empty());
    for (const auto& m : msgs.shown) EXPECT_EQ(m.caption, "FILESIZE INCORRECT!");
    EXPECT_TRUE(fs::exists(data / "Phone.tst"));

    EXPECT_EQ(msgs.shown.size(), 1u);
    EXPECT_TRUE(info.Title.empty());

    // Too short even for a header, which is reported under another caption than a complete header
    // with a wrong size.
    writeFile(data / "Phone.tst", "tiny");
    msgs.expect("Fehler beim Lesen der Tarifinformationen!");
    EXPECT_FALSE(r.LoadPhoneFile("Phone.tst", t, error, info, true));
    EXPECT_EQ(msgs.shown.back().caption, "MEMORY READ ERROR 1");
    EXPECT_EQ(msgs.shown.size(), 2u);
}

TEST_F(RateReaderTest, DamagedFileIsDeletedAndTariffUpdatesMarked) {
    writeSource("Rates.tst", oneZoneWith(kGoodBand));
    auto r = reader();
    int marked = 0;
    r.MarkTariffUpdates = [&] { ++marked; };
    ASSERT_TRUE(r.CompileRateFile("Rates.tst"));
    std::string img = *paths::readFile(data / "Phone.tst");
    // Overwrites one 32-bit number in place. The file keeps its length, so the damage gets past
    // the size check and is only met while the content is read.
    bytes::setI32({reinterpret_cast<std::uint8_t*>(img.data()), img.size()}, 450, 568);
    writeFile(data / "Phone.tst", img);

    msgs.expect("Die Tarifdatei ist fehlerhaft! Starten Sie Kalmora erneut!");
    TPhoneTables t;
    TPhoneFileInfo info;
    bool error = false;
    // The call returns true although the file is damaged, unlike the wrong-size case, which
    // returns false. Only `error` tells this from a good load, so a caller has to look at both.
    EXPECT_TRUE(r.LoadPhoneFile("Phone.tst", t, error, info, true));
    EXPECT_TRUE(error);
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(msgs.shown.back().caption, (data / "Phone.tst").string());
    EXPECT_EQ(msgs.shown.back().kind, mkFehler);
    // With the compiled file gone, the stale check lists its source again, so it can be compiled
    // anew.
    EXPECT_FALSE(fs::exists(data / "Phone.tst"));
}

TEST_F(RateReaderTest, ZonesWithoutBandsWarnAndLoadGoesOn) {
    writeSource("Rates.tst", "[REGIONENINDEX]\n1=Leer,LEER\n");
    auto r = reader();
    ASSERT_TRUE(r.CompileRateFile("Rates.tst"));
    msgs.expect("In Region Leer befinden sich keine Werktagstarifeinträge!");
    msgs.expect("In Region Leer befinden sich keine Sa.- /So.- Feiertagstarifeinträge!");
    TPhoneTables t;
    TPhoneFileInfo info;
    bool error = false;
    EXPECT_TRUE(r.LoadPhoneFile("Phone.tst", t, error, info, true));
    // Missing bands are only a warning: the load succeeds, and the zone keeps an empty list in
    // both band tables.
    EXPECT_FALSE(error);
    EXPECT_EQ(msgs.shown.at(0).kind, mkWarnung);
    EXPECT_EQ(t.WeekdayBands.size(), 1u);
    EXPECT_EQ(t.WeekendBands.size(), 1u);
}
