#pragma once
// The two log-on dialogs of dial-up: "Angaben zur DFÜ-Netzwerk Verbindung vervollständigen"
// stores an entry's user name and password; "Verbindungsaufbau durch Kalmora" chooses the entry
// that the tray's dial symbol dials and shows whether its log-on data are there. The password is
// never shown by the second one.

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kalmora {

class IHelp;
class IMessages;
class TRAS;

class TDialUpNetworkPWAndUNSetDlg : public QDialog {
public:
    TDialUpNetworkPWAndUNSetDlg(const std::string& entry, const std::string& userName, const std::string& password,
                                QWidget* parent = nullptr);
    std::string UserName() const;
    std::string Password() const;

    QLineEdit* EntryEdit;
    QLineEdit* UserNameEdit;
    QLineEdit* PasswordEdit;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateOK();
};

class TKalmoraDialUpNetworkConnectDlg : public QDialog {
public:
    TKalmoraDialUpNetworkConnectDlg(TRAS& ras, IMessages* messages, IHelp* help, QWidget* parent = nullptr);

    // The chosen entry; empty for "(kein Verbindungsaufbau)".
    std::string Entry() const;
    // Chooses an entry by name (the caller's stored choice); false when it is not listed.
    bool ChooseEntry(const std::string& entry);

    QLabel* Picture;
    QComboBox* ConnectWithCB;
    QCheckBox* ShowConnectTrayIconChkBox;
    QCheckBox* MustDBlClickChkBox;
    QTreeWidget* CInfo;
    QPushButton* SaveBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A choice of the list: its log-on data are read and shown. `mayAsk`: chosen while the
    // window is visible (not the choice made before or at the show), so missing data are asked
    // for once they are in.
    void itemChosen(bool mayAsk);
    // The entry's log-on data are at hand: asked for when missing and `mayAsk`, then shown.
    void logOnDataRead(const std::string& entry, bool mayAsk);
    void showLogOnData(const std::string& entry);
    TRAS& ras_;
    IMessages* messages_;
    IHelp* help_;
    int choice_ = 0; // counts the choices: an answer that comes after a later choice is dropped
};

} // namespace kalmora
