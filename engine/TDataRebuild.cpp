// The data rebuild (see TDataRebuild.h).

#include "engine/TDataRebuild.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <unordered_map>

#include "engine/TFileIO_DataFile.h"
#include "engine/TProviderClass.h"
#include "platform/Cp1252.h"
#include "platform/NameCase.h"
#include "platform/Paths.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace fs = std::filesystem;

namespace {

// Rebuilds the stored connection data for a range of years in two passes. The first zeroes the
// computed fields of the year records and moves entries lying in the wrong period file to their
// own; the second sorts and numbers the entries, sums them into the year records and feeds the
// provider usage. Prepare or PrepareYears must fix the range before Run. Run writes the years to a
// note file before it changes data and strikes them out after success, so
// CompleteInterruptedRebuild can repeat a run that was stopped.
constexpr std::int64_t BlockRecords = 200; // records read and checked at a time

// The year number of a year-list item; `fallback` when the item is no number.
int yearOf(const std::string& text, int fallback) {
    // The length limit keeps std::stoi from overflowing: nine digits reach at most 999999999,
    // which fits an int. The test for empty text is needed because all_of is true for an empty
    // range and stoi would then throw.
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return fallback;
    return std::stoi(text);
}

// The name as the bytes stored in the record, not converted to UTF-8. Names that come as UTF-8
// have to go through cp1252::fromUtf8 before they are compared with it.
std::string nameBytesOf(const TConnectionRecord& r) {
    return bytes::getZBytes(r, connrec::UserName, connrec::UserNameWidth);
}

// An entry compared for "already there": every byte but the serial.
std::string copyKey(const TConnectionRecord& r) {
    std::string key(reinterpret_cast<const char*>(r.data()), r.size());
    // A moved entry gets a new serial in its target file, so the original and its copy differ in
    // these four bytes. With them zeroed both give the same key.
    std::fill_n(key.begin() + static_cast<std::ptrdiff_t>(connrec::Serial), 4, '\0');
    return key;
}

// A year record with only what the user set by hand kept: the name, the CityPlus balances, the
// completion bytes, the budgets and the block at 574. Counts, sums, last serials, used amounts
// and the rest become zero.
TUserYearRecord keptFields(const TUserYearRecord& in) {
    // Value-initialised to zero, so a field counts as reset simply because no copy below names it.
    // A new field that the user sets by hand must be added here or each rebuild wipes it.
    TUserYearRecord out{};
    auto copy = [&](std::size_t from, std::size_t to) {
        std::copy(in.begin() + static_cast<std::ptrdiff_t>(from), in.begin() + static_cast<std::ptrdiff_t>(to),
                  out.begin() + static_cast<std::ptrdiff_t>(from));
    };
    copy(yearrec::Name, yearrec::Name + yearrec::NameWidth);
    copy(yearrec::CityPlus, yearrec::CityPlus + 48);
    copy(yearrec::Completed, yearrec::Budgets + 96); // completion bytes and budgets lie together
    copy(yearrec::Unused, yearrec::Unused + 48);
    return out;
}

// The next serial after the highest one in use: 0 gives 1 and 41 gives 42. A negative value or
// INT32_MAX starts again at 1, which also avoids signed overflow.
std::int32_t serialAfter(std::int32_t serial) { return serial < 0 || serial == INT32_MAX ? 1 : serial + 1; }

} // namespace

// ---- provider adapter -----------------------------------------------------------------------

void ProviderRebuildAdapter::ClearYearValues(int year, const std::string& user) { p_.ClearYearValues(year, user, -1); }
void ProviderRebuildAdapter::AddMonthUsage(int period, int year, const std::string& user, int providerIndex,
                                           double amount) {
    p_.AddMonthUsage(period, year, user, providerIndex, amount, false);
}
std::string ProviderRebuildAdapter::GetProviderName(int providerIndex) const { return p_.GetProviderName(providerIndex); }
// Hands the caller's writer on to the provider data, so that this save goes through the rebuild's
// own write function and a failure can be reported with its path and cause.
bool ProviderRebuildAdapter::SaveUserProviders(const IProviderMonthUsage::FileWriter& write) {
    return p_.SaveMonthUsage(write);
}

// ---- the rebuild ----------------------------------------------------------------------------

TDataRebuild::TDataRebuild(TFileIO& io, IRebuildProviders* providers, IRebuildView* view, IProgress* progress)
    : io_(io), providers_(providers), view_(view), progress_(progress) {}

TDataRebuild::~TDataRebuild() = default;

// Progress goes to the progress object when one was given, otherwise to the file layer's own
// display; gauge chooses the same way.
void TDataRebuild::step(const std::string& text) {
    if (progress_)
        progress_->setStepText(text);
    else
        io_.Step(text);
}
void TDataRebuild::gauge(int percent) {
    if (progress_)
        progress_->setPercent(percent);
    else
        io_.Gauge(percent);
}
// Unlike step and gauge this has no fallback: without a progress object nothing is pumped during
// the run.
void TDataRebuild::pump() {
    if (progress_) progress_->pump();
}

std::string TDataRebuild::YearFileName(std::int32_t year) const {
    return io_.GetDataPath() + "USR" + std::to_string(year) + ".dat";
}

// Pads a one-digit number for the month display: 3 becomes "03", 12 stays "12".
std::string TDataRebuild::TwoDigitText(int n) {
    std::string s = std::to_string(n);
    return s.size() == 1 ? "0" + s : s;
}

// Called after each successful write of the two passes and after the provider save. The AfterWrite
// hook is optional.
void TDataRebuild::wrote() {
    if (AfterWrite) AfterWrite();
}

// Compares stored bytes exactly, so names that differ only in case are different users. The list
// is filled at the start of runParts and is empty before that.
bool TDataRebuild::knownUser(const std::string& nameBytes) const {
    return std::find(knownUsers_.begin(), knownUsers_.end(), nameBytes) != knownUsers_.end();
}

// The years between first_ and last_, both included. An empty range (first_ 0, last_ -1) gives an
// empty list.
std::vector<std::int32_t> TDataRebuild::YearsToProcess() const {
    std::vector<std::int32_t> out;
    for (int i = first_; i <= last_; ++i) out.push_back(years_[static_cast<std::size_t>(i)]);
    return out;
}

// Brings the year list in line with the year files in the data folder, then turns the mode into an
// index range over the sorted years. Returns false when no year is known; the range is then empty.
// Run relies on years_, first_, last_ and selected_ as set here.
bool TDataRebuild::Prepare(int yearMode, std::int32_t selectedYear) {
    TYearList& list = io_.YearList;
    const std::size_t before = list.size();
    // The error code form keeps directory_iterator from throwing: for the empty path of a missing
    // folder, or one that cannot be opened, the loop simply has no entries.
    std::error_code ec;
    // Nothing is listed (nor made) in a data folder that is not in its place.
    const fs::path folder = io_.InGoneDataFolder(io_.GetDataPath(), false) ? fs::path() : fs::path(io_.GetDataPath());
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // Seven characters are the least that hold "USR" and a four-digit year, so substr(3, 4)
        // below always gets its four characters.
        if (name.size() < 7 || !names::equalNoCase(name.substr(0, 3), "USR") ||
            !names::equalNoCase(entry.path().extension().string(), ".dat"))
            continue;
        const int year = yearOf(name.substr(3, 4), -1);
        if (year >= 0 && list.Contains(year)) continue;
        std::error_code sec;
        const auto size = entry.file_size(sec);
        // A file whose size is no multiple of the record size is not taken for a year file and
        // stays out of the list. An empty file passes, since 0 is a multiple.
        if (sec || size % UserYearRecordSize != 0) continue;
        if (year >= 0) list.Add(year);
        io_.CreateYearFile(year >= 0 ? year : 1996, "Default", 1, DefaultRights(), "");
    }
    const bool changed = list.size() != before;
    if (changed) {
        // The selector shows the years in order.
        const auto sorted = list.Sorted();
        list.Clear();
        for (auto y : sorted) list.Add(y);
        if (io_.SaveSettings) io_.SaveSettings();
    }
    years_ = list.Sorted();
    selected_ = selectedYear;
    // A selected year that is not in the list falls back to the earliest one, so the search for
    // its index below always finds an entry.
    if (!years_.empty() && !list.Contains(selected_)) selected_ = years_.front();

    if (years_.empty()) {
        first_ = 0;
        last_ = -1;
        return false;
    }
    const int at = static_cast<int>(std::find(years_.begin(), years_.end(), selected_) - years_.begin());
    switch (yearMode) {
    case AllYears:
        first_ = 0;
        last_ = static_cast<int>(years_.size()) - 1;
        break;
    case CurrentAndPrevious:
        // The previous year is the one before it in the list, not in the calendar. With 1996, 1998
        // and 1999 listed and 1999 selected, the range covers indexes 1 to 2, that is 1998 and
        // 1999. The first year of the list has no predecessor and is taken alone.
        last_ = at;
        first_ = at > 0 ? at - 1 : at;
        break;
    default: first_ = last_ = at; break;
    }
    if (view_) {
        view_->SetYear(std::to_string(years_[static_cast<std::size_t>(first_)]));
        view_->SetMonth("01");
    }
    return true;
}

// Narrows the range to the span between the lowest and highest year given, with listed years in
// between included. For 1997 and 1999, with 1996 to 2000 listed, the indexes are 1 to 3, so 1998
// is rebuilt too. Returns false when no listed year lies in the span.
bool TDataRebuild::PrepareYears(const std::vector<std::int32_t>& years) {
    if (years.empty()) return false;
    const auto [low, high] = std::minmax_element(years.begin(), years.end());
    // Read before Prepare, which gets the lowest year as its selection; selected_ is then set back
    // to the year the user was looking at.
    const std::int32_t shown = io_.ShownYear;
    if (!Prepare(AllYears, *low)) return false;
    selected_ = shown;
    first_ = static_cast<int>(std::lower_bound(years_.begin(), years_.end(), *low) - years_.begin());
    last_ = static_cast<int>(std::upper_bound(years_.begin(), years_.end(), *high) - years_.begin()) - 1;
    return first_ <= last_;
}

// Returns true only when both passes and the provider save went through. The years are struck from
// the note in that case alone; after a failure or an exception they stay noted. Without a written
// note no data is touched.
bool TDataRebuild::Run(bool resetUsage) {
    const TFileIO::Walk walk(io_);
    const std::vector<std::int32_t> years = YearsToProcess();
    bool ok = false;
    try {
        // Noted before the first write: a run stopped anywhere is completed at the next start.
        errno = 0;
        if (!NoteRebuildYears(io_, years)) {
            // errno was set to 0 before the call, so a zero here means the failure left no cause,
            // and EIO stands in for it.
            const int cause = errno != 0 ? errno : EIO;
            io_.ShowMessage("Während der Reorganisation trat ein Fehler auf! Die Datei " +
                                (io_.StateFolder() / "Kalmora.rebuild").string() + " konnte nicht geschrieben werden: " +
                                paths::writeFailureReason(io_.StateFolder() / "Kalmora.rebuild", cause) + ".",
                            mkFehler);
            return false;
        }
        // runParts can also return false when opening or reading fails, with failure_ still 0.
        // tellFailure is called only for failures recorded through failed().
        failure_ = 0;
        failedFile_.clear();
        ok = runParts(resetUsage);
        if (ok) RebuildYearsDone(io_, years);
        else if (failure_ != 0) tellFailure();
    } catch (const std::exception&) {
        io_.ShowMessage("Während der Reorganisation trat ein Fehler auf!", mkFehler);
    }
    // Reached after failure as well, because a run that stopped midway may already have changed
    // files that the caches describe.
    io_.InvalidateCaches();
    // The month view shows a year of the list again (its year selector follows the list).
    if (selected_ > 0 && !Quiet) io_.ShownYear = selected_;
    return ok;
}

// The two passes and the final provider save. The first pass has to finish for the whole range
// before the second begins, since an entry found in a late period may be moved into the file of an
// earlier one, which must then be sorted and summed with it.
bool TDataRebuild::runParts(bool resetUsage) {
    io_.ResetEntryCache(true);
    // Entry counts and last serials kept per target file describe the files as they were in an
    // earlier run, so they must not outlive it.
    targets_.clear();
    removed_.clear();
    processedYears_.clear();
    impossibleDates_ = 0;
    cityPlusNotice_ = freeHoursNotice_ = false;
    if (last_ < first_) return true;

    {
        const std::string listPath = io_.UserListPath();
        auto list = io_.OpenDataFile(listPath, TFileIO::Access::ReadWriteCreate);
        if (!list) return false;
        bool complete = false;
        const auto users = io_.ReadRecords<UserRecordSize>(*list, &complete);
        // A partly read user list must stop the run: users missing from it would count as unknown,
        // and the first pass would turn their entries into tombstones.
        if (!complete) return io_.CheckOpenResult(EIO, listPath);
        knownUsers_.assign(1, std::string()); // an entry without a user name counts as known
        for (const auto& u : users) {
            std::string name = bytes::getZBytes(u, userrec::Name, userrec::NameWidth);
            if (!knownUser(name)) knownUsers_.push_back(std::move(name));
        }
    }

    // The first pass: year records and the place of every entry.
    if (view_) view_->SetPass(1);
    for (int i = first_; i <= last_; ++i) {
        const std::int32_t year = years_[static_cast<std::size_t>(i)];
        if (view_) view_->SetYear(std::to_string(year));
        step("Prüfe Jahr(e)...");
        gauge(TFileIO::Percent(i, first_, last_));
        pump();
        if (!checkYearFile(year)) return false;
        for (int p = 1; p <= 12; ++p)
            if (!checkPeriodFile(p, year, resetUsage)) return false;
    }

    // The second pass: sorting, totals, provider usage, files without content.
    if (view_) view_->SetPass(2);
    for (int i = first_; i <= last_; ++i) processedYears_.push_back(years_[static_cast<std::size_t>(i)]);
    // The first pass changed the files on disk, so cached contents are dropped before the second
    // pass reads again.
    io_.InvalidateCaches();
    std::vector<std::string> users;
    io_.GetUserNames(users);
    // AddMonthUsage adds to what is there, so the values of the processed years are cleared first.
    // Without this the same charges would be counted again with each rebuild.
    if (providers_)
        for (int year : processedYears_)
            for (const auto& u : users) providers_->ClearYearValues(year, u);

    for (std::size_t k = 0; k < processedYears_.size(); ++k) {
        const int year = processedYears_[k];
        const int i = first_ + static_cast<int>(k);
        step("Sortiere Daten und bestimme Verbindungsinformationen...");
        if (view_) view_->SetYear(std::to_string(year));
        gauge(TFileIO::Percent(i, first_, last_));
        pump();

        const std::string yearPath = io_.YearFilePath(year);
        std::vector<TUserYearRecord> yearRecords;
        std::error_code ec;
        if (fs::exists(yearPath, ec)) {
            auto yf = io_.OpenDataFile(yearPath, TFileIO::Access::Read);
            if (!yf) return false;
            bool complete = false;
            yearRecords = io_.ReadRecords<UserYearRecordSize>(*yf, &complete);
            if (!complete) return io_.CheckOpenResult(EIO, yearPath);
        }
        // The year record of each user: the first with the name as stored.
        std::vector<std::int64_t> yearIndexOfUser(users.size(), -1);
        // The user names are UTF-8 while the year records hold Windows-1252 bytes, hence the
        // conversion. A user without a record keeps the index -1: his entries are still sorted and
        // numbered, but not summed.
        for (std::size_t u = 0; u < users.size(); ++u) {
            const std::string nameBytes = cp1252::fromUtf8(users[u]);
            for (std::size_t r = 0; r < yearRecords.size(); ++r)
                if (Year(yearRecords[r]).NameBytes() == nameBytes) {
                    yearIndexOfUser[u] = static_cast<std::int64_t>(r);
                    break;
                }
        }
        for (int p = 1; p <= 12; ++p) {
            if (view_) view_->SetMonth(TwoDigitText(p));
            if (p % 3 == 0) pump();
            if (!rebuildPeriod(p, year, users, yearRecords, yearIndexOfUser)) return false;
        }
        // The totals of all twelve periods gather in memory and are written once per year. They
        // start from the zeros that the first pass left in the computed fields.
        if (!yearRecords.empty()) {
            std::string all;
            all.reserve(yearRecords.size() * UserYearRecordSize);
            for (const auto& r : yearRecords) all.append(reinterpret_cast<const char*>(r.data()), r.size());
            // Replaced in one safe write, as in the first pass.
            if (!io_.ReplaceFileOnDisk(yearPath, all)) return failed(yearPath, errno);
            wrote();
        }
        // Runs only after the second pass has written the period files without their tombstones,
        // so a file whose entries were all moved away or dropped is by now small enough to be
        // deleted.
        cleanUpYear(year);
    }
    updateYearList();
    // The provider month costs and free times are the run's last write: a run whose save failed
    // is not done, and its note stays.
    if (providers_) {
        // Tells two failures apart. If the callback ran, its cause was saved at once, since later
        // calls may change errno; if the save was refused before any write, errno itself is used.
        // file begins as Provider.dat and becomes the path actually written.
        bool writing = false;
        errno = 0;
        int cause = 0;
        std::string file = io_.GetDataPath() + "Provider.dat";
        const bool saved = providers_->SaveUserProviders([&](const fs::path& to, paths::FileChange change) {
            writing = true;
            file = to.string();
            errno = 0;
            if (io_.ChangeFileOnDisk(to, change)) return true;
            cause = errno != 0 ? errno : EIO;
            return false;
        });
        // Refused before its write (a folder at its name, a file that does not read): its cause.
        if (!saved) return failed(file, writing ? cause : errno);
        wrote();
    }
    if (!Quiet) showNotices();
    return true;
}

// The wording depends on ChangeAwaitsRebuild: when it is set, the user is also told that his own
// change is already saved.
void TDataRebuild::tellFailure() {
    // Nothing ends: every file the run left is whole, and the note runs it again at the next start.
    std::string text = "Während der Reorganisation trat ein Fehler auf! Die Datei " + failedFile_ +
                       " konnte nicht geschrieben werden: " + paths::writeFailureReason(failedFile_, failure_) + ".\r\r";
    if (io_.ChangeAwaitsRebuild)
        text += "Ihre Änderung ist gespeichert. Der Datenbestand wird beim nächsten Start des Programms fertig "
                "aufgebaut.";
    else
        text += "Der Datenbestand wird beim nächsten Start des Programms fertig aufgebaut.";
    io_.ShowMessage(text, mkFehler, "Fehler beim Speichern");
    ++io_.FailuresTold;
}

// Records the file and cause of a failed write and returns false, so callers can write "return
// failed(...)". A cause of 0 becomes EIO, because Run takes a failure_ other than 0 as the sign
// that there is a write failure to tell.
bool TDataRebuild::failed(const std::string& path, int error) {
    failedFile_ = path;
    failure_ = error != 0 ? error : EIO;
    return false;
}

// Creates a missing or empty year file, then writes it anew with only the hand-set fields. While
// every record belongs to a listed user, the number and order of the records stay as they are.
bool TDataRebuild::checkYearFile(int year) {
    const std::string path = io_.YearFilePath(year);
    std::error_code ec;
    if ((!fs::exists(path, ec) || fs::file_size(path, ec) == 0) &&
        !io_.CreateYearFile(year, "Default", 1, DefaultRights(), ""))
        return false;
    std::vector<TUserYearRecord> records;
    {
        auto f = io_.OpenDataFile(io_.YearFilePath(year), TFileIO::Access::Read);
        if (!f) return false;
        bool complete = false;
        records = io_.ReadRecords<UserYearRecordSize>(*f, &complete);
        if (!complete) return io_.CheckOpenResult(EIO, path);
    }
    step("Überprüfe Nutzerangaben...");
    bool orphan = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i % 200 == 0) {
            gauge(TFileIO::Percent(static_cast<double>(i), 0, static_cast<double>(records.size())));
            pump();
        }
        const std::string name = Year(records[i]).NameBytes();
        // The empty name is in knownUsers_ so that entries without a user survive, but a year
        // record needs an owner. That is why it is tested separately here.
        if (name.empty() || !knownUser(name)) orphan = true;
    }
    std::string out;
    if (!orphan) {
        for (const auto& r : records) {
            const auto kept = keptFields(r);
            out.append(reinterpret_cast<const char*>(kept.data()), kept.size());
        }
    } else {
        // A record of a user missing from the user list: the year file is made anew from the
        // list, and every listed user keeps what was set by hand.
        for (const auto& name : knownUsers_) {
            if (name.empty()) continue;
            TUserYearRecord rec = NewYearRecordRaw(name);
            for (const auto& r : records)
                if (Year(r).NameBytes() == name) {
                    rec = keptFields(r);
                    break;
                }
            out.append(reinterpret_cast<const char*>(rec.data()), rec.size());
        }
    }
    io_.BackupFiles(path);
    if (!io_.ReplaceFileOnDisk(io_.YearFilePath(year), out)) return failed(path, errno);
    wrote();
    return true;
}

// Goes through one period file block by block. Entries of unknown users become tombstones, entries
// of another period are appended to the file of that period, and with resetUsage the utilisation
// and provider fields are tidied. Within a block the order is fixed: append the copies, flush
// them, and only then write the tombstones.
bool TDataRebuild::checkPeriodFile(int period, int year, bool resetUsage) {
    step("Prüfe Monatsverbindungen...");
    if (view_) view_->SetMonth(TwoDigitText(period));
    if (period % 2 == 0) pump();
    const std::string path = io_.PeriodFilePath(period, year);
    std::error_code ec;
    if (!fs::exists(path, ec)) return true;
    std::int32_t filePeriod = 0, fileYear = 0;
    // The file's own period is worked out with the same function as that of each entry, so both
    // sides of the comparison below follow the same period rules.
    io_.GetPeriodOfDate(io_.GetPeriodStartDate(period, year), filePeriod, fileYear);

    auto f = io_.OpenDataFile(path, TFileIO::Access::ReadWrite);
    if (!f) return false;
    bool backedUp = false; // before the first change in place
    const std::int64_t size = f->Size();
    // Division drops a part record at the end: three and a half records count as 3. The tail stays
    // untouched in this pass and disappears when rebuildPeriod writes the file anew.
    const std::int64_t whole = size / ConnectionRecordBytes;

    auto& targets = targets_;
    // Closes the target files on every way out, early returns included. Only the handles go: the
    // counts and serials stay in targets_ for the period files checked later.
    struct CloseTargets {
        std::map<std::string, TargetFile>& t;
        ~CloseTargets() {
            for (auto& entry : t) entry.second.file.reset();
        }
    } closeTargets{targets};
    // Appends a moved entry to the file of its own period unless a copy is there already.
    auto append = [&](TConnectionRecord rec, int ownPeriod, int ownYear) -> bool {
        const std::string targetPath = io_.PeriodFilePath(ownPeriod, ownYear);
        TargetFile& t = targets[targetPath];
        if (!t.file) {
            t.file = io_.OpenDataFile(targetPath, TFileIO::Access::ReadWriteCreate);
            if (!t.file) return false;
        }
        // The target is read once per run, even when its file is reopened for a later period.
        // unclaimed counts its live entries by key, lastSerial holds the highest serial of each
        // user.
        if (!t.loaded) {
            TFileIO::ForEachRecord<ConnectionRecordSize>(*t.file, [&](std::int64_t, const TConnectionRecord& r) {
                auto c = Conn(r);
                if (!c.IsLive()) return true;
                ++t.unclaimed[copyKey(r)];
                auto& last = t.lastSerial[nameBytesOf(r)];
                last = std::max(last, c.Serial());
                return true;
            });
            t.loaded = true;
        }
        auto found = t.unclaimed.find(copyKey(rec));
        // Each copy found can stand for one moved entry only. If the target holds one matching
        // entry and two identical ones arrive, the first is taken as already there and the second
        // is appended, so true duplicates are not lost.
        if (found != t.unclaimed.end() && found->second > 0) {
            --found->second; // the copy of an earlier, stopped run
            return true;
        }
        auto& last = t.lastSerial[nameBytesOf(rec)];
        last = serialAfter(last);
        Conn(rec).SetSerial(last);
        // Rounded down to a whole record: after five records and a torn piece, the position is 5
        // and the new entry overwrites the piece. This keeps the records aligned.
        const std::int64_t at = t.file->Size() / ConnectionRecordBytes;
        if (!t.file->WriteAt(at * ConnectionRecordBytes, rec.data(), rec.size())) {
            const int error = t.file->Error();
            (void)t.file->Truncate(at * ConnectionRecordBytes); // no part of a record stays
            return failed(targetPath, error);
        }
        if (!t.file->Truncate((at + 1) * ConnectionRecordBytes)) return failed(targetPath, errno);
        t.unsynced = true;
        io_.AddYearToList(ownYear);
        wrote();
        return true;
    };

    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(whole, BlockRecords) * ConnectionRecordBytes));
    for (std::int64_t first = 0; first < whole; first += BlockRecords) {
        std::int64_t n = std::min(BlockRecords, whole - first);
        // A short read lowers n to the records that arrived whole, so the loops below never work
        // on stale bytes left in the buffer from the previous block.
        n = static_cast<std::int64_t>(f->ReadSome(first * ConnectionRecordBytes, block.data(), static_cast<std::size_t>(n * ConnectionRecordBytes))) / ConnectionRecordBytes;
        if ((first * ConnectionRecordBytes) % 31850 == 0) {
            gauge(TFileIO::Percent(static_cast<double>(first * ConnectionRecordBytes), 0, static_cast<double>(size)));
            pump();
        }
        // moved is kept apart from changed because the old place of a moved entry may be altered
        // only after its copy has been flushed.
        std::vector<char> changed(static_cast<std::size_t>(n), 0), moved(static_cast<std::size_t>(n), 0);
        for (std::int64_t k = 0; k < n; ++k) {
            TConnectionRecord rec;
            std::copy_n(block.begin() + k * ConnectionRecordBytes, ConnectionRecordBytes, rec.begin());
            auto c = Conn(rec);
            if (!c.IsLive()) continue;
            if (c.BandLabel().find("CityPlus") != std::string::npos ||
                (c.HasFlag(cfCityPlus) && c.CityPlusUnits() > 0))
                cityPlusNotice_ = true;
            if (c.HasFlag(cfProviderCharged) && (c.FreeSecondsThis() > 0 || c.FreeSecondsNext() > 0))
                freeHoursNotice_ = true;

            if (!knownUser(nameBytesOf(rec))) {
                // The entry is only marked dead here, so the file keeps its size and the other
                // records their places. rebuildPeriod leaves dead records out when it writes the
                // file.
                c.MakeTombstone();
                changed[static_cast<std::size_t>(k)] = 1;
            } else if (!IsPlausibleEntryDate(c.Date())) {
                ++impossibleDates_; // no period holds it: left where it is
                continue;
            } else {
                // The changes are made on a copy, which allows the comparison with rec further
                // down: a record that comes out the same is not written back.
                TConnectionRecord fixed = rec;
                auto x = Conn(fixed);
                if (resetUsage) {
                    x.SetUtilisation(0);
                    if (io_.IsUnknownCategory(x.CategoryId())) x.SetCategoryId(0);
                    x.ClearReserved();
                    // Must come before the name is filled in: an entry without provider charge and
                    // units loses its provider here, and the next test then gives it no name.
                    if (x.ProviderCharge() == 0 && x.ProviderUnits() == 0) x.SetProviderIndex(-1);
                    if (x.ProviderIndex() != -1 && x.ProviderName().empty() && providers_)
                        x.SetProviderName(TFileIO::CutString(providers_->GetProviderName(x.ProviderIndex()), 144));
                }
                std::int32_t ownPeriod = 0, ownYear = 0;
                io_.GetPeriodOfDate(c.Date(), ownPeriod, ownYear);
                // The path is compared as well as the period, so an entry is never appended to the
                // very file that is being read.
                if ((ownPeriod != filePeriod || ownYear != fileYear) &&
                    io_.PeriodFilePath(ownPeriod, ownYear) != path) {
                    // The copy carries the reset option's changes, and only those.
                    if (!append(fixed, ownPeriod, ownYear)) return false;
                    moved[static_cast<std::size_t>(k)] = 1;
                    continue;
                }
                if (fixed != rec) {
                    rec = fixed;
                    changed[static_cast<std::size_t>(k)] = 1;
                }
            }
            if (changed[static_cast<std::size_t>(k)]) std::copy_n(rec.begin(), ConnectionRecordBytes, block.begin() + k * ConnectionRecordBytes);
        }
        // The copies are on disk before their old places become tombstones (flushed by the
        // disk's thread while the window goes on).
        std::vector<std::string> unsynced;
        // If the run stops after this flush but before the tombstones, an entry lies in both files
        // and the next run recognises the copy by its key. If it stops earlier, the original is
        // still in place. In neither case is the entry lost.
        for (auto& [targetPath, t] : targets)
            if (t.unsynced) unsynced.push_back(targetPath);
        if (!unsynced.empty()) {
            std::string failedFile;
            if (!io_.FlushOnDisk(unsynced, &failedFile)) return failed(failedFile, errno);
            for (auto& entry : targets) entry.second.unsynced = false;
        }
        for (std::int64_t k = 0; k < n; ++k) {
            if (!moved[static_cast<std::size_t>(k)]) continue;
            TConnectionRecord rec;
            std::copy_n(block.begin() + k * ConnectionRecordBytes, ConnectionRecordBytes, rec.begin());
            Conn(rec).MakeTombstone();
            std::copy_n(rec.begin(), ConnectionRecordBytes, block.begin() + k * ConnectionRecordBytes);
            changed[static_cast<std::size_t>(k)] = 1;
        }
        // Changed records are written back in runs; each record lies whole in one write.
        for (std::int64_t k = 0; k < n;) {
            if (!changed[static_cast<std::size_t>(k)]) {
                ++k;
                continue;
            }
            std::int64_t end = k;
            while (end < n && changed[static_cast<std::size_t>(end)]) ++end;
            // Once per file and before the first write; a backup made later would already hold
            // changed records.
            if (!backedUp) {
                io_.BackupFiles(path);
                backedUp = true;
            }
            if (!f->WriteAt((first + k) * ConnectionRecordBytes, block.data() + k * ConnectionRecordBytes, static_cast<std::size_t>((end - k) * ConnectionRecordBytes)))
                return failed(path, f->Error());
            wrote();
            k = end;
        }
    }
    return true;
}

// Writes one period file anew without dead records, with every listed user's entries sorted and
// numbered, and adds their charges to yearRecords in memory. The caller writes the year records
// once all twelve periods are done.
bool TDataRebuild::rebuildPeriod(int period, int year, const std::vector<std::string>& users,
                                 std::vector<TUserYearRecord>& yearRecords,
                                 std::vector<std::int64_t>& yearIndexOfUser) {
    const std::string path = io_.PeriodFilePath(period, year);
    std::error_code ec;
    if (!fs::exists(path, ec)) return true;
    std::string in;
    {
        auto f = io_.OpenDataFile(path, TFileIO::Access::Read);
        if (!f) return false;
        in.resize(static_cast<std::size_t>(f->Size()));
        // A file that cannot be read whole is left as it is, since writing back a partial content
        // would lose entries. Returning true lets the run go on with the other periods.
        if (f->ReadSome(0, in.data(), in.size()) != in.size()) {
            io_.ShowMessage("Die Datei " + path + " konnte nicht vollständig gelesen werden. Die Einträge wurden nicht "
                            "sortiert.",
                            mkFehler);
            return true;
        }
    }
    const std::int64_t whole = static_cast<std::int64_t>(in.size()) / ConnectionRecordBytes;
    // Maps the stored name bytes to the index in users. emplace keeps the first index when a name
    // occurs twice.
    std::unordered_map<std::string, std::size_t> userOfName;
    for (std::size_t u = 0; u < users.size(); ++u) userOfName.emplace(cp1252::fromUtf8(users[u]), u);

    // Every user's entries are sorted and numbered from 1 after the entries of nobody listed
    // (and those whose date names no day), which keep their order.
    struct Keyed {
        std::string key;
        std::int64_t at;
    };
    std::vector<std::vector<Keyed>> own(users.size());
    std::string out;
    out.reserve(in.size());
    TConnectionRecord rec;
    for (std::int64_t i = 0; i < whole; ++i) {
        std::copy_n(in.data() + i * ConnectionRecordBytes, ConnectionRecordBytes, rec.begin());
        auto c = Conn(rec);
        if (!c.IsLive()) continue;
        auto u = userOfName.find(nameBytesOf(rec));
        if (u == userOfName.end() || !IsPlausibleEntryDate(c.Date())) {
            out.append(in.data() + i * ConnectionRecordBytes, ConnectionRecordBytes);
            continue;
        }
        own[u->second].push_back({io_.EntrySortKey(rec), i});
    }
    std::map<std::tuple<std::size_t, int, int>, double> usage; // (user, period, provider) -> charges
    for (std::size_t u = 0; u < users.size(); ++u) {
        auto& list = own[u];
        // Stable, so entries with equal keys keep their order in the file. A second rebuild of a
        // file already in order then gives the same bytes and needs no write.
        std::stable_sort(list.begin(), list.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        // Serials start at 1 for each user in each period file: if A has three entries and B two,
        // they get 1 to 3 and 1 to 2.
        std::int32_t serial = 0;
        for (const Keyed& k : list) {
            std::copy_n(in.data() + k.at * ConnectionRecordBytes, ConnectionRecordBytes, rec.begin());
            auto c = Conn(rec);
            c.SetSerial(++serial);
            out.append(reinterpret_cast<const char*>(rec.data()), rec.size());
            if (yearIndexOfUser[u] < 0) continue;
            std::int32_t p = 0, y = 0;
            io_.GetPeriodOfDate(c.Date(), p, y);
            // The totals are booked under the period of the entry's date, not under the period
            // argument. An entry whose date falls into another year than the one processed is kept
            // and numbered but not summed here.
            if (y != year || p < 1 || p > 12) continue;
            auto yr = Year(yearRecords[static_cast<std::size_t>(yearIndexOfUser[u])]);
            yr.SetEntryCount(p, yr.EntryCount(p) + 1);
            yr.SetChargeSum(p, yr.ChargeSum(p) + c.Charge());
            // Collected per user, period and provider, so that AddMonthUsage is called once for
            // each combination instead of once per entry.
            usage[{u, p, c.ProviderIndex()}] += c.ProviderCharge();
            // The entries come in rising serial order, so the last one to set this value leaves
            // the highest serial.
            yr.SetLastSerial(p, c.Serial());
            // Only a budget above 0 is tracked. Both kinds of charges use it up: an entry with a
            // charge of 1.20 and a provider charge of 0.30 adds 1.50.
            if (yr.Budget(p) > 0) yr.SetBudgetUsed(p, yr.BudgetUsed(p) + c.Charge() + c.ProviderCharge());
        }
    }
    if (providers_)
        for (const auto& [key, amount] : usage)
            providers_->AddMonthUsage(std::get<1>(key), year, users[std::get<0>(key)], std::get<2>(key), amount);

    // Compares the whole content, so a dropped tombstone, a changed serial, a new order or a cut
    // tail each lead to a write, while an unchanged file is neither backed up nor replaced.
    if (out != in) {
        io_.BackupFiles(io_.YearFilePath(year), path);
        if (!io_.ReplaceFileOnDisk(path, out)) return failed(path, errno);
        wrote();
    }
    return true;
}

void TDataRebuild::cleanUpYear(int year) {
    step("Lösche Dateien ohne Informationsgehalt...");
    // In a data folder that is gone, all twelve period files would look missing, and the year
    // would be taken for empty and struck from the list.
    if (io_.InGoneDataFolder(io_.GetDataPath())) return;
    int deleted = 0;
    for (int p = 1; p <= 12; ++p) {
        gauge(TFileIO::Percent(p, 1, 12));
        pump();
        const std::string path = io_.PeriodFilePath(p, year);
        auto sibling = [&](const char* ext) {
            return io_.DataFilePath(fs::path(path).replace_extension(ext).string());
        };
        std::error_code ec;
        const auto size = fs::exists(path, ec) ? fs::file_size(path, ec) : 0;
        // A period file that does not exist has size 0 here and counts as deleted too. If its size
        // cannot be found out, ec is set and the file stays.
        if (!ec && size < 128) {
            fs::remove(path, ec);
            fs::remove(sibling(".Bak"), ec);
            fs::remove(sibling(".Bld"), ec);
            ++deleted;
        } else {
            fs::remove(sibling(".Bld"), ec);
        }
    }
    // All twelve periods are without content, so the year file goes as well. The year is only
    // remembered here; updateYearList takes it out of the list after the loop over the years.
    if (deleted == 12) {
        std::error_code ec;
        fs::remove(io_.YearFilePath(year), ec);
        removed_.push_back(year);
    }
}

// Takes the emptied years out of the list but always leaves the last remaining one. If the
// selected year is gone, the earliest one left is selected, and Run then makes it the shown year.
void TDataRebuild::updateYearList() {
    if (removed_.empty()) return;
    TYearList& list = io_.YearList;
    for (auto y : removed_)
        if (list.size() > 1) list.Remove(y);
    if (!list.Contains(selected_)) {
        if (list.empty()) list.Add(clock().now().year);
        selected_ = list.Sorted().front();
    }
    if (io_.SaveSettings) io_.SaveSettings();
}

namespace {

fs::path rebuildNote(TFileIO& io) { return io.StateFolder() / "Kalmora.rebuild"; }

// One year per line, for example "1998" and "1999" each followed by a line break. An empty list
// removes the note instead; that it was not there in the first place counts as success.
bool writeRebuildNote(TFileIO& io, const std::vector<std::int32_t>& years) {
    std::string text;
    for (auto y : years) text += std::to_string(y) + "\n";
    std::error_code ec;
    if (years.empty()) return fs::remove(rebuildNote(io), ec) || !ec;
    // On disk before the first write it protects; flushed by the disk's thread.
    return io.ReplaceOwnFileOnDisk(rebuildNote(io), text);
}

} // namespace

fs::path RebuildNoteFile(TFileIO& io) { return rebuildNote(io); }

namespace {

// The years a note's text names; `damaged` when a line is no year.
std::vector<std::int32_t> yearsOfNote(const std::string& text, bool& damaged) {
    // Splits at line breaks; a last line without one counts too. The lines "1998", "abc" and
    // "1999" give both years and set damaged. Empty lines are passed over, but a 0 counts as
    // damage. damaged is only ever set here, so the caller must initialise it.
    std::vector<std::int32_t> years;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(from, end - from);
        const int year = yearOf(line, -1);
        if (year > 0)
            years.push_back(year);
        else if (!line.empty())
            damaged = true;
        from = end + 1;
    }
    return years;
}

} // namespace

// The noted years, sorted and without duplicates. A note that is missing or unreadable gives an
// empty list, and lines that are no year are ignored here; setDamagedRebuildNoteAside deals with
// those.
std::vector<std::int32_t> NotedRebuildYears(TFileIO& io) {
    std::vector<std::int32_t> years;
    std::optional<std::string> text;
    try {
        text = paths::readOwnFile(rebuildNote(io));
    } catch (const std::exception&) {
    }
    if (!text) return years;
    bool damaged = false;
    years = yearsOfNote(*text, damaged);
    std::sort(years.begin(), years.end());
    years.erase(std::unique(years.begin(), years.end()), years.end());
    return years;
}

// Adds the years to those already noted, so the years of an earlier interrupted run are not
// forgotten. Returns false when the note could not be written, and Run then does not start.
bool NoteRebuildYears(TFileIO& io, const std::vector<std::int32_t>& years) {
    std::vector<std::int32_t> all = NotedRebuildYears(io);
    const std::size_t before = all.size();
    for (auto y : years)
        if (std::find(all.begin(), all.end(), y) == all.end()) all.push_back(y);
    // Every year is noted already, so the file can stay as it is.
    if (all.size() == before && before > 0) return true;
    std::sort(all.begin(), all.end());
    try {
        return writeRebuildNote(io, all);
    } catch (const std::exception&) {
        return false; // no state folder
    }
}

// Takes out just the given years and leaves the others noted; when none is left the note is
// removed. A failure is passed over, because a note left standing only means that the rebuild runs
// once more at the next start.
void RebuildYearsDone(TFileIO& io, const std::vector<std::int32_t>& years) {
    std::vector<std::int32_t> left = NotedRebuildYears(io);
    std::erase_if(left, [&](std::int32_t y) { return std::find(years.begin(), years.end(), y) != years.end(); });
    try {
        writeRebuildNote(io, left);
    } catch (const std::exception&) {
    }
}

namespace {

// A note that cannot be read, or holds a line that is no year, is set aside once under a name
// that says so and told; the years it names that could be read stay noted.
void setDamagedRebuildNoteAside(TFileIO& io) {
    fs::path note;
    try {
        note = rebuildNote(io);
    } catch (const std::exception&) {
        return; // no state folder
    }
    std::error_code ec;
    // Only the user's own file: anything else at its name is refused and told as such.
    if (!fs::is_regular_file(fs::symlink_status(note, ec)) || !paths::writeTarget(note)) return;
    const std::optional<std::string> text = paths::readOwnFile(note);
    // errno is saved right after the read, before later calls can overwrite it; the message needs
    // it to explain why the note could not be opened.
    const int readError = errno;
    bool damaged = !text;
    std::vector<std::int32_t> years;
    if (text) years = yearsOfNote(*text, damaged);
    if (!damaged) return;
    const fs::path aside = paths::asidePath(note);
    fs::rename(note, aside, ec);
    if (ec) return;
    // The damaged file has been renamed by now, so this makes a new note that holds only the
    // readable years, and the next start finds nothing damaged.
    if (!years.empty()) writeRebuildNote(io, years);
    if (!io.Services.messages) return;
    io.Services.messages->ProgMsgBox("Die Notiz „" + note.string() + "“ einer unterbrochenen Neuberechnung " +
                       (text ? std::string("ist beschädigt") : paths::openFailureText(note, readError)) +
                       (text ? ". " : " ") + "Sie wurde als „" + aside.string() + "“ beiseitegelegt" +
                       (years.empty() ? std::string(".")
                                      : "; die lesbaren Jahre werden weiter vervollständigt."),
                   "Neuberechnung", mkFehler, mbOK);
}

} // namespace

// Meant for program start: sets a damaged note aside, then rebuilds the years still noted. Returns
// true whenever a run was made, even one that failed; false means there was nothing to rebuild.
// After a failure the years stay noted for the next start.
bool CompleteInterruptedRebuild(TFileIO& io, IRebuildProviders* providers) {
    setDamagedRebuildNoteAside(io);
    const std::vector<std::int32_t> years = NotedRebuildYears(io);
    if (years.empty()) return false;
    TDataRebuild rebuild(io, providers);
    // Suppresses the notices at the end of the run and leaves the shown year alone. Error messages
    // still appear.
    rebuild.Quiet = true;
    if (!rebuild.PrepareYears(years)) {
        RebuildYearsDone(io, years); // none of them has a file any more
        return false;
    }
    // Every noted year with a file lies in the run's range; one without a file has nothing left.
    if (rebuild.Run(false)) RebuildYearsDone(io, years);
    return true;
}

void TDataRebuild::showNotices() {
    if (impossibleDates_ > 0)
        io_.ShowMessage(std::to_string(impossibleDates_) +
                            " Eintrag/Einträge mit ungültigem Datum konnten keiner Abrechnungsperiode zugeordnet "
                            "werden. Sie blieben unverändert an ihrem Platz.",
                        mkWarnung);
    const std::string intro = "Sollten Sie die Abrechnungperioden geändert haben, dann klicken Sie im Menü \"Datei\" "
                              "auf \"Neuberechnung der Verbindungsinformationen\", um ";
    if (cityPlusNotice_) io_.ShowMessage(intro + "den CityPlus - Tarif anzupassen.", mkInformation);
    if (freeHoursNotice_) io_.ShowMessage(intro + "die Freistunden der Provider/Online-Dienste anzupassen.", mkInformation);
}

} // namespace kalmora
