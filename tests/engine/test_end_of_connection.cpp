// The end of a connection, driven through the whole engine: the running fields are set as the
// main window sets them while it meters, SaveFinishedConnection stores the connection, and the
// stored record, the year summary, the budget, the CityPlus balance, the provider's free time,
// the connections log and the crash-recovery file are checked afterwards.
//
// Tariff source: tests/engine/data/endconn-city.rates; provider tariffs:
// tests/engine/data/endconn-provider.ini. Billing periods are the calendar months. 15 March
// 2005 is a Tuesday, 31 March 2005 a Thursday, 19 March 2005 a Saturday.

#include <gtest/gtest.h>

#include <future>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <tuple>
#include <future>
#include <chrono>

#include "engine/BookingJournal.h"
#include "engine/TCalcFileIO.h"
#include "engine/TDataRebuild.h"
#include "engine/TProviderClass.h"
#include "engine/TRecalculation.h"
#include "platform/Paths.h"
#include "settings/LogFiles.h"
#include "end_of_connection_fixture.h"
#include "support/OldFiles.h"

namespace kalmora::test {
namespace {

// Work on the disk's thread that stands until the test lets it go.
class HeldBack {
public:
    std::shared_future<void> future() { return held_; }
    void release() {
        if (!released_) go_.set_value();
        released_ = true;
    }
    ~HeldBack() { release(); }

private:
    std::promise<void> go_;
    std::shared_future<void> held_ = go_.get_future().share();
    bool released_ = false;
};

TEST_F(EndOfConnectionTest, TelephoneCallsOnOneChannel) {
    struct Case {
        const char* what;
        const char* start;  // Tuesday 15 March
        const char* tick;   // the last metering tick
        const char* now;    // the present moment, on `day` of March
        int day;
        const char* stored; // the end second stored
        std::int32_t units;
        const char* band;
        double charge;
        const char* log;
    } cases[] = {
        // "Tag" (60 s units at 0.06): units at 10:00:00, 10:01:00 and 10:02:00, 3 x 0.06 = 0.18.
        // The last tick was 2 seconds before the present second: its end second stays.
        {"short weekday call", "10:00:00", "10:02:30", "10:02:32", 15, "10:02:30", 3, "Tag", 0.18,
         "03/15/2005 10:02:32 - anna                                     10:00:00 - 10:02:30 Uhr 00:02:30h Voice    "
         "            City Tag 0,18 € 0,00 €"},
        // "Tag" until 17:59:59: units at 17:58 and 17:59, 2 x 0.06; "Abend" (120 s units at 0.03)
        // from 18:00: units at 18:00 and 18:02, 2 x 0.03. 0.12 + 0.06 = 0.18, 4 units.
        // The last tick lies 3 seconds back: the present second is taken.
        {"over a band change", "17:58:00", "18:02:57", "18:03:00", 15, "18:03:00", 4, "Abend", 0.18,
         "03/15/2005 18:03:00 - anna                                     17:58:00 - 18:03:00 Uhr 00:05:00h Voice    "
         "            City Abend 0,18 € 0,00 €"},
        // "Abend": one unit at 23:58 that reaches midnight; "Nacht" (120 s at 0.03) on Wednesday:
        // units at 00:00 and 00:02. 3 x 0.03 = 0.09; stored under the start date, the end second
        // below the start.
        {"over midnight", "23:58:00", "00:03:00", "00:03:00", 16, "00:03:00", 3, "Nacht", 0.09,
         "03/16/2005 00:03:00 - anna                                     23:58:00 - 00:03:00 Uhr 00:05:00h Voice    "
         "            City Nacht 0,09 € 0,00 €"},
    };
    std::vector<TConnectionRecord> expected;
    std::vector<std::string> log;
    double total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start("15032005", c.start);
        MeterUntil(c.tick, c.now, 2005, 3, c.day);
        End();
        ConnectionValues v = Values("15032005", c.start, c.stored, c.units, c.band, c.charge);
        v.unspentPercent = 50; // each call ends half-way through its last unit
        expected.push_back(Expected(v, static_cast<std::int32_t>(expected.size()) + 1));
        log.push_back(c.log);
        total += c.charge;
        ExpectStored("C032005.dat", expected);

        EXPECT_EQ(engine->Running.StartDate, "15.03.2005");
        EXPECT_EQ(mainShell.toolTip, "Kalmora (inaktiv)");
        EXPECT_EQ(mainShell.monthViewLoads, static_cast<int>(expected.size()));
        EXPECT_EQ(engine->ConnectionView.CurrentValueLabel, c.charge == 0.09 ? "0,09 €" : "0,18 €");
        EXPECT_FALSE(CrashFileExists());
        EXPECT_FALSE(keeper->Held());
        EXPECT_EQ(engine->PricingBusy, 0);
    }
    EXPECT_EQ(engine->ConnectionView.CurrentConnectionTimeLabel, "05:00 Min.");
    EXPECT_EQ(Summary(3).first, 3);
    EXPECT_NEAR(Summary(3).second, total, 1e-12);
    EXPECT_NEAR(Used(3), total, 1e-12);
    EXPECT_EQ(LogLines(), log);
}

TEST_F(EndOfConnectionTest, CityPlusAcrossTheEndOfTheBillingPeriod) {
    // Thursday 31 March 23:58:30 - Friday 1 April 00:02:00 with CityPlus, balance 36000 s in
    // both periods. CityPlus band (90 s units, covered by the allowance): a unit at 23:58:30
    // reaching midnight belongs to March; units at 00:00:00 and 00:01:30 to April.
    // CityPlus units 3, 270 s used; March's share Round(270 / 3 x 1) = 90 s, April's 180 s.
    // Charge 0 (no connect price in the city zone); record units 0 + 3.
    Start("31032005", "23:58:30");
    MeterUntil("00:02:00", "00:02:00", 2005, 4, 1);
    End(/*cityPlus*/ true);

    ConnectionValues v = Values("31032005", "23:58:30", "00:02:00", 3, "CityPlus", 0);
    v.cityPlusUnits = 3;
    v.cityPlusUnitsNext = 2;
    v.unspentPercent = 67; // 60 of the last 90 s unused, rounded
    v.flags = cfCityPlus | cfCityPlusSplit;
    ExpectStored("C032005.dat", {Expected(v, 1)});
    EXPECT_EQ(engine->GetCityPlusValue(3, 2005, "anna"), 36000 - 90);
    EXPECT_EQ(engine->GetCityPlusValue(4, 2005, "anna"), 36000 - 180);
    EXPECT_EQ(engine->NextPeriodCityPlusSeconds, 0);
    EXPECT_EQ(mainShell.monthViewLoads, 1);
}

TEST_F(EndOfConnectionTest, CityPlusAcrossThePeriodEndWithoutCityPlusUnits) {
    // The long-distance zone has no CityPlus band: the allowance routine prices it, the period
    // changes at midnight, but no CityPlus unit was used. Thursday 23:59:00 - Friday 00:01:00,
    // "Fern" (60 s at 0.123): units at 23:59 and 00:00, 2 x 0.123 + connect price 0.1 = 0.346,
    // rounded up to whole cents: 0.35. Neither balance changes.
    ASSERT_TRUE(engine->SelectTarifZone(0, 1));
    Start("31032005", "23:59:00");
    MeterUntil("00:01:00", "00:01:00", 2005, 4, 1);
    End(/*cityPlus*/ true);

    ConnectionValues v = Values("31032005", "23:59:00", "00:01:00", 2, "Fern", 0.35, "Fern");
    v.flags = cfCityPlus | cfCityPlusSplit | cfConnectPrice;
    ExpectStored("C032005.dat", {Expected(v, 1)});
    EXPECT_EQ(engine->GetCityPlusValue(3, 2005, "anna"), 36000);
    EXPECT_EQ(engine->GetCityPlusValue(4, 2005, "anna"), 36000);
    EXPECT_DOUBLE_EQ(Used(3), 0.35);
}

TEST_F(EndOfConnectionTest, SecondChannelSegment) {
    // Tuesday 10:00:00 - 10:05:00 with channel bundling over "Minutennetz" (whose entry bundles
    // channels); the second channel ran 10:02:00 - 10:04:00.
    // Telephone: segment "Tag" units at 10:02 and 10:03, 2 x 0.06 = 0.12; main channel 5 units,
    // 0.30 (one channel, since segments were recorded). Together 0.42 and 7 units.
    // Provider: segment 2 x 0.02 = 0.04, main channel 5 x 0.02 = 0.10; 0.14 and 7 units.
    Start("15032005", "10:00:00");
    const int index = UseProvider("Minutennetz");
    ASSERT_TRUE(providers->GetChannelBundling("anna", index));
    engine->Running.Segments = {{At("10:02:00"), At("10:04:00")}};
    MeterUntil("10:05:00", "10:05:00");
    End(false, /*provider*/ true, /*twoChannels*/ true);

    ConnectionValues v = Values("15032005", "10:00:00", "10:05:00", 7, "Tag/Minutennetz", 0.42);
    v.flags = cfIsdnBundling;
    Provider(v, index, "Minutennetz", 0.14, 7);
    ExpectStored("C032005.dat", {Expected(v, 1)});
    EXPECT_NEAR(Used(3), 0.56, 1e-12);
    EXPECT_NEAR(providers->GetMonthValue(3, 2005, "anna", index), 0.14, 1e-12);
}

TEST_F(EndOfConnectionTest, ProviderWithFreeTime) {
    // Tuesday 10:00:00 - 10:10:00 over "Freinetz": 300 free seconds in March, then 0.02 per
    // 60 s. The provider walk counts 10 units; the free time covers 5 of them, 5 x 0.02 = 0.10.
    // Telephone: "Tag", 10 x 0.06 = 0.60. Budget 0.60 + 0.10; March's free time used up.
    Start("15032005", "10:00:00", "Freinetz");
    const int index = UseProvider("Freinetz");
    ASSERT_EQ(engine->Running.ProviderFreeSecondsThis, 300);
    MeterUntil("10:10:00", "10:10:00");
    End(false, /*provider*/ true);

    ConnectionValues v = Values("15032005", "10:00:00", "10:10:00", 10, "Tag/Freinetz", 0.60);
    v.freeSecondsThis = 300;
    v.freeSecondsNext = -1;
    Provider(v, index, "Freinetz", 0.10, 10);
    v.target = "Freinetz";
    ExpectStored("C032005.dat", {Expected(v, 1)});

    std::int32_t left = -1;
    providers->GetRemainingFreeTime(3, 2005, "anna", index, left, "15032005");
    EXPECT_EQ(left, 0);
    EXPECT_EQ(engine->Running.ProviderFreeSecondsThis, 0);
    EXPECT_NEAR(providers->GetMonthValue(3, 2005, "anna", index), 0.10, 1e-12);
    EXPECT_NEAR(Used(3), 0.70, 1e-12);
    EXPECT_DOUBLE_EQ(engine->ConnectionView.ProviderCost, 0.10);
    EXPECT_EQ(engine->ConnectionView.CurrentValueLabel, "0,70 €");
}

TEST_F(EndOfConnectionTest, ProviderCostCapReachedInASegment) {
    // "Deckelnetz" stops charging at 0.10 per period, and March has 0.10 booked already. The
    // second-channel segment reports the cap at once, so the main channel is not priced:
    // provider charge 0 and 0 units, yet the connection counts as provider-charged.
    // Telephone as in the segment test: 0.42.
    Start("15032005", "10:00:00");
    const int index = UseProvider("Deckelnetz");
    providers->AddMonthUsage(3, 2005, "anna", index, 0.10, true);
    engine->Running.Segments = {{At("10:02:00"), At("10:04:00")}};
    MeterUntil("10:05:00", "10:05:00");
    End(false, /*provider*/ true, /*twoChannels*/ true);

    ConnectionValues v = Values("15032005", "10:00:00", "10:05:00", 7, "Tag/Deckelnetz", 0.42);
    v.flags = cfIsdnBundling;
    Provider(v, index, "", 0, 0); // the cap stops the walk before the band gives its name
    ExpectStored("C032005.dat", {Expected(v, 1)});
    EXPECT_NEAR(providers->GetMonthValue(3, 2005, "anna", index), 0.10, 1e-12);
    EXPECT_NEAR(Used(3), 0.42, 1e-12);
}

TEST_F(EndOfConnectionTest, ProviderFreeTimeAcrossThePeriodEnd) {
    // Thursday 31 March 23:58:00 - Friday 1 April 00:04:00 over "Freinetz", 300 free seconds in
    // each period. Provider walk: a whole unit at 23:58 and a started one at 23:59 use 120 free
    // seconds before midnight; at midnight April's 300 s are added and the 4 units to 00:04 use
    // 240 more. 6 units, all free: charge 0, free used 360, before midnight 120.
    // March keeps 300 - 120 = 180 s, April 300 - 240 = 60 s.
    // Telephone: "Abend" 23:58 (one 120 s unit to midnight), "Nacht" 00:00 and 00:02: 3 x 0.03.
    Start("31032005", "23:58:00", "Freinetz");
    const int index = UseProvider("Freinetz");
    ASSERT_EQ(engine->Running.ProviderFreeSecondsNext, 300);
    MeterUntil("00:04:00", "00:04:00", 2005, 4, 1);
    End(false, /*provider*/ true);

    ConnectionValues v = Values("31032005", "23:58:00", "00:04:00", 3, "Nacht/Freinetz", 0.09);
    v.freeSecondsThis = 120;
    v.freeSecondsNext = 240;
    Provider(v, index, "Freinetz", 0, 6);
    v.target = "Freinetz";
    ExpectStored("C032005.dat", {Expected(v, 1)});

    std::int32_t march = -1, april = -1;
    providers->GetRemainingFreeTime(3, 2005, "anna", index, march, "31032005");
    providers->GetRemainingFreeTime(4, 2005, "anna", index, april, "01042005");
    EXPECT_EQ(march, 180);
    EXPECT_EQ(april, 60);
}

TEST_F(EndOfConnectionTest, CityPlusAllowanceRunsOutWithProvider) {
    // Tuesday 10:00:00 - 10:03:00 with CityPlus (90 s left in March) over "Minutennetz".
    // One CityPlus unit 10:00:00 - 10:01:30 uses the allowance up; then "Tag" units at 10:01:30
    // and 10:02:30, 2 x 0.06 = 0.12. The band label gets "/CityPlus" and the provider's name.
    // Provider: 3 minutes, 3 x 0.02 = 0.06. Budget 0.12 + 0.06.
    ASSERT_TRUE(engine->SetCityPlusValue(3, 2005, "anna", 90));
    Start("15032005", "10:00:00");
    const int index = UseProvider("Minutennetz");
    MeterUntil("10:03:00", "10:03:00");
    End(/*cityPlus*/ true, /*provider*/ true);

    ConnectionValues v = Values("15032005", "10:00:00", "10:03:00", 2 + 1, "Tag/CityPlus/Minutennetz", 0.12);
    v.cityPlusUnits = 1;
    v.unspentPercent = 50;
    v.flags = cfCityPlus;
    Provider(v, index, "Minutennetz", 0.06, 3);
    ExpectStored("C032005.dat", {Expected(v, 1)});
    EXPECT_EQ(engine->GetCityPlusValue(3, 2005, "anna"), 0);
    EXPECT_NEAR(Used(3), 0.18, 1e-12);

    // With the allowance used up, CityPlus on prices like an ordinary call and sets no flag:
    // 11:00:00 - 11:01:00, one "Tag" unit.
    Start("15032005", "11:00:00");
    MeterUntil("11:01:00", "11:01:00");
    End(/*cityPlus*/ true);
    ExpectStored("C032005.dat", {Expected(v, 1), Expected(Values("15032005", "11:00:00", "11:01:00", 1, "Tag", 0.06), 2)});
}

TEST_F(EndOfConnectionTest, NegativeLeadTimeMovesTheStartLater) {
    // A data connection whose start is moved 30 s later: 10:00:30 - 10:02:30, 2 x 0.06 = 0.12.
    engine->ConnectionView.LeadTimeSwitch = true;
    Start("15032005", "10:00:00");
    engine->Running.LeadTime = -30;
    MeterUntil("10:02:30", "10:02:30");
    End();
    // A move past the present moment is dropped: 11:00:00 - 11:02:00 with lead 0, 2 x 0.06.
    Start("15032005", "11:00:00");
    engine->Running.LeadTime = -600;
    MeterUntil("11:02:00", "11:02:00");
    End();
    // Without the switch (a voice call) the lead time plays no part: 12:00:00 - 12:01:00.
    engine->ConnectionView.LeadTimeSwitch = false;
    Start("15032005", "12:00:00");
    engine->Running.LeadTime = -30;
    MeterUntil("12:01:00", "12:01:00");
    End();

    ConnectionValues a = Values("15032005", "10:00:30", "10:02:30", 2, "Tag", 0.12);
    a.leadTime = -30;
    ConnectionValues b = Values("15032005", "11:00:00", "11:02:00", 2, "Tag", 0.12);
    ConnectionValues c = Values("15032005", "12:00:00", "12:01:00", 1, "Tag", 0.06);
    ExpectStored("C032005.dat", {Expected(a, 1), Expected(b, 2), Expected(c, 3)});
    EXPECT_EQ(Summary(3), (std::pair<std::int32_t, double>{3, 0.30}));
}

TEST_F(EndOfConnectionTest, ConnectionEndedInItsFirstSecond) {
    // No metering tick yet (end second 0) and the present second is the start second: the
    // connection lasts one second, one "Tag" unit, 0.06.
    Start("15032005", "10:00:00");
    MeterUntil("00:00:00", "10:00:00");
    End();
    ConnectionValues v = Values("15032005", "10:00:00", "10:00:01", 1, "Tag", 0.06);
    v.unspentPercent = 98; // 59 of 60 s unused
    ExpectStored("C032005.dat", {Expected(v, 1)});
}

// An entry booked by hand while a connection runs that has booked part of its charges into a
// billing period completed meanwhile: the entry's whole charge is its budget use, and the running
// connection keeps its booked part for its own end.
TEST_F(EndOfConnectionTest, AnEntryBookedByHandLeavesTheRunningConnectionsBookedPartAlone) {
    engine->BookedAmount = 0.5;
    RunningConnection r;
    r.StartDate = r.ProviderDate = "15032005";
    r.NextDate = r.ProviderNextDate = "16032005";
    r.StartSecond = r.ProviderStartSecond = 10 * 3600;
    r.EndSecond = 10 * 3600 + 60;
    r.Target = "0301234567";
    TCalcFileIO::BookingOptions options;
    options.Connection = &r;
    options.User = "anna";
    options.KeepTimes = true;
    options.Medium = "Voice";
    options.ZoneName = "City";
    options.Quiet = true;
    options.UseJournal = false;
    ASSERT_TRUE(engine->BookConnection(false, false, false, false, false, "City", "City", false, options));
    EXPECT_EQ(Summary(3), (std::pair<std::int32_t, double>{1, 0.06}));
    EXPECT_NEAR(Used(3), 0.06, 1e-9) << "the running connection's booked part came off the entry";
    EXPECT_DOUBLE_EQ(engine->BookedAmount, 0.5) << "the running connection's booked part was wiped";
}

TEST_F(EndOfConnectionTest, StoringFailureKeepsTheCrashFile) {
    // The period file cannot be opened for writing: the access error, with its cause, and nothing
    // after it (no "aus irgendeinem Grund" for the cause it told). Nothing is booked, and the
    // crash-recovery file survives the main window's end of the connection (called by the access
    // error) and the engine's destruction.
    Start("15032005", "10:00:00");
    MeterUntil("10:02:30", "10:02:30");
    engine->failOpen = [](const std::string& path, int flags) {
        return fs::path(path).filename() == "C032005.dat" && (flags & O_ACCMODE) != O_RDONLY ? ENOSPC : 0;
    };
    messages.expect("Fehler beim Öffnen von");
    End();

    EXPECT_FALSE(fs::exists(data / "C032005.dat"));
    EXPECT_EQ(Summary(3).first, 0);
    EXPECT_DOUBLE_EQ(Used(3), 0);
    EXPECT_EQ(mainShell.connectionsEnded, 1);
    EXPECT_TRUE(keeper->Held());
    EXPECT_TRUE(CrashFileExists());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown.back().caption, "Zugriffsfehler");
    mainShell.engine = nullptr;
    engine.reset();
    EXPECT_TRUE(CrashFileExists());
    // Offered at the next start and declined: now it goes.
    keeper->Release();
    EXPECT_FALSE(CrashFileExists());
}

TEST_F(EndOfConnectionTest, NoValidTariffEntry) {
    // Saturday 07:00 in the long-distance zone: its weekend band starts at 08:00.
    ASSERT_TRUE(engine->SelectTarifZone(0, 1));
    Start("19032005", "07:00:00");
    MeterUntil("07:01:00", "07:01:00", 2005, 3, 19);
    messages.expect("Für den Bereich 07:00:00 - 07:01:00 existiert kein gültiger Tarifeintrag. Eintrag wird nicht "
                    "gespeichert.");
    End();
    ExpectNothingStoredAfterTariffError();
}

TEST_F(EndOfConnectionTest, NoValidProviderEntryStoresNothing) {
    // Tuesday 10:00 over "Abendnetz", whose bands start at 18:00: the telephone charge is sound,
    // the provider charge is not, and the message says the entry is not stored.
    Start("15032005", "10:00:00", "Abendnetz");
    UseProvider("Abendnetz");
    MeterUntil("10:01:00", "10:01:00");
    messages.expect("Für den Bereich 10:00:00 - 10:01:00 existiert kein gültiger Provider - Tarifeintrag. Eintrag "
                    "wird nicht gespeichert.");
    End(false, /*provider*/ true);
    ExpectNothingStoredAfterTariffError();
}

// The record is stored at once with what the summary gives untouched (the category chosen
// last); the summary is shown afterwards, and what the user chooses in it reaches the stored
// record, the summary's two settings and, with "immer diese Kategorie", the target's defaults.
TEST_F(EndOfConnectionTest, TheSummaryFollowsTheStoredRecordAndItsChoiceIsWrittenBack) {
    engine->ShownPeriod = 2; // the month view shows February: it is not reloaded
    for (std::uint8_t id : {2, 3}) {
        TCategory c;
        c.id = id;
        c.Name = "Kategorie " + std::to_string(id);
        engine->Categories.Add(c);
    }
    ASSERT_GE(engine->AddConnectionDefault(NewConnectionDefault("0301234567", "anna")), 0);
    engine->ConnectionView.NewDefaults = true;
    int saves = 0;
    engine->ConnectionView.SaveCategorySelection = [&] { ++saves; };
    // What the summary gives untouched: the category chosen last.
    engine->UntouchedConnDiscAnswer = [&](const ConnDiscRequest& r) {
        ConnDiscAnswer a;
        a.SelectedIndex = r.PreselectedCategory == 0 ? 0 : 1;
        a.SelectedCategory = r.PreselectedCategory;
        return a;
    };
    struct Shown {
        ConnDiscRequest request;
        StoredConnectionRef stored;
        std::uint8_t categoryOnDisk;
    };
    std::vector<Shown> shown;
    auto categoryOf = [&](std::size_t entry) {
        const std::string bytes = readAll("C032005.dat");
        return static_cast<std::uint8_t>(bytes.at(entry * ConnectionRecordSize + connrec::CategoryId));
    };
    engine->ShowConnDiscDlg = [&](const ConnDiscRequest& r, const StoredConnectionRef& stored) {
        shown.push_back({r, stored, categoryOf(shown.size())}); // the record is on disk already
    };
    struct Row {
        const char* what;
        std::uint8_t lastChosen;
        ConnDiscAnswer answer;
        std::uint8_t stored, after;
    };
    const Row rows[] = {
        {"another category chosen, always for this target", 2, {true, 2, 3, true}, 2, 3},
        {"the untouched choice", 3, {false, 2, 3, false}, 3, 3},
        {"no category chosen", 3, {false, 0, 0, false}, 3, 0},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        ini.ShowConnDiscDlg = true;
        ini.LastSelectedCategory = row.lastChosen;
        const std::string start = "1" + std::to_string(i) + ":00:00";
        Start("15032005", start);
        MeterUntil("1" + std::to_string(i) + ":02:30", "1" + std::to_string(i) + ":02:30");
        End();
        ASSERT_EQ(shown.size(), i + 1);
        EXPECT_EQ(shown[i].categoryOnDisk, row.stored);
        EXPECT_EQ(shown[i].request.ConnTarget, "0301234567");
        EXPECT_EQ(shown[i].request.PreselectedCategory, row.lastChosen);
        EXPECT_TRUE(shown[i].request.EverUseThisCatEnabled);
        EXPECT_EQ(shown[i].stored.StartSecond, At(start));
        EXPECT_EQ(saves, static_cast<int>(i)); // nothing of the summary is stored before it closes

        const std::int32_t fixed = engine->FixedCategory;
        EXPECT_TRUE(engine->ApplyConnDiscAnswer(shown[i].stored, row.answer));
        EXPECT_EQ(engine->FixedCategory, fixed) << "a connection started meanwhile keeps its own category";
        EXPECT_EQ(categoryOf(i), row.after);
        EXPECT_EQ(ini.ShowConnDiscDlg, !row.answer.NShowAgain);
        EXPECT_EQ(ini.LastSelectedCategory, row.answer.SelectedIndex > 0 ? row.answer.SelectedCategory : row.lastChosen);
        EXPECT_EQ(saves, static_cast<int>(i) + 1);
    }
    std::int32_t index = -1;
    TConnectionDefault entry = NewConnectionDefault("0301234567", "anna");
    ASSERT_TRUE(engine->FindConnectionDefault(index, entry, false));
    EXPECT_EQ(ConnDef(entry).Category(), 3);
    EXPECT_EQ(mainShell.monthViewLoads, 0);

    // A choice that cannot land in its record is not dropped without a word: the user is told
    // why, and no other record takes it.
    StoredConnectionRef recategorised = shown[1].stored; // stored with 3, as if with 2
    recategorised.Category = 2;
    struct Lost {
        const char* what;
        StoredConnectionRef stored;
        ConnDiscAnswer answer;
        const char* told;
    };
    const Lost lost[] = {
        {"no such record (changed, given to another user, deleted)",
         {"anna", "15032005", At("09:00:00"), 0, "0301234567"},
         {false, 1, 2, false},
         "Die Kategorie \"Kategorie 2\" konnte der Verbindung vom 15.03.2005 um 09:00:00 (0301234567) nicht "
         "zugeordnet werden.\r\rIhr Eintrag wurde nicht mehr gefunden: Er wurde inzwischen geändert, einem anderen "
         "Nutzer zugeordnet oder gelöscht, oder die Abrechnungsperioden wurden geändert."},
        {"its category changed meanwhile", recategorised, {false, 0, 0, false},
         "Die Kategorie \"Keine Kategorie\" konnte der Verbindung vom 15.03.2005 um 11:00:00 (0301234567) nicht "
         "zugeordnet werden.\r\rDem Eintrag wurde inzwischen eine andere Kategorie zugeordnet."},
    };
    for (const Lost& l : lost) {
        SCOPED_TRACE(l.what);
        const std::string before = readAll("C032005.dat");
        messages.expect(l.told);
        EXPECT_FALSE(engine->ApplyConnDiscAnswer(l.stored, l.answer));
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(messages.shown.back().caption, "Kategorie nicht gespeichert");
        EXPECT_EQ(readAll("C032005.dat"), before);
    }

    // Next connection to a target with category 3 fixed: no summary.
    ini.ShowConnDiscDlg = true;
    Start("15032005", "14:00:00");
    engine->FixedCategory = 3;
    MeterUntil("14:00:30", "14:00:30");
    End();
    EXPECT_EQ(shown.size(), std::size(rows));
    EXPECT_EQ(categoryOf(std::size(rows)), 3);
}

void ExpectAccountsOfTheRecords(TestEngine& engine, TProviderClass& providers,
                                const std::vector<TConnectionRecord>& records, const std::string& user,
                                bool withBudget);

// A child process stores connections through the engine and is killed with SIGKILL at a
// step of a store (or wherever it has got to); the next start completes what was begun. After
// every start the records, the year summary, the budget use and the provider's bookings agree.
class KilledWhileStoringTest : public EndOfConnectionTest {
protected:
    // What the records of March say the bookings must be.
    struct FromRecords {
        std::int32_t count = 0;
        double charges = 0, used = 0, providerCosts = 0;
        std::int32_t freeUsed = 0;
        std::vector<std::int32_t> starts;
    };
    FromRecords fromRecords() {
        FromRecords f;
        for (const auto& rec : periodFile("C032005.dat")) {
            auto c = Conn(rec);
            ++f.count;
            f.charges += c.Charge();
            f.used += c.Charge() + c.ProviderCharge();
            f.providerCosts += c.ProviderCharge();
            f.freeUsed += c.FreeSecondsThis();
            f.starts.push_back(c.Start());
        }
        return f;
    }

    // The child: stores connection `first`, `first + 1`, ... (10 minutes apart from 08:00,
    // each 150 s over the provider "Freinetz"), reporting every step through `up`; with
    // `wait` it goes on only after a byte from `down`.
    [[noreturn]] void child(int first, int count, int up, int down, bool wait) {
        engine->storeStep = [&](int step) {
            const char b = static_cast<char>(step);
            if (::write(up, &b, 1) != 1) ::_exit(3);
            char go = 0;
            if (wait && ::read(down, &go, 1) != 1) ::_exit(4);
        };
        for (int k = first; k < first + count; ++k) {
            const int start = 8 * 3600 + 600 * k;
            char from[16], to[16];
            std::snprintf(from, sizeof from, "%02d:%02d:%02d", start / 3600, start / 60 % 60, start % 60);
            std::snprintf(to, sizeof to, "%02d:%02d:%02d", (start + 150) / 3600, (start + 150) / 60 % 60,
                          (start + 150) % 60);
            Start("15032005", from, "Freinetz");
            UseProvider("Freinetz");
            MeterUntil(to, to);
            End(false, /*provider*/ true);
        }
        const char done = 'E';
        (void)!::write(up, &done, 1);
        ::_exit(0);
    }

    // Runs a child over `count` connections and kills it after `steps` reported steps: at
    // that step when it waits there, else wherever it has got to. False when the child
    // finished first.
    bool runAndKill(int first, int count, int steps, bool wait) {
        int up[2], down[2];
        EXPECT_EQ(::pipe(up), 0);
        EXPECT_EQ(::pipe(down), 0);
        const pid_t pid = ::fork();
        EXPECT_GE(pid, 0);
        if (pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            child(first, count, up[1], down[0], wait);
        }
        ::close(up[1]);
        ::close(down[0]);
        bool finished = false;
        for (int seen = 0; seen < steps; ++seen) {
            char b = 0;
            if (::read(up[0], &b, 1) != 1 || b == 'E') {
                finished = true;
                break;
            }
            if (wait && seen + 1 < steps) (void)!::write(down[1], "g", 1);
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(up[0]);
        ::close(down[1]);
        return !finished;
    }

    // The next start: the engine anew (the one of this process knows nothing of the child's
    // work and must not delete its crash-recovery file), leftovers removed, an interrupted
    // store completed; a connection that is only in the crash-recovery file is declined.
    void restart() {
        // A while later: what the killed store was writing is old by now.
        for (const auto& dir : {data, dirs.state, crashFile->Path().parent_path()}) MakeTemporariesOld(dir);
        engine->CrashKeeper = nullptr;
        MakeEngine();
        engine->RemoveInterruptedWrites();
        engine->CompleteInterruptedStore();
        EXPECT_FALSE(fs::exists(BookingJournalPath(crashFile->Path())));
        if (CrashFileExists()) keeper->Release();
        for (const auto& dir : {data, dirs.state})
            for (const auto& e : fs::directory_iterator(dir))
                EXPECT_FALSE(paths::isInterruptedWrite(e.path().filename().string())) << e.path();
    }

    // `work` in a child killed before its `kill`th write (or ended, when it makes fewer), then the
    // next start: the year summaries, last serials, month costs and used budgets of Anna and Bert
    // are what the records say. True when the child was killed.
    bool killedBeforeWrite(int kill, const std::function<void()>& work) {
        const bool killed = killBeforeWrite(kill, work);
        restart();
        for (const char* user : {"anna", "bert"})
            ExpectAccountsOfTheRecords(*engine, *providers, periodFile("C032005.dat"), user, true);
        return killed;
    }
    // `work` in a child killed before its `kill`th write of the engine; true when it was killed
    // (false: it made fewer writes and ended).
    bool killBeforeWrite(int kill, const std::function<void()>& work) {
        const pid_t pid = ::fork();
        EXPECT_GE(pid, 0);
        if (pid == 0) {
            int writes = 0;
            engine->beforeWrite = [&] {
                if (++writes == kill) ::raise(SIGKILL);
            };
            work();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status);
    }

    void expectAgreement() {
        const FromRecords f = fromRecords();
        auto starts = f.starts;
        std::sort(starts.begin(), starts.end());
        EXPECT_TRUE(std::adjacent_find(starts.begin(), starts.end()) == starts.end()) << "a record stored twice";
        EXPECT_EQ(Summary(3).first, f.count);
        EXPECT_NEAR(Summary(3).second, f.charges, 1e-9);
        EXPECT_NEAR(Used(3), f.used, 1e-9);
        const int index = providers->IndexOfProvider("Freinetz");
        EXPECT_NEAR(providers->GetMonthValue(3, 2005, "anna", index), f.providerCosts, 1e-9);
        if (f.count > 0) {
            std::int32_t left = -1;
            providers->GetRemainingFreeTime(3, 2005, "anna", index, left, "15032005");
            EXPECT_EQ(left, std::max(0, 300 - f.freeUsed));
        }
    }
};

TEST_F(KilledWhileStoringTest, EveryStepOfAStoreAndAnyMomentLoseNothing) {
    int next = 0, stored = 0;
    // At each step of the second store of a child (the first one completes): 1 journal
    // written, 2 record stored, 3 provider booked, 4 budget booked, 5 CityPlus, 6 crash file gone.
    for (int step = 1; step <= 6; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        ASSERT_TRUE(runAndKill(next, 3, 6 + step, /*wait*/ true));
        next += 3;
        restart();
        expectAgreement();
        stored += 2;
        EXPECT_EQ(fromRecords().count, stored) << "the first store and the one killed after its journal";
    }
    // Killed wherever the child has got to, after a reported step chosen at random.
    std::uint32_t seed = 20051503;
    for (int round = 0; round < 8; ++round) {
        seed = seed * 1103515245u + 12345u;
        const int steps = 1 + static_cast<int>((seed >> 16) % 18);
        SCOPED_TRACE("round " + std::to_string(round) + ", after " + std::to_string(steps) + " steps");
        runAndKill(next, 3, steps, /*wait*/ false);
        next += 3;
        restart();
        expectAgreement();
    }
    EXPECT_GT(fromRecords().count, 15);
}

// The year summary of a user's period (count, charges) and, for "anna", the provider's month
// costs against the live records of the period file; each live serial once, none above the last
// serial (a deletion lowers it by one for the entry that carries it, a recount sets the highest
// one left: either way no serial in use is handed out again).
void ExpectAccountsOfTheRecords(TestEngine& engine, TProviderClass& providers,
                                const std::vector<TConnectionRecord>& records, const std::string& user,
                                bool withBudget) {
    std::int32_t count = 0, last = 0;
    double charges = 0, providerCosts = 0;
    std::set<std::int32_t> serials;
    for (const auto& rec : records) {
        const auto c = Conn(rec);
        if (!c.IsLive() || c.UserName() != user) continue;
        ++count;
        charges += c.Charge();
        providerCosts += c.ProviderCharge();
        last = std::max(last, c.Serial());
        EXPECT_TRUE(serials.insert(c.Serial()).second) << user << ": serial " << c.Serial() << " twice";
    }
    TPeriodCounts counts{};
    TPeriodSums sums{};
    engine.GetPeriodTotals(3, 2005, user, counts, sums);
    EXPECT_EQ(counts[2], count) << user;
    EXPECT_NEAR(sums[2], charges, 1e-9) << user;
    EXPECT_GE(engine.StoredLastSerial(3, 2005, user), last) << user;
    const int index = providers.IndexOfProvider("Freinetz");
    if (providers.HasUserProvider(user, index)) {
        EXPECT_NEAR(providers.GetMonthValue(3, 2005, user, index), providerCosts, 1e-9) << user;
    }
    // The used budget, where a budget is set and every booking of it is made by the engine.
    if (!withBudget) return;
    std::array<double, 12> budgets{}, used{};
    ASSERT_GE(engine.GetBudgets(3, 2005, user, budgets, used), 0);
    if (budgets[2] > 0) {
        EXPECT_NEAR(used[2], charges + providerCosts, 1e-9) << user;
    }
}

// A kill before each write of an operation on the records (the booking journal, the period
// file, the year summary, Provider.dat, the budget): the next start leaves every year summary,
// last serial and provider month cost what the records say, each record counted once. The
// end of a connection completes through its journal; an entry added by hand, a deletion, a
// move and a change through their summaries note. Every connection is charged over "Freinetz".
TEST_F(KilledWhileStoringTest, AKillBeforeAnyWriteOfAnAddDeletionOrMoveLeavesTheAccountsRight) {
    AddBertWithABudget();
    int next = 0;
    auto time = [](int second) {
        char t[16];
        std::snprintf(t, sizeof t, "%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
        return std::string(t);
    };
    auto from = [](int k) { return 8 * 3600 + 600 * k; };
    auto connection = [&](int k, bool cityPlus = false) {
        Start("15032005", time(from(k)));
        UseProvider("Freinetz");
        MeterUntil(time(from(k) + 400), time(from(k) + 400));
        End(cityPlus, /*provider*/ true);
    };
    // Anna's next connection, stored whole; its serial.
    auto addOne = [&] {
        connection(next++);
        return Conn(periodFile("C032005.dat").back()).Serial();
    };
    // A user's provider free time left and CityPlus balance in March (below 0: not set yet).
    const int freinetz = providers->IndexOfProvider("Freinetz");
    struct Accounts {
        std::int32_t freeLeft = -1, cityPlus = -1;
    };
    auto accounts = [&](const char* user) {
        Accounts a;
        providers->GetRemainingFreeTime(3, 2005, user, freinetz, a.freeLeft, "15032005");
        a.cityPlus = engine->GetCityPlusValue(3, 2005, user);
        return a;
    };
    // The connection a deletion or a move takes away: what it used of the free time (given anew
    // before it, so that it uses some) and of CityPlus, and both users' accounts after its store.
    struct Leaving {
        int start = 0;
        std::int32_t freeUsed = 0, cityPlusUsed = 0;
        Accounts anna, bert;
    } leaving;
    auto addLeaving = [&] {
        providers->SetPeriodValue(3, 2005, "anna", freinetz, 300, "15032005");
        const int k = next++;
        Start("15032005", time(from(k)));
        UseProvider("Freinetz");
        MeterUntil(time(from(k) + 400), time(from(k) + 400));
        End(/*cityPlus*/ true, /*provider*/ true);
        const TConnectionRecord stored = periodFile("C032005.dat").back();
        const auto c = Conn(stored);
        leaving = {from(k), c.FreeSecondsThis(), c.CityPlusUnits() * 90, accounts("anna"), accounts("bert")};
        EXPECT_GT(leaving.freeUsed, 0);
        EXPECT_GT(leaving.cityPlusUsed, 0);
        return c.Serial();
    };
    // After the next start: the time the connection used is back in Anna's accounts once it is
    // no longer hers (the free time up to the 300 s granted) and, moved, taken from Bert's (a
    // balance not set yet holds the allowance); all as they were while it is still hers.
    auto checkLeaving = [&](bool moved) {
        bool gone = true;
        for (const auto& rec : periodFile("C032005.dat"))
            if (Conn(rec).IsLive() && Conn(rec).UserName() == "anna" && Conn(rec).Start() == leaving.start) gone = false;
        const Accounts anna = accounts("anna"), bert = accounts("bert");
        if (!gone) {
            EXPECT_EQ(anna.freeLeft, leaving.anna.freeLeft);
            EXPECT_EQ(anna.cityPlus, leaving.anna.cityPlus);
            EXPECT_EQ(bert.freeLeft, leaving.bert.freeLeft);
            EXPECT_EQ(bert.cityPlus, leaving.bert.cityPlus);
            return;
        }
        EXPECT_EQ(anna.freeLeft, std::min(leaving.anna.freeLeft + leaving.freeUsed, 300));
        EXPECT_EQ(anna.cityPlus, leaving.anna.cityPlus + leaving.cityPlusUsed);
        if (!moved) return;
        const std::int32_t bertFree = leaving.bert.freeLeft < 0 ? 300 : leaving.bert.freeLeft;
        const std::int32_t bertCityPlus = leaving.bert.cityPlus < 0 ? 36000 : leaving.bert.cityPlus;
        EXPECT_EQ(bert.freeLeft, std::max(bertFree - leaving.freeUsed, 0));
        EXPECT_EQ(bert.cityPlus, std::max(bertCityPlus - leaving.cityPlusUsed, 0));
    };
    // The own accounts of an add or a store before its work: its connection, the provider's free
    // time left (given anew for each row, so that it uses some) and the CityPlus balance.
    struct AddRow {
        int k = 0;
        std::int32_t freeLeft = 0, cityPlus = 0;
    } add;
    // A change of the entry `addLeaving` stored: shorter (200 s instead of 400) and without
    // CityPlus, so that its used budget, free time and CityPlus all move.
    auto changed = [&] {
        for (const auto& rec : periodFile("C032005.dat")) {
            const auto c = Conn(rec);
            if (c.IsLive() && c.UserName() == "anna" && c.Start() == leaving.start) return std::optional(rec);
        }
        return std::optional<TConnectionRecord>();
    };
    // After the next start: the old entry's free time and CityPlus given back and the new one's
    // taken, once the change reached the record; else as they were (the budget follows the
    // records: ExpectAccountsOfTheRecords).
    auto checkChange = [&] {
        const auto record = changed();
        ASSERT_TRUE(record) << "the entry is there, changed or not";
        const auto c = Conn(*record);
        const Accounts anna = accounts("anna");
        if (c.End() == leaving.start + 400) {
            EXPECT_EQ(anna.freeLeft, leaving.anna.freeLeft);
            EXPECT_EQ(anna.cityPlus, leaving.anna.cityPlus);
            return;
        }
        EXPECT_EQ(c.End(), leaving.start + 200);
        EXPECT_EQ(c.CityPlusUnits(), 0);
        EXPECT_GT(c.Charge(), 0);
        EXPECT_EQ(anna.freeLeft, std::min(leaving.anna.freeLeft + leaving.freeUsed, 300) - c.FreeSecondsThis());
        EXPECT_NE(anna.freeLeft, leaving.anna.freeLeft);
        EXPECT_EQ(anna.cityPlus, leaving.anna.cityPlus + leaving.cityPlusUsed);
    };
    struct Operation {
        const char* what;
        std::function<std::function<void()>()> prepare; // here; gives the work of the child
        std::function<void()> check = [] {};           // after the next start: the work's own accounts
        bool copies = false;                            // changes records in place: copied first (CREATEBAK)
        const char* ownCause = nullptr;                 // a failure of its own, told when it comes first
    };
    const Operation operations[] = {
        {"the end of a connection",
         [&] {
             const int k = next++;
             // The free time given anew, so that the connection uses some; CityPlus too.
             providers->SetPeriodValue(3, 2005, "anna", providers->IndexOfProvider("Freinetz"), 300, "15032005");
             add = {k, 300, accounts("anna").cityPlus};
             if (add.cityPlus < 0) add.cityPlus = 36000;
             return std::function<void()>([&, k] { connection(k, /*cityPlus*/ true); });
         },
         [&] {
             // Booked with the record (its journal completes it), or not at all without it.
             std::int32_t freeUsed = 0, cityPlusUsed = 0;
             for (const auto& rec : periodFile("C032005.dat"))
                 if (Conn(rec).IsLive() && Conn(rec).Start() == from(add.k)) {
                     freeUsed = Conn(rec).FreeSecondsThis();
                     cityPlusUsed = Conn(rec).CityPlusUnits() * 90;
                     EXPECT_GT(freeUsed, 0);
                     EXPECT_GT(cityPlusUsed, 0);
                 }
             std::int32_t left = -1;
             providers->GetRemainingFreeTime(3, 2005, "anna", providers->IndexOfProvider("Freinetz"), left,
                                             "15032005");
             EXPECT_EQ(left, add.freeLeft - freeUsed) << "the connection's free time";
             const std::int32_t balance = engine->GetCityPlusValue(3, 2005, "anna");
             EXPECT_EQ(balance < 0 ? 36000 : balance, add.cityPlus - cityPlusUsed) << "the connection's CityPlus";
         }},
        {"an entry added by hand",
         [&] {
             const int k = next++;
             const int index = providers->IndexOfProvider("Freinetz");
             providers->SetPeriodValue(3, 2005, "anna", index, 300, "15032005");
             add = {k, 300, engine->GetCityPlusValue(3, 2005, "anna")};
             if (add.cityPlus < 0) add.cityPlus = 36000;
             return std::function<void()>(
                 [&, k] { BookByHand(from(k), from(k) + 150, /*cityPlus*/ true, std::nullopt); });
         },
         [&] {
             // Booked after the record, or not at all without it.
             std::int32_t freeUsed = 0, cityPlusUsed = 0;
             for (const auto& rec : periodFile("C032005.dat"))
                 if (Conn(rec).IsLive() && Conn(rec).Start() == from(add.k)) {
                     freeUsed = Conn(rec).FreeSecondsThis();
                     cityPlusUsed = Conn(rec).CityPlusUnits() * 90;
                 }
             std::int32_t left = -1;
             providers->GetRemainingFreeTime(3, 2005, "anna", providers->IndexOfProvider("Freinetz"), left,
                                             "15032005");
             EXPECT_EQ(left, add.freeLeft - freeUsed);
             const std::int32_t balance = engine->GetCityPlusValue(3, 2005, "anna");
             EXPECT_EQ(balance < 0 ? 36000 : balance, add.cityPlus - cityPlusUsed); // untouched: the allowance
         }},
        {"a deletion",
         [&] {
             const std::int32_t serial = addLeaving();
             return std::function<void()>([&, serial] {
                 TPeriodCounts counts{};
                 TPeriodSums sums{};
                 engine->DeleteEntries("anna", {{std::to_string(serial), "15.03.2005"}}, counts, sums);
             });
         },
         [&] { checkLeaving(false); },
         true},
        {"a deletion of two entries whose first write fails",
         [&] {
             const std::int32_t first = addOne(), second = addOne();
             return std::function<void()>([&, first, second] {
                 engine->failing = {{"C032005.dat"}, 0, EIO, 0, 1};
                 messages.expect("1 von 2 Einträgen wurden gelöscht, die übrigen konnten nicht gelöscht werden: "
                                 "Systemfehler 5");
                 TPeriodCounts counts{};
                 TPeriodSums sums{};
                 engine->DeleteEntries("anna",
                                       {{std::to_string(first), "15.03.2005"}, {std::to_string(second), "15.03.2005"}},
                                       counts, sums);
             });
         },
         [] {},
         false,
         "Systemfehler 5"},
        {"a move to another user",
         [&] {
             const std::int32_t serial = addLeaving();
             return std::function<void()>(
                 [&, serial] { engine->MoveEntries("anna", "bert", {{std::to_string(serial), "15.03.2005"}}); });
         },
         [&] { checkLeaving(true); },
         true},
        {"a change of an entry",
         [&] {
             const std::int32_t serial = addLeaving();
             return std::function<void()>([&, serial] {
                 BookByHand(leaving.start, leaving.start + 200, /*cityPlus*/ false, serial);
             });
         },
         checkChange},
    };
    for (const Operation& op : operations) {
        for (int kill = 1;; ++kill) {
            SCOPED_TRACE(std::string(op.what) + ", killed before write " + std::to_string(kill));
            const std::function<void()> work = op.prepare();
            const bool killed = killedBeforeWrite(kill, work);
            op.check();
            if (!killed) break; // the operation made fewer writes: it ended
        }
        // The same work on a disk whose every flush is slower than the program waits (the
        // disk's thread never gets past its first piece; the wait gives up at once, as at the
        // end of the program), the files copied before they change (CREATEBAK): killed right
        // after it returned. Then on data and state folders without a free block, the program
        // ended after it (SIGTERM). Each time the next start has room: nothing written without
        // its protection in place, the accounts are the records', and a record changed in place
        // left its copy. The work is refused before its first write, and told once with the
        // cause (the child writes what it was told into `told`).
        enum class Disk { SlowerThanTheWait, Full, FullWith4KiBLeft };
        const fs::path toldFile = dirs.root / "told";
        for (const Disk disk : {Disk::SlowerThanTheWait, Disk::Full, Disk::FullWith4KiBLeft}) {
            SCOPED_TRACE(std::string(op.what) + (disk == Disk::Full               ? ", on a full disk"
                                                 : disk == Disk::FullWith4KiBLeft ? ", on a full disk with 4 KiB left"
                                                                                  : ", on a slow disk, killed"));
            const std::function<void()> work = op.prepare();
            const std::string before = readAll("C032005.dat");
            fs::remove(data / "C032005.bak");
            fs::remove(toldFile);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                OkMessages told;
                engine->Services.messages = &told;
                if (disk != Disk::SlowerThanTheWait) {
                    engine->fullFolders = {data, dirs.state};
                    engine->fullFoldersFree = disk == Disk::FullWith4KiBLeft ? 4096 : 0;
                } else {
                    ini.CREATEBAK = true;
                    auto queue = std::make_shared<DiskQueue>();
                    queue->Post([] {
                        std::promise<void> never;
                        never.get_future().wait();
                    });
                    crashFile = std::make_unique<CrashRecoveryFile>(dirs.state / "Kalmora.crash", queue);
                    keeper = std::make_unique<CrashFileKeeper>(*crashFile);
                    engine->CrashKeeper = keeper.get();
                    engine->AwaitDisk = [](DiskMarkRef, DiskState) {};
                }
                mainShell.terminateRequested = false;
                work();
                {
                    std::ofstream out(toldFile);
                    for (std::string text : told.shown) {
                        std::replace(text.begin(), text.end(), '\n', '\r'); // one line a message
                        out << text << "\n";
                    }
                }
                if (disk == Disk::SlowerThanTheWait) ::raise(SIGKILL);
                ::_exit(mainShell.terminateRequested ? 2 : 0);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            {
                std::ifstream in(toldFile);
                ASSERT_TRUE(in) << "the child ended before its work was through";
                std::vector<std::string> texts;
                for (std::string line; std::getline(in, line);) texts.push_back(line);
                const std::string cause = disk == Disk::SlowerThanTheWait
                                              ? "der Datenträger hat nicht rechtzeitig geantwortet"
                                              : "auf dem Datenträger ist kein Platz mehr frei";
                std::string all;
                for (const std::string& text : texts) all += "\n  " + text;
                ASSERT_EQ(texts.size(), 1u) << "told once:" << all;
                EXPECT_TRUE(texts[0].find(cause) != std::string::npos ||
                            (op.ownCause && texts[0].find(op.ownCause) != std::string::npos))
                    << texts[0];
                EXPECT_EQ(texts[0].find("aus irgendeinem Grund"), std::string::npos) << texts[0];
                EXPECT_EQ(texts[0].find("Anwendung kann nicht fortgesetzt werden"), std::string::npos) << texts[0];
                if (disk != Disk::SlowerThanTheWait) {
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a failed write ended the program";
                }
            }
            restart();
            for (const char* user : {"anna", "bert"})
                ExpectAccountsOfTheRecords(*engine, *providers, periodFile("C032005.dat"), user, true);
            op.check();
            if (disk == Disk::SlowerThanTheWait && op.copies && readAll("C032005.dat") != before) {
                EXPECT_TRUE(readAll("C032005.bak") == before) << "a record changed before its copy was in place";
            }
        }
    }
}

// A connection that began and ended in one second is stored; the next one of the same entry began
// in that second, lasted a second, and its store is killed before each of its writes. The next
// start finds its crash-recovery state stored exactly when its own record is there: the earlier
// record of its start second is never taken for it.
TEST_F(KilledWhileStoringTest, AStoreKilledBesideARecordOfItsStartSecondKeepsItsConnection) {
    const auto timeText = [](std::int32_t s) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
        return std::string(text);
    };
    const auto records = [&](std::int32_t start, std::int32_t end) {
        int n = 0;
        for (const auto& rec : periodFile("C032005.dat"))
            n += Conn(rec).IsLive() && Conn(rec).Start() == start && Conn(rec).End() == end;
        return n;
    };
    for (int kill = 1;; ++kill) {
        SCOPED_TRACE("killed before write " + std::to_string(kill));
        const std::int32_t at = 8 * 3600 + 600 * kill;
        Start("15032005", timeText(at));
        MeterUntil(timeText(at), timeText(at));
        End();
        ASSERT_EQ(records(at, at), 1);
        ASSERT_FALSE(CrashFileExists());
        const bool killed = killBeforeWrite(kill, [&] {
            Start("15032005", timeText(at));
            CrashState state;
            state.UserName = "anna";
            state.StartDate = "15032005";
            state.StartSecond = at;
            state.CurrentSecond = at + 1;
            state.ZoneName = "City";
            state.Medium = "Voice";
            state.Target = engine->Running.Target;
            std::int32_t lastWrite = -100000;
            if (!WriteCrashFileAt(crashFile->Path(), state, lastWrite)) ::_exit(5);
            MeterUntil(timeText(at + 1), timeText(at + 1));
            End();
        });
        // The next start.
        for (const auto& dir : {data, dirs.state, crashFile->Path().parent_path()}) MakeTemporariesOld(dir);
        engine->CrashKeeper = nullptr;
        MakeEngine();
        engine->RemoveInterruptedWrites();
        engine->CompleteInterruptedStore();
        const int stored = records(at, at + 1);
        EXPECT_LE(stored, 1);
        EXPECT_EQ(CrashFileExists(), stored == 0)
            << (stored ? "stored, and offered again" : "lost: taken for the earlier record");
        EXPECT_EQ(records(at, at), 1);
        if (CrashFileExists()) keeper->Release();
        if (!killed) break; // the store made fewer writes: it ended
    }
}

// An add, a deletion and a move of an entry of Anna's beside another entry of hers that began in
// the same second, each killed before every write it makes: the other one shorter, or an
// identical twin (the same connection entered twice; a deletion and a move then also take both
// twins at once). The next start books what the operation noted only as its own records stand,
// never taking the other entry for one of them (an add whose record never got in books nothing;
// a deletion or a move gives back and takes what each of its records that went used, and
// nothing for one that did not).
TEST_F(KilledWhileStoringTest, ANotedBookingFollowsItsOwnRecordNotAnotherOfItsStartSecond) {
    AddBertWithABudget();
    const int freinetz = providers->IndexOfProvider("Freinetz");
    providers->AddUserProvider("anna", "Freinetz");
    providers->SelectUserProvider("anna", true, freinetz);
    // A user's free time left and CityPlus balance in March, the allowances while none is set.
    struct Accounts {
        std::int32_t freeLeft = 0, cityPlus = 0;
    };
    auto accounts = [&](const char* user) {
        Accounts a{-1, engine->GetCityPlusValue(3, 2005, user)};
        providers->GetRemainingFreeTime(3, 2005, user, freinetz, a.freeLeft, "15032005");
        if (a.freeLeft < 0) a.freeLeft = 300;
        if (a.cityPlus < 0) a.cityPlus = 36000;
        return a;
    };
    // The live records of `user` from `start` to `end`, in the file's order.
    auto live = [&](const std::string& user, std::int32_t start, std::int32_t end) {
        std::vector<TConnectionRecord> found;
        for (const auto& rec : periodFile("C032005.dat")) {
            const auto c = Conn(rec);
            if (c.IsLive() && c.UserName() == user && c.Start() == start && c.End() == end) found.push_back(rec);
        }
        return found;
    };
    // Two records alike in every byte but their serials.
    auto twins = [](TConnectionRecord a, TConnectionRecord b) {
        Conn(a).SetSerial(0);
        Conn(b).SetSerial(0);
        return a == b;
    };
    enum class Op { Add, Delete, Move };
    struct Row {
        Op op;
        bool twin = false; // the other entry is the operation's record's twin, else shorter
        bool both = false; // a deletion or a move takes the other entry too
    };
    const Row rows[] = {{Op::Add},       {Op::Delete},       {Op::Move},
                        {Op::Add, true}, {Op::Delete, true}, {Op::Move, true},
                        {Op::Delete, true, true}, {Op::Move, true, true}};
    int round = 0;
    for (const Row& row : rows) {
        const Op op = row.op;
        for (int kill = 1;; ++kill) {
            SCOPED_TRACE(std::string(op == Op::Add ? "an add" : op == Op::Delete ? "a deletion" : "a move") +
                         (row.both ? " of both twins" : row.twin ? " beside a twin" : " beside a shorter entry") +
                         ", killed before write " + std::to_string(kill));
            // Each round in a second of its own.
            const std::int32_t start = 8 * 3600 + 600 * round++, own = start + 400;
            const std::int32_t other = row.twin ? own : start + 100;
            // Allowances given anew: each record uses the same of them, and every round has room.
            ASSERT_TRUE(engine->SetCityPlusValue(3, 2005, "anna", 36000));
            providers->SetPeriodValue(3, 2005, "anna", freinetz, 300, "15032005");
            ASSERT_TRUE(BookByHand(start, other, /*cityPlus*/ true, std::nullopt));
            // The record whose amounts the operation books, and the rows it takes.
            TConnectionRecord record{};
            std::vector<TEntryRow> taken;
            if (op != Op::Add) {
                providers->SetPeriodValue(3, 2005, "anna", freinetz, 300, "15032005");
                ASSERT_TRUE(BookByHand(start, own, /*cityPlus*/ true, std::nullopt));
                const auto mine = live("anna", start, own);
                ASSERT_EQ(mine.size(), row.twin ? 2u : 1u);
                if (row.twin) {
                    ASSERT_TRUE(twins(mine.front(), mine.back()));
                }
                record = mine.back();
                ASSERT_GT(Conn(record).FreeSecondsThis(), 0);
                ASSERT_GT(Conn(record).CityPlusUnits(), 0);
                for (const auto& rec : mine)
                    if (row.both || &rec == &mine.back())
                        taken.push_back({std::to_string(Conn(rec).Serial()), "15.03.2005"});
            } else if (row.twin) {
                providers->SetPeriodValue(3, 2005, "anna", freinetz, 300, "15032005");
            }
            const Accounts anna = accounts("anna"), bert = accounts("bert");
            const std::size_t had = live("anna", start, own).size();
            const bool killed = killedBeforeWrite(kill, [&] {
                TPeriodCounts counts{};
                TPeriodSums sums{};
                if (op == Op::Add) BookByHand(start, own, /*cityPlus*/ true, std::nullopt);
                if (op == Op::Delete) engine->DeleteEntries("anna", taken, counts, sums);
                if (op == Op::Move) engine->MoveEntries("anna", "bert", taken);
            });
            if (!row.both) {
                EXPECT_FALSE(live("anna", start, other).empty()) << "the other entry stays";
            }
            // How many of the operation's records are where it puts them, and what each used of
            // the free time and of CityPlus.
            const auto mine = live("anna", start, own);
            const int went = static_cast<int>(op == Op::Add ? mine.size() - had : had - mine.size());
            if (op == Op::Add && went > 0) {
                record = mine.back();
                EXPECT_GT(Conn(record).FreeSecondsThis(), 0);
                if (row.twin) {
                    EXPECT_TRUE(twins(mine.front(), mine.back()));
                }
            }
            const std::int32_t freeUsed = went * Conn(record).FreeSecondsThis();
            const std::int32_t cityPlusUsed = went * Conn(record).CityPlusUnits() * 90;
            const Accounts annaNow = accounts("anna"), bertNow = accounts("bert");
            if (op == Op::Add) {
                EXPECT_EQ(annaNow.freeLeft, anna.freeLeft - freeUsed);
                EXPECT_EQ(annaNow.cityPlus, anna.cityPlus - cityPlusUsed);
            } else {
                EXPECT_EQ(annaNow.freeLeft, std::min(anna.freeLeft + freeUsed, 300));
                EXPECT_EQ(annaNow.cityPlus, anna.cityPlus + cityPlusUsed);
            }
            if (op == Op::Move) {
                EXPECT_EQ(static_cast<int>(live("bert", start, own).size()), went) << "moved, or still Anna's";
                EXPECT_EQ(bertNow.freeLeft, std::max(bert.freeLeft - freeUsed, 0));
                EXPECT_EQ(bertNow.cityPlus, std::max(bert.cityPlus - cityPlusUsed, 0));
            } else {
                EXPECT_EQ(bertNow.freeLeft, bert.freeLeft);
                EXPECT_EQ(bertNow.cityPlus, bert.cityPlus);
            }
            if (!killed) break; // the operation made fewer writes: it ended
        }
    }
}

// A change of an entry into another billing period killed after its record was rewritten and
// before its rebuild moved it, and the rebuild cannot be completed at the next start (the new
// period's file refuses every write): the old entry's free time and CityPlus go back all the
// same, and the new period loses what the new entry uses of both, the changed record being found
// where it still is, in the old period's file.
TEST_F(KilledWhileStoringTest, AChangeIntoAnotherPeriodWhoseRebuildIsLeftGivesBackAtTheNextStart) {
    Start("15032005", "08:00:00");
    UseProvider("Freinetz");
    const EntryOnTheAccounts entry = BookAnEntryUsingFreeTimeAndCityPlus(9 * 3600);
    const auto old = Conn(entry.record);
    const std::int32_t freeInApril = FreeTimeLeftIn("01042005"), cityPlusInApril = CityPlusIn("01042005");

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The first write once the record is rewritten: nothing booked yet.
        engine->beforeWrite = [&] {
            for (const auto& rec : periodFile("C032005.dat"))
                if (Conn(rec).IsLive() && Conn(rec).Date() == "01042005") ::raise(SIGKILL);
        };
        BookByHand(9 * 3600, 9 * 3600 + 200, /*cityPlus*/ true, old.Serial(), "01042005");
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "no write followed the rewrite of the record";

    for (const auto& dir : {data, dirs.state, crashFile->Path().parent_path()}) MakeTemporariesOld(dir);
    engine->CrashKeeper = nullptr;
    MakeEngine();
    engine->failing = {{"C042005.dat"}, 0, EIO, 0, INT32_MAX};
    messages.expect("Während der Reorganisation trat ein Fehler auf! Die Datei " + (data / "C042005.dat").string() +
                    " konnte nicht geschrieben werden: Systemfehler 5"); // the new period's file, by the rebuild
    engine->RemoveInterruptedWrites();
    engine->CompleteInterruptedStore();
    EXPECT_TRUE(messages.done());
    std::optional<TConnectionRecord> changed;
    for (const auto& rec : periodFile("C032005.dat"))
        if (Conn(rec).IsLive() && Conn(rec).Serial() == old.Serial() && Conn(rec).Date() == "01042005") changed = rec;
    ASSERT_TRUE(changed) << "not the state this row is about";
    ExpectGivenBack(entry);
    const auto now = Conn(*changed);
    ASSERT_GT(now.FreeSecondsThis(), 0);
    ASSERT_GT(now.CityPlusUnits(), 0);
    EXPECT_EQ(FreeTimeLeftIn("01042005"), freeInApril - now.FreeSecondsThis());
    EXPECT_EQ(CityPlusIn("01042005"), cityPlusInApril - now.CityPlusUnits() * 90);
}

// A kill at each write of a change of an entry's date into another billing period and of the
// rebuild it runs (the entry's rewrite, the year summary, every replacement, append and
// in-place write of both passes): after the next start each entry is there exactly once, and
// the year summary (count, charges, last serial), the used budget and the provider's month
// costs of March and April are what the records say.
TEST_F(KilledWhileStoringTest, AKillAnywhereInADateChangeIntoAnotherPeriodAndItsRebuildLeavesEveryAccountRight) {
    const int index = providers->IndexOfProvider("Freinetz");
    std::vector<std::int32_t> starts;
    for (int k = 0; k < 3; ++k) {
        const int start = 8 * 3600 + 600 * k;
        starts.push_back(start);
        char from[16], to[16];
        std::snprintf(from, sizeof from, "%02d:%02d:00", start / 3600, start / 60 % 60);
        std::snprintf(to, sizeof to, "%02d:%02d:30", (start + 150) / 3600, (start + 150) / 60 % 60);
        Start("15032005", from, "Freinetz");
        UseProvider("Freinetz");
        MeterUntil(to, to);
        End(false, /*provider*/ true);
    }
    ASSERT_EQ(periodFile("C032005.dat").size(), 3u);
    const TConnectionRecord second = periodFile("C032005.dat")[1];
    const auto moved = Conn(second);
    // The second connection dated 1 April.
    ConnectionValues changed = Values("01042005", "08:10:00", "08:12:30", moved.Units(), moved.BandLabel(), moved.Charge());
    Provider(changed, index, "Freinetz", moved.ProviderCharge(), moved.ProviderUnits());
    changed.medium = "Voice";
    changed.target = "Freinetz";

    const fs::path saved = dirs.root / "before-the-change";
    const std::pair<fs::path, fs::path> folders[] = {{data, saved / "data"}, {dirs.state, saved / "state"}};
    for (const auto& [dir, copy] : folders) {
        fs::create_directories(copy);
        fs::copy(dir, copy, fs::copy_options::recursive);
    }

    for (int kill = 1;; ++kill) {
        SCOPED_TRACE("killed at file operation " + std::to_string(kill));
        engine->CrashKeeper = nullptr;
        for (const auto& [dir, copy] : folders) {
            fs::remove_all(dir);
            fs::create_directories(dir);
            fs::copy(copy, dir, fs::copy_options::recursive);
        }
        MakeEngine();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int operations = 0;
            auto count = [&] {
                if (++operations == kill) ::raise(SIGKILL);
            };
            engine->beforeWrite = count;
            // The program's own rebuild, stopped after each of its writes as well.
            engine->RunDataRebuild = [&](int yearMode) {
                ProviderRebuildAdapter adapter(*providers);
                TDataRebuild rebuild(*engine, &adapter);
                rebuild.AfterWrite = count;
                if (rebuild.Prepare(yearMode, engine->ShownYear)) rebuild.Run(false);
            };
            messages.expect("Die Änderung wirkt sich auf eine andere Abrechnungsperiode aus.");
            messages.expect("die Freistunden der Provider/Online-Dienste anzupassen.");
            TPeriodCounts counts{};
            TPeriodSums sums{};
            bool rebuilt = false;
            engine->ChangeEntry(moved.Serial(), "anna", "15.03.2005", changed, counts, sums, rebuilt);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        restart();
        EXPECT_TRUE(messages.done());

        std::vector<std::int32_t> found;
        for (int period : {3, 4}) {
            SCOPED_TRACE("period " + std::to_string(period));
            std::int32_t count = 0, last = 0;
            double charges = 0, used = 0, providerCosts = 0;
            for (const auto& rec : periodFile((period == 3 ? "C032005.dat" : "C042005.dat"))) {
                const auto c = Conn(rec);
                if (!c.IsLive()) continue;
                found.push_back(c.Start());
                ++count;
                last = std::max(last, c.Serial());
                charges += c.Charge();
                used += c.Charge() + c.ProviderCharge();
                providerCosts += c.ProviderCharge();
                if (c.Start() == moved.Start()) {
                    EXPECT_EQ(c.Date(), period == 3 ? "15032005" : "01042005");
                }
            }
            EXPECT_EQ(Summary(period).first, count);
            EXPECT_NEAR(Summary(period).second, charges, 1e-9);
            std::array<double, 12> budgets{}, usedAmounts{};
            engine->GetBudgets(1, 2005, "anna", budgets, usedAmounts);
            const std::size_t p = static_cast<std::size_t>(period - 1);
            EXPECT_NEAR(usedAmounts[p], budgets[p] > 0 ? used : 0.0, 1e-9);
            EXPECT_NEAR(providers->GetMonthValue(period, 2005, "anna", index), providerCosts, 1e-9);
            for (const auto& y : yearFile(2005))
                if (Year(y).Name() == "anna") {
                    EXPECT_EQ(Year(y).LastSerial(period), last);
                }
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, starts) << "an entry lost or there twice";
        if (!WIFSIGNALED(status)) break; // the change and its rebuild made fewer writes: they ended
    }
}

// A change of an entry's date into another billing period with its rebuild, on a disk slower
// than the wait (killed right after the change returned) and on data and state folders that are
// full, with nothing or 4 KiB left (the program ended after it): the change is refused or stored
// with the rest left to its notes, and told once with the cause; after the next start with room
// each entry is there once, and the year summaries (count, charges, last serial), the used
// budget and the provider's month costs of March and April are what the records say.
TEST_F(KilledWhileStoringTest, AChangeIntoAnotherPeriodOnASlowOrFullDiskIsToldOnceAndLeavesEveryAccountRight) {
    const int index = providers->IndexOfProvider("Freinetz");
    {
        std::array<double, 12> budgets{}, used{};
        budgets[2] = budgets[3] = 20;
        ASSERT_TRUE(engine->WriteBudgets(1, 2005, "anna", &budgets, &used, nullptr));
    }
    std::vector<std::int32_t> starts;
    for (int k = 0; k < 3; ++k) {
        const int start = 8 * 3600 + 600 * k;
        starts.push_back(start);
        char from[16], to[16];
        std::snprintf(from, sizeof from, "%02d:%02d:00", start / 3600, start / 60 % 60);
        std::snprintf(to, sizeof to, "%02d:%02d:30", (start + 150) / 3600, (start + 150) / 60 % 60);
        Start("15032005", from, "Freinetz");
        UseProvider("Freinetz");
        MeterUntil(to, to);
        End(false, /*provider*/ true);
    }
    ASSERT_EQ(periodFile("C032005.dat").size(), 3u);
    const TConnectionRecord second = periodFile("C032005.dat")[1];
    const auto moved = Conn(second);

    const fs::path saved = dirs.root / "before-the-change";
    const std::pair<fs::path, fs::path> folders[] = {{data, saved / "data"}, {dirs.state, saved / "state"}};
    for (const auto& [dir, copy] : folders) {
        fs::create_directories(copy);
        fs::copy(dir, copy, fs::copy_options::recursive);
    }
    struct DiskRow {
        const char* what;
        bool slow;
        std::int64_t left; // bytes free on the full disk
        const char* cause;
    };
    const DiskRow rows[] = {
        {"on a disk slower than the wait, killed", true, 0, "der Datenträger hat nicht rechtzeitig geantwortet"},
        {"on full folders", false, 0, "auf dem Datenträger ist kein Platz mehr frei"},
        {"on full folders with 4 KiB left", false, 4096, "auf dem Datenträger ist kein Platz mehr frei"},
    };
    const fs::path toldFile = dirs.root / "told";
    for (const DiskRow& row : rows) {
        SCOPED_TRACE(row.what);
        engine->CrashKeeper = nullptr;
        for (const auto& [dir, copy] : folders) {
            fs::remove_all(dir);
            fs::create_directories(dir);
            fs::copy(copy, dir, fs::copy_options::recursive);
        }
        MakeEngine();
        fs::remove(toldFile);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            OkMessages told;
            engine->Services.messages = &told;
            if (row.slow) {
                auto queue = std::make_shared<DiskQueue>();
                queue->Post([] {
                    std::promise<void> never;
                    never.get_future().wait();
                });
                crashFile = std::make_unique<CrashRecoveryFile>(dirs.state / "Kalmora.crash", queue);
                keeper = std::make_unique<CrashFileKeeper>(*crashFile);
                engine->CrashKeeper = keeper.get();
                engine->AwaitDisk = [](DiskMarkRef, DiskState) {};
            } else {
                engine->fullFolders = {data, dirs.state};
                engine->fullFoldersFree = row.left;
            }
            engine->RunDataRebuild = [&](int yearMode) {
                ProviderRebuildAdapter adapter(*providers);
                TDataRebuild rebuild(*engine, &adapter);
                if (rebuild.Prepare(yearMode, engine->ShownYear)) rebuild.Run(false);
            };
            // "Ändern…": the entry dated 1 April, with CityPlus.
            BookByHand(moved.Start(), moved.End(), /*cityPlus*/ true, moved.Serial(), "01042005");
            {
                std::ofstream out(toldFile);
                for (std::string text : told.shown) {
                    std::replace(text.begin(), text.end(), '\n', '\r'); // one line a message
                    out << text << "\n";
                }
            }
            if (row.slow) ::raise(SIGKILL);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        {
            std::ifstream in(toldFile);
            ASSERT_TRUE(in) << "the child ended before the change was through";
            int withCause = 0;
            std::string all;
            for (std::string text; std::getline(in, text);) {
                all += "\n  " + text;
                withCause += text.find(row.cause) != std::string::npos;
                EXPECT_EQ(text.find("aus irgendeinem Grund"), std::string::npos) << text;
                EXPECT_EQ(text.find("Anwendung kann nicht fortgesetzt werden"), std::string::npos) << text;
            }
            EXPECT_EQ(withCause, 1) << "the failure told once, with its cause:" << all;
        }
        restart();
        std::vector<std::int32_t> found;
        for (int period : {3, 4}) {
            SCOPED_TRACE("period " + std::to_string(period));
            std::int32_t count = 0, last = 0;
            double charges = 0, used = 0, providerCosts = 0;
            std::int32_t freeUsed = 0, cityPlusUsed = 0;
            for (const auto& rec : periodFile((period == 3 ? "C032005.dat" : "C042005.dat"))) {
                const auto c = Conn(rec);
                if (!c.IsLive()) continue;
                found.push_back(c.Start());
                ++count;
                last = std::max(last, c.Serial());
                charges += c.Charge();
                used += c.Charge() + c.ProviderCharge();
                providerCosts += c.ProviderCharge();
                freeUsed += c.FreeSecondsThis();
                cityPlusUsed += c.CityPlusUnits() * 90;
            }
            EXPECT_EQ(Summary(period).first, count);
            EXPECT_NEAR(Summary(period).second, charges, 1e-9);
            // The provider grants 300 s a period; CityPlus holds its allowance.
            const std::string day = period == 3 ? "15032005" : "01042005";
            EXPECT_EQ(FreeTimeLeftIn(day), std::max(0, 300 - freeUsed)) << "the free time";
            EXPECT_EQ(CityPlusIn(day), 36000 - cityPlusUsed) << "CityPlus";
            std::array<double, 12> budgets{}, usedAmounts{};
            engine->GetBudgets(1, 2005, "anna", budgets, usedAmounts);
            const std::size_t p = static_cast<std::size_t>(period - 1);
            EXPECT_NEAR(usedAmounts[p], used, 1e-9);
            EXPECT_NEAR(providers->GetMonthValue(period, 2005, "anna", index), providerCosts, 1e-9);
            for (const auto& y : yearFile(2005))
                if (Year(y).Name() == "anna") {
                    EXPECT_EQ(Year(y).LastSerial(period), last);
                }
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, starts) << "an entry lost or there twice";
        EXPECT_FALSE(fs::exists(dirs.state / "Kalmora.summaries"));
        EXPECT_FALSE(fs::exists(dirs.state / "Kalmora.rebuild"));
    }
}

// Every write failing from the K-th on (a disk that fills up in the middle of an operation), for
// every K up to the operation's last write: the end of a connection with provider free time,
// CityPlus and a budget, an entry added by hand, a deletion and a move of three entries, a change
// and a change into another billing period with its rebuild. Each failure is told once with its
// cause, none ends the program or is an unknown error; after the next start with room every entry
// is there once, and the year summaries (count, charges, last serial), the used budgets, the
// provider's month costs, Anna's free time and CityPlus balance of March are what the records say.
TEST_F(KilledWhileStoringTest, EveryWriteFailingFromTheKthOnIsToldAndTheNextStartLeavesEveryAccountRight) {
    AddBertWithABudget();
    const int freinetz = providers->IndexOfProvider("Freinetz");
    constexpr std::int32_t Granted = 300; // the provider's free time a month
    Start("15032005", "08:00:00");
    UseProvider("Freinetz");
    providers->SetPeriodValue(3, 2005, "anna", freinetz, Granted, "15032005");
    // Anna's entries: one with CityPlus at 09:00 (120 s), two without at 09:30 and 10:00 (60 s);
    // they leave 60 s of free time.
    ASSERT_TRUE(BookByHand(9 * 3600, 9 * 3600 + 120, /*cityPlus*/ true, std::nullopt));
    ASSERT_TRUE(BookByHand(9 * 3600 + 1800, 9 * 3600 + 1860, false, std::nullopt));
    ASSERT_TRUE(BookByHand(10 * 3600, 10 * 3600 + 60, false, std::nullopt));
    ASSERT_EQ(FreeTimeLeftInMarch(), 60);
    std::vector<TEntryRow> rows;
    for (const auto& rec : periodFile("C032005.dat")) rows.push_back({std::to_string(Conn(rec).Serial()), "15.03.2005"});
    ASSERT_EQ(rows.size(), 3u);
    const std::int32_t first = std::stoi(rows.front().serial);
    ASSERT_GT(Conn(periodFile("C032005.dat").front()).CityPlusUnits(), 0);
    fs::remove(crashFile->Path());

    const fs::path saved = dirs.root / "before-the-operation";
    const std::pair<fs::path, fs::path> folders[] = {{data, saved / "data"}, {dirs.state, saved / "state"}};
    for (const auto& [dir, copy] : folders) {
        fs::create_directories(copy);
        fs::copy(dir, copy, fs::copy_options::recursive);
    }
    struct Operation {
        const char* what;
        std::function<void()> work;
    };
    const Operation operations[] = {
        {"the end of a connection",
         [&] {
             Start("15032005", "11:00:00");
             UseProvider("Freinetz");
             MeterUntil("11:02:30", "11:02:30");
             End(/*cityPlus*/ true, /*provider*/ true);
         }},
        {"an entry added by hand", [&] { BookByHand(12 * 3600, 12 * 3600 + 150, /*cityPlus*/ true, std::nullopt); }},
        {"a deletion of three entries",
         [&] {
             TPeriodCounts counts{};
             TPeriodSums sums{};
             engine->DeleteEntries("anna", rows, counts, sums);
         }},
        {"a move of three entries", [&] { engine->MoveEntries("anna", "bert", rows); }},
        {"a change", [&] { BookByHand(9 * 3600, 9 * 3600 + 60, /*cityPlus*/ false, first); }},
        {"a change into another billing period",
         [&] { BookByHand(9 * 3600, 9 * 3600 + 60, /*cityPlus*/ true, first, "01042005"); }},
    };
    for (const Operation& op : operations) {
        for (int k = 1;; ++k) {
            SCOPED_TRACE(std::string(op.what) + ", every write failing from write " + std::to_string(k) + " on");
            engine->CrashKeeper = nullptr;
            for (const auto& [dir, copy] : folders) {
                fs::remove_all(dir);
                fs::create_directories(dir);
                fs::copy(copy, dir, fs::copy_options::recursive);
            }
            MakeEngine();
            OkMessages told;
            engine->Services.messages = &told;
            mainShell.terminateRequested = false;
            engine->failing = {{}, k - 1, ENOSPC, 0, INT32_MAX, /*anyFile*/ true};
            op.work();
            const bool failed = engine->failing.seen >= k;
            engine->failing.error = 0;

            int withCause = 0;
            std::string all;
            for (const std::string& text : told.shown) {
                all += "\n  " + text;
                EXPECT_EQ(text.find("aus irgendeinem Grund"), std::string::npos) << text;
                EXPECT_EQ(text.find("Anwendung kann nicht fortgesetzt werden"), std::string::npos) << text;
                withCause += text.find("auf dem Datenträger ist kein Platz mehr frei") != std::string::npos;
            }
            EXPECT_EQ(withCause, failed ? 1 : 0) << "the failure told once, with its cause:" << all;
            EXPECT_FALSE(mainShell.terminateRequested) << "a failed write ends nothing";

            engine->Services.messages = &messages;
            restart();
            EXPECT_FALSE(engine->SummariesOpen());
            EXPECT_FALSE(fs::exists(dirs.state / "Kalmora.summaries"));
            EXPECT_FALSE(fs::exists(dirs.state / "Kalmora.rebuild"));
            std::vector<std::pair<std::string, std::int32_t>> entries;
            std::int32_t freeUsed = 0, cityPlusUsed = 0;
            for (const char* name : {"C032005.dat", "C042005.dat"})
                for (const auto& rec : periodFile(name)) {
                    const auto c = Conn(rec);
                    if (!c.IsLive()) continue;
                    entries.emplace_back(c.UserName(), c.Start());
                    if (c.UserName() == "anna" && std::string(name) == "C032005.dat") {
                        freeUsed += c.FreeSecondsThis();
                        cityPlusUsed += c.CityPlusUnits() * 90;
                    }
                }
            std::vector<std::int32_t> starts;
            for (const auto& e : entries) starts.push_back(e.second);
            std::sort(starts.begin(), starts.end());
            EXPECT_TRUE(std::adjacent_find(starts.begin(), starts.end()) == starts.end()) << "an entry there twice";
            EXPECT_GE(starts.size(), std::string(op.what).starts_with("a deletion") ? 0u : 3u) << "an entry lost";
            for (const char* user : {"anna", "bert"}) {
                ExpectAccountsOfTheRecords(*engine, *providers, periodFile("C032005.dat"), user, true);
            }
            EXPECT_EQ(FreeTimeLeftInMarch(), Granted - freeUsed);
            EXPECT_EQ(CityPlusInMarch(), 36000 - cityPlusUsed);
            if (fs::exists(data / "C042005.dat")) {
                // The moved entry's month: summary, budget and month costs from its records.
                std::int32_t count = 0, last = 0, aprilFree = 0, aprilCityPlus = 0;
                double charges = 0, providerCosts = 0;
                for (const auto& rec : periodFile("C042005.dat")) {
                    const auto c = Conn(rec);
                    if (!c.IsLive()) continue;
                    ++count;
                    last = std::max(last, c.Serial());
                    charges += c.Charge();
                    providerCosts += c.ProviderCharge();
                    aprilFree += c.FreeSecondsThis();
                    aprilCityPlus += c.CityPlusUnits() * 90;
                }
                // April's free time (the provider grants 300 s) and CityPlus balance.
                EXPECT_EQ(FreeTimeLeftIn("01042005"), std::max(0, 300 - aprilFree));
                EXPECT_EQ(CityPlusIn("01042005"), 36000 - aprilCityPlus);
                EXPECT_EQ(Summary(4).first, count);
                EXPECT_NEAR(Summary(4).second, charges, 1e-9);
                EXPECT_EQ(engine->StoredLastSerial(4, 2005, "anna"), last);
                EXPECT_NEAR(providers->GetMonthValue(4, 2005, "anna", freinetz), providerCosts, 1e-9);
            }
            if (!failed) break; // the operation made fewer writes: it ended whole
        }
    }
}

// The rebuild of a change into another billing period, every write failing from its K-th on
// whatever way a file is written (the process may make no file longer: its file size limit, which
// holds for root too), for every K up to one past its last write: the failure is told once with
// its cause and ends nothing, the rebuild's note stays until all its writes succeeded, and after
// the next start every entry is there once and the year summary, the used budget and the
// provider's month costs of March and April are what the records say.
TEST_F(KilledWhileStoringTest, ARebuildWhoseWritesFailFromTheKthOnKeepsItsNoteUntilTheNextStartCompletesIt) {
    const int index = providers->IndexOfProvider("Freinetz");
    std::vector<std::int32_t> starts;
    for (int k = 0; k < 3; ++k) {
        const int start = 8 * 3600 + 600 * k;
        starts.push_back(start);
        char from[16], to[16];
        std::snprintf(from, sizeof from, "%02d:%02d:00", start / 3600, start / 60 % 60);
        std::snprintf(to, sizeof to, "%02d:%02d:30", (start + 150) / 3600, (start + 150) / 60 % 60);
        Start("15032005", from, "Freinetz");
        UseProvider("Freinetz");
        MeterUntil(to, to);
        End(false, /*provider*/ true);
    }
    const TConnectionRecord second = periodFile("C032005.dat")[1];
    const auto moved = Conn(second);
    ConnectionValues changed = Values("01042005", "08:10:00", "08:12:30", moved.Units(), moved.BandLabel(), moved.Charge());
    Provider(changed, index, "Freinetz", moved.ProviderCharge(), moved.ProviderUnits());
    changed.medium = "Voice";
    changed.target = "Freinetz";
    const fs::path saved = dirs.root / "before-the-change";
    const std::pair<fs::path, fs::path> folders[] = {{data, saved / "data"}, {dirs.state, saved / "state"}};
    for (const auto& [dir, copy] : folders) {
        fs::create_directories(copy);
        fs::copy(dir, copy, fs::copy_options::recursive);
    }
    const fs::path note = dirs.state / "Kalmora.rebuild";

    struct TellingMessages : IMessages {
        std::vector<std::pair<std::string, int>> shown;
        int ProgMsgBox(const std::string& text, const std::string&, int kind, int) override {
            shown.emplace_back(text, kind);
            return mrOk;
        }
    };
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0); // a write past the limit fails with EFBIG
    rlimit unlimited{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // The change with its rebuild, the limit set once the rebuild made `spared` writes (none: not
    // set); the rebuild's writes.
    auto change = [&](int spared) {
        for (const auto& [dir, copy] : folders) {
            fs::remove_all(dir);
            fs::create_directories(dir);
            fs::copy(copy, dir, fs::copy_options::recursive);
        }
        engine->CrashKeeper = nullptr;
        MakeEngine();
        int writes = 0;
        auto limit = [&] {
            const rlimit none{0, unlimited.rlim_max};
            ::setrlimit(RLIMIT_FSIZE, &none);
        };
        engine->RunDataRebuild = [&](int yearMode) {
            ProviderRebuildAdapter adapter(*providers);
            TDataRebuild rebuild(*engine, &adapter);
            rebuild.AfterWrite = [&] {
                if (++writes == spared) limit();
            };
            if (spared == 0) limit();
            if (rebuild.Prepare(yearMode, engine->ShownYear)) rebuild.Run(false);
            ::setrlimit(RLIMIT_FSIZE, &unlimited);
        };
        TPeriodCounts counts{};
        TPeriodSums sums{};
        bool rebuilt = false;
        engine->ChangeEntry(moved.Serial(), "anna", "15.03.2005", changed, counts, sums, rebuilt);
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        return writes;
    };
    TellingMessages whole;
    services.messages = &whole;
    const int writes = change(-1);
    ASSERT_GE(writes, 4);
    ASSERT_FALSE(fs::exists(note));

    for (int k = 1; k <= writes + 1; ++k) {
        SCOPED_TRACE("every write of the rebuild failing from write " + std::to_string(k) + " on");
        TellingMessages told;
        services.messages = &told;
        mainShell.terminateRequested = false;
        change(k - 1);
        int errors = 0;
        for (const auto& [text, kind] : told.shown) {
            if (kind != mkFehler) continue;
            ++errors;
            EXPECT_NE(text.find("die Datei würde größer, als der Datenträger erlaubt"), std::string::npos) << text;
            EXPECT_NE(text.find("Ihre Änderung ist gespeichert"), std::string::npos) << text;
        }
        EXPECT_LE(errors, 1) << "told once";
        EXPECT_EQ(errors == 1, fs::exists(note)) << "the note stays while the rebuild is not through, and is told";
        EXPECT_FALSE(mainShell.terminateRequested) << "a failed write ends nothing";

        services.messages = &messages;
        restart();
        EXPECT_FALSE(fs::exists(note));
        std::vector<std::int32_t> found;
        for (int period : {3, 4}) {
            SCOPED_TRACE("period " + std::to_string(period));
            std::int32_t count = 0, last = 0;
            double charges = 0, used = 0, providerCosts = 0;
            for (const auto& rec : periodFile(period == 3 ? "C032005.dat" : "C042005.dat")) {
                const auto c = Conn(rec);
                if (!c.IsLive()) continue;
                found.push_back(c.Start());
                ++count;
                last = std::max(last, c.Serial());
                charges += c.Charge();
                used += c.Charge() + c.ProviderCharge();
                providerCosts += c.ProviderCharge();
                if (c.Start() == moved.Start()) {
                    EXPECT_EQ(c.Date(), "01042005");
                }
            }
            EXPECT_EQ(Summary(period).first, count);
            EXPECT_NEAR(Summary(period).second, charges, 1e-9);
            std::array<double, 12> budgets{}, usedAmounts{};
            engine->GetBudgets(1, 2005, "anna", budgets, usedAmounts);
            const std::size_t p = static_cast<std::size_t>(period - 1);
            EXPECT_NEAR(usedAmounts[p], budgets[p] > 0 ? used : 0.0, 1e-9);
            EXPECT_NEAR(providers->GetMonthValue(period, 2005, "anna", index), providerCosts, 1e-9);
            EXPECT_EQ(engine->StoredLastSerial(period, 2005, "anna"), last);
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, starts) << "an entry lost or there twice";
    }
    ::sigaction(SIGXFSZ, &before, nullptr);
}

// An entry added by hand while a folder stands at Provider.dat's name: its record and its summary
// are stored, its month costs and free time cannot be; it is told as stored, with the cause of
// what is left to its note, and once the folder is gone the next start books the rest.
TEST_F(EndOfConnectionTest, AnEntryByHandWhoseProviderFileIsAFolderIsToldAsStored) {
    Start("15032005", "08:00:00");
    UseProvider("Freinetz");
    fs::remove(crashFile->Path());
    const fs::path provider = paths::resolveNoCase(data, "Provider.dat"), aside = dirs.root / "Provider.dat";
    fs::rename(provider, aside);
    fs::create_directory(provider);
    messages.expect("Der Verbindungseintrag ist gespeichert, seine Summen und Buchungen konnten aber noch nicht "
                    "vollständig geschrieben werden: die Datei „" + provider.string() +
                    "“ wird nicht verwendet, denn an ihrer Stelle steht ein Ordner");
    EXPECT_TRUE(BookByHand(9 * 3600, 9 * 3600 + 150, /*cityPlus*/ true, std::nullopt)) << "the record is stored";
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(periodFile("C032005.dat").size(), 1u);

    fs::remove(provider);
    fs::rename(aside, provider);
    engine->CrashKeeper = nullptr;
    MakeEngine();
    engine->CompleteInterruptedStore();
    EXPECT_FALSE(engine->SummariesOpen());
    ExpectAccountsOfTheRecords(*engine, *providers, periodFile("C032005.dat"), "anna", true);
    const TConnectionRecord record = periodFile("C032005.dat").front();
    const auto c = Conn(record);
    EXPECT_EQ(FreeTimeLeftInMarch(), 300 - c.FreeSecondsThis());
    EXPECT_EQ(CityPlusInMarch(), 36000 - c.CityPlusUnits() * 90);
}

// A change whose year summary cannot be written (the year file refuses the write) reports it
// and keeps its note open; a later change that succeeds does not take that note with its own;
// the housekeeping's try or the next start counts the period from its records.
TEST_F(EndOfConnectionTest, AChangeWhoseSummaryFailsKeepsItsNoteUntilItIsWritten) {
    AddBertWithABudget();
    int next = 0; // each connection 5 minutes after the one before, from 06:00
    auto at = [](int k, int plus) {
        const int second = 6 * 3600 + 300 * k + plus;
        char t[16];
        std::snprintf(t, sizeof t, "%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
        return std::string(t);
    };
    auto store = [&] {
        const int k = next++;
        Start("15032005", at(k, 0));
        MeterUntil(at(k, 150), at(k, 150));
        End();
        return Conn(periodFile("C032005.dat").back()).Serial();
    };
    auto byHand = [&] {
        const int k = next++;
        ConnectionValues v = Values("15032005", at(k, 0), at(k, 150), 3, "Tag", 0.18);
        v.userName = "anna";
        TPeriodCounts counts{};
        TPeriodSums sums{};
        return engine->AddEntry(v, counts, sums);
    };
    auto failYearFile = [&](int error) { engine->failing = {{"USR2005.dat"}, 0, error, 0}; };
    const fs::path note = dirs.state / "Kalmora.summaries";
    struct Change {
        const char* what;
        std::function<bool()> run; // the change, with the year file failing
    };
    const Change changes[] = {
        {"an entry added by hand",
         [&] {
             failYearFile(ENOSPC);
             return byHand();
         }},
        {"a deletion",
         [&] {
             const std::int32_t serial = store();
             failYearFile(ENOSPC);
             TPeriodCounts counts{};
             TPeriodSums sums{};
             messages.expect("Der Eintrag wurde gelöscht. Ihre Summen und Buchungen konnten noch nicht vollständig "
                             "geschrieben werden: auf dem Datenträger ist kein Platz mehr frei. Kalmora holt das nach");
             return engine->DeleteEntries("anna", {{std::to_string(serial), "15.03.2005"}}, counts, sums);
         }},
        {"a move",
         [&] {
             const std::int32_t serial = store();
             failYearFile(EIO);
             messages.expect("Der Eintrag wurde verschoben. Ihre Summen und Buchungen konnten noch nicht vollständig "
                             "geschrieben werden: Systemfehler 5");
             return engine->MoveEntries("anna", "bert", {{std::to_string(serial), "15.03.2005"}});
         }},
        {"a changed charge",
         [&] {
             const int k = next;
             const std::int32_t serial = store();
             failYearFile(ENOSPC);
             ConnectionValues v = Values("15032005", at(k, 0), at(k, 150), 3, "Tag", 0.50);
             TPeriodCounts counts{};
             TPeriodSums sums{};
             bool rebuilt = false;
             return engine->ChangeEntry(serial, "anna", "15.03.2005", v, counts, sums, rebuilt);
         }},
    };
    for (const Change& c : changes) {
        for (const bool nextStart : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (nextStart ? ", the next start" : ", the housekeeping"));
            EXPECT_FALSE(c.run()) << "the failure is reported";
            EXPECT_TRUE(engine->SummariesOpen());
            EXPECT_TRUE(fs::exists(note));
            // Another change, whole: the open note stays.
            engine->failing.error = 0;
            EXPECT_TRUE(byHand());
            EXPECT_TRUE(fs::exists(note));
            EXPECT_TRUE(engine->SummariesOpen());
            CompleteLeftOpen(nextStart);
            for (const char* user : {"anna", "bert"})
                ExpectAccountsOfTheRecords(*engine, *providers, periodFile("C032005.dat"), user, false);
        }
    }
    EXPECT_EQ(messages.shown.size(), 4u) << "each deletion and move told once, the others by their callers";
}

// A change whose bookings cannot be written at first (the year file takes the summary, then
// refuses the used budget and the CityPlus balance) is stored; its note stays open, and the
// housekeeping's try or the next start books the old entry's give-back and the new values once
// the file takes them, whatever memory kept of the writes that failed.
// An entry added by hand and deleted again, both notes still in "Kalmora.summaries" when the
// program ended (their removal not done yet): the next start reads each change's note on its
// own, so that the add's line, whose record is gone, shifts nothing of the deletion's.
TEST_F(EndOfConnectionTest, TheNotesOfTwoChangesLeftInOneFileAreCompletedEachOnItsOwn) {
    const fs::path note = dirs.state / "Kalmora.summaries";
    std::string noted; // the note as each change's first write found it
    engine->beforeWrite = [&] {
        if (const auto text = paths::readFile(note); text && (noted.empty() || !noted.ends_with(*text))) noted += *text;
    };
    const int index = providers->IndexOfProvider("Freinetz");
    providers->SetPeriodValue(3, 2005, "anna", index, 300, "15032005");
    const double usedBefore = Used(3);
    ASSERT_TRUE(BookByHand(At("09:00:00"), At("09:06:40"), /*cityPlus*/ true, std::nullopt));
    const std::int32_t serial = Conn(periodFile("C032005.dat").back()).Serial();
    TPeriodCounts counts{};
    TPeriodSums sums{};
    ASSERT_TRUE(engine->DeleteEntries("anna", {{std::to_string(serial), "15.03.2005"}}, counts, sums));
    engine->beforeWrite = nullptr;
    std::int32_t left = -1;
    providers->GetRemainingFreeTime(3, 2005, "anna", index, left, "15032005");
    const std::int32_t cityPlus = engine->GetCityPlusValue(3, 2005, "anna");
    ASSERT_EQ(Used(3), usedBefore);
    ASSERT_NE(noted.find("budget-gone"), std::string::npos) << noted;
    ASSERT_NE(noted.find("budget "), std::string::npos) << noted;

    ASSERT_TRUE(paths::writeFileAtomic(note, noted));
    engine->CrashKeeper = nullptr;
    MakeEngine();
    engine->CompleteInterruptedStore();
    EXPECT_FALSE(fs::exists(note));
    EXPECT_NEAR(Used(3), usedBefore, 1e-9) << "the used budget lowered a second time";
    std::int32_t leftAfter = -1;
    providers->GetRemainingFreeTime(3, 2005, "anna", index, leftAfter, "15032005");
    EXPECT_EQ(leftAfter, left);
    EXPECT_EQ(engine->GetCityPlusValue(3, 2005, "anna"), cityPlus);
}

// An entry added by hand whose bookings never followed its record (the program ended between
// them): the next start books them from its note as this run writes it, and as an older run
// wrote it (each line names the record without how many alike the user has); a line whose
// number is damaged books nothing.
TEST_F(EndOfConnectionTest, AnAddsNoteIsBookedAtTheNextStartAsThisRunOrAnOlderOneWroteIt) {
    Start("15032005", "08:00:00");
    UseProvider("Freinetz");
    const fs::path note = dirs.state / "Kalmora.summaries";
    const int index = providers->IndexOfProvider("Freinetz");
    // The note with the number after each record's identity ("record <identity>:<n> ") replaced.
    auto numbered = [](std::string text, const std::string& number) {
        for (std::size_t at = 0; (at = text.find("record ", at)) != std::string::npos;) {
            const std::size_t blank = text.find(' ', at + 7), colon = text.find(':', at + 7);
            EXPECT_LT(colon, blank) << text;
            text.replace(colon, blank - colon, number);
            at = colon + number.size();
        }
        return text;
    };
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> written;
        bool booked;
    };
    const Case cases[] = {
        {"as this run notes it", [](const std::string& text) { return text; }, true},
        {"as an older run noted it", [&](const std::string& text) { return numbered(text, ""); }, true},
        {"with its number damaged", [&](const std::string& text) { return numbered(text, ":x"); }, false},
    };
    std::int32_t start = 9 * 3600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start += 900;
        providers->SetPeriodValue(3, 2005, "anna", index, 300, "15032005");
        const std::int32_t freeLeft = FreeTimeLeftInMarch(), cityPlus = CityPlusInMarch();
        std::array<double, 12> budgets{}, used{};
        ASSERT_GE(engine->GetBudgets(1, 2005, "anna", budgets, used), 0);
        std::string noted; // the note as the first write after it found it
        engine->beforeWrite = [&] {
            if (const auto text = paths::readFile(note); text && noted.empty()) noted = *text;
        };
        ASSERT_TRUE(BookByHand(start, start + 400, /*cityPlus*/ true, std::nullopt));
        engine->beforeWrite = nullptr;
        ASSERT_NE(noted.find("record "), std::string::npos) << noted;
        const TConnectionRecord stored = periodFile("C032005.dat").back();
        const auto record = Conn(stored);
        ASSERT_EQ(record.Start(), start);
        ASSERT_GT(record.FreeSecondsThis(), 0);
        ASSERT_GT(record.CityPlusUnits(), 0);
        // The record stored, its bookings not: the accounts as they were, the note left.
        providers->SetPeriodValue(3, 2005, "anna", index, freeLeft, "15032005");
        ASSERT_TRUE(engine->SetCityPlusValue(3, 2005, "anna", cityPlus));
        ASSERT_TRUE(engine->WriteBudgets(1, 2005, "anna", nullptr, &used, nullptr));
        ASSERT_TRUE(paths::writeFileAtomic(note, c.written(noted)));
        engine->CrashKeeper = nullptr;
        MakeEngine();
        engine->CompleteInterruptedStore();
        EXPECT_FALSE(fs::exists(note));
        const int booked = c.booked ? 1 : 0;
        EXPECT_EQ(FreeTimeLeftInMarch(), freeLeft - booked * record.FreeSecondsThis());
        EXPECT_EQ(CityPlusInMarch(), cityPlus - booked * record.CityPlusUnits() * 90);
        EXPECT_NEAR(Used(3), used[2] + booked * (record.Charge() + record.ProviderCharge()), 1e-9);
    }
}

TEST_F(EndOfConnectionTest, AChangeWhoseBookingsFailIsBookedFromItsNote) {
    Start("15032005", "08:00:00");
    UseProvider("Freinetz");
    const fs::path note = dirs.state / "Kalmora.summaries";
    std::int32_t start = 9 * 3600;
    for (const bool nextStart : {false, true}) {
        SCOPED_TRACE(nextStart ? "the next start" : "the housekeeping");
        start += 900;
        const EntryOnTheAccounts entry = BookAnEntryUsingFreeTimeAndCityPlus(start);
        const auto old = Conn(entry.record);

        engine->failing = {{"USR2005.dat"}, /*spared: the summary*/ 1, ENOSPC};
        messages.expect("Der Verbindungseintrag ist gespeichert, seine Summen und Buchungen konnten aber noch nicht "
                        "vollständig geschrieben werden: auf dem Datenträger ist kein Platz mehr frei.");
        EXPECT_TRUE(BookByHand(start, start + 200, /*cityPlus*/ false, old.Serial())) << "the record is stored";
        engine->failing.error = 0;
        EXPECT_TRUE(engine->SummariesOpen());
        EXPECT_TRUE(fs::exists(note));
        CompleteLeftOpen(nextStart);

        // What the files hold.
        engine->CrashKeeper = nullptr;
        MakeEngine();
        const TConnectionRecord changedRecord = periodFile("C032005.dat").back();
        const auto changed = Conn(changedRecord);
        EXPECT_EQ(changed.Start(), start);
        EXPECT_EQ(changed.End(), start + 200);
        EXPECT_EQ(FreeTimeLeftInMarch(), std::min(entry.freeLeft + old.FreeSecondsThis(), 300) - changed.FreeSecondsThis());
        EXPECT_EQ(CityPlusInMarch(), entry.cityPlus + old.CityPlusUnits() * 90);
        ExpectAccountsOfTheRecords(*engine, *providers, periodFile("C032005.dat"), "anna", true);
    }
}

// A change into another billing period gives the old entry's free time and CityPlus back to
// the period it used them in, from the engine and under the change's note; the rest is the
// rebuild's.
TEST_F(EndOfConnectionTest, AChangeIntoAnotherPeriodGivesBackTheOldEntrysFreeTimeAndCityPlus) {
    Start("15032005", "08:00:00");
    UseProvider("Freinetz");
    const EntryOnTheAccounts entry = BookAnEntryUsingFreeTimeAndCityPlus(9 * 3600);
    const auto old = Conn(entry.record);

    messages.expect("Die Änderung wirkt sich auf eine andere Abrechnungsperiode aus.");
    messages.expect("die Freistunden der Provider/Online-Dienste anzupassen.");
    EXPECT_TRUE(BookByHand(9 * 3600, 9 * 3600 + 200, /*cityPlus*/ false, old.Serial(), "01042005"));
    EXPECT_TRUE(messages.done());
    EXPECT_FALSE(engine->SummariesOpen());

    // What the files hold.
    engine->CrashKeeper = nullptr;
    MakeEngine();
    ExpectGivenBack(entry);
}

// A change books what the new entry uses of the provider's free time and of CityPlus as an
// entry by hand books it, on what the old entry gave back: dated within its billing period and
// into the next one (whose rebuild counts the rest from the records, but neither of these two).
// Whole, and killed once the record is rewritten and before anything is booked: the next start
// books it from the change's note.
struct NewEntryCase {
    const char* name;
    const char* date; // the changed entry's
    bool killed;
};
void PrintTo(const NewEntryCase& c, std::ostream* os) { *os << c.name; }

class ChangedEntryOnTheAccounts : public KilledWhileStoringTest,
                                  public ::testing::WithParamInterface<NewEntryCase> {};

TEST_P(ChangedEntryOnTheAccounts, TheNewEntrysPeriodLosesWhatItUses) {
    const NewEntryCase& c = GetParam();
    const bool samePeriod = std::string(c.date).substr(2) == "032005";
    Start("15032005", "08:00:00");
    UseProvider("Freinetz");
    const EntryOnTheAccounts entry = BookAnEntryUsingFreeTimeAndCityPlus(9 * 3600);
    const auto old = Conn(entry.record);
    const std::int32_t freeBefore = FreeTimeLeftIn(c.date), cityPlusBefore = CityPlusIn(c.date);

    const std::int32_t start = 10 * 3600;
    if (c.killed) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The first write once the record is rewritten: nothing booked yet.
            engine->beforeWrite = [&] {
                for (const auto& rec : periodFile("C032005.dat"))
                    if (Conn(rec).IsLive() && Conn(rec).Start() == start) ::raise(SIGKILL);
            };
            BookByHand(start, start + 200, /*cityPlus*/ true, old.Serial(), c.date);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "no write followed the rewrite of the record";
        for (const auto& dir : {data, dirs.state, crashFile->Path().parent_path()}) MakeTemporariesOld(dir);
        engine->CrashKeeper = nullptr;
        MakeEngine();
        engine->RemoveInterruptedWrites();
        engine->CompleteInterruptedStore();
    } else {
        if (!samePeriod) {
            messages.expect("Die Änderung wirkt sich auf eine andere Abrechnungsperiode aus.");
            messages.expect("den CityPlus - Tarif anzupassen.");
            messages.expect("die Freistunden der Provider/Online-Dienste anzupassen.");
        }
        EXPECT_TRUE(BookByHand(start, start + 200, /*cityPlus*/ true, old.Serial(), c.date));
    }
    EXPECT_TRUE(messages.done());
    EXPECT_FALSE(engine->SummariesOpen());

    // What the files hold.
    engine->CrashKeeper = nullptr;
    MakeEngine();
    std::optional<TConnectionRecord> changed;
    for (const auto& rec : periodFile(samePeriod ? "C032005.dat" : "C042005.dat"))
        if (Conn(rec).IsLive() && Conn(rec).Start() == start) changed = rec;
    ASSERT_TRUE(changed) << "the changed entry is not in its period's file";
    const auto now = Conn(*changed);
    EXPECT_EQ(now.Date(), c.date);
    ASSERT_GT(now.FreeSecondsThis(), 0) << "not the entry this row is about";
    ASSERT_GT(now.CityPlusUnits(), 0) << "not the entry this row is about";
    if (samePeriod) {
        EXPECT_EQ(FreeTimeLeftIn(c.date), std::min(freeBefore + old.FreeSecondsThis(), 300) - now.FreeSecondsThis());
        EXPECT_EQ(CityPlusIn(c.date), cityPlusBefore + (old.CityPlusUnits() - now.CityPlusUnits()) * 90);
    } else {
        ExpectGivenBack(entry);
        EXPECT_EQ(FreeTimeLeftIn(c.date), freeBefore - now.FreeSecondsThis());
        EXPECT_EQ(CityPlusIn(c.date), cityPlusBefore - now.CityPlusUnits() * 90);
    }
}

INSTANTIATE_TEST_SUITE_P(Change, ChangedEntryOnTheAccounts,
                         ::testing::Values(NewEntryCase{"WithinThePeriod", "16032005", false},
                                           NewEntryCase{"IntoTheNextPeriod", "01042005", false},
                                           NewEntryCase{"WithinThePeriodKilled", "16032005", true},
                                           NewEntryCase{"IntoTheNextPeriodKilled", "01042005", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A full disk at a connection's end. The period file holds 1 record (the next one fits into
// its block) or 6 (3822 bytes: the next one starts a new block); the state folder with the
// crash-recovery file and the booking journal lies on the same full file system or on
// another; space is freed while the program runs or after it was started again. The record is
// stored with its true end (a 93-s connection; the crash-recovery file was saved after 62 s),
// never before its journal is in place (a state folder without room keeps the store open
// whether or not the record would fit), the period file holds whole records all the while, and
// the user is told the cause once.
struct DiskCase {
    const char* name;
    bool stateOnTheFullDisk;
    bool newBlock;
    bool freedAfterRestart;
};
void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

class FullDisk : public EndOfConnectionTest, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(FullDisk, TheRecordIsStoredWithItsTrueEndAndTheCauseIsToldOnce) {
    const DiskCase& c = GetParam();
    const int before = c.newBlock ? 6 : 1;
    for (int k = 0; k < before; ++k) {
        const std::string hour = "0" + std::to_string(1 + k);
        Start("15032005", hour + ":00:00");
        MeterUntil(hour + ":01:00", hour + ":01:00");
        End();
    }
    const auto size = [&] { return fs::file_size(data / "C032005.dat"); };
    ASSERT_EQ(size(), before * ConnectionRecordSize);
    const std::size_t logLines = LogLines().size();

    Start("15032005", "12:00:00");
    fs::remove(crashFile->Path());
    if (!c.stateOnTheFullDisk) {
        // The last save of the running connection.
        CrashState state;
        state.UserName = "anna";
        state.StartDate = "15032005";
        state.StartSecond = At("12:00:00");
        state.CurrentSecond = At("12:01:02");
        state.ZoneName = "City";
        state.Medium = "Voice";
        state.Target = engine->Running.Target;
        std::int32_t lastWrite = 0;
        ASSERT_TRUE(WriteCrashFileAt(crashFile->Path(), state, lastWrite));
    }
    std::vector<fs::path> full = {data};
    if (c.stateOnTheFullDisk) full.push_back(dirs.state);
    engine->fullFolders = full;
    MeterUntil("12:01:33", "12:01:33");
    // Open when the record has no room, or its journal has none: nothing is stored unprotected.
    const bool open = c.newBlock || c.stateOnTheFullDisk;
    if (open) messages.expect("Der Verbindungseintrag konnte nicht gespeichert werden: auf dem Datenträger ist "
                              "kein Platz mehr frei.");
    End();
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(size() % ConnectionRecordSize, 0u) << "a record cut short";
    EXPECT_EQ(engine->StoreOpen(), open);
    EXPECT_EQ(engine->OpenStoreKept(), open && !c.stateOnTheFullDisk);
    const bool lost = open && c.stateOnTheFullDisk && c.freedAfterRestart;
    if (open && !lost) {
        // Still full: the store stays open and nothing more is said.
        EXPECT_FALSE(engine->CompleteOpenStore());
        EXPECT_EQ(size() % ConnectionRecordSize, 0u);
    }
    if (c.freedAfterRestart) {
        engine->CrashKeeper = nullptr;
        MakeEngine();
        engine->fullFolders = full;
        if (open && !lost)
            messages.expect("Die Verbindung vom 15.03.2005, 12:00:00 Uhr konnte noch nicht gespeichert werden: auf "
                            "dem Datenträger ist kein Platz mehr frei.");
        // The crash-recovery file's 62 s are not offered in place of the journal's 93 s.
        EXPECT_EQ(engine->CompleteInterruptedStore(), open && !lost);
        EXPECT_TRUE(messages.done());
        EXPECT_FALSE(engine->CompleteOpenStore() && open && !lost) << "the disk is still full";
    }
    engine->fullFolders.clear();
    EXPECT_TRUE(engine->CompleteOpenStore());
    EXPECT_FALSE(engine->StoreOpen());

    const auto records = periodFile("C032005.dat");
    if (lost) {
        // The program kept the connection while it ran and said so (the state folder had no
        // room for it either); ended before any space was freed, it could not keep it (the end
        // asks first: FullDiskRoadTest).
        EXPECT_EQ(records.size(), static_cast<std::size_t>(before));
        return;
    }
    ASSERT_EQ(records.size(), static_cast<std::size_t>(before + 1));
    EXPECT_EQ(Conn(records.back()).Start(), At("12:00:00"));
    EXPECT_EQ(Conn(records.back()).End(), At("12:01:33"));
    EXPECT_EQ(Summary(3).first, before + 1);
    EXPECT_EQ(LogLines().size(), logLines + 1) << "one line in the connections log";
    EXPECT_FALSE(fs::exists(BookingJournalPath(crashFile->Path())));
    EXPECT_FALSE(CrashFileExists());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FullDisk,
    ::testing::Values(DiskCase{"StateElsewhere_SameBlock_FreedWhileRunning", false, false, false},
                      DiskCase{"StateElsewhere_SameBlock_FreedAfterRestart", false, false, true},
                      DiskCase{"StateElsewhere_NewBlock_FreedWhileRunning", false, true, false},
                      DiskCase{"StateElsewhere_NewBlock_FreedAfterRestart", false, true, true},
                      DiskCase{"StateOnTheFullDisk_SameBlock_FreedWhileRunning", true, false, false},
                      DiskCase{"StateOnTheFullDisk_SameBlock_FreedAfterRestart", true, false, true},
                      DiskCase{"StateOnTheFullDisk_NewBlock_FreedWhileRunning", true, true, false},
                      DiskCase{"StateOnTheFullDisk_NewBlock_FreedAfterRestart", true, true, true}),
    [](const ::testing::TestParamInfo<DiskCase>& info) { return info.param.name; });

// A stored record whose year summary or bookings cannot be written: the full disk (ENOSPC) or
// a write that fails otherwise (EIO) hits Provider.dat (the provider's month costs and free
// time), the year file's budget write, its CityPlus write, or the year summary written with the
// record. The store stays open with its journal and the crash-recovery file, the next store is
// booked on top of it, the cause is told once, and once the write succeeds again (the
// housekeeping's try, or the next start) every account is what the records say: three
// connections of 200 s over "Freinetz" (300 s free a month) with CityPlus.
struct BookingFailureCase {
    const char* name;
    const char* file; // whose writes fail
    int spared;       // writes to it that succeed first, from the failing store on
    int error;
};
void PrintTo(const BookingFailureCase& c, std::ostream* os) { *os << c.name; }

class BookingsOverAProvider : public EndOfConnectionTest {
protected:
    void connection(const std::string& from, const std::string& to) {
        Start("15032005", from, "0301234567");
        UseProvider("Freinetz");
        MeterUntil(to, to);
        End(/*cityPlus*/ true, /*provider*/ true);
    }
    // Every account against the records of March: `cityPlusUsed` seconds of CityPlus each.
    void expectAccountsOfTheRecords(std::size_t connections, std::int32_t cityPlusUsed) {
        const auto records = periodFile("C032005.dat");
        ASSERT_EQ(records.size(), connections);
        std::int32_t freeUsed = 0, last = 0;
        double charges = 0, providerCosts = 0;
        for (const auto& rec : records) {
            const auto r = Conn(rec);
            charges += r.Charge();
            providerCosts += r.ProviderCharge();
            freeUsed += r.FreeSecondsThis();
            last = std::max(last, r.Serial());
        }
        ASSERT_GT(providerCosts, 0);
        EXPECT_EQ(Summary(3).first, static_cast<std::int32_t>(connections));
        EXPECT_NEAR(Summary(3).second, charges, 1e-9);
        EXPECT_EQ(engine->StoredLastSerial(3, 2005, "anna"), last);
        EXPECT_NEAR(Used(3), charges + providerCosts, 1e-9);
        EXPECT_EQ(engine->GetCityPlusValue(3, 2005, "anna"), 36000 - static_cast<std::int32_t>(connections) * cityPlusUsed);
        // As the files hold them: the provider tariffs read anew.
        MakeEngine();
        const int index = providers->IndexOfProvider("Freinetz");
        EXPECT_NEAR(providers->GetMonthValue(3, 2005, "anna", index), providerCosts, 1e-9);
        std::int32_t left = -1;
        providers->GetRemainingFreeTime(3, 2005, "anna", index, left, "15032005");
        EXPECT_EQ(left, std::max(0, 300 - freeUsed));
        EXPECT_EQ(LogLines().size(), connections);
    }
};

class FailedBookings : public BookingsOverAProvider,
                       public ::testing::WithParamInterface<std::tuple<BookingFailureCase, bool>> {};

TEST_P(FailedBookings, TheStoreStaysOpenUntilItsWritesSucceedAndTheCauseIsToldOnce) {
    const auto& [c, nextStart] = GetParam();
    connection("08:00:00", "08:03:20");
    const std::int32_t cityPlusUsed = 36000 - engine->GetCityPlusValue(3, 2005, "anna");
    ASSERT_GT(cityPlusUsed, 0);
    const fs::path journal = BookingJournalPath(crashFile->Path());

    engine->failing = {{c.file}, c.spared, c.error, 0};
    messages.expect("Die Verbindung vom 15.03.2005, 09:00:00 Uhr ist gespeichert, ihre Summen und Buchungen konnten "
                    "aber noch nicht vollständig geschrieben werden: " +
                    paths::writeFailureReason(c.error) + ". Kalmora holt das nach, sobald das Schreiben wieder gelingt.");
    connection("09:00:00", "09:03:20");
    ASSERT_TRUE(messages.done());
    EXPECT_TRUE(engine->StoreOpen());
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_TRUE(CrashFileExists());
    // The next store while the write still fails is booked on top of the open one, and the
    // housekeeping's try fails: nothing more is said.
    connection("10:00:00", "10:03:20");
    EXPECT_FALSE(engine->CompleteOpenStore());
    EXPECT_TRUE(engine->StoreOpen());
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_EQ(messages.shown.size(), 1u);

    if (nextStart) {
        // The program ends before the write succeeds; the next start writes.
        for (const auto& dir : {data, dirs.state}) MakeTemporariesOld(dir);
        engine->CrashKeeper = nullptr;
        MakeEngine();
        engine->RemoveInterruptedWrites();
        EXPECT_TRUE(engine->CompleteInterruptedStore());
    } else {
        engine->failing.error = 0;
        EXPECT_TRUE(engine->CompleteOpenStore());
    }
    EXPECT_FALSE(engine->StoreOpen());
    EXPECT_FALSE(engine->SummariesOpen());
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(dirs.state / "Kalmora.summaries"));
    EXPECT_EQ(messages.shown.size(), 1u);
    expectAccountsOfTheRecords(3, cityPlusUsed);
}

// The record of a connection cannot be stored, and its first completion (at the next store)
// fails too; the next connection is stored in the same period. It is booked on top of the open
// one, whose bookings are set first; completing the open one later overwrites nothing.
TEST_F(BookingsOverAProvider, ALaterStoreIsBookedOnTopOfAnOpenOneAndKeepsItsBookings) {
    connection("08:00:00", "08:03:20");
    const std::int32_t cityPlusUsed = 36000 - engine->GetCityPlusValue(3, 2005, "anna");
    // The append of 09:00 and its try at the store of 10:00 fail; the append of 10:00 succeeds.
    engine->failing = {{"C032005.dat"}, 0, EIO, 0, 2};
    messages.expect("Der Verbindungseintrag konnte nicht gespeichert werden: " + paths::writeFailureReason(EIO));
    connection("09:00:00", "09:03:20");
    ASSERT_TRUE(messages.done());
    ASSERT_TRUE(engine->StoreOpen());
    connection("10:00:00", "10:03:20");
    EXPECT_EQ(periodFile("C032005.dat").size(), 2u) << "the 10:00 connection is stored";
    ASSERT_TRUE(engine->StoreOpen());
    EXPECT_TRUE(engine->CompleteOpenStore());
    EXPECT_EQ(messages.shown.size(), 1u);
    expectAccountsOfTheRecords(3, cityPlusUsed);
}

// A store is left open (Provider.dat full), the CityPlus allowance is lowered and the month
// recalculated; the program ends before the store is completed. The completion at the next start
// books the open store on top of the recalculation, not back to the balances planned before it.
TEST_F(BookingsOverAProvider, ARecalculationWhileAStoreIsOpenIsNotUndoneByItsCompletion) {
    connection("08:00:00", "08:03:20");
    const std::int32_t cityPlusUsed = 36000 - engine->GetCityPlusValue(3, 2005, "anna");
    ASSERT_GT(cityPlusUsed, 0);
    engine->failing = {{"Provider.dat"}, 0, ENOSPC, 0};
    messages.expect("Summen und Buchungen konnten aber noch nicht vollständig geschrieben werden");
    connection("09:00:00", "09:03:20");
    ASSERT_TRUE(messages.done());
    ASSERT_TRUE(engine->StoreOpen());

    engine->failing.error = 0;
    ini.CityPlus.SUMSECONDS = 30000;
    ini.CityPlus.Zone = "City";
    TRecalculation recalculation(*engine, nullptr);
    EXPECT_TRUE(recalculation.RecalculateMonth(3, 2005));
    EXPECT_EQ(engine->GetCityPlusValue(3, 2005, "anna"), 30000 - 2 * cityPlusUsed);
    ASSERT_TRUE(engine->StoreOpen());

    engine->CrashKeeper = nullptr;
    MakeEngine();
    EXPECT_TRUE(engine->CompleteInterruptedStore());
    EXPECT_FALSE(engine->StoreOpen());
    EXPECT_FALSE(fs::exists(BookingJournalPath(crashFile->Path())));
    EXPECT_EQ(engine->GetCityPlusValue(3, 2005, "anna"), 30000 - 2 * cityPlusUsed);
    double charges = 0, providerCosts = 0;
    for (const auto& rec : periodFile("C032005.dat")) {
        charges += Conn(rec).Charge();
        providerCosts += Conn(rec).ProviderCharge();
    }
    EXPECT_NEAR(Used(3), charges + providerCosts, 1e-9);
    EXPECT_NEAR(providers->GetMonthValue(3, 2005, "anna", providers->IndexOfProvider("Freinetz")), providerCosts, 1e-9);
    EXPECT_EQ(messages.shown.size(), 1u);
}

// The program ended between a record and its line in the connections log, its bookings open:
// the completion at the next start writes the line, and a line that is there is not written twice.
TEST_F(BookingsOverAProvider, ARecordStoredWithoutItsLogLineGetsItAtTheCompletion) {
    connection("08:00:00", "08:03:20");
    for (const bool lineWritten : {true, false}) {
        SCOPED_TRACE(lineWritten ? "the line was written" : "the line was not written");
        const std::string from = lineWritten ? "09:00:00" : "10:00:00", to = lineWritten ? "09:03:20" : "10:03:20";
        engine->failing = {{"Provider.dat"}, 0, ENOSPC, 0};
        messages.expect("Summen und Buchungen konnten aber noch nicht vollständig geschrieben werden");
        connection(from, to);
        ASSERT_TRUE(messages.done());
        auto lines = LogLines();
        ASSERT_NE(lines.back().find(from + " - " + to + " Uhr"), std::string::npos);
        if (!lineWritten) {
            lines.pop_back();
            std::ofstream log(data / "Connects.log", std::ios::binary | std::ios::trunc);
            for (const auto& l : lines) log << l << "\r\n";
        }
        engine->CrashKeeper = nullptr;
        MakeEngine();
        EXPECT_TRUE(engine->CompleteInterruptedStore());
        lines = LogLines();
        EXPECT_EQ(lines.size(), periodFile("C032005.dat").size());
        EXPECT_NE(lines.back().find(from + " - " + to + " Uhr"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailedBookings,
    ::testing::Combine(::testing::Values(BookingFailureCase{"ProviderDat_FullDisk", "Provider.dat", 0, ENOSPC},
                                         BookingFailureCase{"ProviderDat_WriteError", "Provider.dat", 0, EIO},
                                         BookingFailureCase{"Budget_FullDisk", "USR2005.dat", 1, ENOSPC},
                                         BookingFailureCase{"Budget_WriteError", "USR2005.dat", 1, EIO},
                                         BookingFailureCase{"CityPlus_FullDisk", "USR2005.dat", 2, ENOSPC},
                                         BookingFailureCase{"CityPlus_WriteError", "USR2005.dat", 2, EIO},
                                         BookingFailureCase{"YearSummary_FullDisk", "USR2005.dat", 0, ENOSPC},
                                         BookingFailureCase{"YearSummary_WriteError", "USR2005.dat", 0, EIO}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<BookingFailureCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_NextStart" : "_Housekeeping");
    });

// The store of a connection books its free time, but the replacement of "Provider.dat" fails on
// the disk's thread (its temporary is removed before the disk comes to it), after the store has
// ended. The store is open again, told as any open store with what happened, and what follows
// books on top of it: a deletion of the entry by hand gives back only what the entry booked, a
// later connection is booked on top. Whether the housekeeping completes it or the program ends
// first and the next start does, every account is what the records say: the journal sets back
// nothing booked since.
struct AfterTheFailedReplacement {
    const char* name;
    enum { Nothing, DeletionByHand, LaterConnection } then;
    bool toldFirst; // the housekeeping's tick tells the failure before anything follows
    bool nextStart; // the program ends before the housekeeping completes the store
};
void PrintTo(const AfterTheFailedReplacement& c, std::ostream* os) { *os << c.name; }

class FailedReplacementAfterAStore : public BookingsOverAProvider,
                                     public ::testing::WithParamInterface<AfterTheFailedReplacement> {};

TEST_P(FailedReplacementAfterAStore, OpensTheStoreAgainAndNoJournalSetsBackWhatWasBookedSince) {
    const AfterTheFailedReplacement& c = GetParam();
    // The program's disk: a queue of its own, the journal's room reserved.
    auto queue = std::make_shared<DiskQueue>();
    HeldBack gate; // let go before the queue ends
    engine->CrashKeeper = nullptr;
    keeper.reset();
    crashFile = std::make_unique<CrashRecoveryFile>(dirs.state / "Kalmora.crash", queue);
    keeper = std::make_unique<CrashFileKeeper>(*crashFile);
    engine->CrashKeeper = keeper.get();
    ASSERT_EQ(engine->ReserveProtectingFiles(), 0);
    ASSERT_TRUE(queue->WaitIdle(std::chrono::seconds(10)));
    const fs::path journal = BookingJournalPath(crashFile->Path());

    // Once the record is stored the disk stands; the temporary of "Provider.dat" goes before the
    // disk comes to it.
    bool armed = true;
    engine->storeStep = [&](int step) {
        if (!armed) return;
        if (step == 2) queue->Post([held = gate.future()] { held.wait(); });
        if (step == 3) {
            for (const auto& e : fs::directory_iterator(data))
                if (e.path().filename().string().starts_with(".Provider.dat.")) fs::remove(e.path());
            armed = false;
        }
    };
    // 400 s: the 300 s of free time it uses, and 100 s the provider charges.
    connection("08:00:00", "08:06:40");
    ASSERT_FALSE(armed);
    gate.release();
    ASSERT_TRUE(queue->WaitIdle(std::chrono::seconds(10)));
    ASSERT_EQ(periodFile("C032005.dat").size(), 1u);
    const std::int32_t cityPlusUsed = 36000 - CityPlusInMarch();
    ASSERT_GT(cityPlusUsed, 0);
    ASSERT_TRUE(ReadProtectingFile(journal).has_value()) << "the journal went although its bookings are not on disk";

    // Told once, with what happened: the folder is there, the new content was not.
    const std::string happened = "die neue Fassung von „Provider.dat“ war verschwunden, bevor Kalmora sie an ihre "
                                 "Stelle setzen konnte";
    messages.expect(happened);
    if (c.toldFirst) {
        engine->TellDiskFailure();
        ASSERT_TRUE(messages.done());
        EXPECT_NE(messages.shown.back().text.find("Die Verbindung vom 15.03.2005, 08:00:00 Uhr ist gespeichert, ihre "
                                                  "Summen und Buchungen konnten aber noch nicht vollständig geschrieben "
                                                  "werden: " +
                                                  happened + ". Kalmora holt das nach"),
                  std::string::npos)
            << messages.shown.back().text;
        EXPECT_TRUE(engine->StoreOpen()) << "the store is not open again";
    }
    std::size_t connections = 1;
    if (c.then == AfterTheFailedReplacement::DeletionByHand) {
        const std::int32_t serial = Conn(periodFile("C032005.dat").front()).Serial();
        TPeriodCounts counts{};
        TPeriodSums sums{};
        const auto open = engine->OpenStoreAccounts();
        ASSERT_TRUE(engine->DeleteEntries("anna", {{std::to_string(serial), "15.03.2005"}}, counts, sums));
        if (open) engine->OpenStoreFollows(*open);
        ASSERT_TRUE(queue->WaitIdle(std::chrono::seconds(10)));
        connections = 0;
        // The deletion gives back what the entry booked, no more: the file holds the whole grant.
        const auto fromTheFile = MakeProviderTariffs(*engine, program, data);
        std::int32_t left = -1;
        fromTheFile->GetRemainingFreeTime(3, 2005, "anna", fromTheFile->IndexOfProvider("Freinetz"), left, "15032005");
        EXPECT_EQ(left, 300) << "the deletion gave back free time that was never booked";
    } else if (c.then == AfterTheFailedReplacement::LaterConnection) {
        connection("09:00:00", "09:06:40");
        ASSERT_TRUE(queue->WaitIdle(std::chrono::seconds(10)));
        connections = 2;
    }
    if (!c.toldFirst) engine->TellDiskFailure();
    ASSERT_TRUE(messages.done());
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown.front().text.find("Ordner"), std::string::npos) << messages.shown.front().text;

    if (c.nextStart) {
        queue.reset();
        engine->CrashKeeper = nullptr;
        MakeEngine();
        engine->CompleteInterruptedStore();
    } else {
        engine->CompleteOpenStore();
        ASSERT_TRUE(crashFile->Disk().Settle());
        engine->TellDiskFailure();
        EXPECT_FALSE(engine->StoreOpen());
        EXPECT_FALSE(ReadProtectingFile(journal).has_value()) << "the journal stayed after its store was complete";
    }
    EXPECT_EQ(messages.shown.size(), 1u);
    if (connections > 0) {
        expectAccountsOfTheRecords(connections, cityPlusUsed);
        return;
    }
    MakeEngine();
    EXPECT_TRUE(periodFile("C032005.dat").empty() || !Conn(periodFile("C032005.dat").front()).IsLive());
    EXPECT_EQ(Summary(3).first, 0);
    EXPECT_NEAR(Used(3), 0, 1e-9) << "the used budget set back to the store's";
    EXPECT_EQ(FreeTimeLeftInMarch(), 300) << "the free time set back to the store's";
    EXPECT_EQ(CityPlusInMarch(), 36000) << "CityPlus set back to the store's";
    EXPECT_NEAR(providers->GetMonthValue(3, 2005, "anna", providers->IndexOfProvider("Freinetz")), 0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailedReplacementAfterAStore,
    ::testing::Values(
        AfterTheFailedReplacement{"Nothing_Housekeeping", AfterTheFailedReplacement::Nothing, true, false},
        AfterTheFailedReplacement{"Nothing_NextStart", AfterTheFailedReplacement::Nothing, false, true},
        AfterTheFailedReplacement{"DeletionAfterTheTick_Housekeeping", AfterTheFailedReplacement::DeletionByHand, true,
                                  false},
        AfterTheFailedReplacement{"DeletionAfterTheTick_NextStart", AfterTheFailedReplacement::DeletionByHand, true,
                                  true},
        AfterTheFailedReplacement{"DeletionBeforeTheTick_Housekeeping", AfterTheFailedReplacement::DeletionByHand,
                                  false, false},
        AfterTheFailedReplacement{"DeletionBeforeTheTick_NextStart", AfterTheFailedReplacement::DeletionByHand, false,
                                  true},
        AfterTheFailedReplacement{"LaterConnection_Housekeeping", AfterTheFailedReplacement::LaterConnection, false,
                                  false},
        AfterTheFailedReplacement{"LaterConnection_NextStart", AfterTheFailedReplacement::LaterConnection, true, true}),
    [](const ::testing::TestParamInfo<AfterTheFailedReplacement>& info) { return std::string(info.param.name); });

TEST_F(EndOfConnectionTest, ACrashFileOfAStoredConnectionIsNotOfferedAgain) {
    Start("15032005", "10:00:00");
    MeterUntil("10:02:30", "10:02:30");
    End();
    ASSERT_FALSE(CrashFileExists());
    struct Case {
        const char* what;
        const char* start; // of the connection in the crash-recovery file
        bool stored;
    };
    for (const Case& c : {Case{"stored already", "10:00:00", true}, Case{"not stored", "11:00:00", false}}) {
        SCOPED_TRACE(c.what);
        CrashState state;
        state.UserName = "anna";
        state.StartDate = "15032005";
        state.StartSecond = At(c.start);
        state.CurrentSecond = state.StartSecond + 100;
        state.Target = engine->Running.Target;
        // As an older version left it: its record is found by the guess.
        std::ofstream(crashFile->Path(), std::ios::binary | std::ios::trunc) << OlderVersionImage(state);
        EXPECT_EQ(engine->CompleteInterruptedStore(), c.stored);
        EXPECT_EQ(CrashFileExists(), !c.stored);
        keeper->Release();
    }
    EXPECT_EQ(Summary(3).first, 1);
}

TEST_F(EndOfConnectionTest, OpenBookingsAreSetByTheNextStoreNotOverwritten) {
    // The first connection's record is stored, its bookings fail: the journal keeps them.
    bool failBookings = true;
    engine->storeStep = [&](int step) {
        if (step == 3 && failBookings) throw std::runtime_error("bookings");
    };
    Start("15032005", "10:00:00");
    MeterUntil("10:02:30", "10:02:30");
    End();
    const fs::path journal = BookingJournalPath(crashFile->Path());
    EXPECT_TRUE(engine->StoreOpen());
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_TRUE(CrashFileExists());
    EXPECT_EQ(Summary(3).first, 1);
    EXPECT_DOUBLE_EQ(Used(3), 0);

    // The next connection sets them before its own journal takes the place.
    failBookings = false;
    Start("15032005", "11:00:00");
    MeterUntil("11:02:30", "11:02:30");
    End();
    EXPECT_FALSE(engine->StoreOpen());
    EXPECT_EQ(Summary(3).first, 2);
    EXPECT_GT(Used(3), 0);
    EXPECT_NEAR(Used(3), Summary(3).second, 1e-9); // both connections booked
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(CrashFileExists());
}

// The period file cannot be opened for writing when a connection ends (a file made immutable, a
// denial): the access error ends the run once it is answered, the connection kept in its journal.
// The next start stores it and says so once, naming its day and time; it is stored once, and
// its journal and crash-recovery file go.
TEST_F(EndOfConnectionTest, TheNextStartTellsTheConnectionKeptByTheAccessErrorThatEndedTheRun) {
    for (const int error : {EPERM, EACCES}) {
        SCOPED_TRACE(error == EPERM ? "EPERM" : "EACCES");
        const std::string start = error == EPERM ? "10:00:00" : "11:00:00";
        const std::size_t before = periodFile("C032005.dat").size();
        engine->failOpen = [error](const std::string& path, int flags) {
            return fs::path(path).filename() == "C032005.dat" && (flags & O_ACCMODE) != O_RDONLY ? error : 0;
        };
        messages.expect("Anwendung kann nicht fortgesetzt werden!");
        Start("15032005", start);
        const std::string tick = start.substr(0, 3) + "02:30";
        MeterUntil(tick, tick);
        End();
        ASSERT_TRUE(messages.done());
        EXPECT_TRUE(mainShell.terminateRequested);
        EXPECT_EQ(mainShell.exitCode, 1);
        EXPECT_EQ(periodFile("C032005.dat").size(), before);
        const fs::path journal = BookingJournalPath(crashFile->Path());
        ASSERT_TRUE(fs::exists(journal));
        const auto kept = paths::readOwnFile(journal);
        ASSERT_TRUE(kept && ParseBookingJournal(*kept));
        EXPECT_TRUE(ParseBookingJournal(*kept)->EndedOnAccessError);

        // The next start, the file writable again.
        mainShell.terminateRequested = false;
        engine->CrashKeeper = nullptr;
        MakeEngine();
        messages.shown.clear();
        messages.expect("Die Verbindung vom 15.03.2005, " + start + " Uhr konnte beim letzten Programmlauf nicht "
                        "gespeichert werden, weil eine Datendatei nicht geöffnet werden konnte. Sie ist jetzt "
                        "gespeichert.");
        EXPECT_TRUE(engine->CompleteInterruptedStore());
        ASSERT_TRUE(messages.done());
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown.front().caption, TCalcFileIO::StoredAtStartCaption);
        EXPECT_EQ(messages.shown.front().kind, mkInformation);
        EXPECT_EQ(periodFile("C032005.dat").size(), before + 1);
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_FALSE(CrashFileExists());
        EXPECT_NEAR(Used(3), Summary(3).second, 1e-9);
        // Told once: a later start says nothing.
        engine->CrashKeeper = nullptr;
        MakeEngine();
        messages.shown.clear();
        EXPECT_FALSE(engine->CompleteInterruptedStore());
        EXPECT_TRUE(messages.shown.empty());
    }
}

TEST_F(EndOfConnectionTest, AJournalLeavesACrashFileThatKeepsAnotherConnection) {
    engine->storeStep = [](int step) {
        if (step == 3) throw std::runtime_error("bookings");
    };
    Start("15032005", "10:00:00");
    MeterUntil("10:02:30", "10:02:30");
    End();
    ASSERT_TRUE(fs::exists(BookingJournalPath(crashFile->Path())));
    // The crash-recovery file holds a connection that could not be stored at all.
    CrashState state;
    state.UserName = "anna";
    state.StartDate = "15032005";
    state.StartSecond = At("12:00:00");
    state.CurrentSecond = state.StartSecond + 100;
    std::int32_t lastWrite = 0;
    ASSERT_TRUE(WriteCrashFileAt(crashFile->Path(), state, lastWrite));

    // The next start completes the journal and leaves that connection to be offered.
    engine->CrashKeeper = nullptr;
    MakeEngine();
    EXPECT_FALSE(engine->CompleteInterruptedStore());
    EXPECT_FALSE(fs::exists(BookingJournalPath(crashFile->Path())));
    EXPECT_NEAR(Used(3), Summary(3).second, 1e-9);
    EXPECT_GT(Used(3), 0);
    ASSERT_TRUE(CrashFileExists());
    TCrashBuffer kept;
    ASSERT_TRUE(engine->ReadCrashFile(kept));
    EXPECT_EQ(kept.StartSecond(), At("12:00:00"));
}

// A data connection whose negative lead time moved its start later (the record and the journal
// keep the moved start, the crash-recovery file the metered one): its record cannot be stored
// when it ends (the program keeps it for the next start), and the store is completed later, by
// the housekeeping's try or by the next start. The crash-recovery file is that connection's and
// goes with the store, the connection is stored once and its free time booked once, and the
// next connection of the run is metered into a crash-recovery file of its own. With no journal
// on disk the true end is written into the crash-recovery file meanwhile. On one day, and over
// midnight into the next billing period.
struct LeadTimeCase {
    const char* name;
    const char* date;      // of the metered start, ddmmyyyy
    const char* start;     // the metered start
    const char* end;       // the end, on the next day when below the start
    const char* stored;    // the start stored, 30 s later
    const char* periodFile;
    bool journal;          // the journal could be written
    bool nextStart;        // completed by the next start, else by the housekeeping's try
};
void PrintTo(const LeadTimeCase& c, std::ostream* os) { *os << c.name; }

class NegativeLeadTime : public BookingsOverAProvider, public ::testing::WithParamInterface<LeadTimeCase> {};

TEST_P(NegativeLeadTime, AConnectionStoredLaterIsStoredOnceAndItsCrashFileGoes) {
    const LeadTimeCase& c = GetParam();
    const std::string day = c.date, nextDay = engine->RemoveDateSeparators(engine->NextDayText(c.date));
    const bool overMidnight = At(c.end) < At(c.start);
    const int endDay = std::stoi((overMidnight ? nextDay : day).substr(0, 2));
    const int endMonth = std::stoi((overMidnight ? nextDay : day).substr(2, 2));
    engine->ConnectionView.LeadTimeSwitch = true;
    Start(c.date, c.start);
    engine->Running.LeadTime = -30;
    const int index = UseProvider("Freinetz");
    // The last save of the running connection, a minute before its end.
    CrashState state;
    state.UserName = "anna";
    state.StartDate = c.date;
    state.StartSecond = At(c.start);
    state.CurrentSecond = (At(c.end) + 86400 - 60) % 86400;
    state.ZoneName = "City";
    state.Medium = "Voice";
    state.Target = engine->Running.Target;
    state.ProviderUse = true;
    state.ProviderEntry = std::make_pair(std::string("Freinetz"), index);
    std::int32_t lastWrite = -100000;
    ASSERT_TRUE(WriteCrashFileAt(crashFile->Path(), state, lastWrite));
    MeterUntil(c.end, c.end, 2005, endMonth, endDay);

    std::vector<std::string> failingNames = {c.periodFile};
    if (!c.journal) failingNames.push_back(BookingJournalPath(crashFile->Path()).filename().string());
    engine->failing = {failingNames, 0, EIO, 0};
    messages.expect("Der Verbindungseintrag konnte nicht gespeichert werden: " + paths::writeFailureReason(EIO));
    End(/*cityPlus*/ false, /*provider*/ true);
    ASSERT_TRUE(messages.done());
    ASSERT_TRUE(engine->StoreOpen());
    keeper->KeepForNextStart(); // as the road keeps a connection that could not be stored
    // Only in memory: its true end goes into the connection's crash-recovery file.
    EXPECT_EQ(engine->KeepOpenStoreEnd(), !c.journal);
    engine->failing.error = 0;

    if (c.nextStart) {
        engine->CrashKeeper = nullptr;
        MakeEngine();
        EXPECT_TRUE(engine->CompleteInterruptedStore()) << "the connection would be offered again";
    } else {
        EXPECT_TRUE(engine->CompleteOpenStore());
    }
    EXPECT_FALSE(engine->StoreOpen());
    EXPECT_FALSE(keeper->Kept()) << "later connections would get no crash-recovery file";
    EXPECT_FALSE(CrashFileExists()) << "the stored connection would be offered again";

    // The next connection writes its own crash-recovery file, which goes once it is stored.
    engine->ConnectionView.LeadTimeSwitch = false;
    Start("16032005", "10:00:00");
    EXPECT_FALSE(keeper->Held());
    MeterUntil("10:01:00", "10:01:00", 2005, 3, 16);
    End();
    EXPECT_FALSE(CrashFileExists());

    const auto records = periodFile(c.periodFile);
    ASSERT_EQ(records.size(), std::string(c.periodFile) == "C032005.dat" ? 2u : 1u);
    const auto r = Conn(records.front());
    EXPECT_EQ(r.Start(), At(c.stored));
    EXPECT_EQ(r.LeadTime(), -30);
    EXPECT_EQ(MeteredStart(r), std::make_pair(std::string(c.date), At(c.start)));
    // As an older version left it, the guess finds it.
    TCrashBuffer metered;
    ASSERT_TRUE(ParseCrashImage(OlderVersionImage(state), metered));
    EXPECT_TRUE(engine->ConnectionStored(metered));
    state.StartSecond = At(c.stored);
    TCrashBuffer fromTheStoredStart;
    ASSERT_TRUE(ParseCrashImage(OlderVersionImage(state), fromTheStoredStart));
    EXPECT_FALSE(engine->ConnectionStored(fromTheStoredStart)) << "no connection was metered from there";
    // Its free time booked once.
    ASSERT_GT(r.FreeSecondsThis(), 0);
    std::int32_t period = 0, year = 0, left = -1;
    engine->GetPeriodOfDate(r.Date(), period, year);
    providers->GetRemainingFreeTime(period, year, "anna", index, left, r.Date());
    EXPECT_EQ(left, 300 - r.FreeSecondsThis());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NegativeLeadTime,
    ::testing::Values(
        LeadTimeCase{"OneDay_Housekeeping", "15032005", "10:00:00", "10:02:30", "10:00:30", "C032005.dat", true, false},
        LeadTimeCase{"OneDay_NextStart", "15032005", "10:00:00", "10:02:30", "10:00:30", "C032005.dat", true, true},
        LeadTimeCase{"OneDay_NoJournal_Housekeeping", "15032005", "10:00:00", "10:02:30", "10:00:30", "C032005.dat",
                     false, false},
        LeadTimeCase{"OverMidnight_Housekeeping", "31032005", "23:59:50", "00:02:00", "00:00:20", "C042005.dat", true,
                     false},
        LeadTimeCase{"OverMidnight_NextStart", "31032005", "23:59:50", "00:02:00", "00:00:20", "C042005.dat", true,
                     true},
        LeadTimeCase{"OverMidnight_NoJournal_Housekeeping", "31032005", "23:59:50", "00:02:00", "00:00:20",
                     "C042005.dat", false, false}),
    [](const ::testing::TestParamInfo<LeadTimeCase>& info) { return info.param.name; });

// A connection is stored, and the crash-recovery file of a killed run is found at the next start.
// It is the stored connection's own (the run was killed after its record was written, before the
// file went) and goes, or it holds another connection that began in the second the stored one
// began or ended, or over another entry, and stays to be offered: the same start second alone is
// not the same connection. The file says itself how far its store got (its store mark), or, as an
// older version wrote it, says nothing and its record is guessed.
struct LeftFileCase {
    enum class Mark { OlderVersion, Metering, StoreBegun, RecordStored };
    const char* name;
    const char* date;     // of both starts, ddmmyyyy
    const char* start;    // the stored connection
    const char* end;      // its end, on the next day when below the start
    const char* left;     // the start in the file left
    const char* tick;     // the last second the file was given
    const char* target;   // the file's entry; empty: the stored connection's
    bool stored;          // the file holds the stored connection
    Mark mark = Mark::OlderVersion;
    const char* storeEnd = ""; // StoreBegun: the end of the record its store appends; empty: the stored one's
};
void PrintTo(const LeftFileCase& c, std::ostream* os) { *os << c.name; }

class CrashFileLeftBesideARecord : public EndOfConnectionTest, public ::testing::WithParamInterface<LeftFileCase> {};

TEST_P(CrashFileLeftBesideARecord, GoesOnlyWhenItHoldsTheStoredConnection) {
    const LeftFileCase& c = GetParam();
    const bool overMidnight = At(c.end) < At(c.start);
    const std::string endDay = overMidnight ? engine->RemoveDateSeparators(engine->NextDayText(c.date)) : c.date;
    Start(c.date, c.start);
    MeterUntil(c.end, c.end, std::stoi(endDay.substr(4)), std::stoi(endDay.substr(2, 2)), std::stoi(endDay.substr(0, 2)));
    End();
    ASSERT_FALSE(engine->StoreOpen());
    ASSERT_EQ(periodFile("C032005.dat").size(), 1u);
    ASSERT_FALSE(CrashFileExists());

    CrashState state;
    state.UserName = "anna";
    state.StartDate = c.date;
    state.StartSecond = At(c.left);
    state.CurrentSecond = At(c.tick);
    state.ZoneName = "City";
    state.Medium = "Voice";
    state.Target = *c.target ? std::string(c.target) : engine->Running.Target;
    using Mark = LeftFileCase::Mark;
    if (c.mark == Mark::OlderVersion) {
        std::ofstream(crashFile->Path(), std::ios::binary | std::ios::trunc) << OlderVersionImage(state);
    } else {
        std::int32_t lastWrite = -100000;
        ASSERT_TRUE(WriteCrashFileAt(crashFile->Path(), state, lastWrite));
        // As the store marks it: the record it appends before anything is written, that the
        // record is stored once it is.
        const auto records = periodFile("C032005.dat");
        const auto stored = Conn(records.front());
        const StoreMark mark = c.mark == Mark::StoreBegun
                                   ? StoreMark{StoreMark::State::Storing, stored.Date(), stored.Start(),
                                               *c.storeEnd ? At(c.storeEnd) : stored.End()}
                               : c.mark == Mark::RecordStored ? StoreMark{StoreMark::State::Stored, {}, 0, 0}
                                                              : StoreMark{};
        ASSERT_EQ(MarkStateInPlace(crashFile->Path(), mark, crashFile->Disk()), 0);
    }
    TCrashBuffer left;
    ASSERT_TRUE(engine->ReadCrashFile(left));
    EXPECT_EQ(left.Mark.has_value(), c.mark != Mark::OlderVersion);

    // The next start.
    engine->CrashKeeper = nullptr;
    MakeEngine();
    EXPECT_EQ(engine->ConnectionStored(left), c.stored);
    EXPECT_EQ(engine->CompleteInterruptedStore(), c.stored);
    EXPECT_EQ(CrashFileExists(), !c.stored) << (c.stored ? "the stored connection would be offered again"
                                                         : "a connection not stored is gone");
    EXPECT_EQ(periodFile("C032005.dat").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CrashFileLeftBesideARecord,
    ::testing::Values(
        LeftFileCase{"ItsOwnWithItsEnd", "15032005", "10:00:00", "10:02:30", "10:00:00", "10:02:30", "", true},
        LeftFileCase{"ItsOwnFromBeforeItsEnd", "15032005", "10:00:00", "10:02:30", "10:00:00", "10:02:20", "", true},
        LeftFileCase{"ItsOwnWithTheEndSeenAfterTheLastTick", "15032005", "10:00:00", "10:02:30", "10:00:00",
                     "10:02:32", "", true},
        LeftFileCase{"ItsOwnEndedInItsFirstSecond", "15032005", "10:00:00", "10:00:01", "10:00:00", "10:00:01", "",
                     true},
        LeftFileCase{"ItsOwnOverMidnight", "31032005", "23:59:50", "00:02:00", "23:59:50", "00:01:30", "", true},
        LeftFileCase{"TheNextBeganInTheSecondItEnded", "15032005", "10:00:00", "10:02:30", "10:02:30", "10:03:30",
                     "", false},
        LeftFileCase{"TheNextBeganInTheSecondItBeganAndEnded", "15032005", "10:00:00", "10:00:01", "10:00:00",
                     "10:00:20", "", false},
        LeftFileCase{"TheNextOverMidnightBeganInTheSecondItBegan", "31032005", "23:59:50", "23:59:51", "23:59:50",
                     "00:01:30", "", false},
        LeftFileCase{"AnotherEntryInTheSecondItBegan", "15032005", "10:00:00", "10:02:30", "10:00:00", "10:01:00",
                     "0407654321", false},
        // As this version leaves them.
        LeftFileCase{"ItsOwnStoreBegun", "15032005", "10:00:00", "10:02:30", "10:00:00", "10:02:30", "", true,
                     LeftFileCase::Mark::StoreBegun},
        LeftFileCase{"ItsOwnOverMidnightStoreBegun", "31032005", "23:59:50", "00:02:00", "23:59:50", "00:01:30", "",
                     true, LeftFileCase::Mark::StoreBegun},
        LeftFileCase{"ItsOwnRecordStored", "15032005", "10:00:00", "10:02:30", "10:00:00", "10:02:20", "", true,
                     LeftFileCase::Mark::RecordStored},
        LeftFileCase{"TheNextKilledInItsStoreBeganInTheSecondItBeganAndEnded", "15032005", "10:00:00", "10:00:00",
                     "10:00:00", "10:00:01", "", false, LeftFileCase::Mark::StoreBegun, "10:00:01"},
        LeftFileCase{"TheNextKilledWhileMeteredBeganInTheSecondItEnded", "15032005", "10:00:00", "10:02:30",
                     "10:02:30", "10:02:31", "", false, LeftFileCase::Mark::Metering}),
    [](const ::testing::TestParamInfo<LeftFileCase>& info) { return info.param.name; });

// A store's journal is left by a killed run and completed at the next start, beside records of
// anna that began in the second its connection began (10:00:00 of 15 March): another entry's, a
// shorter or a longer link of its entry, stored before it or while its store was open. How the
// store was left: its record not stored (the append refused), or stored with its bookings open
// (the run ended before them), its journal as this program leaves it or as an older one left it
// (no mark that the record is stored), its record changed by hand through the entry form before
// the end (shortened, or begun later). The journal's connection is stored exactly once (as the hand left it), every other
// record stays, and the year summary and the used budget are what the records say.
struct JournalBesideCase {
    enum class Left { RecordNotStored, BookingsOpen, BookingsOpenUnmarked, ChangedByHand };
    const char* name;
    const char* end;         // of the journal's connection, from 10:00:00 over 0301234567
    const char* otherTarget; // of another record from 10:00:00; empty: none
    const char* otherEnd;
    bool otherBehind;        // stored while the journal's store was open, else before it
    Left left;
    const char* changedStart; // ChangedByHand: the times the entry form gives the record
    const char* changedEnd;
};
void PrintTo(const JournalBesideCase& c, std::ostream* os) { *os << c.name; }

class JournalBesideARecord : public EndOfConnectionTest, public ::testing::WithParamInterface<JournalBesideCase> {
protected:
    void link(const std::string& to, const std::string& target) {
        Start("15032005", "10:00:00", target);
        UseProvider("Freinetz");
        MeterUntil(to, to);
        End(/*cityPlus*/ false, /*provider*/ true);
    }
};

TEST_P(JournalBesideARecord, StoresItsConnectionOnceAndNoOtherInItsPlace) {
    using Left = JournalBesideCase::Left;
    const JournalBesideCase& c = GetParam();
    const std::string own = "0301234567";
    const bool other = *c.otherTarget != 0;
    if (other && !c.otherBehind) link(c.otherEnd, c.otherTarget);

    if (c.left == Left::RecordNotStored) {
        // The append fails, and once more when the next store tries it first.
        engine->failing = {{"C032005.dat"}, 0, EIO, 0, 2};
        messages.expect("Der Verbindungseintrag konnte nicht gespeichert werden: " + paths::writeFailureReason(EIO));
    } else {
        // The provider's bookings find the disk full until the end of the run.
        engine->failing = {{"Provider.dat"}, 0, ENOSPC, 0};
        messages.expect("Summen und Buchungen konnten aber noch nicht vollständig geschrieben werden");
    }
    link(c.end, own);
    ASSERT_TRUE(messages.done());
    ASSERT_TRUE(engine->StoreOpen());
    if (other && c.otherBehind) link(c.otherEnd, c.otherTarget);
    if (c.left == Left::ChangedByHand) {
        const auto records = periodFile("C032005.dat");
        ASSERT_FALSE(records.empty());
        const auto stored = Conn(records.back());
        ASSERT_EQ(stored.End(), At(c.end));
        messages.expect("Der Verbindungseintrag ist gespeichert, seine Summen und Buchungen konnten aber noch nicht");
        ASSERT_TRUE(BookByHand(At(c.changedStart), At(c.changedEnd), false, stored.Serial()));
        ASSERT_TRUE(engine->StoreOpen());
    }
    ASSERT_TRUE(messages.done());

    const fs::path journal = BookingJournalPath(crashFile->Path());
    const auto text = paths::readOwnFile(journal);
    ASSERT_TRUE(text && ParseBookingJournal(*text));
    TBookingJournal left = *ParseBookingJournal(*text);
    // The journal says so before its bookings, once its record is stored.
    EXPECT_EQ(left.RecordStored, c.left != Left::RecordNotStored);
    if (c.left == Left::BookingsOpenUnmarked) {
        left.RecordStored = false;
        std::ofstream(journal, std::ios::binary | std::ios::trunc) << SerializeBookingJournal(left);
    }

    // The next start.
    engine->failing = {};
    engine->CrashKeeper = nullptr;
    MakeEngine();
    EXPECT_TRUE(engine->CompleteInterruptedStore());
    EXPECT_FALSE(engine->StoreOpen());
    EXPECT_FALSE(fs::exists(journal));

    const bool changed = c.left == Left::ChangedByHand;
    std::multiset<std::tuple<std::string, std::int32_t, std::int32_t>> expected{
        {own, At(changed ? c.changedStart : "10:00:00"), At(changed ? c.changedEnd : c.end)}};
    if (other) expected.insert({c.otherTarget, At("10:00:00"), At(c.otherEnd)});
    std::multiset<std::tuple<std::string, std::int32_t, std::int32_t>> stored;
    double charges = 0, used = 0;
    for (const auto& rec : periodFile("C032005.dat")) {
        const auto r = Conn(rec);
        stored.insert({r.Target(), r.Start(), r.End()});
        charges += r.Charge();
        used += r.Charge() + r.ProviderCharge();
    }
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(Summary(3).first, static_cast<std::int32_t>(stored.size()));
    EXPECT_NEAR(Summary(3).second, charges, 1e-9);
    EXPECT_NEAR(Used(3), used, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, JournalBesideARecord,
    ::testing::Values(
        JournalBesideCase{"AnotherEntrysRecord", "10:05:00", "0407654321", "10:02:00", false,
                          JournalBesideCase::Left::RecordNotStored, "", ""},
        JournalBesideCase{"AShorterLinkOfItsEntry", "10:05:00", "0301234567", "10:00:01", false,
                          JournalBesideCase::Left::RecordNotStored, "", ""},
        JournalBesideCase{"ALongerLinkOfItsEntryStoredWhileItWasOpen", "10:00:01", "0301234567", "10:05:00", true,
                          JournalBesideCase::Left::RecordNotStored, "", ""},
        JournalBesideCase{"NoOtherRecord", "10:05:00", "", "", false, JournalBesideCase::Left::RecordNotStored, "", ""},
        JournalBesideCase{"ItsOwnRecordStored", "10:05:00", "", "", false, JournalBesideCase::Left::BookingsOpen, "", ""},
        JournalBesideCase{"ItsOwnRecordStoredBesideAnotherEntrys", "10:05:00", "0407654321", "10:02:00", false,
                          JournalBesideCase::Left::BookingsOpen, "", ""},
        JournalBesideCase{"ItsOwnRecordStoredByAnOlderProgramBesideAShorterLink", "10:05:00", "0301234567",
                          "10:00:01", false, JournalBesideCase::Left::BookingsOpenUnmarked, "", ""},
        JournalBesideCase{"ItsOwnRecordShortenedByHand", "10:05:00", "", "", false,
                          JournalBesideCase::Left::ChangedByHand, "10:00:00", "10:03:00"},
        JournalBesideCase{"ItsOwnRecordShortenedByHandBesideAnotherEntrys", "10:05:00", "0407654321", "10:02:00",
                          false, JournalBesideCase::Left::ChangedByHand, "10:00:00", "10:01:00"},
        JournalBesideCase{"ItsOwnRecordBegunLaterByHand", "10:05:00", "", "", false,
                          JournalBesideCase::Left::ChangedByHand, "10:00:30", "10:05:00"}),
    [](const ::testing::TestParamInfo<JournalBesideCase>& info) { return info.param.name; });

// Something the program did not write at the name of a file of its state folder (the
// crash-recovery file, the booking journal, the summaries note, the rebuild note): a FIFO, a link
// to another user's file, a folder, another user's file (only where the test may give a file
// away). The start reads none of them (a FIFO would keep it waiting for a writer for ever), goes
// on, tells the refusal once, and loses nothing stored; the next connection is stored with its
// bookings.
enum class Planted { Fifo, LinkToAnothersFile, Folder, AnothersFile };
struct StateFileCase {
    const char* name;
    const char* file; // in the state folder
    Planted planted;
    const char* why;  // the refusal's reason
};
void PrintTo(const StateFileCase& c, std::ostream* os) { *os << c.name; }

class PlantedStateFile : public EndOfConnectionTest, public ::testing::WithParamInterface<StateFileCase> {
protected:
    // A connection ended and stored without a crash-recovery file of the test's writing.
    void connection(const std::string& date, const std::string& from, const std::string& to) {
        RunningConnection& r = engine->Running;
        r = RunningConnection{};
        r.StartDate = r.ProviderDate = date;
        r.NextDate = r.ProviderNextDate = engine->NextDayText(date);
        r.StartSecond = r.ProviderStartSecond = At(from);
        r.Target = "0301234567";
        MeterUntil(to, to);
        End();
    }
    // A regular file of another user (nobody's, or root's for a test that cannot give one away).
    fs::path anothersFile() {
        if (::getuid() != 0) return "/etc/passwd";
        const fs::path f = dirs.root / "anothers";
        std::ofstream(f) << "2005\n";
        EXPECT_EQ(::chown(f.c_str(), 65534, 65534), 0);
        return f;
    }
};

TEST_P(PlantedStateFile, TheStartGoesOnTellsItOnceAndLosesNothing) {
    const StateFileCase& c = GetParam();
    if (c.planted == Planted::AnothersFile && ::getuid() != 0) GTEST_SKIP() << "a file can be given away by root only";
    connection("15032005", "10:00:00", "10:02:30");
    const auto stored = Summary(3);
    const double used = Used(3);
    ASSERT_EQ(stored.first, 1);

    const fs::path at = dirs.state / c.file;
    fs::remove(at);
    switch (c.planted) {
    case Planted::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
    case Planted::LinkToAnothersFile: fs::create_symlink(anothersFile(), at); break;
    case Planted::Folder: fs::create_directory(at); break;
    case Planted::AnothersFile:
        std::ofstream(at) << "2005\n";
        ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
        break;
    }

    // The next start.
    engine->CrashKeeper = nullptr;
    MakeEngine();
    messages.expect("Die Datei „" + at.string() + "“ wird nicht verwendet: " + c.why);
    auto start = std::async(std::launch::async, [&] { return engine->CompleteInterruptedStore(); });
    if (start.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Let the reader go: a writer that opens and closes the FIFO ends its wait.
        const int fd = ::open(at.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        start.wait();
        FAIL() << "the start waited in the open of " << at;
    }
    EXPECT_FALSE(start.get()) << "nothing to complete, nothing to offer";
    ASSERT_TRUE(messages.done());
    EXPECT_EQ(messages.shown.back().caption, "Zugriffsfehler");
    EXPECT_FALSE(mainShell.terminateRequested) << "a refused file ends nothing";
    EXPECT_FALSE(engine->CompleteInterruptedStore());
    EXPECT_EQ(messages.shown.size(), 1u) << "told once";
    EXPECT_EQ(Summary(3), stored);
    EXPECT_NEAR(Used(3), used, 1e-9);

    // The next connection is stored with its bookings.
    connection("16032005", "10:00:00", "10:01:00");
    EXPECT_EQ(periodFile("C032005.dat").size(), 2u);
    EXPECT_EQ(Summary(3).first, 2);
    EXPECT_NEAR(Used(3), Summary(3).second, 1e-9);
    EXPECT_FALSE(engine->StoreOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlantedStateFile,
    ::testing::Values(
        StateFileCase{"CrashFile_Fifo", "Kalmora.crash", Planted::Fifo, "sie ist keine gewöhnliche Datei"},
        StateFileCase{"CrashFile_Link", "Kalmora.crash", Planted::LinkToAnothersFile, "sie verweist auf"},
        StateFileCase{"CrashFile_Folder", "Kalmora.crash", Planted::Folder, "an ihrer Stelle steht ein Ordner"},
        StateFileCase{"CrashFile_AnothersFile", "Kalmora.crash", Planted::AnothersFile, "sie gehört dem Benutzer"},
        StateFileCase{"Journal_Fifo", "Kalmora.bookings", Planted::Fifo, "sie ist keine gewöhnliche Datei"},
        StateFileCase{"Journal_Link", "Kalmora.bookings", Planted::LinkToAnothersFile, "sie verweist auf"},
        StateFileCase{"Journal_Folder", "Kalmora.bookings", Planted::Folder, "an ihrer Stelle steht ein Ordner"},
        StateFileCase{"Journal_AnothersFile", "Kalmora.bookings", Planted::AnothersFile, "sie gehört dem Benutzer"},
        StateFileCase{"Summaries_Fifo", "Kalmora.summaries", Planted::Fifo, "sie ist keine gewöhnliche Datei"},
        StateFileCase{"Summaries_Link", "Kalmora.summaries", Planted::LinkToAnothersFile, "sie verweist auf"},
        StateFileCase{"Summaries_Folder", "Kalmora.summaries", Planted::Folder, "an ihrer Stelle steht ein Ordner"},
        StateFileCase{"Summaries_AnothersFile", "Kalmora.summaries", Planted::AnothersFile, "sie gehört dem Benutzer"},
        StateFileCase{"Rebuild_Fifo", "Kalmora.rebuild", Planted::Fifo, "sie ist keine gewöhnliche Datei"},
        StateFileCase{"Rebuild_Link", "Kalmora.rebuild", Planted::LinkToAnothersFile, "sie verweist auf"},
        StateFileCase{"Rebuild_Folder", "Kalmora.rebuild", Planted::Folder, "an ihrer Stelle steht ein Ordner"},
        StateFileCase{"Rebuild_AnothersFile", "Kalmora.rebuild", Planted::AnothersFile, "sie gehört dem Benutzer"}),
    [](const ::testing::TestParamInfo<StateFileCase>& info) { return info.param.name; });

TEST(SplitSecondsOfDay, HoursMinutesSeconds) {
    struct Case {
        std::int32_t second;
        std::uint16_t h, m, s;
    } cases[] = {{0, 0, 0, 0}, {3661, 1, 1, 1}, {86399, 23, 59, 59}, {86400, 0, 0, 0}, {86400 + 61, 0, 1, 1}};
    for (const auto& c : cases) {
        std::uint16_t h = 99, m = 99, s = 99;
        SplitSecondsOfDay(c.second, h, m, s);
        EXPECT_EQ(h, c.h) << c.second;
        EXPECT_EQ(m, c.m) << c.second;
        EXPECT_EQ(s, c.s) << c.second;
    }
}

} // namespace
} // namespace kalmora::test
