#pragma once
// File layer of the engine: data files, users and year summaries, connection records,
// the entry cache and the sorting of period files.
//
// Conventions every data-file routine follows:
//   - every data file lies in the data folder and is looked up there without regard to case;
//   - an open that fails with EBUSY or ETXTBSY (another program holds the file) is retried once
//     after 1000 ms through the injectable sleeper (a denial, EACCES or EPERM, does not clear by
//     waiting); a failure left over goes to CheckOpenResult, which shows the access error, lets
//     the main window end a metered connection and asks the application to end with exit status
//     1 once the error is answered. Termination is asynchronous: the routine returns false and
//     its caller unwinds. A file
//     that is not the user's (a link planted by someone else, a FIFO) is refused instead: told
//     once, nothing ends; a link of the user's to a file of the user's stands for that file;
//   - a period file that is empty after a writer closed it is deleted;
//   - every writer passes the file name through ClearReadOnly;
//   - before a year-summary or period file is changed in place, BackupFiles copies it to
//     ".bak" when CREATEBAK is on; whole-file rewrites go through a temporary file renamed over
//     the original, so a crash never leaves a file without its records;
//   - one thing at a time: a walk of the file layer (a load, a sort, a sum, a user list) runs
//     to its end without letting the event loop run; the longer commands over the stored
//     connections hold a Walk (docs/architecture.md, "One thing at a time");
//   - counts, lengths and indexes read from a file are checked against the file's size.
// The routines of the users and year summaries are in TFileIO_Users.cpp, the connection
// records in TFileIO_Entries.cpp, the entry cache and sorting in TFileIO_Cache.cpp.

#include <sys/types.h>

#include <array>
#include <cerrno>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/ConnDefFile.h"
#include "engine/ConnectionRecord.h"
#include "engine/CrashFile.h"
#include "engine/SideFiles.h"
#include "engine/UserRecords.h"
#include "platform/DataFolderGuard.h"
#include "settings/LogFiles.h"
#include "settings/THelpToolsClass.h"
#include "settings/TelTypes.h"
#include "settings/YearList.h"

namespace kalmora {

class PeriodFileImage; // engine/PeriodFileImage.h

// The caller's per-period entry counts and charge sums of a user's year (index = period - 1).
using TPeriodCounts = std::array<std::int32_t, 12>;
using TPeriodSums = std::array<double, 12>;

// The provider's usage per month (built by the provider tariffs); the file layer books each
// entry's provider charge there.
class IProviderMonthUsage {
public:
    // Changes a whole file (the one of the month costs) that other programs may change too: the
    // change makes the new contents from what the file holds when it is written (see
    // paths::changeSharedFile); false, its cause kept by the writer, when it could not be written.
    using FileWriter = std::function<bool(const std::filesystem::path& file, paths::FileChange change)>;
    virtual ~IProviderMonthUsage() = default;
    virtual void AddMonthUsage(int period, int year, bool save, double amount, int providerIndex,
                               const std::string& userName) = 0;
    // The month costs booked in a billing period for the user's provider entry `providerIndex`.
    virtual double MonthUsage(int period, int year, const std::string& userName, int providerIndex) const = 0;
    // The provider entries of the user.
    virtual std::vector<int> ProviderEntriesOf(const std::string& userName) const = 0;
    // Writes this program's changes of the month costs and free times through `write`, without a
    // message: false when they could not be written (the writer keeps the cause) or the file is
    // not ours to overwrite.
    virtual bool SaveMonthUsage(const FileWriter& write) = 0;
    // The change SaveMonthUsage just wrote was handed to the disk's thread: `mark` tells how far
    // it got (a change that failed there leaves its bookings to the next one).
    virtual void HandedToDisk(DiskMarkRef /*mark*/) {}
};

// The busy and idle display of the file layer in the main window: selectors and entry
// buttons disabled, reading label and gauge shown; and the reverse.
class IDataAccessView {
public:
    virtual ~IDataAccessView() = default;
    virtual void ShowDataAccess() = 0;
    virtual void HideDataAccess() = 0;
};

// One row of the main window's connection list handed to the writers: column 0 the serial,
// column 1 the date.
struct TEntryRow {
    std::string serial;
    std::string date;
};

// The rows a period loads into the connection grid (row 0, the header, is the grid's own).
struct TGridContent {
    std::vector<std::vector<std::string>> rows; // one per entry; column 0 serial, column 1 date, ...
    int columnCount = 2;
    bool autoSizeColumns = false; // a configured column is narrower than 1 pixel
};

class TFileIO : public THelpToolsClass {
public:
    TFileIO(TIniEntries& ini, const CoreServices& services);
    ~TFileIO() override;

    // ---- Fields ---------------------------------------------------------------------------
    std::unique_ptr<TCacheClass> EntryCache;  // one (user, billing period, year)
    std::unique_ptr<TInternalList> UserCache; // the users with their year records of one year
    std::string ConnDefImage;                 // the contents of "ConnDef.dat"
    TCategoryList Categories;                 // the categories of "Cats.dat"
    std::string CategoriesStored;             // the categories as last read from or written to "Cats.dat"

    // State the core shares with the main window's month view; the window mirrors it.
    // The one year list of the program (settings/YearList.h): the same object as Ini.Years,
    // which the settings load and save. AddEntry adds a new year, DeleteUser walks it,
    // DeleteYear removes a year; each saves the settings through SaveSettings after a change.
    TYearList& YearList;
    int ShownPeriod = 0;               // the period and year the month view shows
    int ShownYear = 0;

    // Collaborators. Any may be empty; the file layer then skips that step.
    IProviderMonthUsage* ProviderUsage = nullptr;
    IDataAccessView* DataAccessView = nullptr;
    TDiagnosticLogs* DiagnosticLogs = nullptr; // "Connects.log" gets a line per stored entry
    std::function<void()> SaveSettings;                             // after the year list changed
    // The data rebuild with a year mode (0 current billing year, 2 all stored years).
    std::function<void(int yearMode)> RunDataRebuild;
    // While the rebuild of a change into another billing period runs: a failure of the rebuild
    // tells that the change is stored and the rebuild completed at the next start.
    bool ChangeAwaitsRebuild = false;
    // The new-user dialog: name and password; forced = no cancel button. False = cancelled.
    std::function<bool(std::string& name, std::string& password, bool forced)> AskNewUser;
    // The keeper of the crash-recovery file (owned by the main window); null: no file.
    CrashFileKeeper* CrashKeeper = nullptr;

    // ---- Crash-recovery file (through the keeper; nothing without one) ---------------------
    bool WriteCrashFile(const CrashState& state);
    bool ReadCrashFile(TCrashBuffer& buffer) const;
    bool CrashFileExists() const;
    // Deletes the file unless it holds a connection that could not be stored. The engine's
    // destruction calls it too. True when no file existed before the call.
    bool DeleteCrashFile();

    // ---- Programs per connection, categories, users' provider entries --------------------
    void LoadConnectionApps(const std::string& name, int phaseFilter, TConnectionSpecificApps& record);
    bool SaveConnectionApps(const TConnectionSpecificApps& record);
    void LoadCategories();
    bool SaveCategories();
    std::string GetCategoryName(std::uint8_t id) const;
    // Neither saves; false when every id is taken.
    bool SetCategory(TCategory& category, const std::string& name, const std::string& description);
    int GetCategoryCount() const;
    TCategory GetCategory(int index) const;
    void DeleteCategory(std::uint8_t id);
    bool LoadUserProviders(TUserProviderList& list);
    bool SaveUserProviders(const TUserProviderList& list);
    static void ClearUserProviders(TUserProviderList& list);

    // ---- Start-up ---------------------------------------------------------------------------
    // Removes the temporaries that writes interrupted by a crash left behind (replaced data
    // and side files, sorted period files, the crash-recovery file): in the data folder those
    // of the program's own files only, in the state folder all; only those nobody has written
    // for paths::InterruptedWriteAge (a younger one may be another instance's write under way).
    // Runs once at start, before any data file is read. The number removed.
    int RemoveInterruptedWrites();

    // ---- Connection defaults ("ConnDef.dat", TFileIO_ConnDef.cpp) ------------------------
    // Every operation first reloads the image when the file's size changed; every change
    // replaces the whole file atomically. Records are addressed by index, 0 the first; bytes
    // of a file that do not make a whole record are not a record.
    // The index of the appended record, or -1 on an error.
    std::int32_t AddConnectionDefault(const TConnectionDefault& record);
    // False, after its message, when the entry is not there or the file could not be written;
    // the file and the image then keep the entry as it was.
    bool ChangeConnectionDefault(std::int32_t index, const TConnectionDefault& record);
    bool DeleteConnectionDefault(std::int32_t index);
    bool ReadConnectionDefault(std::int32_t index, TConnectionDefault& record);
    // Searches for the name (offset 0) and user (offset 459, empty: any user) of `record`:
    // the exact name, then the name cut before its first " - ", then (with `prefix`) a name
    // that begins with it followed by "-" or " - ". Found: `record` holds the record found.
    bool FindConnectionDefault(std::int32_t& index, TConnectionDefault& record, bool prefix);
    // The same search in the records as the image holds them: the file is not read again and
    // nothing is told (while another operation of the file layer is half done).
    bool FindConnectionDefaultAsRead(std::int32_t& index, TConnectionDefault& record, bool prefix) const;
    std::int32_t ConnectionDefaultCount();
    void LoadConnDefImage();
    bool SaveConnDefImage();
    // Converts a file of the older 1174-byte records; provider entries of the older per-user
    // settings are resolved through `providers` (empty: every record without provider).
    void ConvertConnDefFile(const ConnDefProviderLookup& providers = {});
    // Reads the users' provider settings of the older version (wired by the settings layer);
    // unset: none.
    std::function<void(TOwningStringList<TProviderForOneUser2x>& list)> LoadOldProviderSettings;

    // ---- One thing at a time ------------------------------------------------------------------
    // A command over the stored connections that lets the event loop run before it has ended
    // (the data rebuild, the recalculation: their progress windows and questions) holds a Walk
    // from its start to its end. Work that reaches the stored connections from a timer, an
    // answer or a request goes through WhenNoWalk: it runs at once, or, while a walk is held,
    // waits in one queue and runs, in the order it came, when the last walk has ended.
    // A message box is a walk too (the shell holds one while a box is open): the operation that
    // showed it goes on after the box has closed, so the work that waited runs from the event
    // loop once the operation has returned (AfterReturn), not at the end of the box.
    class Walk {
    public:
        enum class Drain { AtEnd, AfterReturn };
        // A notice's walk: a box told from the event loop, in the middle of no operation. Work
        // waits for it as for any walk, but a connection's end need not (OperationUnderWay).
        enum class Kind { Operation, Notice };
        explicit Walk(TFileIO& io, Drain drain = Drain::AtEnd, Kind kind = Kind::Operation);
        ~Walk();
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

    private:
        TFileIO& io_;
        Drain drain_;
        Kind kind_;
    };
    void WhenNoWalk(std::function<void()> work);
    // An operation over the stored connections is half done (a walk other than a notice's is
    // held), or work that waited is about to run from the event loop. The one question of
    // everyone who would reach into the file layer now: the connection's end, the tick, the
    // exit. Work that may wait goes through WhenNoWalk without asking.
    bool OperationUnderWay() const { return Walks > NoticeWalks || (Walks == 0 && !WaitingWork.empty()); }
    // Runs what waits, in the order it came, unless a walk is held. The end of the program calls
    // it once no command runs any more, so that nothing queued is lost.
    void RunWaitingWork();
    // Each waiting work item runs on its own: one that throws goes here (the shell's exception
    // report) and the next one runs. Unset, the exception is dropped.
    std::function<void(std::exception_ptr)> OnWaitingWorkFailed;
    // Hands work to the program's event loop, to run once the current event has been handled
    // (the shell sets it). Unset, the work of an AfterReturn walk runs at its end.
    std::function<void(std::function<void()>)> Later;
    // Waits until the disk's thread has brought `mark` to `wanted` or it has failed (what
    // protects the next write must be in place before it), letting the program's events run
    // meanwhile with a walk held, as a box does (the shell sets it). It may give up (the end of
    // the program): the caller asks the mark. Unset, the disk's thread is waited for without
    // letting events run.
    std::function<void(DiskMarkRef mark, DiskState wanted)> AwaitDisk;
    // Waits through AwaitDisk (which returns at once when the mark is settled already); true when
    // the mark has reached `wanted`. A change whose protection is not in place after it writes
    // nothing (its cause in WriteFailure).
    bool WaitForDisk(const DiskMarkRef& mark, DiskState wanted);
    // A journal or note that failed for `cause` because its name in the state folder is refused
    // (a folder, a FIFO, someone else's file or link at it; told at the start), not for want of
    // room or a failed write: the change goes on without it, as without a state folder.
    static bool StateNameRefused(int cause) {
        return cause == EINVAL || cause == ELOOP || cause == EISDIR || cause == EACCES || cause == EPERM;
    }

    // ---- Year summaries a crash left behind their records (TFileIO_Entries.cpp) ------------
    // A writer that changes records of a period and then their year summary (an entry added,
    // changed, deleted or moved) first notes the period and the users whose summaries follow in
    // "Kalmora.summaries" in the state folder, and lets its note go once the summaries (and the
    // provider's month costs) are written. Each change has a note of its own: the file keeps the
    // lines of every change whose summaries are not yet written and goes when none is left. A
    // change whose summaries could not be written keeps its note open (SummariesOpen): the
    // next store, the housekeeping (CompleteOpenSummaries) or the next start counts each period
    // it names again from its records. For the start of the program: a note left by a program
    // that ended in between is completed so; what cannot be written now stays open.
    void CompleteInterruptedSummaries();
    bool SummariesOpen() const { return !openSummaries_.empty(); }
    // Counts every period of the open notes again; true when no note is left open.
    bool CompleteOpenSummaries();
    // The year summary of a user's period (entry count, charge sum, last serial) and the
    // provider month costs of each of the user's provider entries, set from the period's
    // records, as the data rebuild sets them. False when a write failed (the cause in
    // WriteFailure); true too when there is nothing to count (no year file, no such user).
    bool RecountPeriod(int period, int year, const std::string& user);
    // Writes a whole file through SysWrite in place of the old one; false (the cause in
    // WriteFailure) when it could not be written. With the crash-recovery file's disk queue the
    // disk's thread flushes it and puts it in place (DataDisk::ReplaceLater); `mark`
    // (when given) tells how far it got.
    bool WriteOwnFile(const std::filesystem::path& file, std::string_view bytes, DiskMarkRef* mark = nullptr);
    // Changes a whole file that other programs change too (Provider.dat in a folder shared with
    // the group) under its lock (paths::changeSharedFile), its temporary written through
    // SysWrite; with the crash-recovery file's disk queue the disk's thread flushes it and puts
    // it in place (DataDisk::ChangeLater). False (the cause in WriteFailure) when it failed
    // before that; `mark` as for WriteOwnFile.
    bool ChangeOwnFile(const std::filesystem::path& file, paths::FileChange change, DiskMarkRef* mark = nullptr);
    // A note of the program's own in the state folder (the rebuild's) replaced as a whole: the
    // temporary is written here, its flush, the rename and the folder's flush are the disk's
    // thread's while the window's events run (WaitForDisk); true once it stands on the disk
    // under its name, false (the cause in errno) when a step failed.
    bool ReplaceOwnFileOnDisk(const std::filesystem::path& file, const std::string& bytes);
    // Writes the provider month costs and free times (Provider.dat) through ChangeOwnFile; true
    // without provider tariffs.
    bool SaveProviderUsage();
    // Writes `usage`'s file through ChangeOwnFile; a file refused before its write (one that
    // cannot be read to be replaced, such as a folder in its place) leaves its cause in
    // WriteFailure too.
    bool SaveUsageOf(IProviderMonthUsage& usage);
    // SaveProviderUsage after the writes of a change; false when it or those failed (the first
    // cause in WriteFailure).
    bool SaveBookedUsage(bool writtenSoFar);
    // The folder of the crash-recovery file, the booking journal and the note: the keeper's, else
    // the private state folder (which throws when it cannot be used).
    std::filesystem::path StateFolder() const;

    // ---- File-layer conventions -----------------------------------------------------------
    void Delay(int milliseconds);
    static std::string CutString(const std::string& text, int width);
    // The text cut to at most `n` characters (CutString with room for `n`).
    static std::string CutChars(const std::string& text, std::size_t n) { return CutString(text, static_cast<int>(n) + 1); }
    static std::string SerialText(std::int32_t serial);
    // 100 when low equals high, else (value - low) * 100 / (high - low) rounded half to even;
    // negative below low (unlike TMyTools.Percent, which the dialogs use).
    static int Percent(double value, double low, double high);
    // Whether a share computed from stored amounts can be rounded to a whole number: finite
    // and within the range of Round (amounts from a damaged file may give anything).
    static bool Roundable(double value) { return std::isfinite(value) && std::fabs(value) < 9.0e18; }
    // A failed open of `fileName` (errorCode: errno): a file that is not the user's
    // (paths::writeTarget refuses it) is told once and ends nothing; any other failure shows the
    // access error, lets the main window end a metered connection and asks the program to end
    // (exit status 1) once the error is answered.
    bool CheckOpenResult(int errorCode, const std::string& fileName);
    // Set once CheckOpenResult has begun the end of the program on an access error.
    bool EndingOnAccessError = false;
    // Tells once each of the program's files in the data folder that is refused (a link planted
    // by someone else, dangling or to another user's file; a FIFO): for the start.
    void TellRefusedDataFiles();
    // The same for the program's files in the state folder (the crash-recovery file, the booking
    // journal, the summaries and rebuild notes): read only as regular files of the user's, never
    // blocking, a refused one is told once (at the start, before they are read).
    void TellRefusedStateFiles();
    // The room of the files that protect a store and a change (the journal, the summaries note)
    // reserved while there is room (DataDisk::Reserve), once what an earlier run left is taken up.
    // 0, or the cause of the first that could not be reserved, its name in `file`; a file another
    // instance that is alive holds is left to it (written whole here, as without room).
    int ReserveProtectingFiles(std::filesystem::path* file = nullptr);
    // The content of a protecting file left at the start (ReadProtectingFile); nothing for one
    // that another instance that is alive holds: what it protects is that instance's.
    std::optional<std::string> ReadLeftProtection(const std::filesystem::path& file);
    // Tells each replacement or copy that the disk's thread could not finish and nobody waited
    // for, and each own file it could not remove, with its cause, once per file and cause (the
    // housekeeping's tick asks); and each file rewritten without the group it had
    // (paths::takeLostGroups), once per file and group.
    void TellDiskFailure();
    std::string ClearReadOnly(const std::string& fileName);
    // The ".bak" copies (CREATEBAK) of the files a change is about to write: in place before it
    // goes on (true), or not made (false, the cause in WriteFailure: the change writes nothing).
    bool BackupFiles(const std::string& first, const std::string& second = {});
    bool YearFileExists(int year);
    void ShowDataAccess();
    void HideDataAccess();

    // ---- Users and year summaries ------------------------------------------------------------
    // False only when the program is ending (an access error).
    bool LoadUsers(int period, int year);
    void InvalidateCaches();
    void ListUserNames(int period, int year, std::vector<std::string>* list);
    bool FindUserName(int period, int year, std::string& name);
    bool UserExists(const std::string& name);
    std::string GetFirstUserNameOfYear(int period, int year);
    void GetUserNames(std::vector<std::string>& list);
    std::string GetFirstUserName();
    std::string GetUserNameByIndex(int index);
    int GetUserCount();
    std::string GetUserPassword(const std::string& name);
    std::string GetUserPasswordByIndex(int index);
    bool UserHasRight(const std::string& name, int right);
    TUserRights GetUserRights(const std::string& name);
    bool IsUserAdmin(const std::string& name);
    // Whether a typed password lets the user log on. A field of an older version in the clear
    // is replaced by its hash on the first success.
    bool CheckUserPassword(const std::string& name, const std::string& typed);
    // True when the user was added; false when the name exists already (no message), the name
    // has a character that Windows-1252 cannot hold (message), the list is full (message), the
    // record could not be written (cut back, message) or the program is ending.
    bool AddUser(int year, const std::string& name, const std::string& password, std::uint8_t admin,
                 const TUserRights& rights);
    bool DeleteUser(int period, int year, const std::string& name);
    bool UpdateUserRecord(const std::string& name, const std::string& password, std::uint8_t admin,
                          const TUserRights& rights);
    bool RebuildYearUsers(const std::string& yearFilePath, bool showProgress);
    virtual bool CreateYearFile(int year, const std::string& firstUser, std::uint8_t admin,
                                const TUserRights& rights, const std::string& password);
    bool ConvertUserFile();
    // Puts a user list right that does not read right: one of whole 197-byte records (and no
    // whole number of 506-byte ones) is the older layout and converted; one with a cut last
    // record or with records that do not read right (ReadsRight) is copied aside and rewritten
    // with the users that read right (the user is told, with how many were kept). `rewritten`
    // says whether the list changed. False only when the program is ending.
    bool MendUserList(bool& rewritten);
    bool WriteBudgets(int period, int year, const std::string& userName, const std::array<double, 12>* budgets,
                      const std::array<double, 12>* used, const std::array<std::uint8_t, 13>* flags);

    // ---- Year-record accessors ----------------------------------------------------------------
    int GetBudgets(int period, int year, const std::string& user, std::array<double, 12>& budgets,
                   std::array<double, 12>& used);
    std::uint8_t GetPeriodCompleted(int period, int year, const std::string& user, std::int32_t& marker);
    void GetCompletionFlags(int period, int year, const std::string& user, std::array<std::uint8_t, 13>& flags);
    bool SetPeriodCompleted(int period, int year, const std::string& user, std::uint8_t flag);
    std::int32_t GetCityPlusValue(int period, int year, const std::string& user);
    // With CITYPLUSFORALLUSERS the balance is set for every user of the year file.
    bool SetCityPlusValue(int period, int year, const std::string& user, std::int32_t value);

    // ---- Connection records ---------------------------------------------------------------------
    // True when the record was stored with its year summary. False too when the record was
    // appended but its summary could not be written (EntryAppended tells; the summaries note
    // stays open and completes it).
    // Refused while the data folder is not in its place, it is what the run lost
    // (DataFolderLost).
    bool AddEntry(const ConnectionValues& values, TPeriodCounts& counts, TPeriodSums& sums);
    bool EntryAppended = false; // the last AddEntry appended its record
    bool EntryRewritten = false; // the last ChangeEntry rewrote its record
    // Lines the next AddEntry notes with its summaries (the bookings the caller makes after the
    // record); AddEntry then leaves its note open as AddNoteOpen for the caller to close with
    // SummariesWritten once they are written.
    std::vector<std::string> NoteWithNextAdd;
    std::uint64_t AddNoteOpen = 0;
    // Booking lines (BookingNoteLine) the next ChangeEntry notes with its summaries, before the
    // record is rewritten, and books in order after it (the old entry's accounts given back, the
    // new one's booked): each noted with what tells the new record from the old one, so that a
    // completion books them only once the change reached the record. A booking that fails keeps
    // the note open; its completion sets it.
    std::vector<std::string> NoteWithNextChange;
    // The errno of the last append of a record that failed (ENOSPC: a full disk); 0 after one
    // that succeeded.
    int WriteFailure = 0;
    // The file of the last whole-file write that failed (WriteOwnFile, ChangeOwnFile) and its
    // cause: a name refused there is told in words (WriteFailureReason).
    std::filesystem::path WriteFailureFile;
    int WriteFailureFileCause = 0;
    // Why a write failed for `cause` (WriteFailure when 0), as the end of a German sentence: a
    // name refused at the file that failed for it names the file and what the user can do.
    std::string WriteFailureReason(int cause = 0) const;
    // The message of the file refused at the last open of a data file (paths::refusalText: a
    // link planted by someone else, another user's file, a folder at the name); empty when that
    // open was not refused. The refusal itself is told once; an operation it stops names it again.
    std::string Refusal;
    bool AppendRecord(const std::string& userName, int period, int year, TConnectionRecord& record,
                      std::array<std::int32_t, 12>& lastSerials, TPeriodCounts& counts, TPeriodSums& sums,
                      bool check);
    // `values` carries the new date and the new record values.
    bool ChangeEntry(std::int32_t serial, const std::string& userName, const std::string& oldDate,
                     const ConnectionValues& values, TPeriodCounts& counts, TPeriodSums& sums, bool& rebuilt);
    bool RewriteEntry(std::int32_t serial, int period, int year, const std::string& oldDate,
                      const std::string& userName, TConnectionRecord& record, TPeriodCounts& counts,
                      TPeriodSums& sums, double& oldCharge, double& oldProviderCharge,
                      std::int32_t* oldProviderIndex = nullptr);
    // Delete and move the entries of the rows; true when at least one went. `done` (when given)
    // receives the serials of the entries that did, in row order: a row whose store failed is
    // not among them. The used budget and the accounts the engine keeps (EntryAccountLines)
    // follow the entries that went (off the user who loses them, onto the one who gets them),
    // noted with the summaries. `overdrawn` (when given) receives those of `done` whose move took
    // more from an account of `toUser` than it held.
    bool DeleteEntries(const std::string& userName, const std::vector<TEntryRow>& rows, TPeriodCounts& counts,
                       TPeriodSums& sums, std::vector<std::int32_t>* done = nullptr);
    bool MoveEntries(const std::string& fromUser, const std::string& toUser, const std::vector<TEntryRow>& rows,
                     std::vector<std::int32_t>* done = nullptr, std::vector<std::int32_t>* overdrawn = nullptr);
    // After a deletion or a move (`done`: "gelöscht", "verschoben") of `asked` entries of which
    // `went` went, their summaries and bookings `written` or not: tells once what was done and,
    // with its cause (an errno), what was not. Nothing when all was done or no cause is known.
    void TellEntriesNotDone(const std::string& done, int asked, int went, bool written, int cause);
    // Failures told by an operation's own message (a rebuild that stopped): a caller that would
    // tell the same failure again compares it before and after.
    int FailuresTold = 0;
    // The data folder in use is not in its place (THelpToolsClass::DataFolderGone): told once
    // for this absence, with what follows from it, and true. Nothing is read or written in it
    // meanwhile; a running connection stays in its crash-recovery file. Called at the end: a
    // folder gone then makes the run end saying it failed.
    bool TellDataFolderGone(bool atTheEnd = false);
    // The door of every file of the data folder (THelpToolsClass::InGoneDataFolder): `path` lies
    // in the data folder while that one is not in its place: told once for the absence, errno
    // ENOENT, and true. A folder back in its place is told once that it is back, and used.
    bool InGoneDataFolder(const std::string& path, bool write = true) override;
    // What the data folder's absence lost in this run: a connection whose store it refused and
    // that is not stored since (the open store's completion stores it once the folder is back),
    // another write of data refused in it (a read, an open, a line of a log is nothing lost), or
    // the folder gone at the end. The program then ends saying it failed.
    bool DataFolderLost() const;
    bool GetEntry(const std::string& userName, const std::string& date, std::int32_t serial,
                  TConnectionRecord& record);
    bool EntryExists(const std::string& userName, const std::string& date, std::int32_t startSecond);
    // True when the user has the record of the connection `crash` holds: the same connection,
    // not merely one that began in the same second. Once its store has begun the file's store
    // mark says it (the record stored; a store begun: the user's record of the date, start and
    // end second it names, of the file's entry). A file whose store has not begun, whose mark
    // could not be written, or of an older version has its record guessed: it was metered from
    // the file's start
    // (stored with that start, or with the start a negative lead time moved later: the record
    // keeps the lead time, MeteredStart) on that day or the next, for the same entry (the target
    // as the record keeps it), and lasts at least as long as the file has metered it (the record
    // may end up to ConnectionEndLag seconds before the file's last second). The one question "is
    // this connection stored?" of the crash-recovery file.
    bool ConnectionStored(const TCrashBuffer& crash);
    // The user has the record of one connection: its date ("ddmmyyyy"), start and end second and
    // its entry (`target` as the record keeps it).
    bool HasRecordOf(const std::string& userName, const std::string& date, std::int32_t start, std::int32_t end,
                     const std::string& target);
    // How far a record's end may lie before the second its connection's end was seen (and its
    // crash-recovery file was given): the end stored is the last metering tick's, which lags
    // behind the present second by up to two seconds.
    static constexpr std::int32_t ConnectionEndLag = 2;
    // Writes `category` (an unknown one as none) into the user's stored entry that started on
    // `date` at `startSecond` and still has the category `was`.
    enum class CategoryWrite {
        Written,
        Missing,    // no such entry (changed, given to another user or deleted, or its period moved)
        Changed,    // its category was changed meanwhile
        Unwritable, // its file could not be written
    };
    CategoryWrite SetEntryCategory(const std::string& userName, const std::string& date, std::int32_t startSecond,
                                   std::uint8_t was, std::uint8_t category);
    bool IsUnknownCategory(std::uint8_t id) const;

    // ---- Entry cache, loading and sorting -------------------------------------------------------
    bool LoadPeriodEntries(const std::string& userName, int period, int year, TPeriodCounts& counts,
                           TPeriodSums& sums, bool check);
    void ResetEntryCache(bool force);
    bool GetPeriodEntries(const std::string& userName, int period, int year,
                          std::vector<TFileRecordClass*>& list);
    bool SortPeriodEntries(const std::string& userName, int period, int year, bool showProgress);
    bool LoadPeriodIntoGrid(const std::string& userName, int period, int year, TGridContent& grid,
                            TPeriodCounts& counts, TPeriodSums& sums, bool ascending);
    // Removes what a sort that did not end left in the data folder (its temporary files go with
    // RemoveInterruptedWrites): a ".bak" that is still a second name of its period file (a copy
    // instead with CREATEBAK). Backup copies stay, whatever CREATEBAK says now. For the start of
    // the program.
    void RemoveSortLeftovers();
    // The sort key of an entry: "yyyymmdd" and the start time with seconds.
    std::string EntrySortKey(const TConnectionRecord& record) const;

protected:
    // Before the disk's failures are told: what they leave open is taken up (the store layer
    // opens a store again whose journal stayed).
    virtual void TakeUpDiskFailures() {}
    // A failure that the store layer tells as its own (an open store's); true when told so.
    virtual bool TellsDiskFailure(const DataDisk::Failure& /*failure*/) { return false; }

    // The data rebuild walks and rewrites the data files with the conventions below.
    friend class TDataRebuild;
    // Held by the store of a connection and by the completion of an open store (nested ones count
    // once): the writes the data folder's absence refuses meanwhile are the connection's, which
    // DataFolderLost judges by its record.
    class StoreWrites {
    public:
        explicit StoreWrites(TFileIO& io);
        ~StoreWrites();
        StoreWrites(const StoreWrites&) = delete;
        StoreWrites& operator=(const StoreWrites&) = delete;

    private:
        TFileIO& io_;
        std::uint64_t before_ = 0;
    };
    // Whether a store kept open is retried in this run (TCalcFileIO: the open store the
    // housekeeping completes once the data folder is back).
    virtual bool StoreRetriedInThisRun() const { return false; }

    // The open of the operating system: a descriptor, or -errno. Tests inject failures here.
    virtual int SysOpen(const std::string& path, int flags);
    // The positioned write of the operating system: the bytes written (fewer on a full disk), or
    // -errno. Every write of a data file goes through it. Tests inject failures here.
    virtual ssize_t SysWrite(int fd, const void* buf, std::size_t n, std::int64_t off);
    // Writes all n bytes at off through SysWrite: 0, or the errno of the failure (a write that
    // wrote nothing and gave no error counts as a full disk).
    int WriteAllAt(int fd, const void* buf, std::size_t n, std::int64_t off);
    // A whole file of the data folder not written while the folder is not in its place (told
    // once there): true then, WriteFailure and `done` (when given) failed with ENOENT.
    bool RefusedInGoneDataFolder(const std::filesystem::path& file, DiskMarkRef* done);
    // A whole-file write of `file` failed for `cause`: WriteFailure and the file it names.
    void noteWriteFailure(const std::filesystem::path& file, int cause);
    // A whole file's bytes written from the start through WriteAllAt (paths::FileFill).
    paths::FileFill WriteThrough();
    // Bytes written at an offset through WriteAllAt (the content of a reserved file).
    ReservedFile::WriteAt WriteAtThrough();
    // Called between the steps of a sort (1 copy made, 2 other users copied, 3 sorted entries
    // written, 4 sorted file in place). Tests simulate a crash by throwing here.
    virtual void OnSortStep(int /*step*/) {}

    // A data file opened for record-wise access.
    class DataFile;
    enum class Access { Read, ReadWrite, ReadWriteCreate };
    // Opens a data file with the one retry; a failure left over goes to CheckOpenResult.
    // nullptr then means: stop (the program is ending, or the file is refused).
    std::unique_ptr<DataFile> OpenDataFile(const std::string& path, Access access);
    // The data files opened for writing since the last call: a store flushes them before what
    // protects it (its journal, the crash-recovery file) goes.
    std::vector<std::string> TakeWrittenFiles();
    std::set<std::string> WrittenFiles;
    // A data file's path with the spelling found in the data folder (case-insensitive lookup).
    std::string DataFilePath(const std::string& fullPath) const;
    std::string UserListPath();
    std::string YearFilePath(int year);
    std::string PeriodFilePath(int period, int year);
    static std::string BakName(const std::string& path);
    // Replaces a whole file with `data` through a temporary file written through SysWrite; false
    // on failure, its cause in errno.
    bool ReplaceFile(const std::string& path, const std::string& data);
    // For a run that reads back what it has just written (the data rebuild): ReplaceFile whose
    // flushes (the temporary's, the folder's) and rename are the disk's thread's, as for
    // ReplaceOwnFileOnDisk; it returns once the file stands under its name on the disk. False,
    // the cause in errno, when a step failed: the old file stays.
    bool ReplaceFileOnDisk(const std::string& path, const std::string& data);
    // The same for a file other programs change too: `change` applied to what it holds under its
    // lock (paths::stageSharedChange), written through SysWrite; true once it stands on the disk.
    bool ChangeFileOnDisk(const std::filesystem::path& file, const paths::FileChange& change);
    // Files written in place, flushed with their folders the same way; false (the cause in errno,
    // the file or folder in `failedFile`) when one could not be.
    bool FlushOnDisk(std::vector<std::string> files, std::string* failedFile = nullptr);

    // Runs `work` (0, or the errno of its failure) on the disk's thread after what was handed to
    // it before and waits for it as above; runs it here without a disk queue. Its result.
    int OnDiskThread(std::function<int()> work);
    // Runs the finish of a staged replacement (false, errno set, when it failed) on the disk's
    // thread as OnDiskThread does; true once it is through, false with its cause in errno.
    bool finishOnDiskThread(std::function<bool()> finish);
    bool replaceOnDisk(const std::filesystem::path& file, const std::string& bytes,
                       const std::function<bool(int fd)>& fill);

    void Step(const std::string& text);
    void Gauge(int percent);
    // The walks held (Walk) and the work waiting for their end (WhenNoWalk).
    int Walks = 0;
    int NoticeWalks = 0; // of Walks, those of notices told from the event loop
    std::deque<std::function<void()>> WaitingWork;
    // Gone with this object: work handed to the event loop finds out whether it still exists.
    std::shared_ptr<const bool> Alive = std::make_shared<const bool>(true);
    void ShowMessage(const std::string& text, int kind, const std::string& caption = {});
    // A message whose cause stays (a full disk, the same damage of a file) is told once while
    // it stays, however often the files are read: true when `cause` is not told yet (from now
    // on it is). `CauseGone` lets the next failure of the same kind be told again.
    bool FirstTelling(const std::string& cause);
    bool Told(const std::string& cause) const;
    void CauseGone(const std::string& cause);
    std::set<std::string> ToldCauses;
    // The absences of the data folder told (paths::DataFolderLook::spells), and the one whose
    // end (the folder back) was told.
    std::uint64_t ToldFolderGoneSpell = 0, ToldFolderBackSpell = 0;
    bool FolderGoneAtTheEnd = false;
    // The connections whose store the data folder's absence refused and that are not stored
    // since: user, date, start and end second, entry, as their record keeps them. AddEntry, the
    // one door of every connection's record, adds and removes them.
    std::set<std::tuple<std::string, std::string, std::int32_t, std::int32_t, std::string>> UnstoredRefused;
    // Writes the absence refused inside the stores of connections: those connections count
    // instead (UnstoredRefused). StoresUnderWay counts the StoreWrites held.
    std::uint64_t StoreWritesRefused = 0;
    int StoresUnderWay = 0;
    bool addEntry(const ConnectionValues& values, TPeriodCounts& counts, TPeriodSums& sums);
    void TellDataFolderState(const paths::DataFolderLook& look);
    // The cause of a user list that could not take a record.
    std::string UserListFullCause();
    // What the repairs of the user list did, told in one message once the outermost LoadUsers or
    // AddUser has returned from its work: the damage found in the list, and the users of a year
    // file that came back into it as administrators without a password (nobody else would know
    // that they can now log on without one and hold every right).
    std::string UserListDamage;
    std::string YearFileDamage; // a year file's end that named no user, cut away
    std::vector<std::string> UsersReAdded; // names as the year file spells them
    std::string UsersReAddedFrom;          // the year file they came from
    int UserOperations = 0;                // LoadUsers and AddUser under way, nested ones counted
    class UserOperation;
    void TellUserListRepair();
    bool loadUsers(int period, int year);
    bool addUser(int year, const std::string& name, const std::string& password, std::uint8_t admin,
                 const TUserRights& rights);
    // Tells once that `fileName` is refused for `why` (paths::writeTarget).
    void TellRefusal(const std::string& fileName, const std::string& why);

    // Connection defaults: the size of "ConnDef.dat" when the image was read; -1 never read.
    std::int64_t ConnDefFileSize = -1;
    std::int64_t ConnDefFileVersion = 0; // which version of the file the image was read from
    // Changes "ConnDef.dat" under its lock (paths::changeSharedFile): `apply` changes the whole
    // records the file holds now (another program sharing the folder may have changed them since
    // the image was read) and must not show anything (the lock is held); false from it leaves the
    // file. The image then holds what the file holds. A failed write is told.
    bool ChangeConnDefFile(const std::function<bool(std::string& records)>& apply);
    std::filesystem::path ConnDefPath();
    // The whole file; a missing one is created empty. Nothing, after the message, when it
    // cannot be read or created.
    std::optional<std::string> ReadConnDefFile();

    // Users
    TInternalInfoClass* FindCachedUser(const std::string& name, bool ignoreCase);
    static bool SameNameNoCase(const std::string& a, const std::string& b);
    static std::string TrimRight(const std::string& s);
    void CurrentPeriodKey(int& period, int& year);
    bool LoadCurrentUsers();
    // Visits the whole records of a file in order, read in blocks; `visit(index, record)`
    // returns false to stop. A trailing partial record is not visited. False when a read failed
    // before the last whole record (the walk ends there).
    template <std::size_t N, class Visit>
    static bool ForEachRecord(const DataFile& f, Visit&& visit);
    // Reads whole records of a file; a trailing partial record is not returned. `complete`, when
    // given, tells whether every whole record could be read; a writer that rewrites or appends
    // after the records read must not go on without them.
    template <std::size_t N>
    std::vector<std::array<std::uint8_t, N>> ReadRecords(DataFile& f, bool* complete = nullptr);
    // Finds a user's year record by scanning (name byte for byte); index or -1.
    int FindYearRecord(DataFile& f, const std::string& userName, TUserYearRecord& record);
    // Hands the first record of the user list that `match` accepts to `change`, which returns
    // whether it changed it; a changed record is written back in place. The result: whether a
    // record was written; nothing when the list could not be opened (the program is ending).
    std::optional<bool> ChangeUserListRecord(const std::function<bool(const TUserRecord&)>& match,
                                             const std::function<bool(TUserRecord&)>& change);
    bool WriteYearRecord(DataFile& f, int index, const TUserYearRecord& record);
    bool OpenYearFileForWriting(int year, const std::string& firstUser, std::unique_ptr<DataFile>& f);
    // Rewrites a file of N-byte records (user list or year summary) without the user's records;
    // a missing file is created empty.
    template <std::size_t N>
    bool FilterUserFromFile(const std::string& path, const std::string& nameBytes);
    void UpdateCachedYearRecord(const std::string& userName, const TUserYearRecord& record);
    // The caller's counts and sums from a year record, and into the user's cached record.
    static void CopyYearTotals(const TUserYearRecord& record, TPeriodCounts& counts, TPeriodSums& sums);
    void PutTotalsIntoUserCache(const std::string& userName, const TPeriodCounts& counts, const TPeriodSums& sums);
    void AddYearToList(int year);

    // Entries
    // Serials of the cached user's records that the last load could not take (an impossible
    // date): a new entry never gets one of them.
    std::vector<std::int32_t> UnreadableSerials;
    int FindCachedSerial(std::int32_t serial) const;
    // Loads the user's entries of the billing period of `date` and gives the cache position of
    // the one that started on `date` at `startSecond`, the last one appended looked at first; -1
    // when there is none.
    int LoadEntryByStart(const std::string& userName, const std::string& date, std::int32_t startSecond);
    // Walks grid rows: each row whose serial is loaded goes to `fn` with its cache position.
    void ForEachLoadedRow(const std::vector<TEntryRow>& rows, const std::function<void(int at, std::int32_t serial)>& fn);
    void AddToCache(const TConnectionRecord& record, std::int32_t index);
    bool OpenPeriodFileForWriting(const std::string& path, std::unique_ptr<DataFile>& f);
    // The start of a change of entries in the billing period of `date`: the user's entries
    // loaded, the year-summary and period files backed up and both opened for writing.
    // False: stop (nothing changed).
    bool OpenPeriodForChange(const std::string& userName, const std::string& date, TPeriodCounts& counts,
                             TPeriodSums& sums, std::int32_t& period, std::int32_t& year, std::string& path,
                             std::unique_ptr<DataFile>& f, std::unique_ptr<DataFile>& yf);
    // Deletes an empty period file at its name in the data folder, never the target of a link.
    void DeleteIfEmpty(const std::string& path);
    std::string PeriodFileOfDate(const std::string& date);
    // The note of CompleteInterruptedSummaries: written and flushed before the records change,
    // removed once the summaries are written. Returns the note's number, for SummariesWritten; 0
    // when the note could not be written or did not reach the disk (the cause in WriteFailure):
    // the change then writes nothing, unless a store's journal in place stands for it
    // (JournalOnDisk).
    // `also`: further lines of the note (a booking of the change, BudgetNoteLine).
    std::uint64_t NoteSummaries(int period, int year, const std::vector<std::string>& users,
                                const std::vector<std::string>& also = {});
    // The change of `note` is done: its summaries are written, or it changed no record.
    void SummariesWritten(std::uint64_t note);
    std::filesystem::path SummaryNoteFile();
    struct OpenSummaryNote {
        std::uint64_t Number = 0;
        std::vector<std::string> Lines; // "period year user", or a booking (BudgetNoteLine)
    };
    // A note's line for the used budget an entry added by hand books after its record: the
    // amount before and after, set at the completion while the record is there and the budget
    // still holds the amount before (a line other programs' notes skip, as it starts with no
    // number).
    // `gone`: the line of a deletion or a move, set while the record is no longer the user's.
    static std::string BudgetNoteLine(int period, int year, const std::string& date, std::int32_t start,
                                      double before, double after, const std::string& user, bool gone = false);
    // A booking of a note: its account (Kind and Extra), the record it follows (Date, Start,
    // User), the value before and after.
    struct NotedBooking {
        std::string Kind;
        std::int32_t Period = 0, Year = 0;
        std::string Date;
        std::int32_t Start = 0;
        double Before = 0, After = 0;
        std::vector<std::string> Extra;
        std::string User;
    };
    static std::string BookingNoteLine(const NotedBooking& booking);
    // Nothing when the line, with `extras` fields of Extra, is cut short or damaged.
    static std::optional<NotedBooking> ReadBookingNoteLine(const std::string& line, std::size_t extras);
    // The booking's record stands as its operation leaves it (`gone`: is no longer the user's):
    // of the record its line names (notedRecord_), the user has at least as many as the line
    // says (`gone`: at most as many); for a line that says no number, one at least (`gone`:
    // none); for a line of an older run that names no record, any record of the user with its
    // date and start second.
    bool NotedRecordStands(const NotedBooking& booking, bool gone);
    // While a booking noted with its record ("record identity:held booking") is completed: that
    // record's identity (RecordIdentity) and how many records of that identity its user has once
    // the operation is through (none on a line of a run that did not note it).
    struct NotedRecord {
        std::string Identity;
        std::optional<std::int32_t> Held;
    };
    std::optional<NotedRecord> notedRecord_;
    // Sets the account of a note's booking line unless it is set; false when the write failed.
    // Here the used budget; the engine adds the accounts it keeps.
    virtual bool CompleteNotedBooking(const std::string& line);
    // The account a booking line sets, as its values are planned (account, user, period, year):
    // its kind without "-gone", with its first extra field.
    using NotedAccountKey = std::tuple<std::string, std::string, int, int>;
    static NotedAccountKey NotedAccount(const NotedBooking& booking);
    // While a note's lines are completed: what the records its change did not reach leave out of
    // the value planned for the lines after them in the same account (account, user, period, year).
    std::map<NotedAccountKey, double> notedShift_;
    // Whether the booking's record stands as its change leaves it; if not, the lines after it in
    // its account (its kind without "-gone", and its first extra field) leave its amount out.
    // `shift`: what the records before it that the change did not reach leave out.
    bool NotedBookingStands(const NotedBooking& booking, bool gone, double& shift);
    // The serial and the record of a row that a deletion or a move changes.
    struct RowEntry {
        std::int32_t Serial = 0;
        TConnectionRecord Record{};
    };
    // A note's line and the serial of the record it follows.
    struct EntryLine {
        std::int32_t Serial = 0;
        std::string Line;
    };
    // The note's lines of the accounts the engine keeps that the records of a deletion (`toUser`
    // empty) or a move book, in row order, each planned on what the one before leaves; none here.
    // `overdrawn` receives the serials whose move takes more from an account of `toUser` than it
    // holds.
    // `capped`: a balance gets back no more than the allowance unless it held more already (a
    // move, a change); a deletion gives back all.
    virtual std::vector<EntryLine> EntryAccountLines(const std::vector<RowEntry>& entries, const std::string& fromUser,
                                                     const std::string& toUser, bool capped,
                                                     std::vector<std::int32_t>& overdrawn);
    // Books such lines after the records' writes: those whose record is among `done` (records
    // alike in user, date and start told apart by their serials); false when a write failed.
    bool BookEntryLines(const std::vector<EntryLine>& lines, const std::vector<std::int32_t>& done);
    // While BookEntryLines books a line: whether its record went, instead of looking for it.
    std::optional<bool> knownStanding_;
    // A booking line noted with the record it follows, as the operation leaves it, and with how
    // many records of that record's identity its user has then (`held`): records alike but for
    // their serials (the same connection entered twice) are told apart by their number.
    static std::string RecordNoteLine(const TConnectionRecord& record, std::int32_t held, const std::string& booking);
    // The note's lines of a deletion (`toUser` empty) or a move: each with its record, the one of
    // its serial among `entries` (given the new user for a booking of the user who gets it), and
    // with what each user holds of its identity once the records before it in `entries` and it
    // went, as the records go in that order. `fromUser`'s entries are loaded when it returns.
    std::vector<std::string> RecordNoteLines(const std::vector<EntryLine>& lines, const std::vector<RowEntry>& entries,
                                             const std::string& fromUser, const std::string& toUser);
    // A line of a note, with the change it belongs to when it is a change's ("change date start
    // identity booking"): its booking is set only while the record of that date and start is the
    // one the change wrote; with the record it follows when it is an add's, a deletion's or a
    // move's ("record identity booking"): set only while that record stands as the operation
    // leaves it (NotedRecordStands).
    bool CompleteNotedLine(const std::string& line);
    // What tells a record apart from another of the same user, date and start: its bytes apart
    // from the serial.
    static std::string RecordIdentity(const TConnectionRecord& record);
    // The record a change wrote, while a line of that change is completed.
    struct ChangedRecord {
        std::string Date, Identity;
        std::int32_t Start = 0;
        std::string From; // its date before the change, when the change's note names it
    };
    std::optional<ChangedRecord> changedRecord_;
    // While a note's lines are completed: the date each changed record had before its change, by
    // the change's "date start identity" (a change into another period notes it first).
    std::map<std::string, std::string> changedFrom_;
    // Looked for in the period of its date and, when that is another, of `alsoDate` and of the
    // date it had (a change into another period whose rebuild has not moved it yet is still in
    // the old one's file).
    bool ChangedRecordStands(const std::string& user, const ChangedRecord& record, const std::string& alsoDate);
    // A record as a note names it: its date and start second and its identity (RecordIdentity).
    struct NamedRecord {
        std::string Date;
        std::int32_t Start = 0;
        std::string Identity;
    };
    // How many of `user`'s records in the billing period of `periodDate` are each of `records`
    // (none when they cannot be read): from the user's entries of that period, loaded after it
    // (`cached`), else read from the period file, the loaded entries left as they are.
    std::vector<std::int32_t> RecordsNamed(const std::string& user, const std::string& periodDate,
                                           const std::vector<NamedRecord>& records, bool cached = true);
    // The category and the reserved bytes of a record as it is stored.
    void NormaliseForStore(TConnectionRecord& record) const;
    // The used budget a record's deletion or move books for `user`.
    struct EntryBudget {
        std::string User, Date;
        std::int32_t Start = 0, Serial = 0;
        double Amount = 0;
        bool Gone = false; // the record leaves the user, else it comes to the user
    };
    // The note's lines of `bookings`: one a record, each planned on the amount the one before
    // leaves in its user's period (none where the user has no budget there); booked, as the
    // accounts' lines, by BookEntryLines.
    std::vector<EntryLine> EntryBudgetLines(const std::vector<EntryBudget>& bookings);
    std::vector<OpenSummaryNote> openSummaries_;
    std::uint64_t lastSummaryNote_ = 0;
    // The note is on disk before the first record changes, unless a store's journal in place
    // stands for the change (JournalOnDisk); the file goes only after the records and summaries
    // are on disk (through the crash-recovery file's disk queue).
    bool JournalOnDisk = false;

    // ============================================================================================
    // Totals, evaluation lists and year-record accessors (TFileIO_Totals.cpp)
public:
    // What the totals ask of the provider catalogue. The provider tariffs answer through
    // ProviderQueriesOf (below), so the file layer needs no part of them.
    class IProviderQueries {
    public:
        virtual ~IProviderQueries() = default;
        // The provider charges booked in a billing period of a year; index -1 = all providers.
        virtual double GetMonthValue(int month, int year, const std::string& user, int index) const = 0;
        // -1 for an empty or unknown name.
        virtual int IndexOfProvider(const std::string& name) const = 0;
        // The provider's timing step and the unit length of today's first band.
        virtual void GetTaktInfo(int index, double duration, double& timing, double& unitLength) const = 0;
    };
    // Adapts any catalogue with the three operations of the same names.
    template <class Catalogue>
    class ProviderQueriesOf final : public IProviderQueries {
    public:
        explicit ProviderQueriesOf(const Catalogue& c) : c_(c) {}
        double GetMonthValue(int month, int year, const std::string& user, int index) const override {
            return c_.GetMonthValue(month, year, user, index);
        }
        int IndexOfProvider(const std::string& name) const override { return c_.IndexOfProvider(name); }
        void GetTaktInfo(int index, double duration, double& timing, double& unitLength) const override {
            c_.GetTaktInfo(index, duration, timing, unitLength);
        }

    private:
        const Catalogue& c_;
    };
    // Empty: no provider charges, and no entry names a provider.
    const IProviderQueries* ProviderQueries = nullptr;

    // Copies of entries for the evaluations, keyed and sorted by EntrySortKey; the caller owns them.
    using TEntryList = TOwningStringList<TFileRecordClass>;

    // Entry counts and charge sums of the 12 periods from the user's year record; zeros and
    // false for a user without one.
    bool GetPeriodTotals(int period, int year, const std::string& user, TPeriodCounts& counts, TPeriodSums& sums);
    // GetPeriodTotals, then the period loaded with check; durations (end - start, over midnight
    // + 86400) and units summed over its entries. Zeros and false for a user without a year record.
    bool GetPeriodState(int period, int year, const std::string& user, TPeriodCounts& counts, TPeriodSums& sums,
                        std::int64_t& durations, std::int64_t& units);
    // Entries and charges of the year record's 12 periods and the provider charges of the year.
    bool GetYearTotals(const std::string& user, int year, std::int32_t& entries, double& charges,
                       double& providerCharges);
    // GetYearTotals plus the durations and units of every period (GetPeriodState). False and
    // zeros for a user without a year record.
    bool GetYearState(const std::string& user, int year, std::int64_t& entries, std::int64_t& durations,
                      std::int64_t& units, double& charges, double& providerCharges);
    // Telephone plus provider charges of the user's entries on the calendar day of a date value
    // (days since 30.12.1899), or of its whole billing period.
    double GetDayCharges(const std::string& user, double dateTime);
    double GetPeriodCharges(const std::string& user, double dateTime);
    // Seconds the user was online with a provider on a date "ddmmyyyy" (separators allowed);
    // stops adding once the total exceeds `limit`, so the result may exceed it.
    std::int64_t GetProviderOnlineTimeOfDay(const std::string& user, const std::string& date, int providerIndex,
                                            std::int64_t limit);
    // Twelve texts, the used share of each period's budget in percent ("0" without budget),
    // appended to the list (cleared first when asked). A user without a year record or without
    // any budget adds nothing. False when the program is ending.
    bool ReadYearSummaries(const std::string& user, int year, std::vector<std::string>& list, bool clearFirst);
    // The user's entries of one calendar day, copies under their sort keys, sorted.
    bool CollectPeriodRangeEntries(const std::string& user, int day, int month, int year, TEntryList& list,
                                   bool clearFirst);
    // The user's entries of a calendar month, searched in the billing period of the month's number
    // and its two neighbours; `days` = the month's last day (30 when unknown).
    bool CollectEntriesForMonth(const std::string& user, int month, int year, TEntryList& list, int& days,
                                bool clearFirst);
    // Every record of a period file as stored, in file order, mapped read-only: no check, no
    // cache, no user filter, nothing created. For evaluations that serve several users from one
    // read of a file. Null when the file is missing, empty or cannot be mapped.
    std::unique_ptr<PeriodFileImage> MapPeriodFile(int period, int year);
    // Deletes the 12 period files and the year-summary file of a year with their ".bak" copies,
    // removes the year from YearList and saves the settings. Only a four-digit year text is
    // accepted; anything else is refused (false) before any file name is built.
    bool DeleteYear(const std::string& yearText);

protected:
    // The stored spelling of a user of the cached year (found without regard to case); null when
    // the user has no year record.
    const std::string* CachedUserName(const std::string& user);
    // Telephone plus provider charges of the entries on the day of a date value, or of the
    // whole billing period of that day.
    double ChargesOfDate(const std::string& user, double dateTime, bool wholePeriod);
    // Loads the user cache for a year unless it holds that year already.
    bool LoadUsersOfYear(int year);
    // Visits a copy of the entry cache's entries in order (a handler may reload the cache); stops
    // when `visit` returns false.
    void WalkCachedEntries(const std::function<bool(const TFileRecordClass&)>& visit);
    // Loads a period without check and adds copies of the entries dated from `firstKey` to
    // `lastKey` ("yyyymmdd", both included). A list that cannot take a copy ends the period with
    // the memory message. False only when the program is ending.
    bool CopyPeriodEntries(const std::string& user, int period, int year, const std::string& firstKey,
                           const std::string& lastKey, TEntryList& list);
};

} // namespace kalmora
