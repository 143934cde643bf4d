/*
 * Binds the menu actions and the connection grid's keys and double click to handlers that decide
 * whether a command may run, then hand the work to the dialogs' companion, the month view or the
 * engine. Entries are passed on as grid row numbers taken from the selection, where row 0 is the
 * header and column 0 holds the serial. Commands that rewrite whole periods stop the housekeeping
 * first and start it again at the end, unless a connection is metered or starting by then. The
 * output commands turn the grid into text for the clipboard, a file or the office hook. Hooks to
 * the rest of the program may be unbound, so they are tested before each call.
 */
#include "shell/commands/EntryCommands.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include "components/GridWriters.h"
#include "components/TCheckBoxGrid.h"
#include "dialogs/ModalRun.h"
#include "engine/TCalcFileIO.h"
#include "platform/Paths.h"
#include "platform/qt/QtText.h"
#include "settings/Services.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/MainState.h"
#include "shell/commands/MonthView.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"

namespace kalmora {

namespace {

// Covers adding, editing, deleting, moving and recalculating; sorting asks for no right.
constexpr int kEntryRight = 4;
constexpr int kRebuildRight = 12;
// Needed for the clipboard as well as for files and the office export.
constexpr int kExportRight = 18;

constexpr const char* kTextFilter = "Text-Dateien (*.txt);;Alle Dateien (*)";
constexpr const char* kHtmlFilter = "HTML-Dateien (*.html);;HTML-Dateien (*.htm);;Alle Dateien (*)";

} // namespace

std::vector<std::string> OfficeLinesOf(const TCheckBoxGridModel& grid, bool all, const TGridRect& range, bool word) {
    return GridOfficeLines(grid, all, range, word ? "\t " : "\t");
}

EntryCommands::EntryCommands(ShellContext& ctx, TMainMoreDlgs& more, MonthView& month)
    : ctx_(ctx), more_(more), month_(month) {
    ActionRegistry& a = ctx_.actions;
    // Each pair of action names shares one handler, so both ways in pass the same checks.
    for (const char* name : {"VerbindungseintragHinzufgen1", "Eintraghinzufgen1"})
        a.bind(name, this, &EntryCommands::AddEntryClick);
    for (const char* name : {"Verbindungseintragndern1", "Eintragndern1"})
        a.bind(name, this, &EntryCommands::EditEntryClick);
    for (const char* name : {"VerbindungsEintraglschen1", "Eintraglschen1"})
        a.bind(name, this, &EntryCommands::DeleteEntriesClick);
    for (const char* name : {"VerbindungseintragVerschieben1", "Eintragverschieben1"})
        a.bind(name, this, &EntryCommands::MoveEntriesClick);
    for (const char* name : {"VerbindungseintragSortieren1", "Eintrgesortieren1"})
        a.bind(name, this, &EntryCommands::SortEntriesClick);
    // The metering condition of the rebuild is bound here with the action; RebuildDataClick itself
    // asks only for busy and the right.
    a.bind("Datenbestandneuaufbauen1", this, &EntryCommands::RebuildDataClick,
           [this] { return !ctx_.state.Metering; });
    a.bind("NeuberechnungderVerbindungsinformationen1", this, &EntryCommands::RecalculateClick);
    a.bind("StrGridAllesmarkieren1", this, &EntryCommands::SelectAllClick);
    a.bind("StrGridKopieren1", this, &EntryCommands::CopySelectionClick);
    a.bind("AllesKopieren1", this, &EntryCommands::CopyAllClick);
    a.bind("SpeichernalsDatei1", this, &EntryCommands::SaveAllTextClick);
    a.bind("MarkierungalsTextDateispeichern1", this, &EntryCommands::SaveSelectionTextClick);
    a.bind("AllesalsHTMLDateispeichern1", this, &EntryCommands::SaveAllHtmlClick);
    a.bind("AlleVerbindungennachMSExcelexportieren1", this, &EntryCommands::ExcelAllClick);
    a.bind("AusgewhlteVerbindungennachMSExcelexportieren1", this, &EntryCommands::ExcelSelectedClick);
    a.bind("AlleVerbindungennachMSWordexportieren1", this, &EntryCommands::WordAllClick);
    a.bind("AusgewhlteVerbindungennachMSWordexportieren1", this, &EntryCommands::WordSelectedClick);
    a.bind("Liste1", this, &EntryCommands::ListClick);
    for (const char* name : {"Spalten1", "SpaltenderVerbindungsliste1"}) a.bind(name, this, &EntryCommands::ColumnsClick);

    TCheckBoxGrid& grid = *ctx_.main.Connections;
    // Both callbacks capture `this`, so this object has to live as long as the grid can call them.
    grid.OnKeyUp = [this](int key, Qt::KeyboardModifiers mods) { ConnectionsKeyUp(key, mods); };
    grid.OnCellDblClick = [this](int col, int row) { ConnectionsDblClick(col, row); };
}

bool EntryCommands::busy() const { return ctx_.main.Busy(); }

// Either source is enough: the state's flag or the running timer. An unbound hook counts as a
// timer that is not running.
bool EntryCommands::metering() const { return ctx_.state.Metering || (MeteringTimerRuns && MeteringTimerRuns()); }

bool EntryCommands::right(int n) { return more_.CheckUserRight(n); }

bool EntryCommands::refusedWhileMetering(const char* text) {
    if (!metering()) return false;
    ctx_.messages.ProgMsgBox(text, "", mkFehler, mbOK);
    return true;
}

// A row counts as stored only from 1 to RowCount() - 1 and with a serial in column 0. A list
// without entries that still has a blank row 1 is refused by the empty serial, not by the range.
bool EntryCommands::noStoredEntry(int row, const char* text) {
    const TCheckBoxGrid& grid = *ctx_.main.Connections;
    if (row >= 1 && row < grid.RowCount() && !grid.Cells(0, row).empty()) return false;
    ctx_.messages.ProgMsgBox(text, "", mkFehler, mbOK);
    return true;
}

bool EntryCommands::nothingMarked(const TGridRect& selection, const char* text) {
    if (!selection.Empty()) return false;
    ctx_.messages.ProgMsgBox(text, "", mkFehler, mbOK);
    return true;
}

void EntryCommands::focusMainPanel() {
    if (ctx_.main.isVisible()) ctx_.main.MainPanel->setFocus();
}

void EntryCommands::AddEntryClick() {
    if (busy() || !right(kEntryRight)) return;
    if (refusedWhileMetering("Das Hinzufügen eines Verbindungseintrags ist zur Zeit nicht möglich! "
                             "Gebührenberechnung läuft."))
        return;
    more_.AddEntry();
    focusMainPanel();
}

void EntryCommands::EditEntryClick() {
    if (busy() || !right(kEntryRight)) return;
    TCheckBoxGrid& grid = *ctx_.main.Connections;
    const TGridRect sel = grid.Selection();
    if (noStoredEntry(sel.Top, "Es sind keine Verbindungen gespeichert, die geändert werden könnten!")) return;
    if (nothingMarked(sel, "Es sind keine Verbindungen markiert, die geändert werden könnten!")) return;
    if (refusedWhileMetering("Das Ändern eines Verbindungseintrags ist zur Zeit nicht möglich! "
                             "Gebührenberechnung läuft."))
        return;
    // Noted before the dialog because EditEntry reloads the month view, after which the old row
    // number may belong to another entry. The serial finds the entry again, and the date shows
    // whether it must be sorted: moved from the 3rd to the 12th, it triggers the silent sort
    // below.
    const std::string serial = grid.Cells(0, sel.Top);
    const std::string date = grid.Cells(1, sel.Top);
    more_.EditEntry(sel.Top, sel.Bottom);

    // The changed entry is selected again (row 1 when it is gone) and brought into sight.
    int row = 1;
    for (int r = 1; r < grid.RowCount(); ++r)
        if (grid.Cells(0, r) == serial) {
            row = r;
            break;
        }
    const TGridRect now = grid.Selection();
    grid.SetSelection({now.Left, row, now.Right, row});
    // The model does not count the header row, so grid row 5 is model row 4. The column is held at
    // 0 or above in case the selection has no left column.
    grid.scrollTo(grid.Model().index(row - 1, std::max(now.Left, 0)), QAbstractItemView::PositionAtTop);
    // A new date puts the entry elsewhere in the period file: sorted at once, without asking.
    if (row < grid.RowCount() && grid.Cells(1, row) != date && !grid.Cells(0, row).empty()) SortEntries(false);
    focusMainPanel();
}

// The row serves only to filter out the header; what gets edited is the top row of the current
// selection.
void EntryCommands::ConnectionsDblClick(int /*col*/, int row) {
    if (row < 1) return; // the header row
    EditEntryClick();
}

void EntryCommands::DeleteEntriesClick() {
    if (busy() || !right(kEntryRight)) return;
    const TGridRect sel = ctx_.main.Connections->Selection();
    if (noStoredEntry(sel.Top, "Es sind keine Verbindungen gespeichert, die gelöscht werden könnten!")) return;
    if (nothingMarked(sel, "Es sind keine Verbindungen markiert, die gelöscht werden könnten!")) return;
    if (refusedWhileMetering("Das Löschen eines Verbindungseintrags ist zur Zeit nicht möglich! "
                             "Gebührenberechnung läuft."))
        return;
    // The confirmation is asked in there, after every marked row has been looked up; one missing
    // entry and nothing is deleted.
    more_.DeleteEntries(sel.Top, sel.Bottom);
    focusMainPanel();
}

void EntryCommands::MoveEntriesClick() {
    if (busy() || !right(kEntryRight)) return;
    const TGridRect sel = ctx_.main.Connections->Selection();
    if (noStoredEntry(sel.Top, "Es sind keine Verbindungen gespeichert, die verschoben werden könnten!")) return;
    if (nothingMarked(sel, "Es sind keine Verbindungen markiert, die verschoben werden könnten!")) return;
    // Moving is allowed while a connection is metered.
    more_.MoveEntries(sel.Top, sel.Bottom);
    focusMainPanel();
}

// Busy is asked here and not in SortEntries, which EditEntryClick also calls directly after a
// changed date.
void EntryCommands::SortEntriesClick() {
    if (busy()) return;
    SortEntries(true);
}

// Sorts the whole shown period of the current user, whatever is marked; row 1 is tested only to
// see whether there is any entry at all.
void EntryCommands::SortEntries(bool ask) {
    const std::string& user = ctx_.state.CurrentUser;
    if (noStoredEntry(1, "Es sind keine Verbindungen gespeichert, die sortiert werden könnten!")) return;
    if (ask && ctx_.messages.ProgMsgBox("Die Verbindungseinträge für den Nutzer \"" + user +
                                            "\" werden nach Datum neu sortiert.\rFortfahren?",
                                        "", mkBestaetigung, mbYesNo) != mrYes)
        return;
    // Stopped only after the question, so a "no" leaves the housekeeping untouched. A return added
    // between here and the restart below would leave it stopped.
    more_.MainWindow().StopHousekeeping();
    // From here on `busy` is this object and hides the method of the same name.
    BusySpell busy(ctx_.main);
    try {
        ctx_.engine.SortPeriodEntries(user, ctx_.engine.ShownPeriod, ctx_.engine.ShownYear, false);
    } catch (const std::exception&) {
        // the view is reloaded whatever the store says
    }
    month_.LoadMonthView(false);
    // Ended by hand so that the housekeeping and the focus change come after the spell, not inside
    // it.
    busy.End();
    if (!ctx_.state.Metering && !ctx_.state.ConnectionStarting) more_.MainWindow().StartHousekeeping();
    focusMainPanel();
}

// The flag is cleared before the hook is called because the hook reads the state. Pending events
// are then delivered, so other handlers can run before the caller goes on.
void EntryCommands::PauseLeastCostRouting() {
    more_.MainWindow().StopHousekeeping();
    ctx_.state.LCRAllowed = false;
    if (SwitchLeastCostRouting) SwitchLeastCostRouting();
    QCoreApplication::processEvents();
}

// Sets the flag to true whatever it was before the pause, so pauses do not nest: each needs
// exactly one resume, on every path.
void EntryCommands::ResumeLeastCostRouting() {
    if (!ctx_.state.Metering && !ctx_.state.ConnectionStarting) more_.MainWindow().StartHousekeeping();
    ctx_.state.LCRAllowed = true;
    if (SwitchLeastCostRouting) SwitchLeastCostRouting();
}

void EntryCommands::RebuildDataClick() {
    if (busy() || !right(kRebuildRight)) return;
    BusySpell busy(ctx_.main);
    PauseLeastCostRouting();
    bool changed = false;
    // Catching here makes sure the routing is resumed below even when the rebuild throws. An
    // unbound hook counts as "nothing changed" and the view is not reloaded.
    try {
        changed = RebuildData && RebuildData();
    } catch (const std::exception&) {
        changed = true; // whatever happened, the view shows the files as they are
    }
    if (changed) month_.LoadMonthView(false);
    busy.End();
    ResumeLeastCostRouting();
}

void EntryCommands::RecalculateClick() {
    if (busy() || !right(kEntryRight)) return;
    if (refusedWhileMetering("Die Neuberechnung ist zur Zeit nicht möglich, Gebührenberechnung läuft!")) return;
    PauseLeastCostRouting();
    // Asks for the month itself and reloads the view after a run, so nothing is reloaded here. A
    // cancelled month prompt just returns, and the routing is still resumed.
    more_.Recalculate();
    ResumeLeastCostRouting();
}

void EntryCommands::SelectAllClick() {
    TCheckBoxGrid& grid = *ctx_.main.Connections;
    // The order is left, top, right, bottom, leaving out the header row and the serial column: 9
    // columns and 11 rows give {1, 1, 8, 10}, ten entries.
    grid.SetSelection({1, 1, grid.ColCount() - 1, grid.RowCount() - 1});
    // The month view is told as after a mouse click, so that it takes up the new selection.
    month_.ConnectionsMouseDown();
}

void EntryCommands::CopySelectionClick() {
    if (!right(kExportRight)) return;
    const TCheckBoxGrid& grid = *ctx_.main.Connections;
    QGuiApplication::clipboard()->setText(toQ(GridText(grid.Model(), grid.Selection())));
}

void EntryCommands::CopyAllClick() {
    if (!right(kExportRight)) return;
    QGuiApplication::clipboard()->setText(toQ(GridTextAll(ctx_.main.Connections->Model())));
}

bool EntryCommands::writeFile(const std::string& path, const std::string& data) {
    if (WriteFile) return WriteFile(path, data);
    if (paths::writeFileAtomic(path, data)) return true; // the user's alone, as every export
    ctx_.messages.ProgMsgBox("Die Datei \"" + path + "\" konnte nicht geschrieben werden.", "", mkFehler, mbOK);
    return false;
}

// The text is built before the file dialog opens, so the file holds the grid as it was when the
// command was chosen, even if the view is reloaded meanwhile.
void EntryCommands::saveText(const std::string& data, bool html) {
    const QString title = html ? QStringLiteral("Verbindungen als HTML-Datei speichern")
                               : QStringLiteral("Verbindungen als Text - Datei speichern");
    const QString path = ChooseFile(&ctx_.main, title, QString::fromUtf8(html ? kHtmlFilter : kTextFilter),
                                    html ? QStringLiteral("html") : QStringLiteral("txt"), QString(), true);
    if (path.isEmpty()) return;
    // The result can be ignored, as a failure has already been told by then.
    writeFile(fromQ(path), data);
}

void EntryCommands::SaveAllTextClick() {
    if (right(kExportRight)) saveText(GridTextAll(ctx_.main.Connections->Model()), false);
}

void EntryCommands::SaveSelectionTextClick() {
    if (!right(kExportRight)) return;
    const TCheckBoxGrid& grid = *ctx_.main.Connections;
    saveText(GridText(grid.Model(), grid.Selection()), false);
}

void EntryCommands::SaveAllHtmlClick() {
    if (right(kExportRight)) saveText(GridHtml(ctx_.main.Connections->Model()), true);
}

// The four Excel and Word commands all end here. The selection is passed in any case but has no
// effect when `all` is set; without a bound hook the lines are dropped silently.
void EntryCommands::exportOffice(bool word, bool all) {
    if (!right(kExportRight)) return;
    const TCheckBoxGrid& grid = *ctx_.main.Connections;
    QStringList lines;
    for (const auto& l : OfficeLinesOf(grid.Model(), all, grid.Selection(), word)) lines << toQ(l);
    if (ExportToOffice) ExportToOffice(lines, word);
}

// No right is asked here: the list window gets its own rights check from ShowConnectionList.
void EntryCommands::ListClick() { more_.ShowConnectionList(); }

void EntryCommands::ColumnsClick() { more_.ChooseListColumns(); }

void EntryCommands::ConnectionsKeyUp(int key, Qt::KeyboardModifiers mods) {
    try {
        const bool ctrl = mods & Qt::ControlModifier;
        // The order matters: Ctrl+Insert has to be tested before plain Insert, or copying would
        // open the dialog for a new entry. Any key not listed, such as an arrow key, may have
        // moved the selection and is therefore handled like a mouse click.
        if (key == Qt::Key_Delete)
            DeleteEntriesClick();
        else if ((key == Qt::Key_Insert || key == Qt::Key_C) && ctrl)
            CopySelectionClick();
        else if (key == Qt::Key_Insert)
            AddEntryClick();
        else if (key == Qt::Key_A && ctrl)
            SelectAllClick();
        else
            month_.ConnectionsMouseDown();
    } catch (const std::exception&) {
        // a key never ends the program
    }
}

} // namespace kalmora
