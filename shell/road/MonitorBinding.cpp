/*
 * Builds the connection monitors in one constructor and presents them to the main window through
 * thin adapters that mostly forward calls. The dial-up service, its user interface and the remote
 * client come first, because the hub takes raw pointers to them; the line and serial monitors
 * follow. Events travel the other way: the hub calls its adapter's hooks, and the dial-up service
 * calls lambdas that refresh the hub's RAS part and then tell the hooks of SystemMonitors. The
 * monitors share one memo and one medium object, and the destructor cuts the callbacks before it
 * takes the hub down.
 */
#include "shell/road/MonitorBinding.h"

#include <QPlainTextEdit>
#include <QTextBlock>

#include <cstdlib>

#include "monitoring/Capi20Library.h"
#include "monitoring/SystemDialUp.h"
#include "monitoring/TConnectionsDefaultsChecker.h"
#include "monitoring/TAVMFRITZDSL.h"
#include "monitoring/TNetzvogtClass.h"
#include "monitoring/TCAPIRASMonitor.h"
#include "monitoring/TCAPITrace.h"
#include "monitoring/TComPortClass.h"
#include "monitoring/TICSMonitor.h"
#include "monitoring/TTAPIClass.h"
#include "monitoring/TRufwarte.h"
#include "monitoring/ui/TDialUpUi.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "platform/qt/QtText.h"
#include "settings/TTheRegIniFile.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "settings/TIniEntries.h"
#include "shell/main/MainState.h"

namespace kalmora {

// An empty memo still counts as 1, since a QTextDocument has at least one block.
int MonitorMemo::LineCount() const { return memo_.document()->blockCount(); }
void MonitorMemo::Clear() { memo_.clear(); }
void MonitorMemo::Append(const std::string& line) { memo_.appendPlainText(toQ(line)); }

MonitorHubFace::MonitorHubFace(TCAPIRASMonitor& hub) : hub_(hub) {
    // The lambda tests the face's own hook when the event arrives, so the window may set or clear
    // it at any time after construction. It captures this, so the hub must not raise events once
    // the face is gone.
    hub_.OnConnect = [this](std::uint16_t source) {
        if (OnConnect) OnConnect(source);
    };
    hub_.OnDisconnect = [this] {
        if (OnDisconnect) OnDisconnect();
    };
}

bool MonitorHubFace::IsConnected() { return hub_.IsConnected(); }
bool MonitorHubFace::HangUp(HangUpOutcome outcome) { return hub_.HangUp(std::move(outcome)); }
std::int64_t MonitorHubFace::StartSeenEarlierMs() {
    // The watch's value counts only while RAS holds the connection; for a connection from another
    // source, or without a RAS part, the result is 0.
    return hub_.RASConnected && hub_.RAS() ? hub_.RAS()->Watch.SeenEarlierMs : 0;
}
bool MonitorHubFace::RASHoldsConnection() { return hub_.RASConnected; }
void MonitorHubFace::ResetTrace() { hub_.ResetTrace(); }

bool MonitorHubFace::AnySourceAvailable() { return hub_.AnySourceAvailable(); }
bool MonitorHubFace::TraceInstalled() { return hub_.TraceInstalled(); }
std::string MonitorHubFace::SourceDescription() {
    std::string text;
    hub_.SourceDescription(text);
    return text;
}
void MonitorHubFace::SetActive(bool on) { hub_.SetActive(on); }
bool MonitorHubFace::Active() const { return hub_.Active; }
void MonitorHubFace::SetLogs(bool capiLog, bool rasLog) {
    hub_.SetCAPILog(capiLog);
    hub_.SetRASLog(rasLog);
}

// Hands over log, port and server but does not activate the client; that takes a separate
// SetActive(true).
void RemoteServerFace::Configure(const std::string& server, int port, bool log) {
    client_.SetLog(log);
    client_.SetPort(std::to_string(port));
    client_.SetServer(server);
}
void RemoteServerFace::SetActive(bool on) { client_.SetActive(on); }
bool RemoteServerFace::Active() const { return client_.Active(); }
void RemoteServerFace::SetPort(const std::string& port) { client_.SetPort(port); }
void RemoteServerFace::SetServer(const std::string& server) { client_.SetServer(server); }
void RemoteServerFace::SendTest() { client_.SendTest(); }
bool RemoteServerFace::ActionsEnabled() const { return client_.ActionsEnabled(); }

// A quiet look at the devices: the no-device window comes only through ReportUnusable.
bool TapiLineFace::Usable() { return tapi_.CheckDevices(false); }
std::string TapiLineFace::DeviceCaption() { return tapi_.DeviceCaption(); }
void TapiLineFace::SetActive(bool on) {
    if (on)
        tapi_.OpenLine();
    else
        tapi_.StopMonitoring();
}
void TapiLineFace::ReportUnusable() { tapi_.ReportNoDevice(); }

bool SerialPortFace::PortPresent(int port, bool noCheck) {
    const std::string device = SerialDeviceOf(port);
    // A port without a device name is absent even with noCheck, which only skips the probe of a
    // named device.
    if (device.empty()) return false;
    return noCheck || port_.Probe(device);
}
void SerialPortFace::SetPort(int port, std::uint16_t baseAddress) {
    // A base address of 0 means "keep the present one": SetPort(2, 0) changes the port and device
    // but passes the monitor its own address back.
    port_.SetPort(port, SerialDeviceOf(port), baseAddress ? baseAddress : port_.BaseAddress());
}
void SerialPortFace::SetActive(bool on) { port_.SetActive(on); }

SystemMonitors::SystemMonitors(QWidget* owner, QPlainTextEdit& memo, TIniEntries& ini, TSettingsStore& settings,
                               MainState& state, IMessages* messages, ISound* sound, IProcessLauncher* launcher,
                               std::vector<std::string> args, IMonitorLogs* logs,
                               std::unique_ptr<ILineDeviceLayer> lines,
                               std::unique_ptr<ISerialLineReader> serialLines)
    : memo_(memo) {
    // pppd's traces may be looked for below another root (a container's system).
    const char* pppdRoot = std::getenv(kPppdRootVariable);
    // The variable may be unset, and a null pointer must not become a string, hence the empty
    // text. The result can be null, so later uses of dialUp_ test it.
    dialUp_ = OpenDialUp(QDBusConnection::systemBus(), PppdRootsUnder(pppdRoot ? pppdRoot : ""), launcher);
    // The device chosen for a new provider entry is stored when it is chosen.
    dialUpUi_ = std::make_unique<TDialUpUi>(owner, ini, [&ini, &settings, messages] {
        // Only a TTheRegIniFile can be saved to here; with another kind of store the choice is not
        // written at this point. ini and settings are captured by reference and must outlive this
        // object.
        if (auto* reg = dynamic_cast<TTheRegIniFile*>(&settings))
            settings::SavePartOrReport(*reg, messages, [&ini, reg] { return settings::SaveRASDevice(ini, *reg); });
    });
    MonitorHubServices s;
    s.ini = &ini;
    s.memo = &memo_;
    s.media = &media_;
    s.sound = sound;
    s.messages = messages;
    s.logs = logs;
    // The hub gets plain pointers here. dialUp_, dialUpUi_ and remote_ are declared before hub_ in
    // the class, so they also outlive it if members are destroyed in their usual reverse order.
    s.dialUpUi = dialUpUi_.get();
    s.dialUp = dialUp_.get();
    // FRITZ!web DSL's connection object is not on this system: the source stays unusable.
    s.fritz = std::make_unique<TAVMFRITZDSL>(std::make_unique<NoIPConnection>(), FritzEventFile());
    s.router = std::make_unique<TNetzvogtClass>();
    s.commandLine = std::move(args);
    // Reads the state at each call, so a later change of mode is seen without rebuilding the hub.
    s.vermittlaMode = [&state] { return state.VermittlaMode; };
    remote_ = std::make_unique<TICSMonitor>(ICSServices{&memo_, logs, &media_, messages});
    remoteFace_ = std::make_unique<RemoteServerFace>(*remote_);
    s.remote = remote_.get();
    // CAPI: the D-channel trace over libcapi20, else the proxy libraries' monitor.
    auto hive = RegistryHive::current();
    auto trace = std::make_unique<TCAPITrace>(CapiTraceServices{
        std::make_shared<Capi20Library>(), hive, [&ini]() -> std::filesystem::path {
            // Evaluated on request, so it follows later changes to the setting. "/srv/data" is
            // taken as it is; a relative "data" or an empty setting gives the default directory.
            const std::filesystem::path configured(ini.ExtendedCfg.USERDEFDATAPATH);
            return configured.is_absolute() ? configured : paths::defaultDataDir();
        }});
    // Must be read before the next statement moves trace away and leaves it null.
    s.capiNote = trace->UnusableReason();
    s.trace = std::move(trace);
    s.createProxy = [hive, messages]() -> std::unique_ptr<ICAPIProxySource> {
        const ProxyCheckServices check{hive, messages, {}};
        // The check runs each time a proxy source is asked for, not at start-up; null tells the
        // caller there is none.
        if (!CheckProxyLibraries(check)) return nullptr;
        return std::make_unique<TRufwarte>(TRufwarte::Options{check, {}, {}, {}, {}});
    };
    hub_ = std::make_unique<TCAPIRASMonitor>(std::move(s));
    // The interface had to exist before the hub, but the RAS part comes from the hub, so the two
    // are joined only now. The cast holds because the constructor stored a TDialUpUi in this
    // pointer.
    static_cast<TDialUpUi*>(dialUpUi_.get())->BindRAS(hub_->RAS());
    if (dialUp_) {
        // NetworkManager takes over from the fall-back only while no link of it is watched.
        dialUp_->MayChange = [this] { return !(hub_ && hub_->RAS() && hub_->RAS()->IsConnected()); };
        dialUp_->OnChanged = [this] {
            // The entries are read again before the hook is called, so whoever rebuilds a menu
            // from the phonebook finds the new ones.
            if (hub_ && hub_->RAS()) hub_->RAS()->ReadEntries();
            if (DialUpChanged) DialUpChanged();
        };
        DialUpNotices notices;
        notices.Failed = [this](const std::string& text) {
            // The line goes to the monitor first and does not depend on the hook being set.
            if (hub_) hub_->AddMonitorLine(text);
            if (DialUpFailed) DialUpFailed(text);
        };
        notices.Busy = [this](bool pending) {
            if (DialUpBusy) DialUpBusy(pending);
        };
        // The entries arrived from the service, or changed there: the menus follow.
        notices.EntriesChanged = [this] {
            if (DialUpChanged) DialUpChanged();
        };
        // The service's answer about its links is in: the watch looks at once.
        notices.LinksChanged = [this] {
            if (hub_ && hub_->RAS()) hub_->RAS()->Watch.PollNow();
        };
        dialUp_->SetNotices(std::move(notices));
    }
    face_ = std::make_unique<MonitorHubFace>(*hub_);
    // The line monitor over the system's line devices (none here) and the serial-port monitor;
    // the main window binds their hooks.
    TapiHost tapiHost;
    tapiHost.memo = &memo_;
    tapiHost.messages = messages;
    tapiHost.ini = &ini;
    tapiHost.media = &media_;
    tapiHost.logs = logs;
    tapi_ = std::make_unique<TTAPIClass>(lines ? std::move(lines) : makeSystemLineDevices(), std::move(tapiHost), false);
    // Takes references to the hub, the line monitor and the remote client, so it can be made only
    // after all three.
    names_ = std::make_unique<HubConnectionNames>(*hub_, *tapi_, *remote_);
    tapiFace_ = std::make_unique<TapiLineFace>(*tapi_);
    comPort_ = std::make_unique<TComPortClass>(std::move(serialLines));
    comPortFace_ = std::make_unique<SerialPortFace>(*comPort_);
}

SystemMonitors::~SystemMonitors() {
    // These callbacks capture this and reach into hub_, so they are removed before the hub is
    // touched.
    if (dialUp_) {
        dialUp_->MayChange = nullptr;
        dialUp_->OnChanged = nullptr;
        dialUp_->SetNotices({});
    }
    if (hub_) {
        // Cleared before SetActive(false), so that a disconnect raised while stopping no longer
        // reaches the face or the window.
        hub_->OnConnect = nullptr;
        hub_->OnDisconnect = nullptr;
        hub_->SetActive(false);
    }
    // Destroyed while the remote client it points to still exists and before that client is
    // stopped.
    hub_.reset();
    if (remote_) remote_->SetActive(false);
    if (comPort_) comPort_->SetActive(false);
}

// The pointers stay owned by this object and are valid only as long as it lives. ras can be null
// when the hub has no RAS part.
MonitorSet SystemMonitors::Set() {
    MonitorSet set;
    set.hub = face_.get();
    set.names = names_.get();
    set.media = &media_;
    set.remote = remoteFace_.get();
    set.tapi = tapiFace_.get();
    set.serial = comPortFace_.get();
    set.ras = hub_->RAS();
    return set;
}

IConnectionControl* SystemMonitors::Connection() { return hub_.get(); }
IPhonebook* SystemMonitors::Phonebook() { return hub_->RAS(); }

} // namespace kalmora
