#include "reports/ui/OfficeExport.h"

#include <QClipboard>
#include <QGuiApplication>

#include <string>
#include <vector>

#include "dialogs/ProgMsgBox.h"
#include "platform/Paths.h"
#include "reports/OfficeFiles.h"

namespace kalmora {

namespace {

int say(const OfficeExportServices& s, const std::string& text, int kind, int buttons) {
    return MessagesOr(s.Messages).ProgMsgBox(text, OfficeCaption, kind, buttons);
}

std::vector<std::string> utf8Lines(const QStringList& lines) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(lines.size()));
    for (const QString& l : lines) out.push_back(l.toStdString());
    return out;
}

// A new file name with the extension, unique in the folder; empty when the folder is unusable.
std::string uniqueName(const OfficeExportServices& s, const char* prefix, const char* extension) {
    try {
        const std::filesystem::path folder = s.Folder.empty() ? paths::runtimeDir() : s.Folder;
        const std::filesystem::path unique = paths::makeUniqueFile(folder, prefix);
        if (unique.empty()) return {};
        // The unique stem stays taken while its named twin is written beside it.
        return unique.string() + extension;
    } catch (const std::exception&) {
        return {};
    }
}

bool writeText(const std::string& path, const std::string& text) {
    return !path.empty() && paths::writeFileAtomic(path, text, 0600);
}

void toClipboard(const QStringList& lines) {
    if (QClipboard* c = QGuiApplication::clipboard()) c->setText(ClipboardText(lines));
}

} // namespace

QString ClipboardText(const QStringList& lines) {
    QString text;
    for (const QString& l : lines) text += l + QStringLiteral("\r\n");
    return text;
}

void ExportListToExcel(const QStringList& lines, bool /*heading*/, const OfficeExportServices& s) {
    if (say(s,
            "Dies exportiert die Verbindungsdaten nach Microsoft Excel. Der Export der Verbindungen kann je nach "
            "Anzahl eine gewissen Zeit in Anspruch nehmen, möchten Sie fortsetzen?",
            mkBestaetigung, mbYesNo) != mrYes)
        return;
    const std::string path = uniqueName(s, "Verbindungen-", ".xlsx");
    if (path.empty() || !reports::WriteXlsxFile(path, utf8Lines(lines))) {
        say(s, "Konnte Verbindung zu Microsoft Excel nicht herstellen!", mkFehler, mbOK);
        return;
    }
    toClipboard(lines);
    if (!s.Launcher || !s.Launcher->openDocument(path)) {
        say(s, "Konnte Verbindung zu Microsoft Excel nicht herstellen!", mkFehler, mbOK);
        return;
    }
    say(s, "Der Datenexport wurde abgeschlossen!", mkInformation, mbOK);
}

void ExportListToWord(const QStringList& lines, bool heading, const OfficeExportServices& s) {
    if (say(s,
            "Dies exportiert die Verbindungsdaten nach Microsoft Word. Der Export der Verbindungen kann je nach "
            "Anzahl eine gewissen Zeit in Anspruch nehmen, möchten Sie fortsetzen?",
            mkBestaetigung, mbYesNo) != mrYes)
        return;
    const bool table = say(s,
                           "Möchten Sie die Verbindungen in Tabellenform exportieren (ansonsten mit Tabulator "
                           "getrennt)?",
                           mkBestaetigung, mbYesNo) == mrYes;
    const std::string path = uniqueName(s, "Verbindungen-", ".rtf");
    if (!writeText(path, reports::RtfDocument(utf8Lines(lines), heading, table))) {
        say(s, "Kann Verbindung zu Microsoft Word nicht herstellen!", mkFehler, mbOK);
        return;
    }
    if (!table) toClipboard(lines);
    if (!s.Launcher || !s.Launcher->openDocument(path)) {
        say(s, "Kann Verbindung zu Microsoft Word nicht herstellen!", mkFehler, mbOK);
        return;
    }
    say(s, "Der Datenexport wurde abgeschlossen!", mkInformation, mbOK);
}

} // namespace kalmora
