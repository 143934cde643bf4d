/*
 * Breaks a list of layout items into rows. The same routine, arrange, measures and places, so the
 * height reported for a width is the height the rows take when they are set at that width. Empty
 * items, such as hidden widgets, stay in the list but get neither room nor spacing.
 */
#include "components/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <vector>

namespace kalmora {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), horizontal_(horizontalSpacing), vertical_(verticalSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// takeAt gives up ownership of each item and returns null once the list is empty, which ends the
// loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    int width = 0, height = 0, shown = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        width += s.width() + (shown++ > 0 ? horizontal_ : 0);
        height = std::max(height, s.height());
    }
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const {
    const QMargins m = contentsMargins();
    int width = 0;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty()) width = std::max(width, item->sizeHint().width());
    return QSize(width + m.left() + m.right(), heightForWidth(width + m.left() + m.right()));
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    std::vector<std::pair<QLayoutItem*, QSize>> row;
    int y = area.y(), rowHeight = 0, x = area.x();
    // A row is placed only once it is complete, because centring needs its final height: in a row
    // 30 high, an item 20 high sits 5 lower.
    auto place = [&] {
        int left = area.x();
        for (auto& [item, size] : row) {
            if (apply) item->setGeometry(QRect(QPoint(left, y + (rowHeight - size.height()) / 2), size));
            left += size.width() + horizontal_;
        }
        row.clear();
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize size = item->sizeHint();
        // QRect::right() is the last pixel inside, hence the + 1. In an area 100 wide with spacing
        // 2, a second item of 49 after one of 49 still fits (51 + 49 = 100); one of 50 wraps. An
        // item wider than the area gets a row of its own.
        if (!row.empty() && x + size.width() > area.right() + 1) {
            place();
            y += rowHeight + vertical_;
            x = area.x();
            rowHeight = 0;
        }
        row.emplace_back(item, size);
        x += size.width() + horizontal_;
        rowHeight = std::max(rowHeight, size.height());
    }
    // The loop places a row only when the next one starts, so the last is still waiting here.
    place();
    const QMargins m = contentsMargins();
    return y + rowHeight - rect.y() + m.bottom();
}

} // namespace kalmora
