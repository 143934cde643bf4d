#pragma once
// The data rebuild: checks and reorganises the stored connections of one or more billing years.
//
// The first pass checks every year-summary record against the user list (an orphan record is
// dropped, the fields the user set by hand are kept for every listed user) and zeroes the
// counters; then every period file is walked: entries of users no longer in the list become
// tombstones, an entry dated into another billing period moves to that period's file, and the
// reset option cleans the fields it names (in place and in a moved copy alike; without it a
// moved entry keeps every byte). The second pass sorts and renumbers every period file, recounts
// the year summaries and the provider usage, and deletes files without content and empty years.
// Every year file is replaced in one safe write (a temporary file renamed over it).
//
// A rebuild stopped at any point and run again loses no entry and counts none twice: an entry
// is tombstoned in its old file only after its copy is on disk in the new one, and a copy that
// is already there (the same bytes apart from the serial) is not appended a second time. Before
// its first write the run notes the years it rebuilds in "Kalmora.rebuild" in the state folder
// (a change of an entry's date into another billing period notes them before it rewrites the
// entry); the note goes once every one of them is rebuilt, and the next start completes a run
// that a kill or a failed write stopped (CompleteInterruptedRebuild).
//
// It runs without a window: step texts and the gauge go through IProgress (the engine's, or the
// progress dialog's, which also lets the event loop run between files), the labels of the
// progress dialog through IRebuildView. The run holds the file layer's Walk: work that reaches
// the stored connections from a timer or an answer meanwhile waits until it has ended.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/TFileIO.h"

namespace kalmora {

class TProviderClass;

// What the rebuild needs of the provider tariffs.
class IRebuildProviders {
public:
    virtual ~IRebuildProviders() = default;
    // Clears the user's provider usage of a year for all providers.
    virtual void ClearYearValues(int year, const std::string& user) = 0;
    // Books a provider charge into the usage of a month (not saved).
    virtual void AddMonthUsage(int period, int year, const std::string& user, int providerIndex, double amount) = 0;
    virtual std::string GetProviderName(int providerIndex) const = 0;
    // Writes the provider usage through `write` (the file layer's replacement of a whole file);
    // false when it was not written.
    virtual bool SaveUserProviders(const IProviderMonthUsage::FileWriter& write) = 0;
};

// The provider tariffs of the running program behind IRebuildProviders.
class ProviderRebuildAdapter final : public IRebuildProviders {
public:
    explicit ProviderRebuildAdapter(TProviderClass& p) : p_(p) {}
    void ClearYearValues(int year, const std::string& user) override;
    void AddMonthUsage(int period, int year, const std::string& user, int providerIndex, double amount) override;
    std::string GetProviderName(int providerIndex) const override;
    bool SaveUserProviders(const IProviderMonthUsage::FileWriter& write) override;

private:
    TProviderClass& p_;
};

// The labels of the progress dialog.
class IRebuildView {
public:
    virtual ~IRebuildView() = default;
    virtual void SetPass(int pass) = 0;                  // "Teil:"
    virtual void SetYear(const std::string& year) = 0;   // "Jahr:"
    virtual void SetMonth(const std::string& month) = 0; // "Monat:", two digits
};

class TDataRebuild {
public:
    // Year modes of the request.
    enum YearMode { CurrentYear = 0, CurrentAndPrevious = 1, AllYears = 2 };

    // `progress` replaces the engine's progress display (the dialog's own labels and gauge).
    TDataRebuild(TFileIO& io, IRebuildProviders* providers = nullptr, IRebuildView* view = nullptr,
                 IProgress* progress = nullptr);
    ~TDataRebuild();

    // Showing the dialog: collects the years of the year-summary files of the data folder into
    // the program's year list (sorted and saved when their number changed) and picks the years to
    // process for the mode around `selectedYear` (the year selector's year). False when there is
    // no year at all.
    bool Prepare(int yearMode, std::int32_t selectedYear);

    // The run. Messages, notices and the error message are shown; false when it stopped early.
    // Afterwards the engine's shown year is SelectedYear.
    bool Run(bool resetUsage);

    // Like Prepare, for the years of an interrupted run: every year of the list from the first
    // to the last of `years`. False when none of them is in the list.
    bool PrepareYears(const std::vector<std::int32_t>& years);
    // A run that completes an interrupted one: no notices (its own run told them), and the
    // engine's shown year stays.
    bool Quiet = false;

    // The years Prepare chose, ascending.
    std::vector<std::int32_t> YearsToProcess() const;
    // The year selector's year after the run (the first year when the selected one went away).
    std::int32_t SelectedYear() const { return selected_; }
    // Years whose files were all empty; they left the year list unless they were its last.
    const std::vector<std::int32_t>& RemovedYears() const { return removed_; }
    // Live entries whose date names no calendar day: left in place and counted.
    int ImpossibleDates() const { return impossibleDates_; }
    bool CityPlusNotice() const { return cityPlusNotice_; }
    bool FreeHoursNotice() const { return freeHoursNotice_; }

    // Called after every write to a data file (tests stop the run there).
    std::function<void()> AfterWrite;

    // "USR" + year + ".dat" in the data folder.
    std::string YearFileName(std::int32_t year) const;
    // A number as text, a single digit with a leading "0".
    static std::string TwoDigitText(int n);

private:
    // A period file that receives moved entries: the copies found there when it was first
    // opened in this run (which a stopped run may have appended) and are not yet matched, and
    // the highest serial of each user. Kept for the whole run, so that a copy appended in this
    // run is never taken for the copy of another entry.
    struct TargetFile {
        std::unique_ptr<TFileIO::DataFile> file; // open while one period file is checked
        bool loaded = false, unsynced = false;
        std::unordered_map<std::string, int> unclaimed;
        std::map<std::string, std::int32_t> lastSerial;
    };
    bool runParts(bool resetUsage);
    bool checkYearFile(int year);
    bool checkPeriodFile(int period, int year, bool resetUsage);
    bool rebuildPeriod(int period, int year, const std::vector<std::string>& users,
                       std::vector<TUserYearRecord>& yearRecords, std::vector<std::int64_t>& yearIndexOfUser);
    void cleanUpYear(int year);
    void updateYearList();
    void showNotices();
    // A write of the run failed (or a file it writes refused its write): the file and the cause
    // (an errno) are kept for the message, and the run stops. Always false.
    bool failed(const std::string& path, int error);
    // Tells the failure kept by `failed`: its file and cause, and that the next start completes
    // the run (its note stays). Nothing ends.
    void tellFailure();
    bool knownUser(const std::string& nameBytes) const;
    void wrote();
    void step(const std::string& text);
    void gauge(int percent);
    void pump();

    TFileIO& io_;
    IRebuildProviders* providers_;
    IRebuildView* view_;
    IProgress* progress_;
    std::map<std::string, TargetFile> targets_;
    std::vector<std::string> knownUsers_; // name bytes as stored, without repetitions
    std::vector<std::int32_t> years_; // the year selector's items, ascending
    int first_ = 0, last_ = -1;
    std::int32_t selected_ = 0;
    std::vector<std::int32_t> removed_;
    std::vector<int> processedYears_;
    int impossibleDates_ = 0;
    bool cityPlusNotice_ = false, freeHoursNotice_ = false;
    std::string failedFile_;
    int failure_ = 0;
};

// The note of the years a rebuild has to go through ("Kalmora.rebuild" in the state folder).
// Noting adds the years to those noted already; the note is on disk when this returns true.
bool NoteRebuildYears(TFileIO& io, const std::vector<std::int32_t>& years);
// The years noted, ascending; empty without a note.
// The note of a rebuild under way: "Kalmora.rebuild" in the state folder.
std::filesystem::path RebuildNoteFile(TFileIO& io);
std::vector<std::int32_t> NotedRebuildYears(TFileIO& io);
// The years rebuilt leave the note; the note goes with its last year.
void RebuildYearsDone(TFileIO& io, const std::vector<std::int32_t>& years);
// Start-up: a rebuild that was stopped (a kill, a power cut, a write that failed) is run again
// over the years it noted. True when one ran.
bool CompleteInterruptedRebuild(TFileIO& io, IRebuildProviders* providers);

} // namespace kalmora
