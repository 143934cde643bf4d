#pragma once
// "Verbindungsliste": the month view's connections in a larger window with the same columns,
// the sums of the marked rows in its status bar, and the marked or all rows for printing, the
// clipboard, text and HTML files and the office exports.

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/TIniEntries.h"
#include "shell/windows/SelectionSums.h"

class QAction;
class QLabel;
class QMenu;
class QToolButton;

namespace kalmora {

class TCheckBoxGrid;
class TFileIO;

class TConnectListForm : public QDialog {
    Q_OBJECT
public:
    TConnectListForm(TFileIO& files, std::string user, TCListColArray& layout, QWidget* parent = nullptr);

    TCheckBoxGrid* Connections;
    QLabel* SelConnectinfoLabel;
    QLabel* SelectionTimeLabel;
    QLabel* SelRateinfoLabel;
    QLabel* SelectionRateLabel;
    QToolButton* MBtn6;
    QMenu* PopupMenu;
    QAction* SortAscending; // "Aufsteigend nach Verbindungsdatum sortieren"

    // The main window's rows, with the header marks of every column; the sort check.
    void CopyFrom(const TCheckBoxGrid& grid, bool ascending);

    // The sums of the marked rows (ignored once after a column was resized).
    void ComputeSums();
    const SelectionSums& Sums() const { return sums_; }
    void ShowSums();

    // Menu actions.
    void SortClick();
    void SelectAllClick();
    void CopySelectionClick();
    void CopyAllClick();
    void SaveSelectionTextClick();
    void SaveAllTextClick();
    void SaveAllHtmlClick();
    void ExportOffice(bool word, bool all);

    // What the window asks of the main window; each may be empty (the item then does nothing).
    std::function<bool(int right)> CheckUserRight;            // right 18 before every output
    std::function<std::string(const std::string& title, const std::string& filter, const std::string& suffix)>
        AskSaveFile;                                          // empty answer: cancelled
    std::function<void()> ShowStatistics;
    std::function<void(const TCheckBoxGrid& grid)> PrintMarked;
    // The office export: the lines, the first one the heading; `word` false: the spreadsheet.
    std::function<void(const std::vector<std::string>& lines, bool word)> ExportToOffice;
    // Writing a file; false after its message.
    std::function<bool(const std::string& path, const std::string& data)> WriteFile;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    bool mayOutput();
    void saveText(const std::string& data, bool html);
    void headerClick(int col, Qt::KeyboardModifiers mods);

    TFileIO& files_;
    std::string user_;
    TCListColArray& layout_;
    SelectionSums sums_;
    std::unique_ptr<RunningSelectionSums> running_; // the sums as the marking moves
    bool columnResized_ = false;
};

} // namespace kalmora
