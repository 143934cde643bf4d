// Connection records in a period file shared by several users: adding, changing, deleting,
// moving and sorting, tombstones, the year summary after each operation, the entry cache.

#include "test_fileio_fixture.h"

#include "support/OldFiles.h"

#include <limits>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <random>
#include <map>
#include <set>
#include <tuple>

namespace kalmora::test {
namespace {

// Fixture for the entry operations. Each test starts with the users Anna and Bernd loaded for
// period 3 of 2005, works through io, and then reads the files back from disk, so the expectations
// concern what was written and not only what io remembers.
class EntriesTest : public FileIOTest {
protected:
    // The base SetUp has to run first because io comes from it. A failed LoadUsers is fatal here,
    // and googletest then skips the test body instead of running it against a half-made state.
    void SetUp() override {
        FileIOTest::SetUp();
        writeUsers({"Anna", "Bernd"});
        ASSERT_TRUE(io->LoadUsers(3, 2005));
    }

    // Builds an entry that lasts 60 seconds from its start. Dates may be given with or without
    // dots. A test that looks at provider usage has to pass providerCharge and provider, since the
    // defaults are 0 and -1.
    static ConnectionValues entry(const std::string& user, const std::string& date, int start, double charge,
                                  double providerCharge = 0, int provider = -1) {
        ConnectionValues v;
        v.userName = user;
        v.date = date;
        v.start = start;
        v.end = start + 60;
        v.medium = "Voice";
        v.charge = charge;
        v.providerCharge = providerCharge;
        v.providerIndex = provider;
        v.zoneName = "Fern";
        return v;
    }
    // ASSERT_TRUE returns only from this helper, so after a failed add the calling test marks the
    // failure and goes on with its next line.
    void add(const ConnectionValues& v) { ASSERT_TRUE(io->AddEntry(v, counts, sums)); }

    // A view of the user's year record as the file holds it now.
    ConstYearView yearOf(const std::string& user, int year = 2005) {
        // A year file can hold a second record with the user's name that does not read right, so
        // the name alone is not enough. The record is copied into held_ because the view refers to
        // it and the vector from yearFile is gone when the loop ends.
        for (const auto& r : yearFile(year))
            if (Year(r).Name() == user && ReadsRight(r)) return Year(static_cast<const TUserYearRecord&>(held_.emplace_back(r)));
        // The failure is not fatal, as the function must return a view. It gets an empty record to
        // refer to, so callers can chain a getter without a check.
        ADD_FAILURE() << "no year record for " << user;
        return Year(static_cast<const TUserYearRecord&>(held_.emplace_back()));
    }
    // Owns the records behind the views that yearOf returns. It is a deque because emplace_back on
    // it leaves references to earlier elements valid, so a test can hold the views of two users at
    // once; a vector could move the records away under the first view.
    std::deque<TUserYearRecord> held_;
    // (user, serial, date, start) of every record in file order.
    using Row = std::tuple<std::string, int, std::string, int>;
    // Tombstones are included, so a row's position is the record's index in the file.
    std::vector<Row> rows(const std::string& name = "C032005.dat") {
        std::vector<Row> out;
        for (const auto& r : periodFile(name))
            out.emplace_back(Conn(r).UserName(), Conn(r).Serial(), Conn(r).Date(), Conn(r).Start());
        return out;
    }
    // Leaves out tombstones, serials and file order, the things a sort may change, so the result
    // can be compared before and after one. A multiset still notices when one of two equal entries
    // is lost.
    std::multiset<std::tuple<std::string, std::string, int>> liveSet(const std::string& name = "C032005.dat") {
        std::multiset<std::tuple<std::string, std::string, int>> out;
        for (const auto& r : periodFile(name))
            if (Conn(r).IsLive()) out.emplace(Conn(r).UserName(), Conn(r).Date(), Conn(r).Start());
        return out;
    }

    // Handed to the operations, which update them along with the files. The index is the period
    // less one, so period 3 is at counts[2] and sums[2].
    TPeriodCounts counts{};
    TPeriodSums sums{};
};

// Serials run per user and period, not per file: Bernd's first entry gets serial 1 between Anna's
// 1 and 2. One log line per entry and one usage call with the provider's charge are expected as
// well.
TEST_F(EntriesTest, AddingNumbersEachUsersEntriesAndKeepsTheYearSummary) {
    ini.LOGCONNECTIONS = true;
    TDiagnosticLogs logs(*io, &clk);
    logs.OpenConnectsLog();
    io->DiagnosticLogs = &logs;
    int saves = 0;
    io->SaveSettings = [&] { ++saves; };
    io->ShownPeriod = 3;
    io->ShownYear = 2005;
    add(entry("Anna", "01.03.2005", 3600, 0.5, 0.25, 2));
    add(entry("Bernd", "02.03.2005", 7200, 1.0));
    add(entry("Anna", "03.03.2005", 100, 0.25));
    // A date without dots is taken too; all four rows below carry the same eight-digit form in the
    // file.
    add(entry("Anna", "15032005", 200, 0.125));
    EXPECT_EQ(rows(), (std::vector<Row>{{"Anna", 1, "01032005", 3600},
                                        {"Bernd", 1, "02032005", 7200},
                                        {"Anna", 2, "03032005", 100},
                                        {"Anna", 3, "15032005", 200}}));
    auto anna = (yearOf("Anna"));
    EXPECT_EQ(anna.EntryCount(3), 3);
    // 0.5 + 0.25 + 0.125 = 0.875, fractions a double holds exactly. Bernd's 1.0 is not in it, and
    // it is not in sums[2] below either, although his add was given the same arrays.
    EXPECT_DOUBLE_EQ(anna.ChargeSum(3), 0.875);
    EXPECT_EQ(anna.LastSerial(3), 3);
    EXPECT_EQ((yearOf("Bernd")).LastSerial(3), 1);
    EXPECT_EQ(counts[2], 3);
    EXPECT_DOUBLE_EQ(sums[2], 0.875);
    // The log is closed before it is read back, so that the count of lines covers all that was
    // written.
    logs.CloseConnectsLog();
    const std::string log = readAll("Connects.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
    EXPECT_NE(log.find("Bernd"), std::string::npos);
    // logs is a local object and io outlives the test body, so the pointer has to be taken back.
    io->DiagnosticLogs = nullptr;
    EXPECT_EQ(usage.calls.front(), (UsageCall{3, 2005, 0.25, 2, "Anna"}));
    EXPECT_EQ(io->YearList, TYearList{2005});
    EXPECT_EQ(saves, 1) << "the year list is saved once, when the year is new";

    TConnectionRecord rec{};
    EXPECT_TRUE(io->GetEntry("Anna", "03.03.2005", 2, rec));
    EXPECT_EQ(Conn(rec).Start(), 100);
    // Serial 2 exists but with another date, and both must match. The failed call also clears rec,
    // which still held the entry found just before, so a caller never sees stale data.
    EXPECT_FALSE(io->GetEntry("Anna", "04.03.2005", 2, rec));
    EXPECT_EQ(rec, TConnectionRecord{});
    EXPECT_TRUE(io->EntryExists("Anna", "01.03.2005", 3600));
    EXPECT_FALSE(io->EntryExists("Bernd", "01.03.2005", 3600));
}

TEST_F(EntriesTest, TheNextSerialSkipsSerialsInUse) {
    // The year record says 4, the file already holds Anna's serials 5 and 6.
    std::vector<TConnectionRecord> recs;
    // Both records are written straight to the file, past AddEntry, so the year record knows
    // nothing of them.
    for (int s : {5, 6}) {
        auto r = BuildConnectionRecord(entry("Anna", "0" + std::to_string(s) + "032005", 60, 1.0));
        Conn(r).SetSerial(s);
        recs.push_back(r);
    }
    writeAll("C032005.dat", join(recs));
    auto yr = yearFile(2005);
    // Anna was written first, so her record is at index 0. The serial after 4 would be 5, which is
    // taken, as is 6; the new entry must get 7, and the year record must then say 7 as well.
    Year(yr[0]).SetLastSerial(3, 4);
    writeAll("USR2005.dat", join(yr));
    // The files were rewritten beside io. Without this call the add could work from cached data
    // that no longer matches them.
    io->InvalidateCaches();
    add(entry("Anna", "10.03.2005", 60, 1.0));
    EXPECT_EQ(std::get<1>(rows().back()), 7);
    EXPECT_EQ((yearOf("Anna")).LastSerial(3), 7);
}

// A deletion overwrites the record in place, so the file keeps its length and the other records
// keep their indexes. Bernd's record is compared as a whole after the first and the last deletion.
TEST_F(EntriesTest, DeletingMakesTombstonesAndKeepsTheSummary) {
    add(entry("Anna", "01.03.2005", 10, 1.0, 0.5, 1));
    add(entry("Bernd", "01.03.2005", 20, 2.0));
    add(entry("Anna", "02.03.2005", 30, 3.0));
    add(entry("Anna", "03.03.2005", 40, 4.0));
    const auto bernd = periodFile("C032005.dat")[1];
    // Forgets the calls made by the adds, so the list below holds only what the deletion books.
    usage.calls.clear();

    // An earlier serial leaves the last serial alone.
    ASSERT_TRUE(io->DeleteEntries("Anna", {{"1", "01.03.2005"}}, counts, sums));
    auto recs = periodFile("C032005.dat");
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_FALSE(Conn(recs[0]).IsLive());
    EXPECT_EQ(Conn(recs[0]).Date(), "99999999");
    EXPECT_EQ(Conn(recs[0]).Serial(), -1);
    EXPECT_EQ(recs[1], bernd);
    EXPECT_EQ((yearOf("Anna")).LastSerial(3), 3);
    EXPECT_EQ((yearOf("Anna")).EntryCount(3), 2);
    // Entries 2 and 3 are left: 3.0 + 4.0 = 7.0. The provider's share of the deleted entry is
    // booked off as a negative amount, -0.5 for provider 1.
    EXPECT_DOUBLE_EQ((yearOf("Anna")).ChargeSum(3), 7.0);
    EXPECT_EQ(usage.calls, (std::vector<UsageCall>{{3, 2005, -0.5, 1, "Anna"}}));
    EXPECT_EQ(counts[2], 2);

    // The last serial goes down by one; a row that is no number or not loaded is skipped.
    ASSERT_TRUE(io->DeleteEntries("Anna", {{"3", "03.03.2005"}, {"x", "03.03.2005"}, {"9", "03.03.2005"}}, counts,
                                  sums));
    // The call succeeded because one of its three rows could be deleted. Serial 3 was the last
    // one, so the last serial falls to 2.
    EXPECT_EQ((yearOf("Anna")).LastSerial(3), 2);
    // Serial 3 is a tombstone by now. When not a single row can be deleted, the call fails and
    // tells the user.
    messages.expect("Es konnte kein Eintrag gelöscht werden.");
    EXPECT_FALSE(io->DeleteEntries("Anna", {{"3", "03.03.2005"}}, counts, sums));
    // Deleting the only entry left sets the last serial to 0.
    ASSERT_TRUE(io->DeleteEntries("Anna", {{"2", "02.03.2005"}}, counts, sums));
    EXPECT_EQ((yearOf("Anna")).LastSerial(3), 0);
    EXPECT_EQ((yearOf("Anna")).EntryCount(3), 0);
    EXPECT_EQ((yearOf("Anna")).ChargeSum(3), 0.0);
    EXPECT_EQ(periodFile("C032005.dat")[1], bernd);
    EXPECT_EQ((yearOf("Bernd")).EntryCount(3), 1);
    std::vector<TFileRecordClass*> list;
    ASSERT_TRUE(io->GetPeriodEntries("Anna", 3, 2005, list));
    EXPECT_TRUE(list.empty()) << "tombstones are never loaded";
}

// The period's last serial goes down by one with each deleted entry that carries it, in the
// rows' order, and to 0 when no entry is left; the next entry added takes the serial after the
// last one and after every serial left. Each row starts from Anna's serials 1 to 4 in a period
// of its own.
TEST_F(EntriesTest, ADeletionLowersTheLastSerialOnlyForTheEntryThatCarriesIt) {
    struct Case {
        const char* name;
        std::vector<std::vector<const char*>> deletions; // one deletion's rows each
        std::int32_t last, next;
    };
    // In {"3", "4"} the 3 is not the last serial, so only the 4 lowers it: 4 to 3. In {"4", "3"}
    // the 4 lowers it to 3, then the 3 carries the last serial and lowers it to 2. In the last
    // case only the 4 would lower it, but with no entry left it becomes 0 and numbering starts
    // again at 1.
    const Case cases[] = {
        {"the last one", {{"4"}}, 3, 4},
        {"an earlier one", {{"2"}}, 4, 5},
        {"the one before the last, then the last", {{"3"}, {"4"}}, 3, 4},
        {"both in one, the last one second", {{"3", "4"}}, 3, 4},
        {"both in one, the last one first", {{"4", "3"}}, 2, 3},
        {"every one", {{"1", "2", "3", "4"}}, 0, 1},
    };
    int period = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted up before use, so the six cases take periods 4 to 9, each with its own file, and
        // serials start at 1 in every case.
        ++period;
        char date[16];
        std::snprintf(date, sizeof date, "01.%02d.2005", period);
        // The starts are 0, 60, 120 and 180, so a start of 3600 identifies the entry added after
        // the deletions.
        for (int k = 0; k < 4; ++k) add(entry("Anna", date, 60 * k, 1.0));
        ASSERT_EQ(yearOf("Anna").LastSerial(period), 4);
        for (const auto& deletion : c.deletions) {
            std::vector<TEntryRow> rows;
            for (const char* serial : deletion) rows.push_back({serial, date});
            ASSERT_TRUE(io->DeleteEntries("Anna", rows, counts, sums));
        }
        EXPECT_EQ(yearOf("Anna").LastSerial(period), c.last);
        add(entry("Anna", date, 3600, 1.0));
        char file[16];
        std::snprintf(file, sizeof file, "C%02d2005.dat", period);
        // Collects the serials of the entries that are left. insert reports a serial already in
        // the set, which would mean that the new entry took one still in use.
        std::set<std::int32_t> live;
        std::int32_t added = 0;
        for (const auto& r : periodFile(file)) {
            if (!Conn(r).IsLive()) continue;
            EXPECT_TRUE(live.insert(Conn(r).Serial()).second) << "serial " << Conn(r).Serial() << " twice";
            if (Conn(r).Start() == 3600) added = Conn(r).Serial();
        }
        EXPECT_EQ(added, c.next);
        EXPECT_EQ(yearOf("Anna").LastSerial(period), c.next);
        EXPECT_EQ(yearOf("Anna").EntryCount(period), static_cast<std::int32_t>(live.size()));
    }
}

// A change within the period keeps the record's index and serial. The usage is corrected in two
// calls: the old provider charge is taken off the old provider, then the new one is added to the
// new provider, which also works when the provider changes.
TEST_F(EntriesTest, ChangingInPlaceBooksTheOldChargeOffTheOldProvider) {
    add(entry("Anna", "01.03.2005", 10, 1.0, 0.5, 1));
    add(entry("Bernd", "01.03.2005", 20, 2.0));
    const auto bernd = periodFile("C032005.dat")[1];
    usage.calls.clear();
    // Starts as true to show that ChangeEntry resets it when no rebuild was needed.
    bool rebuilt = true;
    auto changed = entry("Anna", "05.03.2005", 99, 1.5, 0.75, 2);
    changed.categoryId = 7; // not in the category list
    ASSERT_TRUE(io->ChangeEntry(1, "Anna", "01.03.2005", changed, counts, sums, rebuilt));
    EXPECT_FALSE(rebuilt);
    auto recs = periodFile("C032005.dat");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(Conn(recs[0]).Date(), "05032005");
    EXPECT_EQ(Conn(recs[0]).Serial(), 1);
    EXPECT_EQ(Conn(recs[0]).Start(), 99);
    // Category 7 is unknown, so 0 is stored in its place and the change itself still succeeds.
    EXPECT_EQ(Conn(recs[0]).CategoryId(), 0);
    EXPECT_EQ(recs[1], bernd);
    EXPECT_DOUBLE_EQ((yearOf("Anna")).ChargeSum(3), 1.5);
    EXPECT_EQ((yearOf("Anna")).EntryCount(3), 1);
    EXPECT_EQ(usage.calls, (std::vector<UsageCall>{{3, 2005, -0.5, 1, "Anna"}, {3, 2005, 0.75, 2, "Anna"}}));
    EXPECT_EQ(counts[2], 1);
    EXPECT_DOUBLE_EQ(sums[2], 1.5);

    // Not found (wrong old date or serial): nothing written.
    const auto before = readAll("C032005.dat");
    // The entry now carries 05.03.2005, so the old date finds nothing; the next call has the right
    // date but a serial that does not exist.
    EXPECT_FALSE(io->ChangeEntry(1, "Anna", "01.03.2005", changed, counts, sums, rebuilt));
    EXPECT_FALSE(io->ChangeEntry(5, "Anna", "05.03.2005", changed, counts, sums, rebuilt));
    EXPECT_EQ(readAll("C032005.dat"), before);
}

// A new date outside the entry's period cannot be handled by rewriting one record. The user is
// informed, a rebuild is started, and rebuilt tells the caller about it.
TEST_F(EntriesTest, ChangingIntoAnotherPeriodStartsTheRebuild) {
    add(entry("Anna", "01.03.2005", 10, 1.0));
    add(entry("Anna", "02.03.2005", 10, 1.0));
    std::vector<int> modes;
    // Stands in for the rebuild and only notes the mode, so nothing is rebuilt between the two
    // changes.
    io->RunDataRebuild = [&](int mode) { modes.push_back(mode); };
    bool rebuilt = false;
    messages.expect("Die Änderung wirkt sich auf eine andere Abrechnungsperiode aus.");
    ASSERT_TRUE(io->ChangeEntry(1, "Anna", "01.03.2005", entry("Anna", "01.04.2005", 10, 1.0), counts, sums, rebuilt));
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(messages.shown.back().kind, mkInformation);
    messages.expect("Die Änderung wirkt sich auf eine andere Abrechnungsperiode aus.");
    ASSERT_TRUE(io->ChangeEntry(2, "Anna", "02.03.2005", entry("Anna", "01.04.2006", 10, 1.0), counts, sums, rebuilt));
    // The move to April 2005 stays within the year and asks for mode 0; the move to April 2006
    // leaves it and asks for mode 2.
    EXPECT_EQ(modes, (std::vector<int>{0, 2}));
    EXPECT_TRUE(shell.housekeeping);
}

// Moved records stay at their index and change only their owner and serial. Serials are given out
// in the order of the rows passed in, not in file order.
TEST_F(EntriesTest, MovingGivesEntriesToAnotherUserInRowOrder) {
    add(entry("Anna", "01.03.2005", 10, 1.0, 0.5, 1));
    add(entry("Bernd", "01.03.2005", 20, 2.0));
    add(entry("Anna", "02.03.2005", 30, 3.0));
    add(entry("Anna", "03.03.2005", 40, 4.0));
    auto yr = yearFile(2005);
    for (auto& r : yr)
        if (Year(r).Name() == "Bernd") Year(r).SetLastSerial(3, 10);
    writeAll("USR2005.dat", join(yr));
    io->InvalidateCaches();
    usage.calls.clear();

    ASSERT_TRUE(io->MoveEntries("Anna", "Bernd", {{"3", "03.03.2005"}, {"1", "01.03.2005"}}));
    EXPECT_EQ(rows(), (std::vector<Row>{{"Bernd", 12, "01032005", 10},
                                        {"Bernd", 1, "01032005", 20},
                                        {"Anna", 2, "02032005", 30},
                                        {"Bernd", 11, "03032005", 40}}));
    auto bernd = (yearOf("Bernd")), anna = (yearOf("Anna"));
    EXPECT_EQ(bernd.LastSerial(3), 12);
    EXPECT_EQ(bernd.EntryCount(3), 3);
    // His own 2.0 plus the moved 4.0 and 1.0. Anna keeps serial 2 with 3.0, and her last serial
    // falls from 3 to 2 because the moved serial 3 carried it.
    EXPECT_DOUBLE_EQ(bernd.ChargeSum(3), 7.0);
    EXPECT_EQ(anna.LastSerial(3), 2);
    EXPECT_EQ(anna.EntryCount(3), 1);
    EXPECT_DOUBLE_EQ(anna.ChargeSum(3), 3.0);
    // Two calls for each moved entry, one for the receiving and one for the giving user. The last
    // two belong to row "1", the only one with a provider charge: +0.5 for Bernd, then -0.5 for
    // Anna.
    EXPECT_EQ(usage.calls.size(), 4u);
    EXPECT_EQ(usage.calls[2], (UsageCall{3, 2005, 0.5, 1, "Bernd"}));
    EXPECT_EQ(usage.calls[3], (UsageCall{3, 2005, -0.5, 1, "Anna"}));

    messages.expect("Konnte Nutzer Carl nicht finden.");
    EXPECT_FALSE(io->MoveEntries("Anna", "Carl", {{"2", "02.03.2005"}}));
}

// The sorted file holds the other users' live records first, then those of the sorted user by date
// and start with serials from 1. Anna's 01.03. entry comes first despite its late start of 50000,
// since the date counts before the start.
TEST_F(EntriesTest, SortingDropsTombstonesPutsOthersFirstAndRenumbers) {
    for (bool createBak : {false, true}) {
        SCOPED_TRACE(createBak);
        ini.CREATEBAK = createBak;
        // The second round must start without the first one's files, or its serials would go on
        // from there and an old .bak could be taken for a new one.
        for (const char* f : {"C032005.dat", "C032005.bak", "USR2005.dat"}) std::filesystem::remove(file(f));
        io->InvalidateCaches();
        add(entry("Anna", "05.03.2005", 36000, 1.0));
        add(entry("Bernd", "01.03.2005", 20, 2.0));
        add(entry("Anna", "05.03.2005", 32400, 3.0));
        add(entry("Bernd", "02.03.2005", 20, 2.0));
        add(entry("Anna", "01.03.2005", 50000, 1.0));
        ASSERT_TRUE(io->DeleteEntries("Bernd", {{"2", "02.03.2005"}}, counts, sums));
        // Taken after the deletion, so it contains the tombstone; the .bak must show the file
        // exactly as it was before the sort.
        const auto before = readAll("C032005.dat");

        ASSERT_TRUE(io->SortPeriodEntries("Anna", 3, 2005, true));
        EXPECT_EQ(rows(), (std::vector<Row>{{"Bernd", 1, "01032005", 20},
                                            {"Anna", 1, "01032005", 50000},
                                            {"Anna", 2, "05032005", 32400},
                                            {"Anna", 3, "05032005", 36000}}));
        EXPECT_EQ((yearOf("Anna")).LastSerial(3), 3);
        EXPECT_EQ(std::filesystem::exists(file("C032005.bak")), createBak);
        if (createBak) {
            EXPECT_EQ(readAll("C032005.bak"), before);
        }
        std::vector<TFileRecordClass*> list;
        ASSERT_TRUE(io->GetPeriodEntries("Anna", 3, 2005, list));
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(Conn(list[1]->record).Start(), 32400);
        // index is the position in the whole file, not in the list: Bernd's record is at 0 and
        // Anna's are at 1 to 3, so list[1] has index 2.
        EXPECT_EQ(list[1]->index, 2);
        EXPECT_NE(std::find(progress.steps.begin(), progress.steps.end(), "Sortiere Daten..."), progress.steps.end());
        for (const auto& entry : std::filesystem::directory_iterator(data))
            EXPECT_EQ(entry.path().filename().string().find(".sort-"), std::string::npos) << "no temporary file left";
    }
}

TEST_F(EntriesTest, ASortedPeriodFileIsTheUsersAlone) {
    add(entry("Anna", "05.03.2005", 36000, 1.0));
    add(entry("Anna", "01.03.2005", 50000, 1.0));
    // The result must be 0600 whatever the mode was before, for wider modes such as 0644 as well
    // as for 0600 itself.
    for (const unsigned mode : {0640u, 0644u, 0600u, 0660u}) {
        SCOPED_TRACE(mode);
        std::filesystem::permissions(file("C032005.dat"), static_cast<std::filesystem::perms>(mode));
        ASSERT_TRUE(io->SortPeriodEntries("Anna", 3, 2005, false));
        struct stat st{};
        ASSERT_EQ(::stat(file("C032005.dat").c_str(), &st), 0);
        // The mask removes the file type bits, which st_mode holds besides the permissions.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(liveSet().size(), 2u);
    }
}

TEST_F(EntriesTest, APeriodFileLargerThanOneReadBlockIsLoadedAndSortedWhole) {
    // 1000 records (about 620 KiB) are read in several blocks; the last one is partial.
    std::vector<TConnectionRecord> recs;
    // Even i are Anna's and odd i Bernd's, and the starts fall with i, so Anna's 500 records are
    // in exactly the reverse of the wanted order. Her last one is at i = 998, the index checked
    // below.
    for (int i = 0; i < 1000; ++i) {
        TConnectionRecord r = BuildConnectionRecord(entry(i % 2 ? "Bernd" : "Anna", "01.03.2005", 80000 - i, 1.0));
        Conn(r).SetSerial(i / 2 + 1);
        recs.push_back(r);
    }
    writeAll("C032005.dat", join(recs));
    std::vector<TFileRecordClass*> list;
    ASSERT_TRUE(io->GetPeriodEntries("Anna", 3, 2005, list));
    ASSERT_EQ(list.size(), 500u);
    EXPECT_EQ(list.back()->index, 998);

    ASSERT_TRUE(io->SortPeriodEntries("Anna", 3, 2005, false));
    const auto after = rows();
    ASSERT_EQ(after.size(), 1000u);
    // Bernd's 500 records fill indexes 0 to 499. Anna follows at 500 with her earliest start,
    // 80000 - 998 = 79002, now serial 1, and ends at 999 with start 80000 as serial 500.
    EXPECT_EQ(std::get<0>(after[499]), "Bernd");
    EXPECT_EQ(after[500], Row("Anna", 1, "01032005", 80000 - 998));
    EXPECT_EQ(after[999], Row("Anna", 500, "01032005", 80000));
}

TEST_F(EntriesTest, DamagedCountsAndSerialsInTheYearRecordStayWithinTheirRange) {
    // Writes the given count and last serial for period 3 into the user's readable year record,
    // then drops the caches so that io reads them from the file.
    auto damage = [&](const std::string& user, std::int32_t count, std::int32_t lastSerial) {
        auto recs = yearFile(2005);
        for (auto& r : recs)
            if (Year(r).Name() == user && ReadsRight(r)) {
                Year(r).SetEntryCount(3, count);
                Year(r).SetLastSerial(3, lastSerial);
            }
        writeAll("USR2005.dat", join(recs));
        io->InvalidateCaches();
    };
    // After the largest serial the numbering starts again at 1; the count stays at its maximum.
    damage("Anna", INT32_MAX, INT32_MAX);
    add(entry("Anna", "01.03.2005", 100, 1.0));
    EXPECT_EQ(yearOf("Anna").EntryCount(3), INT32_MAX);
    EXPECT_EQ(yearOf("Anna").LastSerial(3), 1);
    // A negative last serial makes the record nobody's: the user gets a record of its own, and
    // the next serial follows those loaded (never -1, the mark of a deleted entry).
    damage("Anna", 1, -2);
    add(entry("Anna", "02.03.2005", 100, 1.0));
    // Her new year record knows no serial, but serial 1 is loaded from the period file, so the
    // next one is 2.
    EXPECT_EQ(yearOf("Anna").LastSerial(3), 2);
    // Deleting below a count of 0 leaves it at 0, and moving to a user at the largest serial.
    damage("Anna", 0, 2);
    ASSERT_TRUE(io->DeleteEntries("Anna", {{"2", "02.03.2005"}}, counts, sums));
    EXPECT_EQ(yearOf("Anna").EntryCount(3), 0);
    // Deleting serial 2 lowers the last serial from 2 to 1, while the count is already 0 and must
    // not become -1.
    EXPECT_EQ(yearOf("Anna").LastSerial(3), 1);
    damage("Bernd", INT32_MAX, INT32_MAX);
    ASSERT_TRUE(io->MoveEntries("Anna", "Bernd", {{"1", "01.03.2005"}}));
    EXPECT_EQ(yearOf("Bernd").EntryCount(3), INT32_MAX);
    // The moved entry also gets serial 1 after INT32_MAX, and the count cannot rise any further.
    // In the rows below, the deleted record still shows Anna's name and the start of 100; only its
    // serial and date mark it as deleted.
    EXPECT_EQ(yearOf("Bernd").LastSerial(3), 1);
    EXPECT_EQ(rows(), (std::vector<Row>{{"Bernd", 1, "01032005", 100}, {"Anna", -1, "99999999", 100}}));
}

// The sort is broken off by an exception at each of its four steps. The file may be the old or the
// sorted one afterwards, so only the set of live entries is compared, along with a length of whole
// records.
TEST_F(EntriesTest, ACrashBetweenTheStepsOfASortLosesNoRecord) {
    for (int crashAt = 1; crashAt <= 4; ++crashAt) {
        SCOPED_TRACE(crashAt);
        // The year file stays, so serials go on from the round before. That does no harm, as
        // liveSet does not look at them.
        std::filesystem::remove(file("C032005.dat"));
        io->InvalidateCaches();
        add(entry("Anna", "05.03.2005", 36000, 1.0));
        add(entry("Bernd", "01.03.2005", 20, 2.0));
        add(entry("Anna", "04.03.2005", 32400, 3.0));
        add(entry("Bernd", "02.03.2005", 20, 2.0));
        const auto live = liveSet();
        io->sortStep = [&](int step) {
            if (step == crashAt) throw std::runtime_error("crash");
        };
        EXPECT_THROW(io->SortPeriodEntries("Anna", 3, 2005, false), std::runtime_error);
        // The hook refers to the loop's crashAt, so it must not stay set after the loop, and the
        // adds and sorts that follow should run undisturbed.
        io->sortStep = nullptr;
        EXPECT_EQ(liveSet(), live) << "the period file holds every record";
        EXPECT_EQ(std::filesystem::file_size(file("C032005.dat")) % ConnectionRecordSize, 0u);
    }
}

TEST_F(EntriesTest, TheSortsBakStaysOnlyWithCreateBakAndNeverFollowsThePeriodFile) {
    namespace fs = std::filesystem;
    for (bool createBak : {false, true}) {
        SCOPED_TRACE(createBak);
        ini.CREATEBAK = createBak;
        for (const char* f : {"C032005.dat", "C032005.bak"}) fs::remove(file(f));
        io->InvalidateCaches();
        add(entry("Anna", "05.03.2005", 36000, 1.0));
        add(entry("Anna", "04.03.2005", 32400, 3.0));
        const auto before = readAll("C032005.dat");
        // A sort that stops before its file is in place leaves no ".bak" of its own; with
        // CREATEBAK the ".bak" is a copy, never a second name of the period file.
        for (int crashAt = 1; crashAt <= 3; ++crashAt) {
            io->sortStep = [&](int step) {
                if (step == crashAt) throw std::runtime_error("crash");
            };
            EXPECT_THROW(io->SortPeriodEntries("Anna", 3, 2005, false), std::runtime_error);
            io->sortStep = nullptr;
            EXPECT_EQ(readAll("C032005.dat"), before);
            // Holds for every step from the first on: with CREATEBAK the copy is already there
            // when step 1 is reached, and without it none may be left.
            EXPECT_EQ(fs::exists(file("C032005.bak")), createBak);
            if (createBak) {
                // fs::equivalent is true when both paths lead to the same file. A hard link would
                // pass a comparison of contents, yet it would change along with the period file
                // whenever that is written in place.
                EXPECT_FALSE(fs::equivalent(file("C032005.bak"), file("C032005.dat")));
            }
        }
        // A sort killed on its way (its temporary file and the second name left behind) is
        // tidied at the next start.
        fs::remove(file("C032005.bak"));
        // The old .bak had to go first, as a hard link cannot be made on a name that exists.
        fs::create_hard_link(file("C032005.dat"), file("C032005.bak"));
        writeAll(".C032005.dat.sort-4711ab", "half a file");
        MakeOld(file(".C032005.dat.sort-4711ab"));
        io->RemoveInterruptedWrites();
        io->RemoveSortLeftovers();
        EXPECT_FALSE(fs::exists(file(".C032005.dat.sort-4711ab")));
        // The clean-up follows the setting: without CREATEBAK the second name is removed, with it
        // the name must lead to a separate file with the same contents.
        EXPECT_EQ(fs::exists(file("C032005.bak")), createBak);
        if (createBak) {
            EXPECT_FALSE(fs::equivalent(file("C032005.bak"), file("C032005.dat")));
            EXPECT_EQ(readAll("C032005.bak"), before);
        }
        EXPECT_EQ(readAll("C032005.dat"), before);
    }
}

TEST_F(EntriesTest, ASortThatCannotMakeItsCopyChangesNothing) {
    ini.CREATEBAK = true; // without it the sort makes no copy
    add(entry("Anna", "05.03.2005", 36000, 1.0));
    add(entry("Anna", "04.03.2005", 32400, 3.0));
    const auto before = readAll("C032005.dat");
    // A directory that is not empty takes the name of the copy. No file can be written there or
    // renamed over it, so making the copy has to fail.
    std::filesystem::create_directories(file("C032005.bak") / "in-use");
    messages.expect("Die Sicherungskopie");
    EXPECT_FALSE(io->SortPeriodEntries("Anna", 3, 2005, false));
    EXPECT_EQ(readAll("C032005.dat"), before);
}

// The cache holds only Anna's entries, so the sort has to get Bernd's from the file. Going on
// after a failed read would write a file without them.
TEST_F(EntriesTest, ASortWhoseReadOfThePeriodFileFailsChangesNothing) {
    add(entry("Bernd", "01.03.2005", 20, 2.0));
    add(entry("Anna", "05.03.2005", 36000, 1.0));
    add(entry("Anna", "04.03.2005", 32400, 3.0));
    const auto before = readAll("C032005.dat");
    std::vector<TFileRecordClass*> list;
    ASSERT_TRUE(io->GetPeriodEntries("Anna", 3, 2005, list)); // the cache holds Anna's entries
    // The sort's read of the period file fails: a descriptor open for writing only cannot be read.
    const std::string period = file("C032005.dat").string();
    // Only read-only opens of the period file get the substitute descriptor; reading from it fails
    // with an error instead of looking like an empty file. For other opens the hook returns -1.
    io->openInstead = [&](const std::string& path, int flags) {
        return path == period && (flags & O_ACCMODE) == O_RDONLY ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC) : -1;
    };
    messages.expect("konnte nicht vollständig gelesen werden");
    EXPECT_FALSE(io->SortPeriodEntries("Anna", 3, 2005, false));
    io->openInstead = nullptr;
    EXPECT_EQ(readAll("C032005.dat"), before) << "Bernd's entry must not be lost";
    for (const auto& e : std::filesystem::directory_iterator(data))
        EXPECT_EQ(e.path().filename().string().find(".sort-"), std::string::npos) << "no temporary file left";
}

// The cache holds one period for one user. Asking for a different name, even one that differs only
// in case, replaces it, which the number of opens of the period file shows.
TEST_F(EntriesTest, TheCacheReadsAPeriodOnceAndAgainForAnotherUser) {
    add(entry("Anna", "01.03.2005", 10, 1.0));
    add(entry("Bernd", "01.03.2005", 20, 2.0));
    io->ResetEntryCache(true);
    // Paths are compared by their end because io notes them with the directory.
    auto opens = [&] {
        return std::count_if(io->opened.begin(), io->opened.end(),
                             [](const std::string& p) { return p.ends_with("C032005.dat"); });
    };
    io->opened.clear();
    std::vector<TFileRecordClass*> list;
    ASSERT_TRUE(io->GetPeriodEntries("Anna", 3, 2005, list));
    ASSERT_TRUE(io->GetPeriodEntries("Anna", 3, 2005, list));
    EXPECT_EQ(opens(), 1);
    ASSERT_TRUE(io->GetPeriodEntries("Bernd", 3, 2005, list));
    EXPECT_EQ(opens(), 2);
    ASSERT_TRUE(io->GetPeriodEntries("bernd", 3, 2005, list));
    EXPECT_TRUE(list.empty()) << "names in records are compared with regard to case";
    EXPECT_EQ(opens(), 3);

    // A writer keeps the cache unless CLRCACHE is on.
    ASSERT_TRUE(io->GetPeriodEntries("Anna", 3, 2005, list));
    io->opened.clear();
    add(entry("Anna", "02.03.2005", 10, 1.0));
    ASSERT_TRUE(io->GetPeriodEntries("Anna", 3, 2005, list));
    // The new entry is in the list although the file was not read again, so the add must have
    // entered it into the cache too.
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(opens(), 1) << "only the append opened the file";
    ini.ExtendedCfg.CLRCACHE = true;
    add(entry("Anna", "03.03.2005", 10, 1.0));
    // Cleared after the add this time, so the one open counted is the fresh read that the dropped
    // cache makes necessary.
    io->opened.clear();
    ASSERT_TRUE(io->GetPeriodEntries("Anna", 3, 2005, list));
    EXPECT_EQ(opens(), 1);
}

// A period without a file is no error: the call succeeds with an empty list and leaves no empty
// file in the directory.
TEST_F(EntriesTest, AMissingPeriodFileIsCreatedAndDeletedAgain) {
    std::vector<TFileRecordClass*> list;
    ASSERT_TRUE(io->GetPeriodEntries("Anna", 7, 2005, list));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(std::filesystem::exists(file("C072005.dat")));
}

TEST_F(EntriesTest, APartialRecordAndAnImpossibleDateAreReportedNeverReadPast) {
    add(entry("Anna", "01.03.2005", 10, 1.0));
    add(entry("Anna", "02.03.2005", 20, 2.0));
    auto recs = periodFile("C032005.dat");
    // A copy of the second record with 31 February and serial 3. It has the full length, so it
    // keeps its place in the file but cannot be loaded as an entry. The 300 bytes after it are
    // less than one record.
    auto bad = recs[1];
    Conn(bad).SetDate("31022005");
    Conn(bad).SetSerial(3);
    writeAll("C032005.dat", join(std::vector<TConnectionRecord>{recs[0], recs[1], bad}) + std::string(300, '\x7f'));
    io->ResetEntryCache(true);

    messages.expect("Zu wenig Bytes gelesen als erforderlich. Ein Teil der Informationen ist verloren.");
    messages.expect("ungültigem Datum");
    std::vector<TFileRecordClass*> list;
    ASSERT_TRUE(io->GetPeriodEntries("Anna", 3, 2005, list));
    EXPECT_EQ(list.size(), 2u);

    // The next entry goes after the whole records, so they stay aligned.
    add(entry("Anna", "04.03.2005", 30, 1.0));
    // Three whole records plus the new one. The 300 bytes of the partial record are gone; had the
    // entry been put behind them, it would not start on a record boundary.
    EXPECT_EQ(std::filesystem::file_size(file("C032005.dat")), 4 * ConnectionRecordSize);
    // The last serial was 2, so 3 would be next, but the unreadable record still carries it and
    // the entry gets 4.
    EXPECT_EQ(std::get<1>(rows()[3]), 4) << "not the serial of the record that could not be loaded";

    // Sorting keeps the record it could not load (its damage was told already).
    io->ResetEntryCache(true);
    ASSERT_TRUE(io->SortPeriodEntries("Anna", 3, 2005, false));
    EXPECT_EQ(periodFile("C032005.dat").size(), 4u);
    // The unreadable record goes to the front like those of other users, unchanged to the byte,
    // and all four records are still there.
    EXPECT_EQ(periodFile("C032005.dat")[0], bad);
}

// A damaged entry is told once, however often its period is read again; other damage in the
// same file is told again.
TEST_F(EntriesTest, TheSameDamageOfAFileIsToldOnce) {
    add(entry("Anna", "01.03.2005", 10, 1.0));
    add(entry("Anna", "02.03.2005", 20, 2.0));
    auto recs = periodFile("C032005.dat");
    Conn(recs[1]).SetCharge(std::numeric_limits<double>::quiet_NaN());
    writeAll("C032005.dat", join(recs));
    // Counts the messages about damaged entries alone; those about a partial record have another
    // text and are checked at the end by the total.
    const auto told = [this] {
        int n = 0;
        for (const auto& m : messages.shown) n += m.text.find("ungültigem Datum oder Betrag") != std::string::npos ? 1 : 0;
        return n;
    };
    // Reads the period `times` times afresh.
    const auto read = [this](int times) {
        // The caches are dropped in each round, so every load really meets the damage again.
        // Otherwise a single message would prove nothing.
        for (int i = 0; i < times; ++i) {
            io->InvalidateCaches();
            TPeriodCounts n{};
            TPeriodSums s{};
            ASSERT_TRUE(io->LoadPeriodEntries("Anna", 3, 2005, n, s, false));
        }
    };
    messages.expect("enthält 1 Eintrag/Einträge mit ungültigem Datum oder Betrag");
    read(4);
    EXPECT_EQ(told(), 1);

    // The second record stays damaged, so the file now has two bad entries. This is different
    // damage, and one more message is due.
    Conn(recs[0]).SetCharge(std::numeric_limits<double>::infinity());
    writeAll("C032005.dat", join(recs));
    messages.expect("enthält 2 Eintrag/Einträge mit ungültigem Datum oder Betrag");
    read(2);
    EXPECT_EQ(told(), 2);

    // A file that ends in a partial record: told once while it stays.
    writeAll("C032005.dat", join(recs) + std::string(300, '\x7f'));
    messages.expect("Zu wenig Bytes gelesen als erforderlich.");
    // Three reads give one message about the partial record. The two bad entries are the same as
    // before and are not told again, which makes three messages in all.
    read(3);
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(messages.shown.size(), 3u);
}

// A write by index checks that the file still holds there the record the cache names (its
// serial and date): records the cache no longer matches (the file was changed beside it) are
// neither deleted, moved nor rewritten, whatever stands at their index now.
TEST_F(EntriesTest, AWriteByIndexChecksTheRecordItOverwrites) {
    // write does one kind of write and returns true if it claims to have written, which is the
    // failure here.
    struct Case {
        const char* name;
        std::function<bool()> write;
    };
    // The deletion sets up its expected message itself, since the other two are refused without
    // one.
    const Case cases[] = {
        {"delete",
         [this] {
             messages.expect("Es konnte kein Eintrag gelöscht werden.");
             return io->DeleteEntries("Anna", {{"1", "01.03.2005"}}, counts, sums);
         }},
        {"move", [this] { return io->MoveEntries("Anna", "Bernd", {{"1", "01.03.2005"}}); }},
        {"category",
         [this] { return io->SetEntryCategory("Anna", "01.03.2005", 10, 0, 7) == TFileIO::CategoryWrite::Written; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"C032005.dat", "USR2005.dat"}) std::filesystem::remove(file(name));
        writeUsers({"Anna", "Bernd"});
        io->InvalidateCaches();
        ASSERT_TRUE(io->LoadUsers(3, 2005));
        add(entry("Anna", "01.03.2005", 10, 1.0));
        add(entry("Anna", "02.03.2005", 20, 2.0));
        std::vector<TFileRecordClass*> list;
        ASSERT_TRUE(io->GetPeriodEntries("Anna", 3, 2005, list)); // the cache holds serial 1 at index 0
        auto recs = periodFile("C032005.dat");
        // Serial 2 now stands at index 0, where the cache has serial 1. The caches are left alone
        // on purpose: the write has to notice the difference by reading the record itself.
        std::swap(recs[0], recs[1]);
        writeAll("C032005.dat", join(recs));
        const auto before = periodFile("C032005.dat");
        if (c.write()) ADD_FAILURE() << "written over another record";
        EXPECT_EQ(periodFile("C032005.dat"), before);
    }
}

TEST_F(EntriesTest, ChargesThatAreNoFiniteNumbersAreDamageAndNeverReachTheSums) {
    add(entry("Anna", "01.03.2005", 10, 1.0));
    add(entry("Anna", "02.03.2005", 20, 2.0));
    add(entry("Anna", "03.03.2005", 30, 4.0));
    // Each case starts from these intact records, so the damage of one does not carry over to the
    // next.
    const auto good = periodFile("C032005.dat");
    struct Case {
        const char* what;
        double charge, providerCharge;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // A single NaN or infinity would spoil the whole sum, as adding to it never gives a finite
    // number again. The provider's charge is tested alone too, with a good charge of 2.0 beside
    // it.
    for (const Case& c : {Case{"NaN charge", nan, 0}, Case{"infinite charge", -inf, 0},
                          Case{"NaN provider charge", 2.0, nan}, Case{"infinite provider charge", 2.0, inf}}) {
        SCOPED_TRACE(c.what);
        auto recs = good;
        Conn(recs[1]).SetCharge(c.charge);
        Conn(recs[1]).SetProviderCharge(c.providerCharge);
        writeAll("C032005.dat", join(recs));
        // The year summary holds a damaged sum too: the check puts it right from the readable entries.
        auto yr = yearFile(2005);
        Year(yr[0]).SetChargeSum(3, nan);
        writeAll("USR2005.dat", join(yr));
        io->InvalidateCaches();
        messages.expect("ungültigem Datum oder Betrag");
        TPeriodCounts n{};
        TPeriodSums s{};
        // The caller's figures are wrong as well, as if taken from the damaged year record: three
        // entries and a sum of NaN.
        n[2] = 3;
        s[2] = nan;
        ASSERT_TRUE(io->LoadPeriodEntries("Anna", 3, 2005, n, s, true));
        // Entries 1 and 3 are left, 1.0 + 4.0 = 5.0. The corrected figures must reach both the
        // caller's arrays and the year file.
        EXPECT_EQ(n[2], 2);
        EXPECT_DOUBLE_EQ(s[2], 5.0);
        EXPECT_DOUBLE_EQ(Year(yearFile(2005)[0]).ChargeSum(3), 5.0);
        EXPECT_EQ(Year(yearFile(2005)[0]).EntryCount(3), 2);
        // The damaged record stays in the file as it is.
        EXPECT_EQ(periodFile("C032005.dat"), recs);
    }
}

TEST_F(EntriesTest, TheCheckFlagRepairsTheYearSummary) {
    for (int i = 1; i <= 6; ++i) add(entry("Anna", "0" + std::to_string(i) + ".03.2005", 10, 1.0));
    auto yr = yearFile(2005);
    // One less than the six entries in the file. The sum of 6.0 given below is right, so the wrong
    // count alone must be enough to start the repair.
    Year(yr[0]).SetEntryCount(3, 5);
    writeAll("USR2005.dat", join(yr));
    io->InvalidateCaches();
    counts[2] = 5;
    sums[2] = 6.0;
    TGridContent grid;
    ini.ListColumns = {{1, 0, 0, 0, 0, 40}, {2, 0, 0, 0, 0, 40}, {9, 0, 0, 0, 0, 40}, {12, 0, 0, 0, 0, 40}};
    ASSERT_TRUE(io->LoadPeriodIntoGrid("Anna", 3, 2005, grid, counts, sums, false));
    EXPECT_EQ(counts[2], 6);
    EXPECT_EQ(Year(yearFile(2005)[0]).EntryCount(3), 6);
    ASSERT_EQ(grid.rows.size(), 6u);
    EXPECT_EQ(grid.rows[0][0], "6") << "descending: the highest serial first";
    EXPECT_EQ(grid.rows[0][1], "06.03.2005");
    // The start of 10 is in seconds from midnight and shown as a time of day.
    EXPECT_EQ(grid.rows[0][2], "00:00:10");
    EXPECT_EQ(grid.rows[0][4], "(unbekannt)");
    EXPECT_FALSE(grid.autoSizeColumns);
}

} // namespace
} // namespace kalmora::test

namespace kalmora::test {
namespace {

using AnyMessages = OkMessages;

// Damaged files of any size and contents are read without reading past them, and a new
// entry still lands as a whole record after the whole records of the file.
TEST_F(FileIOTest, DamagedFilesAreReadWithoutReadingPastThem) {
    // Random damage gives messages that cannot be listed beforehand, so the fixture's strict
    // message object is replaced for this test.
    AnyMessages any;
    io->Services.messages = &any;
    // The fixed seed gives the same files in every run, so a failing round can be repeated.
    std::mt19937 rng(7);
    auto garbage = [&](std::size_t n) {
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(rng());
        return s;
    };
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        io->InvalidateCaches();
        std::vector<TUserRecord> users = {NewUserRecord("Anna", "", 1, DefaultRights())};
        const std::size_t junk = rng() % 700;
        // Every third round the valid user record is followed by up to 699 random bytes; Anna must
        // still be found.
        writeAll("KM-User.dat", join(users) + (round % 3 == 0 ? garbage(junk) : ""));
        writeAll("USR2005.dat", garbage(rng() % 3000));
        // Less than four records of random bytes, usually ending within a record. One valid entry
        // is put before them, so there is something that must survive.
        std::string period = garbage(rng() % (4 * ConnectionRecordSize));
        auto live = BuildConnectionRecord({});
        Conn(live).SetUserName("Anna");
        Conn(live).SetDate("02032005");
        Conn(live).SetSerial(1);
        period = join(std::vector<TConnectionRecord>{live}) + period;
        writeAll("C032005.dat", period);

        ConnectionValues v;
        v.userName = "Anna";
        v.date = "01.03.2005";
        TPeriodCounts counts{};
        TPeriodSums sums{};
        ASSERT_TRUE(io->AddEntry(v, counts, sums));
        const auto size = std::filesystem::file_size(file("C032005.dat"));
        EXPECT_EQ(size % ConnectionRecordSize, 0u);
        // Only whole records count: a file of 3.5 records has 3, and with the new entry 4. The
        // partial end must not remain.
        EXPECT_EQ(size / ConnectionRecordSize, period.size() / ConnectionRecordSize + 1);
        EXPECT_EQ(std::filesystem::file_size(file("USR2005.dat")) % UserYearRecordSize, 0u);
        std::vector<TFileRecordClass*> list;
        ASSERT_TRUE(io->GetPeriodEntries("Anna", 3, 2005, list));
        // At least the valid entry and the new one. The number is left open upwards because the
        // rest of the file is random.
        EXPECT_GE(list.size(), 2u);
        EXPECT_TRUE(io->SortPeriodEntries("Anna", 3, 2005, false));
        EXPECT_EQ(std::filesystem::file_size(file("C032005.dat")) % ConnectionRecordSize, 0u);
    }
    // any is a local object and io outlives it, so the fixture's own messages are put back.
    io->Services.messages = &messages;
}

} // namespace
} // namespace kalmora::test
