#pragma once
// Where a printout goes: the printer chosen in the set-up, a PDF file chosen there, or, when the
// system has no printer, a PDF file that the user names after being told so.

#include <QString>

class QPrinter;
class QWidget;

namespace kalmora {

class IMessages;

inline constexpr const char* NoPrinterQuestion =
    "Es ist kein Drucker eingerichtet. Möchten Sie den Ausdruck als PDF-Datei speichern?";

// Whether `printer` prints somewhere: a real printer, or a PDF file with a name.
bool HasPrintTarget(const QPrinter& printer);
// Before a job of `printer` begins: a PDF file it writes is made the user's alone (0600) first,
// never through a link planted at its name, so that Qt's writer, which truncates and keeps the
// mode, never leaves it readable by others. True for a real printer; false when the file cannot
// be made so (the job must not begin).
bool PreparePrivateOutput(QPrinter& printer);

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
