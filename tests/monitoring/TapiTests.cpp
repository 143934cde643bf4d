// The telephone line monitor over a fake line-device layer: the device list, the no-device
// path, and scripted call-state sequences with their starts, ends and memo lines.

#include <gtest/gtest.h>

#include "monitoring/MediaMode.h"
#include "monitoring/MonitorOutput.h"
#include "monitoring/TTAPIClass.h"
#include "settings/TIniEntries.h"
#include "support/FakeLineDevices.h"
#include "support/Fakes.h"

namespace kalmora {
namespace {

// Feeds scripted device and call states into TTAPIClass and checks what comes out: memo lines,
// message boxes and the host's callbacks, recorded as strings in one list. A test first adds
// devices to the fake layer, then calls make(), which hands the layer to the monitor, and from
// there scripts it through a raw pointer. OpenLine has to succeed before call states count. A call
// is reported as started once it is connected after an earlier state marked it as watched, and as
// ended when it disconnects or goes idle.
struct Memo : IMonitorMemo {
    std::vector<std::string> lines;
    int LineCount() const override { return static_cast<int>(lines.size()); }
    void Clear() override { lines.clear(); }
    void Append(const std::string& l) override { lines.push_back(l); }
};

struct TapiFixture : ::testing::Test {
    // Null until make() runs; afterwards it points at the layer the monitor owns, so it must not
    // be used once tapi is gone.
    test::FakeLineDevices* layer = nullptr;
    std::unique_ptr<test::FakeLineDevices> ownLayer = std::make_unique<test::FakeLineDevices>();
    Memo memo;
    test::OkMessages messages;
    TIniEntries ini;
    TMediaMode media;
    std::vector<std::string> events; // "start 1", "end", "nodevice", "deletestart", "save 0 name"
    // Declared last and so destroyed first: the host it was given points at the memo, messages,
    // settings and media mode above.
    std::unique_ptr<TTAPIClass> tapi;

    // The callbacks all write to the same list, so a test also checks the order between different
    // callbacks, such as "deletestart" before "nodevice".
    TapiHost host() {
        TapiHost h;
        h.memo = &memo;
        h.messages = &messages;
        h.ini = &ini;
        h.media = &media;
        h.connectionStarted = [this](std::int16_t s, bool) { events.push_back("start " + std::to_string(s)); };
        h.connectionEnded = [this] { events.push_back("end"); };
        h.showNoDeviceWindow = [this] { events.push_back("nodevice"); };
        h.deleteTapiStart = [this] { events.push_back("deletestart"); };
        h.saveDevice = [this](std::int32_t id, const std::string& n) {
            events.push_back("save " + std::to_string(id) + " " + n);
        };
        h.applicationDisplayName = [](const std::string& upper) {
            // Knows the upper-case name only. The scripted calls use "dialer.exe", so finding
            // "Wählhilfe" in the memo shows that the monitor converts the name before it asks. An
            // empty result means no display name.
            return upper == "DIALER.EXE" ? std::string("Wählhilfe") : std::string();
        };
        return h;
    }
    void make(bool checkNow = true) {
        // The raw pointer is taken before the move, which leaves ownLayer null. For the same
        // reason make() works once per test, and devices the constructor should see are added
        // before it.
        layer = ownLayer.get();
        tapi = std::make_unique<TTAPIClass>(std::move(ownLayer), host(), checkNow);
    }
    bool has(const std::string& line) const {
        return std::find(memo.lines.begin(), memo.lines.end(), line) != memo.lines.end();
    }
};

// No line device: not usable, TAPISTART deleted, the no-device window shown; nothing ends.
TEST_F(TapiFixture, NoDeviceSwitchesTheModeOffWithoutEnding) {
    // Set beforehand so that the constructor's clearing of it can be seen.
    ini.TAPISTART = true;
    make();
    EXPECT_FALSE(tapi->TAPIAvailable);
    EXPECT_EQ(events, (std::vector<std::string>{"deletestart", "nodevice"}));
    EXPECT_FALSE(ini.TAPISTART);
    events.clear();
    tapi->OpenLine();
    EXPECT_FALSE(tapi->Opened);
    // Opening without a device goes through the whole no-device path again, callbacks included,
    // instead of failing silently.
    EXPECT_EQ(events, (std::vector<std::string>{"deletestart", "nodevice"}));

    // The system's own layer has no devices either.
    TTAPIClass system(makeSystemLineDevices(), host(), true);
    EXPECT_FALSE(system.TAPIAvailable);
}

TEST_F(TapiFixture, DeviceListNamesAndTheStoredDevice) {
    ownLayer->addModem("ISDN & Modem");
    ownLayer->addModem("");                       // no name
    ownLayer->addModem(std::string(255, 'x'));    // cut to 254
    ownLayer->addModem("Fax");
    // A device that fails negotiation keeps its place in the list under a substitute name, so list
    // positions still match device ids.
    ownLayer->devices[3].negotiates = false;
    // Four devices have ids 0 to 3, so 7 matches none: the monitor tells the user, falls back to
    // device 0 and saves that choice through the host.
    ini.Device.DEVICEID = 7;                      // beyond the list, no name stored
    make();
    ASSERT_TRUE(tapi->TAPIAvailable);
    ASSERT_EQ(tapi->Devices().size(), 4u);
    EXPECT_EQ(tapi->Devices()[1], "Unbekanntes Gerät #1");
    EXPECT_EQ(tapi->Devices()[2].size(), 254u);
    EXPECT_EQ(tapi->Devices()[3], "Unbekanntes Gerät #3");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], "Das TAPI-Gerät mit der ID #7 existiert nicht (mehr). Verwende TAPI-Gerät #0");
    EXPECT_EQ(tapi->DeviceID, 0);
    EXPECT_EQ(events.back(), "save 0 ISDN & Modem");
    // The ampersand is doubled for the caption only, where a single one would mark a shortcut
    // letter; the name that is saved keeps it single.
    EXPECT_EQ(tapi->DeviceCaption(), "ISDN && Modem");
    EXPECT_FALSE(layer->initialised) << "the list is built with the layer shut down again";
}

// One scripted call and its expected traces. The events are compared as a whole and in order,
// while the memo lines are only looked up, so extra lines do not fail a case.
struct CallCase {
    const char* what;
    std::vector<std::uint32_t> states; // call states of call 7, in order
    LineCallInfo info;
    std::vector<std::string> events;
    std::vector<std::string> memo;     // lines that must be there
    std::vector<std::string> absent;   // lines that must not
};

TEST_F(TapiFixture, ScriptedCalls) {
    ownLayer->addModem("Modem");
    make();
    tapi->OpenLine();
    ASSERT_TRUE(tapi->Opened);
    EXPECT_EQ(layer->log.back(), "open 0 priv 2 media 272");

    LineCallInfo dialed;
    dialed.appName = "dialer.exe";
    // The leading T survives in the "Verbindung durch" line but is dropped from the
    // "Telefonnummer" line, which gives 0301234.
    dialed.calledParty = "T0301234";
    // A rate of 0 means no speed is known, so no speed line may be written; the first case lists
    // "0bps" as absent.
    dialed.rate = 0;
    dialed.mediaMode = 16;
    LineCallInfo shown = dialed;
    // Takes precedence over the called party: the memo shows "030 1234" although calledParty is
    // still set from the copy.
    shown.displayableAddress = "030 1234";
    shown.rate = 64000;
    shown.userUserInfo = "hallo";

    // What comes before the connected state decides. Proceeding alone is enough to make a call
    // watched, as the second case shows, while a call that starts with connected raises nothing at
    // all.
    const std::vector<CallCase> cases = {
        {"outgoing call",
         {kLineCallDialTone, kLineCallDialing, kLineCallProceeding, kLineCallConnected, kLineCallDisconnected},
         dialed,
         {"start 1", "end"},
         {"Freizeichen abwarten...", "Wähle...", "Anruf wird gestartet...", "Verbindung durch Wählhilfe mit T0301234",
          "Telefonnummer: 0301234", "Verbindung getrennt"},
         {"Geschwindigkeit: 0bps"}},
        {"displayable address and speed",
         {kLineCallProceeding, kLineCallConnected, kLineCallIdle},
         shown,
         {"start 1", "end"},
         {"Telefonnummer: 030 1234", "Nutzerinfo: hallo", "Geschwindigkeit: 64000bps", "Verbindung getrennt."},
         {}},
        {"incoming call answered elsewhere", {kLineCallConnected, kLineCallIdle}, dialed, {}, {}, {}},
        // Busy opens the line anew (which clears the memo): the connected state that follows is
        // no watched call.
        {"busy", {kLineCallDialTone, kLineCallBusy, kLineCallConnected}, dialed, {}, {}, {}},
    };
    // The cases share one monitor and one call handle, so each also depends on the case before
    // having been closed properly; that is why Recording must be false after every case.
    for (const CallCase& c : cases) {
        events.clear();
        memo.lines.clear();
        // Has to be in place before the states are sent, since callState carries only the handle,
        // the state and its details.
        layer->calls[7] = c.info;
        // A disconnect carries 0x80, which has no reason text and gives the plain "Verbindung
        // getrennt". The idle state writes its own line, the one with a full stop.
        for (std::uint32_t s : c.states) layer->callState(7, s, s == kLineCallDisconnected ? 0x80 : 0);
        EXPECT_EQ(events, c.events) << c.what;
        for (const auto& l : c.memo) EXPECT_TRUE(has(l)) << c.what << ": " << l;
        for (const auto& l : c.absent) EXPECT_FALSE(has(l)) << c.what << ": " << l;
        EXPECT_FALSE(tapi->Recording) << c.what;
        EXPECT_TRUE(tapi->Opened) << c.what;
    }
    EXPECT_EQ(media.Get(), 16u);

    // A call on another device is not ours.
    events.clear();
    LineCallInfo other = dialed;
    // The open line belongs to device 0, so the id alone keeps these states from being recorded.
    other.deviceId = 3;
    layer->calls[8] = other;
    for (std::uint32_t s : {kLineCallDialTone, kLineCallConnected}) layer->callState(8, s);
    EXPECT_TRUE(events.empty());

    // Disconnect modes.
    EXPECT_EQ(TAPIDisconnectText(1), "Verbindung getrennt: normal");
    EXPECT_EQ(TAPIDisconnectText(4096), "Verbindung getrennt: kein Freizeichen");
    EXPECT_EQ(TAPIDisconnectText(0x80), "Verbindung getrennt");
}

// A fax program's call, first seen in the unknown state: recorded only with a known number.
TEST_F(TapiFixture, FaxCallsNeedANumber) {
    ownLayer->addModem("Modem");
    make();
    tapi->OpenLine();
    LineCallInfo fax;
    fax.appName = "AWFXEX";
    fax.mediaMode = 0;
    layer->calls[9] = fax;
    layer->callState(9, kLineCallUnknown, 0, 2);
    EXPECT_TRUE(tapi->FaxCall);
    layer->callState(9, kLineCallConnected, 0, 0);
    EXPECT_TRUE(events.empty()) << "no number known";
    // Closes the unrecorded call, so the second round with the same handle starts clean.
    layer->callState(9, kLineCallIdle);

    fax.calledParty = "0891234";
    // The layer holds a copy, so the changed number has to be stored again. It is the only
    // difference from the first round, and it alone makes the call start.
    layer->calls[9] = fax;
    layer->callState(9, kLineCallUnknown, 0, 2);
    layer->callState(9, kLineCallConnected, 0, 0);
    EXPECT_EQ(events, std::vector<std::string>{"start 1"});
    EXPECT_EQ(media.Get(), 16u) << "a fax without media mode counts as data modem";
    layer->callState(9, kLineCallDisconnected, 1);
    EXPECT_EQ(events.back(), "end");
}

TEST_F(TapiFixture, OpeningRetriesASwitchedOffDeviceAndRefusesAnAllocatedOne) {
    ownLayer->addModem("Modem");
    // Results are used up in order: the first open fails and asks the user to switch the modem on,
    // then the second succeeds within the same OpenLine call.
    ownLayer->openResults = {kLineErrResourceUnavailable, 0};
    make();
    tapi->OpenLine();
    EXPECT_TRUE(tapi->Opened);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].find("Schalten Sie Ihr Modem"), std::string::npos);

    tapi->StopMonitoring();
    EXPECT_EQ(memo.lines.back(), "TAPI-Überwachung unterbrochen.");
    // One result is enough, because a device held by another program is refused at once, without a
    // second try.
    layer->openResults = {kLineErrAllocated};
    tapi->OpenLine();
    EXPECT_FALSE(tapi->Opened);
    EXPECT_EQ(messages.shown.back(), "Das Gerät (Modem) wird bereits von einer anderen Anwendung genutzt.");
    EXPECT_TRUE(has("TAPI konnte nicht initialisiert werden."));

    // A device without the data-modem media mode is not opened.
    layer->devices[0].caps.mediaModes = 4;
    tapi->OpenLine();
    EXPECT_FALSE(tapi->Opened);
    EXPECT_NE(messages.shown.back().find("Fähigkeiten eines Datenmodems"), std::string::npos);

    // Device states write their lines.
    memo.lines.clear();
    // The line is not open at this point, yet device states still reach the memo; they do not
    // depend on Opened.
    layer->deviceState(kLineDevStateRinging);
    layer->deviceState(kLineDevStateOpen);
    EXPECT_EQ(memo.lines, (std::vector<std::string>{"Das Telefon klingelt.", "Gerät geöffnet."}));
}

TEST(TapiTexts, ErrorAndMediumTexts) {
    struct Case {
        std::uint32_t code;
        const char* text;
    };
    // Codes are written unsigned and cast to the signed parameter, which makes those from
    // 0x80000001 up negative. The rows cover gaps inside the table (0x80000004, 0x80000031), the
    // step from a known code to an unknown one (0x8000005C, 0x8000005D) and a positive number,
    // which is no known error.
    for (const Case& c : {Case{0, ""}, Case{0x80000001u, "TAPI-ERROR (LINE): ALLOCATED"},
                          Case{0x80000004u, "TAPI-ERROR (UNKNOWN): UNKNOWN ERROR"},
                          Case{0x80000031u, "TAPI-ERROR (UNKNOWN): UNKNOWN ERROR"},
                          Case{0x8000004Bu, "TAPI-ERROR (LINE): RESOURCE UNAVAILABLE"},
                          Case{0x8000005Cu, "TAPI-ERROR (LINE): DIAL-ID VOICEDETECT"},
                          Case{0x8000005Du, "TAPI-ERROR (UNKNOWN): UNKNOWN ERROR"},
                          Case{5, "TAPI-ERROR (UNKNOWN): UNKNOWN ERROR"}})
        EXPECT_EQ(TAPIErrorText(static_cast<std::int32_t>(c.code)), c.text) << std::hex << c.code;
    EXPECT_EQ(TAPIMediumText(1), "Voice");
    EXPECT_EQ(TAPIMediumText(6), "Voiceerkennung");
    EXPECT_EQ(TAPIMediumText(14), "X.25 Verbindung");
    EXPECT_EQ(TAPIMediumCode(0), 2);
    // A number outside the list gets a fallback text instead of an empty string.
    EXPECT_EQ(TAPIMediumText(99), "Unbekannt");
}

} // namespace
} // namespace kalmora
