#pragma once
// "Bei Erkennung einer DFÜ-Netzwerk/CAPI Verbindung": browser, e-mail and programs to open at
// every connection, and the tray symbol for hanging up. A browser-toolbar button has no
// counterpart on this system: its box is hidden.

#include <QDialog>

#include <string>

#include "monitoring/ui/TConnectionDefaultsDlg.h"

class QCheckBox;
class QLineEdit;

namespace kalmora {

class IHelp;
class TIniEntries;

// The start address must begin with one of the known schemes (exact, case-sensitive).
bool IsValidStartAddress(const std::string& address);
inline constexpr const char* kBadAddressText =
    "Die Adresse ist fehlerhaft. Sie muss mit \"http://\", \"https://\", \"ftp://ftp.\", \"ftp.\", \"gopher\" "
    "oder \"file:///\" beginnen!";

class TDialUpNetworkDetectDlg : public QDialog {
    Q_OBJECT
public:
    // `messages`: where the address error goes (null: none shown); `help`: the topic of "Hilfe" and F1
    // (null: none).
    TDialUpNetworkDetectDlg(const TIniEntries& ini, IMessages* messages, IHelp* help = nullptr,
                            QWidget* parent = nullptr);
    // Writes the controls back ("Speichern").
    void Store(TIniEntries& ini) const;
    // Leaving the address field; false when the address was refused.
    bool CheckAddress();

    void done(int r) override;

private:
    void UpdateList();

    IMessages* messages_;
    QCheckBox *browser_, *blank_, *mail_, *tray_, *ieButton_, *userDef_;
    QLineEdit* url_;
    TUserDefAppsBox* apps_;
};

} // namespace kalmora
