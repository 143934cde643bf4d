#pragma once
// "Neuberechnung": the window of the recalculation of a billing month. The caller asks for the
// month first (the period prompt) and opens the window only for a chosen month; the window runs
// the engine's TRecalculation and closes itself; while busy it cannot be closed.

#include "dialogs/BusyDialog.h"
#include "engine/TRecalculation.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace kalmora {

class TReCalculateDlg : public TBusyDialog, public IProgress {
    Q_OBJECT
public:
    TReCalculateDlg(TCalcFileIO& engine, ILeadTimes* leadTimes, QWidget* parent = nullptr);

    QLabel* InfoLabel;
    QProgressBar* Gauge;
    QTimer* Timer;

    // The billing month and year to recalculate, set before the window is shown; a month of 0
    // runs nothing.
    int Month = 0, Year = 0;

    // After the 50 ms: the run, then the window closes.
    void TimerTimer();
    TRecalculation& Recalculation() { return recalc_; }

    // IProgress
    void setStepText(const std::string&) override {}
    void setPercent(int percent) override;
    void pump() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TRecalculation recalc_;
    bool firstShow_ = true;
};

// The number prompt of the program ("Vereinbarungs-/ Vorlaufphase").
bool InputQuery(QWidget* parent, const std::string& caption, const std::string& text, std::string& value);

} // namespace kalmora
