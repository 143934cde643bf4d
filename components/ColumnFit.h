#pragma once
// Column widths of the program's lists that show what the list holds: each column as wide as its
// header caption and the texts of its rows need at the list's font; and lists kept as wide as
// their rows.

#include <vector>

class QAbstractItemView;
class QTreeView;
class QWidget;

namespace kalmora {

// Every column of `view` as wide as its header and its rows need, and never narrower than
// `minimum[i]` (where given). The last column fills what is left of the view; when its texts need
// more, it takes that width and the view scrolls.
void FitColumnsToContents(QTreeView& view, const std::vector<int>& minimum = {});

// The width at which `view` shows every column as FitColumnsToContents sizes it (with
// `minimum`): the columns, the frame and room for a vertical scroll bar.
int WidthForColumns(const QTreeView& view, const std::vector<int>& minimum = {});

// Fits the columns of `view` (FitColumnsToContents with `minimum`) and widens its window
// `window`, as far as the screen allows, until the list shows every column; the list scrolls
// sideways only beyond that. A hidden window keeps its size (its list's width says nothing yet).
void FitWindowToColumns(QWidget& window, QTreeView& view, const std::vector<int>& minimum = {});

// Keeps the list `view` (of one column) at least as wide as its widest row and its header caption
// (when the header is shown) need, whatever rows, font or style it is given later, so that no
// row is cut or scrolled sideways. `around` is what the list keeps beside that width; -1 stands
// for its frame and a vertical scroll bar.
void KeepRowsWhole(QAbstractItemView& view, int around = -1);

} // namespace kalmora
