#pragma once
// The commands on the month view's connections: entries, sorting, checks and the list's outputs.
// Every command first asks whether the main window is busy (unless it may always run), then the
// user's right; the commands that change stored entries are refused while a connection is metered.

#include <QObject>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include "shell/main/ShellContext.h"

namespace kalmora {

class MonthView;
class TCheckBoxGridModel;
class TMainMoreDlgs;
struct TGridRect;

// The office lines of a grid: `all` every row with every column, else the header over the
// range's columns and then the range's rows. A cell starts a line while it is empty, else TAB and
// the cell follow; for the word processor an empty cell is appended as TAB and one blank, so that
// the line keeps its columns.
std::vector<std::string> OfficeLinesOf(const TCheckBoxGridModel& grid, bool all, const TGridRect& range, bool word);

class EntryCommands : public QObject {
    Q_OBJECT
public:
    EntryCommands(ShellContext& ctx, TMainMoreDlgs& more, MonthView& month);

    // Entries.
    void AddEntryClick();
    void EditEntryClick();
    void DeleteEntriesClick();
    void MoveEntriesClick();
    // "Sortieren": the period file sorted by date after a question (`ask` false: without it).
    void SortEntriesClick();
    void SortEntries(bool ask);
    // Data checks.
    void RebuildDataClick();
    void RecalculateClick();
    // The grid and its outputs.
    void SelectAllClick();
    void CopySelectionClick();
    void CopyAllClick();
    void SaveAllTextClick();
    void SaveSelectionTextClick();
    void SaveAllHtmlClick();
    void ExcelAllClick() { exportOffice(false, true); }
    void ExcelSelectedClick() { exportOffice(false, false); }
    void WordAllClick() { exportOffice(true, true); }
    void WordSelectedClick() { exportOffice(true, false); }
    void ListClick();
    void ColumnsClick();
    // The grid's keys (on release) and its double click.
    void ConnectionsKeyUp(int key, Qt::KeyboardModifiers mods);
    void ConnectionsDblClick(int col, int row);

    // Least-cost routing held while the data is rebuilt or recalculated.
    void PauseLeastCostRouting();
    void ResumeLeastCostRouting();

    // What the commands need of the rest of the program (bound by ShellAssembly).
    std::function<bool()> MeteringTimerRuns;           // the metering timer is enabled
    std::function<bool()> RebuildData;                 // the check and rebuild; true when data changed
    std::function<void()> SwitchLeastCostRouting;      // least-cost routing follows the state
    // The office export of the lines (first line the heading); `word` false: the spreadsheet.
    std::function<void(const QStringList& lines, bool word)> ExportToOffice;
    // Writes a chosen file whole; false after its message. Empty: an atomic replace.
    std::function<bool(const std::string& path, const std::string& data)> WriteFile;

private:
    bool busy() const;
    bool metering() const;
    // The metering refusal: true (after the error) when the command must not run now.
    bool refusedWhileMetering(const char* text);
    bool noStoredEntry(int row, const char* text);
    // Nothing marked in the grid: true (after the error) instead of taking a row nobody marked.
    bool nothingMarked(const TGridRect& selection, const char* text);
    void focusMainPanel();
    void exportOffice(bool word, bool all);
    void saveText(const std::string& data, bool html);
    bool writeFile(const std::string& path, const std::string& data);
    bool right(int n);

    ShellContext& ctx_;
    TMainMoreDlgs& more_;
    MonthView& month_;
};

} // namespace kalmora
