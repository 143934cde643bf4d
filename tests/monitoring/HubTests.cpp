// The monitor hub with fake sources: which source wins, texts, names, hang-up.

#include <gtest/gtest.h>

#include "FakeDialUp.h"
#include "monitoring/RASMessages.h"
#include "monitoring/TCAPIRASMonitor.h"
#include "settings/TIniEntries.h"
#include "support/FakeTimerSteps.h"
#include "support/Fakes.h"

#include <memory>

namespace kalmora {
namespace {

// Keeps the lines in memory and counts the Clear calls apart from them, so a test can tell a memo
// that was emptied from one that never grew. has compares whole lines, so a fragment of a text
// does not match.
struct Memo : IMonitorMemo {
    std::vector<std::string> lines;
    int clears = 0;
    int LineCount() const override { return static_cast<int>(lines.size()); }
    void Clear() override {
        lines.clear();
        ++clears;
    }
    void Append(const std::string& l) override { lines.push_back(l); }
    bool has(const std::string& l) const { return std::find(lines.begin(), lines.end(), l) != lines.end(); }
};

// Opens and closes share one list, so their order stays visible and opened.back() is the latest of
// either. Written texts go to lines with the kind in front, which keeps the two logs apart.
struct Logs : IMonitorLogs {
    std::vector<std::string> lines; // "RAS: text" / "CAPI: text"
    std::vector<std::string> opened;
    static std::string name(LogKind k) { return k == LogKind::RAS ? "RAS" : k == LogKind::CAPI ? "CAPI" : "?"; }
    void open(LogKind k) override { opened.push_back("open " + name(k)); }
    void close(LogKind k) override { opened.push_back("close " + name(k)); }
    void write(LogKind k, const std::string& t) override { lines.push_back(name(k) + ": " + t); }
};

struct FakeProxy : ICAPIProxySource {
    bool available = true, active = false;
    std::string number = "0301234";
    bool Available() override { return available; }
    void SetActive(bool on) override { active = on; }
    std::string CalledNumber() override { return number; }
};

// SlotCalledNumber ignores its index and returns slot2 whatever slot is asked for, and Reset
// leaves no trace that a test could check.
struct FakeTrace : ICAPITraceSource {
    bool installed = true, active = false, dump = false;
    std::string current, slot2;
    bool CAPIInstalled() override { return installed; }
    bool Active() override { return active; }
    void SetActive(bool on) override { active = on; }
    void SetDump(bool on) override { dump = on; }
    void Reset() override {}
    std::string CurrentCalledNumber() override { return current; }
    std::string SlotCalledNumber(int) override { return slot2; }
};

struct FakeFritz : IFritzSource {
    bool usable = true, active = false;
    bool Usable() override { return usable; }
    bool Active() override { return active; }
    // Switching off an active source that has a connection reports the end before active changes,
    // so the handler still sees Active() as true. A second SetActive(false) reports nothing,
    // because active is false by then. Nothing in the fake sets connected; the test has to do it.
    void SetActive(bool on) override {
        if (!on && active && connected && OnDisconnect) OnDisconnect();
        active = on;
    }
    std::string ConnectionName() override { return "FRITZ-DSL"; }
    bool connected = false;
};

struct FakeRouter : IRouterSource {
    bool present = true, active = false;
    bool IsPresent() override { return present; }
    bool Active() override { return active; }
    void SetActive(bool on) override { active = on; }
    std::string ConnectionName() override { return "Netzvogt"; }
    std::string Address() override { return "10.0.0.1"; }
};

struct Remote : IRemoteServerLink {
    bool active = false;
    int hangUps = 0;
    bool Active() override { return active; }
    void SendHangUp() override { ++hangUps; }
};

// Which sources a hub is built with.
struct Sources {
    // Tests fill this with designated initialisers, which must follow the order of declaration:
    // ras, proxy, trace, fritz, router.
    bool ras = false, proxy = false, trace = false, fritz = false, router = false;
};

// Builds a hub on fakes and records its events as texts. The services hold addresses of members of
// this struct, so ini, memo, logs, media, dialUp and remote stand before hub and outlive it when
// the members are destroyed in reverse order.
struct Hub {
    test::FakeTimerSteps steps;
    TIniEntries ini;
    Memo memo;
    Logs logs;
    TMediaMode media;
    test::FakeDialUp dialUp;
    Remote remote;
    bool vermittla = false;
    // These four only observe; the objects belong to the services handed to the hub. Each stays
    // null unless Sources asks for it, and proxy stays null until the hub calls the factory.
    FakeProxy* proxy = nullptr;
    FakeTrace* trace = nullptr;
    FakeFritz* fritz = nullptr;
    FakeRouter* router = nullptr;
    std::unique_ptr<TCAPIRASMonitor> hub;
    std::vector<std::string> events;

    // The settings are filled in before the hub is built. Because the services carry the address
    // of ini and not a copy, a test can still change a setting afterwards.
    explicit Hub(Sources s, std::vector<std::string> args = {}) {
        ini.ExtendedCfg.RASCHECKINT = 1000;
        ini.RASonCAPITrace = true;
        MonitorHubServices sv;
        sv.ini = &ini;
        sv.memo = &memo;
        sv.media = &media;
        sv.logs = &logs;
        // The dial-up fake is handed over in every case; ras only decides whether it counts as
        // usable. The other sources are left out altogether when not asked for.
        dialUp.usable = s.ras;
        sv.dialUp = &dialUp;
        // The proxy goes in as a factory while the other sources go in ready made, so it is the
        // hub that decides whether a proxy comes into being.
        if (s.proxy)
            sv.createProxy = [this] {
                auto p = std::make_unique<FakeProxy>();
                proxy = p.get();
                return p;
            };
        if (s.trace) {
            auto t = std::make_unique<FakeTrace>();
            trace = t.get();
            sv.trace = std::move(t);
        }
        if (s.fritz) {
            auto f = std::make_unique<FakeFritz>();
            fritz = f.get();
            sv.fritz = std::move(f);
        }
        if (s.router) {
            auto r = std::make_unique<FakeRouter>();
            router = r.get();
            sv.router = std::move(r);
        }
        sv.commandLine = std::move(args);
        // Reads the flag at the time of the call, so a test can switch to remote-server mode after
        // the hub exists.
        sv.vermittlaMode = [this] { return vermittla; };
        sv.remote = &remote;
        hub = std::make_unique<TCAPIRASMonitor>(std::move(sv));
        hub->OnConnect = [this](std::uint16_t k) { events.push_back("connect " + std::to_string(k)); };
        hub->OnDisconnect = [this] { events.push_back("disconnect"); };
        // The two digits stand for B1 and B2 in that order: "channels 10" is B1 up and B2 down.
        hub->OnBChannels = [this](bool b1, bool b2) {
            events.push_back(std::string("channels ") + (b1 ? "1" : "0") + (b2 ? "1" : "0"));
        };
        hub->OnSecondChannelUp = [this] { events.push_back("second up"); };
        hub->OnSecondChannelDown = [this] { events.push_back("second down"); };
    }
    // Returns the events since the last call and empties the list. Each expectation therefore
    // covers only the step just made, and comparing with Ev{} proves that the step raised nothing.
    std::vector<std::string> take() {
        auto e = events;
        events.clear();
        return e;
    }
    // Polls by hand after adding the link, so the hub notices it without any fake time passing.
    // The tests activate the hub before calling this.
    void rasUp(std::uint32_t handle = 5, const std::string& entry = "T-Online") {
        dialUp.addLink(handle, kRasConnected, entry);
        hub->RAS()->Watch.PollTick();
    }
};

using Ev = std::vector<std::string>;

// Dial-up that comes up during a proxy connection raises a second connect, so two ends follow as
// well. The proxy's end clears Connected, and the later loss of the dial-up link still raises a
// disconnect of its own.
TEST(MonitorHub, RASDuringProxyConnectionReportsAgainAndEachEndDisconnects) {
    Hub h({.ras = true, .proxy = true});
    h.hub->SetActive(true);
    h.hub->CAPIProxyConnect();
    EXPECT_EQ(h.take(), (Ev{"connect 8"}));
    EXPECT_EQ(h.media.Get(), kMediaDataModem);
    h.rasUp();
    EXPECT_EQ(h.take(), (Ev{"connect 2"}));
    EXPECT_TRUE(h.hub->RASConnected);
    h.hub->CAPIProxyDisconnect();
    EXPECT_EQ(h.take(), (Ev{"disconnect"}));
    EXPECT_FALSE(h.hub->Connected);
    // The link vanishes from the list without ever showing a disconnected state; the next poll has
    // to take its absence as the end.
    h.dialUp.links.clear();
    h.hub->RAS()->Watch.PollTick();
    EXPECT_EQ(h.take(), (Ev{"disconnect"}));
    EXPECT_FALSE(h.hub->RASConnected);
}

// The end of FRITZ!web DSL closes the connection although dial-up started it, unlike the end of a
// CAPI proxy, which counts only for a connection the proxy began.
TEST(MonitorHub, FritzEndEndsARASConnection) {
    Hub h({.ras = true, .fritz = true});
    h.hub->SetActive(true);
    h.rasUp();
    h.take();
    h.hub->FRITZDisconnect();
    EXPECT_EQ(h.take(), (Ev{"disconnect"}));
    EXPECT_FALSE(h.hub->Connected);
}

// FRITZ!web DSL comes first and raises "connect 256"; the proxy and the router that follow raise
// no event while that connection stands.
TEST(MonitorHub, FirstSourceWinsAndOnlyItsOwnEndCountsForCAPI) {
    Hub h({.proxy = true, .fritz = true, .router = true});
    h.hub->FRITZConnect("DSL", "1.2.3.4", "5.6.7.8", "9.9.9.9");
    h.hub->CAPIProxyConnect();
    h.hub->RouterConnect();
    EXPECT_EQ(h.take(), (Ev{"connect 256"}));
    h.hub->CAPIProxyDisconnect(); // the proxy did not start it
    EXPECT_EQ(h.take(), Ev{});
    EXPECT_TRUE(h.hub->Connected);
    // The memo gets this line even though no disconnect event was raised, so the text alone does
    // not mean that the hub's connection ended.
    EXPECT_TRUE(h.memo.has("CAPI: Verbindung beendet."));
    EXPECT_TRUE(h.memo.has("Zweiter DNS-Server: 9.9.9.9"));
    h.hub->RouterDisconnect(); // router ends whatever runs
    EXPECT_EQ(h.take(), (Ev{"disconnect"}));
}

// Calls are numbered from 1 while the array starts at 0, so call 1 goes with info[0] and call 2
// with info[1]. Call 1 raises the connect, call 2 raises "second up", and a call 3 with unchanged
// channels raises nothing.
TEST(MonitorHub, TraceSecondCallSlotRaisesChannelsNotConnect) {
    Hub h({.trace = true});
    TCAPIConnectInfoArray info;
    info[0].Channels.B1 = true;
    h.hub->TraceConnect(info, 1);
    EXPECT_EQ(h.take(), (Ev{"channels 10", "connect 16"}));
    info[1].Channels.B2 = true;
    h.hub->TraceConnect(info, 2);
    EXPECT_EQ(h.take(), (Ev{"channels 11", "second up"}));
    h.hub->TraceConnect(info, 3);
    EXPECT_EQ(h.take(), Ev{});
    // The digits of the resulting event match the last argument: {true, false} gives "channels
    // 10", and the empty braces in the next call give "channels 00".
    h.hub->TraceDisconnect(2, {false, true}, {true, false}); // B1 still up: nothing more
    EXPECT_EQ(h.take(), (Ev{"channels 10", "second down"}));
    EXPECT_TRUE(h.hub->Connected);
    h.hub->TraceDisconnect(1, {true, false}, {});
    // The end of call 1 raises "second down" once more, although call 2 has already ended, so a
    // handler for it must bear being called twice. The channels come first and the disconnect
    // last.
    EXPECT_EQ(h.take(), (Ev{"channels 00", "second down", "disconnect"}));
    EXPECT_TRUE(h.memo.has("CAPI-Überwachung (Trace) aktiviert."));
}

// Texts are compared whole, so a trailing blank as in "RAS " is part of the expected result.
// Dial-up with a router gives "Remote Access Service / Router", and noRouter shortens that to
// "Remote Access Service".
TEST(MonitorHub, SourceDescriptionTable) {
    const struct {
        Sources s;
        bool noFritz, noRouter;
        const char* text;
    } cases[] = {
        {{.ras = true, .fritz = true}, true, false, "RAS "},
        {{.fritz = true}, true, false, "FRITZ!web DSL"},
        {{.ras = true}, false, false, "Remote Access Service"},
        {{.ras = true, .trace = true}, false, false, "CAPI / RAS"},
        {{.ras = true, .proxy = true, .fritz = true}, false, false, "CAPI / RAS / FRITZ!web DSL"},
        {{.ras = true, .proxy = true, .fritz = true}, true, false, "CAPI / RAS "},
        {{.ras = true, .router = true}, false, false, "Remote Access Service / Router"},
        {{.ras = true, .router = true}, false, true, "Remote Access Service"},
        {{.router = true}, false, false, "Router / Router"},
        {{}, false, false, "unverändert"},
    };
    for (const auto& c : cases) {
        Hub h(c.s);
        // Set after the hub was built: the description follows the settings as they are when it is
        // asked for.
        h.ini.NoFRITZDSL = c.noFritz;
        h.ini.NoRouter = c.noRouter;
        // The last row has no source at all and expects this preset back, so SourceDescription
        // must leave its argument alone when it has nothing to say.
        std::string text = "unverändert";
        h.hub->SourceDescription(text);
        EXPECT_EQ(text, c.text);
    }
}

TEST(MonitorHub, StartAndStopTextsOfUsableSourcesOnly) {
    Hub h({.ras = true, .trace = true, .fritz = true});
    // Overrides the value from the fixture's constructor and has to come before SetActive. With a
    // trace present it keeps the dial-up watch off, while the trace and FRITZ!web DSL still start.
    h.ini.RASonCAPITrace = false;
    h.hub->SetActive(true);
    EXPECT_EQ(h.memo.lines, (Ev{"RAS-Überwachung deaktiviert durch Nutzer.", "CAPI-Überwachung (Trace) aktiviert.",
                                "FRITZ!web DSL-Überwachung aktiviert."}));
    EXPECT_FALSE(h.hub->RAS()->IsWatching());
    EXPECT_TRUE(h.trace->active);
    h.memo.lines.clear();
    // Needed for the stop below: the fake reports an end on SetActive(false) only if it is marked
    // as connected.
    h.fritz->connected = true;
    h.hub->FRITZConnect("DSL", "", "", "");
    h.take();
    h.hub->SetActive(false); // stopping FRITZ!web DSL reports its end
    EXPECT_EQ(h.take(), (Ev{"disconnect"}));
    // The end text for dial-up appears even though its watch never ran in this test.
    EXPECT_TRUE(h.memo.has("RAS-Überwachung beendet."));
    EXPECT_TRUE(h.memo.has("FRITZ!web DSL-Überwachung beendet."));
    EXPECT_TRUE(std::find(h.logs.lines.begin(), h.logs.lines.end(), "RAS: RAS-Überwachung beendet.") != h.logs.lines.end());
}

// With a trace among the sources the hub has no proxy, although a factory was offered. The
// "/capitrace" argument switches on the trace's dump; the first argument merely takes the place of
// the program name.
TEST(MonitorHub, ProxyOnlyWithoutTraceAndCapiTraceSwitch) {
    Hub h({.proxy = true, .trace = true}, {"kalmora", "/capitrace"});
    EXPECT_EQ(h.hub->Proxy(), nullptr);
    EXPECT_FALSE(h.hub->ProxyAvailable);
    EXPECT_TRUE(h.trace->dump);
    Hub p({.proxy = true});
    EXPECT_TRUE(p.hub->ProxyAvailable);
    EXPECT_TRUE(p.hub->AnySourceAvailable());
    Hub none({});
    EXPECT_FALSE(none.hub->AnySourceAvailable());
}

// The device type decides the medium. "isdn" in lower case gives the same 16 as "MODEM", and
// "NULL" and "VPN" both end up at 2.
TEST(MonitorHub, RASConnectLinesAndMedium) {
    const struct {
        const char* type;
        std::uint32_t media;
    } cases[] = {{"MODEM", 16}, {"isdn", 16}, {"PPPoE", 16}, {"X25", 0x4500}, {"NULL", 2}, {"VPN", 2}};
    for (const auto& c : cases) {
        Hub h({.ras = true});
        h.hub->SetActive(true);
        auto& l = h.dialUp.addLink(5, kRasConnected, "Arcor");
        // The type is changed through the reference to the fake's own link, and before the poll,
        // because that poll is what reports the connection and sets the medium.
        l.status.DeviceType = c.type;
        h.hub->RAS()->Watch.PollTick();
        EXPECT_EQ(h.media.Get(), c.media) << c.type;
        EXPECT_TRUE(h.memo.has("Verbunden mit Arcor"));
        EXPECT_TRUE(h.memo.has(std::string("Gerätetyp: ") + c.type));
    }
}

// The memo names a connection of an entry with a number as its record will: number and entry.
TEST(MonitorHub, TheMemoNamesTheConnectionAsItsRecord) {
    Hub h({.ras = true});
    h.hub->SetActive(true);
    // The number is found through the entry name, which the link shares. Without a matching entry
    // the memo shows the bare name, as "Arcor" does in the test before.
    h.dialUp.entries.push_back({"T-DSL", {0, "", "*99#"}, {}});
    h.dialUp.addLink(5, kRasConnected, "T-DSL");
    h.hub->RAS()->Watch.PollTick();
    std::string name;
    h.hub->GetRASConnectionName(name);
    EXPECT_EQ(name, "*99# - T-DSL");
    EXPECT_TRUE(h.memo.has("Verbunden mit *99# - T-DSL")) << "the memo and the record name it differently";
}

// Two polls in the same state write one line, since only a change of state is reported. The link
// stays listed to the end, so here it is the disconnected state that ends the connection, not a
// missing link.
TEST(MonitorHub, StateChangesGoToMemoOnceAndDisconnectedStateEnds) {
    Hub h({.ras = true});
    h.hub->SetActive(true);
    auto& l = h.dialUp.addLink(5, kRasAuthenticate);
    h.hub->RAS()->Watch.PollTick();
    h.hub->RAS()->Watch.PollTick();
    EXPECT_EQ(std::count(h.memo.lines.begin(), h.memo.lines.end(), "RAS: Anmeldung..."), 1);
    l.status.State = kRasConnected;
    h.hub->RAS()->Watch.PollTick();
    EXPECT_EQ(h.take(), (Ev{"connect 2"}));
    l.status.State = kRasDisconnected;
    h.hub->RAS()->Watch.PollTick();
    EXPECT_EQ(h.take(), (Ev{"disconnect"}));
    EXPECT_TRUE(h.memo.has("RAS: Verbindung beendet."));
    EXPECT_TRUE(h.memo.has("RAS-Verbindung beendet."));
}

TEST(MonitorHub, ThePollRunsOnTheTimerWithTheSettingsInterval) {
    Hub h({.ras = true});
    // The hub was built with an interval of 1000, so the new values reach the timer through
    // ApplyRASSettings.
    h.ini.ExtendedCfg.RASCHECKINT = 2000;
    h.ini.ExtendedCfg.RASCHECKPRIORITY = 3;
    h.hub->ApplyRASSettings();
    EXPECT_EQ(h.hub->RAS()->Watch.Timer().GetInterval(), 2000u);
    EXPECT_EQ(h.hub->RAS()->Watch.Timer().GetPriority(), tpNormal);
    h.hub->SetActive(true);
    h.dialUp.addLink(5, kRasConnected);
    // Half the interval passes without an event and the second 1000 completes the 2000. Had the
    // old interval stayed in force, the connect would already have come here.
    h.steps.advance(1000);
    EXPECT_EQ(h.take(), Ev{});
    h.steps.advance(1000);
    EXPECT_EQ(h.take(), (Ev{"connect 2"}));
    h.hub->SetActive(false);
    EXPECT_FALSE(h.hub->RAS()->Watch.TimerRunning());
}

TEST(MonitorHub, GoingHubStopsItsSourcesAndReportsNothing) {
    Hub h({.ras = true, .fritz = true});
    h.ini.LOGRAS = true;
    h.hub->SetRASLog(true);
    h.hub->SetActive(true);
    h.rasUp();
    h.take();
    // Destroys the hub while it is connected. No disconnect may reach the handlers, and closing
    // the log must be the last thing done to it.
    h.hub.reset();
    EXPECT_EQ(h.take(), Ev{});
    EXPECT_EQ(h.logs.opened.back(), "close RAS");
}

TEST(MonitorHub, MemoIsClearedAbove100Lines) {
    Hub h({});
    for (int i = 0; i < 101; ++i) h.memo.lines.push_back("x");
    h.hub->AddMonitorLine("neu");
    EXPECT_EQ(h.memo.clears, 1);
    EXPECT_EQ(h.memo.lines, Ev{"neu"});
    for (int i = 0; i < 99; ++i) h.memo.lines.push_back("x");
    h.hub->AddMonitorLine("noch"); // 100 lines: kept
    EXPECT_EQ(h.memo.clears, 1);
}

// In this mode a hang-up goes to the remote server and depends on that link being active. While it
// is not, HangUp returns false and sends nothing, even though a usable dial-up source exists.
TEST(MonitorHub, HangUpInRemoteServerMode) {
    Hub h({.ras = true});
    h.vermittla = true;
    EXPECT_FALSE(h.hub->HangUp({}));
    EXPECT_EQ(h.remote.hangUps, 0);
    EXPECT_FALSE(h.hub->IsConnected());
    h.remote.active = true;
    EXPECT_TRUE(h.hub->HangUp({}));
    EXPECT_EQ(h.remote.hangUps, 1);
}

TEST(MonitorHub, HangUpOnlyForTheSourceThatHoldsTheConnection) {
    Hub h({.ras = true, .proxy = true});
    h.hub->SetActive(true);
    h.hub->CAPIProxyConnect();
    // A dial-up link that is logging on: the watch holds its handle, but the ISDN call is not its.
    h.dialUp.addLink(5, kRasAuthenticate, "Fremd");
    h.hub->RAS()->Watch.PollTick();
    // Makes sure the watch really holds the handle; otherwise the refusals below could come from
    // there being no link at all.
    ASSERT_EQ(h.hub->RAS()->ConnectionHandle(), 5u);
    EXPECT_FALSE(h.hub->HangUp({}));
    EXPECT_FALSE(h.hub->IsConnected());
    EXPECT_TRUE(h.dialUp.hungUp.empty());

    // Once dial-up holds the connection, its link is hung up.
    h.dialUp.link(5)->status.State = kRasConnected;
    // The hub learns of the new state only by polling, so this has to run before the hang-up.
    h.hub->RAS()->Watch.PollTick();
    EXPECT_TRUE(h.hub->IsConnected());
    EXPECT_TRUE(h.hub->HangUp({}));
    EXPECT_EQ(h.dialUp.hungUp, std::vector<std::uint32_t>{5});
}

// The hub is never activated here, so nothing has been polled and the links come straight from
// dial-up. Of handles 8 and 9 only 8, the first listed, is hung up.
TEST(MonitorHub, HangUpOutsideTheHubTakesTheFirstLink) {
    Hub h({.ras = true});
    EXPECT_FALSE(h.hub->HangUp({})); // no link
    h.dialUp.addLink(8, kRasConnected);
    h.dialUp.addLink(9, kRasConnected);
    EXPECT_TRUE(h.hub->IsConnected());
    EXPECT_TRUE(h.hub->HangUp({}));
    EXPECT_EQ(h.dialUp.hungUp, std::vector<std::uint32_t>{8});
    Hub none({});
    EXPECT_FALSE(none.hub->HangUp({}));
}

// Without a connection the called number is set to empty and does not keep the old text. After
// that it follows the current source: first the proxy's number, then the one stored in the dial-up
// entry.
TEST(MonitorHub, NamesOfTheCurrentConnection) {
    Hub h({.ras = true, .proxy = true});
    h.dialUp.entries.push_back({"T-Online", {0, "", "0191011"}, {}});
    h.hub->SetActive(true);
    std::string text = "alt";
    h.hub->GetCalledNumber(text);
    EXPECT_EQ(text, "");
    h.hub->CAPIProxyConnect();
    h.hub->GetCalledNumber(text);
    EXPECT_EQ(text, "0301234");
    EXPECT_TRUE(std::find(h.logs.lines.begin(), h.logs.lines.end(), "CAPI: Rufnummer: 0301234") != h.logs.lines.end());
    // The proxy's connection has to end first, so that the names asked for below belong to dial-up
    // alone.
    h.hub->CAPIProxyDisconnect();

    h.rasUp(5, "T-Online");
    h.hub->GetRASConnectionName(text);
    EXPECT_EQ(text, "0191011 - T-Online");
    h.hub->GetRASNumber(text);
    EXPECT_EQ(text, "0191011");
    h.hub->GetCalledNumber(text);
    EXPECT_EQ(text, "0191011");
}

TEST(MonitorHub, RASNumberWithoutListedLinkDoesNotLoop) {
    Hub h({.ras = true, .router = true});
    h.hub->SetActive(true);
    h.rasUp();
    // There is deliberately no poll after this, so the hub still counts the connection as up while
    // dial-up lists nothing. Both getters must return and replace "alt" with an empty text.
    h.dialUp.links.clear(); // the link is gone before the poll noticed
    std::string text = "alt";
    h.hub->GetRASNumber(text);
    EXPECT_EQ(text, "");
    h.hub->GetCalledNumber(text);
    EXPECT_EQ(text, "");
}

// Switching a log on twice opens it once. The CAPI log listens to the proxy through OnRawMessage,
// and switching it off takes that handler away again.
TEST(MonitorHub, LogsFollowTheSources) {
    Hub h({.ras = true, .proxy = true});
    h.hub->SetRASLog(true);
    h.hub->SetRASLog(true);
    h.hub->SetCAPILog(true);
    EXPECT_EQ(h.logs.opened, (Ev{"open RAS", "open CAPI"}));
    h.proxy->OnRawMessage(0x02, 0x82);
    EXPECT_EQ(h.logs.lines.back(), "CAPI: Message: cmd: 0x02 subcmd: 0x82");
    h.hub->SetCAPILog(false);
    EXPECT_FALSE(static_cast<bool>(h.proxy->OnRawMessage));
    Hub none({});
    // Without a usable dial-up source the request has no effect and RASLog stays false.
    none.hub->SetRASLog(true);
    EXPECT_FALSE(none.hub->RASLog);
}

} // namespace
} // namespace kalmora
