#include "shell/main/TMainMoreDlgs.h"

#include <filesystem>

#include "engine/TCalcFileIO.h"
#include "platform/Paths.h"
#include "settings/DataFileMove.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace fs = std::filesystem;

namespace {

// A folder as the caller names it: empty is the program's own data folder (the program folder
// itself is read-only here); a trailing slash does not count.
fs::path folderOf(const std::string& folder, const fs::path& home) {
    std::string t = folder;
    while (t.size() > 1 && (t.back() == '/' || t.back() == '\\')) t.pop_back();
    return t.empty() ? home : fs::path(t);
}

} // namespace

bool TMainMoreDlgs::SameDataFolder(const std::string& a, const std::string& b) {
    const fs::path home = paths::defaultDataDir();
    return datafiles::sameFolder(folderOf(a, home), folderOf(b, home));
}

bool TMainMoreDlgs::MoveDataFolder(const std::string& oldFolder, const std::string& newFolder, bool move) {
    const fs::path home = paths::defaultDataDir();
    // What the disk's thread still puts in place in the old folder ("Provider.dat") lands there
    // before the files are taken: the user's own command waits for it, however slow the disk.
    // Only an end of the program meanwhile leaves the folder where it is.
    if (ctx_.engine.CrashKeeper &&
        !ctx_.engine.WaitForDisk(ctx_.engine.CrashKeeper->File().Disk().Drained(), DiskState::Flushed))
        return false;
    datafiles::FileCopy copy;
    if (copyDataFile)
        copy = [this](const fs::path& from, const fs::path& to) { return copyDataFile(from.string(), to.string()); };
    // The new folder is the one in use as soon as the files stand there: the old one may go
    // while the boxes that follow are open, and a connection stored meanwhile goes to the new.
    const fs::path to = folderOf(newFolder, home);
    const auto result = datafiles::transferDataFolder(folderOf(oldFolder, home), to, move, home, ctx_.messages, copy,
                                                      [&to] {
        if (!THelpToolsClass::HeldDataFolder().empty()) THelpToolsClass::HoldDataFolder(to.string());
    });
    switch (result) {
    case datafiles::FolderTransfer::SameFolder: return true;
    case datafiles::FolderTransfer::NotCreated:
    case datafiles::FolderTransfer::Declined: return false;
    case datafiles::FolderTransfer::Failed:
    case datafiles::FolderTransfer::Transferred: break;
    }
    // The next start checks the tariff files in their new place.
    ctx_.ini.TariffUpdatesAvail = true;
    if (ctx_.engine.SaveTariffUpdatesAvail) ctx_.engine.SaveTariffUpdatesAvail();
    return result == datafiles::FolderTransfer::Transferred;
}

} // namespace kalmora
