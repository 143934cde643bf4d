/*
 * Runs the system print dialog on a newly made high-resolution printer and hands back that printer
 * and its text device as a single sink, which simply forwards the job calls.
 */
#include "reports/ui/TextPrinterChooser.h"

#include <QPrintDialog>
#include <QPrinter>

#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "dialogs/TariffToolParts.h"
#include "reports/ui/PrintTarget.h"
#include "reports/ui/PrinterTextSink.h"

namespace kalmora {

namespace {

// The printer and the text device on it, as one sink.
class OwnedPrinterSink final : public reports::ITextSink {
public:
    OwnedPrinterSink() : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)), sink_(*printer_) {}
    QPrinter& Printer() { return *printer_; }
    bool BeginJob(const QString& title) override { return sink_.BeginJob(title); }
    bool WriteLine(const reports::TextLine& line) override { return sink_.WriteLine(line); }
    bool NewPage() override { return sink_.NewPage(); }
    bool EndJob() override { return sink_.EndJob(); }

private:
    // Must stay declared before sink_: members are built in this order and sink_ is constructed
    // from *printer_, while destruction in reverse order ends the sink first.
    std::unique_ptr<QPrinter> printer_;
    PrinterTextSink sink_;
};

} // namespace

std::unique_ptr<reports::ITextSink> ChooseTextPrinter(QWidget* owner, IMessages* messages) {
    auto sink = std::make_unique<OwnedPrinterSink>();
    QPrintDialog dialog(&sink->Printer(), owner);
    ProposeDocumentsFile(dialog);
    if (ExecModal(dialog) != QDialog::Accepted) return nullptr;
    // Asked only after the dialog was accepted, since the orientation chosen there decides whether
    // the question comes up.
    if (sink->Printer().pageLayout().orientation() == QPageLayout::Portrait &&
        MessagesOr(messages).ProgMsgBox(LandscapeQuestionText, "", mkBestaetigung, mbYesNo) == mrYes)
        sink->Printer().setPageOrientation(QPageLayout::Landscape);
    return sink;
}

} // namespace kalmora
