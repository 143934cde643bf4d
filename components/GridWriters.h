#pragma once
// The outputs of a grid: the text form (each cell followed by a TAB, each row ended by CR LF),
// the HTML table of the whole grid and the line list of the office exports. Plain functions over
// the grid's cells, so that every window with a grid (and the exports) writes the same forms.

#include <string>
#include <vector>

#include "components/TCheckBoxGrid.h"

namespace kalmora {

// Rows top..bottom, columns left..right (grid coordinates, row 0 the header); every cell
// followed by one TAB, every row by CR LF. The texts as they stand (UTF-8).
std::string GridText(const TCheckBoxGridModel& grid, const TGridRect& range);
std::string GridTextAll(const TCheckBoxGridModel& grid);

// One HTML table over the whole grid: the header row as header cells, every other row as data
// cells, each with its column's alignment and its colours where it has any. Cell texts are
// escaped. A complete document with a UTF-8 charset.
std::string GridHtml(const TCheckBoxGridModel& grid);

// The office export: one line per row, cells joined by TAB (no trailing TAB). `all`: every row
// from the header with every column; otherwise the header over the range's columns, then the
// range's rows over its columns. A cell starts its line while the line is still empty; an empty
// cell behind it is appended as `emptyAppended` (a TAB, or a TAB and a blank for a word
// processor that would otherwise drop the column).
std::vector<std::string> GridOfficeLines(const TCheckBoxGridModel& grid, bool all, const TGridRect& range,
                                         const std::string& emptyAppended = "\t");

} // namespace kalmora
