#include "components/ColumnFit.h"

#include <QEvent>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

namespace kalmora {

namespace {

// What a column of `view` needs: its header caption and its rows, at least `least`.
int wantedWidth(const QTreeView& view, int col, int least) {
    const QAbstractItemView& items = view; // the rows' size hint is public there
    return std::max({items.sizeHintForColumn(col), view.header()->sectionSizeHint(col), least});
}

// The least width given for column `col`; 0 without one.
int leastOf(const std::vector<int>& minimum, int col) {
    return static_cast<std::size_t>(col) < minimum.size() ? minimum[static_cast<std::size_t>(col)] : 0;
}

// A frame and a vertical scroll bar beside a list's columns.
int besideColumns(const QAbstractItemView& view) {
    const int scrollBar = view.verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                              ? 0
                              : view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
    return 2 * view.frameWidth() + scrollBar;
}

// Follows a list's rows, font and style and keeps its minimum width at what they need.
class RowWidthKeeper : public QObject {
public:
    RowWidthKeeper(QAbstractItemView& view, int around) : QObject(&view), view_(view), around_(around) {
        view.installEventFilter(this);
        // Changed rows are measured once the change is done (queued: a list that is being
        // destroyed empties its model when it is no longer a whole list).
        if (QAbstractItemModel* model = view.model()) {
            for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
                connect(model, signal, this, &RowWidthKeeper::update, Qt::QueuedConnection);
            connect(model, &QAbstractItemModel::dataChanged, this, &RowWidthKeeper::update, Qt::QueuedConnection);
            connect(model, &QAbstractItemModel::modelReset, this, &RowWidthKeeper::update, Qt::QueuedConnection);
            connect(model, &QAbstractItemModel::layoutChanged, this, &RowWidthKeeper::update, Qt::QueuedConnection);
        }
        update();
    }

    void update() {
        int rows = view_.sizeHintForColumn(0);
        if (const auto* tree = qobject_cast<const QTreeView*>(&view_); tree && !tree->isHeaderHidden())
            rows = std::max(rows, tree->header()->sectionSizeHint(0));
        view_.setMinimumWidth(std::max(0, rows) + (around_ < 0 ? besideColumns(view_) : around_));
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::Polish:
        case QEvent::Show: update(); break;
        default: break;
        }
        return false;
    }

private:
    QAbstractItemView& view_;
    int around_;
};

} // namespace

void FitColumnsToContents(QTreeView& view, const std::vector<int>& minimum) {
    QHeaderView* header = view.header();
    const int count = header->count();
    if (count == 0) return;
    auto wanted = [&](int col) { return wantedWidth(view, col, leastOf(minimum, col)); };
    int used = 0;
    for (int col = 0; col + 1 < count; ++col) {
        header->resizeSection(col, wanted(col));
        if (!header->isSectionHidden(col)) used += header->sectionSize(col);
    }
    const int last = count - 1;
    const int need = wanted(last);
    // Before the view is laid out its width says nothing: the last column fills it. Filling starts
    // from what its texts need (a stretched column is never narrower than its size before).
    const bool fills = !view.isVisible() || used + need <= view.viewport()->width();
    header->setStretchLastSection(false);
    header->resizeSection(last, need);
    header->setStretchLastSection(fills);
}

int WidthForColumns(const QTreeView& view, const std::vector<int>& minimum) {
    const QHeaderView& header = *view.header();
    int width = 0;
    for (int col = 0; col < header.count(); ++col)
        if (!header.isSectionHidden(col)) width += wantedWidth(view, col, leastOf(minimum, col));
    return width + besideColumns(view);
}

void FitWindowToColumns(QWidget& window, QTreeView& view, const std::vector<int>& minimum) {
    FitColumnsToContents(view, minimum);
    if (!window.isVisible()) return;
    const int wider = WidthForColumns(view, minimum) - view.width();
    if (wider <= 0) return;
    const QScreen* display = window.screen();
    const QRect screen = display ? display->availableGeometry() : QRect();
    // The frame the window manager puts around the window counts against the screen's room.
    const int frame = window.frameGeometry().width() - window.width();
    const int most = display ? screen.width() - frame : window.width() + wider;
    if (window.width() >= most) return;
    window.resize(std::min(window.width() + wider, most), window.height());
    // Widened to the right: a window that now leaves the screen moves left until it is whole.
    if (display && window.isWindow()) {
        const QRect outer = window.frameGeometry();
        const int left = std::max(screen.left(), std::min(outer.left(), screen.right() + 1 - outer.width()));
        if (left != outer.left()) window.move(left, window.y());
    }
    if (window.layout()) window.layout()->activate(); // the list at its new width before it is fitted again
    FitColumnsToContents(view, minimum);
}

void KeepRowsWhole(QAbstractItemView& view, int around) { new RowWidthKeeper(view, around); }

} // namespace kalmora
