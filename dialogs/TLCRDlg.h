#pragma once
// "Least Cost Routing": which of the user's dial-up connections take part in the routing and in
// which order, the length of the test call, the refresh interval and the tray-icon options; the
// second page shows the current ranking. The dialog works on the router's lists in the settings
// (TLCRClass); every change of a row is stored at once.
//
// The caller opens it through RunLCRDialog, which fills the check boxes and the two minute
// fields from the settings, switches routing off while it is open, writes them back after it
// closed and switches routing on again when it is activated.

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kalmora {

class TCalcFileIO;
class TIniEntries;
class TLCRClass;

// The text of a row whose connection has no connection defaults (or while they are not in use).
inline constexpr const char* kLCRNoDefaultsText = "Keine Einstellung, daher keine Berechnung!";

class TLCRDlg : public QDialog {
    Q_OBJECT
public:
    TLCRDlg(TLCRClass& lcr, TCalcFileIO& engine, std::string user, QWidget* parent = nullptr);

    // The main window's part: the check boxes and minute fields from and to the settings
    // (minutes = ms / 60000).
    void LoadSettings(const TIniEntries& ini);
    void StoreSettings(TIniEntries& ini) const;

    QTabWidget* Pages;
    QCheckBox* ActivateLCRChkBox;
    QTreeWidget* LCRLV; // columns "Verbindung" and "Tarifeinstellungen", checkable rows
    QPushButton* PriorityPlusBtn;
    QPushButton* PriorityMinusBtn;
    QSpinBox* LCRCalcTariffEdit;  // "0 Minuten", 2..60, with its up-down arrows
    QLabel* RefreshLabel;         // "Aktualisierungstakt:"
    QSpinBox* LCRRefreshInterval; // "0 Minuten", 2..60
    QCheckBox* ShowLCRIconChkBox;
    QCheckBox* AnimLCRIconChkBox;
    QTreeWidget* LV; // "Verbindungskosten", "Verbindung zu"
    QPushButton* CloseBtn;
    QPushButton* HelpBtn;
    QStatusBar* StatusBar;

    void FillConnectionList();
    void FillCheapestList();
    void PriorityPlusClick();
    void PriorityMinusClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rowChanged(QTreeWidgetItem* item);
    void selectionChanged();
    void swapRows(int upper, int lower);
    void setRow(QTreeWidgetItem* item, const std::string& number);
    bool hasDefaults(const QTreeWidgetItem* item) const;
    void checkBoxRules();
    void calcLengthChanged();
    void storeEntry(const std::string& number, bool active, int priority);

    TLCRClass& lcr_;
    TCalcFileIO& engine_;
    std::string user_;
    bool filling_ = false;
    bool shownOnce_ = false;
};

// Opens the dialog modally (ExecModal) with the settings as said above; `reactivate` false leaves
// routing off afterwards for the caller to decide.
void RunLCRDialog(TLCRClass& lcr, TCalcFileIO& engine, QWidget* parent, bool reactivate = true);

} // namespace kalmora
