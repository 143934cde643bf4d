#pragma once
// The program's monitors behind the main window's faces: the monitor hub TCAPIRASMonitor with
// the system's dial-up service, its memo in the main window and the medium of the connection.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitoring/MediaMode.h"
#include "monitoring/MonitorOutput.h"
#include "shell/main/ShellSeams.h"

class QPlainTextEdit;
class QWidget;

namespace kalmora {

class IDialUpUi;
class TDialUpChoice;
class IMessages;
class IPhonebook;
class IConnectionControl;
class IConnectionNameSource;
class IProcessLauncher;
class ISound;
class TCAPIRASMonitor;
class TComPortClass;
class TICSMonitor;
class ILineDeviceLayer;
class ISerialLineReader;
class TTAPIClass;
class TIniEntries;
class TSettingsStore;
struct MainState;

// The monitor log of the main window for the monitors.
class MonitorMemo : public IMonitorMemo {
public:
    explicit MonitorMemo(QPlainTextEdit& memo) : memo_(memo) {}
    int LineCount() const override;
    void Clear() override;
    void Append(const std::string& line) override;

private:
    QPlainTextEdit& memo_;
};

class MonitorHubFace : public IMonitorHub {
public:
    // Forwards the hub's connection events to OnConnect and OnDisconnect.
    explicit MonitorHubFace(TCAPIRASMonitor& hub);
    bool AnySourceAvailable() override;
    bool TraceInstalled() override;
    std::string SourceDescription() override;
    void SetActive(bool on) override;
    bool Active() const override;
    void SetLogs(bool capiLog, bool rasLog) override;
    bool IsConnected() override;
    bool HangUp(HangUpOutcome outcome) override;
    std::int64_t StartSeenEarlierMs() override;
    bool RASHoldsConnection() override;
    void ResetTrace() override;

private:
    TCAPIRASMonitor& hub_;
};

// The Vermittla client as the main window sees it.
class RemoteServerFace : public IRemoteServerClient {
public:
    explicit RemoteServerFace(TICSMonitor& client) : client_(client) {}
    void Configure(const std::string& server, int port, bool log) override;
    void SetActive(bool on) override;
    bool Active() const override;
    void SetPort(const std::string& port) override;
    void SetServer(const std::string& server) override;
    void SendTest() override;
    bool ActionsEnabled() const override;

private:
    TICSMonitor& client_;
};

// The line monitor as the main window sees it: usable when the layer lists a device; the
// no-device window only when the user asked for this monitor.
class TapiLineFace : public ITapiLine {
public:
    explicit TapiLineFace(TTAPIClass& tapi) : tapi_(tapi) {}
    bool Usable() override;
    std::string DeviceCaption() override;
    void SetActive(bool on) override;
    void ReportUnusable() override;

private:
    TTAPIClass& tapi_;
};

// The serial-port monitor as the main window sees it: port n is a device (SerialDeviceOf).
class SerialPortFace : public ISerialPortMonitor {
public:
    explicit SerialPortFace(TComPortClass& port) : port_(port) {}
    // Present when the device opens; `noCheck`: when the device is named at all.
    bool PortPresent(int port, bool noCheck) override;
    void SetPort(int port, std::uint16_t baseAddress) override;
    void SetActive(bool on) override;

private:
    TComPortClass& port_;
};

// Owns the hub and what it needs.
class SystemMonitors {
public:
    // `settings`: where the dial-up device chosen for a new entry is stored at once; `logs`: the
    // diagnostic logs the monitors write; `lines`: the telephone line devices (null: the system's);
    // `serialLines`: the modem lines of the serial devices (null: read from the devices).
    SystemMonitors(QWidget* owner, QPlainTextEdit& memo, TIniEntries& ini, TSettingsStore& settings, MainState& state,
                   IMessages* messages, ISound* sound, IProcessLauncher* launcher, std::vector<std::string> args,
                   IMonitorLogs* logs, std::unique_ptr<ILineDeviceLayer> lines = nullptr,
                   std::unique_ptr<ISerialLineReader> serialLines = nullptr);
    ~SystemMonitors();

    MonitorSet Set();
    IConnectionControl* Connection();
    IPhonebook* Phonebook();
    // Told after NetworkManager, silent when the program started, took over the dial-up entries
    // and links; the phonebook has then been read from it. Empty: nobody is told.
    std::function<void()> DialUpChanged;
    // A dial-up command failed after it was sent (German text); a command's answer is pending or
    // no longer. Empty: nobody is told (the failure still goes into the monitor's lines).
    std::function<void(const std::string&)> DialUpFailed;
    std::function<void(bool)> DialUpBusy;
    TCAPIRASMonitor& Hub() { return *hub_; }
    // The dial-up service in use; null when none serves.
    TDialUpChoice* DialUp() { return dialUp_.get(); }
    TTAPIClass& Tapi() { return *tapi_; }
    TComPortClass& ComPort() { return *comPort_; }
    TICSMonitor& Remote() { return *remote_; }

private:
    MonitorMemo memo_;
    TMediaMode media_;
    std::unique_ptr<TDialUpChoice> dialUp_;
    std::unique_ptr<IDialUpUi> dialUpUi_;
    std::unique_ptr<TICSMonitor> remote_;
    std::unique_ptr<RemoteServerFace> remoteFace_;
    std::unique_ptr<TCAPIRASMonitor> hub_;
    std::unique_ptr<MonitorHubFace> face_;
    std::unique_ptr<IConnectionNameSource> names_;
    std::unique_ptr<TTAPIClass> tapi_;
    std::unique_ptr<TapiLineFace> tapiFace_;
    std::unique_ptr<TComPortClass> comPort_;
    std::unique_ptr<SerialPortFace> comPortFace_;
};

} // namespace kalmora
