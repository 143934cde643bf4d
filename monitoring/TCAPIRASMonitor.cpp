/*
 * Merges dial-up, the CAPI trace, the CAPI proxy, FRITZ!web DSL and a router into one connection
 * state with one set of callbacks. The constructor ties the sources' events to handlers here, and
 * SetActive starts and stops the sources. A handler that accepts a connection sets the shared
 * Connected flag and its source's own flag, then the medium, and then calls OnConnect with the
 * source's identifier. HangUp and IsConnected read these flags to leave dial-up links alone when
 * another source holds the connection. Text for the user goes to the memo, and partly to the CAPI
 * and RAS logs as well.
 */
#include "monitoring/TCAPIRASMonitor.h"

#include "monitoring/RASMessages.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"

#include <algorithm>
#include <stdexcept>

namespace kalmora {

// The ini service must be set: it is dereferenced in the initialiser list, before the body checks
// the memo and the medium.
TCAPIRASMonitor::TCAPIRASMonitor(MonitorHubServices services)
    : s_(std::move(services)), ini_(*s_.ini) {
    if (s_.memo == nullptr || s_.media == nullptr) throw std::invalid_argument("monitor hub without memo or medium");
    // A source that was not supplied is replaced by an unusable object, so trace_, fritz_ and
    // router_ are called without null checks. ras_ and proxy_ may stay null and have to be tested.
    trace_ = s_.trace ? std::move(s_.trace) : std::make_unique<UnusableCAPITrace>();
    fritz_ = s_.fritz ? std::move(s_.fritz) : std::make_unique<UnusableFritz>();
    router_ = s_.router ? std::move(s_.router) : std::make_unique<UnusableRouter>();

    // 1. Dial-up.
    if (s_.dialUp != nullptr && s_.dialUp->Usable()) {
        ras_ = std::make_unique<TRAS>(s_.dialUp, s_.messages, s_.dialUpUi);
        ras_->SetInterval(ini_.ExtendedCfg.RASCHECKINT);
        ras_->SetPriority(ini_.ExtendedCfg.RASCHECKPRIORITY);
        // When Init fails, ras_ is kept but gets no callbacks. Links can then still be listed and
        // hung up through it if its library is usable, only without a watch.
        RASAvailable = ras_->Init(ini_.ExtendedCfg.RASCHECKINT);
        if (RASAvailable) {
            ras_->OnConnect = [this](std::uint16_t state) { RASConnect(state); };
            ras_->OnDisconnect = [this] { RASDisconnect(); };
            ras_->OnStateChange = [this](std::int32_t state) { RASStateChange(state); };
            ras_->OnWatching = [] {};
            ras_->OnStopped = [] {};
        }
    }

    // 2. The CAPI trace.
    trace_->OnInfoMessage = [this](const std::string& t) { TraceInfoMessage(t); };
    trace_->OnRing = [this](const std::string& c, const std::string& r, TBChannel ch) { TraceRing(c, r, ch); };
    trace_->OnConnect = [this](const TCAPIConnectInfoArray& info, int call) { TraceConnect(info, call); };
    trace_->OnDisconnect = [this](int call, TBChannel d, TBChannel c) { TraceDisconnect(call, d, c); };
    // Compared in upper case, so "/capitrace" switches the dump on too.
    for (const std::string& arg : s_.commandLine)
        if (THelpToolsClass::UpperCaseGerman(arg) == "/CAPITRACE") {
            trace_->SetDump(true);
            break;
        }

    // 3. The CAPI proxy, only without the trace.
    if (!trace_->CAPIInstalled() && s_.createProxy) {
        // Created only when no CAPI trace is installed, so the two do not report the same call
        // twice.
        proxy_ = s_.createProxy();
        ProxyAvailable = proxy_ != nullptr && proxy_->Available();
        if (ProxyAvailable) {
            proxy_->OnDialing = [this] { CAPIProxyDialing(); };
            proxy_->OnHangingUp = [this] { CAPIProxyHangingUp(); };
            proxy_->OnConnect = [this] { CAPIProxyConnect(); };
            proxy_->OnDisconnect = [this] { CAPIProxyDisconnect(); };
            proxy_->OnIncomingCall = [this] { CAPIProxyIncomingCall(); };
            proxy_->OnNumber = [this](const std::string& n) { CAPIProxyNumber(n); };
            // Raw messages serve only the CAPI log, so they are bound only while that log is on.
            bindProxyRaw(CAPILog);
        }
    }

    // 4. FRITZ!web DSL, 5. the router program.
    fritz_->OnConnect = [this](const std::string& n, const std::string& ip, const std::string& d1,
                               const std::string& d2) { FRITZConnect(n, ip, d1, d2); };
    fritz_->OnDisconnect = [this] { FRITZDisconnect(); };
    router_->OnConnect = [this] { RouterConnect(); };
    router_->OnDisconnect = [this] { RouterDisconnect(); };
}

TCAPIRASMonitor::~TCAPIRASMonitor() {
    // The hub is going: an end that a stopping source still reports reaches nobody.
    OnConnect = nullptr;
    OnDisconnect = nullptr;
    OnBChannels = nullptr;
    OnSecondChannelUp = nullptr;
    OnSecondChannelDown = nullptr;
    // No exception may leave a destructor, as that would end the program. A step that throws skips
    // those after it, and the members are then freed in the usual way.
    try {
        if (s_.logs) {
            s_.logs->close(LogKind::CAPI);
            s_.logs->close(LogKind::RAS);
        }
        if (proxy_) proxy_->SetActive(false);
        proxy_.reset();
        if (ras_) {
            // The watch is stopped before the object is reset and freed, while the handlers it may
            // still call have a living hub behind them.
            ras_->Stop();
            ras_->Reset();
        }
        ras_.reset();
        trace_->SetActive(false);
        fritz_->SetActive(false);
        router_->SetActive(false);
    } catch (...) {
    }
}

// Weaker than RASAvailable: it asks only whether dial-up can be queried, not whether Init
// succeeded or the watch runs. Code that calls ras_ for lists or names checks this first.
bool TCAPIRASMonitor::rasLibraryUsable() const { return ras_ != nullptr && ras_->RASUsable(); }
bool TCAPIRASMonitor::rasWatchRunning() const { return ras_ != nullptr && ras_->IsWatching(); }

void TCAPIRASMonitor::log(LogKind kind, const std::string& text) {
    if (s_.logs) s_.logs->write(kind, text);
}

void TCAPIRASMonitor::memoAndLog(LogKind kind, const std::string& text) {
    log(kind, text);
    AddMonitorLine(text);
}

void TCAPIRASMonitor::AddMonitorLine(const std::string& text) {
    // Keeps the memo short: with 100 lines the next one is still appended, with 101 the memo is
    // emptied first and the new line stands alone.
    if (s_.memo->LineCount() > 100) s_.memo->Clear();
    s_.memo->Append(text);
}

// An empty callback spares the proxy's messages the way through the hub while nothing is logged.
// Does nothing without a proxy.
void TCAPIRASMonitor::bindProxyRaw(bool on) {
    if (!proxy_) return;
    if (on)
        proxy_->OnRawMessage = [this](std::uint8_t c, std::uint8_t s) { CAPIProxyRawMessage(c, s); };
    else
        proxy_->OnRawMessage = nullptr;
}

// ---- start and stop -------------------------------------------------------------------------

void TCAPIRASMonitor::SetActive(bool value) {
    if (value == Active) return;
    // Set before the sources are started or stopped, so a handler that runs during either step
    // already sees the new value; HangUp and IsConnected depend on it.
    Active = value;
    if (value) {
        if (ProxyAvailable) {
            proxy_->SetActive(true);
            memoAndLog(LogKind::CAPI, "CAPI-Überwachung aktiviert.");
        }
        if (RASAvailable) {
            std::string text;
            // With a CAPI trace installed, dial-up is watched only if the user asked for both.
            // Otherwise the watch stays off and the text says so, though RASAvailable remains
            // true.
            if (!trace_->CAPIInstalled() || ini_.RASonCAPITrace) {
                ras_->Start();
                text = "RAS-Überwachung aktiviert.";
            } else {
                text = "RAS-Überwachung deaktiviert durch Nutzer.";
            }
            memoAndLog(LogKind::RAS, text);
        }
        if (trace_->CAPIInstalled()) {
            trace_->SetActive(true);
            memoAndLog(LogKind::CAPI, "CAPI-Überwachung (Trace) aktiviert.");
        } else if (!ProxyAvailable && !s_.capiNote.empty()) {
            // The note is shown only when neither the proxy nor the trace can serve CAPI.
            AddMonitorLine(s_.capiNote);
        }
        if (fritz_->Usable() && !ini_.NoFRITZDSL) {
            fritz_->SetActive(true);
            AddMonitorLine("FRITZ!web DSL-Überwachung aktiviert.");
        }
        if (router_->IsPresent() && !ini_.NoRouter) {
            router_->SetActive(true);
            AddMonitorLine("Überwachung des Routers aktiviert.");
        }
    } else {
        if (ProxyAvailable) {
            proxy_->SetActive(false);
            memoAndLog(LogKind::CAPI, "CAPI-Überwachung beendet.");
        }
        if (RASAvailable) {
            // Also reached when the start left the dial-up watch off because of the trace.
            ras_->Stop();
            memoAndLog(LogKind::RAS, "RAS-Überwachung beendet.");
        }
        if (trace_->CAPIInstalled()) {
            trace_->SetActive(false);
            memoAndLog(LogKind::CAPI, "CAPI-Überwachung (Trace) beendet.");
        }
        // Asks the source itself instead of NoFRITZDSL, because the setting may have changed since
        // the start. The router is treated the same way.
        if (fritz_->Usable() && fritz_->Active()) {
            // Stopping a source that holds a connection makes it report the end from inside this
            // call. FRITZDisconnect then writes its lines first, and the line about the end of the
            // watch follows them.
            fritz_->SetActive(false);
            AddMonitorLine("FRITZ!web DSL-Überwachung beendet.");
        }
        if (router_->IsPresent() && router_->Active()) {
            router_->SetActive(false);
            AddMonitorLine("Überwachung des Routers beendet.");
        }
    }
}

void TCAPIRASMonitor::SetCAPILog(bool value) {
    // Without a proxy and without a trace CAPILog keeps its value, so it never claims a log that
    // has no source.
    if (ProxyAvailable) {
        if (value == CAPILog) return;
        CAPILog = value;
        // The log is opened before the raw messages are bound, so the first message already finds
        // it open.
        if (s_.logs) value ? s_.logs->open(LogKind::CAPI) : s_.logs->close(LogKind::CAPI);
        bindProxyRaw(value);
    } else if (trace_->CAPIInstalled() && value != CAPILog) {
        CAPILog = value;
        if (s_.logs) value ? s_.logs->open(LogKind::CAPI) : s_.logs->close(LogKind::CAPI);
    }
}

void TCAPIRASMonitor::SetRASLog(bool value) {
    // The flag changes only together with the log, and a repeated value does not open or close it
    // again.
    if (!RASAvailable || value == RASLog) return;
    RASLog = value;
    if (s_.logs) value ? s_.logs->open(LogKind::RAS) : s_.logs->close(LogKind::RAS);
}

void TCAPIRASMonitor::ApplyRASSettings() {
    // Passes changed settings to a running watch as well. The library test is enough here, since
    // the values are only stored with ras_.
    if (!rasLibraryUsable()) return;
    ras_->SetInterval(ini_.ExtendedCfg.RASCHECKINT);
    ras_->SetPriority(ini_.ExtendedCfg.RASCHECKPRIORITY);
}

bool TCAPIRASMonitor::TraceInstalled() { return trace_->CAPIInstalled(); }

bool TCAPIRASMonitor::AnySourceAvailable() {
    return ProxyAvailable || RASAvailable || trace_->CAPIInstalled() || fritz_->Usable() || router_->IsPresent();
}

void TCAPIRASMonitor::SourceDescription(std::string& text) {
    const bool capi = ProxyAvailable || trace_->CAPIInstalled();
    const bool fritz = fritz_->Usable();
    const bool router = router_->IsPresent();
    // Later lines overwrite earlier ones, so combined names must follow the single ones. With
    // CAPI, FRITZ!web DSL and dial-up all present, the text ends as "CAPI / RAS / FRITZ!web DSL".
    // Without a source the caller's text stays.
    if (capi) text = "COMMON-ISDN-API";
    if (fritz) text = "FRITZ!web DSL";
    if (router) text = "Router";
    if (RASAvailable) text = "Remote Access Service";
    if (RASAvailable && fritz) text = "RAS / FRITZ!web DSL";
    if (capi && RASAvailable) text = "CAPI / RAS";
    if (capi && RASAvailable && fritz) text = "CAPI / RAS / FRITZ!web DSL";
    if (router && !ini_.NoRouter) text += " / Router";
    if (ini_.NoFRITZDSL) {
        const auto pos = text.find("/ FRITZ!web DSL");
        // 15 is the length of the searched text, with its slash and blank.
        if (pos != std::string::npos) text.erase(pos, 15);
    }
}

// ---- hang-up ------------------------------------------------------------------------------

bool TCAPIRASMonitor::anotherSourceHoldsConnection() const {
    // A connection reported by the proxy, the trace, FRITZ!web DSL or the router and not by
    // dial-up is not ended by hanging up some dial-up link.
    return Active && Connected && !RASConnected &&
           (ProxyConnected || TraceConnected || FRITZConnected || RouterConnected);
}

// Returns whether a hang-up was started, not whether the link is down; the result comes through
// outcome. On the paths that return false before dial-up is asked, outcome is not called.
bool TCAPIRASMonitor::HangUp(HangUpOutcome outcome) {
    try {
        // In this mode the remote side owns the connection, so local links are not touched even
        // when the remote is inactive.
        if (s_.vermittlaMode && s_.vermittlaMode()) {
            if (s_.remote == nullptr || !s_.remote->Active()) return false;
            // The server ends the connection and reports its end.
            s_.remote->SendHangUp();
            // Only the sending of the request is confirmed here.
            if (outcome) outcome(true);
            return true;
        }
        if (anotherSourceHoldsConnection()) return false;
        // A running watch knows which link it follows and ends that one. Without it, the first
        // listed link is taken below.
        if (ras_ && Active && rasWatchRunning()) return ras_->HangUp(std::move(outcome));
        if (rasLibraryUsable()) {
            const std::uint32_t handle = FirstRASConnection();
            // Handle 0 stands for no link, so it is never passed on.
            return handle != 0 && ras_->HangUpConnection(handle, std::move(outcome));
        }
    } catch (...) {
    }
    return false;
}

// Goes through the same cases in the same order as HangUp, so the answer fits what HangUp could
// act on. It is therefore false while the proxy, the trace, FRITZ!web DSL or the router alone
// holds the connection, although Connected is true.
bool TCAPIRASMonitor::IsConnected() {
    try {
        if (s_.vermittlaMode && s_.vermittlaMode()) return s_.remote != nullptr && s_.remote->Active();
        if (anotherSourceHoldsConnection()) return false;
        if (ras_ && Active && rasWatchRunning()) return ras_->IsConnected();
        if (rasLibraryUsable()) return FirstRASConnection() != 0;
    } catch (...) {
    }
    return false;
}

void TCAPIRASMonitor::ResetTrace() { trace_->Reset(); }

std::uint32_t TCAPIRASMonitor::FirstRASConnection() {
    try {
        return rasLibraryUsable() ? ras_->FirstConnection() : 0;
    } catch (...) {
        // A failed listing counts as no link, which both HangUp and IsConnected read as nothing to
        // end.
        return 0;
    }
}

// ---- names of the current connection --------------------------------------------------------

void TCAPIRASMonitor::GetCalledNumber(std::string& text) {
    text.clear();
    // The sources are asked in turn and a later one replaces the text of an earlier one, except
    // dial-up, which only fills an empty text.
    if (ProxyAvailable && ProxyConnected) {
        text = proxy_->CalledNumber();
        log(LogKind::CAPI, "Rufnummer: " + text);
    }
    if (trace_->CAPIInstalled() && TraceConnected) {
        text = trace_->CurrentCalledNumber();
        // If the current call has no number, the one in slot 2 is used.
        if (text.empty()) text = trace_->SlotCalledNumber(2);
        log(LogKind::CAPI, "Rufnummer: " + text);
    }
    // GetRASNumber comes back here when no link is listed. The inRASNumber_ flag stops the two
    // from calling each other without end.
    if (RASConnected && Connected && text.empty() && !inRASNumber_) GetRASNumber(text);
    if (FRITZConnected) text = fritz_->ConnectionName();
    if (RouterConnected) text = router_->Address() + " " + router_->ConnectionName();
}

// Gives the name of the first listed link, or an empty text when there is none or the listing
// fails.
void TCAPIRASMonitor::GetRASConnectionName(std::string& text) {
    text.clear();
    try {
        if (!rasLibraryUsable()) return;
        const auto links = ras_->Connections();
        if (!links.empty()) text = rasConnectionName(links.front().Entry);
    } catch (...) {
    }
}

bool TCAPIRASMonitor::IsOneTargetName(const std::string& name) {
    // Where the entries are not targets, no name can be matched to one, and the lists are not
    // read.
    if (name.empty() || !ras_ || !ras_->EntriesAreTargets()) return false;
    try {
        if (!rasLibraryUsable()) return false;
        std::vector<std::string> entries = ras_->EntryNames();
        // Links in use are added because a link may exist without a stored entry.
        for (const RASConnEntry& link : ras_->Connections()) entries.push_back(link.Entry);
        // Names are compared in their combined form: entry "Office" with number 12345 matches
        // "12345 - Office", and "Office" alone only if the entry has no number.
        return std::any_of(entries.begin(), entries.end(),
                           [&](const std::string& entry) { return rasConnectionName(entry) == name; });
    } catch (...) {
        return false;
    }
}

// Needs a non-null ras_, which the callers make sure of. The same form is used for the memo, the
// logs and the comparison in IsOneTargetName, so a change here must suit all of them.
std::string TCAPIRASMonitor::rasConnectionName(const std::string& entry) {
    const std::string number = ras_->EntryPhoneNumber(entry);
    return number.empty() ? entry : number + " - " + entry;
}

void TCAPIRASMonitor::GetRASNumber(std::string& text) {
    GetRASConnectionName(text);
    if (!text.empty()) {
        if (!rasLibraryUsable()) return;
        // If no number is known for the link, the combined name stays as the result.
        const std::string number = ras_->PhoneNumberOfConnection(text);
        if (!number.empty()) text = number;
        return;
    }
    // No dial-up link is listed (any more): the other sources name the connection.
    inRASNumber_ = true;
    // The exception is swallowed so that the flag is cleared below in every case. Left set, it
    // would keep GetCalledNumber from asking dial-up again.
    try {
        GetCalledNumber(text);
    } catch (...) {
    }
    inRASNumber_ = false;
}

void TCAPIRASMonitor::GetFRITZName(std::string& text) { text = fritz_->ConnectionName(); }
void TCAPIRASMonitor::GetRouterName(std::string& text) { text = router_->ConnectionName(); }

// ---- dial-up ------------------------------------------------------------------------------

void TCAPIRASMonitor::RASConnect(std::uint16_t) {
    // Unlike the other connect handlers, this one does not give way when Connected is already set:
    // a dial-up report always sets both flags and calls OnConnect.
    Connected = true;
    RASConnected = true;
    memoAndLog(LogKind::RAS, "RAS-Verbindung erkannt.");
    std::string entry, type, device;
    std::uint16_t state = 0;
    if (ras_) ras_->GetConnectionInfo(entry, type, state, device);
    // Named as the connection's record will be: its number and its entry.
    if (!entry.empty()) memoAndLog(LogKind::RAS, "Verbunden mit " + rasConnectionName(entry));
    // An unnamed device type is treated as a modem, which also settles the medium below.
    if (type.empty()) type = "MODEM";
    memoAndLog(LogKind::RAS, "Gerätetyp: " + type);
    if (!device.empty()) memoAndLog(LogKind::RAS, "Gerätename: " + device);
    const std::string t = THelpToolsClass::UpperCaseGerman(type);
    // The medium stays unknown for a type that is not listed. The type was put in upper case
    // before, so "PPPoE" matches "PPPOE".
    std::uint32_t media = kMediaUnknown;
    if (t == "MODEM" || t == "ISDN" || t == "PPP" || t == "SLIP" || t == "CLIP" || t == "RAS" || t == "PPPOE" ||
        t == "RASTAPI")
        media = kMediaDataModem;
    else if (t == "X25")
        media = kMediaX25;
    // Set before OnConnect, so the receiver can already read the medium of the new connection.
    s_.media->Set(media);
    if (OnConnect) OnConnect(kSourceRAS);
}

void TCAPIRASMonitor::RASDisconnect() {
    // An end may arrive twice, through the watch's OnDisconnect and through the disconnected state
    // in RASStateChange. The second finds both flags down and reports nothing.
    if (Connected || RASConnected) {
        Connected = false;
        if (OnDisconnect) OnDisconnect();
        memoAndLog(LogKind::RAS, "RAS-Verbindung beendet.");
        memoAndLog(LogKind::RAS, "RAS-Überwachung aktiviert.");
    }
    // Cleared last, so RASConnected still reads true inside OnDisconnect while Connected is
    // already false.
    RASConnected = false;
}

void TCAPIRASMonitor::RASStateChange(std::int32_t state) {
    std::string text;
    // Values above 32766 and repeats give no text. They are still remembered: 5, 5 asks for a text
    // once, but 5, 40000, 5 asks twice.
    if (state <= 32766 && state != LastRASState) {
        RASStateText(state, text);
        // The end is handled before the state's own text is written, so the lines of RASDisconnect
        // stand above it.
        if (state == static_cast<std::int32_t>(kRasDisconnected)) RASDisconnect();
    }
    LastRASState = state;
    if (!text.empty()) memoAndLog(LogKind::RAS, "RAS: " + text);
}

// ---- CAPI proxy ----------------------------------------------------------------------------

void TCAPIRASMonitor::CAPIProxyDialing() {
    if (!Connected) AddMonitorLine("CAPI: Verbindungsaufbau beginnt...");
}

void TCAPIRASMonitor::CAPIProxyHangingUp() {
    if (Connected) AddMonitorLine("CAPI: Verbindungsabbau beginnt...");
}

void TCAPIRASMonitor::CAPIProxyConnect() {
    // The first source to report keeps the connection. ProxyConnected then stays false, so the
    // proxy's later end writes a line but does not end the other source's connection.
    if (Connected) return;
    Connected = true;
    ProxyConnected = true;
    s_.media->Set(kMediaDataModem);
    if (OnConnect) OnConnect(kSourceCAPIProxy);
    AddMonitorLine("CAPI: Verbindung wurde hergestellt.");
}

void TCAPIRASMonitor::CAPIProxyDisconnect() {
    if (Connected && ProxyConnected) {
        // Both flags fall before OnDisconnect, so a receiver that asks the hub finds no
        // connection.
        Connected = false;
        ProxyConnected = false;
        if (OnDisconnect) OnDisconnect();
        AddMonitorLine("CAPI: Verbindung beendet.");
        memoAndLog(LogKind::CAPI, "CAPI-Überwachung aktiviert.");
    } else {
        AddMonitorLine("CAPI: Verbindung beendet.");
    }
    ProxyConnected = false;
}

void TCAPIRASMonitor::CAPIProxyIncomingCall() {
    AddMonitorLine("CAPI meldet einen eingehenden Anruf.");
    if (s_.sound) s_.sound->beep();
}

void TCAPIRASMonitor::CAPIProxyRawMessage(std::uint8_t command, std::uint8_t subcommand) {
    // Written to the log only, since the stream of raw messages would soon push everything else
    // out of the short memo.
    log(LogKind::CAPI, CAPIMessageText("", command, subcommand));
}

void TCAPIRASMonitor::CAPIProxyNumber(const std::string& number) { AddMonitorLine("CAPI: Rufnummer: " + number); }

// ---- CAPI trace ----------------------------------------------------------------------------

void TCAPIRASMonitor::TraceInfoMessage(const std::string& text) { memoAndLog(LogKind::CAPI, text); }

void TCAPIRASMonitor::TraceRing(const std::string& caller, const std::string& receiver, TBChannel) {
    log(LogKind::CAPI, "Das Telefon klingelt, es ruft " + caller + " an, Ziel-MSN " + receiver);
    AddMonitorLine("Das Telefon klingelt, es ruft " + caller + " an, Ziel-MSN: " + receiver);
}

void TCAPIRASMonitor::TraceConnect(const TCAPIConnectInfoArray& info, int callIndex) {
    // The index counts from 1 and selects one of two slots. Other values are dropped before it is
    // used for the array.
    if (callIndex != 1 && callIndex != 2) return;
    if (!Connected) {
        Connected = true;
        TraceConnected = true;
        s_.media->Set(kMediaDataModem);
        // The first call reports its own channels only; the slot is callIndex - 1.
        const TBChannel& ch = info[static_cast<std::size_t>(callIndex - 1)].Channels;
        if (OnBChannels) OnBChannels(ch.B1, ch.B2);
        if (OnConnect) OnConnect(kSourceCAPITrace);
    } else {
        // For a further call the channels of both slots are joined: B1 in the first and B2 in the
        // second give true, true.
        if (OnBChannels)
            OnBChannels(info[0].Channels.B1 || info[1].Channels.B1, info[0].Channels.B2 || info[1].Channels.B2);
        if (OnSecondChannelUp) OnSecondChannelUp();
    }
}

void TCAPIRASMonitor::TraceDisconnect(int callIndex, TBChannel, TBChannel connected) {
    // The last argument holds the channels still up. If call 2 ends while B1 stays, the receivers
    // get true, false and the connection goes on. Once no channel is left, the code below ends it.
    // An index other than 1 or 2 counts as the end of everything.
    if (callIndex == 1 || callIndex == 2) {
        if (OnBChannels) OnBChannels(connected.B1, connected.B2);
        if (OnSecondChannelDown) OnSecondChannelDown();
        if (connected.Any()) return;
    } else if (OnBChannels) {
        OnBChannels(false, false);
    }
    if (Connected && TraceConnected) {
        Connected = false;
        TraceConnected = false;
        if (OnDisconnect) OnDisconnect();
        memoAndLog(LogKind::CAPI, "CAPI-Überwachung (Trace) aktiviert.");
    } else {
        AddMonitorLine("Verbindung beendet.");
    }
    TraceConnected = false;
}

// ---- FRITZ!web DSL and the router ----------------------------------------------------------

void TCAPIRASMonitor::FRITZConnect(const std::string& name, const std::string& ip, const std::string& dns1,
                                   const std::string& dns2) {
    // A second connection is ignored while one is held, and FRITZConnected stays false, so
    // GetCalledNumber does not take the name from this source.
    if (Connected) return;
    Connected = true;
    FRITZConnected = true;
    s_.media->Set(kMediaDataModem);
    if (OnConnect) OnConnect(kSourceFRITZ);
    AddMonitorLine("Verbunden mit " + name);
    AddMonitorLine("IP: " + ip);
    AddMonitorLine("Erster DNS-Server: " + dns1);
    AddMonitorLine("Zweiter DNS-Server: " + dns2);
}

void TCAPIRASMonitor::FRITZDisconnect() {
    // The flags are cleared before the callback, so its receiver no longer finds FRITZ!web DSL
    // holding a connection.
    FRITZConnected = false;
    Connected = false;
    if (OnDisconnect) OnDisconnect();
    AddMonitorLine("Verbindung beendet.");
    // The source stays active after a lost connection and will report the next one; this line
    // tells the user so.
    AddMonitorLine("FRITZ!web DSL-Überwachung aktiviert.");
}

void TCAPIRASMonitor::RouterConnect() {
    if (Connected) return;
    Connected = true;
    RouterConnected = true;
    s_.media->Set(kMediaDataModem);
    // The receiver runs before the memo lines, so whatever it writes to the memo stands above
    // them.
    if (OnConnect) OnConnect(kSourceRouter);
    AddMonitorLine("Verbunden über " + router_->ConnectionName());
    AddMonitorLine("IP: " + router_->Address());
}

void TCAPIRASMonitor::RouterDisconnect() {
    // Cleared before OnDisconnect, so GetCalledNumber no longer answers with the router's address
    // and name if the receiver asks for them.
    RouterConnected = false;
    Connected = false;
    if (OnDisconnect) OnDisconnect();
    AddMonitorLine("Verbindung beendet.");
    AddMonitorLine("Überwachung des Routers aktiviert.");
}

} // namespace kalmora
