#pragma once
// "Programme verwalten" and "Programmeigenschaften": the user's own programs that the tray menu
// "Programme" offers for starting. The list is edited in place; `Changed` tells the caller to save.

#include <QDialog>

#include <functional>
#include <vector>

#include "settings/TelTypes.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kalmora {

class IMessages;

class TProgramEditPropertiesDlg : public QDialog {
public:
    explicit TProgramEditPropertiesDlg(QWidget* parent = nullptr);

    // The fields from an entry and back (the show command by the list position 0, 1, 2).
    void SetEntry(const TProgramEntry& entry);
    TProgramEntry Entry() const;
    // The browse button: `chooseFile` asks for the program file (empty: cancelled); tests
    // hand one in, else a file dialog opens.
    void BrowseClick();
    std::function<QString(const QString& current)> chooseFile;

    QLineEdit* DescrEdit;
    QLineEdit* CMDLineEdit;
    QLineEdit* ParamsEdit;
    QComboBox* ShowCB;
    QPushButton* OKBtn;

private:
    void UpdateOk();
};

class TProgramsEditDlg : public QDialog {
public:
    // `properties` runs the properties dialog (tests answer it); empty: the dialog itself, modal.
    TProgramsEditDlg(std::vector<TProgramEntry>& programs, IMessages& messages, QWidget* parent = nullptr);

    void NewClick();
    void ChangeClick();
    void DeleteClick();

    bool Changed = false;
    // Runs the properties dialog on an entry; true when confirmed.
    std::function<bool(TProgramEntry& entry, bool isNew)> properties;

    QTreeWidget* LV;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fillRow(QTreeWidgetItem* row, const TProgramEntry& entry);
    void fitColumns();
    void updateButtons();
    bool runProperties(TProgramEntry& entry, bool isNew);

    std::vector<TProgramEntry>& programs_;
    IMessages& messages_;
    QPushButton* changeBtn_;
    QPushButton* deleteBtn_;
};

} // namespace kalmora
