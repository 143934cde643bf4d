#include "settings/DataFileMove.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Paths.h"
#include "settings/Services.h"

namespace kalmora::datafiles {

namespace {

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool startsNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && paths::equalsNoCase(s.substr(0, prefix.size()), prefix);
}

bool endsNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && paths::equalsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

std::uintmax_t sizeOf(const fs::path& p) {
    std::error_code ec;
    auto n = fs::file_size(p, ec);
    return ec ? static_cast<std::uintmax_t>(-1) : n;
}

bool isRegular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(p, ec));
}

} // namespace

bool isPeriodFileName(std::string_view name) {
    if (name.size() != 11 || !startsNoCase(name, "C") || !endsNoCase(name, ".dat")) return false;
    std::string_view period = name.substr(1, 2), year = name.substr(3, 4);
    if (!allDigits(period) || !allDigits(year)) return false;
    int p = (period[0] - '0') * 10 + (period[1] - '0');
    return p >= 1 && p <= 12 && year != "0000";
}

bool isYearFileName(std::string_view name) {
    if (name.size() != 11 || !startsNoCase(name, "USR") || !endsNoCase(name, ".dat")) return false;
    std::string_view year = name.substr(3, 4);
    return allDigits(year) && year != "0000";
}

bool isTariffFileName(std::string_view name, std::string_view prefix) {
    if (!startsNoCase(name, prefix)) return false;
    std::string_view ext = name.substr(prefix.size());
    if (ext.empty() || ext.size() > 40) return false;
    // ASCII only, whatever the process locale: no byte of a multi-byte character passes.
    return std::all_of(ext.begin(), ext.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

bool moveFileReplacing(const fs::path& from, const fs::path& to, bool forceCopy) {
    if (!forceCopy) {
        if (::rename(from.c_str(), to.c_str()) == 0) {
            paths::syncFolder(to.parent_path());
            return true;
        }
        if (errno != EXDEV) return false;
    }
    // The copy of a data file is the user's alone, as the file is.
    if (!paths::copyFileReplacing(from, to)) return false;
    // The copy is in place and on disk; only now does the original go.
    ::unlink(from.c_str());
    return true;
}

bool sameFolder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) return true;
    return fs::weakly_canonical(a, ec).lexically_normal() == fs::weakly_canonical(b, ec).lexically_normal();
}

namespace {

// The named data files and logs that move with the data folder, in the order they move.
constexpr const char* kNamedDataFiles[] = {"ConnDef.dat",  "ConnApps.dat", "ConnWarns.dat", "Cats.dat",
                                           "Provider.dat", "Ignore.dat",   "KM-User.dat",   "Connects.log",
                                           "TAPI.log",     "RAS.log",      "CAPI.log",      "COM.log"};
// What else the program writes into the data folder: the remote server's log, the window
// positions of the program's own INI file, the exception report, the CAPI trace and the probe
// of the start-up whether the folder can be written.
constexpr const char* kOtherOwnFiles[] = {"Vermittla.log", "kalmora.ini", "Kalmora.err", "kalmoradbg.dat",
                                          "KM-DUMMY.dat"};

bool isOwnWrittenName(std::string_view name) {
    for (const char* n : kNamedDataFiles)
        if (paths::equalsNoCase(name, n)) return true;
    for (const char* n : kOtherOwnFiles)
        if (paths::equalsNoCase(name, n)) return true;
    return isPeriodFileName(name) || isYearFileName(name) || isTariffFileName(name);
}

} // namespace

bool isOwnDataFileName(std::string_view name) {
    if (isOwnWrittenName(name)) return true;
    // A copy set aside as damaged: "<name>.defekt-<date>-<time>".
    if (const auto aside = name.find(".defekt-"); aside != std::string_view::npos && aside > 0)
        return isOwnWrittenName(name.substr(0, aside));
    // A ".bak" copy, named by the file's extension replaced.
    if (endsNoCase(name, ".bak") && name.size() > 4) {
        std::string dat(name.substr(0, name.size() - 4));
        return isOwnWrittenName(dat + ".dat");
    }
    return false;
}

int makeDataFolderPrivate(const fs::path& folder, bool wholeFolder) {
    int changed = 0;
    std::error_code ec;
    if (wholeFolder) {
        struct stat st{};
        const mode_t before = ::lstat(folder.c_str(), &st) == 0 ? st.st_mode : 0;
        if (S_ISDIR(before) && paths::makeOwnFolderPrivate(folder) && ::lstat(folder.c_str(), &st) == 0 &&
            st.st_mode != before)
            ++changed;
    }
    // Only the program's own files: another program's file in the folder keeps its mode. In a
    // folder shared with the group, the group has the rights the folder gives it.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        const fs::file_status st = it->symlink_status(sec);
        if (sec || !fs::is_regular_file(st) || !isOwnDataFileName(it->path().filename().string())) continue;
        const fs::perms before = st.permissions();
        if (paths::makeOwnFilePrivate(it->path()) &&
            fs::symlink_status(it->path(), sec).permissions() != before)
            ++changed;
    }
    return changed;
}

DataFileList listDataFiles(const fs::path& source) {
    DataFileList list;
    for (const char* n : kNamedDataFiles)
        if (auto p = paths::findFileNoCase(source, n); p && isRegular(*p)) list.transfer.push_back(*p);
    const std::vector<fs::path> namedFound = list.transfer;

    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
        if (isRegular(it->path())) entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    auto notNamed = [&](const fs::path& p) {
        return std::find(namedFound.begin(), namedFound.end(), p) == namedFound.end();
    };
    auto take = [&](bool (*matches)(std::string_view), std::vector<fs::path>& empties) {
        for (const auto& p : entries) {
            if (!notNamed(p) || !matches(p.filename().string())) continue;
            (sizeOf(p) > 0 ? list.transfer : empties).push_back(p);
        }
    };
    take(isPeriodFileName, list.emptyRecords);
    take(isYearFileName, list.emptyRecords);
    take([](std::string_view n) { return isTariffFileName(n); }, list.emptyTariffs);
    return list;
}

int moveDataFiles(const fs::path& source, const fs::path& target) {
    const DataFileList list = listDataFiles(source);
    for (const auto& p : list.emptyRecords)
        if (sizeOf(p) == 0) ::unlink(p.c_str());
    int moved = 0;
    for (const auto& file : list.transfer) {
        // A file of the same name in another spelling is replaced, not doubled.
        fs::path to = paths::resolveNoCase(target, file.filename().string());
        std::error_code dirEc;
        if (fs::is_directory(to, dirEc)) continue;
        if (moveFileReplacing(file, to)) ++moved;
    }
    return moved;
}

} // namespace kalmora::datafiles

namespace kalmora::datafiles {

namespace {

// Copies into the new temporary `to` (made by makeUniqueFile, so 0600), never through a link.
bool plainCopy(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = paths::openOwnFile(to, O_WRONLY | O_TRUNC);
    bool ok = out >= 0 && paths::copyAll(in, out);
    if (out >= 0) ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

// The copy is on disk and holds exactly the bytes of its source.
bool sameOnDisk(const fs::path& source, const fs::path& copy) {
    int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) return false;
    auto a = paths::readFile(source), b = paths::readFile(copy);
    return a && b && *a == *b;
}

// A copy waiting beside its place until every file has been copied.
struct Staged {
    fs::path source, temp, target;
};

void discard(const std::vector<Staged>& staged) {
    for (const auto& s : staged) ::unlink(s.temp.c_str());
}

} // namespace

FolderTransfer transferDataFolder(const fs::path& from, const fs::path& to, bool move, const fs::path& keep,
                                  IMessages& messages, const FileCopy& copy, const std::function<void()>& inPlace) {
    if (sameFolder(from, to)) return FolderTransfer::SameFolder;
    std::error_code ec;
    if (to.is_absolute()) paths::createPrivateFolder(to);
    if (!to.is_absolute() || !fs::is_directory(to, ec)) {
        messages.ProgMsgBox("Konnte neuen Datenordner nicht erstellen! Der alte Datenordner wird beibehalten!", "",
                            mkFehler, mbOK);
        return FolderTransfer::NotCreated;
    }

    const DataFileList list = listDataFiles(from);
    std::vector<Staged> plan;
    bool overwrites = false;
    for (const auto& file : list.transfer) {
        const std::string name = file.filename().string();
        overwrites = overwrites || paths::findFileNoCase(to, name).has_value();
        // A file of the same name in another spelling is replaced, not doubled.
        plan.push_back({file, {}, paths::resolveNoCase(to, name)});
    }
    if (overwrites &&
        messages.ProgMsgBox("Im angegebenen Datenordner befinden sich bereits Datendateien des Programms Kalmora! "
                            "Möchten Sie diese Dateien wirklich überschreiben?",
                            "", mkWarnung, mbYesNo) != mrYes)
        return FolderTransfer::Declined;

    const char* const kKept = "Der bestehende Datenordner wird beibehalten, da keine Daten kopiert werden konnten!";
    auto failed = [&](const Staged& s, const std::vector<Staged>& staged) {
        discard(staged);
        if (move)
            messages.ProgMsgBox("Die Datei " + s.source.string() + " konnte nicht nach " + s.target.string() +
                                    " verschoben werden!",
                                "", mkFehler, mbOK);
        else
            messages.ProgMsgBox("Die Datei " + s.source.string() + " konnte nicht nach " + s.target.string() +
                                    " kopiert werden, entweder ist die Datei geöffnet oder es ist nicht genügend "
                                    "Speicherplatz verfügbar!",
                                "", mkWarnung, mbOK);
        messages.ProgMsgBox(kKept, "", mkFehler, mbOK);
        return FolderTransfer::Failed;
    };
    const FileCopy& copyFile = copy ? copy : FileCopy(plainCopy);
    std::vector<Staged> staged;
    for (auto s : plan) {
        if (fs::is_directory(s.target, ec)) return failed(s, staged);
        // Named as an interrupted write, so that a crash leaves nothing that counts as data.
        s.temp = paths::makeUniqueFile(to, paths::temporaryPrefix(s.target.filename().string()));
        if (s.temp.empty()) return failed(s, staged);
        staged.push_back(s);
        if (!copyFile(s.source, s.temp) || !sameOnDisk(s.source, s.temp)) return failed(s, staged);
    }
    for (std::size_t i = 0; i < staged.size(); ++i)
        if (::rename(staged[i].temp.c_str(), staged[i].target.c_str()) != 0)
            // The sources are all still there; what is in place already are checked copies.
            return failed(staged[i], std::vector<Staged>(staged.begin() + static_cast<std::ptrdiff_t>(i), staged.end()));
    paths::syncFolder(to);
    if (staged.empty()) {
        messages.ProgMsgBox(kKept, "", mkFehler, mbOK);
        return FolderTransfer::Failed;
    }
    if (inPlace) inPlace();

    if (move)
        for (const auto& s : staged) ::unlink(s.source.c_str());
    for (const auto* empties : {&list.emptyRecords, &list.emptyTariffs})
        for (const auto& p : *empties)
            if (sizeOf(p) == 0) ::unlink(p.c_str());
    // rmdir, not a recursive remove: only an emptied folder goes, and a link to one stays.
    if (move && !sameFolder(from, keep) && ::rmdir(from.c_str()) != 0)
        messages.ProgMsgBox("Der Ordner " + from.string() +
                                " konnte nicht entfernt werden, wahrscheinlich befinden sich noch andere Dateien in "
                                "diesem Ordner!",
                            "", mkWarnung, mbOK);
    messages.ProgMsgBox("Es wird empfohlen Kalmora zu beenden und anschließend neu zu starten, damit die "
                        "Tarifdateien auf Korrektheit überprüft werden können!",
                        "", mkInformation, mbOK);
    return FolderTransfer::Transferred;
}

} // namespace kalmora::datafiles
