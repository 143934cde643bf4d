#pragma once
// The sums over the marked rows of a connection grid (the month view's and the list window's):
// the rows marked, their seconds (over midnight + 86400, in 64 bits), their charges and their
// utilisation, read from the stored records by the entry number (column 0) and date (column 1).

#include <cstdint>
#include <string>

#include "components/TCheckBoxGrid.h"

namespace kalmora {

class TFileIO;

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
