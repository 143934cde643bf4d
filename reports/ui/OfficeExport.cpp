#include "reports/ui/OfficeExport.h"

#include <QClipboard>
#include <QGuiApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/ProgMsgBox.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/qt/DocumentsFolder.h"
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

// Whether `link` failed because the folder's file system has no hard links (vfat, exFAT, some
// network shares), so that the file must be made another way.
bool noHardLinks(int err) {
    return err == EPERM || err == EOPNOTSUPP || err == ENOTSUP || err == ENOSYS || err == EXDEV || err == EMLINK;
}

// Gives the written temporary `temp` the name `target` without replacing anything there: as a
// second name where the file system has hard links, else as a new file made exclusively (same
// permissions as the temporary) holding a copy. 0 when placed; the errno otherwise (EEXIST: the
// name is taken).
int placeUnder(const std::filesystem::path& temp, const std::filesystem::path& target) {
    if (::link(temp.c_str(), target.c_str()) == 0) return 0;
    if (!noHardLinks(errno)) return errno;
    struct stat st {};
    const std::optional<std::string> data = paths::readFile(temp);
    if (::stat(temp.c_str(), &st) != 0 || !data) return errno ? errno : EIO;
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    if (fd < 0) return errno;
    int err = 0;
    if (!paths::writeAll(fd, *data) || ::fsync(fd) != 0) err = errno ? errno : EIO;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) ::unlink(target.c_str()); // no half file under the name
    return err;
}

// A file that was or was not written: its path, or what went wrong (a sentence naming the file).
struct Written {
    std::filesystem::path File;
    std::string Failure;
};

// Writes a new file in the folder under the first free export name: `fill` writes a temporary
// file beside it, which then takes the name without replacing anything (a file of the same name
// made meanwhile is never overwritten) and goes.
Written writeNewFile(const OfficeExportServices& s, const std::string& extension,
                     const std::function<bool(const std::string& path)>& fill) {
    const std::filesystem::path folder = ExportFolder(s);
    const LocalDateTime today = clock().now();
    auto nameOf = [&](int n) {
        return folder / ExportFileName("Verbindungen", today.year, today.month, today.day, extension, n);
    };
    auto failed = [](const std::filesystem::path& file, int err) {
        return Written{{}, "Die Datei \"" + file.string() + "\" konnte nicht geschrieben werden: " + paths::writeFailureReason(err) + "."};
    };
    try {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec); // a documents folder not made yet
        errno = 0;
        const std::filesystem::path temp =
            paths::makeUniqueFile(folder, OfficeExportTemporaryPrefix(nameOf(1).filename().string()));
        if (temp.empty()) return failed(nameOf(1), errno ? errno : EIO);
        Written result;
        errno = 0;
        if (!fill(temp.string())) {
            result = failed(nameOf(1), errno ? errno : EIO);
        } else {
            int err = EEXIST;
            for (int n = 1; n < 1000 && err == EEXIST; ++n) {
                err = placeUnder(temp, nameOf(n));
                if (err == 0) result.File = nameOf(n);
                else if (err != EEXIST) result = failed(nameOf(n), err);
            }
            if (err == EEXIST) result = failed(nameOf(1), EEXIST);
        }
        ::unlink(temp.c_str());
        return result;
    } catch (const std::exception& e) {
        return {{}, "Die Datei \"" + nameOf(1).string() + "\" konnte nicht geschrieben werden: " + e.what() + "."};
    }
}

void toClipboard(const QStringList& lines) {
    if (QClipboard* c = QGuiApplication::clipboard()) c->setText(ClipboardText(lines));
}

// Hands the written file to the desktop; when no application takes it, says where it is (the
// desktop's answer comes later).
OfficeExportResult openOrSayWhere(const OfficeExportServices& s, const std::filesystem::path& file) {
    auto sayWhere = [s, file] {
        say(s,
            "Es wurde kein Programm gefunden, das die Datei öffnen kann. Die Verbindungsdaten wurden in der Datei \"" +
                file.string() + "\" gespeichert.",
            mkInformation, mbOK);
    };
    if (!s.Launcher) {
        sayWhere();
        return OfficeExportResult::Saved;
    }
    s.Launcher->openDocument(file.string(), sayWhere);
    say(s, "Der Datenexport wurde abgeschlossen!", mkInformation, mbOK);
    return OfficeExportResult::Opened;
}

} // namespace

std::filesystem::path ExportFolder(const OfficeExportServices& s) { return s.Folder.empty() ? DocumentsFolder() : s.Folder; }

std::string ExportFileName(const std::string& content, int year, int month, int day, const std::string& extension,
                           int n) {
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
    return content + " " + date + (n > 1 ? " (" + std::to_string(n) + ")" : std::string()) + extension;
}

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
    const Written written = writeNewFile(
        s, ".xlsx", [&](const std::string& path) { return reports::WriteXlsxFile(path, cells, s.Locale); });
    if (written.File.empty()) {
        say(s, written.Failure, mkFehler, mbOK);
        return OfficeExportResult::Failed;
    }
    toClipboard(lines);
    return openOrSayWhere(s, written.File);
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
    const Written written = writeNewFile(s, ".rtf", [&](const std::string& path) {
        return paths::writeFileAtomic(path, document, 0600, paths::ModeRule::Exact);
    });
    if (written.File.empty()) {
        say(s, written.Failure, mkFehler, mbOK);
        return OfficeExportResult::Failed;
    }
    if (!table) toClipboard(lines);
    return openOrSayWhere(s, written.File);
}

} // namespace kalmora
