#pragma once
// The windows of the serial-port monitor:
//   TCOMDirectDlg       "COM - Schnittstelle überwachen": the port to watch (present ports only).
//   TPortsCfgDlg        "Anschlüsse der COM - Schnittstellen": the stored base addresses of
//                       COM1..COM4 and "COM-Schnittstellen nicht überprüfen." (the addresses
//                       select nothing on this system; they are kept for the settings).
//   TModemStatusWindow  "Modemstatus": eight lamps of the modem lines, a tool window on top at
//                       the bottom left of the available screen.

#include <QDialog>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "monitoring/TComPortClass.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;

namespace kalmora {

class IMessages;

class TCOMDirectDlg : public QDialog {
    Q_OBJECT
public:
    // `ports`: the present ports (number and the text shown after " COM "/" Port ").
    TCOMDirectDlg(const std::vector<int>& ports, IMessages* messages, QWidget* parent = nullptr);
    int ChosenPort() const;
    QPushButton* OKBtn = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::vector<int> ports_;
    QButtonGroup* group_ = nullptr;
    IMessages* messages_;
    bool told_ = false;
};

// The port choice as the main window's hook: false when cancelled; `port` is preselected and
// receives the choice. `present(port)` says whether a port counts (1..4 and the adapters).
bool ChooseComPort(QWidget* parent, IMessages* messages, int& port, const std::function<bool(int)>& present,
                   int lastPort = 4 + 16);

class TPortsCfgDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPortsCfgDlg(QWidget* parent = nullptr, IMessages* messages = nullptr);
    std::array<QComboBox*, 4> COMCB{};
    QCheckBox* NoComCheckChkBox = nullptr;
    // Fills the lists ("3F8h") and the check box; reads them back.
    void SetValues(const std::array<std::uint16_t, 4>& bases, bool noComCheck);
    std::array<std::uint16_t, 4> Bases() const;
    // Checks one list's text: not an item gives the message and the port's standard.
    void CheckList(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IMessages* messages_;
};

// The entry point for the configuration dialog: true when "Übernehmen" stored new values.
// `formFont`: the setting OFFICE97FONT.
bool RunPortsCfgDlg(QWidget* parent, IMessages* messages, std::array<std::uint16_t, 4>& bases, bool& noComCheck,
                    bool formFont = false);

class TModemStatusWindow : public QWidget {
    Q_OBJECT
public:
    explicit TModemStatusWindow(QWidget* parent = nullptr);
    void SetLeds(const ModemLeds& leds);
    const ModemLeds& Leds() const { return leds_; }
    // The colour a lamp shows now (index in the order RING, CTS, DSR, DCD, RTS, DTR, RxD, TxD).
    QColor LampColor(int index) const;
    // Called when the user closes the window (the menu's check mark goes off).
    std::function<void()> onClosed;
    // Puts the window at the bottom left of the available screen.
    void PlaceAtScreenEdge();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    ModemLeds leds_;
    std::array<QWidget*, 8> lamps_{};
};

} // namespace kalmora
