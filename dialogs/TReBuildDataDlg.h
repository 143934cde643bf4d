#pragma once
// "Verbindungsdaten prüfen und neu aufbauen": the request for a data rebuild (which years, the
// reset option) and the progress window of the run. The run itself is the engine's TDataRebuild.


#include <memory>
#include <string>

#include "dialogs/BusyDialog.h"
#include "engine/TDataRebuild.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace kalmora {

class TCalcFileIO;

class TRebuildDataRequestDlg : public QDialog {
    Q_OBJECT
public:
    explicit TRebuildDataRequestDlg(QWidget* parent = nullptr);

    QButtonGroup* CheckOptions; // 0 current year, 1 with the previous one, 2 all stored years
    QCheckBox* CheckBoxResetUsage;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    int YearMode() const;
    bool ResetUsage() const;
};

// The progress window. It starts the run 800 ms after it was shown and cannot be closed while
// the run is busy; at the end it closes itself.
class TReBuildDataDlg : public TBusyDialog, public IProgress, public IRebuildView {
    Q_OBJECT
public:
    TReBuildDataDlg(TFileIO& io, IRebuildProviders* providers, int yearMode, bool resetUsage,
                    std::int32_t selectedYear, QWidget* parent = nullptr);

    QLabel* PartNr;
    QLabel* CurrentYear;
    QLabel* CurrentMonth;
    QLabel* InfoLabel;
    QProgressBar* StatusGauge;
    QTimer* ShowTimer;

    bool Started() const { return started_; }
    // The run, once the timer fired.
    void ShowTimerTimer();
    TDataRebuild& Rebuild() { return rebuild_; }

    // IProgress, IRebuildView
    void setStepText(const std::string& text) override;
    void setPercent(int percent) override;
    void pump() override;
    void SetPass(int pass) override;
    void SetYear(const std::string& year) override;
    void SetMonth(const std::string& month) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TDataRebuild rebuild_;
    int yearMode_;
    bool resetUsage_;
    std::int32_t selectedYear_;
    bool started_ = false, yearsExist_ = false, shown_ = false;
};

// The main window's command "Prüfung / Neuaufbau Verbindungsdaten": the request, the
// confirmation, then the run with monitoring suspended. True when the run took place.
// Both windows are shown through ExecModal: a test answers the request by its buttons and the
// progress window by calling its ShowTimerTimer (what the timer does after 800 ms).
bool RunRebuildCommand(TCalcFileIO& engine, QWidget* parent = nullptr);
// Lets a change of an entry into another period run the rebuild in the progress window.
void BindRebuildDialog(TCalcFileIO& engine, QWidget* parent = nullptr);

} // namespace kalmora
