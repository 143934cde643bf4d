/*
 * Shows a copy of another grid's connection rows in a dialog and keeps the totals of the marked
 * rows in the line below. Selection changes, sorting and key releases lead to ComputeSums, which
 * has running_ bring the totals up to date and stores them in sums_; ShowSums only formats what is
 * stored there. Output actions ask mayOutput first and then pass on the grid, or text built from
 * its model, to the clipboard, a file or a callback. The window starts without rows of its own
 * making, so CopyFrom has to fill it before there is anything to mark.
 */
#include "shell/windows/TConnectListForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "components/GridWriters.h"
#include "components/TCheckBoxGrid.h"
#include "engine/TFileIO.h"
#include "platform/Paths.h"
#include "platform/qt/QtText.h"
#include "shell/windows/ConnectionColumns.h"

namespace kalmora {

namespace {
constexpr int kExportRight = 18;
}

// The file object and the column layout are held by reference and must outlive the window. The
// user name is its own copy.
TConnectListForm::TConnectListForm(TFileIO& files, std::string user, TCListColArray& layout, QWidget* parent)
    : QDialog(parent), files_(files), user_(std::move(user)), layout_(layout) {
    setObjectName(QStringLiteral("ConnectListForm"));
    setWindowTitle(QStringLiteral("Verbindungsliste"));
    setMinimumSize(640, 480);
    setSizeGripEnabled(true);
    auto* main = new QVBoxLayout(this);
    Connections = new TCheckBoxGrid(this);
    // Needs the finished grid, to which it keeps a reference. As a member it is destroyed before
    // the base class deletes its child widgets, so the grid is still there when it goes.
    running_ = std::make_unique<RunningSelectionSums>(*Connections);
    Connections->setObjectName(QStringLiteral("Connections"));
    Connections->ShowCellToolTips = true;
    Connections->SetImageList({style()->standardIcon(QStyle::SP_ArrowUp), style()->standardIcon(QStyle::SP_ArrowDown)});
    Connections->SetAscendingImageIndex(0);
    Connections->SetDescendingImageIndex(1);
    Connections->setContextMenuPolicy(Qt::CustomContextMenu);
    const qreal dpi = screen() ? screen()->logicalDotsPerInch() : 96.0;
    // Scales a row height of 17 pixels at 96 dpi and drops the fraction: at 120 dpi 17 * 120 / 96
    // = 21.25 gives 21.
    Connections->verticalHeader()->setDefaultSectionSize(static_cast<int>(17 * dpi / 96.0));
    main->addWidget(Connections, 1);

    auto* status = new QHBoxLayout();
    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    SelConnectinfoLabel = label("SelConnectinfoLabel", QStringLiteral("Verbindungsdauer"));
    SelectionTimeLabel = label("SelectionTimeLabel", QString());
    SelRateinfoLabel = label("SelRateinfoLabel", QStringLiteral("Gebühren"));
    SelectionRateLabel = label("SelectionRateLabel", QString());
    MBtn6 = new QToolButton(this);
    MBtn6->setObjectName(QStringLiteral("MBtn6"));
    MBtn6->setCheckable(true);
    MBtn6->setText(QStringLiteral("#"));
    // The casts give the braced list a single element type; labels and a button together would not
    // let it be deduced.
    for (QWidget* w : {static_cast<QWidget*>(SelConnectinfoLabel), static_cast<QWidget*>(SelectionTimeLabel),
                       static_cast<QWidget*>(SelRateinfoLabel), static_cast<QWidget*>(SelectionRateLabel),
                       static_cast<QWidget*>(MBtn6)})
        status->addWidget(w);
    status->addStretch(1);
    main->addLayout(status);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("ListPopupMenu"));
    auto item = [this](QMenu* menu, const char* name, const QString& text, auto slot) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    SortAscending = item(PopupMenu, "Aufsteigendsortieren1",
                         QStringLiteral("Aufsteigend nach Verbindungsdatum sortieren"), [this] { SortClick(); });
    // Being checkable, the action has already changed its check when SortClick runs, so SortClick
    // reads the new direction from it.
    SortAscending->setCheckable(true);
    item(PopupMenu, "Allesmarkieren1", QStringLiteral("Alles markieren"), [this] { SelectAllClick(); });
    item(PopupMenu, "Statistik1", QStringLiteral("Statistik..."), [this] {
        if (ShowStatistics) ShowStatistics();
    });
    item(PopupMenu, "AusgewhlteVerbindungendrucken1", QStringLiteral("Ausgewählte Verbindungen drucken..."), [this] {
        if (mayOutput() && PrintMarked) PrintMarked(*Connections);
    });
    QMenu* copy = PopupMenu->addMenu(QStringLiteral("Kopier-/Speicherfunktionen"));
    QAction* copySel = item(copy, "MarkierunginZwischenablage1", QStringLiteral("Markierung in Zwischenablage kopieren"),
                            [this] { CopySelectionClick(); });
    copySel->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    item(copy, "MarkierungalsText1", QStringLiteral("Markierung als Text - Datei speichern..."),
         [this] { SaveSelectionTextClick(); });
    item(copy, "AllesinZwischenablage1", QStringLiteral("Alles in Zwischenablage kopieren"), [this] { CopyAllClick(); });
    item(copy, "AllesalsText1", QStringLiteral("Alles als Text - Datei speichern..."), [this] { SaveAllTextClick(); });
    item(copy, "AllesalsHTML1", QStringLiteral("Alles als HTML - Datei speichern..."), [this] { SaveAllHtmlClick(); });
    QMenu* office = PopupMenu->addMenu(QStringLiteral("MS Office Export"));
    item(office, "ExcelAlle1", QStringLiteral("Alle Verbindungen nach Microsoft Excel exportieren"),
         [this] { ExportOffice(false, true); });
    item(office, "ExcelAuswahl1", QStringLiteral("Ausgewählte Verbindungen nach Microsoft Excel exportieren"),
         [this] { ExportOffice(false, false); });
    item(office, "WordAlle1", QStringLiteral("Alle Verbindungen nach Microsoft Word exportieren"),
         [this] { ExportOffice(true, true); });
    item(office, "WordAuswahl1", QStringLiteral("Ausgewählte Verbindungen nach Microsoft Word exportieren"),
         [this] { ExportOffice(true, false); });
    // For a scroll area the position arrives in viewport coordinates, so the viewport has to map
    // it; mapping from the grid itself would shift the menu by the size of the headers.
    connect(Connections, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(Connections->viewport()->mapToGlobal(at)); });

    gridcols::SetupGridColumns(*Connections, layout_, files_);
    gridcols::BindHeaderSort(*Connections, layout_, files_);
    // The handlers are set only after the columns are laid out, so nothing the setup triggers can
    // reach ComputeSums or mark a column as resized.
    Connections->OnSelectionChanged = [this] { ComputeSums(); };
    Connections->OnCornerClick = [this] { ComputeSums(); };
    Connections->OnColWidthsChanged = [this](int) { columnResized_ = true; };
    Connections->OnHeaderClick = [this](int col, Qt::KeyboardModifiers mods) { headerClick(col, mods); };
    Connections->OnEndSort = [this] { ComputeSums(); };
    // The button changes its state before it emits clicked, so ShowSums already sees the new one.
    // No figures are read again, since both views are formatted from the same sums_.
    connect(MBtn6, &QToolButton::clicked, this, [this] { ShowSums(); });
    ShowSums();
}

// Replaces all data rows with the texts of the given grid. Row 0 is the header and is left out, so
// a grid with only that row gives an empty list. The sums are set to zero and shown, and stay so
// until the next ComputeSums.
void TConnectListForm::CopyFrom(const TCheckBoxGrid& grid, bool ascending) {
    std::vector<std::vector<std::string>> rows;
    for (int r = 1; r < grid.RowCount(); ++r) {
        std::vector<std::string> row;
        // This window's column count sets the width of a row, so the given grid should have its
        // columns in the same layout.
        for (int c = 0; c < Connections->ColCount(); ++c) row.push_back(grid.Cells(c, r));
        rows.push_back(std::move(row));
    }
    Connections->Model().SetDataRows(std::move(rows));
    if (gridcols::AutomaticWidths(layout_)) gridcols::FitColumnsToContent(*Connections);
    for (int c = 0; c < Connections->ColCount() && c < grid.ColCount(); ++c) {
        // Hints and sort marks lie in the header cells, which the data rows do not cover. The hint
        // matters later as well: headerClick reads the sort direction from it.
        Connections->Model().SetHeaderHint(c, grid.Model().HeaderHint(c));
        if (const TCellRecord* rec = grid.Model().FindCellRecord(c, 0); rec && rec->SortMark != 0)
            Connections->SetSortMark(c, 0, rec->SortMark);
    }
    SortAscending->setChecked(ascending);
    sums_ = {};
    ShowSums();
}

void TConnectListForm::ComputeSums() {
    // A finished column drag can be followed by a selection or header event that was not meant as
    // one. The flag swallows exactly one such event, here or in headerClick, whichever comes
    // first, and the old sums stay on show.
    if (columnResized_) {
        columnResized_ = false;
        return;
    }
    sums_ = running_->Follow(files_, user_, Connections->Selection());
    ShowSums();
}

void TConnectListForm::ShowSums() {
    const bool counts = MBtn6->isChecked();
    SelConnectinfoLabel->setText(counts ? QStringLiteral("Verbindungen") : QStringLiteral("Verbindungsdauer"));
    SelRateinfoLabel->setText(counts ? QStringLiteral("ø Ausnutzung") : QStringLiteral("Gebühren"));
    const SelectionFigures f = SelectionTexts(sums_, counts, files_);
    SelectionTimeLabel->setText(toQ(f.Time));
    SelectionRateLabel->setText(toQ(f.Rate));
}

// Ctrl or Alt with a click fits the column to its texts, Shift leaves the check as it is, and a
// plain click copies the column's direction into the menu's check. That check therefore follows
// the column clicked last, even if it is not the date column.
void TConnectListForm::headerClick(int col, Qt::KeyboardModifiers mods) {
    if (columnResized_) {
        columnResized_ = false;
        return;
    }
    if (mods & (Qt::ControlModifier | Qt::AltModifier)) {
        Connections->AutoSizeCol(col);
        return;
    }
    if (mods & Qt::ShiftModifier) return;
    SortAscending->setChecked(Connections->Model().HeaderHint(col) == "A");
}

void TConnectListForm::SortClick() {
    const bool ascending = SortAscending->isChecked();
    gridcols::SortGrid(*Connections, 1, ascending, layout_, files_);
    // The hint is written in the same form headerClick compares with, "A" for ascending and empty
    // otherwise, so that the menu and the header agree on the direction.
    Connections->Model().SetHeaderHint(1, ascending ? "A" : "");
    // The marking may now cover other connections than before the sort, so the sums have to be
    // worked out again.
    ComputeSums();
}

void TConnectListForm::SelectAllClick() {
    // Left, top, right, bottom: row 0 is the header and column 0 the entry number, so both stay
    // outside. With 10 columns and 31 rows the marking runs from (1, 1) to (9, 30).
    Connections->SetSelection({1, 1, Connections->ColCount() - 1, Connections->RowCount() - 1});
    ComputeSums();
}

// Without a callback every output is allowed; the right is asked for anew at each action, so a
// change takes effect at once.
bool TConnectListForm::mayOutput() { return !CheckUserRight || CheckUserRight(kExportRight); }

void TConnectListForm::CopySelectionClick() {
    if (!mayOutput()) return;
    QApplication::clipboard()->setText(toQ(GridText(Connections->Model(), Connections->Selection())));
}

void TConnectListForm::CopyAllClick() {
    if (!mayOutput()) return;
    QApplication::clipboard()->setText(toQ(GridTextAll(Connections->Model())));
}

// The path comes from AskSaveFile when it is set, otherwise from a file dialog. An empty path
// means cancelled, and nothing is written.
void TConnectListForm::saveText(const std::string& data, bool html) {
    std::string path;
    const std::string title = html ? "Verbindungen als HTML - Datei speichern" : "Verbindungen als Text - Datei speichern";
    const std::string filter = html ? "HTML-Dateien(*.html) (*.html);;HTML-Dateien(*.htm) (*.htm);;Alle Dateien (*)"
                                    : "Text - Dateien (*.txt);;Alle Dateien (*)";
    const std::string suffix = html ? "html" : "txt";
    if (AskSaveFile) {
        path = AskSaveFile(title, filter, suffix);
    } else {
        QFileDialog dlg(this, toQ(title), QString(), toQ(filter));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(toQ(suffix));
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) path = fromQ(dlg.selectedFiles().front());
    }
    if (path.empty()) return;
    if (WriteFile) {
        // The result is not needed here, because the callback has shown its own message when it
        // returns false.
        WriteFile(path, data);
        return;
    }
    paths::writeFileAtomic(path, data); // the user's alone, as every export
}

void TConnectListForm::SaveSelectionTextClick() {
    if (mayOutput()) saveText(GridText(Connections->Model(), Connections->Selection()), false);
}

void TConnectListForm::SaveAllTextClick() {
    if (mayOutput()) saveText(GridTextAll(Connections->Model()), false);
}

void TConnectListForm::SaveAllHtmlClick() {
    if (mayOutput()) saveText(GridHtml(Connections->Model()), true);
}

// Stops before any lines are built if the right or the callback is missing. The selection is
// passed in both cases, and `all` tells GridOfficeLines whether to go by it.
void TConnectListForm::ExportOffice(bool word, bool all) {
    if (!mayOutput() || !ExportToOffice) return;
    ExportToOffice(GridOfficeLines(Connections->Model(), all, Connections->Selection()), word);
}

// Handles Escape and the copy keys, Ctrl+Insert and Ctrl+C, itself and returns without the base
// class; other keys go on to QDialog.
void TConnectListForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    if ((event->key() == Qt::Key_Insert || event->key() == Qt::Key_C) && (event->modifiers() & Qt::ControlModifier)) {
        CopySelectionClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TConnectListForm::keyReleaseEvent(QKeyEvent* event) {
    // Keys such as the arrows can move the marking, so the sums are brought up to date on release.
    // Copying and Escape leave it alone and are skipped. If Ctrl is let go before C, the release
    // of C no longer counts as a copy key and merely works out the same sums again.
    const bool copyKey =
        (event->key() == Qt::Key_Insert || event->key() == Qt::Key_C) && (event->modifiers() & Qt::ControlModifier);
    if (!copyKey && event->key() != Qt::Key_Escape) ComputeSums();
    QDialog::keyReleaseEvent(event);
}

} // namespace kalmora
