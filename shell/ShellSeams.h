#pragma once
// What the main window reaches the monitors, checkers, timers and tray icons through. The
// monitors, the paced timer and the tray icon are built elsewhere; the shell holds them only
// through these small faces, and tests hand in fakes (tests/support/ShellFakes.h).
//
// A null monitor in MonitorSet means that monitor is not part of this build yet.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kalmora {

// The hub of the CAPI, RAS, FRITZ!web DSL and router sources.
class IMonitorHub {
public:
    virtual ~IMonitorHub() = default;
    virtual bool AnySourceAvailable() = 0;
    virtual bool TraceInstalled() = 0;
    virtual std::string SourceDescription() = 0;
    virtual void SetActive(bool on) = 0;
    virtual bool Active() const = 0;
    virtual void SetLogs(bool capiLog, bool rasLog) = 0;
};

// The telephony line layer.
class ITapiLine {
public:
    virtual ~ITapiLine() = default;
    // Usable and has line devices (examined again on each call).
    virtual bool Usable() = 0;
    virtual std::string DeviceCaption() = 0;
    virtual void SetActive(bool on) = 0;
};

// The serial-port monitor.
class ISerialPortMonitor {
public:
    virtual ~ISerialPortMonitor() = default;
    virtual bool PortPresent(int port, bool noCheck) = 0;
    virtual void SetPort(int port, std::uint16_t baseAddress) = 0;
    virtual void SetActive(bool on) = 0;
};

// The remote-server ("Vermittla") client.
class IRemoteServerClient {
public:
    virtual ~IRemoteServerClient() = default;
    virtual void Configure(const std::string& server, int port, bool log) = 0;
    virtual void SetActive(bool on) = 0;
    virtual bool Active() const = 0;
};

// The mail and the clock checkers.
class IMailChecker {
public:
    virtual ~IMailChecker() = default;
    virtual void ShowNewMessages() = 0;
};
class IClockChecker {
public:
    virtual ~IClockChecker() = default;
    virtual void LoadSettings() = 0;
};

struct MonitorSet {
    IMonitorHub* hub = nullptr;
    ITapiLine* tapi = nullptr;
    ISerialPortMonitor* serial = nullptr;
    IRemoteServerClient* remote = nullptr;
    IMailChecker* mail = nullptr;
    IClockChecker* clockCheck = nullptr;
};

// A paced timer (metering and housekeeping). Stands in until the shared paced timer is bound.
class ITimerSeam {
public:
    virtual ~ITimerSeam() = default;
    virtual void SetInterval(int ms) = 0;
    virtual void SetPriority(int priority) = 0;
    virtual void SetEnabled(bool on) = 0;
    virtual bool Enabled() const = 0;
    std::function<void()> OnTimer;
};

// One tray icon: frames named by icon resource, the first the default. Stands in until the
// shared tray icon component is bound.
class ITrayIconSeam {
public:
    virtual ~ITrayIconSeam() = default;
    virtual void SetFrames(const std::vector<std::string>& resources) = 0;
    virtual std::vector<std::string> Frames() const = 0;
    virtual void SetActive(bool on) = 0;
    virtual bool Active() const = 0;
    virtual void SetToolTip(const std::string& text) = 0;
    std::function<void()> OnClick;
};

// Makes the timers and tray icons of the main window.
class IShellParts {
public:
    virtual ~IShellParts() = default;
    virtual ITimerSeam* MakeTimer(const std::string& name) = 0;
    virtual ITrayIconSeam* MakeTrayIcon(const std::string& name) = 0;
    // Whether the desktop has a tray area.
    virtual bool TrayAvailable() = 0;
};

} // namespace kalmora
