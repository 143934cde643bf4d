// Connection totals per period, year and day; the provider's online time of a day; the budget
// percentages of a year; the evaluation lists; deleting a year; the year-record accessors.

#include "test_fileio_fixture.h"

#include <map>

namespace kalmora::test {
namespace {

// A provider catalogue: index 0 is "Alpha", 1 is "Beta"; the timing answers are set by the test.
struct FakeCatalogue {
    // GetTaktInfo hands these two back whatever provider index and time it is asked for, so one
    // test case works with a single tariff. With both at 0 the expected online times are plain
    // seconds.
    double timing = 0, unitLength = 0;
    std::map<int, double> monthValues; // month -> booked provider charges of every provider
    // Mutable because GetMonthValue is const but still has to record the user name of each call
    // for the tests to check.
    mutable std::vector<std::string> monthUsers;
    // The expectations tie the query to index -1 and the year 2005, so a test that makes io ask
    // for another year fails here. A month without an entry in the map counts as 0.
    double GetMonthValue(int month, int year, const std::string& user, int index) const {
        monthUsers.push_back(user);
        EXPECT_EQ(index, -1);
        EXPECT_EQ(year, 2005);
        auto it = monthValues.find(month);
        return it == monthValues.end() ? 0 : it->second;
    }
    // The comparison is exact. Any other name, the empty one included, gives -1, and add() stores
    // that index with the entry.
    int IndexOfProvider(const std::string& name) const { return name == "Alpha" ? 0 : name == "Beta" ? 1 : -1; }
    void GetTaktInfo(int, double, double& t, double& u) const {
        t = timing;
        u = unitLength;
    }
};

class TotalsTest : public FileIOTest {
protected:
    // The order of the three names matters: the tests index the year records by position, with 0
    // for Anna, 1 for Bernd and 2 for Carl.
    void SetUp() override {
        FileIOTest::SetUp();
        writeUsers({"Anna", "Bernd", "Carl"});
        io->ProviderQueries = &queries;
    }

    // Start and end are seconds of the day. An end below the start means the connection ran over
    // midnight: 86000 to 400 is 400 s up to 86400 plus 400 s after it, 800 s in all. The defaults
    // let a test name only the fields it is about.
    struct Entry {
        std::string user, date;
        std::int32_t start, end;
        double charge = 0, providerCharge = 0;
        std::int32_t units = 0;
        std::string provider = {};
        std::uint8_t flags = 0;
    };
    // Writes the entry through AddEntry, so the period file and the year record come about as in
    // real use. The counts and sums it hands back are dropped here. A failed ASSERT_TRUE leaves
    // only this helper, so the calling test goes on; the message therefore names the user and
    // date.
    void add(const Entry& e) {
        ConnectionValues v;
        v.userName = e.user;
        v.date = e.date;
        v.start = e.start;
        v.end = e.end;
        v.charge = e.charge;
        v.providerCharge = e.providerCharge;
        v.units = e.units;
        v.providerName = e.provider;
        v.providerIndex = queries.IndexOfProvider(e.provider);
        v.flags = e.flags;
        TPeriodCounts counts{};
        TPeriodSums sums{};
        ASSERT_TRUE(io->AddEntry(v, counts, sums)) << e.user << " " << e.date;
    }
    // Keys of a collected list, with the users of the entries.
    static std::vector<std::string> keys(const TFileIO::TEntryList& list) {
        // A key is year, month and day followed by the start time, so 7200 s on 02.03.2005 gives
        // "2005030202:00:00" and text order is time order. The user name is taken from the record,
        // which shows whose entry sits under the key.
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e.Key + " " + Conn(e.Object->record).UserName());
        return out;
    }
    // Billing periods starting on the 5th: period n runs from 05.n to 04.(n+1).
    void periodsFromTheFifth() {
        // Each pair holds the first and last day as day and month, without a year. The remainder
        // wraps the end of period 12 into January: 12 % 12 + 1 = 1, which gives "0401".
        ini.Periods.clear();
        for (int m = 1; m <= 12; ++m)
            ini.Periods.push_back({"05" + THelpToolsClass::IntToStr2(m), "04" + THelpToolsClass::IntToStr2(m % 12 + 1)});
        // Must follow the change of the periods, so that nothing cached under the former limits
        // answers afterwards.
        io->InvalidateCaches();
    }

    FakeCatalogue catalogue;
    // Declared after catalogue because members are initialised in that order. The tests change
    // catalogue later and expect the new answers, so this object has to refer to it and not hold a
    // copy.
    TFileIO::ProviderQueriesOf<FakeCatalogue> queries{catalogue};
};

using Strings = std::vector<std::string>;

// ---- totals ------------------------------------------------------------------------------------

TEST_F(TotalsTest, PeriodAndYearTotalsOverSeveralUsersAndPeriods) {
    add({"Anna", "10032005", 36000, 36600, 1.25, 0.50, 5});  // 600 s
    add({"Anna", "20032005", 86000, 400, 2.00, 0.00, 8});    // over midnight: 800 s
    add({"Anna", "02042005", 1000, 1100, 0.75, 0.25, 2});    // 100 s, period 4
    add({"Bernd", "10032005", 3600, 7200, 9.00, 1.00, 40});  // another user, same period file
    // The booked charges add up to 0.75, and Anna's own entries carry 0.50 + 0.25 = 0.75 too. A
    // year total that counted both would come to 1.50.
    catalogue.monthValues = {{3, 0.5}, {4, 0.25}};

    TPeriodCounts counts{};
    TPeriodSums sums{};
    ASSERT_TRUE(io->GetPeriodTotals(3, 2005, "Anna", counts, sums));
    // The arrays start at 0, so index 2 is period 3, with charges of 1.25 + 2.00 = 3.25. Asking
    // for period 3 fills the other periods of the year as well, which is why index 3 can be
    // checked for period 4.
    EXPECT_EQ(counts[2], 2);
    EXPECT_DOUBLE_EQ(sums[2], 3.25);
    EXPECT_EQ(counts[3], 1);
    EXPECT_DOUBLE_EQ(sums[3], 0.75);
    // The arrays still hold Anna's figures. Bernd has nothing in period 4, so its count must be
    // overwritten from 1 to 0.
    ASSERT_TRUE(io->GetPeriodTotals(3, 2005, "Bernd", counts, sums));
    EXPECT_EQ(counts[2], 1);
    EXPECT_EQ(counts[3], 0);

    std::int64_t durations = -1, units = -1;
    ASSERT_TRUE(io->GetPeriodState(3, 2005, "Anna", counts, sums, durations, units));
    EXPECT_EQ(counts[2], 2);
    // Durations and units cover just the period asked for: 5 + 8 = 13 units, without the 100 s and
    // 2 units of period 4, although counts and sums span the year.
    EXPECT_EQ(durations, 600 + 800);
    EXPECT_EQ(units, 13);

    std::int32_t entries = 0;
    double charges = 0, providerCharges = 0;
    ASSERT_TRUE(io->GetYearTotals("Anna", 2005, entries, charges, providerCharges));
    EXPECT_EQ(entries, 3);
    EXPECT_DOUBLE_EQ(charges, 4.00);
    EXPECT_DOUBLE_EQ(providerCharges, 0.75);
    // The provider entries are asked with the stored spelling of the name.
    catalogue.monthUsers.clear();
    ASSERT_TRUE(io->GetYearTotals("ANNA", 2005, entries, charges, providerCharges));
    // One call per month makes twelve. The list was cleared just before, so the calls of the first
    // GetYearTotals do not count.
    EXPECT_EQ(catalogue.monthUsers, Strings(12, "Anna"));

    std::int64_t yEntries = 0, yDurations = 0, yUnits = 0;
    ASSERT_TRUE(io->GetYearState("Anna", 2005, yEntries, yDurations, yUnits, charges, providerCharges));
    EXPECT_EQ(yEntries, 3);
    // All three entries of the year: 600 + 800 + 100 = 1500 s, and 5 + 8 + 2 = 15 units.
    EXPECT_EQ(yDurations, 1500);
    EXPECT_EQ(yUnits, 15);
    EXPECT_DOUBLE_EQ(charges, 4.00);
    EXPECT_DOUBLE_EQ(providerCharges, 0.75);
}

TEST_F(TotalsTest, AUserWithoutYearRecordGetsZeros) {
    add({"Anna", "10032005", 0, 60, 1.0, 0, 1});
    TPeriodCounts counts;
    // The outputs start at 7 here and below, so the zeros checked later must have been written by
    // calls that return false. Callers may then use the figures without looking at the result.
    counts.fill(7);
    TPeriodSums sums;
    sums.fill(7);
    std::int64_t durations = 7, units = 7;
    EXPECT_FALSE(io->GetPeriodTotals(3, 2005, "Nobody", counts, sums));
    EXPECT_EQ(counts, TPeriodCounts{});
    EXPECT_EQ(sums, TPeriodSums{});
    EXPECT_FALSE(io->GetPeriodState(3, 2005, "Nobody", counts, sums, durations, units));
    EXPECT_EQ(durations, 0);
    EXPECT_EQ(units, 0);
    std::int64_t e = 7, d = 7, u = 7;
    double c = 7, p = 7;
    EXPECT_FALSE(io->GetYearState("Nobody", 2005, e, d, u, c, p));
    EXPECT_EQ(e + d + u, 0);
    EXPECT_EQ(c + p, 0);
}

TEST_F(TotalsTest, TheYearStateCountsWhatTheCheckOfThePeriodsFound) {
    add({"Anna", "10032005", 0, 60, 1.0, 0, 1});
    add({"Anna", "11032005", 0, 60, 2.0, 0, 1});
    // The year record claims 5 entries in period 3; the period file holds 2.
    auto recs = yearFile(2005);
    // The count is falsified directly in the file, behind the back of io, so the caches have to be
    // dropped before the next query.
    Year(recs[0]).SetEntryCount(3, 5);
    writeAll("USR2005.dat", join(recs));
    io->InvalidateCaches();

    std::int64_t entries = 0, durations = 0, units = 0;
    double charges = 0, providerCharges = 0;
    ASSERT_TRUE(io->GetYearState("Anna", 2005, entries, durations, units, charges, providerCharges));
    // The count comes from the entries in the period file, not from the stored 5. The next check
    // reads the year file again: the query also wrote the corrected count back to disk.
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(Year(yearFile(2005)[0]).EntryCount(3), 2);
}

TEST_F(TotalsTest, ANameTypedInOtherCaseDoesNotZeroTheYearRecord) {
    add({"Anna", "10032005", 0, 60, 1.5, 0, 3});
    TPeriodCounts counts{};
    TPeriodSums sums{};
    std::int64_t durations = 0, units = 0;
    // The check of a period writes its findings into the year record. If it compared names exactly
    // it would find no entry for "ANNA" and store zeros, so the record is read back from the file
    // below.
    ASSERT_TRUE(io->GetPeriodState(3, 2005, "ANNA", counts, sums, durations, units));
    EXPECT_EQ(counts[2], 1);
    EXPECT_EQ(durations, 60);
    EXPECT_EQ(units, 3);
    EXPECT_EQ(Year(yearFile(2005)[0]).EntryCount(3), 1);
    EXPECT_DOUBLE_EQ(Year(yearFile(2005)[0]).ChargeSum(3), 1.5);
}

TEST_F(TotalsTest, ChargesOfADayAndOfItsPeriod) {
    add({"Anna", "10032005", 36000, 36600, 1.25, 0.50});
    add({"Anna", "10032005", 40000, 40600, 0.25, 0.00});
    add({"Anna", "11032005", 36000, 36600, 3.00, 1.00});
    add({"Bernd", "10032005", 36000, 36600, 9.00, 9.00});
    add({"Anna", "10042005", 36000, 36600, 5.00, 0.00});
    // The whole part of the number is the day and the fraction is the time, so 0.75 must not
    // change which entries are found.
    const double day = io->DateTextToDate("10032005") + 0.75; // any time of that day
    // Both kinds of charge count: 1.25 + 0.50 + 0.25 = 2.00 for the day. The period adds 3.00 +
    // 1.00 from the 11th, making 6.00; Bernd's entry and the one in April stay out.
    EXPECT_DOUBLE_EQ(io->GetDayCharges("Anna", day), 2.00);
    EXPECT_DOUBLE_EQ(io->GetPeriodCharges("Anna", day), 6.00);
    EXPECT_DOUBLE_EQ(io->GetDayCharges("Anna", io->DateTextToDate("12032005")), 0.0);
    EXPECT_DOUBLE_EQ(io->GetDayCharges("Nobody", day), 0.0);
}

// ---- provider online time of a day ------------------------------------------------------------

TEST_F(TotalsTest, ProviderOnlineTimeOfADay) {
    // The limit is tested before an entry is added, not after. With 3600, the first 3000 s are
    // still below it, so the next 1000 s count in full and give 4000; a third entry of 500 s is
    // then no longer added, or the result would be 4500.
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        double timing, unitLength;
        std::int64_t limit, expected;
    };
    // With a unit length of 60 and a timing of 0, 61 s are rounded up to two whole units, 120 s;
    // with a timing of 1 they stay 61. The bundled entry lasts 100 s before midnight and 100 s
    // after it, and the flag doubles these 200 s to 400.
    const std::vector<Case> cases = {
        {"the total may pass the limit",
         {{"Anna", "10032005", 0, 3000, 0, 0, 0, "Alpha"}, {"Anna", "10032005", 4000, 5000, 0, 0, 0, "Alpha"}},
         0, 0, 3600, 4000},
        {"stops once past the limit",
         {{"Anna", "10032005", 0, 3000, 0, 0, 0, "Alpha"},
          {"Anna", "10032005", 4000, 5000, 0, 0, 0, "Alpha"},
          {"Anna", "10032005", 6000, 6500, 0, 0, 0, "Alpha"}},
         0, 0, 3600, 4000},
        {"other providers, days and users do not count",
         {{"Anna", "10032005", 0, 100, 0, 0, 0, "Alpha"},
          {"Anna", "10032005", 200, 300, 0, 0, 0, "Beta"},
          {"Anna", "10032005", 400, 500, 0, 0, 0, ""},
          {"Anna", "11032005", 400, 500, 0, 0, 0, "Alpha"},
          {"Bernd", "10032005", 400, 500, 0, 0, 0, "Alpha"}},
         0, 0, 100000, 100},
        {"whole units when the step is not above 0",
         {{"Anna", "10032005", 0, 61, 0, 0, 0, "Alpha"}}, 0, 60, 100000, 120},
        {"no rounding with a timing step",
         {{"Anna", "10032005", 0, 61, 0, 0, 0, "Alpha"}}, 1, 60, 100000, 61},
        {"channel bundling counts twice, over midnight + 86400",
         {{"Anna", "10032005", 86300, 100, 0, 0, 0, "Alpha", cfIsdnBundling}}, 0, 0, 100000, 400},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The entries of every case fall into March, so removing this one file clears what the
        // case before left behind. On the first pass there is no such file, which remove() reports
        // by its return value and not by an exception.
        std::filesystem::remove(file("C032005.dat"));
        io->InvalidateCaches();
        for (const auto& e : k.entries) add(e);
        catalogue.timing = k.timing;
        catalogue.unitLength = k.unitLength;
        // The date is given with dots here and without them in the last check of this test; both
        // forms must find entries stored as "10032005". Index 0 is Alpha.
        EXPECT_EQ(io->GetProviderOnlineTimeOfDay("Anna", "10.03.2005", 0, k.limit), k.expected);
    }
    // -1 names no provider, not the entries whose provider is unknown.
    add({"Anna", "10032005", 0, 100, 0, 0, 0, "Gamma"});
    // Gamma is unknown to the catalogue and was stored with index -1, so comparing the indexes
    // alone would count its 100 s.
    EXPECT_EQ(io->GetProviderOnlineTimeOfDay("Anna", "10032005", -1, 100000), 0);
}

// ---- budget percentages -------------------------------------------------------------------------

TEST_F(TotalsTest, BudgetPercentagesOfAYear) {
    ASSERT_TRUE(io->LoadUsers(3, 2005));
    std::array<double, 12> budgets{}, used{};
    budgets[0] = 50;
    used[0] = 12.5; // 25 %
    budgets[2] = 1;
    used[2] = 0.125; // 12.5 % rounds to the even 12
    budgets[3] = 8;
    used[3] = 12; // 150 %
    // With a budget of 0 there is nothing to divide by, so month 5 must come out as "0" whatever
    // was used.
    used[4] = 3;  // used without budget
    ASSERT_TRUE(io->WriteBudgets(3, 2005, "Anna", &budgets, &used, nullptr));

    // The last argument of ReadYearSummaries clears the list first, so this text must be gone from
    // the result.
    Strings list = {"old"};
    ASSERT_TRUE(io->ReadYearSummaries("Anna", 2005, list, true));
    EXPECT_EQ(list, (Strings{"25", "0", "12", "150", "0", "0", "0", "0", "0", "0", "0", "0"}));

    // Names are compared exactly; a user without budgets or without a record adds nothing,
    // and the texts of the users read before stay.
    ASSERT_TRUE(io->ReadYearSummaries("anna", 2005, list, false));
    ASSERT_TRUE(io->ReadYearSummaries("Bernd", 2005, list, false));
    ASSERT_TRUE(io->ReadYearSummaries("Nobody", 2005, list, false));
    // The three calls with false add nothing, yet each returns true: finding no budgets is not an
    // error. With true, as in the next call, the list is emptied even when the user has none to
    // put in.
    EXPECT_EQ(list.size(), 12u);
    ASSERT_TRUE(io->ReadYearSummaries("Bernd", 2005, list, true));
    EXPECT_TRUE(list.empty());
}

TEST_F(TotalsTest, BudgetPercentagesOfAYearWithoutFileCreateItFromTheUserList) {
    Strings list;
    ASSERT_TRUE(io->ReadYearSummaries("Anna", 2007, list, true));
    EXPECT_TRUE(list.empty());
    // Asking for a year without a file is enough to create one, with a record for each of the
    // three users in the order of the user list. No budgets are set in it, so the list stays
    // empty.
    ASSERT_EQ(yearFile(2007).size(), 3u);
    EXPECT_EQ(Year(yearFile(2007)[0]).Name(), "Anna");
}

// ---- evaluation lists ----------------------------------------------------------------------------

TEST_F(TotalsTest, AMonthIsCollectedFromItsPeriodAndBothNeighbours) {
    periodsFromTheFifth();
    add({"Anna", "28022005", 100, 200});   // period 2, February
    add({"Anna", "02032005", 7200, 7300}); // period 2: found through the previous period's file
    add({"Anna", "10032005", 36000, 36100});
    add({"Anna", "10032005", 32400, 32500});
    add({"Anna", "31032005", 100, 200});   // period 3
    add({"Anna", "03042005", 100, 200});   // period 3, April
    add({"Bernd", "10032005", 100, 200});
    // Makes sure that the entry of 02.03. really lies outside the file of period 3; otherwise the
    // test would not show that the neighbouring files are read.
    ASSERT_TRUE(std::filesystem::exists(file("C022005.dat")));

    TFileIO::TEntryList list;
    list.Add("stale", std::make_unique<TFileRecordClass>());
    int days = 0;
    ASSERT_TRUE(io->CollectEntriesForMonth("Anna", 3, 2005, list, days, true));
    EXPECT_EQ(days, 31);
    // The files read also hold 28.02. and 03.04., which must be dropped by their date. The entry
    // at 32400 s, 09:00:00, was added after the one at 10:00:00 but comes first, because the list
    // is sorted by key.
    EXPECT_EQ(keys(list), (Strings{"2005030202:00:00 Anna", "2005031009:00:00 Anna", "2005031010:00:00 Anna",
                                   "2005033100:01:40 Anna"}));

    // Appending gathers the entries of several users.
    ASSERT_TRUE(io->CollectEntriesForMonth("Bernd", 3, 2005, list, days, false));
    // Anna's four entries and one of Bernd's. His key for 00:01:40 on the 10th sorts in at index
    // 1, which moves Anna's 10:00:00 entry from index 2 to 3.
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(keys(list)[3], "2005031010:00:00 Anna");

    // One day.
    TFileIO::TEntryList dayList;
    ASSERT_TRUE(io->CollectPeriodRangeEntries("Anna", 10, 3, 2005, dayList, true));
    EXPECT_EQ(keys(dayList), (Strings{"2005031009:00:00 Anna", "2005031010:00:00 Anna"}));
    ASSERT_TRUE(io->CollectPeriodRangeEntries("Bernd", 10, 3, 2005, dayList, false));
    EXPECT_EQ(keys(dayList), (Strings{"2005031000:01:40 Bernd", "2005031009:00:00 Anna", "2005031010:00:00 Anna"}));
}

TEST_F(TotalsTest, TheLastDayOfAMonth) {
    TFileIO::TEntryList list;
    struct Case {
        int month, year, days;
    };
    // This test adds no entries, so the number of days has to come from the calendar alone; 2004
    // is a leap year.
    for (Case k : {Case{2, 2005, 28}, Case{2, 2004, 29}, Case{4, 2005, 30}, Case{12, 2005, 31}}) {
        int days = 0;
        ASSERT_TRUE(io->CollectEntriesForMonth("Anna", k.month, k.year, list, days, true));
        EXPECT_EQ(days, k.days) << k.month << "/" << k.year;
    }
}

TEST_F(TotalsTest, MonthsAtTheTurnOfTheYear) {
    // Billing periods from the 15th: period 1 of 2005 runs from 15.12.2004 to 14.01.2005.
    ini.Periods.clear();
    // The start month is the one before m: for m = 1, (1 + 10) % 12 + 1 = 12, so period 1 starts
    // on "1512" and ends on "1401".
    for (int m = 1; m <= 12; ++m)
        ini.Periods.push_back(
            {"15" + THelpToolsClass::IntToStr2((m + 10) % 12 + 1), "14" + THelpToolsClass::IntToStr2(m)});
    io->InvalidateCaches();
    add({"Anna", "10122004", 100, 200}); // period 12 of 2004
    add({"Anna", "31122004", 100, 200}); // period 1 of 2005
    add({"Anna", "03012005", 100, 200}); // period 1 of 2005
    add({"Anna", "20012005", 100, 200}); // period 2 of 2005
    // A period file carries the year its period belongs to, not the year of the entry's date, so
    // the entry of 31.12.2004 has to go here and not into a file of 2004.
    ASSERT_TRUE(std::filesystem::exists(file("C012005.dat")));
    ASSERT_FALSE(std::filesystem::exists(file("C012004.dat")));

    TFileIO::TEntryList list;
    int days = 0;
    ASSERT_TRUE(io->CollectEntriesForMonth("Anna", 1, 2005, list, days, true));
    // The entry of 31.12.2004 shares the file of period 1 but belongs to December and is left out.
    // The one of 20.01. comes from the file of period 2.
    EXPECT_EQ(keys(list), (Strings{"2005010300:01:40 Anna", "2005012000:01:40 Anna"}));
    // December 2004: period 12 of 2004 and, as the period after it, period 1 of 2005.
    ASSERT_TRUE(io->CollectEntriesForMonth("Anna", 12, 2004, list, days, true));
    EXPECT_EQ(keys(list), (Strings{"2004121000:01:40 Anna", "2004123100:01:40 Anna"}));
}

// ---- year files ---------------------------------------------------------------------------------

TEST_F(TotalsTest, DeleteYearRefusesAnythingButFourDigits) {
    // Real files under these names make a wrongly accepted text visible as a deletion.
    writeAll("C012005.dat", "x");
    writeAll("USR2005.dat", "x");
    io->YearList = {2005};
    int saves = 0;
    io->SaveSettings = [&] { ++saves; };
    // Several of these have four characters and still must fail: a letter O among the digits, a
    // path, and two signed numbers that a plain conversion would accept. The last one consists of
    // full-width digits, which are not ASCII digits.
    for (const char* text : {"", "05", "205", "20055", " 2005", "2005 ", "2O05", "../1", "-200", "+205", "２００５"})
        EXPECT_FALSE(io->DeleteYear(text)) << text;
    // The explicit length keeps the zero byte inside the string, which a C string would end at.
    // The literal is split because "\05" would be read as one octal escape.
    EXPECT_FALSE(io->DeleteYear(std::string("20\0" "5", 4)));
    EXPECT_TRUE(std::filesystem::exists(file("C012005.dat")));
    EXPECT_TRUE(std::filesystem::exists(file("USR2005.dat")));
    EXPECT_EQ(io->YearList, TYearList{2005});
    EXPECT_EQ(saves, 0);
}

TEST_F(TotalsTest, DeleteYearRemovesItsFilesAndItsListItem) {
    add({"Anna", "10032005", 0, 60, 1.0});
    add({"Anna", "10032006", 0, 60, 1.0});
    writeAll("C122005.bak", "x");
    writeAll("usr2005.bak", "x"); // found without regard to case
    writeAll("c072005.DAT", "x");
    io->YearList = {2005, 2006};
    int saves = 0;
    io->SaveSettings = [&] { ++saves; };
    // The check matters less than its side effect: with the year's users cached, the last checks
    // of this test can show that DeleteYear drops the cache too.
    ASSERT_TRUE(io->GetCityPlusValue(3, 2005, "Anna") == -1); // user cache of 2005 loaded

    ASSERT_TRUE(io->DeleteYear("2005"));
    for (const char* gone : {"C032005.dat", "C122005.bak", "usr2005.bak", "c072005.DAT", "USR2005.dat"})
        EXPECT_FALSE(std::filesystem::exists(file(gone))) << gone;
    EXPECT_TRUE(std::filesystem::exists(file("C032006.dat")));
    EXPECT_TRUE(std::filesystem::exists(file("USR2006.dat")));
    EXPECT_EQ(io->YearList, TYearList{2006});
    EXPECT_EQ(saves, 1);
    // Nothing answers from the deleted year any more.
    TPeriodCounts counts{};
    TPeriodSums sums{};
    // Anna is still in the user list, so the query succeeds, but with a count of 0; an answer from
    // the old cache would give 1.
    ASSERT_TRUE(io->GetPeriodTotals(3, 2005, "Anna", counts, sums));
    EXPECT_EQ(counts[2], 0);
}

// ---- year-record accessors ------------------------------------------------------------------------

TEST_F(TotalsTest, YearRecordAccessorsOfAUserWithoutRecord) {
    std::int32_t marker = 7;
    // A user without a record is reported as completed, with marker 0, while GetBudgets answers -1
    // for him.
    EXPECT_EQ(io->GetPeriodCompleted(3, 2005, "Nobody", marker), 1);
    EXPECT_EQ(marker, 0);
    std::array<double, 12> budgets, used;
    budgets.fill(1);
    used.fill(1);
    EXPECT_EQ(io->GetBudgets(3, 2005, "Nobody", budgets, used), -1);
    EXPECT_EQ(budgets, (std::array<double, 12>{}));
    EXPECT_EQ(used, (std::array<double, 12>{}));
    // Unlike the budget arrays, which start at 0 for period 1, the flags are indexed by the period
    // number itself, hence 13 places.
    std::array<std::uint8_t, 13> flags;
    flags.fill(1);
    io->GetCompletionFlags(3, 2005, "Nobody", flags);
    EXPECT_EQ(flags, (std::array<std::uint8_t, 13>{}));
    EXPECT_EQ(io->GetCityPlusValue(3, 2005, "Nobody"), -1);
    messages.expect("Es ist ein Fehler beim Schreiben der CityPlus - Informationen für Nutzer Nobody aufgetreten.");
    EXPECT_FALSE(io->SetCityPlusValue(3, 2005, "Nobody", 100));
    EXPECT_EQ(messages.shown.back().kind, mkFehler);
}

TEST_F(TotalsTest, BudgetsAndCompletionFlagsRoundTrip) {
    ASSERT_TRUE(io->LoadUsers(3, 2005));
    std::array<double, 12> budgets{}, used{};
    budgets[2] = 40;
    used[2] = 10;
    ASSERT_TRUE(io->WriteBudgets(3, 2005, "Bernd", &budgets, &used, nullptr));
    std::int32_t marker = -1;
    EXPECT_EQ(io->GetPeriodCompleted(3, 2005, "Bernd", marker), 0);
    ASSERT_TRUE(io->SetPeriodCompleted(3, 2005, "Bernd", 1));
    // Forces the answers below to come from the files and not from what the calls above left in
    // memory.
    io->InvalidateCaches();
    // Each period is judged by its own flag: period 2 stays open although the marker already
    // stands at the later period 3.
    EXPECT_EQ(io->GetPeriodCompleted(2, 2005, "bernd", marker), 0) << "period 2 was not completed";
    EXPECT_EQ(io->GetPeriodCompleted(3, 2005, "bernd", marker), 1);
    EXPECT_EQ(marker, CompletionMarkerOf(3, 2005));
    std::array<std::uint8_t, 13> flags{};
    io->GetCompletionFlags(3, 2005, "Bernd", flags);
    EXPECT_EQ(flags, (std::array<std::uint8_t, 13>{0, 0, 0, 1}));
    // Completing wrote neither budgets nor used amounts.
    std::array<double, 12> b{}, u{};
    // The result is now 1 because period 3 is completed; the amounts come back unchanged beside
    // it.
    EXPECT_EQ(io->GetBudgets(3, 2005, "Bernd", b, u), 1);
    EXPECT_EQ(b, budgets);
    EXPECT_EQ(u, used);
}

TEST_F(TotalsTest, CityPlusBalanceOfOneUserOrOfAll) {
    for (bool forAll : {false, true}) {
        SCOPED_TRACE(forAll ? "for all users" : "one user");
        // Without this, the balances written in the first pass would still be there in the second,
        // and the check for "never set" would fail.
        std::filesystem::remove(file("USR2005.dat"));
        io->InvalidateCaches();
        ini.CityPlus.CITYPLUSFORALLUSERS = forAll;
        EXPECT_EQ(io->GetCityPlusValue(3, 2005, "Bernd"), -1) << "never set";
        ASSERT_TRUE(io->SetCityPlusValue(3, 2005, "bernd", 1800));
        auto recs = yearFile(2005);
        ASSERT_EQ(recs.size(), 3u);
        EXPECT_EQ(Year(recs[1]).CityPlusValue(3), 1800);
        // Bernd gets the value in both passes, the other two only when the setting covers all
        // users. Period 4 keeps -1 either way, since only the period asked for is written.
        EXPECT_EQ(Year(recs[0]).CityPlusValue(3), forAll ? 1800 : -1);
        EXPECT_EQ(Year(recs[2]).CityPlusValue(3), forAll ? 1800 : -1);
        EXPECT_EQ(Year(recs[1]).CityPlusValue(4), -1);
        io->InvalidateCaches();
        EXPECT_EQ(io->GetCityPlusValue(3, 2005, "Bernd"), 1800);
        EXPECT_EQ(io->GetCityPlusValue(3, 2005, "Anna"), forAll ? 1800 : -1);
    }
}

} // namespace
} // namespace kalmora::test
