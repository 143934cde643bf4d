/*
 * Carries a tariff tool window from its first show to its close and turns its result list into a
 * printout. The first showEvent starts a one-shot timer, whose tick hands control to the derived
 * window. ToolProgressBar::pump lets events in during a run, so a close can arrive in the middle
 * of it; done then only notes the wish, and the derived window has to call closeIfPending once
 * FormCloseQuery allows it. PrintList gathers the rows and hands them to PrintCostList.
 */
#include "dialogs/TariffToolParts.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>

#include "components/ColumnFit.h"
#include "dialogs/ProgMsgBox.h"
#include "engine/TTarifManagerClass.h"

#include <algorithm>

namespace kalmora {

bool PrintCostList(reports::ITextSink& sink, const QString& jobTitle, const QString& title, const QString& nameCaption,
                   const std::vector<CostListRow>& rows) {
    const QString costCaption = QStringLiteral("Verbindungspreis");
    // "Verbindungspreis" has 16 characters, so the column is at least 18 wide: a cost of 8
    // characters gets 10 blanks in front, and the name follows 5 blanks after the column.
    qsizetype width = costCaption.size() + 2;
    for (const CostListRow& r : rows) width = std::max(width, r.Cost.size());
    const QString gap(5, QChar(' '));
    reports::TextPrinter printer(sink);
    if (!printer.Begin(jobTitle)) return false;
    printer.SetFont(QStringLiteral("Times New Roman"), 18, true, 0x808080);
    printer.WriteLine(title, true);
    printer.SetFont(QStringLiteral("Courier New"), 8, true, 0);
    printer.WriteLine(costCaption.rightJustified(width) + gap + nameCaption, true);
    printer.SetFont(QStringLiteral("Courier New"), 8, false, 0);
    for (const CostListRow& r : rows) printer.WriteLine(r.Cost.rightJustified(width) + gap + r.Name);
    return printer.End();
}

// QProgressBar ignores a value outside its range, so 130 is shown as 100 rather than dropped.
void ToolProgressBar::setPercent(int percent) { bar_->setValue(std::clamp(percent, 0, 100)); }

void ToolProgressBar::pump() { QCoreApplication::processEvents(); }

TariffToolDialog::TariffToolDialog(TTarifManagerClass& engine, TextPrinterChooser printer, QWidget* parent)
    : QDialog(parent), toolEngine_(engine), printer_(std::move(printer)), tool_(engine) {
    ShowTimer = new QTimer(this);
    ShowTimer->setObjectName(QStringLiteral("ShowTimer"));
    ShowTimer->setInterval(200);
    ShowTimer->setSingleShot(true);
    connect(ShowTimer, &QTimer::timeout, this, [this] { ShowTimerTimer(); });
}

void TariffToolDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window hidden and shown again must not load a second time.
    if (shown_) return;
    shown_ = true;
    FirstShow();
    ShowTimer->start();
}

void TariffToolDialog::done(int result) {
    if (!FormCloseQuery()) {
        closePending_ = true;
        return;
    }
    closePending_ = false;
    QDialog::done(result);
}

void TariffToolDialog::closeIfPending() {
    // Goes through done again, so a window that is still busy stays pending; 2 is neither Accepted
    // nor Rejected.
    if (closePending_) done(2);
}

IMessages& TariffToolDialog::messages() const { return MessagesOr(toolEngine_.Services.messages); }

void TariffToolDialog::error(const std::string& text) const { messages().ProgMsgBox(text, "", mkFehler, mbOK); }

void TariffToolDialog::SetUpResultList(QTreeWidget* list, const QStringList& captions, const std::vector<int>& widths) {
    list->setColumnCount(static_cast<int>(captions.size()));
    list->setHeaderLabels(captions);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->header()->setSectionsClickable(false);
    resultList_ = list;
    resultWidths_ = widths;
    FitResultList();
}

void TariffToolDialog::FitResultList() {
    if (resultList_) FitColumnsToContents(*resultList_, resultWidths_);
}

void TariffToolDialog::PrintList(const QTreeWidget* list, const QString& jobTitle, const QString& title,
                                 const QString& nameCaption) {
    std::unique_ptr<reports::ITextSink> sink = printer_ ? printer_(this) : nullptr;
    if (printer_ && !sink) return; // set-up cancelled
    std::vector<CostListRow> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows.push_back({list->topLevelItem(i)->text(0), list->topLevelItem(i)->text(1)});
    // Without a chooser the list ends here with the same error as a failed print, while a
    // cancelled set-up has already left silently.
    if (!sink || !PrintCostList(*sink, jobTitle, title, nameCaption, rows)) error(reports::PrintFailedText);
}

} // namespace kalmora
