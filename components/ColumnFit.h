#pragma once
// Column widths of the program's lists that show what the list holds: each column as wide as its
// header caption and the texts of its rows need at the list's font.

#include <vector>

class QTreeView;

namespace kalmora {

// Every column of `view` as wide as its header and its rows need, and never narrower than
// `minimum[i]` (where given). The last column fills what is left of the view; when its texts need
// more, it takes that width and the view scrolls.
void FitColumnsToContents(QTreeView& view, const std::vector<int>& minimum = {});

} // namespace kalmora
