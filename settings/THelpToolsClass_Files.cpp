// Folders and files: data, temporary and user folders, compiled tariff files, the sibling
// programs' folders, the traffic monitor's rates, the hot key and the data-file moves.

#include <algorithm>
#include <filesystem>

#include "platform/DataFolderGuard.h"
#include "platform/Paths.h"
#include "settings/DataFileMove.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace fs = std::filesystem;

namespace {

std::string withTrailingSlash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// A folder text from the registry keeps the separator it was written with.
std::string withTrailingSeparator(std::string s) {
    if (s.empty() || s.back() == '/' || s.back() == '\\') return s;
    bool windows = s.find('\\') != std::string::npos && s.find('/') == std::string::npos;
    return s + (windows ? '\\' : '/');
}

fs::path stripTrailingSlash(const std::string& s) {
    std::string t = s;
    while (t.size() > 1 && (t.back() == '/' || t.back() == '\\')) t.pop_back();
    return fs::path(t);
}

} // namespace

void THelpToolsClass::HoldDataFolder(const std::string& folder) { paths::holdDataFolder(folder); }

void THelpToolsClass::ReleaseDataFolder() { paths::releaseDataFolder(); }

std::string THelpToolsClass::HeldDataFolder() { return paths::heldDataFolder(); }

bool THelpToolsClass::DataFolderGone() { return paths::lookAtDataFolder().gone; }

bool THelpToolsClass::InGoneDataFolder(const std::string& path, bool write) {
    return paths::dataFolderRefuses(path, write);
}

std::string THelpToolsClass::GetAppDataFolder() { return paths::appDataDir().string(); }

bool THelpToolsClass::ForceDirectories(const std::string& path) {
    if (path.empty() || !fs::path(path).is_absolute()) return false;
    // A data folder the program makes is the user's alone.
    return paths::createPrivateFolder(path);
}

std::string THelpToolsClass::GetDataPath() {
    std::string& configured = Ini.ExtendedCfg.USERDEFDATAPATH;
    // The folder in use is named as it is, whatever stands at its name now: nothing makes it
    // anew, and the file layer refuses to work in it while it is gone. Another folder configured
    // meanwhile (taken at the next start) changes nothing: only a move of the data folder holds
    // the new one, once its files are in place.
    if (const std::string held = HeldDataFolder(); !held.empty()) return held;
    if (!configured.empty()) {
        fs::path p(configured);
        std::error_code ec;
        bool usable = p.is_absolute(); // an imported Windows path ("C:\...") is no folder here
        if (usable) {
            auto st = fs::status(p, ec);
            usable = fs::exists(st) ? fs::is_directory(st) : ForceDirectories(configured);
        }
        if (usable) return withTrailingSlash(configured);
        if (Services.messages)
            Services.messages->ProgMsgBox(
                "Kann Datenordner nicht anlegen! Kalmora benutzt den Programmordner zur Datenablage!", "", mkFehler,
                mbOK);
        configured.clear();
        // Only this one value is saved: a whole save during the load would erase the
        // sections that are not loaded yet.
        if (SaveDataPathOnly) SaveDataPathOnly();
    }
    fs::path dir = paths::defaultDataDir();
    paths::createPrivateFolder(dir);
    return withTrailingSlash(dir.string());
}

std::string THelpToolsClass::GetTempPath() { return withTrailingSlash(paths::stateDir().string()); }

std::string THelpToolsClass::GetTempFileName() { return paths::makeUniqueFile(paths::stateDir(), "tmp").string(); }

void THelpToolsClass::ListPhoneFiles(std::vector<std::string>& list) {
    list.clear();
    // A data folder not in its place is not listed (nor anything through a link at its name).
    if (InGoneDataFolder(GetDataPath(), false)) return;
    const fs::path dir = stripTrailingSlash(GetDataPath());
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (datafiles::isTariffFileName(it->path().filename().string())) entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    for (const auto& p : entries) {
        std::error_code e;
        auto st = fs::symlink_status(p, e);
        if (e || fs::is_directory(st)) continue;
        if (fs::is_regular_file(st) && fs::file_size(p, e) == 0 && !e) {
            fs::remove(p, e);
            continue;
        }
        list.push_back(UpperCaseGerman(p.filename().string()));
    }
}

// ---- Sibling programs ----------------------------------------------------------------------

std::optional<std::string> THelpToolsClass::readRegistryText(RegRoot root, const std::string& key,
                                                             const std::string& value) {
    if (ReadRegistryText) return ReadRegistryText(root, key, value);
    auto hive = RegistryHive::current();
    if (!hive || !hive->ok()) return std::nullopt;
    auto v = hive->readValue(root, key, value);
    if (!v) return std::nullopt;
    return v->data;
}

std::string THelpToolsClass::installPath(RegRoot root, const std::string& key) {
    return readRegistryText(root, key, "InstallPath").value_or(std::string());
}

std::string THelpToolsClass::GetAddressBookPath() {
    return withTrailingSeparator(installPath(RegRoot::CurrentUser, "Software\\Ostrel Software\\AdL\\Options"));
}

std::string THelpToolsClass::GetPasswordListPath() {
    return withTrailingSeparator(installPath(RegRoot::CurrentUser, "Software\\Ostrel Software\\TrX\\Options"));
}

std::string THelpToolsClass::GetMailerPath() {
    std::string p = installPath(RegRoot::LocalMachine, "Software\\Briefkron");
    if (p.empty()) p = installPath(RegRoot::CurrentUser, "Software\\Ostrel Software\\Briefkron\\Options");
    return withTrailingSeparator(p);
}

std::string THelpToolsClass::GetDialerWarnerPath() {
    std::string p = installPath(RegRoot::CurrentUser, "Software\\Ostrel Software\\Wahlwache");
    if (p.empty()) p = installPath(RegRoot::LocalMachine, "Software\\Wahlwache");
    return withTrailingSeparator(p);
}

std::string THelpToolsClass::PathToFileUrl(const std::string& path) {
    if (path.empty()) return {};
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p.front() == '/' ? "file://" + p : "file:///" + p;
}

std::uint32_t THelpToolsClass::ShortCutModifiers(std::uint16_t shortCut) {
    std::uint32_t m = 0;
    if (shortCut & 0x2000) m |= 4; // Shift
    if (shortCut & 0x8000) m |= 1; // Alt
    if (shortCut & 0x4000) m |= 2; // Ctrl
    return m;
}

std::uint32_t THelpToolsClass::ShortCutKey(std::uint16_t shortCut) { return shortCut & 0xFFu; }

std::string THelpToolsClass::GetVolumetraRates(const std::string& keyPath) {
    auto connected = readRegistryText(RegRoot::CurrentUser, keyPath, "Connected");
    if (!connected || *connected != "YES") return {};
    std::string r;
    if (auto rcvd = readRegistryText(RegRoot::CurrentUser, keyPath, "RcvdRate")) r = "E:" + *rcvd;
    if (auto send = readRegistryText(RegRoot::CurrentUser, keyPath, "SendRate")) r += "; S:" + *send;
    return r;
}

// ---- Data-file moves -----------------------------------------------------------------------

bool THelpToolsClass::MoveDataFilesToDataPath(const std::string& newDataFolder) {
    return MoveDataFiles("", newDataFolder);
}

bool THelpToolsClass::MoveDataFiles(const std::string& source, const std::string& target) {
    // The program folder of older installations is the default data folder here.
    const fs::path home = paths::defaultDataDir();
    const fs::path from = source.empty() ? home : stripTrailingSlash(source);
    const fs::path to = target.empty() ? home : stripTrailingSlash(target);
    if (datafiles::sameFolder(from, to)) return true;
    if (!from.is_absolute() || !to.is_absolute() || !ForceDirectories(to.string())) return false;
    int moved = datafiles::moveDataFiles(from, to);
    if (!datafiles::sameFolder(from, home)) {
        std::error_code ec;
        if (fs::is_directory(from, ec) && fs::is_empty(from, ec)) fs::remove(from, ec);
    }
    return moved > 0;
}

} // namespace kalmora
