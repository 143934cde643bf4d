/*
 * Looks up the stored connection behind each marked grid row, adds the figures up and turns the
 * sums into two display texts. A row without a number or stored record adds nothing, yet still
 * counts in Rows.
 */
#include "shell/SelectionSums.h"

#include <charconv>

#include "engine/ConnectionRecord.h"
#include "engine/TFileIO.h"

namespace kalmora {

SelectionSums SumSelection(TFileIO& files, const std::string& user, const TCheckBoxGrid& grid, const TGridRect& rows) {
    SelectionSums s;
    // Bottom is inclusive: Top 2 and Bottom 4 make 3 rows.
    s.Rows = rows.Bottom - rows.Top + 1;
    for (int r = rows.Top; r <= rows.Bottom; ++r) {
        std::string serialText = grid.Cells(0, r);
        std::erase(serialText, ' ');
        if (serialText.empty()) continue;
        std::int32_t serial = 0;
        auto [p, ec] = std::from_chars(serialText.data(), serialText.data() + serialText.size(), serial);
        // The parse must reach the end of the text, so "12a" is rejected although it starts with a
        // number.
        if (ec != std::errc() || p != serialText.data() + serialText.size()) {
            // A number that does not convert: the sums so far are dropped, the scan goes on.
            s.Seconds = 0;
            s.Cost = 0;
            s.UsageSum = 0;
            continue;
        }
        TConnectionRecord record{};
        if (!files.GetEntry(user, grid.Cells(1, r), serial, record)) continue;
        const auto c = Conn(record);
        s.Seconds += c.Duration();
        s.Cost += c.Charge() + c.ProviderCharge();
        s.UsageSum += c.Utilisation();
    }
    return s;
}

// The mean is a whole-number division: 200 over 3 rows gives "66%".
SelectionFigures SelectionTexts(const SelectionSums& sums, bool counts, const TFileIO& files) {
    if (counts)
        return {std::to_string(sums.Rows), sums.Rows > 0 ? std::to_string(sums.UsageSum / sums.Rows) + "%" : "0%"};
    return {files.DurationText(sums.Seconds), files.CostText(sums.Cost)};
}

} // namespace kalmora
