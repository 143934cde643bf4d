#pragma once
// "Monatsabrechnung" as drawn pages: the bill of the chosen user and billing month (or of
// several months or a range of days) drawn on up to ten page pictures stacked in a scroll area.
// A page can be saved as a Windows bitmap or copied; all pages can be printed.

#include <QDialog>
#include <QImage>

#include <functional>
#include <memory>
#include <string>

#include "reports/BitmapBill.h"
#include "reports/PeriodRecords.h"
#include "reports/ReportContext.h"
#include "reports/ui/PrinterTextSink.h"

class QComboBox;
class QLabel;
class QMenu;
class QAction;
class QPrinter;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;

namespace kalmora {

class TMonthCalcExDlg;
class TRePosApp;
struct BillChoice;

// Where the print jobs of the bill go: one job is one page.
class IPageJobSink {
public:
    virtual ~IPageJobSink() = default;
    // Prints `page` as one job titled `title`; false on a failure.
    virtual bool PrintJob(const reports::ImagePageCanvas& page, const QString& title) = 0;
};

// Jobs on a QPrinter: the page's drawing (text stays text) from (2, 2) stretched over the whole
// printable area without keeping the aspect; with a PDF file each job gets its own numbered file.
class PrinterPageJobs final : public IPageJobSink {
public:
    explicit PrinterPageJobs(QPrinter& printer) : printer_(printer), numbering_(printer) { numbering_.SetOn(true); }
    bool PrintJob(const reports::ImagePageCanvas& page, const QString& title) override;

private:
    QPrinter& printer_;
    NumberedPdfJobs numbering_;
};

class TMonthCalcDlg : public QDialog {
public:
    TMonthCalcDlg(reports::ReportContext& context, QWidget* parent = nullptr);
    ~TMonthCalcDlg() override;

    QWidget* MainPanel;
    QComboBox* UserNamesCB;
    QComboBox* MonthsComboBox;
    QComboBox* YearsComboBox;
    QPushButton* CalcBtn;
    QPushButton* ExtendedBtn;
    QPushButton* PrintBtn;
    QPushButton* CloseBtn;
    QToolButton* MonthBaseValueBtn;
    QToolButton* ContextHelpBtn;
    QScrollArea* ScrollBox;
    QProgressBar* Gauge;
    QLabel* InfoLabel;
    QTimer* ShowTimer;
    QMenu* PopupMenu;
    QAction* Save1;
    QAction* Copy1;
    QAction* Print1;

    static constexpr const char* PrintTitle = "Kalmora druckt Monatsabrechnung";

    // Pages of the last bill (0 before the first or after a failure).
    int PageCount() const { return shownPages_; }
    // The picture of page i (1..10), null when it was never made.
    QLabel* PagePicture(int i) const;
    const QImage* PageImage(int i) const;
    const reports::ImagePageCanvas* PageCanvas(int i) const;
    int SelectedPage() const { return selected_; }
    bool Busy() const { return busy_; }

    // Test hooks: the print dialog (range and copies; false: cancelled), the job sink, the
    // extended choice.
    std::function<bool(QPrinter& printer, int& from, int& to, int& copies)> ChoosePrintRange;
    IPageJobSink* JobSinkOverride = nullptr;
    std::function<int(TMonthCalcExDlg& dialog)> RunExtended;

    void CalcBtnClick();
    void ExtendedBtnClick();
    void UserNamesCBChange();
    void UpBtnClick() { scrollBy(-6); }
    void DownBtnClick() { scrollBy(6); }
    // A right click on page i: it becomes the selected page and the menu opens.
    void PageMouseDown(int page, const QPoint& globalPos);
    void SaveSelectedPage();
    void CopySelectedPage();
    void PrintBtnClick();
    void ContextHelpBtnClick();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowTimerTimer();
    void FitWindowSize();
    void Draw(const reports::PeriodRecords& records);
    void RestoreControls();
    void setBusy();
    void LayoutPages();
    void scrollBy(int steps);
    bool keyAction(int key);
    void helpClick(QWidget* target);
    void message(const std::string& text);
    BillChoice choice() const;
    void progress(const std::string& text, int percent);

    reports::ReportContext& ctx_;
    std::unique_ptr<reports::ImagePages> pages_;
    QWidget* sheet_;
    QLabel* pictures_[reports::IPageSource::MaxPages] = {};
    int shownPages_ = 0;
    int selected_ = 0;
    QString lastUserName_;
    bool firstShow_ = true;
    bool busy_ = false;
    bool helpMode_ = false;
    TRePosApp* rePos_;
};

// The main window's "Monatsabrechnung im Grafikformat...": the window 640 pixels wide at 96 dpi,
// shown modally.
void ShowBitmapBill(reports::ReportContext& context, QWidget* parent = nullptr);

} // namespace kalmora
