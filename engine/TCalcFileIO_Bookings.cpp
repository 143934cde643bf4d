// Storing a finished connection as one unit that a crash cannot split: the booking journal is
// written, the record stored, the booked values set; the start-up completes a store that a
// crash interrupted (BookingJournal.h).

#include <cerrno>
#include <exception>
#include <filesystem>

#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "platform/Paths.h"

namespace kalmora {

namespace fs = std::filesystem;

fs::path TCalcFileIO::BookingJournalFile() const {
    return CrashKeeper ? BookingJournalPath(CrashKeeper->File().Path()) : fs::path();
}

void TCalcFileIO::PlanProviderMonthCosts(TBookingJournal& journal) {
    const ConnectionValues& v = journal.Values;
    if (!Providers || v.providerIndex < 0 || ProviderUsage != static_cast<IProviderMonthUsage*>(Providers)) return;
    std::int32_t period = 0, year = 0;
    GetPeriodOfDate(RemoveDateSeparators(v.date), period, year);
    journal.Month = TBookingJournal::MonthCosts{
        period, year, Providers->GetMonthValue(period, year, v.userName, v.providerIndex) + v.providerCharge};
}

bool TCalcFileIO::StoreRecord(const TBookingJournal& journal, TPeriodCounts& counts, TPeriodSums& sums) {
    // The month costs planned are set with the other bookings, not added by AddEntry.
    IProviderMonthUsage* const usage = ProviderUsage;
    if (journal.Month) ProviderUsage = nullptr;
    struct Restore {
        IProviderMonthUsage*& slot;
        IProviderMonthUsage* value;
        ~Restore() { slot = value; }
    } restore{ProviderUsage, usage};
    return AddEntry(journal.Values, counts, sums);
}

void TCalcFileIO::ApplyBookings(const TBookingJournal& j) {
    const std::string& user = j.Values.userName;
    if (Providers && j.ProviderIndex >= 0) {
        for (const auto& f : j.FreeTimes)
            Providers->SetPeriodValue(f.Period, f.Year, user, j.ProviderIndex, f.FreeLeft, f.Date);
    }
    if (Providers && j.Month) {
        const int index = j.Values.providerIndex;
        const double now = Providers->GetMonthValue(j.Month->Period, j.Month->Year, user, index);
        if (now != j.Month->Costs)
            Providers->AddMonthUsage(j.Month->Period, j.Month->Year, user, index, j.Month->Costs - now, true);
    }
    OnStoreStep(3);
    if (j.Budget) SetBudgetUse(user, j.Budget->Period, j.Budget->Year, j.Budget->Used);
    OnStoreStep(4);
    for (const auto& c : j.CityPlusValues) SetCityPlusValue(c.Period, c.Year, user, c.Value);
    OnStoreStep(5);
}

bool TCalcFileIO::WriteBookingJournal(const TBookingJournal& journal) {
    const std::string text = SerializeBookingJournal(journal);
    // A value that would not read back as written gives no journal: the crash-recovery file
    // alone stands for the connection.
    if (text.empty()) return false;
    const bool written = paths::replaceFileAtomic(BookingJournalFile(), [&](int fd) {
        errno = WriteAllAt(fd, text.data(), text.size(), 0);
        return errno == 0;
    });
    if (!written) WriteFailure = errno;
    return written;
}

bool TCalcFileIO::StoreWithBookings(const TBookingJournal& journal, TPeriodCounts& counts, TPeriodSums& sums) {
    // While an earlier store is still open, its journal stays and this connection is stored
    // without one. Without a journal the store goes on as before: the crash-recovery file alone
    // stands for the connection.
    const bool alone = !open_;
    bool written = false;
    if (CrashKeeper) {
        CrashKeeper->Hold();
        if (alone) written = WriteBookingJournal(journal);
    }
    OnStoreStep(1);
    const bool stored = StoreRecord(journal, counts, sums);
    OnStoreStep(2);
    if (stored) {
        try {
            ApplyBookings(journal);
        } catch (const std::exception&) {
            // The record is stored; the journal and the crash-recovery file stay, so that the
            // next store or the next start sets the values.
            if (alone) open_ = OpenStore{journal, written};
        }
    } else if (alone) {
        // The record is kept (its journal, when it could be written, and the crash-recovery file
        // stay) and stored with its true end as soon as a write succeeds again.
        open_ = OpenStore{journal, written};
    }
    return stored;
}

void TCalcFileIO::EndStore(bool stored) {
    if (!CrashKeeper || open_) return;
    // The crash-recovery file first: a journal left alone is completed again harmlessly, a
    // crash-recovery file left alone would offer a stored connection once more.
    if (stored) CrashKeeper->Stored();
    OnStoreStep(6);
    std::error_code ec;
    fs::remove(BookingJournalFile(), ec);
}

bool TCalcFileIO::CompleteJournal(const TBookingJournal& journal) {
    const ConnectionValues& v = journal.Values;
    TPeriodCounts counts{};
    TPeriodSums sums{};
    if (!EntryExists(v.userName, v.date, v.start) && !StoreRecord(journal, counts, sums)) return false;
    ApplyBookings(journal);
    // A crash between the record and its year summary left the summary behind: counted afresh.
    std::int32_t period = 0, year = 0;
    GetPeriodOfDate(RemoveDateSeparators(v.date), period, year);
    std::int64_t durations = 0, units = 0;
    ResetEntryCache(true);
    GetPeriodState(period, year, v.userName, counts, sums, durations, units);
    return true;
}

bool TCalcFileIO::CompleteOpenStore() {
    if (!open_) return true;
    try {
        // A journal that could not be written is written now: from here on it survives the program.
        if (!open_->OnDisk && CrashKeeper) open_->OnDisk = WriteBookingJournal(open_->Journal);
        if (!CompleteJournal(open_->Journal)) return false;
    } catch (const std::exception&) {
        return false;
    }
    open_.reset();
    std::error_code ec;
    if (CrashKeeper) {
        fs::remove(BookingJournalFile(), ec);
        // The crash-recovery file may keep an earlier connection that could not be stored (the
        // journal is then a later one's): that one stays to be offered.
        TCrashBuffer crash;
        if (!ReadCrashFile(crash) || EntryExists(crash.UserName(), crash.StartDate(), crash.StartSecond()))
            CrashKeeper->Release();
    }
    return true;
}

bool TCalcFileIO::CompleteInterruptedStore() {
    CompleteInterruptedSummaries();
    if (!CrashKeeper) return false;
    const fs::path file = BookingJournalFile();
    const auto text = paths::readFile(file);
    if (!text) {
        // No journal: a connection of the crash-recovery file that is stored already (its
        // journal could not be written) is not offered a second time.
        TCrashBuffer crash;
        if (!ReadCrashFile(crash) || !EntryExists(crash.UserName(), crash.StartDate(), crash.StartSecond()))
            return false;
        CrashKeeper->Release();
        return true;
    }
    const auto journal = ParseBookingJournal(*text);
    if (!journal) {
        // Written whole or not at all, a journal that does not parse is none of ours; the
        // crash-recovery file stands for the connection.
        std::error_code ec;
        fs::remove(file, ec);
        return false;
    }
    open_ = OpenStore{*journal, true};
    if (!CompleteOpenStore()) {
        // Not now (a full disk): the journal keeps the connection with its true end, and the
        // crash-recovery file is not offered in its place; the store is completed once a write
        // succeeds again.
        CrashKeeper->KeepForNextStart();
        TellOpenStore();
        return true;
    }
    // The crash-recovery file may keep an earlier connection not yet stored: it is offered.
    return !CrashFileExists();
}

std::string TCalcFileIO::StoreFailureText() const {
    if (WriteFailure == 0 && !Refusal.empty()) return "Der Verbindungseintrag konnte nicht gespeichert werden. " + Refusal;
    if (WriteFailure == 0) return "Der Verbindungseintrag konnte aus irgendeinem Grund nicht gespeichert werden!";
    return "Der Verbindungseintrag konnte nicht gespeichert werden: " + paths::writeFailureReason(WriteFailure) + ".";
}

std::string TCalcFileIO::OpenStoreText() const {
    if (!open_) return {};
    const ConnectionValues& v = open_->Journal.Values;
    return "Die Verbindung vom " + InsertDateSeparators(v.date) + ", " + SecondsToTimeText(true, v.start) +
           " Uhr konnte noch nicht gespeichert werden" +
           (WriteFailure ? ": " + paths::writeFailureReason(WriteFailure) : std::string()) + ".";
}

void TCalcFileIO::TellOpenStore() {
    if (WriteFailure == 0 || !FirstTelling("open store:" + std::to_string(WriteFailure))) return;
    ShowMessage(OpenStoreText() + " Sie bleibt gesichert und wird gespeichert, sobald das Schreiben wieder gelingt.",
                mkFehler, "Fehler beim Speichern");
}

} // namespace kalmora
