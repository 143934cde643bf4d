#pragma once
// "Monatsabrechnung zeigen": the choice between the monthly bill as an HTML document and as
// drawn pages, with the switch that keeps the HTML bill out of the embedded browser.

#include <QDialog>

class QCheckBox;
class QPushButton;

namespace kalmora {

class TMonthReportChoiceDlg : public QDialog {
public:
    // The results of the three buttons.
    enum Choice { Cancelled = 0, HtmlBill = 1, DrawnBill = 2 };

    explicit TMonthReportChoiceDlg(QWidget* parent = nullptr);

    QPushButton* HtmlBtn;
    QPushButton* BitmapBtn;
    QPushButton* CancelBtn;
    QCheckBox* ExternalBrowserChkBox;
};

} // namespace kalmora
