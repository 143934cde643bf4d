// Storing a finished connection as one unit that a crash cannot split: the booking journal is
// written, the record stored, the booked values set; the start-up completes a store that a
// crash interrupted (BookingJournal.h).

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

bool TCalcFileIO::StoreWithBookings(const TBookingJournal& journal, TPeriodCounts& counts, TPeriodSums& sums) {
    if (CrashKeeper) {
        CrashKeeper->Hold();
        // While an earlier store's bookings are still open (BookConnection could not set
        // them), their journal stays and this connection is stored without one.
        // Without a journal (a text that cannot be written, a full disk) the store goes on as
        // before: the crash-recovery file alone stands for the connection.
        const std::string text = bookingsPending_ ? std::string() : SerializeBookingJournal(journal);
        if (!text.empty()) paths::writeFileAtomic(BookingJournalFile(), text, 0600);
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
            bookingsPending_ = true;
        }
    }
    return stored;
}

void TCalcFileIO::EndStore(bool stored) {
    if (!CrashKeeper || bookingsPending_) return;
    // The crash-recovery file first: a journal left alone is completed again harmlessly, a
    // crash-recovery file left alone would offer a stored connection once more.
    if (stored) CrashKeeper->Stored();
    OnStoreStep(6);
    std::error_code ec;
    fs::remove(BookingJournalFile(), ec);
}

bool TCalcFileIO::CompleteInterruptedStore() {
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
    std::error_code ec;
    const auto journal = ParseBookingJournal(*text);
    if (!journal) {
        // Written whole or not at all, a journal that does not parse is none of ours; the
        // crash-recovery file stands for the connection.
        fs::remove(file, ec);
        return false;
    }
    const ConnectionValues& v = journal->Values;
    TPeriodCounts counts{};
    TPeriodSums sums{};
    if (!EntryExists(v.userName, v.date, v.start) && !StoreRecord(*journal, counts, sums)) return false;
    ApplyBookings(*journal);
    // A crash between the record and its year summary left the summary behind.
    std::int32_t period = 0, year = 0;
    GetPeriodOfDate(RemoveDateSeparators(v.date), period, year);
    std::int64_t durations = 0, units = 0;
    GetPeriodState(period, year, v.userName, counts, sums, durations, units);
    fs::remove(file, ec);
    // The crash-recovery file may keep an earlier connection that could not be stored (the
    // journal is then a later one's): that one stays to be offered.
    TCrashBuffer crash;
    if (ReadCrashFile(crash) && !EntryExists(crash.UserName(), crash.StartDate(), crash.StartSecond())) return false;
    CrashKeeper->Release();
    return true;
}

} // namespace kalmora
