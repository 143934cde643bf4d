/*
 * Builds the fixed-size question in which each button closes the dialog with its own Choice value.
 * The caller reads the answer from the dialog's result, and the browser switch from the check box,
 * which has no influence on that result.
 */
#include "shell/windows/MonthReportChoice.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace kalmora {

TMonthReportChoiceDlg::TMonthReportChoiceDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MonthReportChoiceDlg"));
    setWindowTitle(QStringLiteral("Monatsabrechnung zeigen"));
    setFixedSize(281, 250);
    auto button = [this](const char* name, const QString& caption, int top, int result) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(8, top, 257, 25);
        // Buttons in a QDialog are auto-default unless told otherwise; with this off, the dialog
        // has no default button for Enter to press.
        b->setAutoDefault(false);
        // DrawnBill is 2, neither Accepted nor Rejected, so callers must compare the result with
        // Choice.
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        return b;
    };
    HtmlBtn = button("HtmlBtn", QStringLiteral("Monatsabrechnung im HTML-Format..."), 24, HtmlBill);
    BitmapBtn = button("BitmapBtn", QStringLiteral("Monatsabrechnung im Grafikformat..."), 64, DrawnBill);
    CancelBtn = button("CancelBtn", QStringLiteral("Abbrechen"), 120, Cancelled);
    auto* hint = new QLabel(
        QStringLiteral("Falls es zum Programmabsturz bei der Anzeige im HTML-Format gekommen ist:"), this);
    hint->setWordWrap(true);
    hint->setGeometry(8, 158, 257, 32);
    ExternalBrowserChkBox = new QCheckBox(QStringLiteral(" nur externen Browser verwenden"), this);
    ExternalBrowserChkBox->setObjectName(QStringLiteral("ExternalBrowserChkBox"));
    ExternalBrowserChkBox->setGeometry(8, 192, 257, 21);
    // Escape is the cancel button (QDialog::reject gives 0, the same result).
}

} // namespace kalmora
