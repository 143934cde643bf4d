// The data rebuild over generated data folders: entries moved to their own period, deleted
// users, the year-file check, the reset option, empty years, impossible dates, the year modes,
// the recount of totals and provider usage, and a rebuild killed at random points.

#include "test_fileio_fixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

#include "engine/TCalcFileIO.h"
#include "engine/TDataRebuild.h"

namespace kalmora::test {
namespace {

// Stands in for the provider store and records in memory what the rebuild asks of it, so that a
// test can check which years were cleared, what was added and how often it was saved.
class FakeRebuildProviders : public IRebuildProviders {
public:
    void ClearYearValues(int year, const std::string& user) override { cleared.emplace(year, user); }
    void AddMonthUsage(int period, int year, const std::string& user, int index, double amount) override {
        // A key that is not in the map yet starts at 0.0, so repeated calls for the same month,
        // user and index add up: 1.25 and then 0.75 give 2.0.
        usage[{period, year, user, index}] += amount;
    }
    std::string GetProviderName(int index) const override { return "Provider " + std::to_string(index); }
    // Reports success without calling the writer, so no provider file appears in the data folder
    // and only the number of saves can be checked.
    bool SaveUserProviders(const IProviderMonthUsage::FileWriter&) override {
        ++saves;
        return true;
    }
    // A set, so clearing the same year and user twice leaves one element: it shows that a clear
    // happened, not how often.
    std::set<std::pair<int, std::string>> cleared;
    std::map<std::tuple<int, int, std::string, int>, double> usage;
    int saves = 0;
};

// Gives each test two users, Anna and Bernd, and the year 2005 in the list. A test writes period
// files, calls rebuild() and then compares the files on disk with what it expects; what the run
// itself reported is copied into the fields at the end of the class.
class RebuildTest : public FileIOTest {
protected:
    void SetUp() override {
        FileIOTest::SetUp();
        writeUsers({"Anna", "Bernd"});
        io->YearList = {2005};
    }

    // The date is eight digits, day, month and year, so "10042005" is 10 April 2005. It is
    // independent of the file the record is later written to, which is how tests file an entry in
    // the wrong period. The end is always 60 after the start.
    static TConnectionRecord rec(const std::string& user, const std::string& date, int start, double charge = 1.0,
                                 int serial = 1) {
        ConnectionValues v;
        v.userName = user;
        v.date = date;
        v.start = start;
        v.end = start + 60;
        v.medium = "Voice";
        v.charge = charge;
        v.zoneName = "Fern";
        auto r = BuildConnectionRecord(v);
        // The serial is set on the finished record because it is not among the values the builder
        // is given here. Tests use arbitrary serials to show that the rebuild numbers the entries
        // afresh.
        Conn(r).SetSerial(serial);
        return r;
    }
    void writePeriod(const std::string& name, const std::vector<TConnectionRecord>& recs) { writeAll(name, join(recs)); }

    // (user, serial, date, start) of every live record in file order.
    using Row = std::tuple<std::string, int, std::string, int>;
    // Leaves tombstones out, so comparing its result says nothing about dead records still in the
    // file; tests that care about those look at the size of periodFile() as well.
    std::vector<Row> live(const std::string& name) {
        std::vector<Row> out;
        for (const auto& r : periodFile(name))
            if (Conn(r).IsLive()) out.emplace_back(Conn(r).UserName(), Conn(r).Serial(), Conn(r).Date(), Conn(r).Start());
        return out;
    }
    // The returned pointer points into held_, so it holds only until the next call, which replaces
    // that vector. Null means that the user has no record in that year's file.
    const TUserYearRecord* yearRecord(const std::string& user, int year = 2005) {
        held_ = yearFile(year);
        for (const auto& r : held_)
            if (Year(r).Name() == user) return &r;
        return nullptr;
    }

    // Builds a new TDataRebuild for each call, so nothing but the files and io carries over from
    // one run to the next. Prepare() has to come first, as it settles the years that Run() works
    // on. If it fails, the result fields keep the values of the previous call.
    bool rebuild(int mode = TDataRebuild::CurrentYear, bool reset = false, std::int32_t selected = 2005) {
        TDataRebuild r(*io, &providers);
        if (!r.Prepare(mode, selected)) return false;
        processed = r.YearsToProcess();
        const bool ok = r.Run(reset);
        removed = r.RemovedYears();
        selectedAfter = r.SelectedYear();
        impossible = r.ImpossibleDates();
        return ok;
    }

    FakeRebuildProviders providers;
    std::vector<TUserYearRecord> held_;
    std::vector<std::int32_t> processed, removed;
    std::int32_t selectedAfter = 0;
    int impossible = 0;
};

TEST_F(RebuildTest, EntriesOfAnotherPeriodMoveToTheirFileAndBothAreSortedAndCounted) {
    // Three entries belong to March and one, dated 10 April, does not. The March ones are out of
    // order and carry serials 7, 3 and 9, so sorting, moving and renumbering all have to happen
    // for the expected rows to come out.
    writePeriod("C032005.dat", {rec("Anna", "20032005", 500, 1.5, 7), rec("Anna", "10042005", 100, 2.0, 8),
                                rec("Bernd", "02032005", 10, 0.5, 3), rec("Anna", "01032005", 900, 1.0, 9)});
    writePeriod("C042005.dat", {rec("Anna", "12042005", 50, 4.0, 1)});
    ASSERT_TRUE(rebuild());
    EXPECT_EQ(live("C032005.dat"), (std::vector<Row>{{"Anna", 1, "01032005", 900},
                                                     {"Anna", 2, "20032005", 500},
                                                     {"Bernd", 1, "02032005", 10}}))
        << "each user's entries sorted, in the order of the users";
    EXPECT_EQ(live("C042005.dat"), (std::vector<Row>{{"Anna", 1, "10042005", 100}, {"Anna", 2, "12042005", 50}}));
    // Four records were written and one moved away. A file that merely marked the moved entry as
    // dead would still hold four.
    EXPECT_EQ(periodFile("C032005.dat").size(), 3u) << "tombstones are gone";
    const auto* anna = yearRecord("Anna");
    ASSERT_NE(anna, nullptr);
    EXPECT_EQ(Year(*anna).EntryCount(3), 2);
    EXPECT_EQ(Year(*anna).EntryCount(4), 2);
    // March keeps 1.5 and 1.0, which make 2.5. April has the 2.0 that moved in and the 4.0 already
    // there, which make 6.0.
    EXPECT_DOUBLE_EQ(Year(*anna).ChargeSum(3), 2.5);
    EXPECT_DOUBLE_EQ(Year(*anna).ChargeSum(4), 6.0);
    EXPECT_EQ(Year(*anna).LastSerial(4), 2);
    EXPECT_EQ(processed, (std::vector<std::int32_t>{2005}));
}

TEST_F(RebuildTest, TheSameConnectionFiledTwiceInTwoWrongPlacesMovesTwice) {
    // Both files get the same bytes, serial included, so nothing in the records tells the two
    // entries apart.
    const auto twin = rec("Anna", "10042005", 100, 2.0, 5);
    writePeriod("C022005.dat", {twin});
    writePeriod("C032005.dat", {twin});
    ASSERT_TRUE(rebuild());
    EXPECT_EQ(live("C042005.dat"), (std::vector<Row>{{"Anna", 1, "10042005", 100}, {"Anna", 2, "10042005", 100}}))
        << "a copy appended in this run is no copy of another entry";
}

TEST_F(RebuildTest, AChangedEntryMovedIntoAnotherPeriodIsPutInPlaceByTheBoundRebuild) {
    TCalcFileIO calc(ini, services);
    calc.YearList = {2005};
    calc.ShownYear = 2005;
    ConnectionValues v;
    v.userName = "Anna";
    v.date = "01.03.2005";
    v.start = 10;
    v.end = 70;
    v.charge = 1.0;
    TPeriodCounts counts{};
    TPeriodSums sums{};
    // The entry is first filed under March, which gives the change below a period to move it out
    // of.
    ASSERT_TRUE(calc.AddEntry(v, counts, sums));
    v.date = "01.04.2005";
    bool rebuilt = false;
    messages.expect("Die Änderung wirkt sich auf eine andere Abrechnungsperiode aus.");
    ASSERT_TRUE(calc.ChangeEntry(1, "Anna", "01.03.2005", v, counts, sums, rebuilt));
    EXPECT_TRUE(rebuilt);
    // The moved entry was the only one in March, and the rebuild leaves no empty period file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(file("C032005.dat")));
    EXPECT_EQ(live("C042005.dat"), (std::vector<Row>{{"Anna", 1, "01042005", 10}}));
}

TEST_F(RebuildTest, EntriesOfDeletedUsersGoAndAnEmptyUserNameCountsAsKnown) {
    // Two of the four have to go: "Gone" is not a user, and "anna" differs from "Anna" in its
    // first letter. The entry without a name stays and comes before Anna's.
    writePeriod("C032005.dat", {rec("Anna", "01032005", 10), rec("Gone", "02032005", 10), rec("", "03032005", 10),
                                rec("anna", "04032005", 10)});
    ASSERT_TRUE(rebuild());
    EXPECT_EQ(live("C032005.dat"), (std::vector<Row>{{"", 1, "03032005", 10}, {"Anna", 1, "01032005", 10}}))
        << "names are compared byte for byte";
}

TEST_F(RebuildTest, AnOrphanYearRecordIsDroppedAndEveryListedUserKeepsWhatWasSetByHand) {
    auto anna = NewYearRecord("Anna");
    Year(anna).SetBudget(3, 50.0);
    Year(anna).SetCompleted(3, 1);
    Year(anna).SetCityPlusValue(3, 1234);
    // The count of 99 and the 7.0 used are wrong on purpose. They have to be replaced by 1 and 2.0
    // from the single March entry, while the budget, the completed mark and the CityPlus value
    // cannot be derived from entries and must survive.
    Year(anna).SetEntryCount(3, 99);
    Year(anna).SetBudgetUsed(3, 7.0);
    auto orphan = NewYearRecord("Gone");
    Year(orphan).SetBudget(3, 10.0);
    auto bernd = NewYearRecord("Bernd");
    Year(bernd).SetBudget(5, 20.0);
    // The orphan comes first, so dropping it shifts the records behind it. Anna and Bernd must
    // still keep their own values.
    writeAll("USR2005.dat", join(std::vector<TUserYearRecord>{orphan, anna, bernd}));
    writePeriod("C032005.dat", {rec("Anna", "01032005", 10, 2.0)});
    ASSERT_TRUE(rebuild());
    const auto records = yearFile(2005);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Year(records[0]).Name(), "Anna");
    EXPECT_EQ(Year(records[1]).Name(), "Bernd");
    EXPECT_DOUBLE_EQ(Year(records[0]).Budget(3), 50.0);
    EXPECT_EQ(Year(records[0]).Completed(3), 1);
    EXPECT_EQ(Year(records[0]).CityPlusValue(3), 1234);
    EXPECT_EQ(Year(records[0]).EntryCount(3), 1);
    EXPECT_DOUBLE_EQ(Year(records[0]).BudgetUsed(3), 2.0) << "recounted where a budget is set";
    EXPECT_DOUBLE_EQ(Year(records[1]).Budget(5), 20.0);
    // A month in which no value was set still reads -1 and is not turned into 0 by the recount.
    EXPECT_EQ(Year(records[1]).CityPlusValue(1), -1);
}

TEST_F(RebuildTest, AYearFileWhoseListHoldsANamelessRecordIsCheckedOnce) {
    // The second user is a zero-filled record, and the year file gets a matching one. After the
    // run the year file holds Anna alone.
    std::vector<TUserRecord> users{NewUserRecord("Anna", "", 0, DefaultRights()), TUserRecord{}};
    writeAll("KM-User.dat", join(users));
    writeAll("USR2005.dat", join(std::vector<TUserYearRecord>{NewYearRecord("Anna"), TUserYearRecord{}}));
    writePeriod("C032005.dat", {rec("Anna", "01032005", 10)});
    ASSERT_TRUE(rebuild());
    ASSERT_EQ(yearFile(2005).size(), 1u);
    EXPECT_EQ(Year(yearFile(2005)[0]).Name(), "Anna");
}

TEST_F(RebuildTest, TheResetOptionCleansEntriesOfKnownUsers) {
    // With 5 as the only category in the list, an entry with category 5 keeps it and one with 9
    // falls back to 0.
    io->Categories.Clear();
    TCategory cat{};
    cat.id = 5;
    io->Categories.Add(cat);
    struct Case {
        double providerCharge;
        int providerUnits, providerIndex, category;
        std::string providerName;
        int wantIndex, wantCategory;
        std::string wantName;
    };
    const std::vector<Case> cases{
        {0.0, 0, 3, 5, "", -1, 5, ""},          // nothing charged: no provider
        {0.0, 4, 3, 9, "", 3, 0, "Provider 3"}, // units without charge keep it; unknown category
        {1.0, 0, 2, 5, "Eigen", 2, 5, "Eigen"}, // a stored name stays
    };
    std::vector<TConnectionRecord> recs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The days run 01, 02, 03 in the order of the cases. Sorting by date therefore keeps that
        // order, and after[i] below can be compared with cases[i].
        auto r = rec("Anna", "0" + std::to_string(i + 1) + "032005", 10);
        auto c = Conn(r);
        c.SetProviderCharge(cases[i].providerCharge);
        c.SetProviderUnits(cases[i].providerUnits);
        c.SetProviderIndex(cases[i].providerIndex);
        c.SetProviderName(cases[i].providerName);
        c.SetCategoryId(static_cast<std::uint8_t>(cases[i].category));
        c.SetUtilisation(40);
        r[connrec::Reserved] = 7;
        recs.push_back(r);
    }
    writePeriod("C032005.dat", recs);
    ASSERT_TRUE(rebuild(TDataRebuild::CurrentYear, true));
    const auto after = periodFile("C032005.dat");
    ASSERT_EQ(after.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        auto c = Conn(after[i]);
        EXPECT_EQ(c.ProviderIndex(), cases[i].wantIndex);
        EXPECT_EQ(c.CategoryId(), cases[i].wantCategory);
        EXPECT_EQ(c.ProviderName(), cases[i].wantName);
        EXPECT_EQ(c.Utilisation(), 0);
        EXPECT_EQ(after[i][connrec::Reserved], 0);
    }
}

TEST_F(RebuildTest, AMovedEntryIsCleanedOnlyWithTheResetOption) {
    // Category 9 is unknown; reserved bytes and the utilisation are set. Filed in March, dated
    // in April: the copy in April's file keeps every byte but the serial unless the reset
    // option cleans it as it cleans an entry that stays.
    io->Categories.Clear();
    struct Case {
        bool reset;
        int wantCategory, wantUtilisation;
        std::uint8_t wantReserved;
    } cases[] = {{false, 9, 40, 7}, {true, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reset);
        auto r = rec("Anna", "10042005", 100, 2.0, 5);
        Conn(r).SetCategoryId(9);
        Conn(r).SetUtilisation(40);
        r[connrec::Reserved] = 7;
        // Marking the first and the last reserved byte shows whether the whole range is cleared or
        // kept, not just its start.
        r[connrec::Reserved + connrec::ReservedWidth - 1] = 7;
        writePeriod("C032005.dat", {r});
        // The previous case left its moved entry in April's file. Without this removal the second
        // case would find two records there instead of one.
        std::filesystem::remove(file("C042005.dat"));
        ASSERT_TRUE(rebuild(TDataRebuild::CurrentYear, c.reset));
        const auto moved = periodFile("C042005.dat");
        ASSERT_EQ(moved.size(), 1u);
        auto m = Conn(moved[0]);
        EXPECT_EQ(m.CategoryId(), c.wantCategory);
        EXPECT_EQ(m.Utilisation(), c.wantUtilisation);
        EXPECT_EQ(moved[0][connrec::Reserved], c.wantReserved);
        EXPECT_EQ(moved[0][connrec::Reserved + connrec::ReservedWidth - 1], c.wantReserved);
        if (!c.reset) {
            // Only the serial may differ: it becomes 1, as the entry is Anna's first in April.
            // Comparing the whole record also catches a change in a field that has no check of its
            // own.
            TConnectionRecord expected = r;
            Conn(expected).SetSerial(1);
            EXPECT_EQ(moved[0], expected);
        }
    }
}

TEST_F(RebuildTest, EveryChangeOfAYearFileIsOneSafeReplacement) {
    // Seen after every write of the run: whenever the year file's content changed, it is another
    // file (a new one renamed over it), never the old one written over in place.
    writePeriod("C032005.dat", {rec("Anna", "20032005", 500, 1.5, 7), rec("Bernd", "02032005", 10, 0.5, 3)});
    struct Seen {
        std::string content;
        std::uintmax_t inode;
    };
    std::vector<Seen> seen;
    // Takes the content and the inode number together. A file that does not exist yet is noted as
    // inode 0 with empty content, so its creation counts as a change to another file.
    auto look = [&] {
        struct stat st {};
        if (::stat(file("USR2005.dat").c_str(), &st) != 0) st.st_ino = 0; // not made yet
        seen.push_back({st.st_ino ? readAll("USR2005.dat") : std::string(), static_cast<std::uintmax_t>(st.st_ino)});
    };
    look();
    TDataRebuild r(*io, &providers);
    r.AfterWrite = look;
    ASSERT_TRUE(r.Prepare(TDataRebuild::CurrentYear, 2005));
    ASSERT_TRUE(r.Run(false));
    // Looks once more after Run() has returned, so that a change made after the last callback is
    // seen too.
    look();
    int changes = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        if (seen[i].content == seen[i - 1].content) continue;
        ++changes;
        // A new file renamed over the old one exists beside it until the rename, so the two cannot
        // share an inode number. An equal number with other content means the old file was written
        // over.
        EXPECT_NE(seen[i].inode, seen[i - 1].inode) << "write " << i << " changed the year file in place";
    }
    EXPECT_GE(changes, 2) << "the counters are zeroed, then counted again";
}

TEST_F(RebuildTest, EmptyYearsLeaveTheListButNeverTheLastOne) {
    io->YearList = {2004, 2005};
    writeAll("USR2004.dat", join(std::vector<TUserYearRecord>{NewYearRecord("Anna")}));
    auto tomb = rec("Anna", "01032004", 10);
    // The only entry of 2004 is a tombstone, so a year counts as empty when it has no live
    // entries, even though its period file has a size.
    Conn(tomb).MakeTombstone();
    writePeriod("C032004.dat", {tomb});
    writeAll("C032004.Bak", "x");
    writePeriod("C032005.dat", {rec("Anna", "01032005", 10)});
    // The selected year is the one that goes. The selection then has to move to a year still in
    // the list, here 2005.
    ASSERT_TRUE(rebuild(TDataRebuild::AllYears, false, 2004));
    EXPECT_EQ(removed, (std::vector<std::int32_t>{2004}));
    EXPECT_EQ(io->YearList.Years(), (std::vector<std::int32_t>{2005}));
    EXPECT_EQ(selectedAfter, 2005);
    for (const char* gone : {"USR2004.dat", "C032004.dat", "C032004.Bak"}) EXPECT_FALSE(std::filesystem::exists(file(gone))) << gone;
    EXPECT_TRUE(std::filesystem::exists(file("USR2005.dat")));

    // Now the one remaining year is empty as well. It is reported as removed, yet it stays in the
    // list, so the list does not become empty.
    std::filesystem::remove(file("C032005.dat"));
    ASSERT_TRUE(rebuild(TDataRebuild::AllYears, false, 2005));
    EXPECT_EQ(removed, (std::vector<std::int32_t>{2005}));
    EXPECT_EQ(io->YearList.Years(), (std::vector<std::int32_t>{2005})) << "the last year stays in the list";
}

TEST_F(RebuildTest, AnEntryWithAnImpossibleDateIsLeftInPlaceAndReportedOnce) {
    // 31 February has the right form but does not exist, and "xx" is no day at all; both stay in
    // March. The valid entry between them still moves to April, so a bad date does not stop the
    // work on its neighbours.
    writePeriod("C032005.dat",
                {rec("Anna", "31022005", 10), rec("Anna", "01042005", 10), rec("Bernd", "xx032005", 10)});
    // One message covers both entries, with the count in it.
    messages.expect("2 Eintrag/Einträge mit ungültigem Datum");
    ASSERT_TRUE(rebuild());
    EXPECT_EQ(impossible, 2);
    EXPECT_EQ(live("C032005.dat"), (std::vector<Row>{{"Anna", 1, "31022005", 10}, {"Bernd", 1, "xx032005", 10}}));
    EXPECT_EQ(live("C042005.dat"), (std::vector<Row>{{"Anna", 1, "01042005", 10}}));
    EXPECT_FALSE(io->PeriodTableFaulty);
}

TEST_F(RebuildTest, TheYearModesChooseTheYearsAroundTheSelectedOne) {
    io->YearList = {2003, 2004, 2005};
    // An empty year file is accepted and brings 2002 into the list. The file for 2001 holds eight
    // bytes that are no whole record, and that year stays out.
    writeAll("USR2002.dat", "");
    writeAll("USR2001.dat", "odd size");
    struct Case {
        int mode;
        std::int32_t selected;
        std::vector<std::int32_t> want;
    };
    // The years come from the list after Prepare() has added 2002. So 2002 has no previous year to
    // take along, 2005 takes 2004, and 1999, which is not listed, leads to 2002 as the first item.
    const std::vector<Case> cases{
        {TDataRebuild::CurrentYear, 2004, {2004}},
        {TDataRebuild::CurrentAndPrevious, 2002, {2002}},
        {TDataRebuild::CurrentAndPrevious, 2005, {2004, 2005}},
        {TDataRebuild::AllYears, 2004, {2002, 2003, 2004, 2005}},
        {TDataRebuild::CurrentYear, 1999, {2002}}, // not in the list: the first item
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TDataRebuild r(*io);
        // Prepare() alone is under test. It already changes the list in io and fills the empty
        // year file, as the checks after the loop show, though Run() is not called.
        ASSERT_TRUE(r.Prepare(c.mode, c.selected));
        EXPECT_EQ(r.YearsToProcess(), c.want);
    }
    EXPECT_EQ(io->YearList.Years(), (std::vector<std::int32_t>{2002, 2003, 2004, 2005}));
    EXPECT_GT(std::filesystem::file_size(file("USR2002.dat")), 0u) << "the found year file is filled";
    EXPECT_EQ(TDataRebuild::TwoDigitText(3), "03");
    EXPECT_EQ(TDataRebuild::TwoDigitText(12), "12");
}

TEST_F(RebuildTest, ProviderUsageAndNoticesAreRebuiltFromTheEntries) {
    auto a = rec("Anna", "01032005", 10);
    Conn(a).SetProviderCharge(1.25);
    Conn(a).SetProviderIndex(2);
    // Has the same user, month and provider index as the entry before it, so the two charges, 1.25
    // and 0.75, must end up in one sum of 2.0.
    auto b = rec("Anna", "02032005", 10);
    Conn(b).SetProviderCharge(0.75);
    Conn(b).SetProviderIndex(2);
    Conn(b).SetBandLabel("Tag/CityPlus");
    auto c = rec("Bernd", "03032005", 10);
    // Bernd's entry carries the provider flag and free seconds, the case for the second notice, as
    // the CityPlus label above is for the first.
    Conn(c).SetFlags(cfProviderCharged);
    Conn(c).SetFreeSecondsThis(30);
    writePeriod("C032005.dat", {a, b, c});
    messages.expect("um den CityPlus - Tarif anzupassen.");
    messages.expect("um die Freistunden der Provider/Online-Dienste anzupassen.");
    ASSERT_TRUE(rebuild());
    EXPECT_DOUBLE_EQ((providers.usage[{3, 2005, "Anna", 2}]), 2.0);
    // Both users are cleared before anything is added, also Bernd, for whom no charge is set. Old
    // usage would otherwise remain and be counted on top.
    EXPECT_TRUE(providers.cleared.count({2005, "Anna"}));
    EXPECT_TRUE(providers.cleared.count({2005, "Bernd"}));
    EXPECT_EQ(providers.saves, 1);
}

TEST_F(RebuildTest, ASecondRunFindsNothingToChange) {
    writePeriod("C032005.dat", {rec("Anna", "20032005", 500, 1.5, 7), rec("Anna", "10042005", 100, 2.0, 8)});
    ASSERT_TRUE(rebuild());
    // The first run moves one entry and renumbers the other. Its output, taken byte for byte, must
    // then be a fixed point: sorted, numbered and counted data has to come out unchanged.
    const auto p3 = readAll("C032005.dat"), p4 = readAll("C042005.dat"), y = readAll("USR2005.dat");
    ASSERT_TRUE(rebuild());
    EXPECT_EQ(readAll("C032005.dat"), p3);
    EXPECT_EQ(readAll("C042005.dat"), p4);
    EXPECT_EQ(readAll("USR2005.dat"), y);
}

// ---- stopped at any point -------------------------------------------------------------------

// Every live entry apart from its serial, over all period files of the folder.
std::multiset<std::string> liveEntries(const std::filesystem::path& dir) {
    // A multiset, because two equal entries are legitimate here and losing one of them must show
    // up as a difference.
    std::multiset<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // A period file name such as C032005.dat has 11 characters. Year files have the same
        // length but start with U, and backups have another extension.
        if (name.size() != 11 || name[0] != 'C' || e.path().extension() != ".dat") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string all{std::istreambuf_iterator<char>(in), {}};
        // Steps in whole records, so an incomplete one at the end of a file is not read.
        for (std::size_t at = 0; at + ConnectionRecordSize <= all.size(); at += ConnectionRecordSize) {
            TConnectionRecord r;
            std::copy_n(all.data() + at, ConnectionRecordSize, r.begin());
            if (!Conn(r).IsLive()) continue;
            // Moving and sorting give out new serials, so the serial is zeroed to make an entry
            // equal before and after the rebuild.
            Conn(r).SetSerial(0);
            out.emplace(reinterpret_cast<const char*>(r.data()), r.size());
        }
    }
    return out;
}

TEST_F(RebuildTest, ARebuildKilledAtRandomPointsAndRunAgainLosesAndDoublesNothing) {
    // The rebuild syncs every file it moves entries into; in memory that costs nothing.
    struct MemoryFolder {
        std::filesystem::path path;
        ~MemoryFolder() {
            // The error code overload is used because this runs in a destructor, where an
            // exception would end the program. An empty path means that no folder was made.
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    } memory;
    // mkdtemp writes the final name into tmpl itself, so the path is taken from there. Where
    // /dev/shm is missing, the test runs in the folder it already has.
    if (char tmpl[] = "/dev/shm/kalmora-rebuild-XXXXXX"; std::filesystem::is_directory("/dev/shm") && mkdtemp(tmpl)) {
        memory.path = tmpl;
        data = memory.path;
        ini.ExtendedCfg.USERDEFDATAPATH = data.string();
    }
    writeUsers({"Anna", "Bernd", "Carla"});
    io->YearList = {2005};
    // A fixed seed gives the same entries and the same stopping numbers in each run of the test.
    // Where exactly the signal lands still varies.
    std::mt19937 rng(20051);
    const std::vector<std::string> users{"Anna", "Bernd", "Carla", "Gone"};
    std::map<std::string, std::vector<TConnectionRecord>> files;
    std::multiset<std::string> expected;
    for (int i = 0; i < 200; ++i) {
        const std::string user = users[rng() % users.size()];
        // Days end at 28 so that the date exists in every month and no entry falls under the rule
        // for impossible dates.
        const int month = static_cast<int>(rng() % 12) + 1, day = static_cast<int>(rng() % 28) + 1;
        const std::string date = (day < 10 ? "0" : "") + std::to_string(day) + (month < 10 ? "0" : "") +
                                 std::to_string(month) + "2005";
        // The start is 97 times i, at most 19303 here, so each i gives an entry of its own and
        // equal ones come only from the deliberate copies.
        auto r = rec(user, date, static_cast<int>(i * 97 % 86000), 0.01 * i, i + 1);
        const int filed = rng() % 3 == 0 ? month : static_cast<int>(rng() % 12) + 1; // most are mis-filed
        std::string name = std::string("C") + (filed < 10 ? "0" : "") + std::to_string(filed) + "2005.dat";
        files[name].push_back(r);
        if (i % 40 == 0) files[name].push_back(r); // the same connection twice: both stay
        // Entries of "Gone", who is not in the user file, are expected to vanish, so they are left
        // out of what must remain.
        if (user != "Gone") {
            Conn(r).SetSerial(0);
            const int copies = i % 40 == 0 ? 2 : 1;
            for (int k = 0; k < copies; ++k) expected.emplace(reinterpret_cast<const char*>(r.data()), r.size());
        }
    }
    // Removes everything first, including the year file and whatever a stopped run left, so each
    // round starts from the same unsorted state.
    auto restore = [&] {
        for (const auto& e : std::filesystem::directory_iterator(data)) std::filesystem::remove(e.path());
        writeUsers({"Anna", "Bernd", "Carla"});
        for (const auto& [name, recs] : files) writePeriod(name, recs);
    };

    OkMessages quiet; // the runs stopped on purpose and the runs after them
    CoreServices quietServices;
    quietServices.messages = &quiet;
    auto runOnce = [&](std::function<void()> afterWrite) {
        // A new TFileIO for each run carries over nothing from memory, as after a restart of the
        // program; what a stopped run had reached can be learned from the folder alone.
        TFileIO fio(ini, quietServices);
        fio.YearList = {2005};
        TDataRebuild r(fio);
        r.AfterWrite = std::move(afterWrite);
        if (r.Prepare(TDataRebuild::CurrentYear, 2005)) r.Run(false);
    };
    // A run in a child process, killed after its `stopAt`-th write was acknowledged: it runs on
    // from there until the signal lands. The number of writes it reported.
    auto killedRun = [&](int stopAt) {
        // One pipe reports each write to the parent and the other brings back the permission to go
        // on. The child waits in between, so the parent knows exactly how many writes were done.
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            // The child closes the ends it does not use. If it kept the writing end of its own
            // input, its read could not see that the parent had closed the pipe, and it would wait
            // forever.
            close(toChild[1]);
            close(fromChild[0]);
            runOnce([&] {
                char c = 't';
                if (::write(fromChild[1], &c, 1) != 1 || ::read(toChild[0], &c, 1) != 1) _exit(3);
            });
            // Leaves without running destructors or the rest of the test. The child has a copy of
            // memory, and an ordinary exit from this scope would delete the folder the parent is
            // still using.
            _exit(0);
        }
        close(toChild[0]);
        // The parent has to drop its copy of the writing end, or the loop below would not see the
        // end of the pipe when the child finishes before stopAt is reached.
        close(fromChild[1]);
        int tick = 0;
        char c = 0;
        while (::read(fromChild[0], &c, 1) == 1) {
            ++tick;
            // The answer goes out before the kill, so the child is already on its way into the
            // next step and can die in the middle of a write, not just between two.
            if (::write(toChild[1], &c, 1) != 1) break;
            if (tick == stopAt) {
                kill(pid, SIGKILL);
                break;
            }
        }
        close(toChild[1]);
        close(fromChild[0]);
        int status = 0;
        // Waits until the child is really gone. Otherwise it could still be writing when the next
        // run opens the same files.
        waitpid(pid, &status, 0);
        return tick;
    };

    restore();
    int writes = 0;
    // An undisturbed run shows that the expected set is right and counts the writes, which gives
    // the range for the random stopping points.
    runOnce([&] { ++writes; });
    ASSERT_EQ(liveEntries(data), expected);
    ASSERT_GT(writes, 100);

    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        restore();
        // Stopped twice, at random points of the first run and of the run after it.
        ASSERT_GT(killedRun(static_cast<int>(rng() % static_cast<unsigned>(writes)) + 1), 0);
        // The second run may have fewer writes left than the number drawn. It then finishes by
        // itself, which is just as good a starting point, so the result is not checked.
        killedRun(static_cast<int>(rng() % 40) + 1);
        // The third run is left alone and must bring the folder to the same entries as the run
        // that was never stopped.
        runOnce({});
        ASSERT_EQ(liveEntries(data), expected);
        for (const auto& r : yearFile(2005)) {
            int counted = 0;
            // Adds up the twelve months, as the totals must agree with the entries wherever the
            // rebuild was stopped; a month counted twice or left at zero would show here.
            for (int p = 1; p <= 12; ++p) counted += Year(r).EntryCount(p);
            int liveOfUser = 0;
            for (const auto& e : expected) {
                TConnectionRecord x;
                std::copy_n(e.data(), x.size(), x.begin());
                liveOfUser += Conn(x).UserName() == Year(r).Name();
            }
            EXPECT_EQ(counted, liveOfUser) << Year(r).Name();
        }
    }
}

// A note of an interrupted rebuild that holds lines that are no year is set aside once under a
// name that says so, and told; the years it names that can be read are still completed, and the
// next start says nothing more.
TEST_F(RebuildTest, ADamagedNoteIsSetAsideAndToldOnce) {
    const std::filesystem::path note = RebuildNoteFile(*io);
    std::filesystem::create_directories(note.parent_path());
    // The first text has no readable year at all. The second has a good line before the damaged
    // one, so 2005 still has to be completed although the note is set aside.
    for (const std::string& text : {std::string("kaputt\n\x01\x02"), std::string("2005\nkaputt\n")}) {
        SCOPED_TRACE(text);
        { std::ofstream(note, std::ios::binary) << text; }
        // The expected text stops after ".defekt-", because the rest of the new name is not fixed
        // here.
        messages.expect("Die Notiz „" + note.string() + "“ einer unterbrochenen Neuberechnung ist beschädigt. Sie wurde "
                        "als „" + note.string() + ".defekt-");
        CompleteInterruptedRebuild(*io, &providers);
        ASSERT_TRUE(messages.done());
        EXPECT_EQ(messages.shown.back().caption, "Neuberechnung");
        EXPECT_FALSE(std::filesystem::exists(note)) << "the readable years were not completed";
        std::vector<std::filesystem::path> aside;
        for (const auto& f : std::filesystem::directory_iterator(note.parent_path()))
            if (f.path().filename().string().starts_with("Kalmora.rebuild.defekt-")) aside.push_back(f.path());
        ASSERT_EQ(aside.size(), 1u);
        // The file set aside keeps the whole note, the readable year included, and not just the
        // damaged lines.
        EXPECT_EQ(paths::readFile(aside[0]).value_or(""), text) << "the bytes set aside";
        // The next start: nothing told, nothing left.
        EXPECT_FALSE(CompleteInterruptedRebuild(*io, &providers));
        // Removed so that the second text again finds exactly one file set aside.
        std::filesystem::remove(aside[0]);
    }
    // One message for each of the two texts; the repeated starts in between added none.
    EXPECT_EQ(messages.shown.size(), 2u);
}

} // namespace
} // namespace kalmora::test
