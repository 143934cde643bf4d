#pragma once
// What the main window reaches the monitors and checkers through: small faces over the monitor
// hub and the other monitors, so that the start-up's choice can be tested with fakes
// (tests/support/ShellFakes.h). The paced timers (TMyTimer32) and the tray icons (TTrayIcon95)
// are the shared components themselves; tests give them fake steps and fake tray icons.
//
// A null monitor in MonitorSet means that monitor is not part of this build yet.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "settings/Services.h"

namespace kalmora {

class IConnectionNameSource;
class TMediaMode;
class TRAS;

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

    // The connection events of the sources, bound by the connection road.
    std::function<void(std::uint16_t source)> OnConnect; // the reporting source's bit
    std::function<void()> OnDisconnect;
    // A reported connection that can be hung up exists; hang it up (IConnectionControl::HangUp).
    virtual bool IsConnected() { return false; }
    virtual bool HangUp(HangUpOutcome) { return false; }
    // How long before its report the reported connection was first seen (ms).
    virtual std::int64_t StartSeenEarlierMs() { return 0; }
    // The dial-up (RAS) source holds the connection.
    virtual bool RASHoldsConnection() { return false; }
    // Forgets the connection the ISDN trace holds (its end was not seen).
    virtual void ResetTrace() {}
};

// The telephony line layer.
class ITapiLine {
public:
    virtual ~ITapiLine() = default;
    // Usable and has line devices (examined again on each call).
    virtual bool Usable() = 0;
    virtual std::string DeviceCaption() = 0;
    virtual void SetActive(bool on) = 0;
    // Tells the user that there is no line device (the no-device window) and deletes the start
    // value TAPISTART; the caller goes on with another monitor.
    virtual void ReportUnusable() {}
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
    // The server's port and name (the client reconnects when it is on), and a test message.
    virtual void SetPort(const std::string&) {}
    virtual void SetServer(const std::string&) {}
    virtual void SendTest() {}
    // "Erneut verbinden" and "Verbindung testen" are offered (on and not switched off since).
    virtual bool ActionsEnabled() const { return Active(); }
};

// The mail and the clock checkers.
class IMailChecker {
public:
    virtual ~IMailChecker() = default;
    virtual void ShowNewMessages() = 0;
    // The rest of the mail commands (MailCommands); a fake may leave them as they are.
    virtual void SetChecking(bool) {}
    virtual void SetDisabled(bool) {}
    virtual bool Checking() const { return false; }
    virtual void StartEMailClient() {}
    virtual void ReloadSettings() {}
    virtual bool CheckEnabled() const { return false; }  // the setting POP3EMAILCHECK
    virtual void CloseNewMailDialog() {}
};
class IClockChecker {
public:
    virtual ~IClockChecker() = default;
    virtual void LoadSettings() = 0;
    // On when a data connection is detected (with the clock check's enabled setting), off at
    // its end: one check per switch-on.
    virtual void SetChecking(bool on) = 0;
};

// The start and the end of a metered connection, as the monitor events, the manual recording
// and the exit reach them (the connection road serves them).
class IConnectionLifecycle {
public:
    virtual ~IConnectionLifecycle() = default;
    // Starts metering a connection of a source (ConnectionSource bit; 64 = manual recording)
    // that was first seen `seenMsAgo` milliseconds before (its start).
    virtual void ConnectionStarted(std::int16_t source, bool resumed, std::int64_t seenMsAgo) = 0;
    // Ends the metered connection and stores it.
    virtual void ConnectionEnded() = 0;
    // The program ends: every connection known (metered, still being started, or waiting its
    // turn) is stored.
    virtual void EndEveryConnection() { ConnectionEnded(); }
    // From the monitors' start until metering begins (the start-up: the log-on, what an earlier
    // run left), the starts and ends reported are kept with their moments; BeginMetering takes
    // them up in order.
    virtual void KeepStartsUntilMetering() {}
    virtual void BeginMetering() {}
    // Whether the metering timer runs.
    virtual bool MeteringTimerRunning() const = 0;
    // Whether a connection is metered now: one whose end was seen and waits to be stored is not.
    virtual bool ConnectionMetered() const = 0;
    // Whether a connection is known whose end has not been seen yet (held, being classified or
    // metered): a monitor's report of an end is its end.
    virtual bool EndAwaited() const { return ConnectionMetered(); }
    // Whether a connection is known and not yet on disk: one being classified, metered, whose
    // end waits, being stored, or held behind another.
    virtual bool ConnectionsUnstored() const { return false; }
};

struct MonitorSet {
    IMonitorHub* hub = nullptr;
    ITapiLine* tapi = nullptr;
    ISerialPortMonitor* serial = nullptr;
    IRemoteServerClient* remote = nullptr;
    IMailChecker* mail = nullptr;
    IClockChecker* clockCheck = nullptr;
    // What the monitors know of the running connection: its names and its medium.
    IConnectionNameSource* names = nullptr;
    TMediaMode* media = nullptr;
    // The dial-up entries, dialing and hang-up (the hub's dial-up layer); null: no dial-up here.
    TRAS* ras = nullptr;
};

} // namespace kalmora
