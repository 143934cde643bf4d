#include "reports/ui/PrintTarget.h"

#include <QDir>
#include <QPrinter>

#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "platform/qt/DocumentsFolder.h"
#include "platform/qt/QtText.h"

namespace kalmora {

bool HasPrintTarget(const QPrinter& printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat) return !printer.outputFileName().isEmpty();
    return printer.isValid() && !printer.printerName().isEmpty();
}

PrintTarget::PrintTarget(QPrinter& printer, QWidget* owner, IMessages* messages, const QString& suggestedName)
    : printer_(printer) {
    if (HasPrintTarget(printer)) {
        ready_ = true;
        return;
    }
    if (MessagesOr(messages).ProgMsgBox(NoPrinterQuestion, "", mkBestaetigung, mbYesNo) != mrYes) return;
    QString start = QDir(pathToQ(DocumentsFolder())).filePath(suggestedName);
    if (!start.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) start += QStringLiteral(".pdf");
    const QString file = ChooseFile(owner, QStringLiteral("Ausdruck als PDF-Datei speichern"),
                                    QStringLiteral("PDF-Dateien (*.pdf)"), QStringLiteral("pdf"), start, true);
    if (file.isEmpty()) return;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    ready_ = chosenHere_ = true;
}

PrintTarget::~PrintTarget() {
    if (chosenHere_) printer_.setOutputFileName(QString());
}

} // namespace kalmora
