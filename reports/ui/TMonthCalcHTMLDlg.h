#pragma once
// "Monatsabrechnung": the monthly bill as an HTML document, shown in an embedded browser
// (QTextBrowser) or opened in the desktop's browser. Choice of user, billing month and year,
// the monthly base amounts on or off, the extended period choice, printing and preview.

#include <QDialog>

#include <functional>
#include <string>

#include "reports/PeriodRecords.h"
#include "reports/ReportContext.h"

class QComboBox;
class QLabel;
class QPrinter;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class QTextDocument;
class QTimer;
class QToolButton;

namespace kalmora {

class TMonthCalcExDlg;
class TRePosApp;
struct BillChoice;

class TMonthCalcHTMLDlg : public QDialog {
public:
    // `externalOnly`: the document opens in the desktop's browser alone.
    TMonthCalcHTMLDlg(reports::ReportContext& context, bool externalOnly, QWidget* parent = nullptr);
    ~TMonthCalcHTMLDlg() override;

    QComboBox* UserNamesCB;
    QComboBox* MonthsComboBox;
    QComboBox* YearsComboBox;
    QPushButton* CalcBtn;
    QPushButton* ExtendedBtn;
    QPushButton* PrintBtn;
    QPushButton* PagePrevBtn;
    QPushButton* CloseBtn;
    QToolButton* MonthBaseValueBtn;
    QToolButton* ContextHelpBtn;
    QLabel* WBPanel;
    QTextBrowser* Browser = nullptr; // none with the external browser alone
    QProgressBar* Gauge;
    QLabel* InfoLabel;
    QTimer* ShowTimer;

    const bool UseEmbeddedBrowser;
    const std::string& TempFileName() const { return tempFileName_; }
    // The document of the last bill (empty before the first).
    const std::string& Document() const { return document_; }
    bool Busy() const { return busy_; }

    // Test hooks for the modal parts: the printer choice (default: the print dialog), the
    // preview (default: the preview dialog) and the extended choice (default: exec()).
    std::function<bool(QPrinter& printer)> ChoosePrinter;
    std::function<void(QTextDocument& document)> ShowPreview;
    std::function<int(TMonthCalcExDlg& dialog)> RunExtended;
    // Called with each progress step of a bill (tests check the refused close here).
    std::function<void()> OnProgress;

    void CalcBtnClick();
    void ExtendedBtnClick();
    void PrintBtnClick();
    void PagePrevBtnClick();
    void UserNamesCBChange();
    // Refused while a bill is being made (the close button is disabled then).
    void reject() override;
    // Prints the shown document on a printer that is set up already.
    void PrintTo(QPrinter& printer);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowTimerTimer();
    void BuildBill(const reports::PeriodRecords& records);
    void setBusy(bool busy);
    void progress(const std::string& text, int percent);
    void readAndBuild(const reports::PeriodRequest& r);
    void message(const std::string& text);
    void FitWindowSize();
    void ContextHelpBtnClick();
    reports::PeriodRequest request() const;
    BillChoice choice() const;

    reports::ReportContext& ctx_;
    std::string tempFileName_;
    std::string document_;
    QString lastUserName_;
    bool firstShow_ = true;
    bool busy_ = false;
    TRePosApp* rePos_;
};

} // namespace kalmora
