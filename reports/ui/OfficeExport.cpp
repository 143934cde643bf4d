#include "reports/ui/OfficeExport.h"

#include <QClipboard>
#include <QGuiApplication>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/ProgMsgBox.h"
#include "platform/Clock.h"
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

// Writes a new file in the folder under the first free export name: `fill` writes a temporary
// file beside it, which then takes the name without replacing anything (a link, so that a file
// of the same name made meanwhile is never overwritten) and goes. The file's path; empty when it
// could not be written.
std::filesystem::path writeNewFile(const OfficeExportServices& s, const std::string& extension,
                                   const std::function<bool(const std::string& path)>& fill) {
    try {
        const std::filesystem::path folder = s.Folder.empty() ? OfficeExportFolder() : s.Folder;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec); // a documents folder not made yet
        const LocalDateTime today = clock().now();
        const std::string first = ExportFileName("Verbindungen", today.year, today.month, today.day, extension, 1);
        const std::filesystem::path temp = paths::makeUniqueFile(folder, OfficeExportTemporaryPrefix(first));
        if (temp.empty()) return {};
        std::filesystem::path placed;
        if (fill(temp.string())) {
            for (int n = 1; n < 1000 && placed.empty(); ++n) {
                const std::filesystem::path target =
                    folder / ExportFileName("Verbindungen", today.year, today.month, today.day, extension, n);
                if (::link(temp.c_str(), target.c_str()) == 0) placed = target;
                else if (errno != EEXIST) break;
            }
        }
        ::unlink(temp.c_str());
        return placed;
    } catch (const std::exception&) {
        return {};
    }
}

void toClipboard(const QStringList& lines) {
    if (QClipboard* c = QGuiApplication::clipboard()) c->setText(ClipboardText(lines));
}

// Opens the written file; when no application takes it, says where it is.
OfficeExportResult openOrSayWhere(const OfficeExportServices& s, const std::filesystem::path& file) {
    if (!s.Launcher || !s.Launcher->openDocument(file.string())) {
        say(s,
            "Es wurde kein Programm gefunden, das die Datei öffnen kann. Die Verbindungsdaten wurden in der Datei \"" +
                file.string() + "\" gespeichert.",
            mkInformation, mbOK);
        return OfficeExportResult::Saved;
    }
    say(s, "Der Datenexport wurde abgeschlossen!", mkInformation, mbOK);
    return OfficeExportResult::Opened;
}

} // namespace

std::string ExportFileName(const std::string& content, int year, int month, int day, const std::string& extension,
                           int n) {
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
    return content + " " + date + (n > 1 ? " (" + std::to_string(n) + ")" : std::string()) + extension;
}

std::filesystem::path OfficeExportFolder() { return paths::personalDir(); }

std::string OfficeExportTemporaryPrefix(const std::string& fileName) { return paths::temporaryPrefix(fileName); }

namespace {

// "Verbindungen <yyyy-mm-dd>" + " (n)" from n = 2 + ".xlsx" or ".rtf", as ExportFileName names them.
bool isOfficeExportName(std::string_view name) {
    constexpr std::string_view content = "Verbindungen ";
    if (!name.starts_with(content)) return false;
    name.remove_prefix(content.size());
    auto digits = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (name.size() < 10 || !digits(name.substr(0, 4)) || name[4] != '-' || !digits(name.substr(5, 2)) ||
        name[7] != '-' || !digits(name.substr(8, 2)))
        return false;
    name.remove_prefix(10);
    if (name.starts_with(" (")) {
        const auto close = name.find(')');
        if (close == std::string_view::npos || !digits(name.substr(2, close - 2))) return false;
        name.remove_prefix(close + 1);
    }
    return name == ".xlsx" || name == ".rtf";
}

} // namespace

int RemoveOfficeExportLeftovers(const std::filesystem::path& folder) {
    return paths::removeInterruptedWrites(folder, isOfficeExportName);
}

QString ClipboardText(const QStringList& lines) {
    QString text;
    for (const QString& l : lines) text += l + QStringLiteral("\r\n");
    return text;
}

OfficeExportResult ExportListToExcel(const QStringList& lines, bool /*heading*/, const OfficeExportServices& s) {
    if (say(s,
            "Dies exportiert die Verbindungsdaten nach Microsoft Excel. Der Export der Verbindungen kann je nach "
            "Anzahl eine gewissen Zeit in Anspruch nehmen, möchten Sie fortsetzen?",
            mkBestaetigung, mbYesNo) != mrYes)
        return OfficeExportResult::Declined;
    const std::vector<std::string> cells = utf8Lines(lines);
    const std::filesystem::path file = writeNewFile(
        s, ".xlsx", [&](const std::string& path) { return reports::WriteXlsxFile(path, cells, s.Locale); });
    if (file.empty()) {
        say(s, "Konnte Verbindung zu Microsoft Excel nicht herstellen!", mkFehler, mbOK);
        return OfficeExportResult::Failed;
    }
    toClipboard(lines);
    return openOrSayWhere(s, file);
}

OfficeExportResult ExportListToWord(const QStringList& lines, bool heading, const OfficeExportServices& s) {
    if (say(s,
            "Dies exportiert die Verbindungsdaten nach Microsoft Word. Der Export der Verbindungen kann je nach "
            "Anzahl eine gewissen Zeit in Anspruch nehmen, möchten Sie fortsetzen?",
            mkBestaetigung, mbYesNo) != mrYes)
        return OfficeExportResult::Declined;
    const bool table = say(s,
                           "Möchten Sie die Verbindungen in Tabellenform exportieren (ansonsten mit Tabulator "
                           "getrennt)?",
                           mkBestaetigung, mbYesNo) == mrYes;
    const std::string document = reports::RtfDocument(utf8Lines(lines), heading, table);
    const std::filesystem::path file = writeNewFile(s, ".rtf", [&](const std::string& path) {
        return paths::writeFileAtomic(path, document, 0600, paths::ModeRule::Exact);
    });
    if (file.empty()) {
        say(s, "Kann Verbindung zu Microsoft Word nicht herstellen!", mkFehler, mbOK);
        return OfficeExportResult::Failed;
    }
    if (!table) toClipboard(lines);
    return openOrSayWhere(s, file);
}

} // namespace kalmora
