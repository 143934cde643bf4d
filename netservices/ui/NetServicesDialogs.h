#pragma once
// "Netzdienste": the settings of the mail check (with its accounts) and of the clock check, and
// the main window's switch that forbids Internet access during the next connection; and the
// dialog of one mail account.
//
// The mail settings are loaded and saved here, in the hive, with every password enciphered
// (MailCipher); the clock settings go into the live settings object and, when they changed, to
// the store. Nothing is stored on "Abbrechen".

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/TelTypes.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kalmora {

class IHelp;
class IMessages;
class TIniEntries;
class TSettingsStore;
class TTheRegIniFile;

// The built-in time servers: operator, " = ", host; each answers RFC 868 on TCP port 37.
const std::vector<std::string>& BuiltInTimeServers();
// The host of a time-server field: the text after its first " = ", or the whole text.
std::string TimeServerHost(const std::string& fieldText);

class TPOP3AccountsCfg : public QDialog {
    Q_OBJECT
public:
    TPOP3AccountsCfg(IMessages& messages, QWidget* parent = nullptr);
    // Fills the five controls from Account.
    void LoadControls();

    TPOP3AccountSettings Account;
    bool Accepted = false;

    QLineEdit* POP3ServerAddressEdit;
    QSpinBox* POP3PortEdit;
    QSlider* ServerRetriesSlider;
    QLabel* ServerRetriesLabel;
    QLineEdit* KontoNameEdit;
    QLineEdit* PasswordEdit;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

private:
    void OKBtnClick();
    IMessages& messages_;
};

inline constexpr const char* kNetServicesNotSaved =
    "Die Einstellungen der Netzdienste konnten nicht gespeichert werden! Prüfen Sie, ob Kalmora in seinen "
    "Einstellungsordner schreiben darf.";

class TNetServicesDlg : public QDialog {
    Q_OBJECT
public:
    struct Services {
        IMessages& messages;
        TTheRegIniFile& registry;  // the mail settings
        TIniEntries& settings;     // the live settings (clock check)
        TSettingsStore& store;     // where the clock settings are saved
        IHelp* help = nullptr;
    };
    explicit TNetServicesDlg(Services services, QWidget* parent = nullptr);

    // Set by the caller before showing.
    bool Locked = false;
    // Results.
    bool Saved = false;
    bool ClockSettingsChanged = false;

    // Whether a chosen file may be the mail program: an executable regular file.
    static bool IsExecutableFile(const QString& path);

    QTabWidget* NetServicesPC;
    QTreeWidget* AccountsLV;
    QPushButton* AddAccountBtn;
    QPushButton* EditAccountBtn;
    QPushButton* RemoveAccountBtn;
    QLineEdit* EMailClientEdit;
    QPushButton* FileSearchBtn;
    QCheckBox* EmailCheck;
    QSlider* EmailCheckSlider;
    QLabel* EmailCheckLabel;
    QCheckBox* NewMailMsgChkBox;
    QCheckBox* NTPCheckChkBox;
    QComboBox* NTPServer;
    QSlider* NTPServerRetriesSlider;
    QLabel* NTPServerRetriesLabel;
    QLabel* LastUpdateLabel;
    QLabel* LastDiffLabel;
    QCheckBox* AllInternetOptionsOffChckBox;
    QPushButton* SaveBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormShow();
    // Tells that the settings could not be written; the dialog stays open.
    void saveFailed();
    void EmailCheckClick();
    void NTPCheckChkBoxClick();
    void AccountsChanged();
    void AddAccountBtnClick();
    void EditAccountBtnClick();
    void RemoveAccountBtnClick();
    void FileSearchBtnClick();
    void SaveBtnClick();
    void HelpBtnClick();
    // The account a list line stands for (the line keeps its account's id).
    int accountOf(QTreeWidgetItem* item) const;
    QTreeWidgetItem* addLine(int id);
    bool runAccountDialog(TPOP3AccountSettings& account, const QString& caption, bool load);

    Services s_;
    TPOP3Check check_;
    // The accounts of the dialog by id; a removed account leaves an empty slot. The first
    // `loadedAccounts_` ids are the stored accounts in their stored order.
    std::vector<std::optional<TPOP3AccountSettings>> accounts_;
    std::size_t loadedAccounts_ = 0;
    QLabel* emailCheckCaption_;
    QLabel* ntpServerCaption_;
    QLabel* ntpRetriesCaption_;
    bool shown_ = false;
};

} // namespace kalmora
