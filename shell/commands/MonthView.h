#pragma once
// The month view: the billing-period and year boxes, the grid of the period's connections and
// the totals. The shown period and year and the year list are the engine's; the boxes mirror them.

#include <QObject>

#include <functional>
#include <memory>

#include "engine/TFileIO.h"
#include "shell/windows/SelectionSums.h"
#include "shell/main/ShellContext.h"

namespace kalmora {

class TMainMoreDlgs;

class MonthView : public QObject, public IDataAccessView {
    Q_OBJECT
public:
    // `more` checks the user's rights for the year commands.
    MonthView(ShellContext& ctx, TMainMoreDlgs& more);

    // The 12 month names of the locale into the month box.
    void FillMonthNames();
    // Today's billing period and year become the shown ones (the year added to the list when missing).
    void SelectToday();
    // Fills the year box from the engine's year list and selects the shown year.
    void SyncYearBox();
    // With `refreshOnly` false the year box is first filled again when the engine's year list
    // changed behind it (after a rebuild, a new year of a stored entry).
    void LoadMonthView(bool refreshOnly);
    // The grid's columns from the settings' column layout (also after the column chooser).
    void SetupColumns();

    // IDataAccessView: the selectors disabled and the reading label shown while data is read.
    void ShowDataAccess() override;
    void HideDataAccess() override;

    // The boxes.
    void MonthsComboBoxChange();
    void YearsComboBoxChange();
    // "Hinzufügen" (right 4): the year box takes a typed year until Enter or leaving it.
    void YearAddBtnClick();
    void YearsComboBoxExit();
    bool TypingYear() const { return typingYear_; }
    // "Entfernen" (right 4): the shown year with all its data, after a question.
    void YearRemoveBtnClick();

    void UpdateSummaryLabels();
    // Everything that depends on the user, again (after a user switch).
    void RefreshUserView();
    void SetCurrentUser(const std::string& user);

    // The selection: sums over the selected rows, and their display for MBtn6.
    void ConnectionsMouseDown();
    void MBtn6Click();
    void MBtn7Click();
    void MBtn2345Click();
    const SelectionSums& Selection() const { return sums_; }
    // A column border was dragged: the release that ends it is no click.
    void ConnectionsColWidthsChanged();

    // Commands.
    void SortAscendingClick();

    // Opens the "Aktueller Status" window (bound by its owner); empty: nothing.
    std::function<void()> ShowCurrentState;
    // Least-cost routing switched off and on again for the new user (bound by its owner).
    std::function<void()> RestartLeastCostRouting;
    // The housekeeping timer around a user refresh: stop (returns whether it ran) and run again.
    std::function<bool()> StopHousekeeping;
    std::function<void()> StartHousekeeping;

private:
    void fillGrid();
    // Whether the year box holds exactly the engine's year list.
    bool yearBoxMirrorsList() const;
    void showSelection(bool captions);
    void headerClick(int col, Qt::KeyboardModifiers mods);
    bool busy() const;

    ShellContext& ctx_;
    TMainMoreDlgs& more_;
    bool syncing_ = false;
    bool typingYear_ = false;
    bool ignoreNextGridClick_ = false;
    bool columnsSet_ = false;
    SelectionSums sums_;
    std::unique_ptr<RunningSelectionSums> running_; // the sums as the marking moves
};

// A year typed into the year box becomes a year of the list only as a four-digit number: it
// names data files.
bool IsAcceptableTypedYear(const QString& text, int& year);

} // namespace kalmora
