#pragma once
// What the two tariff tools share: the printout of their result list as lines of the text
// printer, and the progress bar of their runs.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "reports/TextPrinter.h"
#include "settings/Services.h"

class QProgressBar;
class QWidget;

namespace kalmora {

// Opens a printer for a text printout once the user set it up (and, for a portrait page,
// answered whether to print in landscape); null when the set-up was cancelled. The program's
// chooser is ChooseTextPrinter (reports/ui); tests hand in memory sinks.
using TextPrinterChooser = std::function<std::unique_ptr<reports::ITextSink>(QWidget* owner)>;

inline const char* const LandscapeQuestionText =
    "Es wird empfohlen den Ausdruck im Querformat durchzuführen. Möchten Sie im Querformat ausdrucken?";

struct CostListRow {
    QString Cost, Name;
};

// The title line (Times New Roman, 18 point, bold, grey), the header of the cost caption
// "Verbindungspreis" and `nameCaption`, and one line per row (Courier New, 8 point): the cost
// right-aligned to the widest cost (at least the caption and two), five blanks, the name.
// False when a line could not be printed.
bool PrintCostList(reports::ITextSink& sink, const QString& jobTitle, const QString& title, const QString& nameCaption,
                   const std::vector<CostListRow>& rows);

// A tool run's progress on its bar; the interface breathes when the run asks.
class ToolProgressBar final : public IProgress {
public:
    explicit ToolProgressBar(QProgressBar* bar) : bar_(bar) {}
    void setStepText(const std::string&) override {}
    void setPercent(int percent) override;
    void pump() override;

private:
    QProgressBar* bar_;
};

} // namespace kalmora
