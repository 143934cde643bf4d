#pragma once
// "Spalten": which columns the connection grids show, in which order and how wide. The date
// column stays first and is not listed; OK is possible only with at least one column checked.

#include <QDialog>

#include <vector>

#include "settings/TIniEntries.h"

class QLineEdit;
class QPushButton;

namespace kalmora {

class TMyCheckListBox;

class TConnectionListColsSelectDlg : public QDialog {
    Q_OBJECT
public:
    explicit TConnectionListColsSelectDlg(const TCListColArray& layout, QWidget* parent = nullptr);

    TMyCheckListBox* LB;
    QPushButton* UpBtn;
    QPushButton* DownBtn;
    QPushButton* ShowBtn;
    QPushButton* HideBtn;
    QPushButton* ResetBtn;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QLineEdit* WidthEdit;

    // The layout after OK: the first element of `original`, then the checked entries in order.
    TCListColArray Result(const TCListColArray& original) const;

    void UpBtnClick();
    void DownBtnClick();
    void ShowBtnClick();
    void HideBtnClick();
    void ResetBtnClick();
    void WidthEditExit();
    void UpdateControls();

private:
    void add(const TCListColumn& column, bool checked);
    void exchange(int a, int b);
    std::vector<TCListColumn> columns_; // one per line, in the list's order
};

// Opens the chooser over `layout` and writes the result back after OK; true then.
bool ChooseListColumns(TCListColArray& layout, QWidget* parent);

} // namespace kalmora
