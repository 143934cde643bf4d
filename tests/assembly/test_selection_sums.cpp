// The sums of the marked rows of the month view, kept as the marking moves by keyboard and mouse,
// in the program as main() assembles it: after every move they are the sums counted afresh over
// the marked rows, and the labels show them.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QtTest/QTest>

#include <functional>

#include "ProgramInProcess.h"
#include "components/TCheckBoxGrid.h"
#include "shell/commands/MonthView.h"
#include "shell/windows/SelectionSums.h"
#include "support/StoredConnection.h"

namespace kalmora {
namespace {

// The marked rows expected below run up to 36, and Ctrl+A expects exactly row kEntries as the last
// one, so a smaller count breaks those moves.
constexpr int kEntries = 40;

class SelectionSumsTest : public test::ProgramInProcess {
protected:
    void SetUp() override {
        start();
        // Charges that add up inexactly in binary, durations and provider charges of their own.
        for (int i = 0; i < kEntries; ++i) {
            // The day runs from 1 to 28 and gets a leading zero below 10: i = 0 gives "01032026",
            // i = 9 gives "10032026", and i = 28 starts again at "01032026".
            test::StoredConnection c{"Anna", (i % 28 < 9 ? "0" : "") + std::to_string(1 + i % 28) + "032026",
                                     600 * i};
            // At least 30 for each entry, so any marked row with an entry adds to the seconds.
            c.seconds = 30 + 17 * i;
            c.medium = "Modem";
            // For i = 10 this is 0.03 + 0.1 + 0.003 = 0.133. Such fractions have no exact binary
            // form, so the order of adding can show in the last digits of a sum.
            c.charge = 0.01 * (i % 7) + 0.1 * (i % 3) + 0.0003 * i;
            c.providerCharge = 0.0007 * (i % 4);
            c.tariff = shell->Engine().CurrentFileName;
            ASSERT_TRUE(test::StoreConnection(shell->Engine(), c));
        }
        // The view is loaded after all entries are stored. RowCount includes the heading row,
        // hence the + 1.
        shell->Month().LoadMonthView(false);
        ASSERT_EQ(grid().RowCount(), kEntries + 1);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell->Main()));
        shell->Main().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shell->Main()));
        grid().setFocus(Qt::MouseFocusReason);
    }

    TCheckBoxGrid& grid() { return *shell->Main().Connections; }
    // A click on a row's second cell, as the mouse gives it (scrolled into view first).
    void click(int row, Qt::KeyboardModifiers mods = {}) {
        // Grid rows count from 1 below the heading and model rows from 0, so click(5) hits model
        // row 4.
        const QModelIndex at = grid().Model().index(row - 1, 2);
        grid().scrollTo(at);
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, mods, grid().visualRect(at).center());
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(&grid(), k, mods); }
};

// The moves run in order on one grid, and many start from the marking the move before left.
// Reordering or removing one changes the rows expected later.
TEST_F(SelectionSumsTest, TheSumsKeptAsTheMarkingMovesAreTheSumsCountedAfresh) {
    struct Move {
        const char* name;
        std::function<void()> make;
        // A negative value leaves that edge unchecked, as after PageDown, whose reach depends on
        // the height of the view.
        int top, bottom; // the marked rows after it; bottom < top: none
    };
    const Move moves[] = {
        {"a click", [&] { click(5); }, 5, 5},
        {"extended by Shift+Down", [&] { for (int i = 0; i < 3; ++i) key(Qt::Key_Down, Qt::ShiftModifier); }, 5, 8},
        {"shrunk by Shift+Up", [&] { key(Qt::Key_Up, Qt::ShiftModifier); }, 5, 7},
        {"extended by Shift+PageDown", [&] { key(Qt::Key_PageDown, Qt::ShiftModifier); }, 5, -1},
        {"shrunk past its start by Shift+Up", [&] {
             // The bottom is read once, before the keys change it. From 5 to 20, 15 presses shrink
             // the marking to row 5 alone and 2 more turn it upwards to 3 to 5.
             const int now = grid().Selection().Bottom;
             for (int i = 0; i < now - 5 + 2; ++i) key(Qt::Key_Up, Qt::ShiftModifier);
         }, 3, 5},
        {"a jump by a click", [&] { click(30); }, 30, 30},
        {"extended upwards by Shift+click", [&] { click(12, Qt::ShiftModifier); }, 12, 30},
        {"extended by Ctrl+click from the row clicked last", [&] { click(36, Qt::ControlModifier); }, 30, 36},
        {"shrunk by Ctrl+click", [&] { click(33, Qt::ControlModifier); }, 30, 33},
        {"every row by Ctrl+A", [&] { key(Qt::Key_A, Qt::ControlModifier); }, 1, kEntries},
        {"the marking cleared", [&] { grid().clearSelection(); }, 1, 0},
        {"a click after nothing was marked", [&] { click(20); }, 20, 20},
        {"a row without an entry number among the marked rows", [&] {
             // Row 16 lies inside the range 10 to 25 marked next, so the sums have to cope with it
             // in the middle.
             grid().SetCells(0, 16, "x");
             click(10);
             click(25, Qt::ShiftModifier);
         }, 10, 25},
        {"extended by Shift+Down over it", [&] { key(Qt::Key_Down, Qt::ShiftModifier); }, 10, 26},
        {"the rows sorted by a header click (the marked entries move with their rows)", [&] {
             QHeaderView* h = grid().horizontalHeader();
             const int col = 3;
             QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                               QPoint(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2));
         }, -1, -1},
        {"a click, then extended by Shift+PageDown twice", [&] {
             click(7);
             key(Qt::Key_PageDown, Qt::ShiftModifier);
             key(Qt::Key_PageDown, Qt::ShiftModifier);
         }, 7, -1},
    };
    TCalcFileIO& e = shell->Engine();
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        m.make();
        const TGridRect marked = grid().Selection();
        if (m.top >= 0) {
            EXPECT_EQ(marked.Top, m.top);
        }
        if (m.bottom >= 0) {
            EXPECT_EQ(marked.Bottom, m.bottom);
        }
        // The reference value: counted from the grid and the engine for this marking, without the
        // sums the month view keeps.
        const SelectionSums counted = SumSelection(e, "Anna", grid(), marked);
        const SelectionSums& kept = shell->Month().Selection();
        EXPECT_EQ(kept.Rows, counted.Rows);
        EXPECT_EQ(kept.Seconds, counted.Seconds);
        // Compared for equality, without a tolerance, so a rounding remainder left by adding and
        // taking away rows would show here.
        EXPECT_EQ(kept.Cost, counted.Cost);
        EXPECT_EQ(kept.UsageSum, counted.UsageSum);
        if (marked.Bottom >= marked.Top) {
            EXPECT_GT(counted.Seconds, 0) << "rows that count nothing prove nothing";
        }
        // The label texts are built from the fresh count, so a label that was not updated fails
        // even when the kept sums are right.
        const SelectionFigures shown = SelectionTexts(counted, false, e);
        EXPECT_EQ(shell->Main().SelectionTimeLabel->text().toStdString(), shown.Time);
        EXPECT_EQ(shell->Main().SelectionRateLabel->text().toStdString(), shown.Rate);
    }
}

} // namespace
} // namespace kalmora
