#pragma once
// A string grid with a header row 0 and a fixed column 0, addressed like the program's other
// grids (column, row; data rows from 1). Per cell it may carry a check box (or radio button),
// an image and an enabled flag; per header a sort mark. A header click sorts every data row by
// that column with the comparison the owner chooses per column; an update mode suppresses
// painting; cut cells show their whole text as a tool tip.
//
// The cells live in TCheckBoxGridModel (usable without a window, e.g. by the text and HTML
// writers in GridWriters.h); TCheckBoxGrid is the QTableView over it. Row 0 is the view's
// horizontal header, grid row r >= 1 the model's row r - 1.

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QTableView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kalmora {

enum TColDataTypes { cdtString, cdtInteger, cdtFloat, cdtDate, cdtTime, cdtCheckMark, cdtUser };

// What a cell carries besides its text. A cell gets one on first use of any of its getters.
struct TCellRecord {
    std::int32_t SpareValue = 0;
    bool CheckEnabled = true;
    bool Checked = false;
    std::int32_t ImageIndex = -1;
    std::uint8_t SortMark = 0; // header cells: 0 none, 1 ascending, 2 descending
};

// A rectangle of cells (inclusive), in grid coordinates. Bottom < Top: no cell.
struct TGridRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Empty() const { return Bottom < Top || Right < Left; }
};

class TCheckBoxGridModel : public QAbstractTableModel {
public:
    explicit TCheckBoxGridModel(QObject* parent = nullptr);

    // ---- Grid-coordinate access (row 0 the header) -------------------------------------------
    int ColCount() const { return colCount_; }
    int RowCount() const { return static_cast<int>(rows_.size()) + 1; }
    void SetColCount(int n);
    void SetRowCount(int n); // at least 1 (the header)
    const std::string& Cell(int col, int row) const;
    void SetCell(int col, int row, std::string text);
    // Replaces every data row at once (moved in, for speed); short rows are padded.
    // The header's sort marks go: no column describes the order of rows put in from outside.
    void SetDataRows(std::vector<std::vector<std::string>>&& rows);
    // Every cell of rows 1.. emptied and their records dropped; the row count stays; no sort mark.
    void ClearDataRows();
    bool HasCellRecord(int col, int row) const;
    TCellRecord& CellRecord(int col, int row); // creates the record when missing
    const TCellRecord* FindCellRecord(int col, int row) const;
    // Exchanges two data rows (texts and records).
    void ExchangeRows(int a, int b);
    // A reordering of the data rows by ExchangeRows, from construction to destruction: every
    // persistent index (a view's marked cells and current cell among them) follows its row.
    class Reorder {
    public:
        explicit Reorder(TCheckBoxGridModel& model);
        ~Reorder();
        Reorder(const Reorder&) = delete;
        Reorder& operator=(const Reorder&) = delete;

    private:
        TCheckBoxGridModel& model_;
    };
    // Column attributes: alignment of header and cells, cell colours (invalid: the default).
    void SetColumnAlignment(int col, Qt::Alignment cells);
    Qt::Alignment ColumnAlignment(int col) const;
    void SetColumnColors(int col, QColor background, QColor text);
    QColor ColumnBackground(int col) const;
    QColor ColumnText(int col) const;
    void SetHeaderColors(int col, QColor background, QColor text);
    QColor HeaderBackground(int col) const;
    QColor HeaderText(int col) const;
    // The header's hint text (the menu sort puts the ascending mark "A" there).
    void SetHeaderHint(int col, const std::string& hint);
    const std::string& HeaderHint(int col) const;
    // A typical text of the column's cells (for its automatic width).
    void SetColumnSample(int col, std::string text);
    const std::string& ColumnSample(int col) const;

    // What the view shows for check boxes and images (set by the grid).
    bool ShowChecks = false;
    int CheckedCol = 0;
    QList<QIcon> Images;
    int AscendingImageIndex = -1;
    int DescendingImageIndex = -1;

    // Tells the views that everything may have changed (after a sort or an update).
    void Reset() {
        beginResetModel();
        endResetModel();
    }

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        std::vector<std::string> cells;
        std::unique_ptr<std::vector<std::optional<TCellRecord>>> records;
    };
    struct Column {
        Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
        QColor background, text, headerBackground, headerText;
        std::string header, hint, sample;
        std::optional<TCellRecord> headerRecord;
    };
    Row& dataRow(int row) { return rows_[static_cast<std::size_t>(row - 1)]; }
    const Row& dataRow(int row) const { return rows_[static_cast<std::size_t>(row - 1)]; }
    QVariant decoration(const TCellRecord* rec) const;
    void clearSortMarks();

    int colCount_ = 2;
    std::vector<Row> rows_{1};
    // While a Reorder runs: the data row (0-based) that each place held when it began.
    std::vector<int> reorderedFrom_;
    std::vector<Column> columns_{2};
};

class TCheckBoxGrid : public QTableView {
    Q_OBJECT
public:
    explicit TCheckBoxGrid(QWidget* parent = nullptr);

    TCheckBoxGridModel& Model() { return model_; }
    const TCheckBoxGridModel& Model() const { return model_; }

    int ColCount() const { return model_.ColCount(); }
    int RowCount() const { return model_.RowCount(); }
    void SetColCount(int n) { model_.SetColCount(n); }
    void SetRowCount(int n) { model_.SetRowCount(n); }
    const std::string& Cells(int col, int row) const { return model_.Cell(col, row); }
    void SetCells(int col, int row, std::string text) { model_.SetCell(col, row, std::move(text)); }
    int ColWidths(int col) const { return columnWidth(col); }
    void SetColWidths(int col, int width);
    // Fits a column's width to its widest text (header included): the header with room for a
    // sort mark, the cells and the column's sample text at the grid's font.
    void AutoSizeCol(int col);
    // The width AutoSizeCol gives a column.
    int ContentWidth(int col) const;
    // A text the column's cells typically hold ("00.00.0000"), measured by AutoSizeCol even when
    // no row holds one yet.
    void SetColumnSample(int col, std::string text) { model_.SetColumnSample(col, std::move(text)); }

    // ---- Properties --------------------------------------------------------------------------
    bool Flat = true;
    bool CheckBoxes() const { return checkBoxes_; }
    void SetCheckBoxes(bool on);
    bool RadioButtons() const { return radioButtons_; }
    void SetRadioButtons(bool on);
    int CheckedCol() const { return model_.CheckedCol; }
    void SetCheckedCol(int col);
    void SetImageList(const QList<QIcon>& images);
    void SetAscendingImageIndex(int i);
    void SetDescendingImageIndex(int i);
    int MarkedColumn() const { return markedColumn_; }
    void SetMarkedColumn(int col);
    int MarkedColumn1() const { return markedColumn1_; }
    void SetMarkedColumn1(int col);
    QColor MarkedColumnColor = Qt::yellow, MarkedColumnFontColor = Qt::black;
    QColor MarkedColumnColor1 = Qt::black, MarkedColumnFontColor1 = Qt::black;
    bool ColumnClick = true;
    bool ShowCellToolTips = false;
    bool RightClickSelecteds = true;
    bool ChangeCursorOnBeginUpdate = true;
    bool OptimizedUpdate = true;

    // ---- Events ------------------------------------------------------------------------------
    std::function<void(int col, int row, bool state)> OnSetChecked;
    std::function<void(int col, int row)> OnCellDblClick;
    std::function<void(int col, TColDataTypes& type, std::string& separator)> OnGetColDataType;
    std::function<void(int col1, int row1, int col2, int row2, int& result)> OnGetColSortResult;
    std::function<void()> OnBeginSort, OnEndSort;
    // After the selection changed by mouse or key (the owner recomputes its sums).
    std::function<void()> OnSelectionChanged;
    // A header cell clicked with the left button (after any sort it started); mods as held.
    std::function<void(int col, Qt::KeyboardModifiers mods)> OnHeaderClick;
    // The top-left corner clicked (the whole data area is selected first).
    std::function<void()> OnCornerClick;
    // A column's width was changed by the user (not through SetColWidths or AutoSizeCol).
    std::function<void(int col)> OnColWidthsChanged;
    // A key released over the grid (the owner's key commands), with the modifiers held.
    std::function<void(int key, Qt::KeyboardModifiers mods)> OnKeyUp;

    // ---- Cell operations ---------------------------------------------------------------------
    bool GetChecked(int col, int row);
    void SetChecked(int col, int row, bool state);
    bool GetCheckEnabled(int col, int row);
    void SetCheckEnabled(int col, int row, bool enabled);
    int GetCellImage(int col, int row);
    void SetCellImage(int col, int row, int index);
    int GetSortMark(int col, int row);
    void SetSortMark(int col, int row, int mark);
    bool HasCellRecord(int col, int row) const { return model_.HasCellRecord(col, row); }
    bool IsEmptyGrid() const;
    // The update mode disables the grid; a grid that had the keyboard focus has it again at the
    // end, unless the focus was moved on meanwhile.
    bool BeginUpdate();
    void EndUpdate();
    bool Updating() const { return updating_; }
    virtual void SortByColumn(int col, bool ascending);
    virtual void DeleteColumn(int col);

    // ---- Selection and current row ----------------------------------------------------------
    // The marked cells; an empty rectangle at row 1 when none is marked (the current cell alone,
    // which shows no highlight, is not marked).
    TGridRect Selection() const;
    void SetSelection(const TGridRect& rect);
    int Row() const;
    void SetRow(int row);
    // The cell (column, row) at a viewport position; row 0 for none of the data rows.
    bool CellAt(const QPoint& viewportPos, int& col, int& row) const;
    // The whole text of a cell when it does not fit its column, else empty (no tool tip).
    QString CellToolTip(int col, int row) const;
    // The rectangle of a cell's check box in viewport coordinates.
    QRect CheckBoxRect(int col, int row) const;

    // The comparison of two data rows in a column by a data type (the header sort's).
    int CompareRows(int col, int r1, int r2, TColDataTypes type, const std::string& separator);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void headerClicked(int section);
    // After the rows were reordered: marked rows that still form one run are marked as one
    // block again; rows the reorder parted are no longer marked, so that no command takes the
    // rows between them.
    void keepMarkedRun();
    void applyMarkedColumns();
    void toggle(int col, int row);
    // The marked cells, or the current cell when none is marked.
    TGridRect selectionOrCurrent() const;

    TCheckBoxGridModel model_;
    bool checkBoxes_ = true;
    bool radioButtons_ = false;
    int markedColumn_ = -1;
    int markedColumn1_ = 0;
    bool updating_ = false;
    bool savedEnabled_ = true;
    // Where the focus went when the update disabled the grid that had it (none: it had not).
    QPointer<QWidget> focusTakenBy_;
    bool hadFocus_ = false;
    Qt::ScrollBarPolicy savedH_ = Qt::ScrollBarAsNeeded, savedV_ = Qt::ScrollBarAsNeeded;
    bool settingWidths_ = false;
};

// The value of a cell for a comparison: the text before the first separator; empty when the
// separator does not occur; the whole text when the separator is empty.
std::string GridCellValue(const std::string& text, const std::string& separator);

} // namespace kalmora
