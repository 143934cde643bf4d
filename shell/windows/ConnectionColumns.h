#pragma once
// The columns of the connection grids (the month view's and the list window's): the thirteen
// column types with captions and data types, the layout the settings keep, the set-up of a grid
// from it, the comparison of the header sort and the menu sort by connection date.

#include <cstdint>
#include <string>
#include <string_view>

#include <QColor>

#include "settings/TIniEntries.h"

namespace kalmora {

class TCheckBoxGrid;
class THelpToolsClass;

namespace gridcols {

enum DataType : int { dtText = 0, dtDate = 1, dtTime = 2, dtInteger = 3, dtMoney = 4, dtPercent = 5 };

inline constexpr int kTypes = 13;
inline constexpr int kEntryColumnWidth = 65;

// The caption and data type of a column type 1..13 (clamped).
const char* Caption(int type);
int DataTypeOf(int type);
// Right-aligned types: 6, 9, 10 and 11; all others centred.
bool RightAligned(int type);

// A column of type `type` with the default colours and automatic width.
TCListColumn DefaultColumn(int type);
// The thirteen types in order.
TCListColArray DefaultLayout();
// Fewer than 2 elements: the default layout; every type clamped into 1..13 (stored back).
void NormalizeLayout(TCListColArray& layout);

// A grid colour from a stored colour (0x00BBGGRR); a system colour gives none (the style's).
QColor ColourOf(std::int32_t stored);

// The widths of the grid's columns (1 onwards, one per layout entry) back into the layout: the
// widths the user dragged, before the layout is saved or edited.
void TakeColumnWidths(const TCheckBoxGrid& grid, TCListColArray& layout);
// Gives the grid back the widths it chose itself: each column of `chosen` whose type was sized
// automatically in `before` and whose width is still the one `shown` had for that type.
void KeepAutomaticWidths(TCListColArray& chosen, const TCListColArray& shown, const TCListColArray& before);
// A text the cells of a column type typically hold, in the program's formats ("00.00.0000",
// "10,0000 €"); empty for the types that hold names.
std::string SampleText(int type, const THelpToolsClass& helpers);
// Columns, captions, alignment, colours and widths of a grid from a layout (normalised first);
// each column measures its type's sample text when it sizes itself.
void SetupGridColumns(TCheckBoxGrid& grid, TCListColArray& layout, const THelpToolsClass& helpers);
// Whether the layout leaves the widths to the grid (some width is 0 or less).
bool AutomaticWidths(const TCListColArray& layout);
// Every data column as wide as its header, its sample and its cells need; the entry column 65.
void FitColumnsToContent(TCheckBoxGrid& grid);

// ---- Keys ----------------------------------------------------------------------------------
// "DD.MM.YYYY" -> "YYYYMMDD" (the date separator removed first).
std::string DateSortKey(const std::string& text, char dateSeparator);
// hh:mm:ss -> seconds; each of the three numbers taken modulo 256; 0 when it does not convert.
std::int32_t TimeKey(const std::string& text);
// The header sort's number of an integer, money or percent cell; 0 when it does not convert.
double NumberKey(const std::string& text, const THelpToolsClass& helpers);
// -1, 0 or 1 for two cells of a column of data type `dataType` (the header sort).
int CompareCells(int dataType, const std::string& a, const std::string& b, const THelpToolsClass& helpers);

// Binds the grid's data-type and sort-result events to the layout (read at each sort).
void BindHeaderSort(TCheckBoxGrid& grid, const TCListColArray& layout, const THelpToolsClass& helpers);

// The menu sort: rows 1.. by column `col` (0 or 1: the date key followed by the next column's
// text), in the given direction, by the nested quicksort (not stable); the column's header takes
// the sort mark of that direction, the marks and the current cell go with their rows.
void SortGrid(TCheckBoxGrid& grid, int col, bool ascending, const TCListColArray& layout,
              const THelpToolsClass& helpers);

} // namespace gridcols
} // namespace kalmora
