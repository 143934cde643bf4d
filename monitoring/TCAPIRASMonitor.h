#pragma once
// The monitor hub of the monitoring mode "CAPI/RAS/FRITZ!web DSL - Überwachung": it watches
// dial-up, the CAPI proxy or the CAPI trace, FRITZ!web DSL and the router program together and
// reports at most one connection at a time to the main window. It answers the questions about
// the current connection (numbers and names for the classifier, hang-up).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitoring/MediaMode.h"
#include "monitoring/MonitorOutput.h"
#include "monitoring/MonitorSources.h"
#include "monitoring/TRAS.h"
#include "settings/Services.h"

namespace kalmora {

class TIniEntries;
class IDialUpUi;

// ConnectionSource bits the hub reports.
inline constexpr std::uint16_t kSourceRAS = 2;
inline constexpr std::uint16_t kSourceCAPIProxy = 8;
inline constexpr std::uint16_t kSourceCAPITrace = 16;
inline constexpr std::uint16_t kSourceFRITZ = 256;
inline constexpr std::uint16_t kSourceRouter = 512;

// What the hub needs from the program. Only `ini`, `memo` and `media` are required.
struct MonitorHubServices {
    TIniEntries* ini = nullptr;
    IMonitorMemo* memo = nullptr;
    TMediaMode* media = nullptr;
    IMonitorLogs* logs = nullptr;
    ISound* sound = nullptr;
    IMessages* messages = nullptr;  // the dial-up entries' delete question
    IDialUpUi* dialUpUi = nullptr;  // the dial-up entries' windows
    IDialUpService* dialUp = nullptr; // null or not usable: no dial-up watch
    // Runs the proxy-library check and gives the proxy monitor, or null when the check fails.
    std::function<std::unique_ptr<ICAPIProxySource>()> createProxy;
    std::unique_ptr<ICAPITraceSource> trace;   // null: not usable
    std::unique_ptr<IFritzSource> fritz;       // null: not usable
    std::unique_ptr<IRouterSource> router;     // null: not present
    std::vector<std::string> commandLine;      // the program's arguments ("/CAPITRACE")
    // Why CAPI cannot be watched (no library, no controller), empty when it can: shown each time
    // the hub is switched on without the trace and without the proxy libraries.
    std::string capiNote;
    // The remote-server mode of the main window and its client (hang-up only).
    std::function<bool()> vermittlaMode;
    IRemoteServerLink* remote = nullptr;
};

class TCAPIRASMonitor : public IConnectionControl {
public:
    explicit TCAPIRASMonitor(MonitorHubServices services);
    ~TCAPIRASMonitor() override;
    TCAPIRASMonitor(const TCAPIRASMonitor&) = delete;
    TCAPIRASMonitor& operator=(const TCAPIRASMonitor&) = delete;

    // ---- events the main window binds ------------------------------------------------------
    std::function<void(std::uint16_t source)> OnConnect; // ConnectionSource bit of the reporting source
    std::function<void()> OnDisconnect;
    std::function<void(bool b1, bool b2)> OnBChannels;   // CAPI trace only
    std::function<void()> OnSecondChannelUp;             // CAPI trace only
    std::function<void()> OnSecondChannelDown;           // CAPI trace only

    // ---- state ------------------------------------------------------------------------------
    bool CAPILog = false;
    bool RASLog = false;
    bool Active = false;
    bool RASConnected = false;
    bool ProxyConnected = false;
    bool TraceConnected = false;
    bool FRITZConnected = false;
    bool RouterConnected = false;
    bool RASAvailable = false;
    bool ProxyAvailable = false;
    bool Connected = false; // a reported connection has not ended
    std::int32_t LastRASState = 10000;

    // ---- operations -------------------------------------------------------------------------
    void SetActive(bool value);
    void SetCAPILog(bool value);
    void SetRASLog(bool value);
    void ApplyRASSettings();
    bool TraceInstalled();
    bool AnySourceAvailable();
    void SourceDescription(std::string& text);
    bool HangUp(HangUpOutcome outcome) override;
    bool IsConnected() override;
    void ResetTrace();
    void GetCalledNumber(std::string& text);
    void GetRASNumber(std::string& text);
    void GetRASConnectionName(std::string& text);
    // `name` is the name of a dial-up connection ("number - entry" or the entry) whose entry is
    // one connection target (IDialUpService::EntriesAreTargets): an entry listed now, or the
    // entry of a running link.
    bool IsOneTargetName(const std::string& name);
    void GetFRITZName(std::string& text);
    void GetRouterName(std::string& text);
    std::uint32_t FirstRASConnection();
    void AddMonitorLine(const std::string& text);

    // The dial-up entries and the watch; null when dial-up is not usable.
    TRAS* RAS() { return ras_.get(); }
    ICAPIProxySource* Proxy() { return proxy_.get(); }
    ICAPITraceSource& Trace() { return *trace_; }
    IFritzSource& FRITZ() { return *fritz_; }
    IRouterSource& Router() { return *router_; }

    // ---- source handlers (public so that tests and the sources' glue can call them) -----------
    void RASConnect(std::uint16_t state);
    void RASDisconnect();
    void RASStateChange(std::int32_t state);
    void CAPIProxyDialing();
    void CAPIProxyHangingUp();
    void CAPIProxyConnect();
    void CAPIProxyDisconnect();
    void CAPIProxyIncomingCall();
    void CAPIProxyRawMessage(std::uint8_t command, std::uint8_t subcommand);
    void CAPIProxyNumber(const std::string& number);
    void TraceInfoMessage(const std::string& text);
    void TraceRing(const std::string& caller, const std::string& receiver, TBChannel channels);
    void TraceConnect(const TCAPIConnectInfoArray& info, int callIndex);
    void TraceDisconnect(int callIndex, TBChannel disconnected, TBChannel connected);
    void FRITZConnect(const std::string& name, const std::string& ip, const std::string& dns1, const std::string& dns2);
    void FRITZDisconnect();
    void RouterConnect();
    void RouterDisconnect();

private:
    bool rasLibraryUsable() const;
    // The name of a connection of a dial-up entry: "number - entry", the entry alone without a
    // number.
    std::string rasConnectionName(const std::string& entry);
    bool rasWatchRunning() const;
    bool anotherSourceHoldsConnection() const;
    void log(LogKind kind, const std::string& text);
    void memoAndLog(LogKind kind, const std::string& text);
    void bindProxyRaw(bool on);

    MonitorHubServices s_;
    TIniEntries& ini_;
    std::unique_ptr<TRAS> ras_;
    std::unique_ptr<ICAPIProxySource> proxy_;
    std::unique_ptr<ICAPITraceSource> trace_;
    std::unique_ptr<IFritzSource> fritz_;
    std::unique_ptr<IRouterSource> router_;
    bool inRASNumber_ = false; // GetRASNumber asks the other sources: no way back into it
};

} // namespace kalmora
