#include "dialogs/TariffToolParts.h"

#include <QCoreApplication>
#include <QProgressBar>

#include <algorithm>

namespace kalmora {

bool PrintCostList(reports::ITextSink& sink, const QString& jobTitle, const QString& title, const QString& nameCaption,
                   const std::vector<CostListRow>& rows) {
    const QString costCaption = QStringLiteral("Verbindungspreis");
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

void ToolProgressBar::setPercent(int percent) { bar_->setValue(std::clamp(percent, 0, 100)); }

void ToolProgressBar::pump() { QCoreApplication::processEvents(); }

} // namespace kalmora
