/*
 * Checks the provider tariff catalogue, the per-user entries kept on top of it, and the costing
 * that uses both. A test writes ini text to a temporary program folder, builds a TProviderClass
 * that loads it at once, and then asks for options, bands, free time or costs by catalogue index.
 * Bookings go to "Provider.dat" in the data folder, so building a second object on the same folder
 * is how the tests show a restart or another running program. The clock, the holidays and the
 * day's online time come from the fixture, which keeps results independent of the real date.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/TProviderClass.h"
#include "platform/Paths.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/TempDirs.h"

namespace kalmora {
namespace {

// Six rows are expected in the catalogue once both files are read, three of them from here: P3 is
// empty and P5 has no key, so neither enters. The working-day bands of ARCOR stand out of time
// order on purpose, to show that loading sorts them. Padding around a name or key, and a trailing
// comment after a semicolon, must not end up in the catalogue.
const char* kProviderIni = R"([PROVIDER]
P1 = Zeta_Net , ZETA ; the last one
P2=Arcor_by_Call,ARCOR
P3=
P4=Flat_Plus,FLAT
P5=NoKey,

[ARCOR]
GRUNDBETRAG=500
COSTSPERDAY=-5
TIMING=-3
OPTIONS=NO
FreeHoursPerDay=YES ; comment

[ARCORWERKTAG]
1=09:00-17:59/60/0.0148
2=18:00-23:59/60/0.0097
3=00:00-08:59/60/0.0097
[ARCORSASO]
1=00:00-23:59/60/0.0097

[ZETA]
BASECONNECTPRICE=5.9
NOCOSTS=1000
TIMING=1
MinConnectTime=60
[ZETAWERKTAG]
1=00:00-07:29/60/0.02
2=07:30-23:59/60/0.01
[ZETASASO]
1=00:00-23:59/60/0.005

[FLAT]
FREISTUNDEN=3600
GRUNDBETRAG=1483
FreeHoursCosts=2.9
[FLATWERKTAG]
1=00:00-23:59/60/0.029
[FLATFREEHOURSRANGE]
1=23456|08:00-17:59/0/x
2=8|00:00-23:59//x
)";

// The first two rows repeat a name of the first file under new keys, which forces the renaming of
// duplicates. Alpha sorts before the names of the first file, so its arrival shifts their indexes.
// It has working-day bands only, and several tests rely on its missing weekend bands.
const char* kUserProvIni = R"([PROVIDER]
1=Arcor_by_Call,MYARCOR
2=Arcor_by_Call,MYARCOR2
3=Alpha,ALPHA
[MYARCORWERKTAG]
1=00:00-23:59/60/0.5
[ALPHAWERKTAG]
1=00:00-23:59/1/0.001
)";

// Truncation lets a test replace a file written earlier. The temporary stream closes at the end of
// the statement, so the text is complete before a TProviderClass is built on it.
void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::trunc) << text; }

// Settings with calendar months as billing periods, and the helpers over them.
struct Helpers {
    // The constructor fills ini and services before it builds tools from them. Tests change ini
    // afterwards through context() and expect the new currency base to count, although
    // TProviderClass is handed only tools.
    explicit Helpers(IMessages* messages) {
        static const char* months[] = {"0101-3101", "0102-2902", "0103-3103", "0104-3004", "0105-3105", "0106-3006",
                                       "0107-3107", "0108-3108", "0109-3009", "0110-3110", "0111-3011", "0112-3112"};
        // Splits "0102-2902" into "0102" and "2902": four characters from the start, then four
        // after the dash. The February period ends on the 29th, which also covers leap years.
        for (const char* m : months) ini.Periods.push_back({std::string(m, 4), std::string(m + 5, 4)});
        services.messages = messages;
        tools = std::make_unique<THelpToolsClass>(ini, services);
    }
    // ini and services are declared before tools, so they are destroyed after it. Keep this order,
    // since tools is built from both.
    TIniEntries ini;
    CoreServices services;
    std::unique_ptr<THelpToolsClass> tools;
};

class ProviderClassTest : public ::testing::Test {
protected:
    test::TempDirs dirs;
    test::ScriptedMessages msgs;
    test::FixedClock clk;
    std::filesystem::path program;
    // Read by the onlineTimeOfDay callback at the moment of the call, so a test can change it
    // between two queries on the same provider object.
    std::int32_t onlineToday = 0;
    Helpers helpers{&msgs};

    void SetUp() override {
        program = dirs.root / "program";
        std::filesystem::create_directories(program);
        // The time of day matters as well as the date: 07:45:10 picks the second working-day band
        // of Zeta in TariffTexts.
        clk.t = {2026, 3, 10, 7, 45, 10}; // a Tuesday
        // The installed pointer refers to a member of this fixture. TearDown has to take it back,
        // or later tests would read a clock that no longer exists.
        setClock(&clk);
    }
    void TearDown() override { setClock(nullptr); }

    // Writes the currency base into the fixture's one ini before handing out tools, so the latest
    // call decides the value held there. A call without an argument puts it back to 100.
    ProviderContext context(std::int32_t currencyBase = 100) {
        ProviderContext c;
        helpers.ini.ExtendedCfg.CURRENCYBASE = currencyBase;
        c.tools = helpers.tools.get();
        c.programDir = program;
        c.dataDir = dirs.data;
        // Compares only day and month at the start of the string, so "25122026" is a holiday in
        // whichever year. 24 December is not one here, which leaves its treatment to the
        // provider's OPTIONS value.
        c.isHoliday = [](const std::string& d) { return d.substr(0, 4) == "2512"; };
        c.holidaySwitch = [] { return false; };
        // Caps the time at the limit the provider passes in. With onlineToday at 5000 and a limit
        // of 1800 it returns 1800, so the remainder comes to 0 and not to a negative number.
        c.onlineTimeOfDay = [this](const std::string&, int, const std::string&, std::int32_t limit) {
            return std::min(onlineToday, limit);
        };
        return c;
    }
    // The files have to be written before the object is built, because the constructor reads the
    // catalogue. The call overwrites "Provider.ini", so tests with their own ini text build
    // TProviderClass directly.
    std::unique_ptr<TProviderClass> make(std::int32_t currencyBase = 100, bool userFile = true) {
        write(program / "Provider.ini", kProviderIni);
        if (userFile) write(program / "UserProv.ini", kUserProvIni);
        return std::make_unique<TProviderClass>(context(currencyBase));
    }
};

TEST_F(ProviderClassTest, CatalogueFromBothFilesSortedWithUniqueNames) {
    auto p = make();
    std::vector<std::string> names;
    for (auto& kn : p->KeysAndNames) names.push_back(kn.Name + "=" + kn.Key);
    // Names from the second file that the first has get "_0"; they are compared with the
    // catalogue only, so both duplicates end with the same name.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha=ALPHA", "Arcor_by_Call=ARCOR", "Arcor_by_Call_0=MYARCOR",
                                               "Arcor_by_Call_0=MYARCOR2", "Flat_Plus=FLAT", "Zeta_Net=ZETA"}));
    // Options and bands are addressed by the same index as KeysAndNames. Sorting one list alone
    // would attach a tariff to the wrong provider, so the sizes and some band values are checked
    // after the sort.
    ASSERT_EQ(p->Options.size(), 6u);
    ASSERT_EQ(p->WeekdayBands.size(), 6u);
    // the parallel lists moved together
    EXPECT_EQ(p->WeekdayBands[2].at(0).UnitPrice, 0.5);
    EXPECT_EQ(p->WeekdayBands[0].at(0).UnitLength, 1);
    // The lookup ignores case and takes underscores and spaces as equal, so both spellings find
    // the last of the six rows. An empty name gives -1.
    EXPECT_EQ(p->IndexOfProvider("zeta net"), 5);
    EXPECT_EQ(p->IndexOfProvider("Zeta_Net"), 5);
    EXPECT_EQ(p->IndexOfProvider(""), -1);
    EXPECT_TRUE(p->ProviderExists("ZETA NET"));
    EXPECT_FALSE(p->ProviderExists("Zeta_Net")); // the argument itself is not converted
    EXPECT_EQ(p->GetProviderName(1), "Arcor by Call");
    // Valid indexes run from 0 to 5, so 6 and -1 are the nearest values outside the range on each
    // side.
    EXPECT_EQ(p->GetProviderName(6), "n/a");
    EXPECT_EQ(p->GetProviderName(-1), "n/a");
    EXPECT_EQ(p->FillProviderNames().at(4), (std::pair<std::string, int>{"Flat Plus", 4}));
    // bands sorted by start time
    const auto& zeta = p->WeekdayBands[5];
    ASSERT_EQ(zeta.size(), 2u);
    // An end given to the minute covers that whole minute: 07:29 becomes 07:29:59. The next band
    // starts at 07:30:00, so no second between them is left without a price.
    EXPECT_EQ(zeta[0].SortKey, "00:00:00 07:29:59");
    EXPECT_EQ(zeta[1].From, 7 * 3600 + 30 * 60);
    EXPECT_EQ(p->WeekdayBands[1].front().From, 0);
    EXPECT_EQ(p->WeekdayBands[1].back().SortKey, "18:00:00 23:59:59");
}

// Amounts among the options are stored in the smaller unit and divided by the currency base on
// reading: a GRUNDBETRAG of 500 reads as 5 with base 100 and as 0.5 with base 1000. Bases of 0 and
// -4 fall back to 100, which also avoids a division by zero.
TEST_F(ProviderClassTest, OptionsAndTheCurrencyBase) {
    struct Case {
        std::int32_t base;
        double divisor;
    } cases[] = {{100, 100}, {0, 100}, {-4, 100}, {1000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        auto p = make(c.base);
        int arcor = p->IndexOfProvider("Arcor by Call"), zeta = p->IndexOfProvider("Zeta Net"),
            flat = p->IndexOfProvider("Flat Plus");
        EXPECT_DOUBLE_EQ(p->GetBaseFee(arcor, "anna"), 500 / c.divisor);
        EXPECT_EQ(p->GetCostsPerDay(arcor), 0); // -5 reads as 0
        EXPECT_EQ(p->GetCostLimit(arcor), -1);  // missing stays -1
        EXPECT_DOUBLE_EQ(p->GetCostLimit(zeta), 1000 / c.divisor);
        EXPECT_DOUBLE_EQ(p->GetBaseConnectPrice(zeta), 5.9 / c.divisor);
        EXPECT_DOUBLE_EQ(p->GetFreeHoursCosts(flat), 2.9 / c.divisor);
        EXPECT_EQ(p->WeekdayBands[arcor][1].UnitPrice, 0.0148); // band prices as they stand
        EXPECT_EQ(p->GetTiming(arcor, 10), -1);                  // -3 reads as -1
        // The timing applies only once a call has lasted MinConnectTime, with the limit itself
        // included: 59.5 seconds give -1 and 60 give 1. A negative duration is not held against
        // the minimum and returns the configured timing.
        EXPECT_EQ(p->GetTiming(zeta, 59.5), -1);                 // below MinConnectTime
        EXPECT_EQ(p->GetTiming(zeta, 60), 1);
        EXPECT_EQ(p->GetTiming(zeta, -1), 1);
        EXPECT_FALSE(p->GetFreeHoursPerDay(arcor)); // "YES ; comment" is not cleaned
        EXPECT_EQ(p->GetGrantedFreeHours(flat), 3600);
        // Indexes outside the catalogue return a neutral value, -1 for the limit and 0 for the
        // fee, where -1 is also what a provider without a limit returns.
        EXPECT_EQ(p->GetCostLimit(99), -1);
        EXPECT_EQ(p->GetBaseFee(-1, "anna"), 0);
        const auto& ranges = p->Options[flat].FreeHoursRanges;
        ASSERT_EQ(ranges.size(), 1u); // the line with an empty number does not enter
        // The digits "23456" set bits 2 to 6, which is Monday to Friday in the numbering of
        // ProviderDayOfWeek, where Sunday is 1. The end 17:59 is stored as its last second, 64799.
        EXPECT_EQ(ranges[0].DayMask, (1 << 2) | (1 << 3) | (1 << 4) | (1 << 5) | (1 << 6));
        EXPECT_EQ(ranges[0].To, 18 * 3600 - 1);
    }
}

// A faulty band line costs the user a message but does not drop the provider: two of the four
// lines remain as bands, and they are still sorted.
TEST_F(ProviderClassTest, FaultyBandLines) {
    write(program / "Provider.ini", R"([PROVIDER]
1=Bad,BAD
[BADWERKTAG]
1=24:00-23:59/60/0.01
2=8:00-17:59/60/0.01
3=08:00-17:59/60x/0.0199
4=08:00-08:59/60/0.01
)");
    // The messages are scripted before the object is built, because the bands are parsed and the
    // errors shown inside the constructor.
    msgs.expect("Eintrag für Provider Bad ( BADWERKTAG ) ist nicht korrekt.");
    msgs.expect("Der Providereintrag für Schlüssel BAD ist fehlerhaft! Providereintrag wird nicht gelesen!");
    msgs.expect("Eintrag für Provider Bad ( BADWERKTAG ) ist nicht korrekt.");
    TProviderClass p(context());
    EXPECT_TRUE(msgs.done());
    ASSERT_EQ(p.WeekdayBands[0].size(), 2u);
    // Both remaining bands start at 08:00, so the end time decides their order: 08:59:59 comes
    // before 17:59:59.
    EXPECT_EQ(p.WeekdayBands[0][0].To, 8 * 3600 + 59 * 60 + 59);
    EXPECT_EQ(p.WeekdayBands[0][1].From, 8 * 3600);
    EXPECT_EQ(p.WeekdayBands[0][1].To, 18 * 3600 - 1);
    EXPECT_EQ(p.WeekdayBands[0][1].UnitLength, 60);
    EXPECT_EQ(msgs.shown[0].caption, "Syntax Fehler");
}

// The choice between working-day and weekend bands depends on the weekday, the holiday callback
// and the provider's OPTIONS value. Dates are accepted with and without dots.
TEST_F(ProviderClassTest, BandsOfDay) {
    auto p = make();
    int arcor = p->IndexOfProvider("Arcor by Call"), zeta = p->IndexOfProvider("Zeta Net"),
        alpha = p->IndexOfProvider("Alpha");
    ProviderBandList b;
    struct Case {
        const char* date;
        int index;
        std::size_t bands;
        double firstPrice;
    } cases[] = {
        {"10032026", arcor, 3, 0.0097},      // Tuesday: working days
        {"14.03.2026", arcor, 1, 0.0097},    // Saturday
        {"24122026", arcor, 3, 0.0097},      // OPTIONS NO: a working day
        {"24122026", zeta, 1, 0.005},        // OPTIONS YES (default): weekend bands
        {"25122026", zeta, 1, 0.005},        // holiday of the structure
        {"14032026", alpha, 0, 0},           // no weekend bands: nothing
        {"24122026", alpha, 1, 0.001},       // the eve falls back to the working-day bands
    };
    for (const auto& c : cases) {
        // The same list is passed for each case, so the call must replace its content and not
        // append to it. Alpha on a Saturday has to give an empty list even though the case before
        // it filled one.
        p->GetBandsOfDay(c.date, c.index, b);
        ASSERT_EQ(b.size(), c.bands) << c.date << " " << c.index;
        if (c.bands) {
            EXPECT_EQ(b[0].UnitPrice, c.firstPrice) << c.date;
        }
    }
    // The last case left one band in the list, so finding it empty shows that an invalid index
    // clears the output too.
    p->GetBandsOfDay("10032026", -1, b);
    EXPECT_TRUE(b.empty());
}

TEST_F(ProviderClassTest, FreeHoursRanges) {
    auto p = make();
    int flat = p->IndexOfProvider("Flat Plus");
    // 9 * 3600 is 32400, inside the stored range of 28800 to 64799, while 20 * 3600 is 72000 and
    // lies past its end. The weekday bit has to match as well, which is why the same hour fails on
    // a Sunday.
    EXPECT_TRUE(p->IsInFreeHoursRange(flat, "10032026", 9 * 3600, false));   // Tuesday in range
    EXPECT_FALSE(p->IsInFreeHoursRange(flat, "10032026", 20 * 3600, false));
    EXPECT_FALSE(p->IsInFreeHoursRange(flat, "15032026", 9 * 3600, false));  // Sunday
    EXPECT_FALSE(p->IsInFreeHoursRange(flat, "10032026", 9 * 3600, true));   // day 8 has no valid range
    // A provider without ranges counts as in range at whatever time is asked, so its free time is
    // not restricted by the clock. An invalid index gets the same answer.
    EXPECT_TRUE(p->IsInFreeHoursRange(p->IndexOfProvider("Zeta Net"), "10032026", 1, false)); // no ranges
    EXPECT_TRUE(p->IsInFreeHoursRange(-1, "10032026", 1, false));
}

// Follows the free seconds of one entry through both ways of choosing the month: by the billing
// period passed in, and by a refill day counted from the date. Year items are created on demand,
// so reading the remaining time can change the entry.
TEST_F(ProviderClassTest, FreeTimePerBillingPeriodAndPerRefillDay) {
    auto p = make();
    const int flat = p->IndexOfProvider("Flat Plus");
    p->AddUserProvider("anna", "Flat Plus");
    auto* e = p->FindUserProvider("anna", flat);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->FollowBillingPeriods, 1);
    EXPECT_EQ(e->EntryNo, 0);

    // Starts at a value that is no valid result, so the check fails if the call leaves the output
    // untouched.
    std::int32_t free = -5;
    p->GetRemainingFreeTime(3, 2026, "anna", flat, free, "15032026"); // billing period as given
    EXPECT_EQ(free, 3600);
    ASSERT_EQ(e->Years.size(), 1u); // the year item was made and saved
    p->SetPeriodValue(3, 2026, "anna", flat, 1200, "15032026");
    p->GetRemainingFreeTime(3, 2026, "anna", flat, free, "15032026");
    EXPECT_EQ(free, 1200);

    // From here the date alone decides the month. With refill day 15, a date from the 15th on
    // belongs to the following month: 15 March counts for April and 14 March still for March. 15
    // December moves on to January 2027, which needs a new year item.
    p->SetPeriodsAsPhoneBill("anna", flat, false);
    p->SetRefillDay("anna", flat, 15);
    struct Case {
        const char* date;
        int year, month;
    } cases[] = {{"15032026", 2026, 4}, {"14032026", 2026, 3}, {"15122026", 2027, 1}, {"31.12.2026", 2027, 1}};
    for (const auto& c : cases) {
        p->SetPeriodValue(1, 1999, "anna", flat, 77, c.date); // month and year given are not used
        const TUserProviderEntryForYear* item = nullptr;
        for (auto& y : e->Years)
            if (y.Year == c.year) item = &y;
        ASSERT_NE(item, nullptr) << c.date;
        // FreeLeft is indexed from 0, so April is at position 3.
        EXPECT_EQ(item->FreeLeft[c.month - 1], 77) << c.date;
        p->GetRemainingFreeTime(1, 1999, "anna", flat, free, c.date);
        EXPECT_EQ(free, 77);
        // Puts the month back to -1, the value of a month whose allowance has not been taken yet.
        // The last two cases both land in January 2027 and must not see each other's 77.
        p->SetPeriodValue(1, 1999, "anna", flat, -1, c.date);
    }
    // share of the free time and of the base fee
    e->ShareActive = 1;
    e->SharePercent = 33;
    // 1 May lies before the refill day, so it falls in May 2026, a month the cases above did not
    // touch. Its allowance is therefore taken with the share applied: 3600 * 33 / 100 = 1188
    // seconds. The base fee is cut in the same way, from 14.83 to about 4.89.
    p->GetRemainingFreeTime(1, 1999, "anna", flat, free, "01052026");
    EXPECT_EQ(free, 3600 * 33 / 100);
    EXPECT_DOUBLE_EQ(p->GetBaseFee(flat, "anna"), 14.83 * 33 / 100);
    // Without a usable date, or without an entry for the user, the result is 0 and not the full
    // allowance.
    p->GetRemainingFreeTime(1, 1999, "anna", flat, free, "not a date");
    EXPECT_EQ(free, 0);
    p->GetRemainingFreeTime(1, 1999, "bert", flat, free, "01052026"); // no entry
    EXPECT_EQ(free, 0);

    // the entries survive a reload
    TProviderClass again(context());
    // Reads the entry from the data folder into a new object. The share was set directly in memory
    // above, so only the refill day and the year items are compared.
    auto* e2 = again.FindUserProvider("anna", flat);
    ASSERT_NE(e2, nullptr);
    EXPECT_EQ(e2->RefillDay, 15);
    EXPECT_EQ(e2->Years.size(), e->Years.size());
}

// With a grant per day, the remainder is worked out on each call as the grant minus the online
// time of that day: 1800 - 600 = 1200. It is not stored by month, so neither reading nor setting
// may create a year item.
TEST_F(ProviderClassTest, PerDayGrants) {
    write(program / "Provider.ini", "[PROVIDER]\n1=Day,DAY\n[DAY]\nFREISTUNDEN=1800\nFreeHoursPerDay=YES\n"
                                    "[DAYWERKTAG]\n1=00:00-23:59/60/0.01\n");
    TProviderClass p(context());
    p.AddUserProvider("anna", "Day");
    std::int32_t free = 0;
    onlineToday = 600;
    p.GetRemainingFreeTime(3, 2026, "anna", 0, free, "10032026");
    EXPECT_EQ(free, 1200);
    onlineToday = 5000;
    p.GetRemainingFreeTime(3, 2026, "anna", 0, free, "10032026");
    EXPECT_EQ(free, 0);
    EXPECT_TRUE(p.FindUserProvider("anna", 0)->Years.empty()); // no year item touched
    p.SetPeriodValue(3, 2026, "anna", 0, 10, "10032026");      // nothing for per-day grants
    EXPECT_TRUE(p.FindUserProvider("anna", 0)->Years.empty());
}

// Month costs are kept per entry and summed over the user's providers when the index is -1.
// Booking into a year without an item creates it, and the allowance is taken for the booked month
// only.
TEST_F(ProviderClassTest, MonthCosts) {
    auto p = make();
    const int flat = p->IndexOfProvider("Flat Plus"), arcor = p->IndexOfProvider("Arcor by Call");
    p->AddUserProvider("anna", "Flat Plus");
    p->AddUserProvider("anna", "Arcor by Call");
    p->AddMonthUsage(3, 2026, "anna", flat, 4, true);
    auto& y = p->FindUserProvider("anna", flat)->Years.at(0);
    EXPECT_EQ(y.FreeLeft[2], 3600); // a new item takes the month's allowance
    EXPECT_EQ(y.FreeLeft[3], -1);
    // Taking 10 from 4 stops at 0, so a correction cannot leave negative costs that would lower
    // the user's total.
    p->AddMonthUsage(3, 2026, "anna", flat, -10, true);
    EXPECT_EQ(y.MonthCosts[2], 0);
    p->AddMonthUsage(3, 2026, "anna", flat, 2.5, true);
    p->AddMonthUsage(3, 2026, "anna", arcor, 1.25, true);
    EXPECT_DOUBLE_EQ(p->GetMonthValue(3, 2026, "anna", -1), 3.75);
    EXPECT_DOUBLE_EQ(p->GetMonthValue(3, 2026, "anna", arcor), 1.25);
    // Clears the year for one provider only: the total drops from 3.75 to the 1.25 booked on
    // Arcor.
    p->ClearYearValues(2026, "anna", flat);
    EXPECT_DOUBLE_EQ(p->GetMonthValue(3, 2026, "anna", -1), 1.25);

    IProviderMonthUsage& usage = *p; // the file layer books stored entries through this
    // The interface takes its arguments in another order than the class's own AddMonthUsage, with
    // index and user at the end. The call goes through the base reference so that this form is the
    // one tested.
    usage.AddMonthUsage(4, 2026, true, 0.5, arcor, "anna");
    EXPECT_DOUBLE_EQ(p->GetMonthValue(4, 2026, "anna", arcor), 0.5);
}

// A missing or shortened catalogue must not cost users their entries or booked costs. Entries are
// tied to providers by name, and the index is looked up again because it shifts whenever the
// catalogue changes.
TEST_F(ProviderClassTest, MissingProviderFileKeepsEveryUsersEntries) {
    // a catalogue and entries, stored
    {
        auto p = make();
        p->AddUserProvider("anna", "Flat Plus");
        p->AddUserProvider("bert", "Zeta Net");
        p->AddUserProvider("bert", "Arcor by Call");
        p->AddMonthUsage(3, 2026, "bert", p->IndexOfProvider("Zeta Net"), 9.5, true);
    }
    // The raw bytes are kept so that the later comparison also notices a rewrite that would merely
    // lose or reorder data.
    auto stored = *paths::readFile(dirs.data / "Provider.dat");
    std::filesystem::remove(program / "Provider.ini");
    std::filesystem::remove(program / "UserProv.ini");

    msgs.expect("Kalmora konnte keine Providertarife finden");
    TProviderClass empty(context());
    EXPECT_EQ(empty.ProviderCount(), 0);
    EXPECT_EQ(msgs.shown.at(0).caption, "Kalmora 3.75");
    // Validating against an empty catalogue would find no provider for any entry. It has to leave
    // both the list in memory and the file as they were.
    empty.ValidateUserProviders();
    EXPECT_EQ(empty.UserProviders.size(), 3u);
    EXPECT_EQ(*paths::readFile(dirs.data / "Provider.dat"), stored);

    // a catalogue without Zeta: the entry stays with its history and index -1
    write(program / "Provider.ini", "[PROVIDER]\n1=Flat_Plus,FLAT\n2=Arcor_by_Call,ARCOR\n[FLATWERKTAG]\n"
                                    "1=00:00-23:59/60/0.01\n");
    TProviderClass fewer(context());
    // The catalogue now holds Arcor at 0 and Flat at 1, where Flat was at 4 before. The entries
    // keep their order, so position 1 is bert's Zeta entry, whose name no longer resolves.
    fewer.ValidateUserProviders();
    ASSERT_EQ(fewer.UserProviders.size(), 3u);
    auto* zeta = fewer.UserProviders[1].get();
    EXPECT_EQ(zeta->ProviderName, "Zeta Net");
    EXPECT_EQ(zeta->ProviderIndex, -1);
    EXPECT_EQ(zeta->Years.at(0).MonthCosts[2], 9.5);
    EXPECT_EQ(fewer.UserProviders[0]->ProviderIndex, 1); // re-resolved
    EXPECT_EQ(fewer.UserProviders[2]->ProviderIndex, 0);
    // A further load shows that the unresolved entry was also kept in the file and not only in
    // memory.
    TProviderClass reread(context());
    EXPECT_EQ(reread.UserProviders.size(), 3u);
    EXPECT_EQ(reread.UserProviders[1]->ProviderIndex, -1);

    // a stale entry prices nothing and shows no message
    double total = 1, single = 1, month = -1;
    std::int32_t units = 1, index = -1, freeUsed = 0, freeMid = 0, left = 0, pct = 0, bandIndex = 0;
    std::string name;
    bool limit = false;
    ProviderBandList bands;
    fewer.SelectUserProvider("bert", true, -1);
    // total starts at 1, so the 0 checked below must have been written by the call. It returns
    // true because an entry without a tariff is not treated as an error.
    EXPECT_TRUE(fewer.CalcConnectionCosts("bert", "10032026", "11032026", false, 100, 200, total, single, units, index,
                                          freeUsed, freeMid, 0, -1, left, pct, name, false, month, limit, bands,
                                          bandIndex, false));
    EXPECT_EQ(total, 0);
    EXPECT_EQ(index, -1);
}

// EntryNo is the position in the list of all users, while the number passed to
// GetUserProviderIndex counts within one user. Anna's Alpha entry is therefore EntryNo 2 but her
// number 1.
TEST_F(ProviderClassTest, UserEntryOperations) {
    auto p = make();
    p->AddUserProvider("anna", "Flat Plus");
    p->AddUserProvider("anna", "flat plus"); // already there
    p->AddUserProvider("anna", "");
    p->AddUserProvider("bert", "Alpha");
    p->AddUserProvider("anna", "Alpha");
    EXPECT_EQ(p->UserProviders.size(), 3u);
    EXPECT_EQ(p->CountUserProviders("anna"), 2);
    EXPECT_EQ(p->GetUserProviderIndex("anna", 1), p->IndexOfProvider("Alpha"));
    EXPECT_EQ(p->GetUserProviderIndex("anna", 2), -1);
    EXPECT_EQ(p->UserProviders[2]->EntryNo, 2);
    p->SelectUserProviderByName("anna", true, "Alpha");
    ASSERT_NE(p->CurrentEntry, nullptr);
    // An index of -1 asks only whether the current entry belongs to the user, whichever provider
    // it is for.
    EXPECT_TRUE(p->IsCurrentUserProvider("anna", -1));
    EXPECT_FALSE(p->IsCurrentUserProvider("bert", -1));
    p->DeleteUserProviders("anna");
    // The current entry was one of those deleted, so the pointer has to be reset or it would refer
    // to a destroyed object. The remaining entry is renumbered from 1 to 0.
    EXPECT_EQ(p->CurrentEntry, nullptr);
    EXPECT_EQ(p->UserProviders.size(), 1u);
    EXPECT_EQ(p->UserProviders[0]->EntryNo, 0);
    // Anna no longer has an entry, which reads as no channel bundling, while bert's new entry has
    // it switched on by default.
    EXPECT_FALSE(p->GetChannelBundling("anna", 0));
    EXPECT_TRUE(p->GetChannelBundling("bert", p->IndexOfProvider("Alpha")));
}

// The texts describe the tariff of the current entry at the time of the clock. Channel bundling
// doubles the price per unit from 0.01 to 0.02, and reaching the cost limit replaces the price
// altogether.
TEST_F(ProviderClassTest, TariffTexts) {
    auto p = make();
    const int zeta = p->IndexOfProvider("Zeta Net");
    p->AddUserProvider("anna", "Zeta Net");
    std::string text;
    p->GetTariffText("anna", false, 0, text);
    EXPECT_EQ(text, ""); // no current entry
    p->SelectUserProvider("anna", true, zeta);
    p->GetTariffText("anna", false, 0, text); // 07:45:10 lies in the second band
    EXPECT_EQ(text, "60,00 Sek./0,01 €");
    p->GetTariffText("anna", true, 0, text);
    EXPECT_EQ(text, "60,00 Sek./0,02 €");
    p->GetTariffDetails("anna", true, 0, text);
    // The unit values are printed with four decimals and the connection price with two, so 5.9 /
    // 100 = 0.059 appears as 0,06.
    EXPECT_EQ(text, "60,0000 Sek./0,0200 € (ISDN Kanalbündelung) im 1,0000 Sekundentakt ab der 60,0000 Sekunde "
                    "0,06 € zu Beginn der Verbindung");
    // The limit is NOCOSTS divided by the currency base, 1000 / 100 = 10. Costs equal to it
    // already count as over the limit.
    p->GetTariffText("anna", false, 10, text); // limit 10 reached
    EXPECT_EQ(text, "gebührenfrei");
    p->GetTariffDetails("anna", false, 10, text);
    EXPECT_EQ(text, "gebührenfrei, da Gebührengrenze überschritten.");
}

// The index goes in and comes out by reference, and the call makes the matching entry current as a
// side effect. The return value is false only for the band error here; a user without an entry
// gets true and no charge.
TEST_F(ProviderClassTest, CalcConnectionCostsSelectsTheEntryAndReportsBandErrors) {
    auto p = make();
    const int zeta = p->IndexOfProvider("Zeta Net"), alpha = p->IndexOfProvider("Alpha");
    p->AddUserProvider("anna", "Zeta Net");
    p->AddUserProvider("anna", "Alpha");
    double total = 0, single = 0;
    std::int32_t units = 0, index = zeta, freeUsed = 0, freeMid = 0, left = 0, pct = 0, bandIndex = 0;
    std::string name;
    bool limit = false;
    ProviderBandList bands;
    ASSERT_TRUE(p->CalcConnectionCosts("anna", "10032026", "11032026", false, 36000, 36061, total, single, units,
                                       index, freeUsed, freeMid, 0, -1, left, pct, name, false, -1, limit, bands,
                                       bandIndex, false));
    EXPECT_EQ(p->CurrentEntry, p->FindUserProvider("anna", zeta));
    EXPECT_EQ(units, 2);
    // The call lasts 61 seconds from 10:00:00. The first 60 cost one full unit of 0.01, the last
    // second is charged alone as 0.01 / 60 because TIMING is 1, and 0.059 is added for the
    // connection. That makes the two units checked above.
    EXPECT_NEAR(total, 0.059 + 0.01 + 0.01 / 60, 1e-12);
    EXPECT_EQ(name, "Zeta Net");
    EXPECT_EQ(bands.size(), 2u);
    EXPECT_EQ(bandIndex, 1);

    // Alpha has no weekend bands: a Saturday has no band at the start
    index = alpha;
    msgs.expect("Für den Bereich 23:50:00 - 00:10:00 existiert kein gültiger Provider - Tarifeintrag. "
                "Eintrag wird nicht gespeichert.");
    // 85800 is 23:50:00 and 600 is 00:10:00, so an end below the start means that the call runs
    // past midnight into the second date.
    EXPECT_FALSE(p->CalcConnectionCosts("anna", "14032026", "15032026", false, 85800, 600, total, single, units, index,
                                        freeUsed, freeMid, 0, -1, left, pct, name, false, -1, limit, bands, bandIndex,
                                        false));
    EXPECT_EQ(msgs.shown.back().caption, "Fehler in Tarifstruktur");
    EXPECT_EQ(index, alpha);

    // no entry for the user: true, nothing charged
    index = zeta;
    EXPECT_TRUE(p->CalcConnectionCosts("bert", "10032026", "11032026", false, 36000, 36061, total, single, units,
                                       index, freeUsed, freeMid, 0, -1, left, pct, name, false, -1, limit, bands,
                                       bandIndex, false));
    EXPECT_EQ(total, 0);
    // -99 tells the caller that there is no remaining free time to report, as distinct from a
    // remainder of 0.
    EXPECT_EQ(left, -99);
}

} // namespace
} // namespace kalmora

namespace kalmora {
namespace {

// Sunday is 1 and Saturday 7, the numbering used by the day digits of the free-hours ranges. 0
// stands for a date that cannot be read: too few digits, month 13, day 32 or an empty string.
TEST(ProviderDayOfWeek, DatesWithAndWithoutSeparators) {
    const std::pair<const char*, int> cases[] = {
        {"30121899", 7}, {"31.12.1899", 1}, {"14.12.2026", 2}, {"29022028", 3}, {"01.03.2000", 4},
        {"20.12.2026", 1}, {"1412202", 0},   {"14.13.2026", 0}, {"32.12.2026", 0}, {"", 0}};
    for (const auto& [date, expected] : cases) EXPECT_EQ(ProviderDayOfWeek(date), expected) << date;
}

// Works on the real resource files instead of fixture text, so an edit to a shipped tariff can
// break it. It uses no fixture and leaves the callbacks of the context at their defaults.
TEST(ShippedProviderFiles, LoadCleanlyAndPriceTheReferenceCalls) {
    test::TempDirs dirs;
    test::ScriptedMessages msgs; // any message fails the test
    Helpers helpers(&msgs);
    ProviderContext c;
    c.tools = helpers.tools.get();
    c.programDir = KALMORA_SOURCE_RESOURCES;
    c.dataDir = dirs.data;
    TProviderClass p(c);
    ASSERT_EQ(p.ProviderCount(), 8);
    // Each shipped provider needs both band lists, since a start time without a band makes the
    // costing fail.
    for (int i = 0; i < p.ProviderCount(); ++i) {
        EXPECT_FALSE(p.WeekdayBands[i].empty()) << p.GetProviderName(i);
        EXPECT_FALSE(p.WeekendBands[i].empty()) << p.GetProviderName(i);
    }
    struct Case {
        const char* provider;
        const char* date;
        std::int32_t start, end;
        double expected;
    } cases[] = {
        {"freenet.de Internet-by-Call", "10022004", 36000, 36000 + 2710, 0.059 + 46 * 0.0078},
        {"E-Plus-Online Jedermann", "01102002", 36000, 36061, 7 * 0.002917},
        {"Arcor Internet-by-Call", "01102002", 36000, 36061, 2 * 0.0148},
        {"Planet-Interkom", "01102002", 36000, 36090, 0.032 + 0.032 / 60 * 30},
    };
    for (const auto& k : cases) {
        p.AddUserProvider("anna", k.provider);
        double total = 0, single = 0;
        std::int32_t units = 0, index = p.IndexOfProvider(k.provider), fu = 0, fm = 0, left = 0, pct = 0, bi = 0;
        ASSERT_GE(index, 0) << k.provider;
        std::string name;
        bool limit = false;
        ProviderBandList bands;
        // The second date can be empty because these calls end on the day they start.
        ASSERT_TRUE(p.CalcConnectionCosts("anna", k.date, "", false, k.start, k.end, total, single, units, index, fu,
                                          fm, 0, -1, left, pct, name, false, -1, limit, bands, bi, false));
        EXPECT_NEAR(total, k.expected, 1e-9) << k.provider;
        EXPECT_EQ(name, k.provider);
    }
    int tonline = p.IndexOfProvider("T-Online surftime 30 (umgerechnet)");
    EXPECT_EQ(p.GetGrantedFreeHours(tonline), 30 * 3600);
    // User "x" has no entry, so no share applies and the full fee is returned.
    EXPECT_DOUBLE_EQ(p.GetBaseFee(tonline, "x"), 14.83);
}

} // namespace
} // namespace kalmora

namespace kalmora {
namespace {

// Two programs on one data folder (a folder shared with the group) each keep the users' entries
// in memory and book into "Provider.dat": each booking is applied to what the file holds when it
// is written, so the free time each used comes off, whoever booked last.
TEST_F(ProviderClassTest, TwoProgramsBookingFreeTimeKeepEachOthersBookings) {
    auto first = make();
    // Loaded before either entry exists, so its memory does not hold anna. Its later writes must
    // still leave her entry in the file.
    TProviderClass second(context());
    const int flat = first->IndexOfProvider("Flat Plus");
    first->AddUserProvider("anna", "Flat Plus");
    second.AddUserProvider("bernd", "Flat Plus");
    TProviderClass both(context()); // started after both entries were made: knows them both

    // Books `seconds` of free time in March for `user`, as the end of a connection does.
    const auto book = [&](TProviderClass& p, const std::string& user, std::int32_t seconds, double costs) {
        std::int32_t left = 0;
        // The remaining time comes from the program's own memory and may be out of date. What
        // counts for the file is the change made to it, here the seconds taken off.
        p.GetRemainingFreeTime(3, 2026, user, flat, left, "10032026");
        // The false here and in SetPeriodValue holds back saving, so costs and free time reach the
        // file together in the single write below.
        p.AddMonthUsage(3, 2026, user, flat, costs, false);
        p.SetPeriodValue(3, 2026, user, flat, left - seconds, "10032026", false);
        IProviderMonthUsage& usage = p;
        ASSERT_TRUE(usage.SaveMonthUsage([](const std::filesystem::path& file, paths::FileChange change) {
            return paths::changeSharedFile(file, change);
        }));
    };
    book(*first, "anna", 600, 1.0);
    book(second, "bernd", 900, 2.0);
    book(*first, "anna", 300, 0.5);
    book(second, "bernd", 100, 0.25);
    // The same user's entry booked by two programs: both bookings count.
    book(both, "anna", 200, 0.125);
    book(*first, "anna", 50, 0.0625);

    TProviderClass fresh(context());
    ASSERT_EQ(fresh.UserProviders.size(), 2u);
    std::int32_t left = 0;
    fresh.GetRemainingFreeTime(3, 2026, "anna", flat, left, "10032026");
    EXPECT_EQ(left, 3600 - 600 - 300 - 200 - 50);
    fresh.GetRemainingFreeTime(3, 2026, "bernd", flat, left, "10032026");
    EXPECT_EQ(left, 3600 - 900 - 100);
    // The amounts are sums of powers of two, so 1 + 0.5 + 0.125 + 0.0625 = 1.6875 is exact in
    // floating point.
    EXPECT_DOUBLE_EQ(fresh.GetMonthValue(3, 2026, "anna", flat), 1.6875);
    EXPECT_DOUBLE_EQ(fresh.GetMonthValue(3, 2026, "bernd", flat), 2.25);

    // An entry removed by one program goes; the other's bookings of its own stay.
    second.RemoveUserProvider(second.FindUserProvider("bernd", flat));
    // A write by a program that did not do the removal must not bring the removed entry back.
    book(*first, "anna", 10, 0);
    TProviderClass after(context());
    ASSERT_EQ(after.UserProviders.size(), 1u);
    after.GetRemainingFreeTime(3, 2026, "anna", flat, left, "10032026");
    EXPECT_EQ(left, 3600 - 600 - 300 - 200 - 50 - 10);
}

// One user logged on in two programs on one entry: what the other program booked comes into
// memory with the merge of each write, so that the free time one program metered is not metered
// again by the other, and the month costs it shows are what the file holds.
TEST_F(ProviderClassTest, AProgramWritingProviderDatTakesInWhatAnotherBookedOnTheSameEntry) {
    auto first = make();
    const int flat = first->IndexOfProvider("Flat Plus");
    first->AddUserProvider("anna", "Flat Plus");
    TProviderClass second(context());
    const auto book = [&](TProviderClass& p, std::int32_t seconds, double costs) {
        std::int32_t left = 0;
        p.GetRemainingFreeTime(3, 2026, "anna", flat, left, "10032026");
        p.AddMonthUsage(3, 2026, "anna", flat, costs, false);
        // The remainder stops at 0, so a booking longer than what is left does not store a
        // negative value, which would collide with -1 for a month not yet taken.
        p.SetPeriodValue(3, 2026, "anna", flat, std::max(0, left - seconds), "10032026", false);
        IProviderMonthUsage& usage = p;
        ASSERT_TRUE(usage.SaveMonthUsage([](const std::filesystem::path& file, paths::FileChange change) {
            return paths::changeSharedFile(file, change);
        }));
    };
    const auto leftIn = [&](TProviderClass& p) {
        std::int32_t left = -1;
        p.GetRemainingFreeTime(3, 2026, "anna", flat, left, "10032026");
        return left;
    };
    book(*first, 3000, 1.0);
    // The second program starts from its own 3600 and books 600, which alone would leave 3000. The
    // file stands at 600 after the first booking, so the merged result is 0, and that value has to
    // replace the one in memory.
    book(second, 600, 0.5);
    EXPECT_EQ(leftIn(second), 0) << "the second program meters the first one's free time again";
    EXPECT_DOUBLE_EQ(second.GetMonthValue(3, 2026, "anna", flat), 1.5);
    // Memory taken in is the base of the next write: nothing is booked twice, nothing lost.
    book(second, 0, 0.125);
    // The first program's memory still says 600. Booking 0 seconds changes no free time of its
    // own, yet the merge brings in the 0 from the file. The costs add up to 1 + 0.5 + 0.125 + 0.25
    // = 1.875.
    book(*first, 0, 0.25);
    EXPECT_EQ(leftIn(*first), 0);
    EXPECT_DOUBLE_EQ(first->GetMonthValue(3, 2026, "anna", flat), 1.875);
    // Loading afresh confirms that the file agrees with what both programs now hold in memory.
    TProviderClass fresh(context());
    EXPECT_EQ(leftIn(fresh), 0);
    EXPECT_DOUBLE_EQ(fresh.GetMonthValue(3, 2026, "anna", flat), 1.875);
}

} // namespace
} // namespace kalmora
