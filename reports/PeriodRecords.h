#pragma once
// Reading the records of a bill's period from the period files: one billing month, ticked
// billing months of a year, or a range of days. Records are copied by value: nothing keeps a
// pointer into the engine's entry cache.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "reports/BillModel.h"

namespace kalmora {
class TFileIO;
}

namespace kalmora::reports {

inline constexpr const char* AllUsersText = "Alle in Kalmora eingetragenen Nutzer";

struct PeriodRequest {
    enum class Kind { OneMonth, SeveralMonths, DateRange };
    Kind What = Kind::OneMonth;
    // The user list of the window: entry 0 is the all-users entry, then the names.
    std::vector<std::string> Users;
    int UserIndex = 0; // below 1: every user
    // One billing month (also the texts the pages show).
    int Month = 1, Year = 0;
    std::string MonthText, YearText;
    // Several months: ticks of billing months 1..12 and their year.
    std::array<bool, 12> Ticks{};
    int TickYear = 0;
    // A range: the two date texts (day, month, four-digit year with the locale's separator).
    std::string DateFrom, DateTo;
};

// Reads the records; `progress` (optional) gets a text and a percent. Unknown users or
// unreadable files give fewer records, never an error.
PeriodRecords ReadPeriodRecords(TFileIO& io, const PeriodRequest& request,
                                const std::function<void(const std::string&, int)>& progress = {});

// "dd?mm?yyyy" with any one-character separator; false unless it names a real day.
bool ParseDateText(const std::string& text, int& day, int& month, int& year);

} // namespace kalmora::reports
