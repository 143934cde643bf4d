#pragma once
// The month view: the billing-period and year boxes, the grid of the period's connections and
// the totals. The shown period and year and the year list are the engine's; the boxes mirror them.

#include <QObject>

#include "engine/TFileIO.h"
#include "shell/ShellContext.h"

namespace kalmora {

class MonthView : public QObject, public IDataAccessView {
    Q_OBJECT
public:
    explicit MonthView(ShellContext& ctx);

    // The 12 month names of the locale into the month box.
    void FillMonthNames();
    // Today's billing period and year become the shown ones (the year added to the list when missing).
    void SelectToday();
    // Fills the year box from the engine's year list and selects the shown year.
    void SyncYearBox();
    void LoadMonthView(bool refreshOnly);

    // IDataAccessView: the selectors disabled and the reading label shown while data is read.
    void ShowDataAccess() override;
    void HideDataAccess() override;

    // Commands.
    void SortAscendingClick();

private:
    void fillGrid();
    void periodChosen();

    ShellContext& ctx_;
    bool syncing_ = false;
};

} // namespace kalmora
