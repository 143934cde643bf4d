#pragma once
// "Günstigster Internet Provider": which Internet by-call zone (region group 9 of every
// compiled structure) is cheapest for a call starting now of an assumed number of minutes,
// with the user's least-cost-routing candidates, the access data of the selected row, a
// printout, and the set-up and dialing of a connection for the selected row.
//
// Every row keeps its record (a priced zone or a routing candidate with its phonebook entry);
// nothing is read back from the shown texts.

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/TariffToolParts.h"
#include "engine/TariffTools.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeWidget;

namespace kalmora {

class IMessages;
class TCalcFileIO;
class THTTPLabel;
class TLCRClass;
class TRAS;

// The user name and password a new phonebook entry of a by-call zone gets when the zone names
// none (such providers take any log-on). Never logged or shown.
inline constexpr const char* kByCallFillerLogin = "kalmora";

// What the search needs of the main window.
struct CallByCallServices {
    TRAS* Ras = nullptr;           // the dial-up entries; null: none
    TLCRClass* Router = nullptr;   // least-cost routing; null: no candidate rows
    std::function<std::string()> CurrentUserName;
    std::function<bool()> ConnectionActive;  // a connection is being metered
    std::function<bool()> BudgetExceeded;    // the budget check in its asking mode
    std::function<bool()> ReloadTariffs;     // without success message; false on failure
    std::function<void()> SavePhoneFiles;    // stores the settings' list of used tariff files
};

// "Zugangsrufnummer wählen": one of a zone's access numbers.
class TCallbyCallProviderPhoneNumberSelectDlg : public QDialog {
public:
    TCallbyCallProviderPhoneNumberSelectDlg(const std::vector<std::string>& numbers, QWidget* parent = nullptr);
    QComboBox* PhoneNrCB;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

class TCallbyCallProviderDlg : public TariffToolDialog {
public:
    TCallbyCallProviderDlg(TCalcFileIO& engine, CallByCallServices services, TextPrinterChooser printer,
                           QWidget* parent = nullptr);
    ~TCallbyCallProviderDlg() override;

    QSpinBox* ConnectTimeEdit;
    QCheckBox* WOAccount;
    QCheckBox* SecChkBox;
    QTreeWidget* CheapList;
    QPushButton* CalcBtn;
    QPushButton* PrintBtn;
    QPushButton* ConnectBtn;
    QPushButton* CloseBtn;
    QComboBox* PhoneNrEdit;
    QLineEdit* UsernameEdit;
    QLineEdit* PasswordEdit;
    QLabel* NeedAccount;
    QLabel* bundesweitLabel;
    THTTPLabel* WWW;
    QLabel* MomentLabel;
    QProgressBar* ProgressBar;

    // One result row's record.
    struct Row {
        TCalcInfo Info;      // a zone (Structure, Zone) or a candidate (Candidate)
        std::string Entry;   // the candidate's phonebook entry; empty: none
        bool IsCandidate() const { return Info.Candidate.has_value(); }
    };
    const std::vector<Row>& Rows() const { return rows_; }

    void ShowTimerTimer() override;
    void SearchCheapest();
    void CalcBtnClick();
    void CheapListClick();
    void ConnectBtnClick();
    void PrintBtnClick();
    void ClearResultList();
    bool FormCloseQuery() const override;

private:
    const Row* selectedRow() const;
    void resetInfoPanel();
    void showAccessData(const TTariffZoneRecord& zone);
    void setSearching(bool busy);
    bool connectZone(const Row& row);
    bool hasConnectionDefault(const std::string& name) const;
    bool dial(const std::string& entry);
    std::string user() const;
    std::string zoneTitle(const Row& row) const;

    TCalcFileIO& engine_;
    CallByCallServices services_;
    std::unique_ptr<ToolProgressBar> progress_;
    std::vector<Row> rows_;
};

// Opens the search modally (the main window's "Günstigster Provider...").
int RunCallbyCallProviderDialog(TCalcFileIO& engine, const CallByCallServices& services,
                                const TextPrinterChooser& printer, QWidget* parent);

} // namespace kalmora
