/*
 * Drives the main window's list of connections for one billing period and year, together with its
 * sums and the figures of the selected rows. The month and year boxes and the engine's ShownPeriod
 * and ShownYear have to agree: a handler sets the engine fields, and LoadMonthView(false) then
 * reads the boxes back into them before it fills the grid. While syncing_ is set, changes the code
 * makes to the boxes don't reach the handlers, and typingYear_ does the same while a new year is
 * typed. A change of user takes its own path through RefreshUserView, which also renews the
 * provider, the budget and the free time of a running connection.
 */
#include "shell/commands/MonthView.h"

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

#include "components/TCheckBoxGrid.h"
#include "engine/DateText.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "platform/qt/QtText.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/windows/ConnectionColumns.h"
#include "shell/main/MainState.h"
#include "shell/main/TMain.h"
#include "settings/GermanNames.h"
#include "shell/main/TMainMoreDlgs.h"

namespace kalmora {

namespace {

// The period and year boxes can only be chosen from: a typed character is dropped (the arrow
// and page keys still move the choice). While a year is typed through "Hinzufügen": Enter ends
// the input by leaving the box, every other key is typed; leaving the box takes the year.
class BoxKeyFilter : public QObject {
public:
    // The view is the QObject parent, so the filter is deleted with it and the references don't
    // outlive their use.
    BoxKeyFilter(MonthView& view, QComboBox& years) : QObject(&view), view_(view), years_(years) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &years_ && view_.TypingYear()) {
            if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                    // This clears typingYear_ before it moves the focus, so the FocusOut that
                    // follows finds the input finished and doesn't take the year twice. Returning
                    // true keeps Enter from the box itself.
                    view_.YearsComboBoxExit();
                    return true;
                }
            } else if (event->type() == QEvent::FocusOut) {
                // The event isn't consumed here, so the box still does its own focus handling.
                view_.YearsComboBoxExit();
            }
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            // Arrow and page keys carry no text, and the text of Enter is not printable, so these
            // pass. Letters, digits and the space are swallowed.
            if (!text.isEmpty() && text.front().isPrint()) return true;
        }
        return false;
    }

private:
    MonthView& view_;
    QComboBox& years_;
};

} // namespace

// Accepts exactly four ASCII digits with a value from 1000 up, ignoring blanks around them: " 2004
// " gives 2004, while "204" and "0999" are refused. `year` is meaningful only when the result is
// true, since "0999" still writes 999 into it.
bool IsAcceptableTypedYear(const QString& text, int& year) {
    const QString t = text.trimmed();
    if (t.size() != 4) return false;
    // isDigit also accepts digits of other scripts, hence the additional limit to ASCII.
    for (QChar c : t)
        if (!c.isDigit() || c.unicode() > 127) return false;
    year = t.toInt();
    return year >= 1000;
}

namespace {
constexpr int kYearRight = 4; // adding and removing years
} // namespace

MonthView::MonthView(ShellContext& ctx, TMainMoreDlgs& more) : ctx_(ctx), more_(more) {
    auto* months = ctx_.main.MonthsComboBox;
    auto* years = ctx_.main.YearsComboBox;
    // syncing_ marks changes made by the code itself; without the test, refilling a box would load
    // the view in the middle of the refill.
    connect(months, &QComboBox::currentIndexChanged, this, [this] {
        if (!syncing_) MonthsComboBoxChange();
    });
    connect(years, &QComboBox::currentIndexChanged, this, [this] {
        if (!syncing_ && !typingYear_) YearsComboBoxChange();
    });
    auto* keys = new BoxKeyFilter(*this, *years);
    months->installEventFilter(keys);
    years->installEventFilter(keys);
    ctx_.actions.bind("Aufsteigendsortieren1", this, &MonthView::SortAscendingClick);
    auto notBusy = [this] { return !busy(); };
    ctx_.actions.bind("YearAddBtn", this, &MonthView::YearAddBtnClick, notBusy);
    ctx_.actions.bind("YearRemoveBtn", this, &MonthView::YearRemoveBtnClick, notBusy);

    TCheckBoxGrid& grid = *ctx_.main.Connections;
    running_ = std::make_unique<RunningSelectionSums>(grid);
    // A changed selection and a click on the corner both end in ConnectionsMouseDown, which
    // recalculates the figures of the selection.
    grid.OnSelectionChanged = [this] { ConnectionsMouseDown(); };
    grid.OnCornerClick = [this] { ConnectionsMouseDown(); };
    grid.OnHeaderClick = [this](int col, Qt::KeyboardModifiers mods) { headerClick(col, mods); };
    grid.OnColWidthsChanged = [this](int) { ConnectionsColWidthsChanged(); };
    gridcols::BindHeaderSort(grid, ctx_.ini.ListColumns, ctx_.engine);
    connect(ctx_.main.MBtn6, &QToolButton::clicked, this, &MonthView::MBtn6Click);
    connect(ctx_.main.MBtn7, &QToolButton::clicked, this, &MonthView::MBtn7Click);
    connect(ctx_.main.infSumCsBtn, &QToolButton::clicked, this, &MonthView::MBtn2345Click);
    connect(ctx_.main.infSumRateBtn, &QToolButton::clicked, this, &MonthView::MBtn2345Click);
    // Sets the captions and empty figures at the start, before a row is selected.
    showSelection(true);
}

bool MonthView::busy() const { return ctx_.main.Busy(); }

// An item's index plus one is the period number, so the order of the names matters.
void MonthView::FillMonthNames() {
    // The program's German names, whatever the desktop's language: every window that names a
    // billing period takes it from this box.
    syncing_ = true;
    ctx_.main.MonthsComboBox->clear();
    for (const char* name : kGermanMonthNames) ctx_.main.MonthsComboBox->addItem(QString::fromUtf8(name));
    syncing_ = false;
}

// Sets the engine fields and the boxes to today's billing period without loading anything;
// SyncYearBox keeps the change handlers quiet.
void MonthView::SelectToday() {
    std::int32_t period = 1, year = 0;
    ctx_.engine.GetPeriodOfDate(DateTextOf(ctx_.clock.now()), period, year);
    ctx_.engine.ShownPeriod = period;
    ctx_.engine.ShownYear = year;
    ctx_.engine.YearList.Add(year);
    SyncYearBox();
}

bool MonthView::yearBoxMirrorsList() const {
    const auto* box = ctx_.main.YearsComboBox;
    const auto years = ctx_.engine.YearList.Sorted();
    // Comparing the counts first also keeps the index into `years` within range below.
    if (box->count() != static_cast<int>(years.size())) return false;
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i) != QString::number(years[static_cast<std::size_t>(i)])) return false;
    return true;
}

// Rebuilds the year box from the list and selects the engine's period and year in both boxes. A
// ShownYear missing from the list leaves the year box without a choice, as findText returns -1.
// The period is clamped: 0 selects the first month and 13 the twelfth.
void MonthView::SyncYearBox() {
    syncing_ = true;
    auto* box = ctx_.main.YearsComboBox;
    box->clear();
    for (std::int32_t y : ctx_.engine.YearList.Sorted()) box->addItem(QString::number(y));
    box->setCurrentIndex(box->findText(QString::number(ctx_.engine.ShownYear)));
    ctx_.main.MonthsComboBox->setCurrentIndex(std::clamp(ctx_.engine.ShownPeriod, 1, 12) - 1);
    syncing_ = false;
}

void MonthView::SetupColumns() {
    gridcols::SetupGridColumns(*ctx_.main.Connections, ctx_.ini.ListColumns, ctx_.engine);
    // LoadMonthView sets up the columns itself on its first run, and this flag keeps it from doing
    // so again.
    columnsSet_ = true;
}

void MonthView::MonthsComboBoxChange() {
    if (busy()) return;
    const int i = ctx_.main.MonthsComboBox->currentIndex();
    // The box counts from 0 and periods from 1, so index 2 is period 3. Choosing the period
    // already shown loads nothing.
    if (i >= 0 && i + 1 != ctx_.engine.ShownPeriod) {
        ctx_.engine.ShownPeriod = i + 1;
        LoadMonthView(false);
    } else if (i < 0) {
        // No item is chosen, so the choice is restored from the engine.
        SyncYearBox();
    }
    ctx_.main.MainPanel->setFocus();
}

void MonthView::YearsComboBoxChange() {
    if (busy()) return;
    auto& engine = ctx_.engine;
    // An unknown year needs two rounds. With 2005 chosen but not listed, the first round adds it
    // and saves the settings; the second finds it in the list, makes it ShownYear and loads the
    // view.
    for (int round = 0; round < 2; ++round) {
        bool ok = false;
        const int n = ctx_.main.YearsComboBox->currentText().trimmed().toInt(&ok);
        if (!ok) {
            // Text that is not a number restores the box from the engine. An empty list first gets
            // ShownYear, or the current year if ShownYear is not positive, so that there is
            // something to select.
            if (engine.YearList.empty()) {
                if (engine.ShownYear <= 0) engine.ShownYear = ctx_.clock.now().year;
                engine.YearList.Add(engine.ShownYear);
            }
            SyncYearBox();
            return;
        }
        if (n == engine.ShownYear) return;
        if (engine.YearList.Contains(n)) {
            // Must be set before loading: if the list has just grown, LoadMonthView rebuilds the
            // box and selects ShownYear in it.
            engine.ShownYear = n;
            LoadMonthView(false);
            ctx_.main.MainPanel->setFocus();
            return;
        }
        if (n < 1980 || n > 2099) {
            SyncYearBox();
            return;
        }
        engine.YearList.Add(n);
        if (ctx_.saveSettings) ctx_.saveSettings();
    }
}

void MonthView::YearAddBtnClick() {
    if (busy() || !more_.CheckUserRight(kYearRight)) return;
    auto* box = ctx_.main.YearsComboBox;
    // Set before the box becomes editable and is cleared, so that YearsComboBoxChange doesn't
    // react to the half-typed input. YearsComboBoxExit ends this state.
    typingYear_ = true;
    box->setEditable(true);
    // Keeps the box from adding the typed text as an item; the year enters through YearList
    // instead.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->lineEdit()->clear();
    box->setFocus();
}

// Ends the typing, whether through Enter or through loss of focus. Unacceptable input is dropped
// and the box returns to the year shown before.
void MonthView::YearsComboBoxExit() {
    if (!typingYear_) return;
    auto* box = ctx_.main.YearsComboBox;
    // Read before setEditable(false), which removes the line edit along with its text.
    const QString typed = box->lineEdit() ? box->lineEdit()->text() : box->currentText();
    typingYear_ = false;
    int year = 0;
    bool taken = false;
    if (IsAcceptableTypedYear(typed, year)) {
        if (ctx_.engine.YearList.Add(year) && ctx_.saveSettings) ctx_.saveSettings();
        // Typing the year already shown needs no reload. With 2004 shown, "2004" leaves this false
        // and "2005" makes it true.
        taken = year != ctx_.engine.ShownYear;
    }
    syncing_ = true;
    box->setEditable(false);
    syncing_ = false;
    // Show the typed year (when it was taken), then switch to it.
    const int shown = ctx_.engine.ShownYear;
    syncing_ = true;
    box->clear();
    for (std::int32_t y : ctx_.engine.YearList.Sorted()) box->addItem(QString::number(y));
    // The box must already show the new year when LoadMonthView runs, because that function takes
    // ShownYear from the box's text.
    box->setCurrentIndex(box->findText(QString::number(taken ? year : shown)));
    syncing_ = false;
    ctx_.main.MainPanel->setFocus();
    if (taken) {
        ctx_.engine.ShownYear = year;
        LoadMonthView(false);
    }
}

// Deletes the year named in the box after a confirmation and then shows the first year of the
// remaining list.
void MonthView::YearRemoveBtnClick() {
    if (busy() || !more_.CheckUserRight(kYearRight)) return;
    const std::string year = fromQ(ctx_.main.YearsComboBox->currentText());
    if (ctx_.messages.ProgMsgBox("Möchten Sie wirklich das Jahr " + year +
                                     " mit allen gespeicherten Verbindungen entfernen?",
                                 "", mkBestaetigung, mbYesNo) != mrYes)
        return;
    auto& engine = ctx_.engine;
    engine.DeleteYear(year);
    // The list must not stay empty, or there would be no year left to show; the current year takes
    // the place of the last one removed.
    if (engine.YearList.empty()) {
        engine.YearList.Add(ctx_.clock.now().year);
        if (ctx_.saveSettings) ctx_.saveSettings();
    }
    const auto years = engine.YearList.Sorted();
    engine.ShownYear = years.front();
    SyncYearBox();
    bool ok = false;
    // ShownYear follows what the box really shows, with a fixed fallback in case its text is not a
    // number.
    const int shown = ctx_.main.YearsComboBox->currentText().toInt(&ok);
    engine.ShownYear = ok ? shown : 1996;
    engine.ResetEntryCache(true);
    LoadMonthView(false);
}

// With refreshOnly false, the period and year are taken from the boxes, which override the
// engine's fields. With true, the engine's values stay and only the grid, the sums and the reading
// label are renewed. A caller that changes ShownPeriod or ShownYear for a full load therefore has
// to keep the boxes in step.
void MonthView::LoadMonthView(bool refreshOnly) {
    auto& engine = ctx_.engine;
    auto& state = ctx_.state;
    if (!columnsSet_) SetupColumns();
    if (!refreshOnly) {
        if (engine.YearList.empty()) engine.YearList.Add(engine.ShownYear > 0 ? engine.ShownYear : ctx_.clock.now().year);
        // A year list changed behind the box (a rebuild removed or found years) is shown first,
        // so that no year is taken from a stale item.
        if (!yearBoxMirrorsList()) SyncYearBox();
        bool ok = false;
        int year = ctx_.main.YearsComboBox->currentText().toInt(&ok);
        engine.ShownYear = ok ? year : ctx_.clock.now().year;
        engine.ShownPeriod = ctx_.main.MonthsComboBox->currentIndex() + 1;
        if (engine.ShownPeriod < 1) engine.ShownPeriod = 1;
        if (state.CurrentUser.empty()) return; // before the user is chosen nothing is shown
    }
    fillGrid();
    UpdateSummaryLabels();
    ctx_.main.ReadingLabel->setVisible(false); // the reading is over
    // A busy command that reloads the view ends its busy spell itself: a reload in between (a
    // connection stored, a summary's answer) leaves it as it is.
    if (!refreshOnly && !state.Metering) {
        ctx_.main.CurrentValueLabel->setText(toQ(engine.MoneyText(0)));
        ctx_.main.CurrentConnectionTimeLabel->setText(QStringLiteral("00:00:00"));
    }
}

void MonthView::fillGrid() {
    auto& engine = ctx_.engine;
    auto& state = ctx_.state;
    // Stays empty without a user, and handing it to the grid then removes the old rows.
    TGridContent content;
    // The year record's totals first: loading the period puts the counts and sums handed to it
    // into the user's cached record.
    if (!state.CurrentUser.empty())
        engine.GetPeriodTotals(engine.ShownPeriod, engine.ShownYear, state.CurrentUser, state.PeriodCounts,
                               state.PeriodSums);
    if (!state.CurrentUser.empty())
        engine.LoadPeriodIntoGrid(state.CurrentUser, engine.ShownPeriod, engine.ShownYear, content, state.PeriodCounts,
                                  state.PeriodSums, ctx_.ini.SortConnectListAscending);
    TCheckBoxGrid& grid = *ctx_.main.Connections;
    const bool began = grid.BeginUpdate();
    // The running sums read the entries anew: the grid tells them its rows changed.
    grid.Model().SetDataRows(std::move(content.rows));
    // Widths left to the grid fit the period's rows.
    if (content.autoSizeColumns) gridcols::FitColumnsToContent(grid);
    // Ends the update only if this call began it, so an update already under way is left to
    // whoever started it.
    if (began) grid.EndUpdate();
    // The old sums belonged to rows that are gone.
    sums_ = {};
    showSelection(false);
}

void MonthView::UpdateSummaryLabels() {
    auto& engine = ctx_.engine;
    auto& state = ctx_.state;
    if (state.CurrentUser.empty()) return;
    engine.GetPeriodTotals(engine.ShownPeriod, engine.ShownYear, state.CurrentUser, state.PeriodCounts,
                           state.PeriodSums);
    // Starts at zero, so without a provider object the sum shown is that of the connections alone.
    std::array<double, 12> provider{};
    if (engine.Providers) engine.Providers->GetMonthValues(engine.ShownPeriod, engine.ShownYear, state.CurrentUser, provider, -1);
    // Period 3 reads index 2; the clamp keeps an odd period inside the twelve entries.
    const std::size_t p = static_cast<std::size_t>(std::clamp(engine.ShownPeriod, 1, 12) - 1);
    ctx_.main.NumberConnectionsLabel->setText(toQ(engine.IntToStrThousandsPadded(state.PeriodCounts[p])));
    // The amount shown is the period's connection charges plus the provider's own value for that
    // period.
    ctx_.main.SumValuesLabel->setText(toQ(engine.MoneyTextPadded(state.PeriodSums[p] + provider[p])));
}

// Rebuilds what depends on the current user; state.CurrentUser has to be set beforehand.
// Housekeeping is halted for the duration.
void MonthView::RefreshUserView() {
    const bool wasRunning = StopHousekeeping ? StopHousekeeping() : false;
    auto& engine = ctx_.engine;
    auto& state = ctx_.state;
    const std::string& user = state.CurrentUser;
    TProviderClass* providers = engine.Providers;
    // Remembered before SelectUserProvider below, which may change the current entry; -1 stands
    // for no entry.
    const int providerIndex = providers && providers->CurrentEntry ? providers->CurrentEntry->ProviderIndex : -1;
    // The provider's free-time warning may fire again for this user.
    if (ctx_.ini.Warnings.size() > 5) ctx_.ini.Warnings[5].Warned = false;
    if (RestartLeastCostRouting) RestartLeastCostRouting();

    // The user's own provider entry, and the provider switch and button following it.
    if (providers) {
        // Read before the button is touched, because a pressed button has to be released when the
        // new user has no provider.
        const bool buttonWasDown = ctx_.main.MBtn1->isChecked();
        providers->SelectUserProvider(user, true, providerIndex);
        const bool hasProvider = providers->IsCurrentUserProvider(user, -1);
        if (QAction* a = ctx_.actions.action("Providerverwenden1")) a->setChecked(hasProvider);
        ctx_.main.MBtn1->setEnabled(hasProvider);
        if (buttonWasDown && !hasProvider) ctx_.main.MBtn1->setChecked(false);
        if (state.Metering && !providers->HasUserProvider(user, providerIndex))
            ctx_.messages.ProgMsgBox("Der aktivierte Provider wurde deaktiviert, da der Provider nicht für den Nutzer " +
                                         user + " eingerichtet ist.",
                                     "", mkFehler, mbOK);
    }
    // The budget of the new user.
    engine.StatePeriod = 0;
    engine.StateYear = 0;
    engine.StateBudgets = {};
    engine.StateUsed = {};
    engine.CheckPeriodEnd();
    // A metered connection goes on with the new user's free time.
    if (state.Metering && providers && providers->CurrentEntry) {
        RunningConnection& r = engine.Running;
        const int index = providers->CurrentEntry->ProviderIndex;
        std::int32_t period = 0, year = 0, nextPeriod = 0, nextYear = 0;
        // Stays -1 unless the next date falls into another period. If both dates lie in period 3
        // of the same year, one query is enough; if the next date lies in period 4, its free time
        // is fetched separately.
        r.ProviderFreeSecondsNext = -1;
        engine.GetPeriodOfDate(r.ProviderDate, period, year);
        providers->GetRemainingFreeTime(period, year, user, index, r.ProviderFreeSecondsThis, r.ProviderDate);
        engine.GetPeriodOfDate(r.ProviderNextDate, nextPeriod, nextYear);
        if (nextPeriod != period || nextYear != year)
            providers->GetRemainingFreeTime(nextPeriod, nextYear, user, index, r.ProviderFreeSecondsNext,
                                            r.ProviderNextDate);
    }

    bool ok = false;
    const int year = ctx_.main.YearsComboBox->currentText().toInt(&ok);
    // Sets the fields and fills the grid directly instead of calling LoadMonthView, so the labels
    // of the current connection are left alone.
    engine.ShownYear = ok ? year : ctx_.clock.now().year;
    engine.ShownPeriod = std::max(ctx_.main.MonthsComboBox->currentIndex() + 1, 1);
    fillGrid();
    UpdateSummaryLabels();
    if (ctx_.main.isVisible()) ctx_.main.MainPanel->setFocus();
    // Resumes only what was stopped above, and not while a connection is metered or being started.
    if (wasRunning && StartHousekeeping && !ctx_.state.Metering && !ctx_.state.ConnectionStarting) StartHousekeeping();
}

void MonthView::SetCurrentUser(const std::string& user) {
    // Set first, because RefreshUserView reads the user from the state.
    ctx_.state.CurrentUser = user;
    RefreshUserView();
}

void MonthView::ConnectionsMouseDown() {
    // Dragging a column's width ends in a click that isn't meant for the rows; the flag swallows
    // one such click and is used up by it.
    if (ignoreNextGridClick_) {
        ignoreNextGridClick_ = false;
        return;
    }
    if (busy() || ctx_.state.CurrentUser.empty()) return;
    const TCheckBoxGrid& grid = *ctx_.main.Connections;
    // running_ keeps its sums from one selection to the next, and a change of the grid's rows
    // makes it read the entries again.
    sums_ = running_->Follow(ctx_.engine, ctx_.state.CurrentUser, grid.Selection());
    showSelection(false);
}

// MBtn6 switches both figures together: pressed, they show the number of connections and the
// average use; released, the duration and the charges. `captions` is needed only when that mode
// may have changed.
void MonthView::showSelection(bool captions) {
    const bool counts = ctx_.main.MBtn6->isChecked();
    if (captions) {
        ctx_.main.SelRateinfoLabel->setText(counts ? QStringLiteral("Auswahl - ø Ausnutzung")
                                                   : QStringLiteral("Auswahl - Gebühren"));
        ctx_.main.SelConnectinfoLabel->setText(counts ? QStringLiteral("Auswahl - Verbindungen")
                                                      : QStringLiteral("Auswahl - Verbindungsdauer"));
    }
    const SelectionFigures f = SelectionTexts(sums_, counts, ctx_.engine);
    ctx_.main.SelectionTimeLabel->setText(toQ(f.Time));
    ctx_.main.SelectionRateLabel->setText(toQ(f.Rate));
}

void MonthView::MBtn6Click() { showSelection(true); }

void MonthView::MBtn7Click() {
    // The button has no effect unless a connection is metered; pressed, it turns the cost value
    // off.
    if (ctx_.state.Metering) ctx_.state.ShowCostValue = !ctx_.main.MBtn7->isChecked();
}

void MonthView::MBtn2345Click() {
    // The window belongs to other code, which sets this callback; unset, the click does nothing.
    if (ShowCurrentState) ShowCurrentState();
}

void MonthView::ConnectionsColWidthsChanged() {
    ctx_.state.ColumnWidthsChanged = true;
    // Used up by whichever comes first, ConnectionsMouseDown or headerClick.
    ignoreNextGridClick_ = true;
}

void MonthView::headerClick(int col, Qt::KeyboardModifiers mods) {
    if (ignoreNextGridClick_) {
        ignoreNextGridClick_ = false;
        return;
    }
    TCheckBoxGrid& grid = *ctx_.main.Connections;
    // With Ctrl or Alt held, the click fits the column to its content and leaves the stored sort
    // direction as it is.
    if (mods & (Qt::ControlModifier | Qt::AltModifier)) {
        grid.AutoSizeCol(col);
        return;
    }
    ConnectionsMouseDown();
    // The direction is read back from the header's hint, where "A" means ascending, so that the
    // menu item and the setting follow the grid.
    const bool ascending = grid.Model().HeaderHint(col) == "A";
    if (auto* a = ctx_.actions.action("Aufsteigendsortieren1")) a->setChecked(ascending);
    ctx_.ini.SortConnectListAscending = ascending;
}

// Locks both boxes while data is read. LoadMonthView hides the label again, but HideDataAccess is
// what enables the boxes, so each call needs its counterpart.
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
    ctx_.ini.SortConnectListAscending = a->isChecked();
    TCheckBoxGrid& grid = *ctx_.main.Connections;
    // The menu command acts on column 1, whichever column was sorted last. The hint is set as
    // well, so that the header agrees with the direction of the sort.
    grid.Model().SetHeaderHint(1, a->isChecked() ? "A" : "");
    gridcols::SortGrid(grid, 1, a->isChecked(), ctx_.ini.ListColumns, ctx_.engine);
    // The rows have moved under the selection, so its figures are worked out again.
    ConnectionsMouseDown();
}

} // namespace kalmora
