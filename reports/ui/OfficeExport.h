#pragma once
// Hands a list of lines (cells separated by tabs) to the desktop's spreadsheet or word
// processor: the lines are written as an .xlsx workbook or an .rtf document into the user's
// documents folder ("Verbindungen <date>.xlsx", a free name found by " (2)", " (3)", ...), which
// the desktop opens in its default application. When no application takes the file, the user is
// told where it lies (once the desktop has answered); when it cannot be written, the message names the file and the reason. Both
// ask first and report what happened; the caller goes on normally afterwards.

#include <QStringList>

#include <filesystem>
#include <string>

#include "settings/Services.h"
#include "settings/THelpToolsClass.h"

namespace kalmora {

inline constexpr const char* OfficeCaption = "Kalmora 3.75";

struct OfficeExportServices {
    IMessages* Messages = nullptr;          // null: the program's message box
    IProcessLauncher* Launcher = nullptr;   // opens the file; null: nothing can be opened
    std::filesystem::path Folder;           // where the file goes; empty: the documents folder
    LocaleFormats Locale;                   // how the cells show numbers, amounts and dates
};

enum class OfficeExportResult {
    Declined,   // the user said no; nothing written
    Failed,     // the file could not be written (the message was shown)
    Saved,      // written, but nothing can open it (the message names the file)
    Opened,     // written and handed to the desktop (one that finds no application for it says
                // later where the file lies)
};

// Asks, puts the lines on the clipboard as text (each ended by CR LF), writes the workbook and
// opens it. `heading` is accepted for the callers' sake.
OfficeExportResult ExportListToExcel(const QStringList& lines, bool heading, const OfficeExportServices& services);
// Asks, asks for the table form, writes the document (the first row bold with `heading`) and
// opens it; without the table form the lines also go to the clipboard.
OfficeExportResult ExportListToWord(const QStringList& lines, bool heading, const OfficeExportServices& services);

// The lines as the clipboard gets them: each ended by CR LF.
QString ClipboardText(const QStringList& lines);

// Where the export files go: the services' folder, else the desktop's documents folder.
std::filesystem::path ExportFolder(const OfficeExportServices& services);

// The name of an export file: "<content> <yyyy-mm-dd><extension>", and " (n)" before the
// extension for the n-th file of that name (n from 2).
std::string ExportFileName(const std::string& content, int year, int month, int day, const std::string& extension,
                           int n);

// The start of the name of the temporary in which an export writes the file `fileName` before
// that takes its name: paths::temporaryPrefix, to which mkstemp adds six characters.
std::string OfficeExportTemporaryPrefix(const std::string& fileName);
// Removes from `folder` the temporaries of office exports (OfficeExportTemporaryPrefix of an
// export's file name, "Verbindungen <yyyy-mm-dd>[ (n)].xlsx" or ".rtf", and six characters) that
// an end of the program left there and that nobody has written for paths::InterruptedWriteAge.
// The number removed.
int RemoveOfficeExportLeftovers(const std::filesystem::path& folder);

} // namespace kalmora
