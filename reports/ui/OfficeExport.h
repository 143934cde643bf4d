#pragma once
// Hands a list of lines (cells separated by tabs) to the desktop's spreadsheet or word
// processor: the lines are written as an .xlsx workbook or an .rtf document with a unique name
// in the private runtime folder, which the desktop opens in its default application. Both ask
// first and report what happened; the caller goes on normally afterwards.

#include <QStringList>

#include <filesystem>

#include "settings/Services.h"

namespace kalmora {

inline constexpr const char* OfficeCaption = "Kalmora 3.75";

struct OfficeExportServices {
    IMessages* Messages = nullptr;          // null: the program's message box
    IProcessLauncher* Launcher = nullptr;   // opens the file; null: nothing can be opened
    std::filesystem::path Folder;           // where the file goes; empty: the private runtime folder
};

// Asks, puts the lines on the clipboard as text (each ended by CR LF), writes the workbook and
// opens it. `heading` is accepted for the callers' sake.
void ExportListToExcel(const QStringList& lines, bool heading, const OfficeExportServices& services);
// Asks, asks for the table form, writes the document (the first row bold with `heading`) and
// opens it; without the table form the lines also go to the clipboard.
void ExportListToWord(const QStringList& lines, bool heading, const OfficeExportServices& services);

// The lines as the clipboard gets them: each ended by CR LF.
QString ClipboardText(const QStringList& lines);

} // namespace kalmora
