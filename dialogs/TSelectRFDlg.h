#pragma once
// "Tarifstrukturen": which of the compiled tariff files of the data folder the program loads,
// and in which order. The available files (sorted by title) on the left, the chosen ones in load
// order on the right; include, exclude, up and down by buttons, keys, double-click and drag.

#include <QDialog>
#include <QListWidget>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/TariffDialogContext.h"
#include "engine/TariffRecords.h"
#include "settings/TelTypes.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace kalmora {

inline constexpr const char* kUnknownTariffFileTitle = "Unbekannte Datei - Keine Information";

// The two lists of the dialog before it is shown.
struct StructureLists {
    std::vector<TNameAndFileName> Available; // every file; the chosen ones are taken out
    std::vector<TNameAndFileName> Chosen;    // in load order
};
using TariffFileInfoReader = std::function<bool(const std::string& fileName, TPhoneFileInfo& info)>;
// One entry per file (its title cut to 150 characters, or the unknown-file text); each name of
// the chosen list whose header can be read is matched to its file by name and moved to the
// chosen list. Names without a readable header or without a file are left out.
StructureLists FillStructureLists(const std::vector<std::string>& files, const std::vector<std::string>& phoneFiles,
                                  const TariffFileInfoReader& readInfo);
// The OK rule: a previous list that was not empty changes only when the count or a file name at
// some position differs; an empty previous list takes any chosen list. Replaces `phoneFiles` and
// returns true on a change.
bool TakeChosenFiles(std::vector<std::string>& phoneFiles, const std::vector<std::string>& chosen);

class TSelectRFDlg : public QDialog {
public:
    TSelectRFDlg(const TariffDialogContext& ctx, QWidget* parent = nullptr);

    void SetLists(const StructureLists& lists);
    // The file names of the chosen list, in order.
    std::vector<std::string> ChosenFiles() const;
    std::vector<std::string> AvailableTitles() const;

    QListWidget* SrcList;
    QListWidget* DstList;
    QLabel* InfoLabel;
    QToolButton* IncludeBtn;
    QToolButton* ExcludeBtn;
    QToolButton* UpBtn;
    QToolButton* DownBtn;
    QToolButton* PropertiesBtn;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

    void UpdateButtons();
    void IncludeBtnClick();
    void ExcludeBtnClick();
    void UpBtnClick();
    void DownBtnClick();
    // A click on an item of either list: the file date and the buttons.
    void ListClick(QListWidget* list);
    void PropertiesBtnClick();
    // The drop rules: whether `target` takes a drag from `source`, and the drop on row `row`.
    bool AcceptsDrop(const QListWidget* target, const QObject* source) const;
    void DropOn(QListWidget* target, QObject* source, int row);
    const TPhoneFileInfo& FileInfo() const { return fileInfo_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void addItem(QListWidget* list, std::size_t entry, bool sorted);
    void moveSelected(QListWidget* from, QListWidget* to, bool sorted);
    void swapRows(int a, int b);
    std::size_t entryOf(const QListWidgetItem* item) const;

    TariffDialogContext ctx_;
    std::vector<TNameAndFileName> entries_;
    TPhoneFileInfo fileInfo_;
};

// The structure selection for the chosen-file list `phoneFiles` (the settings' PhoneFiles):
// fills the dialog from the data folder's tariff files, runs it and takes the result by the
// OK rule. True when the list changed (saving and reloading are the caller's).
bool SelectTariffStructures(const TariffDialogContext& ctx, std::vector<std::string>& phoneFiles,
                            QWidget* parent = nullptr);

} // namespace kalmora
