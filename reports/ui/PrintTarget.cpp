/*
 * Settles where a printout goes and redirects PDF output through a temporary file while a job
 * runs. PrintTarget comes first: it keeps a printer that passes HasPrintTarget or gives it a PDF
 * name the user chooses. PdfJobFile then reads that format and name once, in its constructor, and
 * points the printer at the temporary until Finish puts the name back. A PdfJobFile has to end
 * before its PrintTarget, or it would restore a name already cleared.
 */
#include "reports/ui/PrintTarget.h"

#include <QDir>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>

#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "platform/qt/DocumentsFolder.h"
#include "platform/Paths.h"
#include "platform/qt/QtText.h"

#include <cerrno>
#include <cstring>
#include <optional>

namespace kalmora {

bool HasPrintTarget(const QPrinter& printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat) return !printer.outputFileName().isEmpty();
    return printer.isValid() && !printer.printerName().isEmpty();
}

PdfJobFile::PdfJobFile(QPrinter& printer) : printer_(printer) {
    if (printer.outputFormat() != QPrinter::PdfFormat || printer.outputFileName().isEmpty()) return;
    name_ = printer.outputFileName();
    const std::filesystem::path file = pathFromQ(name_);
    std::string why;
    const std::optional<std::filesystem::path> target = paths::writeTarget(file, &why);
    if (!target) {
        refusal_ = paths::refusalText(file, why);
        return;
    }
    temp_ = paths::makeUniqueFile(target->parent_path(), paths::temporaryPrefix(target->filename().string()));
    if (temp_.empty()) {
        refusal_ =
            "Die Datei „" + file.string() + "“ kann nicht geschrieben werden: " + std::strerror(errno) + ".";
        return;
    }
    printer.setOutputFileName(pathToQ(temp_));
}

PdfJobFile::~PdfJobFile() {
    Finish(false);
}

bool PdfJobFile::Finish(bool printed) {
    // No temporary means a real printer, a refused file or a job already finished, so the
    // destructor's call after an explicit Finish ends here.
    if (temp_.empty()) return refusal_.empty();
    std::error_code ec;
    // On an error file_size returns the largest unsigned value, which passes the test for more
    // than 0, so ec must be checked as well.
    const bool wrote = printed && std::filesystem::file_size(temp_, ec) > 0 && !ec;
    const bool placed = wrote && paths::copyFileReplacing(temp_, pathFromQ(name_));
    std::filesystem::remove(temp_, ec);
    temp_.clear();
    printer_.setOutputFileName(name_);
    return placed;
}

void ProposeDocumentsFile(QPrintDialog& dialog) {
    QPrinter* printer = dialog.printer();
    // The field of Qt's dialog (its designer name) that the file is read from when it is chosen.
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    // A dialog without that field gives null here, and its own proposal stays.
    if (!printer || !printer->outputFileName().isEmpty() || !field) return;
    const QString name = printer->docName().isEmpty() ? QStringLiteral("Ausdruck") : printer->docName();
    field->setText(QDir(pathToQ(DocumentsFolder())).filePath(name + QStringLiteral(".pdf")));
}

PrintTarget::PrintTarget(QPrinter& printer, QWidget* owner, IMessages* messages, const QString& suggestedName)
    : printer_(printer) {
    if (HasPrintTarget(printer)) {
        ready_ = true;
        return;
    }
    if (MessagesOr(messages).ProgMsgBox(NoPrinterQuestion, "", mkBestaetigung, mbYesNo) != mrYes) return;
    QString start = QDir(pathToQ(DocumentsFolder())).filePath(suggestedName);
    // "Liste" becomes "Liste.pdf", while "Liste.PDF" stays as it is.
    if (!start.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) start += QStringLiteral(".pdf");
    const QString file = ChooseFile(owner, QStringLiteral("Ausdruck als PDF-Datei speichern"),
                                    QStringLiteral("PDF-Dateien (*.pdf)"), QStringLiteral("pdf"), start, true);
    if (file.isEmpty()) return;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    ready_ = chosenHere_ = true;
}

PrintTarget::~PrintTarget() {
    // A printer that already had a target keeps its file name.
    if (chosenHere_) printer_.setOutputFileName(QString());
}

} // namespace kalmora
