#pragma once
// "Günstigster Internet Provider": which Internet by-call zone (region group 9 of every
// compiled structure) is cheapest for a call starting now of an assumed number of minutes,
// with the user's least-cost-routing candidates, the access data of the selected row, a
// printout, and the set-up and dialing of a connection for the selected row.
//
// Every row keeps its record (a priced zone or a routing candidate with its phonebook entry);
// nothing is read back from the shown texts.

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/TariffToolParts.h"
#include "engine/TLCRClass.h"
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

// The user name and password a new phonebook entry of a by-call zone gets when the zone names
// none (such providers take any log-on). Never logged or shown.
inline constexpr const char* kByCallFillerLogin = "kalmora";

// What the search asks of the program (ShellCallByCallServices in the program, a fake in tests):
// the logged-on user, the metering and budget state, the least-cost router's candidates, the
// tariff files, and the dial-up service's entries and dialing.
class ICallByCallServices {
public:
    virtual ~ICallByCallServices() = default;
    virtual std::string CurrentUserName() = 0;
    virtual bool ConnectionActive() = 0; // a connection is being metered
    virtual bool BudgetExceeded() = 0;   // the budget check in its asking mode
    // The user's least-cost-routing candidates for a call of `seconds`.
    virtual std::vector<TLCRCandidate> RoutingCandidates(const std::string& user, std::int32_t seconds) = 0;
    virtual bool ReloadTariffs() = 0;  // without success message; false on failure
    virtual void SavePhoneFiles() = 0; // stores the settings' list of used tariff files
    // ---- the dial-up service ----
    // The entry whose number is `text` (or "number - entry" names), empty: none.
    virtual std::string EntryNameOfNumber(const std::string& text) = 0;
    virtual std::string EntryPhoneNumber(const std::string& entry) = 0;
    virtual std::string PhoneNumberOfConnection(const std::string& entry) = 0;
    // A new entry for a by-call zone (its name may be cleaned of characters an entry cannot hold);
    // false when it could not be made.
    virtual bool CreateProviderEntry(std::string& entry, const std::string& phoneNumber, const std::string& userName,
                                     const std::string& password) = 0;
    virtual void ReadEntries() = 0;
    virtual bool DialEntry(const std::string& entry) = 0;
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
    TCallbyCallProviderDlg(TCalcFileIO& engine, ICallByCallServices& services, TextPrinterChooser printer,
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
    ICallByCallServices& services_;
    std::unique_ptr<ToolProgressBar> progress_;
    std::vector<Row> rows_;
    bool loading_ = false;   // the tariff structures load (their progress lets events through)
    bool loaded_ = false;    // the loading has run (the first search follows it)
    bool searching_ = false; // a search runs (its progress lets events through)
};

// Opens the search modally (the main window's "Günstigster Provider...").
int RunCallbyCallProviderDialog(TCalcFileIO& engine, ICallByCallServices& services,
                                const TextPrinterChooser& printer, QWidget* parent);

} // namespace kalmora
