#pragma once
// "Konfiguration Verbindung Vermittla Server - Kalmora": the name or address of the Vermittla
// server and its port, and what the main window's "Konfiguration..." does with them.

#include <QDialog>

#include <functional>
#include <string>

class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kalmora {

class IHelp;
class TIniEntries;

class TICSCfgDlg : public QDialog {
public:
    explicit TICSCfgDlg(IHelp* help, QWidget* parent = nullptr);

    QLineEdit* ServerEdit;
    QSpinBox* PortEdit; // 1024..4998
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateOK();
    IHelp* help_;
};

// The main window's "Konfiguration...": fills the dialog from the settings; on OK stores the
// port and the server, saves the section (`save`), hands both to the client (`apply`: port,
// server) and runs `reconnect` ("Erneut verbinden" when that action is enabled).
bool ConfigureVermittla(TIniEntries& ini, IHelp* help, const std::function<void()>& save,
                        const std::function<void(const std::string& port, const std::string& server)>& apply,
                        const std::function<void()>& reconnect, QWidget* parent);

} // namespace kalmora
