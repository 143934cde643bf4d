// The check-box grid: the header sort over every data type, the sort-mark cycle, check states,
// the empty grid, tool tips of cut cells, and the text and HTML writers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include <string>
#include <vector>

#include "components/GridWriters.h"
#include "components/TCheckBoxGrid.h"
#include "support/QtApp.h"

using namespace kalmora;

namespace {

struct Grid : ::testing::Test {
    // The comma operator runs `qtApp()` and yields true. Members are built in declaration order,
    // so this one must stay above `grid`: a QWidget cannot be constructed before the QApplication
    // exists.
    bool appReady = (test::qtApp(), true);
    TCheckBoxGrid grid;

    // Row 0 holds the header texts and column 0 numbers the data rows from 1, so `cells[i]` lands
    // in column 1, row i + 1. Three cells give a RowCount of 4.
    void fill(const std::vector<std::string>& cells) {
        grid.SetColCount(2);
        grid.SetRowCount(static_cast<int>(cells.size()) + 1);
        grid.SetCells(0, 0, "Nr");
        grid.SetCells(1, 0, "Wert");
        for (std::size_t i = 0; i < cells.size(); ++i) {
            grid.SetCells(0, static_cast<int>(i) + 1, std::to_string(i + 1));
            grid.SetCells(1, static_cast<int>(i) + 1, cells[i]);
        }
    }
    // Starts at row 1 to leave the header out, so the result for column 1 compares directly with a
    // vector in the form `fill` takes.
    std::vector<std::string> column(int col) const {
        std::vector<std::string> out;
        for (int r = 1; r < grid.RowCount(); ++r) out.push_back(grid.Cells(col, r));
        return out;
    }
    // Tests that click or measure call this first, because section positions, cell rectangles and
    // mouse events need a window that is laid out and exposed.
    void show() {
        grid.resize(400, 300);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    // The point is in the coordinates of the header's viewport, where the tests send their clicks.
    // A section starting at x 100 and 60 wide gives x 130.
    QPoint headerCentre(int col) {
        auto* h = grid.horizontalHeader();
        return QPoint(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
    }
};

// One row of the sort table. The descending order has no field of its own, as the test reverses
// `ascending`; that works because the cells of a case have distinct sort keys.
struct SortCase {
    const char* name;
    TColDataTypes type;
    const char* separator;
    std::vector<std::string> cells;
    std::vector<std::string> ascending;
};

TEST_F(Grid, SortsByDataTypeAndSeparator) {
    const std::vector<SortCase> cases = {
        {"integer before blank", cdtInteger, " ", {"12 min", "9 min", "100 min"}, {"9 min", "12 min", "100 min"}},
        {"no blank counts 0", cdtInteger, " ", {"5 min", "7", "3 min"}, {"7", "3 min", "5 min"}},
        {"whole text without separator", cdtInteger, "", {"30", "4", "x"}, {"x", "4", "30"}},
        {"time", cdtTime, "", {"17:30:05", "08:15:00", "23:00:00"}, {"08:15:00", "17:30:05", "23:00:00"}},
        {"date", cdtDate, "", {"01.01.2006", "31.12.2005", "15.06.2005"}, {"15.06.2005", "31.12.2005", "01.01.2006"}},
        {"string", cdtString, "", {"b", "a", "c"}, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.cells);
        const std::string sep = c.separator;
        // The grid asks for a column's type and separator through the two reference parameters.
        // With a blank as separator "12 min" sorts as 12, while "7" has no blank, counts as 0 and
        // comes before "3 min".
        grid.OnGetColDataType = [&](int, TColDataTypes& t, std::string& s) {
            t = c.type;
            s = sep;
        };
        grid.SortByColumn(1, true);
        EXPECT_EQ(column(1), c.ascending);
        // The mark sits on the header cell, row 0: 1 stands for ascending and 2 for descending.
        EXPECT_EQ(grid.GetSortMark(1, 0), 1);
        grid.SortByColumn(1, false);
        EXPECT_EQ(column(1), std::vector<std::string>(c.ascending.rbegin(), c.ascending.rend()));
        EXPECT_EQ(grid.GetSortMark(1, 0), 2);
    }
}

TEST_F(Grid, CheckMarkSortPutsCheckedFirstAndUserWithoutHandlerKeepsRows) {
    fill({"a", "b", "c"});
    // With -1 column 1 may hold checks too. Under CheckedCol 0 the calls below would leave its
    // cells unchecked, and the sort would have nothing to go by.
    grid.SetCheckedCol(-1);
    grid.SetChecked(1, 3, true);
    grid.SetChecked(1, 1, false);
    grid.SetChecked(1, 2, false);
    grid.OnGetColDataType = [](int, TColDataTypes& t, std::string&) { t = cdtCheckMark; };
    grid.SortByColumn(1, true);
    EXPECT_EQ(grid.Cells(1, 1), "c");
    EXPECT_TRUE(grid.GetChecked(1, 1)); // the record travels with its row

    // These texts are in descending order, so an ascending sort by text would turn them round.
    // Finding them unchanged proves that the user type without OnGetColSortResult leaves the rows
    // alone, although the header still gets its mark.
    fill({"z", "y", "x"});
    grid.OnGetColDataType = [](int, TColDataTypes& t, std::string&) { t = cdtUser; };
    grid.SortByColumn(1, true);
    EXPECT_EQ(column(1), (std::vector<std::string>{"z", "y", "x"}));
    EXPECT_EQ(grid.GetSortMark(1, 0), 1);
}

TEST_F(Grid, ExceptionInSortStillEndsUpdateAndPassesOn) {
    // Two data rows are the least that force a comparison, and the comparison is what calls the
    // throwing handler.
    fill({"b", "a"});
    int ended = 0;
    grid.OnEndSort = [&] { ++ended; };
    // The user type hands the comparison to OnGetColSortResult, so the exception starts in the
    // middle of the sort, after the update mode has begun. OnEndSort must still run once and the
    // update mode must be over when the caller catches it.
    grid.OnGetColDataType = [](int, TColDataTypes& t, std::string&) { t = cdtUser; };
    grid.OnGetColSortResult = [](int, int, int, int, int&) { throw std::runtime_error("x"); };
    EXPECT_THROW(grid.SortByColumn(1, true), std::runtime_error);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(grid.Updating());
}

// The update mode keeps the grid's own enabled state, whatever its parent's state is meanwhile.
TEST(GridUpdate, KeepsItsOwnEnabledStateUnderADisabledParent) {
    // A plain TEST has no fixture to start the application, so it has to be done here before the
    // first widget.
    test::qtApp();
    struct Case {
        const char* name;
        bool gridOwn;       // the grid's own state before the update
        bool parentBefore;  // the parent's state while the update begins
        bool parentAfter;   // ... and afterwards
    };
    const Case cases[] = {
        {"parent disabled during the update", true, false, true},
        {"parent disabled for good", true, false, false},
        {"grid disabled itself", false, true, true},
        {"both disabled", false, false, true},
    };
    for (const Case& c : cases) {
        QWidget parent;
        auto* grid = new TCheckBoxGrid(&parent);
        // Qt's `isEnabled()` reads false both for a widget disabled itself and for one under a
        // disabled parent. In the first case the grid's own state is on while `isEnabled()` is
        // already false, so an update that saved just that value would leave the grid off once the
        // parent is enabled again.
        grid->setEnabled(c.gridOwn);
        parent.setEnabled(c.parentBefore);
        ASSERT_TRUE(grid->BeginUpdate()) << c.name;
        EXPECT_FALSE(grid->isEnabled()) << c.name;
        grid->EndUpdate();
        parent.setEnabled(c.parentAfter);
        // Both states must be on for the grid to be usable. For "both disabled" this is false &&
        // true, so the grid stays off even though its parent came back.
        EXPECT_EQ(grid->isEnabled(), c.gridOwn && c.parentAfter) << c.name;
    }
}

// The update mode disables the grid; the keyboard focus comes back to a grid that had it, and
// stays where something else put it meanwhile.
TEST(GridUpdate, GivesTheFocusBackUnlessItMovedOn) {
    test::qtApp();
    struct Case {
        const char* name;
        bool gridFocused;     // before the update
        bool otherTakesFocus; // during the update
        bool gridFocusedAfter;
    };
    const Case cases[] = {
        {"the grid had it", true, false, true},
        {"moved on meanwhile", true, true, false},
        {"the grid had it not", false, false, false},
    };
    for (const Case& c : cases) {
        QWidget window;
        auto* before = new QLineEdit(&window);
        auto* grid = new TCheckBoxGrid(&window);
        // Disabling the focused widget makes Qt pass the focus along the tab order. This edit
        // takes it there, so that `before->setFocus()` in the second case is a real move and not a
        // call on the widget that already has the focus.
        new QLineEdit(&window); // after the grid
        window.show();
        window.activateWindow();
        // `QApplication::focusWidget()` reports a widget of the active window, so the focus checks
        // mean nothing until the window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << c.name;
        (c.gridFocused ? static_cast<QWidget*>(grid) : before)->setFocus();
        ASSERT_TRUE(grid->BeginUpdate()) << c.name;
        if (c.otherTakesFocus) before->setFocus(); // the disabled grid's focus went on to `after`
        grid->EndUpdate();
        EXPECT_EQ(QApplication::focusWidget() == grid, c.gridFocusedAfter) << c.name;
        if (c.otherTakesFocus) {
            EXPECT_EQ(QApplication::focusWidget(), before) << c.name;
        }
    }
}

TEST_F(Grid, HeaderClicksCycleTheMarkAndClearOtherHeaders) {
    grid.SetColCount(3);
    grid.SetRowCount(3);
    for (int c = 0; c < 3; ++c) grid.SetCells(c, 0, "H" + std::to_string(c));
    // No type handler is set, so the grid's default type applies. Single digits sort alike as text
    // and as numbers, which keeps the expected order independent of that default.
    grid.SetCells(1, 1, "2");
    grid.SetCells(1, 2, "1");
    grid.SetCells(2, 1, "b");
    grid.SetCells(2, 2, "a");
    show();
    auto* header = grid.horizontalHeader()->viewport();
    QTest::mouseClick(header, Qt::LeftButton, {}, headerCentre(1));
    EXPECT_EQ(grid.GetSortMark(1, 0), 1);
    EXPECT_EQ(grid.Cells(1, 1), "1");
    QTest::mouseClick(header, Qt::LeftButton, {}, headerCentre(1));
    EXPECT_EQ(grid.GetSortMark(1, 0), 2);
    EXPECT_EQ(grid.Cells(1, 1), "2");
    // The third click goes from 2 back to 1: a sorted column does not return to the unmarked state
    // by clicking on it.
    QTest::mouseClick(header, Qt::LeftButton, {}, headerCentre(1));
    EXPECT_EQ(grid.GetSortMark(1, 0), 1);
    // A column clicked for the first time starts at 1, and the mark of the column sorted before
    // falls back to 0.
    QTest::mouseClick(header, Qt::LeftButton, {}, headerCentre(2));
    EXPECT_EQ(grid.GetSortMark(2, 0), 1);
    EXPECT_EQ(grid.GetSortMark(1, 0), 0);
}

TEST_F(Grid, CheckStatesRadioRuleAndEvents) {
    fill({"a", "b"});
    std::vector<std::tuple<int, int, bool>> events;
    grid.OnSetChecked = [&](int c, int r, bool s) { events.emplace_back(c, r, s); };
    // CheckedCol 0: other columns never check.
    grid.SetChecked(1, 1, true);
    EXPECT_FALSE(grid.GetChecked(1, 1));
    grid.SetChecked(0, 1, true);
    EXPECT_TRUE(grid.GetChecked(0, 1));
    grid.SetChecked(0, 0, true); // header row: no event
    // Of the three calls so far just the one for cell (0, 1) is reported: column 1 was refused,
    // and the header row stays silent.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], std::make_tuple(0, 1, true));
    grid.BeginUpdate();
    // The count is checked after EndUpdate, so this event is neither sent during the update nor
    // delivered late.
    grid.SetChecked(0, 2, true);
    grid.EndUpdate();
    EXPECT_EQ(events.size(), 1u); // none while updating

    // Radio buttons and check boxes exclude each other. Switching one on switches the other off,
    // which is tested in both directions.
    grid.SetRadioButtons(true);
    EXPECT_FALSE(grid.CheckBoxes());
    grid.SetCheckedCol(-1);
    grid.SetChecked(1, 1, true); // unchecks column 0 of the row, which has a record
    EXPECT_FALSE(grid.GetChecked(0, 1));
    grid.SetCheckBoxes(true);
    EXPECT_FALSE(grid.RadioButtons());
}

TEST_F(Grid, ClickAndSpaceToggleTheBox) {
    fill({"a", "b"});
    grid.GetChecked(0, 1); // gives the cell its record
    show();
    const QRect box = grid.CheckBoxRect(0, 1);
    ASSERT_TRUE(box.isValid());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_TRUE(grid.GetChecked(0, 1));
    // A TGridRect lists left, top, right and bottom, with columns and rows counted as in the grid.
    // This one is the single cell in column 0, row 1, the cell that Space acts on.
    grid.SetSelection({0, 1, 0, 1});
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_FALSE(grid.GetChecked(0, 1));
    // The Space before left the box unchecked, so a toggle that ignored the disabled check would
    // show up as true.
    grid.SetCheckEnabled(0, 1, false);
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_FALSE(grid.GetChecked(0, 1));
}

TEST_F(Grid, EmptyGridIgnoresClicksKeysAndTips) {
    grid.SetColCount(2);
    // A header and one data row without any text are what the grid takes for empty.
    grid.SetRowCount(2);
    grid.SetCells(1, 0, "Wert");
    grid.ShowCellToolTips = true;
    int dbl = 0, sorts = 0;
    grid.OnCellDblClick = [&](int, int) { ++dbl; };
    grid.OnBeginSort = [&] { ++sorts; };
    grid.GetChecked(0, 1);
    show();
    EXPECT_TRUE(grid.IsEmptyGrid());
    QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, {}, headerCentre(1));
    // The model leaves the header row out, so model row 0 is grid row 1.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.Model().index(0, 1)).center());
    grid.SetSelection({0, 1, 0, 1});
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_EQ(sorts, 0);
    EXPECT_EQ(dbl, 0);
    EXPECT_EQ(grid.GetSortMark(1, 0), 0);
    EXPECT_FALSE(grid.GetChecked(0, 1));
    EXPECT_TRUE(grid.CellToolTip(1, 1).isEmpty());
}

TEST_F(Grid, ToolTipOnlyForCutCells) {
    fill({"kurz", std::string(80, 'x')});
    grid.ShowCellToolTips = true;
    // At 60 pixels the four letters fit and the eighty do not, so just row 2 has a cut cell.
    grid.SetColWidths(1, 60);
    EXPECT_TRUE(grid.CellToolTip(1, 1).isEmpty());
    EXPECT_EQ(grid.CellToolTip(1, 2), QString(80, 'x'));
    EXPECT_TRUE(grid.CellToolTip(1, 0).isEmpty()); // no tips on the header
}

// A right click selects the clicked row in the columns the selection had, whichever column the
// click was in.
TEST_F(Grid, RightClickSelectsTheRowInTheSelectionsColumns) {
    fill({"a", "b", "c"});
    show();
    grid.SetSelection({0, 1, 1, 1});
    // Model row 2 is grid row 3. The click falls in column 1, yet the selection keeps its columns
    // 0 to 1 and moves from row 1 to row 3.
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, grid.visualRect(grid.Model().index(2, 1)).center());
    const TGridRect s = grid.Selection();
    EXPECT_EQ(s.Left, 0);
    EXPECT_EQ(s.Right, 1);
    EXPECT_EQ(s.Top, 3);
    EXPECT_EQ(s.Bottom, 3);
}

TEST_F(Grid, CornerClickSelectsEveryDataCell) {
    fill({"a", "b", "c"});
    int corners = 0;
    grid.OnCornerClick = [&] { ++corners; };
    show();
    // The corner is the header of column 0. The selection it makes leaves out the header row and
    // the number column, which gives column 1, rows 1 to 3.
    QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, {}, headerCentre(0));
    const TGridRect s = grid.Selection();
    EXPECT_EQ(corners, 1);
    EXPECT_EQ(s.Left, 1);
    EXPECT_EQ(s.Top, 1);
    EXPECT_EQ(s.Right, 1);
    EXPECT_EQ(s.Bottom, 3);
}

TEST_F(Grid, TextAndHtmlWriters) {
    fill({"a", "<b & \"c\">"});
    // The text writer puts a TAB behind each cell, the last one included, and ends the row with CR
    // LF. The range covers row 1 alone, so no header line appears.
    EXPECT_EQ(GridText(grid.Model(), {0, 1, 1, 1}), "1\ta\t\r\n");
    EXPECT_EQ(GridTextAll(grid.Model()), "Nr\tWert\t\r\n1\ta\t\r\n2\t<b & \"c\">\t\r\n");
    const std::string html = GridHtml(grid.Model());
    EXPECT_NE(html.find("&lt;b &amp; &quot;c&quot;&gt;"), std::string::npos);
    EXPECT_EQ(html.find("<b &"), std::string::npos);
    EXPECT_NE(html.find("<th align=\"center\">Wert</th>"), std::string::npos);
    // For a range the header line comes first, cut to the range's columns: column 1, row 2 gives
    // "Wert" and then the cell. Unlike the text writer, the lines carry no TAB at the end and no
    // line break.
    const auto lines = GridOfficeLines(grid.Model(), false, {1, 2, 1, 2});
    EXPECT_EQ(lines, (std::vector<std::string>{"Wert", "<b & \"c\">"}));
    EXPECT_EQ(GridOfficeLines(grid.Model(), true, {})[1], "1\ta");
}

// The office joins: a cell starts its line while the line is empty; an empty cell behind it is a
// TAB for the spreadsheet and a TAB and a blank for the word processor.
TEST_F(Grid, OfficeLinesJoinEmptyCellsPerTarget) {
    grid.SetColCount(3);
    grid.SetRowCount(3);
    // The table is indexed by row and then column, while SetCells takes the column first.
    const std::vector<std::vector<std::string>> cells = {{"Nr", "Wert", "Ziel"}, {"1", "", "x"}, {"", "", "y"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) grid.SetCells(c, r, cells[r][c]);
    struct Case {
        bool all;
        TGridRect range;
        std::string empty;
        std::vector<std::string> lines;
    };
    // With "\t" the row 1, empty, x becomes "1", then "\t", then "\tx". In the last row both empty
    // cells meet an empty line and add nothing, which leaves "y". In the last case the empty cell
    // ends the row, so its "\t " stays at the end.
    const Case cases[] = {
        {true, {}, "\t", {"Nr\tWert\tZiel", "1\t\tx", "y"}},
        {true, {}, "\t ", {"Nr\tWert\tZiel", "1\t \tx", "y"}},
        {false, {1, 1, 2, 2}, "\t ", {"Wert\tZiel", "x", "y"}},
        {false, {0, 1, 1, 1}, "\t ", {"Nr\tWert", "1\t "}},
    };
    // The message prints the length of the filler, 1 or 2, since the blanks themselves would not
    // be visible in a failure.
    for (const Case& c : cases)
        EXPECT_EQ(GridOfficeLines(grid.Model(), c.all, c.range, c.empty), c.lines) << c.empty.size();
}

// A radio-button grid draws its boxes as radio buttons, not as the item view's check boxes.
TEST_F(Grid, RadioCellsAreDrawnAsRadioButtons) {
    fill({"a"});
    grid.SetCheckedCol(1);
    grid.SetChecked(1, 1, true);
    show();
    // Grabs the pixels of the one data cell, model row 0 and column 1, so that the pictures differ
    // by that cell's drawing alone.
    auto cellImage = [this] {
        grid.viewport()->repaint();
        return grid.viewport()->grab(grid.visualRect(grid.Model().index(0, 1))).toImage();
    };
    const QImage asCheckBox = cellImage();
    grid.SetRadioButtons(true);
    // The cell must still be checked after the switch. Otherwise the pictures could differ because
    // of the state and not because of the kind of box.
    ASSERT_TRUE(grid.GetChecked(1, 1));
    const QImage asRadio = cellImage();
    EXPECT_NE(asCheckBox, asRadio);
    grid.SetCheckBoxes(true);
    EXPECT_EQ(cellImage(), asCheckBox);
}

} // namespace
