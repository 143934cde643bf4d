#pragma once
// The marked rows of a connection grid (the month view's and the list window's) and their stored
// records: the sums of the marked rows (their seconds, over midnight + 86400, in 64 bits, their
// charges and their utilisation) and the records of the marked-rows printout. A row names its
// entry by the entry number (column 0) and the date (column 1).

#include <cstdint>
#include <string>
#include <vector>

#include "components/TCheckBoxGrid.h"
#include "settings/TelTypes.h"

namespace kalmora {

class TFileIO;

// One marked row and what the store holds for it.
struct MarkedRow {
    enum State {
        Blank,      // column 0 is empty
        BadNumber,  // column 0 holds no entry number
        Missing,    // no stored entry of that number and date
        Found,
    };
    State state = Blank;
    TConnectionRecord record{}; // Found only
};

// The rows `rows.Top` to `rows.Bottom` in order. The store is read once per billing period
// that the rows' dates fall in, whatever the cache setting, so many marked rows cost no more than
// one read of their period.
std::vector<MarkedRow> MarkedRows(TFileIO& files, const std::string& user, const TCheckBoxGrid& grid,
                                  const TGridRect& rows);

struct SelectionSums {
    std::int32_t Rows = 0;      // bottom - top + 1: every marked row, found or not
    std::int64_t Seconds = 0;
    double Cost = 0;            // charge plus provider charge
    std::int64_t UsageSum = 0;  // utilisation percentages
};

SelectionSums SumSelection(TFileIO& files, const std::string& user, const TCheckBoxGrid& grid, const TGridRect& rows);

// The two figures: with `counts` the number of rows and the mean utilisation ("0%" without
// rows), otherwise the duration and the cost text.
struct SelectionFigures {
    std::string Time, Rate;
};
SelectionFigures SelectionTexts(const SelectionSums& sums, bool counts, const TFileIO& files);

} // namespace kalmora
