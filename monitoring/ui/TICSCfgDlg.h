#pragma once
// "Konfiguration Verbindung Vermittla Server - Kalmora": the name or address of the Vermittla
// server and its port, and what the main window's "Konfiguration..." does with them.

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kalmora {

class IHelp;
class TICSMonitor;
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
// port and the server, saves the section (`save`), hands both to the client (which reconnects
// when it was on) and runs "Erneut verbinden" (`reconnect`, when that action is enabled).
bool ConfigureVermittla(TIniEntries& ini, TICSMonitor& client, IHelp* help, const std::function<void()>& save,
                        const std::function<void()>& reconnect, QWidget* parent);

} // namespace kalmora
