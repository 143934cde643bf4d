#pragma once
// The windows of the telephone line monitor:
//   TTAPIErrorMsgWnd   "Fehler bei TAPI - Initialisierung": there is no line device; "OK" closes
//                      it and the program goes on with another monitor.
//   TWinDeviceCfgDlg   "TAPI-Konfiguration": the watched device. The system's dialing-rules and
//                      device dialogs do not exist here; their buttons are disabled.
//   TDeviceInfoDlg     "Geräteinformation": the capabilities of the watched device.

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace kalmora {

class IMessages;
class TTAPIClass;

class TTAPIErrorMsgWnd : public QDialog {
    Q_OBJECT
public:
    explicit TTAPIErrorMsgWnd(QWidget* parent = nullptr);
    QPushButton* OKBtn = nullptr;
};

// Shows the no-device window modally.
void ShowTapiErrorWindow(QWidget* parent = nullptr);

class TWinDeviceCfgDlg : public QDialog {
    Q_OBJECT
public:
    // `assign` switches the monitor to the chosen device (stop, store, start again).
    TWinDeviceCfgDlg(TTAPIClass& tapi, IMessages* messages, std::function<void(int id)> assign, QWidget* parent = nullptr);
    void AssignClick();
    QComboBox* TAPIDevsCB = nullptr;
    QLabel* CurrDevice = nullptr;
    QPushButton *AssignBtn = nullptr, *DialingBtn = nullptr, *SettingsBtn = nullptr, *CloseBtn = nullptr;

protected:
    void done(int r) override;

private:
    void refresh();
    TTAPIClass& tapi_;
    IMessages* messages_;
    std::function<void(int)> assign_;
};

class TDeviceInfoDlg : public QDialog {
    Q_OBJECT
public:
    TDeviceInfoDlg(TTAPIClass& tapi, QWidget* parent = nullptr);
    QLabel *MaxRate = nullptr, *MaxNumActiveCalls = nullptr, *NumActiveCalls = nullptr, *BatteryLevel = nullptr,
           *SignalLevel = nullptr, *TAPIver = nullptr, *MakeCall = nullptr, *VoiceSupport = nullptr,
           *VoiceView = nullptr;
    QListWidget* MediaModesLB = nullptr;
};

// "01.04" from 0x00010004: the high word with two digits, the low word with at least two.
QString TapiVersionText(unsigned version);

} // namespace kalmora
