// The column model of the connection grids: keys, the header comparison, layout clamps and the
// menu sort by connection date.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/TCheckBoxGrid.h"
#include "settings/THelpToolsClass.h"
#include "shell/windows/ConnectionColumns.h"
#include "support/QtApp.h"

using namespace kalmora;
using namespace kalmora::gridcols;

namespace {

// Members initialize in declaration order: appReady comes first so that the Qt application exists
// before a test creates a grid, and ini and services precede the helpers constructed from them.
struct Columns : ::testing::Test {
    bool appReady = (test::qtApp(), true);
    TIniEntries ini;
    CoreServices services;
    THelpToolsClass helpers{ini, services};
};

TEST_F(Columns, Keys) {
    EXPECT_EQ(DateSortKey("31.12.2005", '.'), "20051231");
    // The year-first key makes plain string order chronological; compared as displayed,
    // "01.01.2006" would come before "31.12.2005".
    EXPECT_LT(DateSortKey("31.12.2005", '.'), DateSortKey("01.01.2006", '.'));
    EXPECT_EQ(TimeKey("17:30:05"), 17 * 3600 + 30 * 60 + 5);
    EXPECT_EQ(TimeKey("xx:00:00"), 0);
    EXPECT_EQ(TimeKey("25:61:99"), 25 * 3600 + 61 * 60 + 99); // no range check on the parts
    EXPECT_EQ(TimeKey("300:00:01"), 0);                         // characters 4 and 5 are no number
    // Units are dropped, the comma is the decimal sign and the dot groups thousands, so "1.234,56
    // €" gives 1234.56. Text without a number, and empty text, counts as 0.
    struct { const char* text; double value; } numbers[] = {
        {"12 %", 12}, {"12%", 12}, {"n/a", 0}, {"7", 7}, {"3,5 min", 3.5}, {"1.234,56 €", 1234.56}, {"", 0},
    };
    for (const auto& n : numbers) EXPECT_DOUBLE_EQ(NumberKey(n.text, helpers), n.value) << n.text;
    EXPECT_LT(CompareCells(dtDate, "31.12.2005", "01.01.2006", helpers), 0);
    // Compared by value, 12 against 9; as text "12 %" would come before "9%".
    EXPECT_GT(CompareCells(dtPercent, "12 %", "9%", helpers), 0);
    EXPECT_EQ(CompareCells(dtMoney, "n/a", "0", helpers), 0);
}

TEST_F(Columns, LayoutClampsAndDefaults) {
    // A one-column layout is not padded around its type 5: the result is the full set in order,
    // types 1 to 13.
    TCListColArray one{DefaultColumn(5)};
    NormalizeLayout(one);
    ASSERT_EQ(one.size(), 13u);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(one[static_cast<std::size_t>(i)].Col, i + 1);

    // Types outside 1 to 13 are clamped in the caller's own array, 0 to 1 and 20 to 13. The two
    // columns stay two; the grid adds its entry column in front, hence three.
    TCListColArray odd{DefaultColumn(0), DefaultColumn(20)};
    TCheckBoxGrid grid;
    SetupGridColumns(grid, odd, helpers);
    EXPECT_EQ(odd[0].Col, 1);
    EXPECT_EQ(odd[1].Col, 13);
    EXPECT_EQ(grid.ColCount(), 3);
    EXPECT_EQ(grid.Cells(0, 0), "Eintrag");
    EXPECT_EQ(grid.Cells(1, 0), "Datum");
    EXPECT_EQ(grid.Cells(2, 0), "Kategorie");
    // An empty grid still has two rows, the header and one blank row, so emptiness cannot be read
    // from the row count.
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_TRUE(grid.IsEmptyGrid());
}

TEST_F(Columns, WidthsAndAutosize) {
    TCListColArray layout = DefaultLayout();
    for (auto& c : layout) c.Width = 70;
    TCheckBoxGrid grid;
    SetupGridColumns(grid, layout, helpers);
    // Grid column 0 is the entry column with its fixed width, so layout element i belongs to grid
    // column i + 1.
    EXPECT_EQ(grid.ColWidths(0), kEntryColumnWidth);
    EXPECT_EQ(grid.ColWidths(1), 70);
    EXPECT_EQ(grid.ColWidths(13), 70);
    EXPECT_TRUE(grid.Model().ColumnAlignment(6) & Qt::AlignRight);
    EXPECT_TRUE(grid.Model().ColumnAlignment(7) & Qt::AlignHCenter);

    layout[2].Width = 0; // third element: everything sized to its content
    // A width that would be easy to recognize if it were still applied; the zero in the third
    // element overrides it.
    layout[0].Width = 333;
    SetupGridColumns(grid, layout, helpers);
    EXPECT_EQ(grid.ColWidths(0), kEntryColumnWidth);
    EXPECT_NE(grid.ColWidths(1), 333);
}

// After the column chooser a width the grid had chosen itself stays the grid's unless the chooser
// changed it; widths set before stay set, and a column the chooser added keeps its own.
TEST_F(Columns, TheChooserLeavesTheGridsOwnWidthsToTheGrid) {
    auto column = [](int type, int width) {
        TCListColumn c = DefaultColumn(type);
        c.Width = width;
        return c;
    };
    // Widths of the type 7 column: before is the stored one (-1 or 0 means automatic), shown is
    // what the chooser was given, chosen what it returned. If chosen equals shown, the stored
    // value comes back: -1, 84, 84 keeps -1, while 84 changed to 120 keeps 120.
    struct Case {
        const char* name;
        int before, shown, chosen, kept;
    };
    const Case cases[] = {
        {"automatic, untouched", -1, 84, 84, -1},
        {"automatic as 0, untouched", 0, 84, 84, 0},
        {"automatic, typed in the chooser", -1, 84, 120, 120},
        {"automatic, emptied in the chooser", -1, 84, -1, -1},
        {"set before, untouched", 84, 84, 84, 84},
        {"set before, changed", 84, 84, 90, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TCListColArray before{column(1, 70), column(7, c.before)};
        const TCListColArray shown{column(1, 70), column(7, c.shown)};
        // The chooser moved the zone first and added the target column.
        TCListColArray chosen{column(7, c.chosen), column(1, 70), column(12, 84)};
        // Columns have to be matched by type, not position: type 7 sits at index 1 in the old
        // layouts and at index 0 in the chosen one. Type 12 has no old counterpart and keeps its
        // 84.
        KeepAutomaticWidths(chosen, shown, before);
        EXPECT_EQ(chosen[0].Width, c.kept);
        EXPECT_EQ(chosen[1].Width, 70);
        EXPECT_EQ(chosen[2].Width, 84);
    }
}

TEST_F(Columns, HeaderSortUsesTheColumnTypes) {
    TCListColArray layout = DefaultLayout();
    TCheckBoxGrid grid;
    SetupGridColumns(grid, layout, helpers);
    BindHeaderSort(grid, layout, helpers);
    grid.SetRowCount(4);
    // Ascending by value this is 0, 9, 12, with "n/a" as 0; a text sort would put "12 %" first and
    // "n/a" last.
    const char* ratios[] = {"12 %", "n/a", "9 %"};
    for (int r = 1; r <= 3; ++r) {
        grid.SetCells(0, r, std::to_string(r));
        grid.SetCells(10, r, ratios[r - 1]);
    }
    grid.SortByColumn(10, true);
    EXPECT_EQ(grid.Cells(10, 1), "n/a");
    EXPECT_EQ(grid.Cells(10, 2), "9 %");
    EXPECT_EQ(grid.Cells(10, 3), "12 %");
}

TEST_F(Columns, MenuSortByDateWithStartTimeTieBreak) {
    TCListColArray layout = DefaultLayout();
    TCheckBoxGrid grid;
    SetupGridColumns(grid, layout, helpers);
    struct Row { const char* serial; const char* date; const char* from; };
    // Serials 2 and 3 share a date and stand in the wrong time order, so only the start time can
    // put 3 ahead of 2.
    const Row rows[] = {{"1", "01.01.2006", "10:00:00"}, {"2", "15.12.2005", "17:30:05"},
                        {"3", "15.12.2005", "08:15:00"}, {"4", "02.01.2006", "00:00:00"}};
    grid.SetRowCount(5);
    for (int r = 0; r < 4; ++r) {
        grid.SetCells(0, r + 1, rows[r].serial);
        grid.SetCells(1, r + 1, rows[r].date);
        grid.SetCells(2, r + 1, rows[r].from);
    }
    auto serials = [&] {
        std::string s;
        for (int r = 1; r < grid.RowCount(); ++r) s += grid.Cells(0, r);
        return s;
    };
    SortGrid(grid, 1, true, layout, helpers);
    EXPECT_EQ(serials(), "3214");
    SortGrid(grid, 1, false, layout, helpers);
    // Descending reverses the tie-break too: on 15.12.2005 the 17:30:05 start now precedes
    // 08:15:00. Had equal dates merely kept their previous order, the result would be "4132".
    EXPECT_EQ(serials(), "4123");
    SortGrid(grid, 1, true, layout, helpers);
    EXPECT_EQ(serials(), "3214");
    // Serial 4 comes first although its date is the latest, so the date plays no part in this
    // sort.
    SortGrid(grid, 2, true, layout, helpers); // start times alone
    EXPECT_EQ(grid.Cells(2, 1), "00:00:00");

    // Sorting must leave the blank row of an empty grid as it is, or the grid would no longer
    // count as empty.
    TCheckBoxGrid empty;
    SetupGridColumns(empty, layout, helpers);
    SortGrid(empty, 1, true, layout, helpers);
    EXPECT_TRUE(empty.IsEmptyGrid());
}

} // namespace
