#include "components/ColumnFit.h"

#include <QHeaderView>
#include <QTreeView>

#include <algorithm>

namespace kalmora {

void FitColumnsToContents(QTreeView& view, const std::vector<int>& minimum) {
    QHeaderView* header = view.header();
    const int count = header->count();
    if (count == 0) return;
    const QAbstractItemView& items = view; // the rows' size hint is public there
    auto wanted = [&](int col) {
        const int least = static_cast<std::size_t>(col) < minimum.size() ? minimum[static_cast<std::size_t>(col)] : 0;
        return std::max({items.sizeHintForColumn(col), header->sectionSizeHint(col), least});
    };
    int used = 0;
    for (int col = 0; col + 1 < count; ++col) {
        header->resizeSection(col, wanted(col));
        if (!header->isSectionHidden(col)) used += header->sectionSize(col);
    }
    const int last = count - 1;
    const int need = wanted(last);
    // Before the view is laid out its width says nothing: the last column fills it.
    const bool fills = !view.isVisible() || used + need <= view.viewport()->width();
    header->setStretchLastSection(fills);
    if (!fills) header->resizeSection(last, need);
}

} // namespace kalmora
