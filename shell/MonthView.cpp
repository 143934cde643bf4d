/*
 * Links the month and year boxes, the engine's shown period and the connections table. A user's
 * choice in a box runs LoadMonthView(false), which reads the boxes back into the engine, fetches
 * the totals and refills the table. In the other direction SelectToday and SyncYearBox write the
 * engine's values into the boxes, with syncing_ set so that this does not start a load. Code that
 * changes the shown period itself must therefore call SyncYearBox before a full load, or the old
 * box values overwrite it.
 */
#include "shell/MonthView.h"

#include <QComboBox>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>

#include <algorithm>

#include "engine/DateText.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"
#include "shell/ActionRegistry.h"
#include "shell/MainState.h"
#include "shell/TMain.h"

namespace kalmora {

MonthView::MonthView(ShellContext& ctx) : ctx_(ctx) {
    auto chosen = [this] {
        // Clearing and refilling a box also changes its index; without this check each refill
        // would load a month halfway through.
        if (!syncing_) periodChosen();
    };
    connect(ctx_.main.MonthsComboBox, &QComboBox::currentIndexChanged, this, chosen);
    connect(ctx_.main.YearsComboBox, &QComboBox::currentIndexChanged, this, chosen);
    ctx_.actions.bind("Aufsteigendsortieren1", this, &MonthView::SortAscendingClick);
}

void MonthView::FillMonthNames() {
    // The locale's month names; a program with German texts shows German ones under the C locale.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::German, QLocale::Germany);
    syncing_ = true;
    ctx_.main.MonthsComboBox->clear();
    for (int m = 1; m <= 12; ++m) ctx_.main.MonthsComboBox->addItem(locale.monthName(m, QLocale::LongFormat));
    syncing_ = false;
}

// Changes the shown period and the boxes but loads nothing; the table follows with the next
// LoadMonthView(false).
void MonthView::SelectToday() {
    std::int32_t period = 1, year = 0;
    ctx_.engine.GetPeriodOfDate(DateTextOf(ctx_.clock.now()), period, year);
    ctx_.engine.ShownPeriod = period;
    ctx_.engine.ShownYear = year;
    ctx_.engine.YearList.Add(year);
    SyncYearBox();
}

void MonthView::SyncYearBox() {
    syncing_ = true;
    auto* box = ctx_.main.YearsComboBox;
    box->clear();
    for (std::int32_t y : ctx_.engine.YearList.Sorted()) box->addItem(QString::number(y));
    // A year that is not in the list gives index -1 and an empty box, which LoadMonthView then
    // reads as the clock's year.
    box->setCurrentIndex(box->findText(QString::number(ctx_.engine.ShownYear)));
    // Periods count from 1 and box rows from 0: period 3 selects row 2, and an out-of-range 0 or
    // 13 is held to row 0 or 11.
    ctx_.main.MonthsComboBox->setCurrentIndex(std::clamp(ctx_.engine.ShownPeriod, 1, 12) - 1);
    syncing_ = false;
}

void MonthView::periodChosen() { LoadMonthView(false); }

// With refreshOnly the shown period, the boxes and the current value stay as they are and only the
// table is filled again.
void MonthView::LoadMonthView(bool refreshOnly) {
    auto& engine = ctx_.engine;
    auto& state = ctx_.state;
    if (!refreshOnly) {
        if (engine.YearList.empty()) {
            // An empty list would leave the year box without a choice, so it gets the shown year,
            // or the clock's year when the shown one is 0 or less.
            engine.YearList.Add(engine.ShownYear > 0 ? engine.ShownYear : ctx_.clock.now().year);
            SyncYearBox();
        }
        bool ok = false;
        int year = ctx_.main.YearsComboBox->currentText().toInt(&ok);
        engine.ShownYear = ok ? year : ctx_.clock.now().year;
        engine.ShownPeriod = ctx_.main.MonthsComboBox->currentIndex() + 1;
        // A month box without a selection has index -1, which gives period 0 and is raised to 1.
        if (engine.ShownPeriod < 1) engine.ShownPeriod = 1;
        if (state.CurrentUser.empty()) return; // before the user is chosen nothing is shown
        engine.GetPeriodTotals(engine.ShownPeriod, engine.ShownYear, state.CurrentUser, state.PeriodCounts,
                               state.PeriodSums);
        if (engine.Providers) {
            std::array<double, 12> values{};
            engine.Providers->GetMonthValues(engine.ShownPeriod, engine.ShownYear, state.CurrentUser, values, -1);
        }
    }
    fillGrid();
    ctx_.main.ReadingLabel->setVisible(false); // the reading is over
    if (!refreshOnly) {
        // During metering these two labels belong to the running connection and must not be reset.
        if (!state.Metering) {
            ctx_.main.CurrentValueLabel->setText(toQ(engine.MoneyText(0)));
            ctx_.main.CurrentConnectionTimeLabel->setText(QStringLiteral("00:00:00"));
        }
        ctx_.main.EndBusy();
    }
}

// Without a user nothing is loaded and the table takes the shape of a default grid. The sort order
// is read from the settings on each fill, so changing it needs only a refresh.
void MonthView::fillGrid() {
    auto& engine = ctx_.engine;
    auto& state = ctx_.state;
    TGridContent grid;
    if (!state.CurrentUser.empty())
        engine.LoadPeriodIntoGrid(state.CurrentUser, engine.ShownPeriod, engine.ShownYear, grid, state.PeriodCounts,
                                  state.PeriodSums, ctx_.ini.SortConnectListAscending);
    auto* table = ctx_.main.Connections;
    // Painting is held back until all cells are set, so the table is redrawn once and not cell by
    // cell.
    table->setUpdatesEnabled(false);
    table->clearContents();
    table->setColumnCount(grid.columnCount);
    table->setRowCount(static_cast<int>(grid.rows.size()));
    for (int r = 0; r < static_cast<int>(grid.rows.size()); ++r) {
        const auto& row = grid.rows[static_cast<std::size_t>(r)];
        // Cells beyond the column count are dropped, and a row shorter than it leaves its last
        // cells without an item. The table owns the items it is given.
        for (int c = 0; c < static_cast<int>(row.size()) && c < grid.columnCount; ++c)
            table->setItem(r, c, new QTableWidgetItem(toQ(row[static_cast<std::size_t>(c)])));
    }
    table->setUpdatesEnabled(true);
}

// Needs a matching HideDataAccess: LoadMonthView hides the reading label too, but does not enable
// the boxes again.
void MonthView::ShowDataAccess() {
    ctx_.main.MonthsComboBox->setEnabled(false);
    ctx_.main.YearsComboBox->setEnabled(false);
    ctx_.main.ReadingLabel->setVisible(true);
}

void MonthView::HideDataAccess() {
    ctx_.main.MonthsComboBox->setEnabled(true);
    ctx_.main.YearsComboBox->setEnabled(true);
    ctx_.main.ReadingLabel->setVisible(false);
}

void MonthView::SortAscendingClick() {
    auto* a = ctx_.actions.action("Aufsteigendsortieren1");
    // A checkable action has already switched when its triggered signal arrives, so this is the
    // new state.
    ctx_.ini.SortConnectListAscending = a->isChecked();
    if (ctx_.main.Connections->columnCount() > 1) {
        auto* header = ctx_.main.Connections->horizontalHeaderItem(1);
        // A header cell has no item until one is set, so it is made on first use; the table then
        // owns it.
        if (!header) ctx_.main.Connections->setHorizontalHeaderItem(1, header = new QTableWidgetItem());
        header->setText(a->isChecked() ? QStringLiteral("A") : QString());
    }
    LoadMonthView(true);
}

} // namespace kalmora
