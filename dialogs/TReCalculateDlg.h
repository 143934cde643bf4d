#pragma once
// "Neuberechnung": the window of the recalculation of a billing month. It asks for the month
// through the period prompt, runs the engine's TRecalculation and closes itself; while busy it
// cannot be closed.

#include <functional>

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

    // The period prompt: the billing month and year, preset by the prompt; false = cancelled.
    // The caption is the window's own.
    std::function<bool(const std::string& caption, int& month, int& year)> AskPeriod;

    // After the 50 ms: the prompt, then the run.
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
