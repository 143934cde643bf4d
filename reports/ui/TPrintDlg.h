#pragma once
// The print dialog: all connections of a billing year (one job per billing period), the
// connections of one billing period, or the year evaluation. PrintConnections also serves the
// main window's command that prints the marked rows, without showing the dialog.

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

#include "reports/ReportContext.h"
#include "reports/TextPrinter.h"
#include "reports/YearEvaluation.h"
#include "settings/TelTypes.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPrinter;
class QPushButton;
class QRadioButton;

namespace kalmora {

class TNumberEdit;

class TPrintDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPrintDlg(reports::ReportContext& context, QWidget* parent = nullptr);
    ~TPrintDlg() override;

    QLabel* Label1;
    QRadioButton* AllConnect;
    QRadioButton* Interval;
    QRadioButton* YearEval;
    QCheckBox* Zusammenfassung;
    QLabel* MonthLabel;
    QLabel* MonthAtLabel;
    TNumberEdit* PrintAtEdit;
    QLabel* MonthToLabel;
    TNumberEdit* PrintToEdit;
    QCheckBox* GroupedByCategoryChkBox;
    QPushButton* PrintBtn;
    QPushButton* CancelBtn;
    QPushButton* PrinterSetupBtn;
    QLabel* Printstatus;
    QProgressBar* PrintGauge;

    bool PrintRunning = false;
    int PrintYear = 0;
    int PrintPeriod = 0;

    // The printer the printouts go to (the system's default until set up).
    QPrinter& Printer();
    // Tests: where the lines go instead of the printer.
    reports::ITextSink* SinkOverride = nullptr;
    // The printer set-up; false when it could not be shown. Default: the platform's print dialog.
    std::function<bool(QPrinter&)> SetupPrinter;

    // One job of the given connections (copied); false after a failure, whose message was shown.
    bool PrintConnections(std::vector<TConnectionRecord> entries, int period, int year, bool periodHeading,
                          bool grouped);
    bool PrintYearEvaluation(const std::vector<reports::TMonthSummary>& months, int year, bool detail);

    // Runs the chosen option. The buttons, the status and the closing come back in every case,
    // also when an exception leaves it.
    void PrintBtnClick();
    void PrinterSetupBtnClick();
    void ZusammenfassungClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<TConnectionRecord> periodEntries(int period, int year);
    std::vector<reports::TMonthSummary> monthSummaries(int year);
    void failed();
    void pump(int percent);

    reports::ReportContext& ctx_;
    std::unique_ptr<QPrinter> printer_;
    reports::ITextSink* activeSink_ = nullptr;
};

} // namespace kalmora
