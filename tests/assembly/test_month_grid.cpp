// The month view's grid in the program as main() assembles it: a sort takes the mark with its
// entries, so "Entfernen" deletes only what the user marked and its question names it; a
// command that asks takes the entries marked when it asked; the grid keeps the keyboard focus
// through a sort; the sort mark shows the order the rows have.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QToolButton>
#include <QtTest/QTest>

#include <algorithm>
#include <set>

#include "ProgramInProcess.h"
#include "components/TCheckBoxGrid.h"
#include "shell/commands/MonthView.h"
#include "shell/main/TMainMoreDlgs.h"
#include "support/StoredConnection.h"

namespace kalmora {
namespace {

// Anna's entries of March 2026 by number, with their charges: sorted by charge the numbers come
// as 2, 1, 4, 3.
const std::vector<double> kCharges = {0.20, 0.10, 0.40, 0.30};

class MonthGrid : public test::ProgramInProcess {
protected:
    void SetUp() override {
        start();
        for (std::size_t i = 0; i < kCharges.size(); ++i) {
            test::StoredConnection c{"Anna", "1" + std::to_string(i) + "032026", 36000};
            c.seconds = 60 + static_cast<std::int32_t>(i) * 60;
            c.medium = "Modem";
            c.charge = kCharges[i];
            c.tariff = shell->Engine().CurrentFileName;
            ASSERT_TRUE(test::StoreConnection(shell->Engine(), c));
        }
        shell->Month().LoadMonthView(false);
        ASSERT_EQ(grid().RowCount(), 5);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell->Main()));
        chargeCol = column("Gebühr");
        ASSERT_GT(chargeCol, 1);
    }

    TCheckBoxGrid& grid() { return *shell->Main().Connections; }
    int column(const std::string& caption) {
        for (int c = 0; c < grid().ColCount(); ++c)
            if (grid().Cells(c, 0) == caption) return c;
        return -1;
    }
    // The entry numbers in the order the grid shows them.
    std::vector<std::string> shownNumbers() {
        std::vector<std::string> out;
        for (int r = 1; r < grid().RowCount(); ++r) out.push_back(grid().Cells(0, r));
        return out;
    }
    // The row that shows an entry; -1 when none does.
    int rowOf(const std::string& number) {
        for (int r = 1; r < grid().RowCount(); ++r)
            if (grid().Cells(0, r) == number) return r;
        return -1;
    }
    // The entry numbers of the marked rows, top to bottom.
    std::vector<std::string> markedNumbers() {
        const TGridRect s = grid().Selection();
        std::vector<std::string> out;
        for (int r = s.Top; r <= s.Bottom; ++r) out.push_back(grid().Cells(0, r));
        return out;
    }
    // The numbers of the stored entries that are not deleted.
    std::set<std::int32_t> liveNumbers() const {
        std::set<std::int32_t> out;
        for (const auto& r : stored())
            if (Conn(r).IsLive()) out.insert(Conn(r).Serial());
        return out;
    }
    // A left click on a column's header, as the mouse gives it.
    void clickHeader(int col) {
        QHeaderView* h = grid().horizontalHeader();
        const QPoint at(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    }
    // The grid holds the keyboard focus of its active window.
    void focusGrid() {
        shell->Main().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shell->Main()));
        grid().setFocus(Qt::MouseFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), &grid());
    }
    // A key as the keyboard gives it: to whatever holds the focus.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << "no widget holds the focus";
        QTest::keyClick(target, k, mods);
    }
    bool trigger(const char* name) { return shell->Main().Actions().trigger(name); }
    // The rows come by charge, either way.
    bool sortedByCharge() {
        const std::vector<std::string> up = {"2", "1", "4", "3"};
        const auto shown = shownNumbers();
        return shown == up || shown == std::vector<std::string>(up.rbegin(), up.rend());
    }

    int chargeCol = -1;
};

// A sort, by a header click or by the menu, takes the mark with its entries: a marked entry is
// marked where the sort put it, nothing marked stays nothing; entries the sort parts are no
// longer marked (a mark is one run of rows), so that no command takes the rows between them.
TEST_F(MonthGrid, ASortTakesTheMarkWithItsEntries) {
    struct Case {
        const char* name;
        std::function<void()> sort;
        std::vector<std::string> marked, after; // entry numbers of the marked rows, top to bottom
    };
    const int dateCol = column("Datum");
    const Case cases[] = {
        {"nothing marked", [&] { clickHeader(chargeCol); }, {}, {}},
        {"entry 3, by date", [&] { clickHeader(dateCol); }, {"3"}, {"3"}},
        {"entry 3, by charge", [&] { clickHeader(chargeCol); }, {"3"}, {"3"}},
        {"entries 2 and 1, by charge", [&] { clickHeader(chargeCol); }, {"2", "1"}, {"2", "1"}},
        {"entries 4 and 3, by date", [&] { clickHeader(dateCol); }, {"4", "3"}, {"3", "4"}},
        {"entries 3 and 2, parted by charge", [&] { clickHeader(chargeCol); }, {"3", "2"}, {}},
        {"entry 2, by the menu", [&] { ASSERT_TRUE(trigger("Aufsteigendsortieren1")); }, {"2"}, {"2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell->Month().LoadMonthView(false);
        ASSERT_EQ(shownNumbers(), (std::vector<std::string>{"4", "3", "2", "1"}));
        grid().clearSelection();
        if (!c.marked.empty()) grid().SetSelection({1, rowOf(c.marked.front()), 3, rowOf(c.marked.back())});
        c.sort();
        EXPECT_NE(shownNumbers(), (std::vector<std::string>{"4", "3", "2", "1"})) << "not sorted";
        EXPECT_EQ(markedNumbers(), c.after);
        if (!c.after.empty()) {
            EXPECT_EQ(grid().Selection().Left, 1);
            EXPECT_EQ(grid().Selection().Right, 3);
        }
    }
}

// With nothing marked, "Entfernen" after a header click says so and every entry stays; the
// selection sums show no row.
TEST_F(MonthGrid, EntfernenAfterAHeaderClickWithNothingMarkedDeletesNothing) {
    shell->Main().MBtn6->setChecked(true); // the sums as a row count
    shell->Month().MBtn6Click();
    clickHeader(chargeCol);
    EXPECT_EQ(shell->Main().SelectionTimeLabel->text(), QStringLiteral("0"));
    for (const char* action : {"VerbindungsEintraglschen1", "VerbindungseintragVerschieben1", "Verbindungseintragndern1"}) {
        SCOPED_TRACE(action);
        messages.expect("Es sind keine Verbindungen markiert, die ", mrYes);
        ASSERT_TRUE(trigger(action));
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(messages.shown.back().kind, mkFehler);
    }
    EXPECT_EQ(liveNumbers(), (std::set<std::int32_t>{1, 2, 3, 4}));
}

// The delete question names the marked entries: their numbers where they form one unbroken run,
// their count otherwise; "Ja" deletes exactly them.
TEST_F(MonthGrid, TheDeleteQuestionNamesWhatWillBeDeleted) {
    struct Case {
        int top, bottom; // marked rows of the grid sorted by charge (numbers 2, 1, 4, 3)
        const char* question;
    };
    const Case cases[] = {
        {2, 2, "Möchten Sie den Eintrag 1 wirklich löschen?"},
        {1, 2, "Möchten Sie die Einträge 1 bis 2 wirklich löschen?"},
        {3, 4, "Möchten Sie die Einträge 3 bis 4 wirklich löschen?"},
        {1, 4, "Möchten Sie die Einträge 1 bis 4 wirklich löschen?"},
        {2, 3, "Möchten Sie die 2 markierten Einträge wirklich löschen?"},
        {1, 3, "Möchten Sie die 3 markierten Einträge wirklich löschen?"},
    };
    clickHeader(chargeCol);
    ASSERT_EQ(shownNumbers(), (std::vector<std::string>{"2", "1", "4", "3"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        grid().SetSelection({1, c.top, 2, c.bottom});
        messages.expect("", mrNo);
        ASSERT_TRUE(trigger("VerbindungsEintraglschen1"));
        ASSERT_FALSE(messages.shown.empty());
        EXPECT_EQ(messages.shown.back().text, c.question);
        EXPECT_EQ(liveNumbers(), (std::set<std::int32_t>{1, 2, 3, 4}));
    }
    // "Ja" on rows 2 and 3 (numbers 1 and 4) deletes those two.
    grid().SetSelection({1, 2, 2, 3});
    messages.expect("Möchten Sie die 2 markierten Einträge wirklich löschen?", mrYes);
    ASSERT_TRUE(trigger("VerbindungsEintraglschen1"));
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(liveNumbers(), (std::set<std::int32_t>{2, 3}));
}

// The same for the move question.
TEST_F(MonthGrid, TheMoveQuestionNamesWhatWillBeMoved) {
    clickHeader(chargeCol);
    shell->MoreDlgs().PickUser = [](const std::vector<std::string>&, const std::string&) {
        return std::optional<std::string>("Bernd");
    };
    grid().SetSelection({1, 2, 2, 3});
    messages.expect("Möchten Sie die 2 markierten Einträge wirklich an \"Bernd\" verschieben?", mrNo);
    ASSERT_TRUE(trigger("VerbindungseintragVerschieben1"));
    EXPECT_TRUE(messages.done());
}

// A command that asks before it acts takes the entries that were marked when it asked: while
// its question is open a connection is metered and ends (stored once the command has returned,
// and shown on top of the month view); "Verschieben..." moves entry 3, "Ändern..." with
// entries 3 and 2 marked opens entry 3.
TEST_F(MonthGrid, ACommandTakesTheEntriesMarkedWhenItAsked) {
    storeDefaults(test::kDslName);
    restartWith([](TIniEntries& ini) { ini.ShowConnDiscDlg = false; });
    ASSERT_TRUE(shell->Engine().AddUser(2026, "Bernd", "", 0, DefaultRights()));
    shell->Month().LoadMonthView(false);
    shell->MoreDlgs().PickUser = [](const std::vector<std::string>&, const std::string&) {
        return std::optional<std::string>("Bernd");
    };
    struct Case {
        const char* name;
        const char* action;
        const char* question; // the box open while the connection ends
        std::vector<std::string> marked;
    };
    const Case cases[] = {
        {"Ändern", "Verbindungseintragndern1", "Änderung von mehreren Einträgen nicht möglich.", {"3", "2"}},
        {"Verschieben", "VerbindungseintragVerschieben1", "Möchten Sie den Eintrag 3 wirklich an \"Bernd\" verschieben?",
         {"3"}},
    };
    int connection = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell->Month().LoadMonthView(false);
        grid().SetSelection({1, rowOf(c.marked.front()), 3, rowOf(c.marked.back())});
        const int rows = grid().RowCount();
        messages.whileShown = [&](const test::ScriptedMessages::Shown& shown) {
            if (shown.text != c.question) return;
            activate(++connection, test::kDslName, "pppoe", test::kDslDevice);
            EXPECT_TRUE(passUntil([this] { return metering(); }));
            pass(5);
            deactivate(connection);
            pass(2);
            EXPECT_EQ(grid().RowCount(), rows) << "stored while the question was open";
        };
        messages.expect(c.question, mrYes);
        std::string edited;
        if (std::string(c.action) == "Verbindungseintragndern1")
            ModalAnswers::push([&](QDialog& d) {
                edited = d.windowTitle().toStdString();
                return int(QDialog::Rejected);
            });
        ASSERT_TRUE(trigger(c.action));
        messages.whileShown = nullptr;
        EXPECT_TRUE(passUntil([this] { return !metering(); })) << "the end was not stored";
        // The connection is shown; an entry moved to Bernd is not Anna's any more.
        const int moved = std::string(c.action) == "VerbindungseintragVerschieben1" ? 1 : 0;
        EXPECT_EQ(grid().RowCount(), rows + 1 - moved) << "the connection is not shown";
        EXPECT_TRUE(messages.done());
        EXPECT_TRUE(ModalAnswers::empty());
        if (!edited.empty()) {
            EXPECT_EQ(edited, "Verbindungseintrag 3 bearbeiten");
        }
    }
    std::vector<std::string> bernds;
    for (const auto& r : stored())
        if (Conn(r).IsLive() && Conn(r).UserName() == "Bernd") bernds.push_back(Conn(r).Date());
    EXPECT_EQ(bernds, std::vector<std::string>{"12032026"}) << "entry 3 went to Bernd";
}

// A sort, by a header click or by the menu, leaves the keyboard focus in the grid.
TEST_F(MonthGrid, TheGridKeepsTheFocusThroughASort) {
    focusGrid();
    struct Case {
        const char* name;
        std::function<void()> sort;
        std::vector<std::string> ascending; // the rows in ascending order of the sort
    };
    const Case cases[] = {
        {"header click", [&] { clickHeader(chargeCol); }, {"2", "1", "4", "3"}},
        {"menu sort by date", [&] { ASSERT_TRUE(trigger("Aufsteigendsortieren1")); }, {"1", "2", "3", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.sort();
        const auto shown = shownNumbers();
        EXPECT_TRUE(shown == c.ascending || shown == std::vector<std::string>(c.ascending.rbegin(), c.ascending.rend()));
        EXPECT_EQ(QApplication::focusWidget(), &grid());
    }
}

// After a sort the grid's keys work at once: Ctrl+A marks every row, Ctrl+C copies the marked
// rows, Delete asks about them, Insert opens the entry form.
TEST_F(MonthGrid, TheGridsKeysWorkRightAfterASort) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::function<void()> expect;   // queues what the key should bring
        std::function<bool()> happened; // what it brought
    };
    bool formShown = false;
    const Case cases[] = {
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, [] {},
         [&] {
             const TGridRect s = grid().Selection();
             return s.Top == 1 && s.Bottom == 4;
         }},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, [] { QApplication::clipboard()->clear(); },
         [&] { return QApplication::clipboard()->text().count(QStringLiteral("\r\n")) == 4; }},
        {"Delete", Qt::Key_Delete, {}, [&] { messages.expect("Möchten Sie die Einträge 1 bis 4 wirklich löschen?", mrNo); },
         [&] { return messages.done(); }},
        {"Insert", Qt::Key_Insert, {},
         [&] {
             ModalAnswers::push([&](QDialog&) {
                 formShown = true;
                 return QDialog::Rejected;
             });
         },
         [&] { return formShown; }},
    };
    grid().SetSelection({1, 1, 3, 4}); // every row
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focusGrid();
        clickHeader(chargeCol);
        c.expect();
        key(c.key, c.mods);
        EXPECT_TRUE(c.happened());
    }
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_EQ(liveNumbers(), (std::set<std::int32_t>{1, 2, 3, 4}));
}

// The sort mark shows the order the rows have: a reloaded month comes in stored order and shows
// none; the menu's sort by date marks the date column.
TEST_F(MonthGrid, TheSortMarkShowsTheOrderOfTheRows) {
    const int dateCol = column("Datum");
    ASSERT_EQ(dateCol, 1);
    auto marks = [&] {
        std::vector<int> out;
        for (int c = 0; c < grid().ColCount(); ++c) out.push_back(grid().GetSortMark(c, 0));
        return out;
    };
    auto only = [&](int col, int mark) {
        std::vector<int> out(static_cast<std::size_t>(grid().ColCount()), 0);
        if (col >= 0) out[static_cast<std::size_t>(col)] = mark;
        return out;
    };
    auto storedOrder = [&] {
        return shell->Ini().SortConnectListAscending ? std::vector<std::string>{"1", "2", "3", "4"}
                                                     : std::vector<std::string>{"4", "3", "2", "1"};
    };
    const std::pair<const char*, std::function<void()>> reloads[] = {
        {"another period and back",
         [&] {
             shell->Main().MonthsComboBox->setCurrentIndex(3);
             shell->Main().MonthsComboBox->setCurrentIndex(2);
         }},
        {"the user's view again", [&] { shell->Month().RefreshUserView(); }},
        {"the period file sorted",
         [&] {
             messages.expect("werden nach Datum neu sortiert.", mrYes);
             ASSERT_TRUE(trigger("VerbindungseintragSortieren1"));
         }},
    };
    for (const auto& [name, reload] : reloads) {
        SCOPED_TRACE(name);
        clickHeader(chargeCol);
        ASSERT_NE(marks(), only(-1, 0));
        reload();
        EXPECT_EQ(shownNumbers(), storedOrder());
        EXPECT_EQ(marks(), only(-1, 0));
    }
    clickHeader(chargeCol);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(trigger("Aufsteigendsortieren1"));
        const bool ascending = shell->Main().Actions().action("Aufsteigendsortieren1")->isChecked();
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        EXPECT_EQ(shownNumbers().front(), ascending ? "1" : "4");
        EXPECT_EQ(marks(), only(dateCol, ascending ? 1 : 2));
    }
}

} // namespace
} // namespace kalmora
