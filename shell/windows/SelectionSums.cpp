/*
 * Adds up duration, cost and utilisation of the connections behind marked grid rows. MarkedRows
 * finds the stored record for each row, and SumSelection adds those records in one pass.
 * RunningSelectionSums instead looks the whole grid up once, keeps the figures per row and, as the
 * marking moves, adds or removes only the rows that differ. Both ways drop what lies above a row
 * with an unreadable number and sum costs as integers, so they agree. SelectionTexts turns the
 * sums into the two texts to show.
 */
#include "shell/windows/SelectionSums.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <utility>

#include "engine/ConnectionRecord.h"
#include "engine/TFileIO.h"

namespace kalmora {

std::vector<MarkedRow> MarkedRows(TFileIO& files, const std::string& user, const TCheckBoxGrid& grid,
                                  const TGridRect& rows) {
    std::vector<MarkedRow> out;
    if (rows.Bottom < rows.Top) return out;
    out.resize(static_cast<std::size_t>(rows.Bottom - rows.Top + 1));
    // The rows to look up, by billing period: (row slot, entry number).
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::pair<std::size_t, std::int32_t>>> byPeriod;
    std::string lastDate;
    std::pair<std::int32_t, std::int32_t> lastPeriod{0, 0};
    for (int r = rows.Top; r <= rows.Bottom; ++r) {
        MarkedRow& row = out[static_cast<std::size_t>(r - rows.Top)];
        std::string serialText = grid.Cells(0, r);
        // Blanks within the number are dropped too, so "1 234" reads as 1234. A row without a
        // number keeps its initial state and is not looked up.
        std::erase(serialText, ' ');
        if (serialText.empty()) continue;
        std::int32_t serial = 0;
        auto [p, ec] = std::from_chars(serialText.data(), serialText.data() + serialText.size(), serial);
        // The conversion stops at the first character that does not fit, so the end is checked as
        // well: "12a" is refused, and so is a number too large for 32 bits.
        if (ec != std::errc() || p != serialText.data() + serialText.size()) {
            row.state = MarkedRow::BadNumber;
            continue;
        }
        // Holds until the second pass finds the record; each `continue` there leaves the row as
        // missing.
        row.state = MarkedRow::Missing;
        const std::string& date = grid.Cells(1, r);
        // Neighbouring rows with the same date share one period lookup. The first row always asks,
        // since an empty date would equal the initial lastDate.
        if (date != lastDate || r == rows.Top) {
            lastDate = date;
            files.GetPeriodOfDate(date, lastPeriod.first, lastPeriod.second);
        }
        byPeriod[lastPeriod].emplace_back(static_cast<std::size_t>(r - rows.Top), serial);
    }

    std::vector<TFileRecordClass*> list;
    std::unordered_map<std::int32_t, const TConnectionRecord*> bySerial;
    for (const auto& [period, wanted] : byPeriod) {
        // Each period is fetched once, however many marked rows fall into it.
        if (!files.GetPeriodEntries(user, period.first, period.second, list)) continue;
        bySerial.clear();
        bySerial.reserve(list.size());
        for (const TFileRecordClass* e : list)
            if (e) bySerial.emplace(Conn(e->record).Serial(), &e->record); // the first of a number counts
        for (const auto& [slot, serial] : wanted) {
            const auto it = bySerial.find(serial);
            if (it == bySerial.end()) continue;
            const int r = rows.Top + static_cast<int>(slot);
            // The entry number alone is not enough: the record must also bear the row's date,
            // compared without separators.
            if (Conn(*it->second).Date() != files.RemoveDateSeparators(grid.Cells(1, r))) continue;
            out[slot].state = MarkedRow::Found;
            out[slot].record = *it->second;
        }
    }
    // Comes last because the loop above reads through pointers into the fetched entries; the
    // results are copies by now.
    files.ResetEntryCache(false);
    return out;
}

namespace {

// Charges in whole 10^-9 €: integers add up alike in any order.
constexpr double kCostUnitsPerEuro = 1e9;

std::int64_t costUnits(double amount) {
    // 0.1 and 0.2 become 100000000 and 200000000 and add up to exactly 300000000, which doubles
    // would miss. The limit of 9e18 keeps the cast within 64 bits.
    const double units = std::round(amount * kCostUnitsPerEuro);
    // A record's charges are finite (a load drops the others); far beyond any bill: none.
    return std::isfinite(units) && std::fabs(units) < 9e18 ? static_cast<std::int64_t>(units) : 0;
}

} // namespace

SelectionSums SumSelection(TFileIO& files, const std::string& user, const TCheckBoxGrid& grid, const TGridRect& rows) {
    SelectionSums s;
    // Counts each marked row, also those without a record or number, and is not reset below. Rows
    // of 60 seconds, a bad number and 30 seconds give 30 seconds and 3 rows.
    s.Rows = rows.Bottom - rows.Top + 1;
    std::int64_t cost = 0;
    for (const MarkedRow& row : MarkedRows(files, user, grid, rows)) {
        if (row.state == MarkedRow::BadNumber) {
            // A number that does not convert: the sums so far are dropped, the scan goes on.
            s.Seconds = 0;
            cost = 0;
            s.UsageSum = 0;
            continue;
        }
        if (row.state != MarkedRow::Found) continue;
        const auto c = Conn(row.record);
        s.Seconds += c.Duration();
        cost += costUnits(c.Charge() + c.ProviderCharge());
        s.UsageSum += c.Utilisation();
    }
    s.Cost = static_cast<double>(cost) / kCostUnitsPerEuro;
    return s;
}

RunningSelectionSums::RunningSelectionSums(const TCheckBoxGrid& grid) : grid_(grid), watch_(std::make_unique<QObject>()) {
    const TCheckBoxGridModel* model = &grid.Model();
    // The signals only set a flag; the lookup waits for the next Follow, so a burst of changes
    // costs one. The connections end with watch_, their context object.
    auto forget = [this] { stale_ = true; };
    QObject::connect(model, &QAbstractItemModel::modelReset, watch_.get(), forget);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, watch_.get(), forget);
    QObject::connect(model, &QAbstractItemModel::dataChanged, watch_.get(), forget);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, watch_.get(), forget);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, watch_.get(), forget);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, watch_.get(), forget);
}

RunningSelectionSums::~RunningSelectionSums() = default;

void RunningSelectionSums::lookUp(TFileIO& files, const std::string& user) {
    // Row 0 is the heading, so grid row r has its figures at index r - 1.
    const int rows = grid_.RowCount() - 1;
    figures_.assign(static_cast<std::size_t>(std::max(rows, 0)), Figures{});
    unnumbered_.clear();
    if (rows > 0) {
        const std::vector<MarkedRow> found = MarkedRows(files, user, grid_, TGridRect{0, 1, 0, rows});
        for (std::size_t i = 0; i < found.size(); ++i) {
            // Filled in ascending order, which the binary search in Follow relies on.
            if (found[i].state == MarkedRow::BadNumber) unnumbered_.push_back(static_cast<int>(i) + 1);
            if (found[i].state != MarkedRow::Found) continue;
            const auto c = Conn(found[i].record);
            figures_[i] = {c.Duration(), costUnits(c.Charge() + c.ProviderCharge()), c.Utilisation()};
        }
    }
    stale_ = false;
    user_ = user;
    // From 1 to 0 is the empty range: nothing is in total_ yet, and the next Follow counts afresh.
    from_ = 1;
    to_ = 0;
    total_ = {};
}

void RunningSelectionSums::add(int row, int sign) {
    const Figures& f = figures_[static_cast<std::size_t>(row - 1)];
    total_.Seconds += sign * f.Seconds;
    total_.CostUnits += sign * f.CostUnits;
    total_.Usage += sign * f.Usage;
}

const SelectionSums& RunningSelectionSums::Follow(TFileIO& files, const std::string& user, const TGridRect& rows) {
    const int count = grid_.RowCount() - 1;
    if (stale_ || user != user_ || static_cast<int>(figures_.size()) != std::max(count, 0)) lookUp(files, user);
    // The rows that count: those below the last one without an entry number.
    int from = std::max(rows.Top, 1), to = std::min(rows.Bottom, count);
    // With unnumbered rows 3 and 8 and a marking from 2 to 10, counting starts at 9. With a
    // marking from 2 to 8 it would start behind the end, which becomes the empty range.
    const auto after = std::upper_bound(unnumbered_.begin(), unnumbered_.end(), to);
    if (after != unnumbered_.begin() && *std::prev(after) >= from) from = *std::prev(after) + 1;
    if (from > to) from = 1, to = 0;
    const bool overlap = from <= to && from_ <= to_ && from <= to_ && from_ <= to;
    // Going from 5-20 to 6-22 takes 3 steps against 17 rows, so the total is adjusted. Going from
    // 1-100 to 95-100 would take 94 steps against 6 rows, so those are counted anew.
    const std::int64_t steps = overlap ? std::int64_t{std::abs(from - from_)} + std::abs(to - to_) : 0;
    if (!overlap || steps > std::int64_t{to} - from + 1) {
        // A jump: the rows now marked, counted afresh.
        total_ = {};
        for (int r = from; r <= to; ++r) add(r, +1);
    } else {
        while (from_ < from) add(from_++, -1);
        while (from_ > from) add(--from_, +1);
        while (to_ > to) add(to_--, -1);
        while (to_ < to) add(++to_, +1);
    }
    from_ = from;
    to_ = to;
    // The whole marking counts here, as in SumSelection, not just the rows that were summed.
    sums_.Rows = rows.Bottom - rows.Top + 1;
    sums_.Seconds = total_.Seconds;
    sums_.Cost = static_cast<double>(total_.CostUnits) / kCostUnitsPerEuro;
    sums_.UsageSum = total_.Usage;
    return sums_;
}

SelectionFigures SelectionTexts(const SelectionSums& sums, bool counts, const TFileIO& files) {
    // The average is over all marked rows, so those without a record lower it; an empty marking
    // must not divide by zero.
    if (counts)
        return {std::to_string(sums.Rows), sums.Rows > 0 ? std::to_string(sums.UsageSum / sums.Rows) + "%" : "0%"};
    return {files.DurationText(sums.Seconds), files.SumText(sums.Cost)};
}

} // namespace kalmora
