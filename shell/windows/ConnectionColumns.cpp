/*
 * Turns a stored column layout into a set-up grid and sorts that grid's rows. Grid column 0 is the
 * entry column and column j shows layout element j - 1, a shift that runs through all the code
 * here. Cells are plain text, so both sorts first derive keys from it: the header sort compares
 * two cells through CompareCells, the menu sort moves rows itself in SortGrid using menuKey.
 * Layout types are clamped into the table's range before they index it, and a width of 0 or less
 * means that the grid chooses the widths.
 */
#include "shell/windows/ConnectionColumns.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <cmath>
#include <variant>

#include "components/TCheckBoxGrid.h"
#include "settings/SettingsTable.h"
#include "settings/THelpToolsClass.h"
#include "settings/TMyTools.h"

namespace kalmora::gridcols {

namespace {

struct TypeInfo {
    const char* caption;
    int dataType;
};
// Indexed by type - 1, so the order is fixed by the type numbers; SampleText and RightAligned use
// the same numbers and have to change along with it.
constexpr TypeInfo kTypeTable[kTypes] = {
    {"Datum", dtDate},       {"Von", dtTime},          {"Bis", dtTime},        {"Verb.dauer", dtTime},
    {"Medium", dtText},      {"Einheiten", dtInteger}, {"Tarifzone", dtText},  {"Tarif", dtText},
    {"Gebühr", dtMoney},     {"Ausnutzung", dtPercent}, {"Providergebühr", dtMoney},
    {"Verbindungsziel", dtText}, {"Kategorie", dtText},
};

int clampType(int type) { return std::clamp(type, 1, kTypes); }

std::string trim(std::string_view s) { return text::trimBlanks(s); }

bool toInt(const std::string& s, std::int64_t& v) { return text::parseInt(s, v); }

// The floating-point value of a text in the program's number format; 0 when it does not convert.
double toFloat(std::string s, const THelpToolsClass& helpers) {
    s = trim(s);
    // The thousand separators must go before the decimal separator becomes a point, or that point
    // could be erased too. With '.' and ',' as separators, "1.234,56" becomes "1234,56" and then
    // "1234.56".
    std::erase(s, helpers.Locale.ThousandSeparator);
    for (char& c : s)
        if (c == helpers.Locale.DecimalSeparator) c = '.';
    std::string_view t = s;
    // std::from_chars does not accept a leading plus sign.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text must be consumed, so "12x" gives 0 and not 12. from_chars also reads "inf"
    // and "nan"; these are turned into 0 so that the keys always have a clear order.
    if (t.empty() || ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) return 0;
    return v;
}

// Reads two characters at a position; -1 marks a text that is too short or not a number, which
// TimeKey checks for.
std::int32_t twoDigits(const std::string& s, std::size_t at) {
    if (at + 2 > s.size()) return -1;
    std::int64_t v = 0;
    if (!toInt(s.substr(at, 2), v)) return -1;
    return static_cast<std::int32_t>(v);
}

int sign(double a, double b) { return a < b ? -1 : (b < a ? 1 : 0); }

// The key of the menu sort.
using SortKey = std::variant<std::string, std::int64_t, double>;

// The kind of key depends on the column alone, not on the cell. This must stay so: comparing two
// variants looks at the held alternative first, and mixed kinds would be ordered by kind instead
// of value.
SortKey menuKey(const TCheckBoxGrid& grid, int col, int row, const TCListColArray& layout,
                const THelpToolsClass& helpers) {
    const std::string& text = grid.Cells(col, row);
    // The date comes first and the neighbouring text breaks ties: "05.03.2024" followed by
    // "14:07:00" gives "2024030514:07:00".
    if (col <= 1) return DateSortKey(text, helpers.Locale.DateSeparator) + grid.Cells(col + 1, row);
    const int type = col - 1 < static_cast<int>(layout.size()) ? layout[static_cast<std::size_t>(col - 1)].Col : 0;
    // The range is tested before DataTypeOf, because that function clamps: type 0, used for a
    // column outside the layout, would otherwise count as type 1, a date. With -1 it is sorted as
    // text.
    switch (type >= 1 && type <= kTypes ? DataTypeOf(type) : -1) {
    case dtTime: return static_cast<std::int64_t>(TimeKey(text));
    case dtInteger:
    case dtPercent: {
        const auto pct = text.find('%');
        std::int64_t v = 0;
        // "85%" is read as 85; a cell that does not convert sorts as 0.
        if (!toInt(pct == std::string::npos ? text : trim(std::string_view(text).substr(0, pct)), v)) v = 0;
        return v;
    }
    case dtMoney: {
        std::string t = text;
        // An amount with a blank loses its currency string before the conversion: "12,50 €"
        // becomes "12,50" and then 12.5.
        if (t.find(' ') != std::string::npos) {
            const auto at = t.find(helpers.Locale.CurrencyString);
            if (at != std::string::npos) t.erase(at, helpers.Locale.CurrencyString.size());
            t = trim(t);
        }
        return toFloat(t, helpers);
    }
    default: return text;
    }
}

} // namespace

std::string SampleText(int type, const THelpToolsClass& helpers) {
    const std::string time = "00" + std::string(1, helpers.Locale.TimeSeparator) + "00" +
                             std::string(1, helpers.Locale.TimeSeparator) + "00";
    switch (clampType(type)) {
    case 1: return "00" + std::string(1, helpers.Locale.DateSeparator) + "00" +
                   std::string(1, helpers.Locale.DateSeparator) + "0000";
    case 2:
    case 3:
    case 4: return time;
    case 6: return "000";
    case 9:
    case 11: return helpers.MoneyToText4(false, 10); // as the period's rows write amounts
    case 10: return "100%";
    default: return ""; // names: their own cells
    }
}

const char* Caption(int type) { return kTypeTable[clampType(type) - 1].caption; }
int DataTypeOf(int type) { return kTypeTable[clampType(type) - 1].dataType; }
bool RightAligned(int type) { return type == 6 || type == 9 || type == 10 || type == 11; }

// The last value, -1, is the width and means automatic. The colour names must be known to
// parseColour, since its results are dereferenced without a test.
TCListColumn DefaultColumn(int type) {
    return TCListColumn{type, *settings::parseColour("clBtnFace"), *settings::parseColour("clWindowText"), *settings::parseColour("clWindow"),
                        *settings::parseColour("clWindowText"), -1};
}

TCListColArray DefaultLayout() {
    TCListColArray layout;
    for (int t = 1; t <= kTypes; ++t) layout.push_back(DefaultColumn(t));
    return layout;
}

// Clamping turns type 0 into 1 and type 99 into 13. Types that occur twice are kept.
void NormalizeLayout(TCListColArray& layout) {
    if (layout.size() < 2) layout = DefaultLayout();
    for (auto& c : layout) c.Col = clampType(c.Col);
}

QColor ColourOf(std::int32_t stored) {
    if (stored < 0 || stored > 0xFFFFFF) return {}; // a system colour: the style's own
    // The lowest byte is red: 0x004080FF gives red 255, green 128 and blue 64.
    return QColor(stored & 0xFF, (stored >> 8) & 0xFF, (stored >> 16) & 0xFF);
}

// The layout itself is normalised, so the caller's copy may change. Captions and samples are set
// before the widths, because automatic sizing measures them.
void SetupGridColumns(TCheckBoxGrid& grid, TCListColArray& layout, const THelpToolsClass& helpers) {
    NormalizeLayout(layout);
    const int count = std::max(static_cast<int>(layout.size()) + 1, 2);
    grid.SetColCount(count);
    grid.SetRowCount(2);
    auto& model = grid.Model();
    model.ClearDataRows();
    grid.SetCells(0, 0, "Eintrag");
    for (int j = 1; j < count; ++j) {
        const TCListColumn& c = layout[static_cast<std::size_t>(j - 1)];
        grid.SetCells(j, 0, Caption(c.Col));
        grid.SetColumnSample(j, SampleText(c.Col, helpers));
        model.SetColumnColors(j, ColourOf(c.BGColor), ColourOf(c.FGColor));
        model.SetColumnAlignment(j, RightAligned(c.Col) ? Qt::AlignRight : Qt::AlignHCenter);
    }
    model.SetColumnAlignment(0, Qt::AlignHCenter);
    // Column 1 is centred whatever its type, overriding what the loop has set.
    model.SetColumnAlignment(1, Qt::AlignHCenter);
    grid.SetColWidths(0, kEntryColumnWidth);
    for (int j = 1; j < count; ++j) {
        const int w = layout[static_cast<std::size_t>(j - 1)].Width;
        // Widths are all or nothing: one automatic column has the whole grid fitted, and widths
        // already set by this loop are replaced.
        if (w <= 0) {
            FitColumnsToContent(grid);
            break;
        }
        grid.SetColWidths(j, w);
    }
}

void TakeColumnWidths(const TCheckBoxGrid& grid, TCListColArray& layout) {
    // The smaller count is used, so a grid and a layout of different lengths are not read past
    // their ends.
    const int count = std::min(grid.ColCount() - 1, static_cast<int>(layout.size()));
    for (int j = 1; j <= count; ++j) layout[static_cast<std::size_t>(j - 1)].Width = grid.ColWidths(j);
}

// Columns are matched by type because their positions may differ between the layouts. If a type
// had width -1 before and was shown at 82, a chosen 82 goes back to -1, while a chosen 120 stays.
// A type absent from before or shown keeps its chosen width.
void KeepAutomaticWidths(TCListColArray& chosen, const TCListColArray& shown, const TCListColArray& before) {
    auto ofType = [](const TCListColArray& layout, int type) -> const TCListColumn* {
        const auto at = std::find_if(layout.begin(), layout.end(), [type](const TCListColumn& c) { return c.Col == type; });
        return at == layout.end() ? nullptr : &*at;
    };
    for (TCListColumn& c : chosen) {
        const TCListColumn* was = ofType(before, c.Col);
        const TCListColumn* seen = ofType(shown, c.Col);
        if (was && seen && was->Width <= 0 && c.Width == seen->Width) c.Width = was->Width;
    }
}

bool AutomaticWidths(const TCListColArray& layout) {
    return std::any_of(layout.begin(), layout.end(), [](const TCListColumn& c) { return c.Width <= 0; });
}

void FitColumnsToContent(TCheckBoxGrid& grid) {
    for (int k = 1; k < grid.ColCount(); ++k) grid.AutoSizeCol(k);
    grid.SetColWidths(0, kEntryColumnWidth);
}

std::string DateSortKey(const std::string& text, char dateSeparator) {
    std::string t = text;
    std::erase(t, dateSeparator);
    // substr throws when it starts beyond the end, so short texts yield empty parts instead:
    // "0503" gives "0305".
    auto part = [&](std::size_t from, std::size_t n) { return from < t.size() ? t.substr(from, n) : std::string(); };
    return part(4, 4) + part(2, 2) + part(0, 2);
}

std::int32_t TimeKey(const std::string& text) {
    if (text.size() < 2) return 0;
    // The seconds are taken from the end of the text, and the length test above keeps size() - 2
    // from wrapping around. "01:02:03" gives 3600 + 120 + 3 = 3723.
    const std::int32_t h = twoDigits(text, 0), m = twoDigits(text, 3), s = twoDigits(text, text.size() - 2);
    if (h < 0 || m < 0 || s < 0) return 0;
    return (h % 256) * 3600 + (m % 256) * 60 + (s % 256);
}

// The form of the text decides, not the column type: a percent sign first, then a blank, then a
// plain number. The menu sort has its own conversion in menuKey, so a change here does not reach
// it.
double NumberKey(const std::string& text, const THelpToolsClass& helpers) {
    const auto pct = text.find('%');
    if (pct != std::string::npos) {
        std::int64_t v = 0;
        return toInt(trim(std::string_view(text).substr(0, pct)), v) ? static_cast<double>(v) : 0;
    }
    const auto blank = text.find(' ');
    if (blank != std::string::npos) {
        // The test for an empty currency string is needed because find would report a match for it
        // in any text.
        if (!helpers.Locale.CurrencyString.empty() && text.find(helpers.Locale.CurrencyString) != std::string::npos)
            return helpers.TextToMoney(text);
        return toFloat(text.substr(0, blank), helpers);
    }
    return toFloat(text, helpers);
}

int CompareCells(int dataType, const std::string& a, const std::string& b, const THelpToolsClass& helpers) {
    switch (dataType) {
    case dtDate: {
        const int c = DateSortKey(a, helpers.Locale.DateSeparator).compare(DateSortKey(b, helpers.Locale.DateSeparator));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case dtTime: return sign(TimeKey(a), TimeKey(b));
    case dtInteger:
    case dtMoney:
    case dtPercent: return sign(NumberKey(a, helpers), NumberKey(b, helpers));
    default: return a < b ? -1 : (b < a ? 1 : 0);
    }
}

// The handlers hold references to the grid, the layout and the helpers, so these must outlive the
// binding. Column 0 and columns beyond the layout count as text, for which the type handed in is
// left as it is.
void BindHeaderSort(TCheckBoxGrid& grid, const TCListColArray& layout, const THelpToolsClass& helpers) {
    auto typeOf = [&layout](int col) {
        if (col < 1 || col - 1 >= static_cast<int>(layout.size())) return dtText;
        return static_cast<DataType>(DataTypeOf(layout[static_cast<std::size_t>(col - 1)].Col));
    };
    grid.OnGetColDataType = [typeOf](int col, TColDataTypes& type, std::string& separator) {
        separator.clear();
        if (typeOf(col) != dtText) type = cdtUser;
    };
    grid.OnGetColSortResult = [&grid, &helpers, typeOf](int c1, int r1, int c2, int r2, int& result) {
        result = CompareCells(typeOf(c1), grid.Cells(c1, r1), grid.Cells(c2, r2), helpers);
    };
}

void SortGrid(TCheckBoxGrid& grid, int col, bool ascending, const TCListColArray& layout,
              const THelpToolsClass& helpers) {
    // The header shows the order the rows now have.
    grid.SetSortMark(col, 0, ascending ? 1 : 2);
    // Fewer than two data rows need no sorting, but the header mark above has already been set.
    if (grid.RowCount() < 3) return;
    auto key = [&](int row) { return menuKey(grid, col, row, layout, helpers); };
    auto& model = grid.Model();
    std::function<void(int, int)> sort = [&](int L, int R) {
        int I = L, J = R;
        // The pivot is a copied key, not a row number, so it stays the same while rows are
        // exchanged. The other keys are read from the grid at each comparison, because the rows
        // move.
        const SortKey pivot = key((L + R) / 2);
        do {
            if (ascending) {
                while (key(I) < pivot) ++I;
                while (pivot < key(J)) --J;
            } else {
                while (key(I) > pivot) ++I;
                while (pivot > key(J)) --J;
            }
            // Rows with keys equal to the pivot stop both scans and are exchanged too, which keeps
            // the scans within bounds and makes the sort unstable. Afterwards J < I, and the parts
            // L..J and I..R are sorted separately.
            if (I <= J) {
                model.ExchangeRows(I, J);
                ++I;
                --J;
            }
        } while (I <= J);
        if (L < J) sort(L, J);
        if (I < R) sort(I, R);
    };
    const bool began = grid.BeginUpdate();
    {
        // The marks and the current cell go with their rows.
        const TCheckBoxGridModel::Reorder reorder(model);
        sort(1, grid.RowCount() - 1);
    }
    // Updating is ended here only if this call began it, so an update block of the caller stays
    // open. The Reorder object has already been destroyed at this point.
    if (began) grid.EndUpdate();
}

} // namespace kalmora::gridcols
