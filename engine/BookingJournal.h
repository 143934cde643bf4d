#pragma once
// The booking journal "Kalmora.bookings": written beside the crash-recovery file just before a
// finished connection is stored, it holds the record to store and the state that every booking
// of the connection leaves behind (budget use, provider free time and month costs, CityPlus
// balances), each as the value to set, not as an amount to add. Applying it twice gives the
// same result as applying it once.
//
// A program killed after the journal was written loses nothing: the next start stores the
// record unless it is already there and sets every booked value (TCalcFileIO::
// CompleteInterruptedStore). Before the journal is written the crash-recovery file alone
// stands for the connection; once the bookings are done the crash-recovery file goes first,
// then the journal.
//
// The file is an INI document of our own (UTF-8): section "Record" with the connection's
// values, section "Bookings" with the values to set. Numbers are written in the C locale,
// doubles so that they read back to the same bits.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ConnectionRecord.h"

namespace kalmora {

struct TBookingJournal {
    ConnectionValues Values; // the record to store (its date without separators)

    struct BudgetUse {
        std::int32_t Period = 0, Year = 0;
        double Used = 0; // the period's used amount after the connection
    };
    struct FreeTime {
        std::int32_t Period = 0, Year = 0;
        std::int32_t FreeLeft = 0; // the provider's free seconds left after the connection
        std::string Date;          // the day the value belongs to (ddmmyyyy)
    };
    struct MonthCosts {
        std::int32_t Period = 0, Year = 0;
        double Costs = 0; // the provider's month costs after the connection
    };
    struct CityPlus {
        std::int32_t Period = 0, Year = 0;
        std::int32_t Value = 0; // the allowance balance after the connection
    };

    std::optional<BudgetUse> Budget;
    std::int32_t ProviderIndex = -1; // the provider entry of FreeTimes and Month
    std::vector<FreeTime> FreeTimes;
    std::optional<MonthCosts> Month;
    std::vector<CityPlus> CityPlusValues;
    // The run that wrote the journal ended on a data file it could not open before the record
    // was stored (the access error that ends the program): the start that stores it says so.
    // Section "End", which readers without it pass over.
    bool EndedOnAccessError = false;
    // The record is stored: written into the journal, in place, once the record is there and
    // before any of its bookings. From then on the record may be changed, moved or deleted by
    // hand while its bookings are still open, and a completion never stores it a second time.
    // Section "Stored", which readers without it pass over; a journal without it (an older one,
    // or one whose record was not there yet) leaves the completion to find the record itself.
    bool RecordStored = false;
};

// What a store of a connection put in the files: the record's user, date "dd.mm.yyyy", its charge
// and provider charge, and the used budget it booked; for a change of an entry, what the record
// replaced (the old record's date, charge and provider charge).
struct StoredCharges {
    struct Record {
        std::string Date;
        double Charge = 0, ProviderCharge = 0;
    };
    std::string User, Date;
    double Charge = 0, ProviderCharge = 0;
    std::optional<TBookingJournal::BudgetUse> Budget;
    std::optional<Record> Replaced;
};

std::string SerializeBookingJournal(const TBookingJournal& journal);
// Nothing when the text is not a complete journal.
std::optional<TBookingJournal> ParseBookingJournal(std::string_view text);
// "Kalmora.bookings" beside the crash-recovery file; a run that saves into a file of its own has a
// journal of its own beside it (ProtectingFileOf).
std::filesystem::path BookingJournalPath(const std::filesystem::path& crashFile);

} // namespace kalmora
