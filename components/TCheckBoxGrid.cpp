/*
 * Shows a table of texts with check boxes or radio buttons, cell images, sort marks and sorting by
 * a header click. The model keeps the header apart from the data rows; the public methods count
 * the header as row 0, so data row r is Qt row r - 1 and conversions happen where the two meet.
 * Flags and images live in cell records created on demand, and a cell without one shows no box.
 * Sorting swaps whole rows in the model under a Reorder object, which moves Qt's persistent
 * indexes along, and runs between BeginUpdate and EndUpdate so that painting and selection events
 * wait.
 */
#include "components/TCheckBoxGrid.h"

#include <QApplication>
#include <QDate>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTime>
#include <QToolTip>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <unordered_set>

#include "platform/qt/DateFormat.h"
#include "settings/TMyTools.h"

namespace kalmora {

namespace {

// Handed out by reference for cells outside the table, so it has to live as long as the program.
const std::string kEmpty;

// A text that is no number counts as 0 and sorts among the zeros.
std::int64_t integerValue(const std::string& text) {
    std::int64_t v = 0;
    return text::parseInt(text, v) ? v : 0;
}

// Tries the user's locale first and then the C locale, so a decimal point is also understood where
// a comma is usual. Infinity and NaN become 0: NaN is neither below nor above other numbers and
// would break the sort order.
double floatValue(const std::string& text) {
    const QString t = QString::fromStdString(text).trimmed();
    bool ok = false;
    double v = QLocale().toDouble(t, &ok);
    if (!ok) v = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(v) ? v : 0;
}

// Tries the program's short date format, then the fixed ones until one fits. The result is a
// Julian day number, so dates compare as integers; a text that is no date gives 0 and sorts before
// present-day dates.
qint64 dateValue(const std::string& text) {
    const QString t = QString::fromStdString(text).trimmed();
    QDate d = QLocale().toDate(t, ProgramShortDateFormat());
    for (const char* f : {"dd.MM.yyyy", "d.M.yyyy", "dd/MM/yyyy", "dd-MM-yyyy"}) {
        if (d.isValid()) break;
        d = QDate::fromString(t, QString::fromLatin1(f));
    }
    return d.isValid() ? d.toJulianDay() : 0;
}

// Gives seconds since midnight: "1:02:03" is 3600 + 120 + 3 = 3723. An unreadable time gives 0 and
// so sorts with midnight.
int timeValue(const std::string& text) {
    const QString t = QString::fromStdString(text).trimmed();
    QTime v;
    for (const char* f : {"hh:mm:ss", "h:mm:ss", "hh:mm", "h:mm"}) {
        v = QTime::fromString(t, QString::fromLatin1(f));
        if (v.isValid()) break;
    }
    return v.isValid() ? v.msecsSinceStartOfDay() / 1000 : 0;
}

template <class T>
int sign(T a, T b) {
    // Compares instead of subtracting, which could overflow for large integers and would lose
    // fractions: 0.4 against 0.2 gives 1, while their difference cut to an int is 0.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Restores the override cursor pushed by the sort, whatever happens.
struct SortCleanup {
    TCheckBoxGrid& grid;
    // Runs after the rows are in place, also when a callback throws. The update ends first, so
    // OnEndSort finds a grid that is enabled, painted again and on row 1. Destructors are
    // noexcept, so OnEndSort must not throw.
    ~SortCleanup() {
        grid.EndUpdate();
        grid.SetRow(1);
        QApplication::restoreOverrideCursor();
        if (grid.OnEndSort) grid.OnEndSort();
    }
};

} // namespace

// Takes the part before the first separator: "12.50 EUR" with a blank gives "12.50". When the
// separator is not in the text the result is empty, which floatValue reads as 0; an empty
// separator keeps the whole text.
std::string GridCellValue(const std::string& text, const std::string& separator) {
    if (separator.empty()) return text;
    const auto at = text.find(separator);
    return at == std::string::npos ? std::string() : text.substr(0, at);
}

// ---- Model ---------------------------------------------------------------------------------

TCheckBoxGridModel::TCheckBoxGridModel(QObject* parent) : QAbstractTableModel(parent) {
    // Each row must hold a text for every column, because Cell and data index the texts by column
    // without looking at the row's size.
    rows_[0].cells.resize(static_cast<std::size_t>(colCount_));
}

// Columns, texts and the records that exist are resized together, since all three are indexed by
// column. The model reset makes the view drop its selection and current cell. Counts below 1
// become 1.
void TCheckBoxGridModel::SetColCount(int n) {
    n = std::max(n, 1);
    if (n == colCount_) return;
    beginResetModel();
    colCount_ = n;
    columns_.resize(static_cast<std::size_t>(n));
    for (Row& r : rows_) {
        r.cells.resize(static_cast<std::size_t>(n));
        if (r.records) r.records->resize(static_cast<std::size_t>(n));
    }
    endResetModel();
}

// The count includes the header: 5 means 4 data rows, and 1 or less means none. Qt wants the first
// and last row of the change, so growing from 4 to 6 data rows announces 4 to 5.
void TCheckBoxGridModel::SetRowCount(int n) {
    const int data = std::max(n, 1) - 1;
    const int old = static_cast<int>(rows_.size());
    if (data == old) return;
    if (data > old) {
        beginInsertRows({}, old, data - 1);
        rows_.resize(static_cast<std::size_t>(data));
        for (int i = old; i < data; ++i) rows_[static_cast<std::size_t>(i)].cells.resize(static_cast<std::size_t>(colCount_));
        endInsertRows();
    } else {
        beginRemoveRows({}, data, old - 1);
        rows_.resize(static_cast<std::size_t>(data));
        endRemoveRows();
    }
}

const std::string& TCheckBoxGridModel::Cell(int col, int row) const {
    if (col < 0 || col >= colCount_ || row < 0 || row >= RowCount()) return kEmpty;
    if (row == 0) return columns_[static_cast<std::size_t>(col)].header;
    return dataRow(row).cells[static_cast<std::size_t>(col)];
}

// Signals the change of this one cell, or of the header section for row 0. A place outside the
// table is ignored.
void TCheckBoxGridModel::SetCell(int col, int row, std::string text) {
    if (col < 0 || col >= colCount_ || row < 0 || row >= RowCount()) return;
    if (row == 0) {
        columns_[static_cast<std::size_t>(col)].header = std::move(text);
        emit headerDataChanged(Qt::Horizontal, col, col);
        return;
    }
    dataRow(row).cells[static_cast<std::size_t>(col)] = std::move(text);
    const QModelIndex at = index(row - 1, col);
    emit dataChanged(at, at);
}

// Replaces all data rows and takes over their texts. Short rows are filled with empty texts, long
// ones cut to the column count, and the old records go. An empty list leaves one blank row, the
// state IsEmptyGrid recognises.
void TCheckBoxGridModel::SetDataRows(std::vector<std::vector<std::string>>&& rows) {
    if (rows.empty()) rows.emplace_back();
    const int old = static_cast<int>(rows_.size());
    const int now = static_cast<int>(rows.size());
    // Must run between the begin and end calls, as rowCount reads the size of rows_ directly.
    auto assign = [&] {
        rows_.resize(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows_[i].cells = std::move(rows[i]);
            rows_[i].cells.resize(static_cast<std::size_t>(colCount_));
            rows_[i].records.reset();
        }
    };
    if (now > old) {
        beginInsertRows({}, old, now - 1);
        assign();
        endInsertRows();
    } else if (now < old) {
        beginRemoveRows({}, now, old - 1);
        assign();
        endRemoveRows();
    } else {
        assign();
    }
    // The insert or remove signals cover only the difference in length. Going from 3 to 5 rows
    // inserts 3 and 4, so the rewritten rows 0 to 2 are reported here.
    if (std::min(now, old) > 0) emit dataChanged(index(0, 0), index(std::min(now, old) - 1, colCount_ - 1));
    clearSortMarks();
}

// Empties the texts and drops the records but keeps the number of rows.
void TCheckBoxGridModel::ClearDataRows() {
    for (Row& r : rows_) {
        std::fill(r.cells.begin(), r.cells.end(), std::string());
        r.records.reset();
    }
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, colCount_ - 1));
    clearSortMarks();
}

// Fresh data is in no known order, so a mark left from an earlier sort would mislead. The header
// is signalled only when a mark was really removed.
void TCheckBoxGridModel::clearSortMarks() {
    bool cleared = false;
    for (Column& c : columns_)
        if (c.headerRecord && c.headerRecord->SortMark != 0) {
            c.headerRecord->SortMark = 0;
            cleared = true;
        }
    if (cleared) emit headerDataChanged(Qt::Horizontal, 0, colCount_ - 1);
}

bool TCheckBoxGridModel::HasCellRecord(int col, int row) const { return FindCellRecord(col, row) != nullptr; }

// Looks without creating anything. Null means that the cell is outside the table or has no record
// yet, which is why painting and hit tests ask here and not through CellRecord.
const TCellRecord* TCheckBoxGridModel::FindCellRecord(int col, int row) const {
    if (col < 0 || col >= colCount_ || row < 0 || row >= RowCount()) return nullptr;
    if (row == 0) {
        const auto& rec = columns_[static_cast<std::size_t>(col)].headerRecord;
        return rec ? &*rec : nullptr;
    }
    const Row& r = dataRow(row);
    if (!r.records) return nullptr;
    const auto& rec = (*r.records)[static_cast<std::size_t>(col)];
    return rec ? &*rec : nullptr;
}

// Creates the record when it is missing, even for a caller that only reads, and from then on the
// cell has a check state to show. Outside the table it returns a shared record reset on each call,
// so writes to it are lost. Do not keep the reference across SetColCount, which resizes the
// vectors that hold the records.
TCellRecord& TCheckBoxGridModel::CellRecord(int col, int row) {
    static TCellRecord outside;
    if (col < 0 || col >= colCount_ || row < 0 || row >= RowCount()) return outside = TCellRecord{};
    if (row == 0) {
        auto& rec = columns_[static_cast<std::size_t>(col)].headerRecord;
        if (!rec) rec.emplace();
        return *rec;
    }
    Row& r = dataRow(row);
    if (!r.records) r.records = std::make_unique<std::vector<std::optional<TCellRecord>>>(static_cast<std::size_t>(colCount_));
    auto& rec = (*r.records)[static_cast<std::size_t>(col)];
    if (!rec) rec.emplace();
    return *rec;
}

// Swaps texts and records together, so checks and images travel with their row. No signal is sent
// here: the call belongs inside a Reorder, whose map of original places is swapped along. The
// header row is refused.
void TCheckBoxGridModel::ExchangeRows(int a, int b) {
    if (a == b || a < 1 || b < 1 || a >= RowCount() || b >= RowCount()) return;
    std::swap(dataRow(a), dataRow(b));
    if (!reorderedFrom_.empty())
        std::swap(reorderedFrom_[static_cast<std::size_t>(a - 1)], reorderedFrom_[static_cast<std::size_t>(b - 1)]);
}

// The view has to be told before the first row moves, as it saves its selection as persistent
// indexes at this signal. The map starts with each row at its own place.
TCheckBoxGridModel::Reorder::Reorder(TCheckBoxGridModel& model) : model_(model) {
    emit model_.layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    model_.reorderedFrom_.resize(model_.rows_.size());
    std::iota(model_.reorderedFrom_.begin(), model_.reorderedFrom_.end(), 0);
}

// The map gives the original row for each place, while Qt needs the place for each original row,
// so it is inverted. If A, B, C became C, A, B the map is 2, 0, 1 and the inverse 1, 2, 0: an
// index on A moves from row 0 to row 1. The number of rows must not change while a Reorder exists.
TCheckBoxGridModel::Reorder::~Reorder() {
    std::vector<int> placeOf(model_.reorderedFrom_.size());
    for (std::size_t place = 0; place < placeOf.size(); ++place)
        placeOf[static_cast<std::size_t>(model_.reorderedFrom_[place])] = static_cast<int>(place);
    model_.reorderedFrom_.clear();
    const QModelIndexList before = model_.persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before)
        after.push_back(model_.index(placeOf[static_cast<std::size_t>(i.row())], i.column()));
    model_.changePersistentIndexList(before, after);
    emit model_.layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Vertical centring is added to whatever is passed. No signal is sent, so the view shows the
// change at its next paint.
void TCheckBoxGridModel::SetColumnAlignment(int col, Qt::Alignment cells) {
    if (col < 0 || col >= colCount_) return;
    columns_[static_cast<std::size_t>(col)].align = cells | Qt::AlignVCenter;
}
Qt::Alignment TCheckBoxGridModel::ColumnAlignment(int col) const {
    return col < 0 || col >= colCount_ ? Qt::AlignLeft : columns_[static_cast<std::size_t>(col)].align;
}
// An invalid QColor stands for no colour of its own; data then returns nothing and the view falls
// back to its palette.
void TCheckBoxGridModel::SetColumnColors(int col, QColor background, QColor text) {
    if (col < 0 || col >= colCount_) return;
    columns_[static_cast<std::size_t>(col)].background = background;
    columns_[static_cast<std::size_t>(col)].text = text;
}
QColor TCheckBoxGridModel::ColumnBackground(int col) const {
    return col < 0 || col >= colCount_ ? QColor() : columns_[static_cast<std::size_t>(col)].background;
}
QColor TCheckBoxGridModel::ColumnText(int col) const {
    return col < 0 || col >= colCount_ ? QColor() : columns_[static_cast<std::size_t>(col)].text;
}
void TCheckBoxGridModel::SetHeaderColors(int col, QColor background, QColor text) {
    if (col < 0 || col >= colCount_) return;
    columns_[static_cast<std::size_t>(col)].headerBackground = background;
    columns_[static_cast<std::size_t>(col)].headerText = text;
    emit headerDataChanged(Qt::Horizontal, col, col);
}
QColor TCheckBoxGridModel::HeaderBackground(int col) const {
    return col < 0 || col >= colCount_ ? QColor() : columns_[static_cast<std::size_t>(col)].headerBackground;
}
QColor TCheckBoxGridModel::HeaderText(int col) const {
    return col < 0 || col >= colCount_ ? QColor() : columns_[static_cast<std::size_t>(col)].headerText;
}
void TCheckBoxGridModel::SetHeaderHint(int col, const std::string& hint) {
    if (col >= 0 && col < colCount_) columns_[static_cast<std::size_t>(col)].hint = hint;
}
const std::string& TCheckBoxGridModel::HeaderHint(int col) const {
    return col < 0 || col >= colCount_ ? kEmpty : columns_[static_cast<std::size_t>(col)].hint;
}

// ContentWidth measures this text along with the cells, so a column can be made wide enough for a
// value it does not hold yet.
void TCheckBoxGridModel::SetColumnSample(int col, std::string text) {
    if (col >= 0 && col < colCount_) columns_[static_cast<std::size_t>(col)].sample = std::move(text);
}
const std::string& TCheckBoxGridModel::ColumnSample(int col) const {
    return col < 0 || col >= colCount_ ? kEmpty : columns_[static_cast<std::size_t>(col)].sample;
}

// Counts the data rows only, one less than RowCount. A table has no rows beneath a cell, hence 0
// for a valid parent.
int TCheckBoxGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int TCheckBoxGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount_; }

// An image index outside the list means no image.
QVariant TCheckBoxGridModel::decoration(const TCellRecord* rec) const {
    if (!rec || rec->ImageIndex < 0 || rec->ImageIndex >= Images.size()) return {};
    return Images[rec->ImageIndex];
}

QVariant TCheckBoxGridModel::data(const QModelIndex& at, int role) const {
    if (!at.isValid()) return {};
    const int col = at.column(), row = at.row() + 1;
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(dataRow(row).cells[static_cast<std::size_t>(col)]);
    case Qt::CheckStateRole: {
        // With CheckedCol at 0 or above only that column has boxes; a negative value allows them
        // in all columns. The cell must also have a record.
        if (!ShowChecks || (CheckedCol >= 0 && CheckedCol != col)) return {};
        const TCellRecord* rec = FindCellRecord(col, row);
        if (!rec) return {};
        return rec->Checked ? Qt::Checked : Qt::Unchecked;
    }
    case Qt::DecorationRole: return decoration(FindCellRecord(col, row));
    case Qt::TextAlignmentRole: return QVariant::fromValue(ColumnAlignment(col));
    case Qt::BackgroundRole: {
        const QColor c = ColumnBackground(col);
        return c.isValid() ? QVariant(c) : QVariant();
    }
    case Qt::ForegroundRole: {
        const QColor c = ColumnText(col);
        return c.isValid() ? QVariant(c) : QVariant();
    }
    default: return {};
    }
}

QVariant TCheckBoxGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= colCount_)
        return QAbstractTableModel::headerData(section, orientation, role);
    const Column& c = columns_[static_cast<std::size_t>(section)];
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(c.header);
    case Qt::DecorationRole: {
        if (!c.headerRecord || c.headerRecord->SortMark == 0) return {};
        // A mark of 1 is ascending and any other value except 0 is descending.
        const int i = c.headerRecord->SortMark == 1 ? AscendingImageIndex : DescendingImageIndex;
        if (i < 0 || i >= Images.size()) return {};
        return Images[i];
    }
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::BackgroundRole: return c.headerBackground.isValid() ? QVariant(c.headerBackground) : QVariant();
    case Qt::ForegroundRole: return c.headerText.isValid() ? QVariant(c.headerText) : QVariant();
    default: return {};
    }
}

Qt::ItemFlags TCheckBoxGridModel::flags(const QModelIndex& at) const {
    if (!at.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable; // boxes are toggled by the grid's own rules
}

// ---- View ------------------------------------------------------------------------------------

namespace {

// Cells of a grid in radio-button mode show a radio button where the item view would draw its
// check box (disabled when the cell's CheckEnabled is off); in check-box mode the item view's own.
class CheckCellDelegate : public QStyledItemDelegate {
public:
    explicit CheckCellDelegate(TCheckBoxGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

    // The base class paints the whole cell with its check box. In radio mode that box is then
    // covered with the cell's background and a radio button is drawn in the same place.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (!grid_.RadioButtons()) return;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (!(opt.features & QStyleOptionViewItem::HasCheckIndicator)) return;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
        // Follows the order in which the cell itself is coloured: the highlight of a selected cell
        // first, then the column's own background, then the base colour. A wrong choice would
        // leave a visible patch around the button.
        QBrush background = opt.palette.brush(QPalette::Base);
        if (opt.state & QStyle::State_Selected)
            background = opt.palette.brush(QPalette::Highlight);
        else if (opt.backgroundBrush.style() != Qt::NoBrush)
            background = opt.backgroundBrush;
        painter->fillRect(box, background);
        QStyleOptionButton radio;
        radio.rect = box;
        radio.palette = opt.palette;
        radio.state = opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        // The model counts the header as row 0, hence the added 1.
        const TCellRecord* rec = grid_.Model().FindCellRecord(index.column(), index.row() + 1);
        if (!rec || rec->CheckEnabled) radio.state |= QStyle::State_Enabled;
        style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &radio, painter, widget);
    }

private:
    TCheckBoxGrid& grid_;
};

} // namespace

TCheckBoxGrid::TCheckBoxGrid(QWidget* parent) : QTableView(parent) {
    // Setting the model also creates the selection model, so this has to come before the
    // connections to selectionModel().
    setModel(&model_);
    // The view does not take ownership of a delegate; the grid is its parent and deletes it.
    setItemDelegate(new CheckCellDelegate(*this));
    model_.ShowChecks = checkBoxes_;
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    verticalHeader()->setVisible(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    setPalette(palette()); // selected cells use the highlight colours of the palette
    // A header press sorts and marks nothing: the table view's own column selection on a press
    // (and on dragging over the headers) would mark every row of the column.
    QObject::disconnect(horizontalHeader(), SIGNAL(sectionPressed(int)), this, nullptr);
    QObject::disconnect(horizontalHeader(), SIGNAL(sectionEntered(int)), this, nullptr);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TCheckBoxGrid::headerClicked);
    // Reports widths dragged by the user. Changes made through SetColWidths or during an update
    // are left out.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int col, int, int) {
        if (OnColWidthsChanged && !updating_ && !settingWidths_) OnColWidthsChanged(col);
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (OnSelectionChanged && !updating_) OnSelectionChanged();
    });
    // After the selection model has moved the marks with their rows (it was connected first).
    connect(&model_, &QAbstractItemModel::layoutChanged, this, &TCheckBoxGrid::keepMarkedRun);
}

// A sort can scatter the marked rows, but the grid allows only one connected block. Ranges that
// still touch are joined into one; with a gap or differing columns the selection is cleared.
void TCheckBoxGrid::keepMarkedRun() {
    const QItemSelection sel = selectionModel()->selection();
    if (sel.size() < 2) return;
    int top = sel.first().top(), bottom = sel.first().bottom(), rows = 0;
    for (const QItemSelectionRange& range : sel) {
        if (range.left() != sel.first().left() || range.right() != sel.first().right()) {
            selectionModel()->clearSelection();
            return;
        }
        top = std::min(top, range.top());
        bottom = std::max(bottom, range.bottom());
        rows += range.height();
    }
    // Rows 2 to 3 and row 4 give 3 rows over a span of 3 and are joined. Rows 2 and 5 give 2 rows
    // over a span of 4, so there is a gap.
    if (rows != bottom - top + 1) {
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->select(QItemSelection(model_.index(top, sel.first().left()), model_.index(bottom, sel.first().right())),
                             QItemSelectionModel::ClearAndSelect);
}

void TCheckBoxGrid::AutoSizeCol(int col) {
    if (col < 0 || col >= ColCount()) return;
    SetColWidths(col, ContentWidth(col));
}

// Gives the width that shows the longest text whole and also fits the header. The texts of all
// rows are looked at, including those scrolled out of sight.
int TCheckBoxGrid::ContentWidth(int col) const {
    if (col < 0 || col >= ColCount()) return 0;
    // A text's laid-out width, not its advance rounded to whole pixels: the view elides a text
    // that ends a fraction of a pixel past its room.
    const QFontMetricsF fm(font(), viewport());
    // Dates, times and amounts differ only in their digits: each shape of text is measured once,
    // with every digit as wide as the font's widest.
    char widest = '0';
    for (char d = '1'; d <= '9'; ++d)
        if (fm.horizontalAdvance(QLatin1Char(d)) > fm.horizontalAdvance(QLatin1Char(widest))) widest = d;
    std::unordered_set<std::string> shapes;
    std::string shape; // reused: no allocation per cell
    int text = 0;
    auto measure = [&](const std::string& cell) {
        shape.assign(cell);
        // With 0 as the widest digit, "12.05.2024" and "31.01.2023" both become "00.00.0000", so
        // the second needs no measuring. The result can be slightly too wide but not too narrow
        // for its digits.
        for (char& c : shape)
            if (c >= '0' && c <= '9') c = widest;
        if (shapes.contains(shape)) return;
        shapes.insert(shape);
        text = std::max(text, static_cast<int>(std::ceil(fm.horizontalAdvance(QString::fromStdString(shape)))));
    };
    measure(model_.ColumnSample(col));
    for (int r = 1; r < RowCount(); ++r) measure(Cells(col, r));
    // What the style keeps beside a cell's text: its text margins on both sides and the grid line;
    // in the first column the check box and the image before it.
    const int textMargin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // Adds the margin on the left and right, and one pixel for the grid line when it is shown.
    int cell = text + 2 * textMargin + (showGrid() ? 1 : 0);
    if (col == 0) {
        const int box = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
        if (checkBoxes_ || radioButtons_) cell += box + 2;
        if (!model_.Images.isEmpty()) cell += (iconSize().isValid() ? iconSize().width() : 16) + 2;
    }
    // The header as the header draws it, with room for a sort mark it does not show yet.
    int header = horizontalHeader()->sectionSizeHint(col);
    // A header that already has its mark includes the icon in its size hint, so the room is added
    // only while there is none. This way the column need not grow at the first sort.
    const TCellRecord* mark = model_.FindCellRecord(col, 0);
    if ((!mark || mark->SortMark == 0) && model_.AscendingImageIndex >= 0 && !model_.Images.isEmpty())
        header += style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this) +
                  style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    return std::max(header, cell);
}

// setColumnWidth emits sectionResized before it returns, so the flag around it keeps
// OnColWidthsChanged from taking this for a change by the user.
void TCheckBoxGrid::SetColWidths(int col, int width) {
    settingWidths_ = true;
    setColumnWidth(col, width);
    settingWidths_ = false;
}

// Check boxes and radio buttons exclude each other: switching one on switches the other off. The
// model only knows whether to show any, and the delegate picks the form.
void TCheckBoxGrid::SetCheckBoxes(bool on) {
    if (on == checkBoxes_) return;
    checkBoxes_ = on;
    if (on) radioButtons_ = false;
    model_.ShowChecks = checkBoxes_ || radioButtons_;
    viewport()->update();
}

void TCheckBoxGrid::SetRadioButtons(bool on) {
    if (on == radioButtons_) return;
    radioButtons_ = on;
    if (on) checkBoxes_ = false;
    model_.ShowChecks = checkBoxes_ || radioButtons_;
    viewport()->update();
}

void TCheckBoxGrid::SetCheckedCol(int col) {
    if (col == model_.CheckedCol) return;
    model_.CheckedCol = col;
    viewport()->update();
}

void TCheckBoxGrid::SetImageList(const QList<QIcon>& images) {
    model_.Images = images;
    viewport()->update();
}

void TCheckBoxGrid::SetAscendingImageIndex(int i) {
    model_.AscendingImageIndex = i;
    horizontalHeader()->viewport()->update();
}

void TCheckBoxGrid::SetDescendingImageIndex(int i) {
    model_.DescendingImageIndex = i;
    horizontalHeader()->viewport()->update();
}

// Columns without a mark get invalid colours, which means the default header look. When both marks
// name the same column, the first test wins and it gets the main mark's colours.
void TCheckBoxGrid::applyMarkedColumns() {
    for (int i = 0; i < ColCount(); ++i) {
        if (i == markedColumn_)
            model_.SetHeaderColors(i, MarkedColumnColor, MarkedColumnFontColor);
        else if (i == markedColumn1_)
            continue; // keeps its colours
        else
            model_.SetHeaderColors(i, QColor(), QColor());
    }
}

void TCheckBoxGrid::SetMarkedColumn(int col) {
    if (col == markedColumn_) return;
    markedColumn_ = col;
    applyMarkedColumns();
}

// Colours the second mark and resets the rest, but leaves the column of the main mark as it is.
void TCheckBoxGrid::SetMarkedColumn1(int col) {
    if (col == markedColumn1_) return;
    markedColumn1_ = col;
    for (int i = 0; i < ColCount(); ++i) {
        if (i == markedColumn1_)
            model_.SetHeaderColors(i, MarkedColumnColor1, MarkedColumnFontColor1);
        else if (i != markedColumn_)
            model_.SetHeaderColors(i, QColor(), QColor());
    }
}

// Reads through CellRecord, so asking about a cell without a record creates one. Columns other
// than CheckedCol count as unchecked when one is set.
bool TCheckBoxGrid::GetChecked(int col, int row) {
    if (CheckedCol() >= 0 && col != CheckedCol()) return false;
    return model_.CellRecord(col, row).Checked;
}

// Changes the state, then repaints and raises OnSetChecked for data rows. During an update neither
// happens, so bulk filling stays silent. CheckEnabled is not looked at here; the mouse and key
// handlers test it.
void TCheckBoxGrid::SetChecked(int col, int row, bool state) {
    if (CheckedCol() >= 0 && col != CheckedCol()) return;
    if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return;
    TCellRecord& rec = model_.CellRecord(col, row);
    // In radio mode the call goes on even without a change, so the other buttons of the row are
    // still cleared.
    if (rec.Checked == state && !radioButtons_) return;
    rec.Checked = state;
    // The buttons of one row form a group. Only cells that have a record are cleared, because
    // creating one would make a new button appear.
    if (radioButtons_)
        for (int c = 0; c < ColCount(); ++c)
            if (c != col && model_.HasCellRecord(c, row)) model_.CellRecord(c, row).Checked = false;
    if (updating_) return;
    viewport()->update();
    if (row >= 1 && OnSetChecked) OnSetChecked(col, row, state);
}

bool TCheckBoxGrid::GetCheckEnabled(int col, int row) { return model_.CellRecord(col, row).CheckEnabled; }

void TCheckBoxGrid::SetCheckEnabled(int col, int row, bool enabled) {
    model_.CellRecord(col, row).CheckEnabled = enabled;
    viewport()->update();
}

int TCheckBoxGrid::GetCellImage(int col, int row) { return model_.CellRecord(col, row).ImageIndex; }

void TCheckBoxGrid::SetCellImage(int col, int row, int index) {
    model_.CellRecord(col, row).ImageIndex = index;
    viewport()->update();
}

int TCheckBoxGrid::GetSortMark(int col, int row) {
    if (row != 0) return 0;
    return model_.CellRecord(col, 0).SortMark;
}

// At most one column carries a mark, so the others are cleared; their records are not created just
// for that.
void TCheckBoxGrid::SetSortMark(int col, int row, int mark) {
    if (row != 0) return;
    for (int c = 0; c < ColCount(); ++c) {
        if (c == col)
            model_.CellRecord(c, 0).SortMark = static_cast<std::uint8_t>(mark);
        else if (model_.HasCellRecord(c, 0))
            model_.CellRecord(c, 0).SortMark = 0;
    }
    // CellRecord hands out plain references and signals nothing, so the header has to be told
    // here.
    emit model_.headerDataChanged(Qt::Horizontal, 0, ColCount() - 1);
}

// Recognises the header plus one row of empty texts, as SetDataRows leaves it for an empty list.
// Clicks, keys and tooltips test this so that the blank row does not behave like data.
bool TCheckBoxGrid::IsEmptyGrid() const {
    if (RowCount() != 2) return false;
    for (int c = 0; c < ColCount(); ++c)
        if (!Cells(c, 1).empty()) return false;
    return true;
}

// Does not nest: false means that an update is already running, and the first EndUpdate ends it.
// OptimizedUpdate and ChangeCursorOnBeginUpdate must stay the same until then, or the saved state
// and the cursor stack no longer match.
bool TCheckBoxGrid::BeginUpdate() {
    if (updating_) return false;
    updating_ = true;
    if (OptimizedUpdate) {
        // The grid's own state: isEnabled() is false too while a parent is disabled (the
        // main panel during start-up), and that must not stick to the grid.
        savedEnabled_ = !testAttribute(Qt::WA_ForceDisabled);
        // Disabling moves the window's focus on from the grid; EndUpdate brings it back.
        hadFocus_ = window()->focusWidget() == this;
        setEnabled(false);
        // Remembers which widget got the focus through the disabling, so EndUpdate can tell this
        // from a later move by the user or the program.
        focusTakenBy_ = hadFocus_ ? window()->focusWidget() : nullptr;
        savedH_ = horizontalScrollBarPolicy();
        savedV_ = verticalScrollBarPolicy();
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    setUpdatesEnabled(false);
    if (ChangeCursorOnBeginUpdate) QApplication::setOverrideCursor(Qt::WaitCursor);
    return true;
}

void TCheckBoxGrid::EndUpdate() {
    if (!updating_) return;
    // Cleared before anything else, since paintEvent draws nothing while it is set.
    updating_ = false;
    if (OptimizedUpdate) {
        setEnabled(savedEnabled_);
        setHorizontalScrollBarPolicy(savedH_);
        setVerticalScrollBarPolicy(savedV_);
        // The focus comes back only if it is still where the disabling put it; a widget focused
        // since then keeps it.
        if (hadFocus_ && isEnabled() && window()->focusWidget() == focusTakenBy_.data()) setFocus(Qt::OtherFocusReason);
        hadFocus_ = false;
        focusTakenBy_ = nullptr;
    }
    setUpdatesEnabled(true);
    viewport()->update();
    if (ChangeCursorOnBeginUpdate) QApplication::restoreOverrideCursor();
}

// Negative means that r1 comes first in ascending order. Strings are compared whole by the rules
// of the locale, while the number, date and time types use only the part before the separator.
int TCheckBoxGrid::CompareRows(int col, int r1, int r2, TColDataTypes type, const std::string& separator) {
    const std::string& t1 = Cells(col, r1);
    const std::string& t2 = Cells(col, r2);
    switch (type) {
    case cdtString: return QString::localeAwareCompare(QString::fromStdString(t1), QString::fromStdString(t2));
    case cdtInteger: return sign(integerValue(GridCellValue(t1, separator)), integerValue(GridCellValue(t2, separator)));
    case cdtFloat: return sign(floatValue(GridCellValue(t1, separator)), floatValue(GridCellValue(t2, separator)));
    case cdtDate: return sign(dateValue(GridCellValue(t1, separator)), dateValue(GridCellValue(t2, separator)));
    case cdtTime: return sign(timeValue(GridCellValue(t1, separator)), timeValue(GridCellValue(t2, separator)));
    case cdtCheckMark:
        // The operands are reversed so that checked rows come first in ascending order: r1 checked
        // and r2 not gives 0 - 1 = -1.
        return static_cast<int>(model_.CellRecord(col, r2).Checked) - static_cast<int>(model_.CellRecord(col, r1).Checked);
    case cdtUser: {
        int result = 0;
        // Without a handler the result stays 0 and the rows count as equal.
        if (OnGetColSortResult) OnGetColSortResult(col, r1, col, r2, result);
        return result;
    }
    }
    return 0;
}

void TCheckBoxGrid::SortByColumn(int col, bool ascending) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        // Created before the first callback, so the cursor is restored even if that one throws.
        SortCleanup cleanup{*this};
        if (OnBeginSort) OnBeginSort();
        std::string separator = " ";
        TColDataTypes type = cdtString;
        if (OnGetColDataType) OnGetColDataType(col, type, separator);
        BeginUpdate();
        SetRow(1);
        if (type != cdtUser || OnGetColSortResult) {
            // Its block ends before the cleanup runs, so the indexes are moved while painting is
            // still off.
            const TCheckBoxGridModel::Reorder reorder(model_);
            auto cmp = [&](int a, int b) { return CompareRows(col, a, b, type, separator); };
            // A quicksort that works on the rows in place, with no order kept between equal rows.
            // Rows 3, 1, 2 have the pivot 1 in the middle: 3 and 1 are swapped, giving 1, 3, 2,
            // and the call for the last two rows swaps 3 and 2.
            std::function<void(int, int)> sort = [&](int lo, int hi) {
                if (lo >= hi) return;
                int p = (lo + hi) / 2, i = lo, j = hi;
                while (j >= i) {
                    if (ascending) {
                        while (cmp(i, p) < 0) ++i;
                        while (cmp(j, p) > 0) --j;
                    } else {
                        while (cmp(i, p) > 0) ++i;
                        while (cmp(j, p) < 0) --j;
                    }
                    if (i < j) {
                        model_.ExchangeRows(i, j);
                        // The pivot is known by its row number, not by a copy, so the number has
                        // to follow when a swap moves that row. Otherwise the rest of the pass
                        // would compare with another row.
                        if (p == i)
                            p = j;
                        else if (p == j)
                            p = i;
                        ++i;
                        --j;
                    } else if (i == j) {
                        // Both scans met on one row. One bound has to step past it, or the loop
                        // would not end.
                        if (i < hi)
                            ++i;
                        else
                            --j;
                    }
                }
                sort(lo, j);
                sort(i, hi);
            };
            sort(1, RowCount() - 1);
        }
        // Set after the rows are in order; 1 marks ascending and 2 descending.
        SetSortMark(col, 0, ascending ? 1 : 2);
    }
}

void TCheckBoxGrid::DeleteColumn(int col) {
    if (col == 0 && ColCount() > 0 && model_.HasCellRecord(0, 1)) {
        for (int r = 1; r < RowCount(); ++r) {
            SetChecked(1, r, GetChecked(0, r));
            SetCellImage(1, r, GetCellImage(0, r));
        }
    }
    if (col < 0 || col >= ColCount()) return;
    // Shift the columns left, then drop the last.
    for (int c = col; c + 1 < ColCount(); ++c) {
        // Goes from left to right so that each column is read before it is overwritten. Deleting 1
        // of columns 0 to 3 copies 2 to 1 and 3 to 2, and then the last one is dropped. Row 0 is
        // included, so the header texts move too.
        for (int r = 0; r < RowCount(); ++r) SetCells(c, r, Cells(c + 1, r));
        model_.SetColumnAlignment(c, model_.ColumnAlignment(c + 1));
        model_.SetColumnColors(c, model_.ColumnBackground(c + 1), model_.ColumnText(c + 1));
    }
    SetColCount(ColCount() - 1);
}

// Gives the rectangle around all marked cells, with rows counted from 1. When nothing is marked,
// Bottom is 0 and lies above Top, which callers test with Empty().
TGridRect TCheckBoxGrid::Selection() const {
    const QItemSelection sel = selectionModel()->selection();
    if (sel.isEmpty()) {
        const int col = currentIndex().isValid() ? currentIndex().column() : 1;
        return {col, 1, col, 0};
    }
    TGridRect r{INT32_MAX, INT32_MAX, -1, -1};
    for (const QItemSelectionRange& range : sel) {
        r.Left = std::min(r.Left, range.left());
        r.Right = std::max(r.Right, range.right());
        r.Top = std::min(r.Top, range.top() + 1);
        r.Bottom = std::max(r.Bottom, range.bottom() + 1);
    }
    return r;
}

void TCheckBoxGrid::SetSelection(const TGridRect& rect) {
    // Without a data row the upper limit of the clamp below would be smaller than its lower one,
    // which std::clamp does not allow.
    if (RowCount() < 2) return;
    const int top = std::clamp(rect.Top, 1, RowCount() - 1), bottom = std::clamp(rect.Bottom, 1, RowCount() - 1);
    const int left = std::clamp(rect.Left, 0, ColCount() - 1), right = std::clamp(rect.Right, 0, ColCount() - 1);
    const QItemSelection sel(model_.index(top - 1, left), model_.index(bottom - 1, right));
    // The current cell is moved first and without touching the selection; the next call then sets
    // the whole block at once.
    selectionModel()->setCurrentIndex(model_.index(top - 1, left), QItemSelectionModel::NoUpdate);
    selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
}

// Gives mouse and keyboard handling a cell to work with when nothing is marked: the current one,
// or column 1 of row 1 when there is none.
TGridRect TCheckBoxGrid::selectionOrCurrent() const {
    const TGridRect s = Selection();
    if (!s.Empty()) return s;
    const QModelIndex cur = currentIndex();
    if (!cur.isValid()) return {1, 1, 1, 1};
    return {cur.column(), cur.row() + 1, cur.column(), cur.row() + 1};
}

int TCheckBoxGrid::Row() const {
    const QModelIndex cur = currentIndex();
    return cur.isValid() ? cur.row() + 1 : 1;
}

// Moves the current cell within its column and leaves the selection alone. With no current cell
// column 1 is used, limited to the last column for a grid that has only one.
void TCheckBoxGrid::SetRow(int row) {
    if (row < 1 || row >= RowCount()) return;
    const int col = currentIndex().isValid() ? currentIndex().column() : 1;
    selectionModel()->setCurrentIndex(model_.index(row - 1, std::min(col, ColCount() - 1)), QItemSelectionModel::NoUpdate);
}

// Rows come back counted from 1. When no cell is hit, col and row keep their old values.
bool TCheckBoxGrid::CellAt(const QPoint& pos, int& col, int& row) const {
    const QModelIndex at = indexAt(pos);
    if (!at.isValid()) return false;
    col = at.column();
    row = at.row() + 1;
    return true;
}

// Gives the text only when it does not fit the column, and an empty string otherwise. Two blanks
// stand for the margins, and the first column also loses room to its image and box.
QString TCheckBoxGrid::CellToolTip(int col, int row) const {
    if (IsEmptyGrid() || col < 0 || row < 1 || col >= ColCount() || row >= RowCount()) return {};
    const QString text = QString::fromStdString(Cells(col, row));
    int space = 0;
    if (col == 0) {
        const int box = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
        const TCellRecord* rec = model_.FindCellRecord(col, row);
        if (rec && rec->ImageIndex != -1) space += iconSize().isValid() ? iconSize().width() : 16;
        if (checkBoxes_) space += box + 2;
        if (radioButtons_) space += box + 2;
    }
    if (columnWidth(col) < space + fontMetrics().horizontalAdvance(text + QStringLiteral("  "))) return text;
    return {};
}

// Asks the style for the box with the same kind of option that painting uses, so clicks are tested
// against the place where the box is drawn.
QRect TCheckBoxGrid::CheckBoxRect(int col, int row) const {
    if (row < 1) return {};
    QStyleOptionViewItem opt;
    const_cast<TCheckBoxGrid*>(this)->initViewItemOption(&opt);
    const QModelIndex at = model_.index(row - 1, col);
    opt.rect = visualRect(at);
    opt.index = at;
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    opt.text = QString::fromStdString(Cells(col, row));
    opt.features |= QStyleOptionViewItem::HasDisplay;
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this);
}

// The user's way to change a box, which respects CheckEnabled; SetChecked itself does not.
void TCheckBoxGrid::toggle(int col, int row) {
    if (!GetCheckEnabled(col, row)) return;
    SetChecked(col, row, !GetChecked(col, row));
}

void TCheckBoxGrid::mousePressEvent(QMouseEvent* event) {
    // A right click selects the clicked row in the selection's columns: read before the table
    // moves its selection to the clicked cell.
    const bool rightSelects = RightClickSelecteds && event->button() == Qt::RightButton;
    const TGridRect before = rightSelects ? selectionOrCurrent() : TGridRect{};
    // The table view first moves its own current cell and selection; the right-click selection
    // below then replaces what it chose.
    QTableView::mousePressEvent(event);
    int col = 0, row = 0;
    if (!CellAt(event->position().toPoint(), col, row)) return;
    if (rightSelects && row >= 1) SetSelection({before.Left, row, before.Right, row});
    if (event->button() != Qt::LeftButton || IsEmptyGrid() || !model_.HasCellRecord(col, row)) return;
    const bool inBox = CheckBoxRect(col, row).contains(event->position().toPoint());
    // A click beside the box only selects the cell.
    if (!model_.FindCellRecord(col, row)->CheckEnabled || !inBox) return;
    if (checkBoxes_ && (col == 0 || (!radioButtons_ && CheckedCol() == -1)))
        toggle(col, row);
    else if (radioButtons_)
        SetChecked(col, row, true);
}

void TCheckBoxGrid::mouseReleaseEvent(QMouseEvent* event) { QTableView::mouseReleaseEvent(event); }

void TCheckBoxGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    int col = 0, row = 0;
    if (!CellAt(event->position().toPoint(), col, row) || IsEmptyGrid()) return;
    // Qt sends the second press of a double click here and not to mousePressEvent. Leaving at this
    // point means that a fast double click on a box changes it once and does not count as opening
    // the row.
    if ((checkBoxes_ || radioButtons_) && model_.HasCellRecord(col, row) &&
        CheckBoxRect(col, row).contains(event->position().toPoint()))
        return;
    if (OnCellDblClick) {
        // The row is made current first, so a handler that asks for Row() gets the one that was
        // clicked.
        SetRow(row);
        OnCellDblClick(col, row);
    }
    QTableView::mouseDoubleClickEvent(event);
}

// Space acts on the top row of the selection only and is kept from the table view, which would use
// it for selecting. In an empty grid it is passed on like other keys.
void TCheckBoxGrid::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !IsEmptyGrid()) {
        const TGridRect s = selectionOrCurrent();
        if (checkBoxes_ && CheckedCol() >= 0) {
            toggle(0, s.Top);
        } else if (checkBoxes_ && CheckedCol() == -1) {
            toggle(s.Left, s.Top);
        } else if (radioButtons_ && model_.HasCellRecord(s.Left, s.Top)) {
            const TCellRecord* rec = model_.FindCellRecord(s.Left, s.Top);
            // As with the mouse, the key switches a radio button on but not off.
            if (!rec->Checked && rec->CheckEnabled) SetChecked(s.Left, s.Top, true);
        }
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TCheckBoxGrid::keyReleaseEvent(QKeyEvent* event) {
    QTableView::keyReleaseEvent(event);
    // A key held down sends repeated releases; only the real one is reported.
    if (OnKeyUp && !event->isAutoRepeat()) OnKeyUp(event->key(), event->modifiers());
}

// Section 0 marks all data cells from column 1 on and does not sort. The other sections sort
// unless Ctrl or Alt is held, and OnHeaderClick gets the modifiers in either case.
void TCheckBoxGrid::headerClicked(int section) {
    if (IsEmptyGrid() || !ColumnClick) return;
    const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
    if (section == 0) {
        // The top-left corner cell: every data cell selected.
        SetSelection({1, 1, ColCount() - 1, RowCount() - 1});
        if (OnCornerClick) OnCornerClick();
        return;
    }
    if (!(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        // An ascending column turns descending, and any other state turns ascending: 0 gives 1, 1
        // gives 2, 2 gives 1.
        const int mark = GetSortMark(section, 0) == 1 ? 2 : 1;
        SetSortMark(section, 0, mark);
        SortByColumn(section, mark == 1);
    }
    if (OnHeaderClick) OnHeaderClick(section, mods);
}

bool TCheckBoxGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip && ShowCellToolTips) {
        auto* help = static_cast<QHelpEvent*>(event);
        int col = 0, row = 0;
        QString text;
        if (CellAt(help->pos(), col, row)) text = CellToolTip(col, row);
        // Without a text for this place, a tip still open from the previous cell has to be closed.
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        const QRect cell = visualRect(model_.index(row - 1, col));
        QToolTip::showText(viewport()->mapToGlobal(cell.bottomLeft() + QPoint(0, 6)), text, viewport());
        return true;
    }
    return QTableView::viewportEvent(event);
}

void TCheckBoxGrid::paintEvent(QPaintEvent* event) {
    // The rows may be half sorted or half filled at this moment; EndUpdate asks for a full repaint
    // afterwards.
    if (updating_) return;
    QTableView::paintEvent(event);
}

} // namespace kalmora
