#include "shell/windows/SelectionSums.h"

#include <charconv>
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
        std::erase(serialText, ' ');
        if (serialText.empty()) continue;
        std::int32_t serial = 0;
        auto [p, ec] = std::from_chars(serialText.data(), serialText.data() + serialText.size(), serial);
        if (ec != std::errc() || p != serialText.data() + serialText.size()) {
            row.state = MarkedRow::BadNumber;
            continue;
        }
        row.state = MarkedRow::Missing;
        const std::string& date = grid.Cells(1, r);
        if (date != lastDate || r == rows.Top) {
            lastDate = date;
            files.GetPeriodOfDate(date, lastPeriod.first, lastPeriod.second);
        }
        byPeriod[lastPeriod].emplace_back(static_cast<std::size_t>(r - rows.Top), serial);
    }

    std::vector<TFileRecordClass*> list;
    std::unordered_map<std::int32_t, const TConnectionRecord*> bySerial;
    for (const auto& [period, wanted] : byPeriod) {
        if (!files.GetPeriodEntries(user, period.first, period.second, list)) continue;
        bySerial.clear();
        bySerial.reserve(list.size());
        for (const TFileRecordClass* e : list)
            if (e) bySerial.emplace(Conn(e->record).Serial(), &e->record); // the first of a number counts
        for (const auto& [slot, serial] : wanted) {
            const auto it = bySerial.find(serial);
            if (it == bySerial.end()) continue;
            const int r = rows.Top + static_cast<int>(slot);
            if (Conn(*it->second).Date() != files.RemoveDateSeparators(grid.Cells(1, r))) continue;
            out[slot].state = MarkedRow::Found;
            out[slot].record = *it->second;
        }
    }
    files.ResetEntryCache(false);
    return out;
}

SelectionSums SumSelection(TFileIO& files, const std::string& user, const TCheckBoxGrid& grid, const TGridRect& rows) {
    SelectionSums s;
    s.Rows = rows.Bottom - rows.Top + 1;
    for (const MarkedRow& row : MarkedRows(files, user, grid, rows)) {
        if (row.state == MarkedRow::BadNumber) {
            // A number that does not convert: the sums so far are dropped, the scan goes on.
            s.Seconds = 0;
            s.Cost = 0;
            s.UsageSum = 0;
            continue;
        }
        if (row.state != MarkedRow::Found) continue;
        const auto c = Conn(row.record);
        s.Seconds += c.Duration();
        s.Cost += c.Charge() + c.ProviderCharge();
        s.UsageSum += c.Utilisation();
    }
    return s;
}

SelectionFigures SelectionTexts(const SelectionSums& sums, bool counts, const TFileIO& files) {
    if (counts)
        return {std::to_string(sums.Rows), sums.Rows > 0 ? std::to_string(sums.UsageSum / sums.Rows) + "%" : "0%"};
    return {files.DurationText(sums.Seconds), files.SumText(sums.Cost)};
}

} // namespace kalmora
