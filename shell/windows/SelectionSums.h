#pragma once
// The marked rows of a connection grid (the month view's and the list window's) and their stored
// records: the sums of the marked rows (their seconds, over midnight + 86400, in 64 bits, their
// charges and their utilisation) and the records of the marked-rows printout. A row names its
// entry by the entry number (column 0) and the date (column 1).

#include <cstdint>
#include <memory>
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

// The sums of the rows counted over them all. A row whose column 0 holds no entry number drops
// the sums of the rows above it. The charges are summed in whole 10^-9 €, so that any order of
// adding and taking away gives the same sum.
SelectionSums SumSelection(TFileIO& files, const std::string& user, const TCheckBoxGrid& grid, const TGridRect& rows);

// The same sums kept while the marking of one grid moves: each row's stored figures are looked
// up once while the grid's rows stay as they are (one read of their periods), and a move adds
// the rows that come in and takes away the rows that go. Extending a marking of any size by a
// row costs that row; a jump costs at most the rows then marked.
class RunningSelectionSums {
public:
    explicit RunningSelectionSums(const TCheckBoxGrid& grid);
    ~RunningSelectionSums();
    RunningSelectionSums(const RunningSelectionSums&) = delete;
    RunningSelectionSums& operator=(const RunningSelectionSums&) = delete;

    // The sums of the grid's `rows` for `user`: SumSelection's. Every row is looked up anew
    // after a change of the grid's rows (loaded, sorted, a cell written).
    const SelectionSums& Follow(TFileIO& files, const std::string& user, const TGridRect& rows);

private:
    struct Figures {
        std::int64_t Seconds = 0, CostUnits = 0, Usage = 0;
    };
    void lookUp(TFileIO& files, const std::string& user);
    void add(int row, int sign); // the row's figures into the totals (sign 1) or out (-1)

    const TCheckBoxGrid& grid_;
    std::unique_ptr<QObject> watch_; // the grid's signals, for as long as this lives
    bool stale_ = true;
    std::string user_;
    std::vector<Figures> figures_; // per data row: grid row r at r - 1
    std::vector<int> unnumbered_;  // the grid rows without an entry number, ascending
    int from_ = 1, to_ = 0;        // the grid rows counted now; from_ > to_: none
    Figures total_;
    SelectionSums sums_;
};

// The two figures: with `counts` the number of rows and the mean utilisation ("0%" without
// rows), otherwise the duration and the cost text.
struct SelectionFigures {
    std::string Time, Rate;
};
SelectionFigures SelectionTexts(const SelectionSums& sums, bool counts, const TFileIO& files);

} // namespace kalmora
