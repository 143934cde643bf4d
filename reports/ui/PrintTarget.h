#pragma once
// Where a printout goes: the printer chosen in the set-up, a PDF file chosen there, or, when the
// system has no printer, a PDF file that the user names after being told so.

#include <QString>

#include <filesystem>
#include <string>

class QPrintDialog;
class QPrinter;
class QWidget;

namespace kalmora {

class IMessages;

inline constexpr const char* kPrintFailedMessage = "Beim Drucken ist ein Fehler aufgetreten!";
inline constexpr const char* NoPrinterQuestion =
    "Es ist kein Drucker eingerichtet. Möchten Sie den Ausdruck als PDF-Datei speichern?";

// Whether `printer` prints somewhere: a real printer, or a PDF file with a name.
bool HasPrintTarget(const QPrinter& printer);
// The PDF file of one print job, written as the program writes every file: Qt's PDF writer,
// which opens its file by name, writes a fresh temporary beside it (0600, made here); when the
// job has printed, the temporary's content replaces the file through paths::copyFileReplacing
// (never through a link planted at its name), and the temporary goes. A job that fails or prints
// nothing leaves no file, and an older file as it was. For a real printer nothing happens.
class PdfJobFile {
public:
    explicit PdfJobFile(QPrinter& printer);
    // A job not finished: as Finish(false).
    ~PdfJobFile();
    PdfJobFile(const PdfJobFile&) = delete;
    PdfJobFile& operator=(const PdfJobFile&) = delete;
    // Empty when the job may begin; else why the file cannot be written, a German sentence
    // naming it (a link planted at the name, a folder without write rights).
    const std::string& Refusal() const { return refusal_; }
    // Ends the job: `printed` and something written, the file takes its content; the printer
    // gets its file name back. True when the file is in place (always for a real printer).
    bool Finish(bool printed);

private:
    QPrinter& printer_;
    QString name_;
    std::filesystem::path temp_;
    std::string refusal_;
};

// The print dialog's file for "Print to File (PDF)", when the printer names none: "<document
// name>.pdf" ("Ausdruck.pdf" without one) in the documents folder, instead of Qt's proposal in
// the home or working folder. Whether a printer or the file is chosen stays the dialog's.
void ProposeDocumentsFile(QPrintDialog& dialog);

// Readies a printer for the jobs of one command. With a target it stays as it is. Otherwise (no
// printer on the system) the user is told so and asked whether to save a PDF file instead; yes
// opens the file chooser on `suggestedName` (".pdf" added) in the documents folder. A file chosen
// here serves this command only: the printer forgets it at the end, so the next printout asks
// again instead of overwriting it.
class PrintTarget {
public:
    PrintTarget(QPrinter& printer, QWidget* owner, IMessages* messages, const QString& suggestedName);
    ~PrintTarget();
    PrintTarget(const PrintTarget&) = delete;
    PrintTarget& operator=(const PrintTarget&) = delete;
    // False: nothing to print to, the user declined or cancelled.
    bool Ready() const { return ready_; }

private:
    QPrinter& printer_;
    bool ready_ = false;
    bool chosenHere_ = false;
};

} // namespace kalmora
