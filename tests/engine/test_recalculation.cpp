// The recalculation of a billing month through the whole engine (tariffs and provider tariffs of
// the end-of-connection tests): entries priced again and written back, the lead-time questions,
// the CityPlus and free-time balances against those of storing the same connections fresh.

#include "end_of_connection_fixture.h"

#include "engine/TDataRebuild.h"
#include "engine/TRecalculation.h"

#include <stdexcept>
#include <string_view>
#include <tuple>

namespace kalmora::test {
namespace {

// Gives the same lead time for whatever two strings it is asked about, so one field stands for the
// connection defaults. Left alone it reports NoOwnLeadTime, the answer on which the recalculation
// falls back to the setting CT.
class FakeLeadTimes : public ILeadTimes {
public:
    std::int32_t lead = ILeadTimes::NoOwnLeadTime;
    std::int32_t GetLeadTime(const std::string&, const std::string&) override { return lead; }
};

// Puts a TRecalculation on the engine of the base fixture, with scripted answers in place of the
// number prompt. The tests store connections at a known wrong price, run a month and read the
// period file back, so what they check is what was written to disk.
class RecalculationTest : public EndOfConnectionTest {
protected:
    void SetUp() override {
        EndOfConnectionTest::SetUp();
        ini.CityPlus.Zone = ini.CityWeekend.Zone = "City"; // as the connections were stored
        recalc = std::make_unique<TRecalculation>(*engine, &leads);
        // Notes the prompt with its preset value before the value is overwritten, then hands out
        // the next answer. With no answers left it returns false, which is how a test plays a
        // cancelled prompt; the value then stays at the preset.
        recalc->InputQuery = [this](const std::string& caption, const std::string& text, std::string& value) {
            prompts.push_back(caption + "|" + text + "|" + value);
            if (answers.empty()) return false;
            value = answers.front();
            answers.erase(answers.begin());
            return true;
        };
    }
    // recalc was built on *engine, so it goes before the base fixture begins its own tear-down,
    // the reverse of the order in SetUp.
    void TearDown() override {
        recalc.reset();
        EndOfConnectionTest::TearDown();
    }
    // A data connection of anna stored as it was, without pricing.
    void Store(const std::string& date, const std::string& from, const std::string& to, const std::string& medium,
               std::int32_t lead = 0, const std::string& zone = "City") {
        // The charge is 0.06 whatever the length of the call. A three-minute City call therefore
        // shows whether it was priced again: 0.18 afterwards if it was, still 0.06 if not.
        ConnectionValues v = Values(date, from, to, 1, "Tag", 0.06, zone);
        v.userName = "anna";
        v.medium = medium;
        v.leadTime = lead;
        v.tariffName = "PHONE.END";
        v.target = "0301234567";
        TPeriodCounts counts{};
        TPeriodSums sums{};
        // ASSERT_TRUE in a helper leaves the helper only. The calling test goes on after a failed
        // store and meets the missing entry in its own checks.
        ASSERT_TRUE(engine->AddEntry(v, counts, sums));
    }
    // Reads the period file anew and returns a view into held, not a copy of the record. The next
    // call, or any other assignment to held, replaces the bytes under an earlier view, so use the
    // result before calling again. The index counts from zero in file order, and at() throws if
    // the file has fewer entries.
    ConstConnView Stored(std::size_t i, const std::string& file = "C032005.dat") {
        held = periodFile(file);
        return Conn(static_cast<const TConnectionRecord&>(held.at(i)));
    }

    FakeLeadTimes leads;
    std::unique_ptr<TRecalculation> recalc;
    // answers is used up from the front, one for each prompt; prompts collects
    // "caption|text|preset" in the order of asking.
    std::vector<std::string> answers, prompts;
    std::vector<TConnectionRecord> held;
};

// Follows the dialogue for a connection shorter than its lead time: first the yes/no question,
// then after a "no" the number prompt, then at most one more message. The lead time and the end
// are read back from the file, as both can change.
TEST_F(RecalculationTest, TheLeadTimeQuestions) {
    // 15 March 11:00:00 - 11:00:20, a modem connection; the connection defaults say 30 s.
    struct Case {
        const char* what;
        int answer;                       // to "erhöhen?"
        std::vector<std::string> typed;   // into the number prompt; none = cancelled
        std::int32_t wantLead, wantEnd;
        bool lastChance;
    };
    // The connection lasts 20 s against a lead time of 30 s. "Yes" moves the end to 11:00:20 + 30
    // s = 11:00:50. After "no" the end stays: 10 fits into 20 s and is taken quietly; "x" and "-3"
    // are not accepted and the prompt comes again; 25 is a valid number but still above 20, so it
    // is stored with a last message. Cancelling keeps the 30.
    const std::vector<Case> cases{
        {"yes lengthens by the lead time", mrYes, {}, 30, At("11:00:50"), false},
        {"no with 10 keeps the end", mrNo, {"10"}, 10, At("11:00:20"), false},
        {"no with 25 is still too short", mrNo, {"x", "-3", "25"}, 25, At("11:00:20"), true},
        {"no and cancelled", mrNo, {}, 30, At("11:00:20"), false},
    };
    leads.lead = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a fresh file and dropped caches the entry of the case before would still be the
        // first one, and Stored(0) would read that.
        fs::remove(data / "C032005.dat");
        engine->InvalidateCaches();
        Store("15032005", "11:00:00", "11:00:20", "Modem");
        answers = c.typed;
        messages.expect("ist kleiner als die Vereinbarungs-/ Vorlaufphase. Verbindungsdauer um Vereinbarungs-/ "
                        "Vorlaufphase erhöhen?",
                        c.answer);
        if (c.lastChance) messages.expect("ist immernoch kleiner als die Vereinbarungs-/ Vorlaufphase!");
        ASSERT_TRUE(recalc->RecalculateMonth(3, 2005));
        EXPECT_EQ(Stored(0).LeadTime(), c.wantLead);
        EXPECT_EQ(Stored(0).End(), c.wantEnd);
        EXPECT_GT(Stored(0).Charge(), 0);
        if (c.lastChance) {
            EXPECT_EQ(messages.shown.back().caption, "Sie haben die letzte Chance vergeben!");
        }
        // Only a "no" leads to the number prompt. Its preset is the lead time in force, 30, which
        // is also what remains when the prompt is cancelled.
        if (c.answer == mrNo) {
            ASSERT_FALSE(prompts.empty());
            EXPECT_EQ(prompts.front(), "Vereinbarungs-/ Vorlaufphase|Vereinbarungs-/ Vorlaufphase in Sekunden:|30");
        }
        // prompts lives as long as the fixture, so without this front() would still show the
        // prompt of an earlier case.
        prompts.clear();
    }
}

// Fixes where the question begins and where the lead time comes from: the stored one first, then
// the connection defaults, then CT, with the last two left out for voice and fax entries.
TEST_F(RecalculationTest, DurationsAndLeadTimesThatAskNothing) {
    struct Case {
        const char* what;
        const char *from, *to, *medium;
        std::int32_t storedLead, defaultsLead, ct;
        bool asks;
        std::int32_t wantLead;
    };
    // 23:59:50 to 00:00:05 is 15 s by the clock, and TConnectionRecord's Duration() adds a full
    // 86400 and gives 15, but the recalculation counts 14. So a lead time of 15 asks and one of 14
    // does not, which also shows that an equal duration is long enough. The CT case lasts 40 s,
    // above its 20, and asks nothing.
    const std::vector<Case> cases{
        {"over midnight the duration is 14, not 15", "23:59:50", "00:00:05", "Modem", 0, 15, 0, true, 15},
        {"a duration of 14 meets a lead time of 14", "23:59:50", "00:00:05", "Modem", 0, 14, 0, false, 14},
        {"a voice entry has no lead time", "11:00:00", "11:00:05", "Voice", 0, 30, 0, false, 0},
        {"a fax entry has no lead time", "11:00:00", "11:00:05", "Fax G3", 0, 30, 0, false, 0},
        {"the stored lead time wins", "11:00:00", "11:00:05", "Voice", 3, 30, 0, false, 3},
        {"without own defaults the setting CT", "11:00:00", "11:00:40", "Modem", 0, ILeadTimes::NoOwnLeadTime, 20,
         false, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(data / "C032005.dat");
        engine->InvalidateCaches();
        Store("15032005", c.from, c.to, c.medium, c.storedLead);
        leads.lead = c.defaultsLead;
        ini.CT = c.ct;
        // The "no" leads on to the number prompt; answers is empty here, so that is cancelled and
        // the lead time stays at 15.
        if (c.asks) messages.expect("ist kleiner als die Vereinbarungs-/ Vorlaufphase", mrNo);
        ASSERT_TRUE(recalc->RecalculateMonth(3, 2005));
        EXPECT_EQ(Stored(0).LeadTime(), c.wantLead);
    }
}

// An entry whose zone is unknown is reported and passed over without ending the run, which still
// returns true. The old zone name "CityCall" is priced as "City" and written back under that name.
TEST_F(RecalculationTest, EntriesArePricedAgainAndCityCallBecomesCity) {
    Store("15032005", "11:00:00", "11:03:00", "Voice", 0, "CityCall");
    Store("15032005", "12:00:00", "12:01:00", "Voice", 0, "Nirgendwo");
    // The message counts entries from one, Stored() from zero: "Eintrag 2" is Stored(1).
    messages.expect("Tarifzone nicht finden, der Eintrag 2 wird daher nicht neuberechnet!");
    ASSERT_TRUE(recalc->RecalculateMonth(3, 2005));
    EXPECT_EQ(Stored(0).ZoneName(), "City");
    EXPECT_DOUBLE_EQ(Stored(0).Charge(), 0.18); // three "Tag" units
    EXPECT_EQ(Stored(0).Units(), 3);
    EXPECT_EQ(Stored(0).BandLabel(), "Tag");
    EXPECT_EQ(Stored(1).ZoneName(), "Nirgendwo") << "left unchanged";
    // The skipped entry still counts with its old charge: 0.18 + 0.06 = 0.24 over two entries.
    EXPECT_EQ(Summary(3), (std::pair<std::int32_t, double>{2, 0.24}));
    // Only the new charge less the stored one is booked, 0.12 for the first entry. Booking the
    // full 0.18 would charge the budget twice for the same call.
    EXPECT_DOUBLE_EQ(Used(3), 0.18 - 0.06) << "the budget is corrected by the difference";
}

TEST_F(RecalculationTest, AMonthOfZeroOnlyRestoresTheTariffAndReloadsTheView) {
    Store("15032005", "11:00:00", "11:03:00", "Voice");
    // The stored charge of 0.06 is wrong for three minutes, so any pricing would change these
    // bytes.
    const std::string before = readAll("C032005.dat");
    ASSERT_TRUE(engine->SelectTarifZone(0, 1));
    const int loads = mainShell.monthViewLoads;
    ASSERT_TRUE(recalc->RecalculateMonth(0, 2005));
    EXPECT_EQ(readAll("C032005.dat"), before);
    EXPECT_EQ(engine->CurrentZone, 1);
    EXPECT_EQ(mainShell.monthViewLoads, loads + 1);
}

// The gauge of a window that fails while it is updated.
class FailingProgress : public IProgress {
public:
    void setStepText(const std::string&) override {}
    void setPercent(int) override {}
    // The run has to catch this itself. Only pump throws, so the error arises inside the run and
    // not while the gauge is handed over.
    void pump() override { throw std::runtime_error("the window went away"); }
};

// The runs that end early: the recalculation at a band missing from the tariff, at an entry that
// is not where its date now says, and at any error, and the rebuild at any error. Each says why
// once, reports the early end, keeps what it wrote before, and leaves the tariff zone, the busy
// state and the month view as they were before it.
TEST_F(RecalculationTest, RunsThatEndEarlySayWhyAndKeepWhatWasWritten) {
    // run is called after the entries are stored, so it may change the settings under them.
    // message is the whole text, as it is compared for equality below.
    struct Case {
        const char* name;
        std::vector<std::tuple<const char*, const char*, const char*, const char*>> stored; // date, from, to, zone
        std::function<bool()> run;
        const char* message;
        const char* caption;
        std::vector<double> charges; // of the stored entries afterwards, in file order
    };
    FailingProgress failing;
    // Makes a run with its own TRecalculation, because the gauge is given to the constructor and
    // the fixture's recalc has none. The inner lambda copies the pointer, so the gauge has to
    // outlive the table of cases.
    auto recalculate = [this](IProgress* progress) {
        return [this, progress] {
            TRecalculation r(*engine, &leads, progress);
            return r.RecalculateMonth(3, 2005);
        };
    };
    // The charges show how far each run came. In the first case the 15th is repriced to 0.18, the
    // 19th stops the run, and the 31st is never reached. In the second the entry of the 16th
    // stands first in the file and is written before the one of the 15th fails. The failing gauge
    // strikes before the first entry is written, so 0.06 stays.
    const Case cases[] = {
        {"a band missing from the tariff (Saturday evening long-distance) stops the recalculation",
         {{"15032005", "11:00:00", "11:03:00", "City"},
          {"19032005", "20:00:00", "20:01:00", "Fern"},
          {"31032005", "11:00:00", "11:03:00", "City"}},
         recalculate(nullptr),
         "Für den Bereich 20:00:00 - 20:01:00 existiert kein gültiger Tarifeintrag. Eintrag wird nicht gespeichert.",
         "Fehler in Tarifstruktur",
         {0.18, 0.06, 0.06}},
        {"an entry no longer in the period its date names stops the recalculation",
         {{"16032005", "11:00:00", "11:03:00", "City"}, {"15032005", "11:00:00", "11:03:00", "City"}},
         [this, recalculate] {
             // Billing periods from the 16th: the 15th of March belongs to February's period now.
             ini.Periods.clear();
             // The end month wraps round: m = 12 gives 12 % 12 + 1 = 1, a period from 16 December
             // to 15 January. The entries were stored under calendar months, so both already lie
             // in the March file.
             for (int m = 1; m <= 12; ++m)
                 ini.Periods.push_back({"16" + THelpToolsClass::IntToStr2(m), "15" + THelpToolsClass::IntToStr2(m % 12 + 1)});
             engine->InvalidateCaches();
             return recalculate(nullptr)();
         },
         "Eintrag 2 konnte nicht gespeichert werden. Der Eintrag wurde nicht gefunden.\rPrüfen Sie die "
         "Abrechnungsperioden und führen Sie einen Neuaufbau durch.",
         "Abbruch der Neuberechnung",
         {0.18, 0.06}},
        {"an error during the recalculation",
         {{"15032005", "11:00:00", "11:03:00", "City"}},
         recalculate(&failing),
         "Während der Neuberechnung trat ein Fehler auf!",
         "",
         {0.06}},
        {"an error during the rebuild",
         {{"15032005", "11:00:00", "11:03:00", "City"}},
         [this, &failing] {
             TDataRebuild rebuild(*engine, nullptr, nullptr, &failing);
             EXPECT_TRUE(rebuild.Prepare(TDataRebuild::CurrentYear, 2005));
             return rebuild.Run(false);
         },
         "Während der Reorganisation trat ein Fehler auf!",
         "",
         {0.06}},
    };
    // Copied before the loop, as one case replaces ini.Periods; the loop puts the calendar months
    // back before it stores anything.
    const std::vector<TPeriodEntry> calendarMonths = ini.Periods;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ini.Periods = calendarMonths;
        for (const char* f : {"C022005.dat", "C032005.dat", "USR2005.dat"}) fs::remove(data / f);
        engine->InvalidateCaches();
        for (const auto& [date, from, to, zone] : c.stored) Store(date, from, to, "Voice", 0, zone);
        engine->YearList = {2005};
        ASSERT_TRUE(engine->SelectTarifZone(0, 1)); // the user's zone before the run
        const int loads = mainShell.monthViewLoads;
        // Emptied here so that the count of one below covers this run alone.
        messages.shown.clear();
        messages.expect(c.message);

        EXPECT_FALSE(c.run());
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, c.message);
        EXPECT_EQ(messages.shown[0].caption, c.caption);
        EXPECT_EQ(messages.shown[0].kind, mkFehler);
        held = periodFile("C032005.dat");
        std::vector<double> charges;
        for (const TConnectionRecord& r : held) charges.push_back(Conn(r).Charge());
        // Comparing the vectors compares the doubles exactly, without the tolerance of
        // EXPECT_DOUBLE_EQ, and checks the number of entries too.
        EXPECT_EQ(charges, c.charges);
        // The rebuild case is told by the word "rebuild" in its name, so keep that word out of the
        // names of recalculation cases or they lose these two checks.
        if (std::string_view(c.name).find("rebuild") == std::string_view::npos) {
            EXPECT_EQ(engine->CurrentZone, 1) << "the zone of before the run";
            EXPECT_EQ(mainShell.monthViewLoads, loads + 1);
        }
    }
}

// Storing books the CityPlus time once. The recalculation has to give back what an entry holds
// before it takes it again, in both periods the call touches; otherwise the balances sink with
// each run. Checked with an allowance per user and with a shared one.
TEST_F(RecalculationTest, CityPlusBalancesEqualThoseOfStoringTheConnectionsFresh) {
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        ini.CityPlus.CITYPLUSFORALLUSERS = shared;
        for (const char* f : {"C032005.dat", "C042005.dat", "USR2005.dat"}) fs::remove(data / f);
        engine->InvalidateCaches();
        std::array<double, 12> budgets{}, used{};
        // The arrays count from zero, so index 2 is March.
        budgets[2] = 20;
        ASSERT_TRUE(engine->WriteBudgets(1, 2005, "anna", &budgets, &used, nullptr));
        // Two CityPlus calls, the second across the end of March.
        Start("15032005", "11:00:00");
        MeterUntil("11:03:00", "11:03:00");
        End(/*cityPlus*/ true);
        // 210 seconds, 90 of them in March and 120 in April. The entry lies in the March file, yet
        // recalculating March must also keep April's balance right.
        Start("31032005", "23:58:30");
        MeterUntil("00:02:00", "00:02:00", 2005, 4, 1);
        End(/*cityPlus*/ true);
        const std::int32_t march = engine->GetCityPlusValue(3, 2005, "anna");
        const std::int32_t april = engine->GetCityPlusValue(4, 2005, "anna");
        const std::string stored = readAll("C032005.dat");
        // Both balances must have been drawn on before the run, or the equalities below would hold
        // even if nothing were given back or taken.
        ASSERT_LT(march, 36000);
        ASSERT_LT(april, 36000);

        ASSERT_TRUE(recalc->RecalculateMonth(3, 2005));
        EXPECT_EQ(engine->GetCityPlusValue(3, 2005, "anna"), march) << "booked once, not twice";
        EXPECT_EQ(engine->GetCityPlusValue(4, 2005, "anna"), april);
        EXPECT_EQ(readAll("C032005.dat"), stored);
        EXPECT_DOUBLE_EQ(Used(3), Summary(3).second);
    }
}

// The balance may not be built up anew from the user's own entries, as that would lose what others
// used. Giving back and taking again the same call cancels out, so the 600 stay deducted.
TEST_F(RecalculationTest, ASharedAllowanceKeepsTheOtherUsersUse) {
    ini.CityPlus.CITYPLUSFORALLUSERS = true;
    Start("15032005", "11:00:00");
    MeterUntil("11:03:00", "11:03:00");
    End(/*cityPlus*/ true);
    const std::int32_t afterAnna = engine->GetCityPlusValue(3, 2005, "anna");
    // Another user's 600 s of the shared allowance.
    ASSERT_TRUE(engine->SetCityPlusValue(3, 2005, "anna", afterAnna - 600));
    ASSERT_TRUE(recalc->RecalculateMonth(3, 2005));
    EXPECT_EQ(engine->GetCityPlusValue(3, 2005, "anna"), afterAnna - 600);
}

// The free time counterpart of the CityPlus test: four minutes that the provider's free time
// covers are given back and taken again, and neither the rest nor the bytes of the entry change.
TEST_F(RecalculationTest, ProviderFreeTimeEqualsThatOfStoringFresh) {
    Start("15032005", "10:00:00", "Freinetz");
    const int index = UseProvider("Freinetz");
    ASSERT_GE(index, 0);
    MeterUntil("10:04:00", "10:04:00");
    End(false, /*provider*/ true);
    std::int32_t freshLeft = 0;
    providers->GetRemainingFreeTime(3, 2005, "anna", index, freshLeft, "15032005");
    const std::string stored = readAll("C032005.dat");
    ASSERT_TRUE(recalc->RecalculateMonth(3, 2005));
    std::int32_t left = 0;
    providers->GetRemainingFreeTime(3, 2005, "anna", index, left, "15032005");
    EXPECT_EQ(left, freshLeft);
    EXPECT_EQ(readAll("C032005.dat"), stored);
    EXPECT_NEAR(providers->GetMonthValue(3, 2005, "anna", index), 0.0, 1e-12) << "the free time covered it";
}

TEST_F(RecalculationTest, FreeTimeOfTheNextPeriodFollowsTheProviderAfterTheListChangedItsOrder) {
    // Stored over "Freinetz" across the end of March: 120 free seconds in March, 240 in April
    // (March keeps 180 s, April 60 s). Then the provider list is read again, once as it was and
    // once with a provider added whose name sorts before it ("Billignetz"), so that the entry's
    // stored index names another provider. Either way the April seconds go back to "Freinetz"
    // and are taken again: its balances stay those of storing the connection fresh, and its
    // charges stay free.
    struct Case {
        const char* list;
        bool shifted;
    } cases[] = {{"as stored", false}, {"a provider added before it", true}};
    const fs::path list = program / "Provider.ini";
    // Kept in memory so that both cases start from the same list and the last line of the test can
    // put it back.
    const std::string original = paths::readFile(list).value_or("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        // recalc refers to the engine that MakeEngine is about to replace, so it is dropped first
        // and built again on the new one further down.
        recalc.reset();
        for (const char* name : {"C032005.dat", "Provider.dat"}) fs::remove(data / name);
        std::ofstream(list, std::ios::binary | std::ios::trunc) << original;
        MakeEngine();
        Start("31032005", "23:58:00", "Freinetz");
        const int before = UseProvider("Freinetz");
        // 360 seconds, 120 before midnight and 240 after. With 180 and 60 left over, each month
        // started from 300 free seconds.
        MeterUntil("00:04:00", "00:04:00", 2005, 4, 1);
        End(false, /*provider*/ true);

        std::string changed = original;
        if (c.shifted) {
            const std::string last = "P4=Abendnetz,ABEND\n";
            // The new provider stands last in the file; its name, not its P number, moves the
            // others. If the P4 line is ever reworded, find returns npos and replace throws, so
            // the case cannot pass unshifted.
            changed.replace(changed.find(last), last.size(),
                            last + "P5=Billignetz,BILLIG\n");
            changed += "\n[BILLIG]\nOPTIONS=NO\n[BILLIGWERKTAG]\n1=00:00-23:59/60/0.01\n[BILLIGSASO]\n"
                       "1=00:00-23:59/60/0.01\n";
        }
        // The unnamed stream is closed at the end of this statement, so the list is complete on
        // disk before MakeEngine runs.
        std::ofstream(list, std::ios::binary | std::ios::trunc) << changed;
        MakeEngine();
        providers->ValidateUserProviders(); // as at start-up: the user's entries follow the names
        const int index = providers->IndexOfProvider("Freinetz");
        // Makes sure the index moved in the second case and stayed in the first; otherwise both
        // would test the same thing.
        ASSERT_EQ(index != before, c.shifted);
        recalc = std::make_unique<TRecalculation>(*engine, &leads);
        ASSERT_TRUE(recalc->RecalculateMonth(3, 2005));

        // Start at -1, so a query that sets nothing cannot be mistaken for an empty balance.
        std::int32_t march = -1, april = -1;
        providers->GetRemainingFreeTime(3, 2005, "anna", index, march, "31032005");
        providers->GetRemainingFreeTime(4, 2005, "anna", index, april, "01042005");
        EXPECT_EQ(march, 180);
        EXPECT_EQ(april, 60);
        const ConstConnView after = Stored(0);
        EXPECT_NEAR(after.ProviderCharge(), 0, 1e-12);
        EXPECT_EQ(after.FreeSecondsThis(), 120);
        EXPECT_EQ(after.FreeSecondsNext(), 240);
        // The entry is written back with the provider's present index, not the one it was stored
        // with.
        EXPECT_EQ(after.ProviderIndex(), index);
    }
    std::ofstream(list, std::ios::binary | std::ios::trunc) << original;
}

} // namespace
} // namespace kalmora::test
