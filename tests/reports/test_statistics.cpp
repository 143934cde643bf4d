// The statistics of each view and variant, over period files that the engine wrote, and the
// charts made of them.

#include "engine/test_fileio_fixture.h"

#include <cmath>

// Records are written with designated initializers that name only what a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "reports/StatisticChart.h"
#include "reports/Statistics.h"

namespace kalmora::test {
namespace {

using reports::ChartModel;
using reports::ComputeStatistic;
using reports::StatisticRequest;
using reports::StatisticResult;
using reports::StatView;
using Kind = StatisticResult::Kind;

class NumberBook : public IPhonebook {
public:
    void ReadEntries() override {}
    std::vector<std::string> EntryNames() override { return {"T-Online"}; }
    std::vector<std::string> EntryPhoneNumbers() override { return {"0191011"}; }
    // Looks up the part before " - ", so "0191011 - T-Online" and "0191011" find the same entry.
    // An unknown number gives an empty name, after which the statistic keeps the target's own
    // text.
    std::string EntryNameOfNumber(const std::string& text) override {
        const auto cut = text.find(" - ");
        const std::string number = cut == std::string::npos ? text : text.substr(0, cut);
        ++asked;
        return number == "0191011" ? "T-Online" : "";
    }
    bool EntriesComplete() override { return true; }
    std::string Source() override { return "NetworkManager"; }
    // Number of lookups made, by which a test can show that the phonebook is left alone while
    // provider names are off.
    int asked = 0;
};

class StatisticsTest : public FileIOTest {
protected:
    void SetUp() override {
        FileIOTest::SetUp();
        writeUsers({"Anna", "Bernd"});
        ASSERT_TRUE(io->LoadUsers(3, 2005));
        // The source refers to io and to book, so both must outlive it. As the last member it is
        // destroyed first. The function supplies the CityPlus unit price of 0.5.
        source = std::make_unique<reports::EngineStatisticSource>(*io, &book, [] { return 0.5; });
    }
    // Takes the record by value to fill what a case leaves out: Anna, 15 March 2005, 10:00:00 to
    // 10:01:00. The time is filled only when start and end are both 0, so a connection from 0 to
    // 3600 keeps its start.
    void add(ConnectionValues v) {
        if (v.userName.empty()) v.userName = "Anna";
        if (v.date.empty()) v.date = "15032005";
        if (v.end == 0 && v.start == 0) v.start = 36000, v.end = 36060;
        v.zoneName = "Ort";
        ASSERT_TRUE(io->AddEntry(v, counts, sums));
    }
    // Asks for one statistic of the fixture's records. Unless told otherwise it is Anna on 15
    // March 2005, and a sub-variant of -1 means that none is chosen. User 0 is the entry for all
    // users.
    StatisticResult run(StatView view, int variant, int sub = -1, int user = 1, int month = 3, int day = 15,
                        int year = 2005) {
        StatisticRequest r;
        r.View = view;
        r.Users = {"<Alle Nutzer>", "Anna", "Bernd"};
        r.UserIndex = user;
        r.Year = year;
        r.Month = month;
        r.Day = day;
        r.Variant = variant;
        r.SubVariant = sub;
        r.ProviderNames = providerNames;
        return ComputeStatistic(*source, r);
    }
    TPeriodCounts counts{};
    TPeriodSums sums{};
    NumberBook book;
    // Read by run() at the time of the call, so a test may switch it between two runs.
    bool providerNames = false;
    std::unique_ptr<reports::EngineStatisticSource> source;
};

TEST(ConnectionSeconds, UnitsAndMidnight) {
    struct Case {
        // The end comes first, as in the function's parameters. An end before the start means that
        // midnight was passed: 600 - 85800 + 86400 gives 1200 seconds, which is 20 minutes or a
        // third of an hour.
        int end, start, units;
        double expected;
    } cases[] = {
        {36060, 36000, reports::UnitSeconds, 60},  {36060, 36000, reports::UnitMinutes, 1},
        {36000, 36000, reports::UnitMinutes, 0},   {600, 85800, reports::UnitMinutes, 20},
        {600, 85800, reports::UnitHours, 1.0 / 3}, {600, 85800, reports::UnitNone, 1200},
        // Minutes win over hours when both are asked.
        {3600, 0, reports::UnitHours | reports::UnitMinutes, 60},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(reports::ConnectionSeconds(c.end, c.start, c.units), c.expected, 1e-12) << c.end << " " << c.start;
}

TEST(StatisticGroups, CaseInsensitiveInFirstAppearanceOrder) {
    reports::StatisticGroups g;
    g["0301 Berlin"].ConnectionCount += 1;
    g["Ärger"].ConnectionCount += 1;
    // Finds the first item again and leaves its spelling as it was. The lookup of "ärger" below
    // shows that the folding covers umlauts too, not just ASCII letters.
    g["0301 BERLIN"].ConnectionCount += 1;
    g["ärger"].ConnectionCount += 1;
    g["Zeta"].ConnectionCount += 1;
    // Stops here on a wrong number of groups, since the lines below index the items directly.
    ASSERT_EQ(g.Items().size(), 3u);
    EXPECT_EQ(g.Items()[0].first, "0301 Berlin");
    EXPECT_EQ(g.Items()[0].second.ConnectionCount, 2);
    EXPECT_EQ(g.Items()[1].first, "Ärger");
    EXPECT_EQ(g.Items()[1].second.ConnectionCount, 2);
    EXPECT_EQ(g.Items()[2].first, "Zeta");
}

TEST_F(StatisticsTest, AConnectionOverMidnightCountsWholeInTheSlotOfItsStart) {
    // 31.03. 23:50 to 00:10, plus one on the 2nd of March at 08:00 for a minute.
    add({.date = "31032005", .start = 85800, .end = 600, .units = 3, .charge = 0.36});
    add({.date = "02032005", .start = 28800, .end = 28860, .units = 1, .charge = 0.12});

    // Variant 5 is the connection time; sub-variant 998 gives minutes, 999 hours and 997 seconds.
    // The 21 minutes of March are therefore 0.35 hours or 1260 seconds in the checks below.
    auto year = run(StatView::Year, 5, 998);
    ASSERT_EQ(year.What, Kind::Bars);
    ASSERT_EQ(year.Values.size(), 12u);
    // Slots count from zero, so index 2 is March. In the month view index 30 is the 31st.
    EXPECT_DOUBLE_EQ(year.Values[2], 21); // March: 20 + 1 minutes
    for (int m : {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11}) EXPECT_EQ(year.Values[m], 0) << m;
    EXPECT_NEAR(run(StatView::Year, 5, 999).Values[2], 21.0 / 60, 1e-12);
    EXPECT_DOUBLE_EQ(run(StatView::Year, 5, 997).Values[2], 1260);

    auto month = run(StatView::Month, 5, 998);
    EXPECT_EQ(month.LastDay, 31);
    ASSERT_EQ(month.Values.size(), 31u);
    // All 20 minutes go to the 31st, although half of them fall on the first of April.
    EXPECT_DOUBLE_EQ(month.Values[30], 20);
    EXPECT_DOUBLE_EQ(month.Values[1], 1);

    auto day = run(StatView::Day, 5, 998, 1, 3, 31);
    EXPECT_EQ(day.FirstSlot, 0);
    ASSERT_EQ(day.Values.size(), 24u); // the hours 0 to 23 of the day
    // The start second 85800 divided by 3600 is 23.8, so the connection belongs to hour 23.
    EXPECT_DOUBLE_EQ(day.Values[23], 20);
    // Nothing in the next day's first hour.
    auto next = run(StatView::Day, 4, -1, 1, 4, 1);
    EXPECT_EQ(next.What, Kind::NoData);
}

TEST_F(StatisticsTest, SlotVariantsSumWhatTheirTableNames) {
    // Starts and ends in the same second: it adds its charges, its units and one connection, but
    // no time. Its provider charge therefore leaves the provider seconds below unchanged.
    add({.start = 36000, .end = 36000, .units = 2, .charge = 0.5, .providerCharge = 1.25, .providerUnits = 4});
    add({.start = 37000, .end = 37600, .units = 3, .charge = 0.25});
    // Provider charge 5 without the flag still counts as provider time in the slots.
    add({.start = 40000, .end = 40120, .units = 1, .charge = 0, .providerCharge = 5});
    // Flag 0x20 alone also counts.
    add({.start = 41000, .end = 41060, .flags = cfProviderCharged});

    struct Case {
        int variant, sub;
        // Sums over the four records in the March slot. The phone charges are 0.5 + 0.25, the
        // provider charges 1.25 + 5, and the units 2 + 3 + 1. The provider time of 180 seconds
        // comes from the third record with 120 and the fourth with 60.
        double expected;
    } cases[] = {
        {-1, -1, 0.5 + 1.25 + 0.25 + 5}, {1, -1, 0.75}, {2, -1, 6.25}, {4, -1, 4},
        {5, 998, 10 + 2 + 1},            {5, -1, 13.0 / 60},               {5, 987, 180},
        {11, 501, 6},                    {11, -1, 4}, // no sub-variant: provider units
    };
    for (const auto& c : cases) {
        auto r = run(StatView::Year, c.variant, c.sub);
        ASSERT_EQ(r.What, Kind::Bars) << c.variant;
        EXPECT_NEAR(r.Values[2], c.expected, 1e-9) << c.variant << "/" << c.sub;
    }
    // Both times: two values per slot.
    auto both = run(StatView::Day, 5, 978);
    EXPECT_TRUE(both.BothTimes);
    EXPECT_DOUBLE_EQ(both.Values[10], 10);
    EXPECT_DOUBLE_EQ(both.Values2[10], 0);
    // The third and the fourth record start at 40000 and 41000, both in hour 11, and last 2 and 1
    // minutes. The second series holds the provider time.
    EXPECT_DOUBLE_EQ(both.Values2[11], 3);
}

TEST_F(StatisticsTest, CityPlusCountsOnlyFlaggedRecordsWithUnits) {
    add({.units = 4, .charge = 0.4, .cityPlusUnits = 3, .flags = cfCityPlus});
    add({.units = 2, .charge = 0.2, .cityPlusUnits = 0, .flags = cfCityPlus}); // flag without units
    add({.units = 2, .charge = 0.2, .cityPlusUnits = 5});                      // units without flag
    auto r = run(StatView::Month, 7);
    // Only the first record qualifies: 3 units at the source's price of 0.5 make 1.5 in the slot
    // of the 15th. The 4 ordinary units do not enter the product.
    EXPECT_DOUBLE_EQ(r.Values[14], 3 * 0.5);
}

TEST_F(StatisticsTest, UtilisationIsAnIntegerAverageInTheYearViewOnly) {
    // The records hold the unspent part, the statistic shows the spent one: 50 and 75 percent
    // here, with a mean of 62.5. The year view gives the whole number 62 and the month view keeps
    // the fraction.
    add({.start = 36000, .end = 36060, .unspentPercent = 50});
    add({.start = 40000, .end = 40060, .unspentPercent = 25});
    EXPECT_EQ(run(StatView::Year, 8).Values[2], 62);
    EXPECT_EQ(run(StatView::Month, 8).Values[14], 62.5);
    // A day without records gives 0 and not the result of a division by zero.
    EXPECT_EQ(run(StatView::Month, 8).Values[13], 0);
    // The second record starts in hour 11, so hour 10 holds the first one alone.
    EXPECT_EQ(run(StatView::Day, 8).Values[10], 50);
}

TEST_F(StatisticsTest, FebruarySlotsFollowTheLeapYear) {
    add({.date = "29022004", .units = 1, .charge = 1});
    ASSERT_TRUE(io->LoadUsers(2, 2005));
    add({.date = "28022005", .units = 1, .charge = 2});
    // The arguments after the sub-variant are user, month, day and year. The number of slots must
    // follow the year asked for, as 2004 has a 29th of February and 2005 has not.
    auto leap = run(StatView::Month, 1, -1, 1, 2, 1, 2004);
    EXPECT_EQ(leap.Values.size(), 29u);
    EXPECT_EQ(leap.Values[28], 1);
    auto plain = run(StatView::Month, 1, -1, 1, 2, 1, 2005);
    EXPECT_EQ(plain.Values.size(), 28u);
    EXPECT_EQ(plain.Values[27], 2);
}

TEST_F(StatisticsTest, SharesRoundTheirLabelsHalfToEven) {
    struct Case {
        double p, v;
        // A third gives 33.3 and 66.7, so 33 and 67. The shares 12.5 and 87.5 both lie on a half
        // and go to the even neighbours 12 and 88, which still add up to 100; rounding halves up
        // would give 13 and 88.
        int phoneLabel, providerLabel;
    } cases[] = {{1, 2, 33, 67}, {12.5, 87.5, 12, 88}, {0, 4, 0, 100}};
    // Each case gets a day of its own, so the day view sees just one record. The day needs two
    // digits, because the date text is built without padding.
    int day = 10;
    for (const auto& c : cases) {
        const std::string date = std::to_string(day) + "032005";
        add({.date = date, .charge = c.p, .providerCharge = c.v});
        auto r = run(StatView::Day, 3, -1, 1, 3, day);
        ASSERT_EQ(r.What, Kind::Shares);
        EXPECT_NEAR(r.PhoneSlice, c.p * 100 / (c.p + c.v), 1e-9);
        EXPECT_NEAR(r.PhoneSlice + r.ProviderSlice, 100, 1e-9);
        EXPECT_EQ(r.PhoneLabel, c.phoneLabel);
        EXPECT_EQ(r.ProviderLabel, c.providerLabel);
        // Sub-variant 798 puts the amounts themselves into the slices instead of their
        // percentages.
        auto money = run(StatView::Day, 3, 798, 1, 3, day);
        EXPECT_DOUBLE_EQ(money.PhoneSlice, c.p);
        EXPECT_DOUBLE_EQ(money.ProviderSlice, c.v);
        ++day;
    }
}

TEST_F(StatisticsTest, SharesOfAZeroSumFail) {
    // The record is needed: without one the result would be NoData. With a sum of zero there is no
    // share to work out, and the statistic ends as Failed with a message.
    add({.charge = 0});
    auto r = run(StatView::Year, 3);
    EXPECT_EQ(r.What, Kind::Failed);
    EXPECT_EQ(r.Message, reports::StatisticFailureText);
    auto chart = reports::BuildChartModel(r, {});
    EXPECT_EQ(chart.Title, "");
    EXPECT_FALSE(chart.BarsActive);
}

// A reader that fails: the bars made before the failure stay in the chart, without a title.
TEST_F(StatisticsTest, AFailingReadKeepsTheBarsMadeBeforeIt) {
    add({.date = "15012005", .charge = 1.5});
    add({.date = "15032005", .charge = 0.5});
    add({.date = "15062005", .charge = 4});
    // Hands calls on to the real source and throws when the chosen month is to be read. The year
    // view reads month by month from January, so this number decides how many bars exist by then.
    struct FailingFrom : reports::IStatisticSource {
        reports::IStatisticSource& inner;
        int failingMonth;
        FailingFrom(reports::IStatisticSource& i, int m) : inner(i), failingMonth(m) {}
        void VisitMonth(const std::vector<std::string>& u, int month, int year, int& last,
                        const RecordVisit& visit) override {
            if (month == failingMonth) throw std::runtime_error("unreadable");
            inner.VisitMonth(u, month, year, last, visit);
        }
        void VisitDay(const std::vector<std::string>& u, int d, int m, int y, const RecordVisit& v) override {
            inner.VisitDay(u, d, m, y, v);
        }
        std::vector<std::string> YearSummaries(const std::vector<std::string>& u, int y) override {
            return inner.YearSummaries(u, y);
        }
        std::string CategoryName(std::uint8_t id) override { return inner.CategoryName(id); }
        double CityPlusUnitPrice() override { return inner.CityPlusUnitPrice(); }
        std::string EntryNameOfNumber(const std::string& t) override { return inner.EntryNameOfNumber(t); }
    };
    struct Case {
        int failingMonth;
        // One bar for each month finished before the failure, with 0 for a month without records.
        // Failing in April leaves January, February and March: 1.5, 0 and 0.5.
        std::vector<double> bars; // telephone charges of the months read before the failure
    } cases[] = {{1, {}}, {4, {1.5, 0, 0.5}}, {7, {1.5, 0, 0.5, 0, 0, 4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failingMonth);
        FailingFrom failing(*source, c.failingMonth);
        StatisticRequest r;
        r.View = StatView::Year;
        r.Users = {"<Alle Nutzer>", "Anna"};
        r.UserIndex = 1;
        r.Year = 2005;
        r.Variant = 1;
        // The exception must not leave this call; it becomes a result of kind Failed that still
        // carries the values gathered so far.
        const StatisticResult result = ComputeStatistic(failing, r);
        EXPECT_EQ(result.What, Kind::Failed);
        EXPECT_EQ(result.Values, c.bars);
        const auto chart = reports::BuildChartModel(result, {.UserText = "Anna", .Year = 2005});
        EXPECT_EQ(chart.Title, "");
        // The chart must have as many points as the expected bars before the loop may index both
        // by the same position.
        ASSERT_EQ(chart.Points.size(), c.bars.size());
        for (std::size_t i = 0; i < c.bars.size(); ++i) {
            // The year chart numbers its months from 1, while the values are indexed from 0.
            EXPECT_DOUBLE_EQ(chart.Points[i].X, static_cast<double>(i + 1));
            EXPECT_DOUBLE_EQ(chart.Points[i].Y, c.bars[i]);
        }
    }
}

TEST_F(StatisticsTest, TargetsGroupByNameWithoutCaseAndByDialUpEntry) {
    add({.start = 100, .end = 160, .target = "Mama"});
    add({.start = 200, .end = 320, .target = "MAMA"});
    add({.start = 300, .end = 360, .target = ""});
    add({.start = 400, .end = 460, .target = "0191011"});
    add({.start = 500, .end = 560, .target = "0191011 - T-Online"});
    // Variant 6 without a sub-variant counts connections; 897 below adds up their minutes.
    auto count = run(StatView::Day, 6);
    using G = std::vector<std::pair<std::string, double>>;
    // "MAMA" joins the group under its first spelling, and an empty target is listed as
    // "unbekannt". Without provider names the two texts with the number 0191011 stay apart.
    EXPECT_EQ(count.Groups, (G{{"Mama", 2}, {"unbekannt", 1}, {"0191011", 1}, {"0191011 - T-Online", 1}}));
    EXPECT_EQ(book.asked, 0);
    providerNames = true;
    auto minutes = run(StatView::Day, 6, 897);
    // Mama has 1 + 2 minutes. Both number texts now resolve to the same phonebook name and share
    // one group with 1 + 1 minutes. "Mama" is not in the phonebook and keeps its own name.
    EXPECT_EQ(minutes.Groups, (G{{"Mama", 3}, {"unbekannt", 1}, {"T-Online", 2}}));
    EXPECT_EQ(minutes.TimeUnit, reports::UnitMinutes);
}

TEST_F(StatisticsTest, CategoriesNameTheirGroupsAndCountProviderTimeOnlyWithTheFlag) {
    TCategory work{};
    work.id = 3;
    work.Name = "Arbeit";
    io->Categories.Add(work);
    // An hour with a provider charge but without the flag. It adds 5 to the provider charges and
    // nothing to the provider time, unlike in the slot variants, where a charge is enough.
    add({.start = 0, .end = 3600, .charge = 1, .providerCharge = 5, .categoryId = 3});
    add({.start = 7200, .end = 9000, .charge = 2, .flags = cfProviderCharged, .categoryId = 0});
    add({.start = 9000, .end = 9000, .charge = 4, .providerCharge = 1, .categoryId = 3});
    struct Case {
        StatView view;
        int sub;
        // Expected values of category 3 and of the records without a category. Sub-variant 694
        // adds 696 and 695: for "ohne" that is 0.5 + 0.5 hours, as its flagged half hour counts as
        // both. The year view gives hours, the month and day views minutes, hence 60 and 60.
        double arbeit, ohne;
    } cases[] = {
        {StatView::Year, 699, 5, 2},  {StatView::Year, 698, 6, 0},     {StatView::Year, 697, 11, 2},
        {StatView::Year, 696, 1, 0.5}, {StatView::Year, 695, 0, 0.5},  {StatView::Year, 694, 1, 1},
        {StatView::Month, 696, 60, 30}, {StatView::Day, 694, 60, 60},  {StatView::Month, 693, 2, 1},
    };
    for (const auto& c : cases) {
        auto r = run(c.view, 10, c.sub);
        ASSERT_EQ(r.Groups.size(), 2u);
        EXPECT_EQ(r.Groups[0].first, "Arbeit");
        EXPECT_EQ(r.Groups[1].first, "ohne Kategorie");
        EXPECT_NEAR(r.Groups[0].second, c.arbeit, 1e-9) << c.sub;
        EXPECT_NEAR(r.Groups[1].second, c.ohne, 1e-9) << c.sub;
    }
}

TEST_F(StatisticsTest, UsersAreItemsOfTheListAndEveryUserIsItemZero) {
    add({.userName = "Anna", .start = 100, .end = 160, .charge = 1});
    add({.userName = "Bernd", .start = 50, .end = 110, .charge = 2});
    // Both records start within the first hour, so slot 0 holds 1 + 2 for all users and 2 for
    // Bernd alone.
    EXPECT_EQ(run(StatView::Day, 1, -1, 0).Values[0], 3);
    EXPECT_EQ(run(StatView::Day, 1, -1, 2).Values[0], 2);
    // Every user's records in start order, user after user for the same moment.
    providerNames = false;
    // Bernd's record is stored before Anna's with the same start. The result must still list
    // Anna's "a" first, which shows that the user list settles a tie and not the order of writing.
    add({.userName = "Bernd", .start = 100, .end = 160, .target = "b"});
    add({.userName = "Anna", .start = 100, .end = 160, .target = "a"});
    auto targets = run(StatView::Day, 6, -1, 0);
    ASSERT_EQ(targets.Groups.size(), 3u);
    EXPECT_EQ(targets.Groups[0].first, "unbekannt"); // Bernd at 50
    EXPECT_EQ(targets.Groups[1].first, "a");
    EXPECT_EQ(targets.Groups[2].first, "b");
}

TEST_F(StatisticsTest, OneReadOfEachFileGivesTheEngineReadersRecordsAndOrder) {
    // Billing periods from the 15th: the calendar month lies in two period files.
    ini.Periods.clear();
    for (int m = 1; m <= 12; ++m) {
        const int prev = m == 1 ? 12 : m - 1;
        // Day and month without a year: period 3 runs from "1502" to "1403", and period 1 starts
        // at "1512" in the year before.
        ini.Periods.push_back({"15" + std::string(prev < 10 ? "0" : "") + std::to_string(prev),
                               "14" + std::string(m < 10 ? "0" : "") + std::to_string(m)});
    }
    // The users are loaded again after the periods have changed.
    ASSERT_TRUE(io->LoadUsers(3, 2005));
    int start = 100;
    // The dates lie on both sides of the period boundary and just outside March. 28 February
    // shares a period with early March, and 1 April with late March, so reading whole files is not
    // enough and the calendar month must still be filtered. Carla's records are there to be left
    // out.
    for (const char* date : {"20032005", "02032005", "14032005", "15032005", "31032005", "01042005", "28022005"})
        for (const char* user : {"Bernd", "Anna", "Carla"}) add({.userName = user, .date = date, .start = start += 7});
    add({.userName = "Anna", .date = "20032005", .start = 100, .target = "same moment"});
    add({.userName = "Bernd", .date = "20032005", .start = 100, .target = "same moment"});

    const std::vector<std::string> users = {"Anna", "Bernd"};
    for (StatView view : {StatView::Month, StatView::Day}) {
        TFileIO::TEntryList list;
        int days = 0;
        for (std::size_t i = 0; i < users.size(); ++i) {
            if (view == StatView::Month) {
                // The last argument is true for the first user only; the records of the next user
                // are then added to the same list.
                ASSERT_TRUE(io->CollectEntriesForMonth(users[i], 3, 2005, list, days, i == 0));
            } else {
                ASSERT_TRUE(io->CollectPeriodRangeEntries(users[i], 20, 3, 2005, list, i == 0));
                // The day reader needs this sort to bring the users' records into one order. The
                // month branch is compared as it was collected.
                list.Sort();
            }
        }
        std::vector<std::string> expected;
        for (int i = 0; i < list.Count(); ++i) {
            ConstConnView c(list.Objects(i)->record);
            expected.push_back(c.UserName() + " " + c.Date() + " " + std::to_string(c.Start()));
        }
        std::vector<std::string> seen;
        auto note = [&](const TConnectionRecord& r) {
            ConstConnView c(r);
            seen.push_back(c.UserName() + " " + c.Date() + " " + std::to_string(c.Start()));
        };
        if (view == StatView::Month) {
            source->VisitMonth(users, 3, 2005, days, note);
            EXPECT_EQ(days, 31);
            // Five of the seven dates lie in March, which makes ten records for Anna and Bernd,
            // and the two of the same moment make twelve.
            EXPECT_EQ(seen.size(), 12u);
        } else {
            source->VisitDay(users, 20, 3, 2005, note);
            // The 20th has one record per user from the loop and one each of the same moment.
            EXPECT_EQ(seen.size(), 4u);
        }
        // Ends the run before the next view starts its own.
        source->EndRun();
        // Compares the order as well as the content, since both lists were filled in the order of
        // visiting.
        EXPECT_EQ(seen, expected);
    }
}

// A table source that counts its calls.
class TableSource : public reports::IStatisticSource {
public:
    // Given to the visitor as they are, whatever user, month or day is asked for. This lets a test
    // offer records that a real source would have filtered.
    std::vector<TConnectionRecord> records;
    // Counts the reading calls only; names and prices are answered without being counted.
    int calls = 0;
    void VisitMonth(const std::vector<std::string>&, int, int, int& lastDay, const RecordVisit& visit) override {
        ++calls;
        // The source reports the month's length through this reference, here a fixed 31 days.
        lastDay = 31;
        for (const auto& r : records) visit(r);
    }
    void VisitDay(const std::vector<std::string>&, int, int, int, const RecordVisit& visit) override {
        ++calls;
        for (const auto& r : records) visit(r);
    }
    std::vector<std::string> YearSummaries(const std::vector<std::string>&, int) override {
        ++calls;
        return {};
    }
    std::string CategoryName(std::uint8_t) override { return ""; }
    double CityPlusUnitPrice() override { return 0; }
    std::string EntryNameOfNumber(const std::string&) override { return ""; }
};

TEST(StatisticsTable, EveryUserWithoutUsersCallsNoReader) {
    TableSource src;
    for (StatView view : {StatView::Year, StatView::Month, StatView::Day}) {
        // Variant 1 needs connection records and 9 the yearly budget summaries, so the two cover
        // different readers and different titles for an empty chart.
        for (int variant : {1, 9}) {
            StatisticRequest r;
            r.View = view;
            // The entry for all users stands alone, so it resolves to an empty list of users and
            // there is nothing to read.
            r.Users = {"<Alle Nutzer>"};
            r.Variant = variant;
            r.Year = 2005;
            auto result = ComputeStatistic(src, r);
            EXPECT_EQ(result.What, Kind::NoData);
            reports::ChartTexts texts;
            EXPECT_EQ(reports::BuildChartModel(result, texts).Title,
                      variant == 9 ? reports::NoBudgetTitle : reports::NoConnectionsTitle);
        }
    }
    EXPECT_EQ(src.calls, 0);
}

TEST(StatisticsTable, RecordsOutsideTheSlotTableAreSkipped) {
    TableSource src;
    // Builds a record directly, without the engine's files, so that impossible days and seconds
    // can be offered.
    auto rec = [](const char* date, int start) {
        ConnectionValues v;
        v.userName = "Anna";
        v.date = date;
        v.start = start;
        v.end = start + 60;
        v.charge = 1;
        return BuildConnectionRecord(v);
    };
    src.records = {rec("15032005", 90000), rec("15032005", -5), rec("45032005", 100), rec("00032005", 100),
                   rec("xx032005", 100), rec("15032005", 3600)};
    StatisticRequest r;
    r.Users = {"<Alle Nutzer>", "Anna"};
    r.UserIndex = 1;
    r.Year = 2005;
    r.Month = 3;
    r.Variant = 4;
    r.View = StatView::Day;
    auto day = ComputeStatistic(src, r);
    double total = 0;
    for (double v : day.Values) total += v;
    // Four of the six records remain. The day view sorts by start second and does not look at the
    // date, so even day 45 counts here.
    EXPECT_EQ(total, 4); // the start seconds 90000 and -5 lie outside the day
    // Three records start at second 100. The start -5 must be turned away before the division, as
    // -5 / 3600 is 0 in C++ and would land in this slot.
    EXPECT_EQ(day.Values[0], 3);
    EXPECT_EQ(day.Values[1], 1);
    r.View = StatView::Month;
    auto month = ComputeStatistic(src, r);
    total = 0;
    for (double v : month.Values) total += v;
    // The month view is the reverse: it looks at the day only, so the three records of the 15th
    // count, the starts 90000 and -5 among them.
    EXPECT_EQ(total, 3); // days 45, 00 and "xx" lie outside the month
}

TEST_F(StatisticsTest, BudgetUseIsOnePointPerPeriodUserAfterUser) {
    std::array<double, 12> budgets{}, used{};
    budgets[0] = 50;
    used[0] = 12.5;
    budgets[2] = 10;
    used[2] = 15;
    ASSERT_TRUE(io->WriteBudgets(3, 2005, "Anna", &budgets, &used, nullptr));
    auto r = run(StatView::Year, 9);
    ASSERT_EQ(r.What, Kind::Bars);
    // Use in percent of the budget: 12.5 of 50 is 25, and 15 of 10 is 150, which is not cut off at
    // 100. A period without a budget gives 0.
    EXPECT_EQ(r.Values, (std::vector<double>{25, 0, 150, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(run(StatView::Year, 9, -1, 2).What, Kind::NoData); // Bernd has no budget
    // Bernd adds no points because he has no budget, so all users together still give Anna's 12.
    EXPECT_EQ(run(StatView::Year, 9, -1, 0).Values.size(), 12u);
    // Budgets are evaluated in the year view only.
    EXPECT_EQ(run(StatView::Month, 9).What, Kind::NoData);
    auto chart = reports::BuildChartModel(r, {.UserText = "Anna", .Year = 2005});
    ASSERT_EQ(chart.Points.size(), 12u);
    EXPECT_EQ(chart.Points[2].X, 3);
    EXPECT_EQ(chart.Points[2].Y, 150);
    EXPECT_EQ(chart.Points[2].Color, reports::chartcolor::Green);
    EXPECT_EQ(chart.BarValueFormat, "#,##0%");
}

// ---- charts ----------------------------------------------------------------------------------

TEST_F(StatisticsTest, ChartTitlesNameViewVariantPeriodAndUser) {
    // One record is enough to give each view data; without it the title would be the one for no
    // connections.
    add({.units = 1, .charge = 1});
    reports::ChartTexts texts{.UserText = "Nutzer1", .MonthName = "März", .DateText = "15.03.2005", .Year = 2005};
    EXPECT_EQ(reports::BuildChartModel(run(StatView::Year, 1), texts).Title,
              "Jahresübersicht Telefongebühren Januar 2005 - Dezember 2005 für Nutzer Nutzer1");
    EXPECT_EQ(reports::BuildChartModel(run(StatView::Month, 1), texts).Title,
              "Monatsübersicht Gebühren März 2005 für Nutzer Nutzer1");
    EXPECT_EQ(reports::BuildChartModel(run(StatView::Day, 10, 695), texts).Title,
              "Tagesübersicht Verteilung Verbindungszeit Provider 15.03.2005 für Nutzer Nutzer1");
    // The user text goes into the title as it stands, angle brackets included. It does not come
    // from the user index of the request.
    texts.UserText = "<Alle Nutzer>";
    EXPECT_EQ(reports::BuildChartModel(run(StatView::Year, 5, 977, 0), texts).Title,
              "Jahresübersicht Verbindungszeit Januar 2005 - Dezember 2005 für Nutzer <Alle Nutzer>");

    struct Prefix {
        StatView view;
        int variant, sub;
        // The prefix ends in a blank so that the period can follow. In the year view it already
        // holds "Januar", and variant 9 has no prefix in the month view.
        const char* text;
    } prefixes[] = {
        {StatView::Year, -1, -1, "Jahresübersicht Gesamtverbindungsgebühren Januar "},
        {StatView::Month, 5, 988, "Monatsübersicht Verbindungszeit Provider "},
        {StatView::Day, 5, -1, "Tagesübersicht Verbindungszeit Telefon "},
        {StatView::Year, 8, -1, "Jahresübersicht øTE-Ausnutzung Januar "},
        {StatView::Month, 9, -1, ""},
        {StatView::Day, 11, 501, "Tagesübersicht Telefontarifeinheiten "},
        {StatView::Year, 11, -1, "Jahresübersicht Providertarifeinheiten Januar "},
        {StatView::Month, 10, -1, "Monatsübersicht Verteilung Telefongebühren "},
        {StatView::Year, 3, 798, "Jahresübersicht Anteile Telefon/Provider Januar "},
    };
    for (const auto& p : prefixes) EXPECT_EQ(reports::ChartTitlePrefix(p.view, p.variant, p.sub), p.text);
}

TEST(StatisticChart, CurrencyFormatsAndValueTexts) {
    LocaleFormats de;
    EXPECT_EQ(reports::CurrencyValueFormat("#,##0.00", de), "#,##0.00 €");
    LocaleFormats before = de;
    // Format 2 puts the sign in front with a blank, format 0 in front without one. The German
    // default has it behind with a blank.
    before.CurrencyFormat = 2;
    EXPECT_EQ(reports::CurrencyValueFormat("#,##0.00", before), "€ #,##0.00");
    before.CurrencyFormat = 0;
    before.CurrencyString = "$";
    EXPECT_EQ(reports::CurrencyValueFormat("#,##0.00", before), "$#,##0.00");

    struct Case {
        const char* pattern;
        // The value is written as it is, also for percent: 62.5 becomes "63%" and not 6250. Halves
        // are rounded away from zero here, so 2.25 gives "2,3", unlike the share labels, which go
        // to the even number. The pattern's comma and dot are replaced by the locale's separators.
        double value;
        const char* text;
    } cases[] = {
        {"#,##0.00 €", 1234.565, "1.234,57 €"}, {"#,##0", 1234567.4, "1.234.567"}, {"#,##0%", 62.5, "63%"},
        {"#,##0 h", 0.333, "0 h"},              {"#,##0 min", 20, "20 min"},     {"€ #,##0.00", -2, "€ -2,00"},
        {"#,##0 s", 86400, "86.400 s"},         {"0.0", 2.25, "2,3"},
    };
    for (const auto& c : cases) EXPECT_EQ(reports::FormatChartValue(c.pattern, c.value, de), c.text) << c.pattern;
    EXPECT_EQ(reports::CurrencyAmountText(de, 3.5), "3,50 €");
}

TEST(StatisticChart, AxisTicksStepEvenlyInTheValueFormat) {
    LocaleFormats de;
    struct Case {
        // The highest value shown. The axis starts at 0 and its last tick reaches this value or
        // passes it: 62 gets steps of 20 up to 80. The step must also be wide enough for the
        // format, so that two ticks do not share a label.
        double top;
        const char* pattern;
        std::vector<std::string> labels;
    } cases[] = {
        {54875.4, "#,##0.00 €", {"0,00 €", "20.000,00 €", "40.000,00 €", "60.000,00 €", "80.000,00 €"}},
        {1.5, "#,##0.00 €", {"0,00 €", "0,50 €", "1,00 €", "1,50 €", "2,00 €"}},
        {3, "#,##0", {"0", "1", "2", "3", "4"}},
        {1234567, "#,##0", {"0", "500.000", "1.000.000", "1.500.000"}},
        {0.333, "#,##0", {"0", "1"}}, // a third of an hour: whole hours, never "0" twice
        {62, "#,##0%", {"0%", "20%", "40%", "60%", "80%"}},
        {0, "#,##0", {"0", "1", "2"}}, // no values: an axis all the same
    };
    for (const auto& c : cases) {
        std::vector<std::string> labels;
        // Lies below the first tick at 0, so the same strict comparison works for each tick.
        double last = -1;
        for (const auto& t : reports::ValueAxisTicks(c.top, c.pattern, de)) {
            labels.push_back(t.Label);
            EXPECT_GT(t.Value, last) << c.pattern;
            last = t.Value;
        }
        EXPECT_EQ(labels, c.labels) << c.top << " " << c.pattern;
        EXPECT_GE(last, c.top) << c.top;
    }
}

TEST(StatisticChart, LongTitlesBreakAtBlanksIntoLinesThatFit) {
    // One unit per character.
    auto measure = [](const std::string& t) { return static_cast<double>(t.size()); };
    using Lines = std::vector<std::string>;
    EXPECT_EQ(reports::WrapTitle("Jahresübersicht Telefongebühren", 100, measure), Lines{"Jahresübersicht Telefongebühren"});
    // A line may be exactly as wide as the limit: "aa bb" measures 5.
    EXPECT_EQ(reports::WrapTitle("aa bb cc dd", 5, measure), (Lines{"aa bb", "cc dd"}));
    // A word wider than the limit is not split; it stands alone on a line that is too long.
    EXPECT_EQ(reports::WrapTitle("aa bbbbbbbb cc", 5, measure), (Lines{"aa", "bbbbbbbb", "cc"}));
    // The measure counts bytes, and "ü" has two in UTF-8, so "für Nutzer" is 11 wide and just
    // fits.
    EXPECT_EQ(reports::WrapTitle("für Nutzer <Alle Nutzer>", 11, measure), (Lines{"für Nutzer", "<Alle", "Nutzer>"}));
    EXPECT_TRUE(reports::WrapTitle("", 5, measure).empty());
}

TEST_F(StatisticsTest, ChartPointsColoursLegendAndRanges) {
    // Without records: the title alone, and the month and day ranges even so.
    auto emptyMonth = reports::BuildChartModel(run(StatView::Month, 1, -1, 1, 4), {});
    EXPECT_EQ(emptyMonth.Title, reports::NoConnectionsTitle);
    EXPECT_TRUE(emptyMonth.Points.empty());
    EXPECT_TRUE(emptyMonth.SetsBottomRange);
    // April has 30 days, and the range must be known although there is no record to draw.
    EXPECT_EQ(emptyMonth.BottomMax, 30);
    auto emptyDay = reports::BuildChartModel(run(StatView::Day, 4), {});
    EXPECT_EQ(emptyDay.BottomMin, 0);
    EXPECT_EQ(emptyDay.BottomMax, 23);
    EXPECT_FALSE(reports::BuildChartModel(run(StatView::Day, 10), {}).SetsBottomRange);

    // Starts in hour 1 and lasts two minutes, so the second point is the filled one in the day
    // charts. The charges 1.50 and 0.50 give shares of 75 and 25 percent.
    add({.start = 3600, .end = 3720, .units = 2, .charge = 1.5, .providerCharge = 0.5, .target = "x"});
    struct Case {
        int variant, sub;
        // Bars and a legend exclude each other here. The shares of variant 3 have neither, as
        // their slices carry labels of their own.
        bool bars, legend;
        std::uint32_t colour;
        const char* axis;
        const char* format;
    } cases[] = {
        {-1, -1, true, false, reports::chartcolor::Yellow, "Verbindungsgebühren", "#,##0.00 €"},
        {1, -1, true, false, reports::chartcolor::Fuchsia, "Telefongebühren", "#,##0.00 €"},
        {2, -1, true, false, reports::chartcolor::Blue, "Providergebühren", "#,##0.00 €"},
        {4, -1, true, false, reports::chartcolor::Red, "Anzahl Verbindungen", "#,##0"},
        {5, 999, true, false, reports::chartcolor::Fuchsia, "Verbindungszeit in Stunden", "#,##0"},
        {5, 987, true, false, reports::chartcolor::Blue, "Verbindungszeit in Sekunden", "#,##0"},
        {7, -1, true, false, reports::chartcolor::Fuchsia, "Angefallene Telefongebühren - CityPlus", "#,##0.00 €"},
        {8, -1, true, false, reports::chartcolor::Lime, "Tarifeinheitenausnutzung in %", "#,##0%"},
        {11, 502, true, false, reports::chartcolor::Blue, "Anzahl Provider-TEs", "#,##0"},
        {3, -1, false, false, 0, "", ""},
        {6, -1, false, true, 0, "", ""},
        {10, -1, false, true, 0, "", ""},
    };
    for (const auto& c : cases) {
        ChartModel m = reports::BuildChartModel(run(StatView::Day, c.variant, c.sub), {});
        EXPECT_EQ(m.BarsActive, c.bars) << c.variant;
        EXPECT_EQ(m.ZoomAllowed, c.bars) << c.variant;
        EXPECT_EQ(m.LegendVisible, c.legend) << c.variant;
        EXPECT_EQ(m.LeftAxisTitle, c.axis) << c.variant;
        EXPECT_EQ(m.BarValueFormat, c.format) << c.variant;
        if (c.bars) {
            // The empty hours get points too, and each point's index is its hour. Without this
            // check the index 1 below could miss.
            ASSERT_EQ(m.Points.size(), 24u) << c.variant;
            EXPECT_EQ(m.Points.back().X, 23) << c.variant;
            EXPECT_EQ(m.BottomMax, 23) << c.variant;
            EXPECT_EQ(m.Points[1].X, 1);
            EXPECT_EQ(m.Points[1].Color, c.colour) << c.variant;
        }
    }
    auto both = reports::BuildChartModel(run(StatView::Day, 5, 977), {});
    EXPECT_EQ(both.BarSets, 2);
    // The bars of one hour stand next to each other, so the index is twice the hour plus the set:
    // points 2 and 3 are both hour 1.
    ASSERT_EQ(both.Points.size(), 48u); // two bars for each of the 24 hours
    EXPECT_EQ(both.Points[2].X, 1);
    EXPECT_EQ(both.Points[2].Set, 0);
    EXPECT_EQ(both.Points[3].X, 1);
    EXPECT_EQ(both.Points[3].Set, 1);
    EXPECT_EQ(both.Points[3].Color, reports::chartcolor::Blue);

    auto shares = reports::BuildChartModel(run(StatView::Day, 3), {});
    ASSERT_EQ(shares.Slices.size(), 2u);
    EXPECT_EQ(shares.Slices[0].Label, "Telefongebühren 75 %");
    EXPECT_EQ(shares.Slices[1].Label, "Providergebühren 25 %");
    EXPECT_TRUE(shares.KeepPieValueFormat);
    auto money = reports::BuildChartModel(run(StatView::Day, 3, 798), {});
    EXPECT_EQ(money.Slices[0].Label, "Telefongebühren 1,50 €");
    EXPECT_EQ(money.Slices[1].Color, reports::chartcolor::Blue);

    struct Pie {
        StatView view;
        int variant, sub;
        // The unit follows the sub-variant and, for the categories, also the view: hours for the
        // year, minutes for the month. Counts have no unit and amounts take the currency.
        const char* format;
    } pies[] = {{StatView::Day, 6, 899, "#,##0"},       {StatView::Day, 6, 898, "#,##0 h"},
                {StatView::Day, 6, 897, "#,##0 m"},     {StatView::Day, 6, 896, "#,##0 s"},
                {StatView::Year, 10, 694, "#,##0 h"},   {StatView::Month, 10, 695, "#,##0 min"},
                {StatView::Day, 10, 693, "#,##0"},      {StatView::Day, 10, 697, "#,##0.00 €"}};
    for (const auto& p : pies) {
        auto m = reports::BuildChartModel(run(p.view, p.variant, p.sub), {});
        EXPECT_EQ(m.PieValueFormat, p.format) << p.sub;
        // The single record makes a single group, whose slice leaves its colour to the chart
        // instead of naming one.
        ASSERT_EQ(m.Slices.size(), 1u);
        EXPECT_TRUE(m.Slices[0].AutoColor);
    }
}

} // namespace
} // namespace kalmora::test
