// Least-cost routing over a fixture tariff (tests/engine/data/lcr.rates) with three dial-up
// connections whose order changes at a band change and across midnight into the weekend, the
// hourly refresh writing the cheapest entry through the sink, and the live settings left as
// they were. 15 March 2005 is a Tuesday, 18 March 2005 a Friday.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "engine/TCalcFileIO.h"
#include "engine/TLCRClass.h"
#include "engine/TProviderClass.h"
#include "settings/TIniEntries.h"
#include "lcr_fixture.h"
#include "test_fileio_fixture.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

class FakePhonebook : public IPhonebook {
public:
    std::vector<std::string> names, numbers;
    std::string throwOn; // EntryNameOfNumber throws for this number
    bool complete = true;  // false: the last read did not answer (completely)
    std::string source = "NetworkManager"; // the service that answered the last read
    void ReadEntries() override {}
    bool EntriesComplete() override { return complete; }
    std::string Source() override { return source; }
    std::vector<std::string> EntryNames() override { return names; }
    std::vector<std::string> EntryPhoneNumbers() override { return numbers; }
    std::string EntryNameOfNumber(const std::string& number) override {
        const std::string n = number.substr(0, number.find(" - "));
        if (!throwOn.empty() && n == throwOn) throw std::runtime_error("phonebook gone");
        for (std::size_t i = 0; i < numbers.size() && i < names.size(); ++i)
            if (numbers[i] == n) return names[i];
        return {};
    }
    void remove(const std::string& number) {
        for (std::size_t i = 0; i < numbers.size(); ++i)
            if (numbers[i] == number) {
                numbers.erase(numbers.begin() + static_cast<std::ptrdiff_t>(i));
                names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }
};

class RecordingSink : public IDialupDefaultSink {
public:
    void WriteDefaultEntry(const std::string& name) override { written.push_back(name); }
    std::vector<std::string> written;
};

class LCRTest : public FileIOTest {
protected:
    void SetUp() override {
        FileIOTest::SetUp();
        io.reset();
        book.numbers = {"0191011", "0192022", "0193033", "0194044"};
        book.names = {"Tag-Net", "Nacht-Net", "Pauschal-Net", "Pauschal-Zwei"};
        services.phonebook = &book;
        ini.UseDefaultsForConnections = true;
        ini.DialUp.LCRCalcInterval = 600000; // a test call of 10 minutes
        ini.DialUp.LCRCheckInterval = 3600000;

        program = dirs.root / "program";
        engine = std::make_unique<TCalcFileIO>(ini, services);
        LoadLcrTariff(*engine, ini, program, data);
        if (HasFatalFailure()) return;

        addDefaults("0191011 - Tag-Net", "Tagtarif");
        addDefaults("0192022 - Nacht-Net", "Nachttarif");
        addDefaults("0193033 - Pauschal-Net", "Pauschal");
        addDefaults("0194044 - Pauschal-Zwei", "Pauschal");
        ini.LCR = {{"ANNA", std::vector<TLCREntry>{{"0191011", true, 0, "NetworkManager"}, {"0192022", true, 1, "NetworkManager"},
                                                  {"0193033", true, 2, "NetworkManager"}}}};

        lcr = std::make_unique<TLCRClass>(*engine, &sink);
        lcr->TimerChanged = [this](bool on, std::int32_t interval) { timer.push_back({on, interval}); };
    }
    void TearDown() override {
        lcr.reset();
        if (engine) engine->Providers = nullptr;
        providerTariffs.reset();
        engine.reset();
        FileIOTest::TearDown();
    }
    void addDefaults(const std::string& name, const std::string& zone) {
        TConnectionDefault r = NewConnectionDefault(name, "anna");
        auto v = ConnDef(r);
        v.SetTariffFile("PHONE.LCR");
        v.SetZone(zone);
        v.SetRabatt(0.1);
        v.SetMinutes(600);
        ASSERT_GE(engine->AddConnectionDefault(r), 0);
    }
    // The provider tariffs of the program folder, made the engine's.
    TProviderClass& loadProviders() {
        providerTariffs = MakeProviderTariffs(*engine, program, data);
        engine->Providers = providerTariffs.get();
        return *providerTariffs;
    }
    void at(int day, int hour, int minute) {
        clk.t.day = day;
        clk.t.hour = hour;
        clk.t.minute = minute;
        clk.t.second = 0;
    }
    std::vector<std::string> order() {
        std::vector<std::string> names;
        for (const auto& c : lcr->BuildCandidates("anna")) names.push_back(c.Name);
        return names;
    }
    double costOf(const std::string& number) {
        for (const auto& c : lcr->BuildCandidates("anna"))
            if (c.Name == number) return c.Cost;
        ADD_FAILURE() << number << " is no candidate";
        return -1;
    }

    struct TimerState {
        bool on;
        std::int32_t interval;
        bool operator==(const TimerState&) const = default;
    };
    fs::path program;
    FakePhonebook book;
    RecordingSink sink;
    std::unique_ptr<TCalcFileIO> engine;
    std::unique_ptr<TProviderClass> providerTariffs;
    std::unique_ptr<TLCRClass> lcr;
    std::vector<TimerState> timer;
};

TEST_F(LCRTest, TheRankingFollowsTheBandsOfTheTimeOfDay) {
    at(15, 10, 0); // Tuesday morning: the day tariff
    EXPECT_EQ(order(), (std::vector<std::string>{"0191011", "0193033", "0192022"}));
    EXPECT_NEAR(costOf("0191011"), 0.20, 1e-9);
    EXPECT_NEAR(costOf("0193033"), 0.40, 1e-9);
    EXPECT_NEAR(costOf("0192022"), 0.90, 1e-9);

    at(15, 17, 56); // four minutes before the band change at 18:00, six after
    EXPECT_NEAR(costOf("0191011"), 4 * 0.02 + 6 * 0.08, 1e-9);
    EXPECT_NEAR(costOf("0192022"), 4 * 0.09 + 6 * 0.01, 1e-9);
    EXPECT_EQ(order(), (std::vector<std::string>{"0193033", "0192022", "0191011"}));

    at(15, 18, 30);
    EXPECT_EQ(order(), (std::vector<std::string>{"0192022", "0193033", "0191011"}));
}

TEST_F(LCRTest, ATestCallAcrossMidnightIntoTheWeekendLastsOneSecondLonger) {
    at(18, 23, 0); // Friday evening
    EXPECT_EQ(order(), (std::vector<std::string>{"0192022", "0193033", "0191011"}));

    at(18, 23, 55); // ends on Saturday at second 301: 601 seconds, eleven units
    EXPECT_NEAR(costOf("0193033"), 11 * 0.04, 1e-9);
    EXPECT_EQ(order(), (std::vector<std::string>{"0191011", "0193033", "0192022"}));

    // 23:59:00 with 120 seconds: the call ends at second 61 of the next day (two units on each day).
    at(18, 23, 59);
    TConnectionDefault r{};
    ASSERT_TRUE(lcr->FindTemplate("0193033", "anna", r));
    double cost = 0;
    EXPECT_TRUE(lcr->CalcTestCosts(r, cost, 120));
    EXPECT_NEAR(cost, 3 * 0.04, 1e-9);
}

TEST_F(LCRTest, EqualCostsRankByPriorityThenByName) {
    at(15, 10, 0);
    // The routing list of the user is found without regard to case.
    ini.LCR = {{"Anna", std::vector<TLCREntry>{{"0192022", true, 0, "NetworkManager"}, {"0193033", true, 2, "NetworkManager"}, {"0194044", true, 1, "NetworkManager"}}}};
    auto candidates = lcr->BuildCandidates("anna");
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].Name, "0194044");
    EXPECT_EQ(candidates[1].Name, "0193033");
    EXPECT_EQ(candidates[2].Name, "0192022");
    EXPECT_EQ(candidates[0].Cost, candidates[1].Cost);

    // The candidate lines read back to the same ranking.
    std::vector<std::string> lines;
    lcr->BuildCandidateList("anna", lines);
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TLCRCandidate back;
        ASSERT_TRUE(TLCRClass::ParseCandidateLine(lines[i], back)) << lines[i];
        EXPECT_EQ(back, candidates[i]);
    }
    EXPECT_TRUE(lines[0].ends_with("\t1\t0194044")) << lines[0];
}

TEST_F(LCRTest, InactiveEntriesAndEntriesWithoutDefaultsAreNoCandidates) {
    at(15, 10, 0);
    ini.LCR[0].Entries->at(0).Active = false;
    ini.LCR[0].Entries->push_back({"0999999", true, 5, "NetworkManager"}); // no connection defaults
    EXPECT_EQ(order(), (std::vector<std::string>{"0193033", "0192022"}));
    ini.UseDefaultsForConnections = false;
    EXPECT_TRUE(order().empty());
    EXPECT_TRUE(lcr->BuildCandidates("bert").empty());
}

TEST_F(LCRTest, TheHourlyRefreshWritesTheCheapestEntryThroughTheSink) {
    at(15, 10, 0);
    lcr->SetActive(true);
    EXPECT_TRUE(lcr->Running);
    EXPECT_EQ(sink.written, (std::vector<std::string>{"Tag-Net"}));
    EXPECT_EQ(lcr->LastDefaultEntry, "Tag-Net");
    EXPECT_TRUE(lcr->TimerEnabled());
    EXPECT_EQ(lcr->TimerInterval(), 3600000);
    EXPECT_EQ(timer.back(), (TimerState{true, 3600000}));
    EXPECT_TRUE(ini.DialUp.LCRActivated);

    // An hour later, in the evening band, the timer's tick.
    at(15, 18, 30);
    lcr->RefreshDefaultConnection();
    EXPECT_EQ(sink.written.back(), "Nacht-Net");
    EXPECT_TRUE(lcr->TimerEnabled());

    // The cheapest connection left the phonebook: the next one still there.
    book.remove("0192022");
    lcr->RefreshDefaultConnection();
    EXPECT_EQ(sink.written.back(), "Pauschal-Net");

    // While a connection is metered the refresh leaves the timer off.
    shell.metering = true;
    lcr->RefreshDefaultConnection();
    EXPECT_FALSE(lcr->TimerEnabled());
    shell.metering = false;

    // Switched off: the timer stops and the entries that left the phonebook go (once).
    lcr->SetActive(false);
    EXPECT_FALSE(lcr->Running);
    EXPECT_FALSE(lcr->TimerEnabled());
    EXPECT_TRUE(lcr->Cleaned);
    std::vector<std::string> numbers;
    lcr->GetOrderedNumbers("anna", numbers);
    EXPECT_EQ(numbers, (std::vector<std::string>{"0191011", "0193033"}));
}

TEST_F(LCRTest, APhonebookThatDoesNotAnswerRemovesNoRoutingEntry) {
    // The dial-up service did not answer, or answered without every entry's number: the lists
    // stay as they are, whichever way the removal runs (the first switch-off, or directly).
    struct Case {
        const char* what;
        std::vector<std::string> numbers;
    } cases[] = {{"no answer", {}}, {"numbers of some entries missing", {"0191011"}}};
    const auto stored = ini.LCR;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ini.LCR = stored;
        lcr = std::make_unique<TLCRClass>(*engine, &sink);
        at(15, 10, 0);
        lcr->SetActive(true);
        book.numbers = c.numbers;
        book.names.resize(c.numbers.size());
        book.complete = false;
        lcr->SetActive(false);
        EXPECT_TRUE(lcr->Cleaned);
        lcr->RemoveMissingEntries();
        std::vector<std::string> numbers;
        lcr->GetOrderedNumbers("anna", numbers);
        EXPECT_EQ(numbers, (std::vector<std::string>{"0191011", "0192022", "0193033"}));
    }
    // Read completely, the same phonebook removes what it no longer holds.
    book.complete = true;
    lcr->RemoveMissingEntries();
    std::vector<std::string> numbers;
    lcr->GetOrderedNumbers("anna", numbers);
    EXPECT_EQ(numbers, (std::vector<std::string>{"0191011"}));
}

// Each entry is judged only by the phonebook it was made from: another phonebook (pppd's, read
// while NetworkManager was silent) removes none of NetworkManager's entries, however complete
// it reads. An entry of unknown origin (stored before the origin was kept) is taken as made from
// the phonebook that holds its number, and is never removed by one that does not.
TEST_F(LCRTest, OnlyThePhonebookAnEntryWasMadeFromRemovesIt) {
    const std::vector<TLCREntry> stored = {
        {"0191011", true, 0, "NetworkManager"}, {"0192022", true, 1, "NetworkManager"},
        {"0195055", true, 2, "pppd"},           {"0193033", true, 3, {}},
        {"0196066", true, 4, {}},
    };
    struct Row {
        const char* what;
        std::string source;
        std::vector<std::string> numbers;
        bool complete;
        // What is left: number and origin, in the list's order.
        std::vector<std::pair<std::string, std::string>> left;
        bool changed;
    };
    const Row rows[] = {
        {"pppd without peers", "pppd", {}, true,
         {{"0191011", "NetworkManager"}, {"0192022", "NetworkManager"}, {"0193033", ""}, {"0196066", ""}}, true},
        {"pppd with other peers", "pppd", {"0193033", "0177777"}, true,
         {{"0191011", "NetworkManager"}, {"0192022", "NetworkManager"}, {"0193033", "pppd"}, {"0196066", ""}},
         true},
        {"NetworkManager", "NetworkManager", {"0191011", "0193033", "0195055"}, true,
         {{"0191011", "NetworkManager"}, {"0195055", "pppd"}, {"0193033", "NetworkManager"}, {"0196066", ""}},
         true},
        {"NetworkManager read in part", "NetworkManager", {"0191011"}, false,
         {{"0191011", "NetworkManager"}, {"0192022", "NetworkManager"}, {"0195055", "pppd"}, {"0193033", ""}, {"0196066", ""}},
         false},
        {"nothing read", "", {}, true,
         {{"0191011", "NetworkManager"}, {"0192022", "NetworkManager"}, {"0195055", "pppd"}, {"0193033", ""}, {"0196066", ""}},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ini.LCR = {{"ANNA", stored}, {"BERT", stored}};
        book.source = row.source;
        book.numbers = row.numbers;
        book.names = row.numbers;
        book.complete = row.complete;
        lcr = std::make_unique<TLCRClass>(*engine, &sink);
        EXPECT_EQ(lcr->RemoveMissingEntries(), row.changed);
        for (const TLCRUser& user : ini.LCR) {
            std::vector<std::pair<std::string, std::string>> left;
            for (const TLCREntry& e : *user.Entries) left.emplace_back(e.Name, e.Phonebook);
            EXPECT_EQ(left, row.left) << user.UserName;
        }
    }
}

TEST_F(LCRTest, WithoutACandidateNothingIsWritten) {
    ini.UseDefaultsForConnections = false;
    lcr->RefreshDefaultConnection();
    EXPECT_TRUE(sink.written.empty());
    EXPECT_EQ(lcr->LastDefaultEntry, "");
    EXPECT_TRUE(lcr->TimerEnabled());
}

TEST_F(LCRTest, PricingNeverChangesTheLiveSettingsAlsoWhenItThrows) {
    at(15, 10, 0);
    ini.RabatteActive = true;
    ini.RABATT = 0.3;
    ini.SRACTIVE = true;
    ini.CityWeekend.ACTIVE = true;
    ini.CityPlus.ACTIVE = false;
    auto unchanged = [&] {
        EXPECT_EQ(engine->CurrentStructure, 0);
        EXPECT_EQ(engine->CurrentZone, 2);
        EXPECT_EQ(engine->CurrentZoneName, "Pauschal");
        EXPECT_TRUE(ini.RabatteActive);
        EXPECT_EQ(ini.RABATT, 0.3);
        EXPECT_TRUE(ini.SRACTIVE);
        EXPECT_TRUE(ini.CityWeekend.ACTIVE);
        EXPECT_FALSE(ini.CityPlus.ACTIVE);
        EXPECT_TRUE(shell.housekeeping) << "the housekeeping timer runs again";
    };
    EXPECT_EQ(lcr->BuildCandidates("anna").size(), 3u);
    unchanged();

    book.throwOn = "0192022";
    EXPECT_THROW(lcr->BuildCandidates("anna"), std::runtime_error);
    unchanged();

    // The refresh survives it and the timer runs on.
    lcr->RefreshDefaultConnection();
    EXPECT_TRUE(sink.written.empty());
    EXPECT_TRUE(lcr->TimerEnabled());
    unchanged();
}

TEST_F(LCRTest, AProviderAddsItsCostAndTheCurrentProviderEntryStays) {
    fs::copy_file(fs::path(KALMORA_TEST_DATA) / "endconn-provider.ini", program / "Provider.ini");
    TProviderClass& providers = loadProviders();
    providers.AddUserProvider("anna", "Minutennetz"); // 2 cent a minute
    providers.AddUserProvider("anna", "Abendnetz");
    const int minute = providers.IndexOfProvider("Minutennetz");
    const int evening = providers.IndexOfProvider("Abendnetz");
    providers.SelectUserProvider("anna", true, evening);
    TUserProviderEntry* current = providers.CurrentEntry;
    ASSERT_NE(current, nullptr);

    // Pauschal-Net dials in through Minutennetz; its stored index is stale, the name decides.
    TConnectionDefault r{};
    ASSERT_TRUE(lcr->FindTemplate("0193033", "anna", r));
    std::int32_t index = -1;
    ASSERT_TRUE(engine->FindConnectionDefault(index, r, false));
    auto v = ConnDef(r);
    v.SetOptions(conndef::OptProvider);
    v.SetProviderIndex(evening);
    v.SetProviderName("Minutennetz");
    engine->ChangeConnectionDefault(index, r);

    at(15, 10, 0);
    EXPECT_NEAR(costOf("0193033"), 0.40 + 10 * 0.02, 1e-9);
    EXPECT_EQ(order(), (std::vector<std::string>{"0191011", "0193033", "0192022"}));
    EXPECT_EQ(providers.CurrentEntry, current);
    EXPECT_NE(minute, evening);
}

// A provider's cost limit caps the routing's price of it against the month's provider costs so
// far; only -1 means no limit, so a limit of 0 leaves nothing to pay.
TEST_F(LCRTest, AProvidersCostLimitCapsItsPriceAndZeroIsALimit) {
    struct Case {
        const char* provider;
        const char* key;
        const char* noCosts; // the cost limit in cent; null: none
        double expected;     // the telephone charge 0.40 of the test call plus the provider's part
    } cases[] = {{"Ohnenetz", "OHNE", nullptr, 0.40 + 0.20},
                 {"Nullnetz", "NULL", "0", 0.40},
                 {"Deckelnetz", "DECKEL", "10", 0.40 + 0.10}};
    // The providers: 2 cent a minute around the clock.
    std::ostringstream file;
    file << "[PROVIDER]\n";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        file << "P" << i + 1 << "=" << cases[i].provider << "," << cases[i].key << "\n";
    for (const Case& c : cases) {
        file << "[" << c.key << "]\n";
        if (c.noCosts) file << "NOCOSTS=" << c.noCosts << "\n";
        for (const char* days : {"WERKTAG", "SASO"}) file << "[" << c.key << days << "]\n1=00:00-23:59/60/0.02\n";
    }
    std::ofstream(program / "Provider.ini") << file.str();
    TProviderClass& providers = loadProviders();
    at(15, 10, 0);
    TConnectionDefault r{};
    ASSERT_TRUE(lcr->FindTemplate("0193033", "anna", r));
    std::int32_t index = -1;
    ASSERT_TRUE(engine->FindConnectionDefault(index, r, false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider);
        providers.AddUserProvider("anna", c.provider);
        auto v = ConnDef(r);
        v.SetOptions(conndef::OptProvider);
        v.SetProviderIndex(providers.IndexOfProvider(c.provider));
        v.SetProviderName(c.provider);
        engine->ChangeConnectionDefault(index, r);
        EXPECT_NEAR(costOf("0193033"), c.expected, 1e-9);
    }
}

TEST_F(LCRTest, TheRoutingListsOfTheSettings) {
    TLCREntry e{"0195055", true, 4, "NetworkManager"};
    EXPECT_TRUE(lcr->AddLCREntry("bert", e)); // a new user
    ASSERT_EQ(ini.LCR.size(), 2u);
    EXPECT_EQ(ini.LCR[1].UserName, "bert");

    e.Priority = 0;
    EXPECT_TRUE(lcr->SetLCREntry("BERT", e)); // replaces the entry of that name
    EXPECT_TRUE(lcr->AddLCREntry("bert", {"0196066", false, 1, "NetworkManager"}));
    ASSERT_EQ(ini.LCR[1].Entries->size(), 2u);
    EXPECT_EQ(ini.LCR[1].Entries->at(0).Priority, 0);

    TLCREntry got{"0196066", true, 9, {}};
    EXPECT_TRUE(lcr->GetLCREntry("bert", got));
    EXPECT_EQ(got.Name, "0196066");
    EXPECT_FALSE(got.Active);
    EXPECT_EQ(got.Priority, 1);
    TLCREntry missing{"0100000", true, 9, {}};
    EXPECT_FALSE(lcr->GetLCREntry("bert", missing));
    EXPECT_EQ(missing.Name, "0100000");
    EXPECT_FALSE(missing.Active);
    EXPECT_EQ(missing.Priority, 0);

    // A user in the settings without an entry list gets one.
    ini.LCR.push_back({"carl", std::nullopt});
    EXPECT_TRUE(lcr->SetLCREntry("carl", {"0197077", true, 0, "NetworkManager"}));
    ASSERT_TRUE(ini.LCR.back().Entries.has_value());

    ini.LCR[0].Entries = std::vector<TLCREntry>{{"c", true, 2, {}}, {"a", true, 0, {}}, {"b", true, 1, {}}};
    std::vector<std::string> ordered;
    lcr->GetOrderedNumbers("anna", ordered);
    EXPECT_EQ(ordered, (std::vector<std::string>{"a", "b", "c"}));
}

} // namespace
} // namespace kalmora::test
