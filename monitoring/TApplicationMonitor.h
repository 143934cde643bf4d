#pragma once
// Programs per connection: when a connection has been made, the programs of the settings list
// (started at every connection) and the after-connect programs stored for the connection's
// name are started, each with an argument list and never through a shell, and with standard
// input, output and error only (platform/qt/ChildProcess.h). A program whose executable already
// runs is taken to be running and skipped. Programs marked close-at-end are ended (SIGTERM, then
// SIGKILL after a grace period, without blocking the window) when the connection ends; only
// processes this monitor started are touched.
//
// Starting a process does not block the metering, so no worker thread is needed: the main
// window calls Start once per connection and CloseApplications at its end.

#include <memory>
#include <string>
#include <vector>

#include "settings/TelTypes.h"

class QProcess;

namespace kalmora {

class IMonitorMemo;

class TApplicationMonitor {
public:
    // `procRoot`: where the running processes are listed ("/proc"; tests give another).
    TApplicationMonitor(const TUserDefApps& settingsApps, const TConnectionSpecificApps& connectionApps,
                        IMonitorMemo* memo, std::string procRoot = "/proc");
    TApplicationMonitor(const TApplicationMonitor&) = delete;
    TApplicationMonitor& operator=(const TApplicationMonitor&) = delete;
    ~TApplicationMonitor();

    // Starts the settings list, then the connection's after-connect programs. Once.
    void Start();
    // The connection ended while programs were starting: no further program is started.
    void Terminate() { terminated_ = true; }
    // Asks the close-at-end processes this monitor started that still run to end (SIGTERM) and
    // returns at once; a process still running after the grace period is killed.
    void CloseApplications();
    // The grace period of CloseApplications (ms).
    void SetCloseGrace(int ms) { closeGraceMs_ = ms; }

    // The parameters of a stored program as arguments: one enclosing pair of double quotes is
    // removed, the rest is split as a Windows command line.
    static std::vector<std::string> Arguments(const std::string& storedParams);
    // Whether a process whose executable is `program` runs (its exe link under `procRoot`).
    static bool IsRunning(const std::string& program, const std::string& procRoot = "/proc");

    // The close-at-end processes started and still owned (for tests and the end of the connection).
    int OwnedProcessCount() const { return static_cast<int>(owned_.size()); }

private:
    void StartOne(const TUserDefAppContent& app);
    void ReportFailure(const std::string& program);

    TUserDefApps settingsApps_;
    TConnectionSpecificApps connectionApps_;
    IMonitorMemo* memo_;
    std::string procRoot_;
    bool started_ = false;
    bool terminated_ = false;
    int closeGraceMs_ = 3000;
    std::vector<std::unique_ptr<QProcess>> owned_;
};

} // namespace kalmora
