#pragma once
// Monitor control of the main window while it runs: the monitoring menu's mode switches, the
// lock of the ten switching commands during a connection, suspending and resuming the active
// monitor (power, manual recording, recalculation), the manual recording, and the monitors'
// events turned into connection starts and ends.

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/qt/TMyTimer32.h"
#include "shell/main/ActionLocks.h"
#include "shell/road/Monitors.h"
#include "shell/main/ShellContext.h"

class QAction;
class QActionGroup;
class QMenu;
class QPoint;

namespace kalmora {

class TTrayIcon95;

// The telephone line's mode items: the monitor item of the "TAPI-Modus" sub-menu and the three
// items of the pop-up on the device label (one exclusive group); "Überwachung" checked at start.
inline constexpr const char* kTapiModeMenuItem = "MnuTAPIModeMonitor";
inline constexpr std::array<const char*, 3> kTapiModePopupItems = {"ModeMonitorBtn", "ModeVoiceBtn", "ModeModemBtn"};

// Source bits of the connections this controller starts itself.
inline constexpr std::int16_t kSourceSerialCarrier = 4;
inline constexpr std::int16_t kSourceRemoteServer = 32;
inline constexpr std::int16_t kSourceManualRecording = 64;

// What the monitor switches reach in the rest of the program; implemented once by the shell.
// The medium of a connection is the monitors' shared one (ShellContext::monitors.media).
class IMonitorSwitchLinks {
public:
    virtual ~IMonitorSwitchLinks() = default;
    // The serial-port dialog: false when cancelled, else the port chosen.
    virtual bool ChooseComPort(int& port) = 0;
    // Brings the current-state window up to date (when it is shown).
    virtual void RefreshStateWindow() = 0;
    // Closes the main window through its close query (the manual recording stopped after an
    // end request); false when the close was refused.
    virtual bool CloseMainWindow() = 0;
    // Shows or hides the modem status window.
    virtual void ShowModemStatus(bool show) = 0;
    // The tray icon of the two B channels (null while there is none).
    virtual TTrayIcon95* ISDNTrayIcon() = 0;
    // Asked before a menu switch changes the monitoring (the user's right). A switch whose mode
    // already runs is not asked.
    virtual bool MayChangeMonitoring() = 0;
    // After monitoring was suspended or resumed (MainState::MonitoringResumed tells which).
    virtual void MonitoringSuspendedChanged() = 0;
};

class MonitorSwitch : public QObject, public IMonitorModes {
    Q_OBJECT
public:
    MonitorSwitch(ShellContext& ctx, IConnectionLifecycle& connection, IMonitorSwitchLinks& links);

    // Saves the tariff options (channel bundling); set by the constructor to the settings'
    // SaveTariffOptions. Empty: the bundling a second B channel switches is not stored.
    std::function<void()> saveTariffOptions;

    // The monitor switches are locked (a connection under way, or monitoring suspended).
    bool Locked() const;

    // The telephone line's mode: `sender` is the mode item chosen, nullptr when called from
    // here (the sub-menu then takes the pop-up's "Überwachung" check). Does nothing outside
    // the TAPI mode; with "Überwachung" checked the line is opened.
    void TAPIModeClick(QAction* sender);
    // Enables or disables the three pop-up mode items and every item of the "TAPI-Modus" menu.
    void EnableTAPIModeItems(bool enabled);
    // The "TAPI-Modus" menu and "TAPI-Konfiguration...": off unless the serial port is watched,
    // on in the TAPI mode only.
    void DisableTAPIModeMenu();
    void EnableTAPIModeMenu();
    // The mode items as the menus run them: the right 6 asked first when the mode changes.
    void MnuTAPIModeMonitorClick();
    void ModeMonitorBtnClick();
    void ModeVoiceBtnClick();
    void ModeModemBtnClick();
    // "TAPI-Konfiguration..." as the line's mode last left it (the registry's rule asks).
    bool TAPIConfigEnabled() const { return configEnabled_; }
    // "TAPI-Geräteinformation...": on while the line is watched.
    bool TAPIInfoEnabled() const { return infoEnabled_; }
    // The context menu of the device label: the TAPI pop-up in the TAPI mode, else the main pop-up.
    void DeviceLabelContextMenu(const QPoint& at);

    // Menu switches.
    void TAPIMonitorClick();
    void CAPIRASMonitorClick();
    void ICSMonitorClick();
    void COMPortMonitorClick();
    void COMSchnittstellewechseln1Click();
    void KeineberwachungClick();
    void ModemstatuseinblendenClick();
    // The same switches as the menu runs them: asked first (IMonitorSwitchLinks::MayChangeMonitoring).
    void TAPIMonitorMenuClick();
    void CAPIRASMonitorMenuClick();
    void ICSMonitorMenuClick();
    void COMPortMonitorMenuClick();
    void COMSchnittstellewechseln1MenuClick();
    void KeineberwachungMenuClick();
    void StartCOMMonitoring() override;
    void StartCAPIRASMonitoring() override;
    void StartICSMonitoring() override;
    void OpenTapiLine() override {
        setInfoEnabled(true);
        TAPIModeClick(nullptr);
    }

    void SuspendMonitoring();
    void ResumeMonitoring();
    // Starts or stops the manual recording; `fromMain`: the main window stops it itself.
    void RealTimeBtnClick(bool fromMain = false);
    void RealTimeBtnTriggered() { RealTimeBtnClick(false); }

    // Monitor events.
    void CAPIRASConnected(std::int16_t kind);
    void CAPIRASDisconnected();
    void CAPIRASChannelsChanged(bool b1, bool b2);
    void SecondChannelUp();
    void SecondChannelDown();
    void ICSConnected();
    void ICSDisconnected();
    void COMPortStatusChanged(bool carrier, bool ring);
    void COMPortRing();
    void ShowMonitorDeviceLine();

    // Whether a connection is metered (the timer runs or Metering).
    bool MeteredNow() const;
    // The telephone line holds a call: the manual recording is not offered meanwhile.
    void SetLineCallHeld(bool held);

private:
    bool tapiMode() const;
    void pwdTAPIModeClick(QAction* sender);
    void setModeItemsEnabled(bool on);
    void setTapiSubmenuEnabled(bool on);
    void setConfigEnabled(bool on);
    void setInfoEnabled(bool on);
    // The pop-up item checked before the click (the exclusive group has moved on already).
    void restorePopupMode(bool monitorChecked);
    // True when the switch may not go on; a flipped check mark is put back.
    bool refusedByRight(const char* action, bool alreadyOn);
    bool checked(const char* name) const;
    void setChecked(const char* name, bool on);
    void updateStates();
    void setMedium(std::uint32_t medium);
    void refuse(const char* what);
    void stopTapi();
    void stopHub();
    void stopRemote();
    void stopSerial();
    void clearMemo();
    void setDevice(const QString& text);
    void setModemLabel(const QString& text);
    void comLog(const QString& line);
    void storeBundling(bool on);
    // The second after a carrier is over: the connection starts, named by the dial-up link
    // that the modem brought up meanwhile, from the carrier's moment.
    void carrierConnectionStarts();
    // The poll of the serial port starts or starts again.
    void carrierWatchStarts();
    // A monitor reports the end of its connection: one that is metered, or still being
    // classified (the new-connection wizard is open), ends.
    void endConnectionOf(const char* source);
    std::int32_t secondOfDay() const;

    ShellContext& ctx_;
    IConnectionLifecycle& connection_;
    IMonitorSwitchLinks& links_;
    // Channel bundling switched on by the second B channel of this connection (not by the user).
    bool bundlingByChannel_ = false;
    // The mode items' own enabled state (the registry's rule keeps it on every update).
    bool modeItemsEnabled_ = true;
    bool configEnabled_ = true;
    bool infoEnabled_ = false; // with the line's watch only
    bool lineCallHeld_ = false;
    // A carrier came: the look-up of its connection's name waits a second (a timer, nothing
    // waits), from this moment (ms of the monotonic clock).
    std::unique_ptr<TMyTimer32> carrierWait_;
    std::int64_t carrierSeenMs_ = -1; // -1: no carrier waits
    bool carrierUp_ = false;          // the poll's last carrier
    QActionGroup* popupModes_ = nullptr;
    QAction* popupMode_ = nullptr; // the pop-up item checked after the last handled click
    QMenu* tapiPopup_ = nullptr;
};

} // namespace kalmora
