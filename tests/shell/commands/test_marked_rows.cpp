// The stored records behind the marked rows of a connection grid: found by entry number and
// date, in row order, with one read of each billing period whatever the cache setting.
#include "engine/test_fileio_fixture.h"

#include <algorithm>
#include <memory>

#include "components/TCheckBoxGrid.h"
#include "engine/ConnectionRecord.h"
#include "shell/windows/SelectionSums.h"
#include "support/QtApp.h"

namespace kalmora::test {
namespace {

// Fixture for one user, Anna, with records and grid filled separately: add() stores an entry
// through io, while row() only writes text into the grid. A test can therefore mark rows that
// match no stored entry.
class MarkedRowsTest : public FileIOTest {
protected:
    void SetUp() override {
        qtApp();
        FileIOTest::SetUp();
        writeUsers({"Anna"});
        ASSERT_TRUE(io->LoadUsers(3, 2005));
        grid = std::make_unique<TCheckBoxGrid>();
        grid->SetColCount(2);
        grid->SetRowCount(1); // the header alone
    }
    // Every entry lasts 60 seconds, a figure the sum of seconds below relies on.
    void add(const char* date, int start, double charge) {
        ConnectionValues v;
        v.userName = "Anna";
        v.date = date;
        v.start = start;
        v.end = start + 60;
        v.medium = "Modem";
        v.charge = charge;
        v.zoneName = "Fern";
        TPeriodCounts counts{};
        TPeriodSums sums{};
        ASSERT_TRUE(io->AddEntry(v, counts, sums));
    }
    // The old row count is the index of the new row, so the first call fills row 1, under the
    // header.
    void row(const std::string& serial, const std::string& date) {
        const int r = grid->RowCount();
        grid->SetRowCount(r + 1);
        grid->SetCells(0, r, serial);
        grid->SetCells(1, r, date);
    }
    // Only the file name is compared, so the folder of the test's data does not matter.
    long opensOf(const std::string& name) const {
        return std::count_if(io->opened.begin(), io->opened.end(),
                             [&](const std::string& p) { return std::filesystem::path(p).filename() == name; });
    }
    std::unique_ptr<TCheckBoxGrid> grid; // made once the application is there
};

TEST_F(MarkedRowsTest, RowsAreFoundInOneReadOfTheirPeriodWithOrWithoutTheCacheSetting) {
    for (int i = 0; i < 40; ++i) add("10.03.2005", 100 * i, 0.01 * (i + 1));
    add("10.04.2005", 500, 5);
    // Entered from 40 down to 1, against the order of storing, so the results show whether grid
    // order is kept.
    for (int i = 40; i >= 1; --i) row(std::to_string(i), "10.03.2005");
    // Numbers start again in each month: the April entry is number 1 too, and only the date tells
    // it from March's first.
    row("1", "10.04.2005");
    row("", "");
    row("41", "10.03.2005"); // no such entry in March
    row("x7", "10.03.2005");
    row("2", "11.03.2005"); // the number of another date

    for (const bool clearCache : {false, true}) {
        SCOPED_TRACE(clearCache);
        ini.ExtendedCfg.CLRCACHE = clearCache;
        io->ResetEntryCache(true);
        io->opened.clear();
        // The selection reads left, top, right, bottom: columns 0 to 1, rows 1 to 45. That is 40
        // March rows, the April row and four that find nothing.
        const std::vector<MarkedRow> rows = MarkedRows(*io, "Anna", *grid, {0, 1, 1, grid->RowCount() - 1});
        ASSERT_EQ(rows.size(), 45u);
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(rows[static_cast<std::size_t>(i)].state, MarkedRow::Found) << i;
            // Result i belongs to grid row i + 1, so i = 0 is entry 40 and i = 39 is entry 1.
            EXPECT_EQ(Conn(rows[static_cast<std::size_t>(i)].record).Serial(), 40 - i);
        }
        EXPECT_EQ(rows[40].state, MarkedRow::Found);
        EXPECT_DOUBLE_EQ(Conn(rows[40].record).Charge(), 5);
        EXPECT_EQ(rows[41].state, MarkedRow::Blank);
        EXPECT_EQ(rows[42].state, MarkedRow::Missing);
        EXPECT_EQ(rows[43].state, MarkedRow::BadNumber);
        EXPECT_EQ(rows[44].state, MarkedRow::Missing);
        // Each period file once, however many rows are marked.
        EXPECT_EQ(opensOf("C032005.dat"), 1);
        EXPECT_EQ(opensOf("C042005.dat"), 1);

        io->opened.clear();
        // Rows 1 to 40 are the March rows alone. Their charges run from 0.01 to 0.40 and add up to
        // 0.01 * 820 = 8.20, compared with a tolerance because the sum is built from doubles.
        const SelectionSums sums = SumSelection(*io, "Anna", *grid, {0, 1, 1, 40});
        EXPECT_EQ(sums.Rows, 40);
        EXPECT_EQ(sums.Seconds, 40 * 60);
        EXPECT_NEAR(sums.Cost, 0.01 * 40 * 41 / 2, 1e-9);
        EXPECT_EQ(opensOf("C032005.dat"), 1);
    }
}

} // namespace
} // namespace kalmora::test
