// The file layer's object and its conventions: opening with the one retry, the access
// error, read-only files, ".bak" copies, progress and the fixed-width text fields.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>

#include "engine/BookingJournal.h"
#include "engine/CrashFile.h"
#include "engine/CrashFilesAside.h"
#include "engine/TDataRebuild.h"
#include "engine/TFileIO.h"
#include "engine/TFileIO_DataFile.h"
#include "platform/Clock.h"
#include "platform/NumberRules.h"
#include "platform/Paths.h"
#include "settings/DataFileMove.h"
#include "settings/TIniEntries.h"
#include "settings/TMyTools.h"

namespace kalmora {

namespace fs = std::filesystem;

TFileIO::TFileIO(TIniEntries& ini, const CoreServices& services)
    : THelpToolsClass(ini, services), EntryCache(std::make_unique<TCacheClass>()),
      UserCache(std::make_unique<TInternalList>()), YearList(ini.Years) {}

TFileIO::~TFileIO() {
    try {
        EntryCache.reset();
        UserCache.reset();
        ConnDefImage.clear();
        Categories.Clear();
    } catch (...) {
    }
    try {
        DeleteCrashFile(); // skipped while the file holds a connection not yet stored
    } catch (...) {
    }
}

int TFileIO::RemoveInterruptedWrites() {
    // The data folder may be shared with other programs and other computers: only the
    // temporaries of the program's own files go.
    int removed = paths::removeInterruptedWrites(fs::path(GetDataPath()), datafiles::isOwnDataFileName);
    try {
        // The folder of the crash-recovery file and the booking journal, the program's own: what
        // a run killed in the middle of a write left goes at once, unless another instance is
        // alive that may be writing there right now (then only what nobody has written lately).
        const fs::path state = StateFolder();
        const fs::path crashFile = CrashKeeper ? CrashKeeper->File().Home() : state / "Kalmora.crash";
        const std::chrono::seconds age =
            OtherRunAlive(crashFile) ? std::chrono::seconds(paths::InterruptedWriteAge) : std::chrono::seconds(0);
        removed += paths::removeInterruptedWrites(state, [](std::string_view) { return true; }, age);
    } catch (const std::exception&) {
        // A state folder of another user holds nothing of ours.
    }
    return removed;
}

TFileIO::Walk::Walk(TFileIO& io, Drain drain, Kind kind) : io_(io), drain_(drain), kind_(kind) {
    ++io_.Walks;
    if (kind_ == Kind::Notice) ++io_.NoticeWalks;
}

TFileIO::Walk::~Walk() {
    if (kind_ == Kind::Notice) --io_.NoticeWalks;
    if (--io_.Walks > 0 || io_.WaitingWork.empty()) return;
    if (drain_ == Drain::AfterReturn && io_.Later) {
        io_.Later([alive = std::weak_ptr<const bool>(io_.Alive), &io = io_] {
            if (alive.lock()) io.RunWaitingWork();
        });
        return;
    }
    io_.RunWaitingWork();
}

void TFileIO::RunWaitingWork() {
    // In the order it came; work that holds a walk of its own runs what is left at its end.
    while (Walks == 0 && !WaitingWork.empty()) {
        std::function<void()> work = std::move(WaitingWork.front());
        WaitingWork.pop_front();
        try {
            work();
        } catch (...) {
            // A walk's end runs this from a destructor: nothing may leave it.
            if (OnWaitingWorkFailed) {
                try {
                    OnWaitingWorkFailed(std::current_exception());
                } catch (...) {
                }
            }
        }
    }
}

void TFileIO::WhenNoWalk(std::function<void()> work) {
    // Work still waiting for the event loop comes first.
    if (Walks > 0 || !WaitingWork.empty())
        WaitingWork.push_back(std::move(work));
    else
        work();
}

fs::path TFileIO::StateFolder() const {
    return CrashKeeper ? CrashKeeper->File().Path().parent_path() : paths::stateDir();
}

void TFileIO::Delay(int milliseconds) {
    MyTools.Delay(static_cast<std::uint32_t>(std::max(milliseconds, 0)));
}

std::string TFileIO::CutString(const std::string& text, int width) {
    if (width <= 0) return {};
    // Characters, not bytes: a UTF-8 sequence counts as one character.
    std::size_t chars = 0, i = 0;
    const std::size_t keep = static_cast<std::size_t>(width - 1);
    while (i < text.size()) {
        if (chars == keep) return text.substr(0, i);
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        i += len;
        ++chars;
    }
    return text;
}

std::string TFileIO::SerialText(std::int32_t serial) {
    std::string digits = std::to_string(serial < 0 ? -static_cast<std::int64_t>(serial) : serial);
    if (digits.size() < 10) digits.insert(0, 10 - digits.size(), '0');
    return serial < 0 ? "-" + digits : digits;
}

int TFileIO::Percent(double value, double low, double high) {
    if (low == high) return 100;
    const double p = (value - low) * 100.0 / (high - low);
    if (std::isnan(p)) return 100;
    return static_cast<int>(Round(std::clamp(p, -2147483648.0, 2147483647.0)));
}

bool TFileIO::CheckOpenResult(int errorCode, const std::string& fileName) {
    if (errorCode == 0) return true;
    // Not a failure of the file: its folder went. Told as such, and nothing ends.
    if (InGoneDataFolder(fileName, false)) return false;
    std::string why;
    if (!paths::writeTarget(fileName, &why)) {
        // Not a file of the user's (a link planted by someone else, another user's file, a FIFO,
        // a folder): nothing is read or written through it, and nothing ends; a running
        // connection stays where it is kept.
        TellRefusal(fileName, why);
        Refusal = paths::refusalText(fileName, why);
        return false;
    }
    // The program is ending on an access error told already (a retry of the open store, the
    // end's own store): that message is the one the user gets; the operation says nothing more.
    if (EndingOnAccessError) {
        ++FailuresTold;
        return false;
    }
    if (Services.shell) Services.shell->CloseStartWindow(true);
    EndingOnAccessError = true;
    ShowMessage(paths::openFailureText(fileName, errorCode) + "\rAnwendung kann nicht fortgesetzt werden!", mkFehler,
                "Zugriffsfehler");
    // The operation that failed here says nothing more: its cause is told.
    ++FailuresTold;
    if (Services.shell) {
        Services.shell->ConnectionEnded();
        // The program ends once the message is answered, and says it failed.
        Services.shell->RequestTerminateWithCode(1);
    }
    return false;
}

void TFileIO::TellDataFolderState(const paths::DataFolderLook& look) {
    std::string folder = HeldDataFolder();
    if (folder.size() > 1) folder.pop_back();
    if (look.gone) {
        // Once for each absence, however many files ask.
        if (look.spells == ToldFolderGoneSpell) return;
        ToldFolderGoneSpell = look.spells;
        if (Services.shell) Services.shell->CloseStartWindow(true);
        ShowMessage("Der Datenordner „" + folder +
                        "“ ist nicht mehr vorhanden: er wurde gelöscht, verschoben oder umbenannt, oder an "
                        "seiner Stelle steht jetzt etwas anderes (ein Verweis, der nicht dorthin gehört, eine "
                        "Datei oder ein Ordner eines anderen Benutzers).\r\rKalmora legt ihn nicht neu an und liest "
                        "oder speichert dort nichts, bis er wieder an seinem Platz ist. Eine laufende Verbindung "
                        "bleibt für den nächsten Programmstart gesichert; die gespeicherten Daten bleiben, wo sie "
                        "sind.",
                    mkFehler, "Datenordner nicht vorhanden");
        return;
    }
    // Back in its place after an absence the user was told of: told once, and used again.
    if (ToldFolderGoneSpell == 0 || ToldFolderBackSpell == ToldFolderGoneSpell) return;
    ToldFolderBackSpell = ToldFolderGoneSpell;
    // A refused store kept open is stored in this run, now that the folder is back: only one kept
    // in its crash-recovery file alone waits for the next start.
    const bool waitsForTheNextStart = !UnstoredRefused.empty() && !StoreRetriedInThisRun();
    ShowMessage("Der Datenordner „" + folder + "“ ist wieder an seinem Platz. Kalmora liest und speichert dort wieder." +
                    (waitsForTheNextStart ? " Eine Verbindung, die in der Zwischenzeit nicht gespeichert werden "
                                            "konnte, speichert Kalmora beim nächsten Programmstart."
                                          : ""),
                mkInformation, "Datenordner wieder vorhanden");
}

bool TFileIO::TellDataFolderGone(bool atTheEnd) {
    if (HeldDataFolder().empty()) return false;
    const paths::DataFolderLook look = paths::lookAtDataFolder();
    TellDataFolderState(look);
    if (!look.gone) return false;
    if (atTheEnd) FolderGoneAtTheEnd = true;
    ++FailuresTold;
    return true;
}

bool TFileIO::InGoneDataFolder(const std::string& path, bool write) {
    const std::string folder = HeldDataFolder();
    if (folder.empty() || !(path.starts_with(folder) || path + "/" == folder)) return false;
    // Asked through the door of every thread, so that a write refused here counts as lost.
    const bool gone = THelpToolsClass::InGoneDataFolder(path, write);
    TellDataFolderState(paths::lookAtDataFolder());
    if (!gone) return false;
    ++FailuresTold;
    errno = ENOENT;
    return true;
}

bool TFileIO::DataFolderLost() const {
    return FolderGoneAtTheEnd || !UnstoredRefused.empty() ||
           paths::lookAtDataFolder().writesRefused > StoreWritesRefused;
}

void TFileIO::TellRefusal(const std::string& fileName, const std::string& why) {
    if (FirstTelling("refused:" + fileName + ": " + why))
        ShowMessage(paths::refusalText(fileName, why), mkFehler, "Zugriffsfehler");
}

void TFileIO::TellRefusedDataFiles() {
    std::error_code ec;
    std::vector<fs::path> refused;
    for (fs::directory_iterator it(fs::path(GetDataPath()), ec), end; !ec && it != end; it.increment(ec))
        if (datafiles::isOwnDataFileName(it->path().filename().string())) refused.push_back(it->path());
    std::sort(refused.begin(), refused.end());
    for (const fs::path& file : refused) {
        std::string why;
        if (!paths::writeTarget(file, &why)) TellRefusal(file.string(), why);
    }
}

void TFileIO::TellRefusedStateFiles() {
    std::vector<fs::path> files;
    if (CrashKeeper && !CrashKeeper->File().Path().empty()) {
        files.push_back(CrashKeeper->File().Path());
        files.push_back(BookingJournalPath(CrashKeeper->File().Path()));
    }
    try {
        files.push_back(SummaryNoteFile());
        files.push_back(RebuildNoteFile(*this));
    } catch (const std::exception&) {
        // No state folder: nothing there to tell.
    }
    for (const fs::path& file : files) {
        std::string why;
        if (!paths::writeTarget(file, &why)) TellRefusal(file.string(), why);
    }
}

std::string TFileIO::ClearReadOnly(const std::string& fileName) {
    if (!paths::makeOwnerWritable(fileName)) {
        ShowMessage("Die Datei " + fileName + " ist schreibgeschützt!\r\r"
                    "Um weiter arbeiten zu können, sollten Sie SOFORT den Schreibschutz von dieser Datei "
                    "entfernen!\r\rDiese Anwendung könnte abstürzen!",
                    mkWarnung, "Unlösbarer Schreibschutzfehler");
    }
    return fileName;
}

std::string TFileIO::BakName(const std::string& path) { return fs::path(path).replace_extension(".bak").string(); }

bool TFileIO::BackupFiles(const std::string& first, const std::string& second) {
    if (!Ini.CREATEBAK) return true;
    for (const std::string* name : {&first, &second}) {
        if (name->empty()) continue;
        std::error_code ec;
        if (!fs::exists(*name, ec)) continue;
        std::string bak = BakName(*name);
        ClearReadOnly(bak);
        // A link at the copy's name is replaced, not followed; with the crash-recovery file's disk
        // queue the copy is flushed and put in place by the disk's thread, and the change waits
        // for it: a change never stands where its copy does not.
        bool copied = false;
        if (CrashKeeper) {
            DiskMarkRef mark;
            if (!CrashKeeper->File().Disk().CopyLater(*name, bak, &mark))
                WriteFailure = errno != 0 ? errno : EIO;
            else if (!(copied = WaitForDisk(mark, DiskState::InPlace)))
                // Failed on the disk's thread, or the wait given up (the end of the program).
                WriteFailure = mark->Failure() != 0 ? mark->Failure() : ETIMEDOUT;
        } else {
            copied = paths::copyFileReplacing(*name, bak);
            if (!copied) WriteFailure = errno != 0 ? errno : EIO;
        }
        if (!copied) return false;
    }
    return true;
}

void TFileIO::TellDiskFailure() {
    // A file rewritten without the group it had (a folder shared with a group the user is not
    // in): once per file and group.
    for (const paths::LostGroup& lost : paths::takeLostGroups())
        if (FirstTelling("group:" + lost.file.string() + ":" + std::to_string(lost.group)))
            ShowMessage(paths::lostGroupText(lost), mkWarnung, "Datei nicht mehr mit der Gruppe geteilt");
    if (!CrashKeeper) return;
    TakeUpDiskFailures();
    while (const auto failure = CrashKeeper->File().Disk().TakeFailure()) {
        if (TellsDiskFailure(*failure)) continue;
        // Once per file and cause: a write tried again while the failure lasts (the open store's
        // retry every few seconds) says nothing new.
        const std::string done = failure->Removal ? "gelöscht" : "geschrieben";
        if (!FirstTelling("disk:" + done + ":" + failure->File.string() + ":" + std::to_string(failure->Cause)))
            continue;
        const int cause = failure->Cause;
        const std::string why = !failure->Removal                    ? paths::writeFailureReason(failure->File, cause)
                                : cause == EACCES || cause == EPERM ? "keine Berechtigung, sie zu löschen"
                                : cause == EBUSY                    ? "sie ist in Gebrauch"
                                                                    : paths::writeFailureReason(failure->File, cause);
        ShowMessage("Die Datei " + failure->File.string() + " konnte nicht " + done + " werden: " + why + ".", mkFehler,
                    "Fehler beim Speichern");
    }
}

bool TFileIO::YearFileExists(int year) {
    std::error_code ec;
    return fs::exists(YearFilePath(year), ec);
}

void TFileIO::ShowDataAccess() {
    if (DataAccessView) DataAccessView->ShowDataAccess();
}

void TFileIO::HideDataAccess() {
    if (DataAccessView) DataAccessView->HideDataAccess();
}

int TFileIO::SysOpen(const std::string& path, int flags) {
    // Read or written, a data file is the user's, never reached through a link planted by
    // someone else; a file opened for writing is the user's alone.
    return paths::openOwnFile(path, flags);
}

ssize_t TFileIO::SysWrite(int fd, const void* buf, std::size_t n, std::int64_t off) {
    const ssize_t r = ::pwrite(fd, buf, n, off);
    return r >= 0 ? r : -errno;
}

int TFileIO::WriteAllAt(int fd, const void* buf, std::size_t n, std::int64_t off) {
    const auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        const ssize_t r = SysWrite(fd, p, n, off);
        if (r == -EINTR) continue;
        if (r <= 0) return r < 0 ? static_cast<int>(-r) : ENOSPC;
        p += r;
        off += r;
        n -= static_cast<std::size_t>(r);
    }
    return 0;
}

paths::FileFill TFileIO::WriteThrough() {
    return [this](int fd, std::string_view bytes) {
        errno = WriteAllAt(fd, bytes.data(), bytes.size(), 0);
        return errno == 0;
    };
}

ReservedFile::WriteAt TFileIO::WriteAtThrough() {
    return [this](int fd, std::string_view bytes, off_t at) { return WriteAllAt(fd, bytes.data(), bytes.size(), at); };
}

int TFileIO::ReserveProtectingFiles(fs::path* file) {
    if (!CrashKeeper || CrashKeeper->File().Path().empty()) return 0;
    std::vector<fs::path> files{BookingJournalPath(CrashKeeper->File().Path())};
    try {
        files.push_back(SummaryNoteFile());
    } catch (const std::exception&) {
        // No state folder: nothing to reserve there.
    }
    int first = 0;
    for (const fs::path& f : files) {
        const int failure = CrashKeeper->File().Disk().Reserve(f);
        // Another instance's, or a name refused (told by the start already).
        if (failure == 0 || failure == EWOULDBLOCK || StateNameRefused(failure) || first != 0) continue;
        first = failure;
        if (file) *file = f;
    }
    return first;
}

std::optional<std::string> TFileIO::ReadLeftProtection(const fs::path& file) {
    if (CrashKeeper && !CrashKeeper->File().Disk().ReservedAt(file) && LockedByLiveRun(file)) return std::nullopt;
    return ReadProtectingFile(file);
}

std::unique_ptr<TFileIO::DataFile> TFileIO::OpenDataFile(const std::string& path, Access access) {
    Refusal.clear();
    // An open is no loss yet: what a refused open stops says so (AddEntry).
    if (InGoneDataFolder(path, false)) return nullptr;
    int flags = access == Access::Read ? O_RDONLY : access == Access::ReadWrite ? O_RDWR : O_RDWR | O_CREAT;
    if (access != Access::Read) ClearReadOnly(path);
    int fd = SysOpen(path, flags);
    // Once more after a second only where another program holds the file: a denial does not
    // clear by waiting, and the window would stand still for nothing.
    if (fd == -EBUSY || fd == -ETXTBSY) {
        Delay(1000);
        fd = SysOpen(path, flags);
    }
    if (fd < 0) {
        CheckOpenResult(-fd, path);
        return nullptr;
    }
    if (access != Access::Read) WrittenFiles.insert(path);
    return std::make_unique<DataFile>(*this, fd, path);
}

std::vector<std::string> TFileIO::TakeWrittenFiles() {
    std::vector<std::string> files(WrittenFiles.begin(), WrittenFiles.end());
    WrittenFiles.clear();
    return files;
}

std::string TFileIO::DataFilePath(const std::string& fullPath) const {
    // Nothing is looked up through what stands in a data folder's place: the open refuses it.
    if (paths::dataFolderRefuses(fullPath, false)) return fullPath;
    fs::path p(fullPath);
    const fs::path found = paths::resolveNoCase(p.parent_path(), p.filename().string());
    // A link of the user's to a file of the user's elsewhere (a synced folder) stands for that
    // file: every read and write goes there, and a sort's replacement takes its place.
    return paths::writeTarget(found).value_or(found).string();
}

std::string TFileIO::UserListPath() { return DataFilePath(GetDataPath() + "KM-User.dat"); }
std::string TFileIO::YearFilePath(int year) { return DataFilePath(GetUserFileName(year)); }
std::string TFileIO::PeriodFilePath(int period, int year) {
    return PeriodFileOfDate(GetPeriodStartDate(period, year));
}
std::string TFileIO::PeriodFileOfDate(const std::string& date) { return DataFilePath(GetConnectionFileName(date)); }

bool TFileIO::ReplaceFile(const std::string& path, const std::string& data) {
    if (InGoneDataFolder(path)) return false;
    ClearReadOnly(path);
    // Written through SysWrite, as every write of a data file (a full disk is known there).
    return paths::replaceFileAtomic(path, [&](int fd) {
        errno = WriteAllAt(fd, data.data(), data.size(), 0);
        return errno == 0;
    });
}

int TFileIO::OnDiskThread(std::function<int()> work) {
    if (!CrashKeeper) return work();
    auto mark = std::make_shared<DiskMark>();
    CrashKeeper->File().Disk().Post([work = std::move(work), mark] {
        if (const int cause = work())
            mark->Fail(cause);
        else
            mark->Set(DiskState::Flushed);
    });
    // What follows reads what the work wrote: waited for as long as the disk takes (work handed
    // before it comes first), the window going on. A wait given up (the end of the program)
    // is a failure: the caller writes nothing more.
    if (WaitForDisk(mark, DiskState::Flushed)) return 0;
    return mark->Failure() != 0 ? mark->Failure() : ETIMEDOUT;
}

bool TFileIO::replaceOnDisk(const fs::path& file, const std::string& bytes, const std::function<bool(int fd)>& fill) {
    if (InGoneDataFolder(file.string())) return false;
    if (!CrashKeeper) return paths::replaceFileAtomic(file, fill);
    // Written here; a read of the file until it is in place gives these bytes.
    const auto staged = paths::stageReplacement(file, bytes, fill);
    return staged && finishOnDiskThread([r = *staged] { return paths::finishReplacement(r); });
}

bool TFileIO::finishOnDiskThread(std::function<bool()> finish) {
    const int cause = OnDiskThread([finish = std::move(finish)] {
        errno = 0;
        return finish() ? 0 : errno != 0 ? errno : EIO;
    });
    errno = cause;
    return cause == 0;
}

bool TFileIO::ReplaceFileOnDisk(const std::string& path, const std::string& data) {
    if (InGoneDataFolder(path)) return false;
    ClearReadOnly(path);
    return replaceOnDisk(path, data, [&data, write = WriteThrough()](int fd) { return write(fd, data); });
}

bool TFileIO::ChangeFileOnDisk(const fs::path& file, const paths::FileChange& change) {
    if (InGoneDataFolder(file.string())) return false;
    ClearReadOnly(file.string());
    if (!CrashKeeper) return paths::changeSharedFile(file, change, WriteThrough());
    const auto staged = paths::stageSharedChange(file, change, WriteThrough());
    return staged && finishOnDiskThread([s = *staged] { return paths::finishSharedChange(s); });
}

bool TFileIO::ReplaceOwnFileOnDisk(const fs::path& file, const std::string& bytes) {
    return replaceOnDisk(file, bytes, [&](int fd) { return paths::writeAll(fd, bytes); });
}

bool TFileIO::FlushOnDisk(std::vector<std::string> files, std::string* failedFile) {
    auto failedAt = std::make_shared<std::string>();
    const int cause = OnDiskThread([files = std::move(files), failedAt] {
        std::vector<fs::path> folders;
        auto flush = [&](const fs::path& path, int flags) {
            const int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
            const int failed = fd < 0 ? errno : ::fsync(fd) == 0 ? 0 : errno;
            if (fd >= 0) ::close(fd);
            if (failed != 0) *failedAt = path.string();
            return failed;
        };
        for (const std::string& file : files) {
            if (const int cause = flush(file, O_NOFOLLOW | O_NONBLOCK)) return cause;
            const fs::path folder = fs::path(file).parent_path();
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
        }
        // A file made new is on disk with its name only once its folder is.
        for (const fs::path& folder : folders)
            if (const int cause = flush(folder.empty() ? fs::path(".") : folder, O_DIRECTORY)) return cause;
        return 0;
    });
    if (failedFile) *failedFile = *failedAt;
    errno = cause;
    return cause == 0;
}

void TFileIO::DeleteIfEmpty(const std::string& path) {
    // Only the data folder's own file at that name: the target of a link of the user's (a synced
    // folder, a file the user put behind the link) is the user's set-up and stays, empty or not.
    if (InGoneDataFolder(path)) return;
    const fs::path file(path);
    const fs::path named = paths::resolveNoCase(GetDataPath(), file.filename().string());
    struct stat at{}, st{};
    if (::lstat(named.c_str(), &at) != 0 || !S_ISREG(at.st_mode) || at.st_size != 0) return;
    if (::lstat(file.c_str(), &st) != 0 || st.st_ino != at.st_ino || st.st_dev != at.st_dev) return;
    ::unlink(named.c_str());
}

void TFileIO::Step(const std::string& text) {
    if (Services.progress) Services.progress->setStepText(text);
}
void TFileIO::Gauge(int percent) {
    if (Services.progress) Services.progress->setPercent(percent);
}
bool TFileIO::FirstTelling(const std::string& cause) { return ToldCauses.insert(cause).second; }

bool TFileIO::Told(const std::string& cause) const { return ToldCauses.count(cause) != 0; }

void TFileIO::CauseGone(const std::string& cause) { ToldCauses.erase(cause); }

void TFileIO::ShowMessage(const std::string& text, int kind, const std::string& caption) {
    if (Services.messages) Services.messages->ProgMsgBox(text, caption, kind, mbOK);
}

void TFileIO::CurrentPeriodKey(int& period, int& year) {
    LocalDateTime now = clock().now();
    period = now.month;
    year = now.year;
}

bool TFileIO::LoadCurrentUsers() {
    int period = 0, year = 0;
    CurrentPeriodKey(period, year);
    return LoadUsers(period, year);
}

} // namespace kalmora
