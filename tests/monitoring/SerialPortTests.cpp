// The serial-port monitor over scripted line sets: carrier, ring, the ring re-check, the lamps
// and a device that fails.

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include "monitoring/SerialLines.h"
#include "monitoring/TComPortClass.h"
#include "support/FakeTimerSteps.h"

namespace kalmora {
namespace {

// One scripted read per tick: a line set, or a failure.
struct ScriptedLines : ISerialLineReader {
    struct Step {
        SerialLineSet lines;
        bool fails = false;
    };
    std::deque<Step>* script;
    bool openFails = false;
    std::string opened;
    explicit ScriptedLines(std::deque<Step>* s) : script(s) {}
    bool Open(const std::string& device, std::string& error) override {
        if (openFails) {
            error = "Das Gerät ist nicht vorhanden.";
            return false;
        }
        opened = device;
        return true;
    }
    bool Read(SerialLineSet& lines, std::string& error) override {
        if (script->empty()) {
            lines = {};
            return true;
        }
        Step s = script->front();
        script->pop_front();
        if (s.fails) {
            error = "Ein-/Ausgabefehler des Geräts.";
            return false;
        }
        lines = s.lines;
        return true;
    }
    void Close() override {}
};

SerialLineSet lineSet(bool dcd, bool ri) {
    SerialLineSet s;
    s.dcd = dcd;
    s.ri = ri;
    return s;
}

struct SerialFixture : ::testing::Test {
    std::deque<ScriptedLines::Step> script;
    std::vector<std::function<void()>> pending; // the ring re-checks, run by the test
    std::vector<std::pair<bool, bool>> status;
    int rings = 0;
    std::vector<std::string> failures;
    ScriptedLines* reader = nullptr;
    test::FakeTimerSteps steps;
    std::unique_ptr<TComPortClass> port;

    void SetUp() override {
        auto r = std::make_unique<ScriptedLines>(&script);
        reader = r.get();
        port = std::make_unique<TComPortClass>(std::move(r), [this](int ms, std::function<void()> then) {
            EXPECT_EQ(ms, 600);
            pending.push_back(std::move(then));
        });
        port->OnStatus = [this](bool c, bool r) { status.push_back({c, r}); };
        port->OnRing = [this] { ++rings; };
        port->OnFailure = [this](const std::string& m) { failures.push_back(m); };
        port->SetPort(2, "/dev/ttyS1", 0x2F8);
    }
    void runPending() {
        auto now = std::move(pending);
        pending.clear();
        for (auto& f : now) f();
    }
};

// Per tick: the line set read and what OnStatus reports (the ring re-check run where asked).
TEST_F(SerialFixture, CarrierAndRingPerTick) {
    struct Case {
        const char* what;
        std::vector<SerialLineSet> reads; // the first read, then the re-check when there is one
        bool recheck;
        std::pair<bool, bool> reported;
        int rings;
    };
    const std::vector<Case> cases = {
        {"quiet line", {lineSet(false, false)}, false, {false, false}, 0},
        {"carrier", {lineSet(true, false)}, false, {true, false}, 0},
        {"ring held past the re-check", {lineSet(false, true), lineSet(false, true)}, true, {false, true}, 1},
        {"short ring", {lineSet(false, true), lineSet(false, false)}, true, {false, false}, 0},
        {"ring and carrier in the re-check", {lineSet(false, true), lineSet(true, true)}, true, {false, true}, 1},
    };
    port->SetActive(true);
    ASSERT_TRUE(port->Active());
    EXPECT_EQ(reader->opened, "/dev/ttyS1");
    for (const Case& c : cases) {
        status.clear();
        rings = 0;
        for (const auto& s : c.reads) script.push_back({s, false});
        port->Tick();
        if (c.recheck) {
            EXPECT_TRUE(status.empty()) << c.what << ": nothing is reported before the re-check";
            EXPECT_FALSE(port->Timer().GetEnabled()) << c.what;
            port->Tick(); // a tick during the wait reads nothing
            EXPECT_EQ(script.size(), 1u) << c.what;
            runPending();
        }
        ASSERT_EQ(status.size(), 1u) << c.what;
        EXPECT_EQ(status[0], c.reported) << c.what;
        EXPECT_EQ(rings, c.rings) << c.what;
        EXPECT_TRUE(port->Timer().GetEnabled()) << c.what;
    }
}

// A ring during a connection keeps the carrier of the tick before: the connection goes on.
TEST_F(SerialFixture, RingWithCarrierKeepsThePreviousCarrier) {
    port->SetActive(true);
    for (auto s : {lineSet(true, false), lineSet(true, true), lineSet(true, false), lineSet(false, false)})
        script.push_back({s, false});
    for (int i = 0; i < 4; ++i) port->Tick();
    const std::vector<std::pair<bool, bool>> expected = {{true, false}, {true, false}, {true, false}, {false, false}};
    EXPECT_EQ(status, expected);
    EXPECT_TRUE(pending.empty());

    // Before any carrier, ring with carrier reports no carrier.
    status.clear();
    script.push_back({lineSet(true, true), false});
    port->Tick();
    EXPECT_EQ(status.back(), std::make_pair(false, false));
}

TEST_F(SerialFixture, LampsFollowTheLines) {
    port->SetActive(true);
    std::vector<ModemLeds> seen;
    port->OnLeds = [&](const ModemLeds& l) { seen.push_back(l); };
    SerialLineSet s;
    s.cts = s.dsr = s.dtr = true;
    s.txEmpty = false;
    s.rxd = true;
    script.push_back({s, false});
    script.push_back({SerialLineSet{}, false});
    port->Tick();
    port->Tick();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (ModemLeds{false, true, true, false, true, false, true, true}));
    EXPECT_EQ(seen[1], ModemLeds{});
}

// A device that does not open, or fails while it is read, switches the monitor off with a
// message that names it.
TEST_F(SerialFixture, FailingDeviceSwitchesTheMonitorOff) {
    reader->openFails = true;
    port->SetActive(true);
    EXPECT_FALSE(port->Active());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("COM 2 (/dev/ttyS1)"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("nicht vorhanden"), std::string::npos);

    reader->openFails = false;
    port->SetActive(true);
    ASSERT_TRUE(port->Active());
    script.push_back({lineSet(true, false), false});
    script.push_back({{}, true});
    port->Tick();
    port->Tick();
    EXPECT_FALSE(port->Active());
    EXPECT_FALSE(port->Timer().GetEnabled());
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_NE(failures[1].find("Ein-/Ausgabefehler"), std::string::npos);
    EXPECT_EQ(status.size(), 1u) << "a failed read reports no status";

    // Switched off while a ring is re-checked: the re-check reads nothing.
    port->SetActive(true);
    script.push_back({lineSet(false, true), false});
    port->Tick();
    port->SetActive(false);
    runPending();
    EXPECT_EQ(status.size(), 1u);
}

// The report of a rising carrier may wait for the user (the new-connection wizard): the poll goes
// on meanwhile, so the end of the carrier is reported while the start's report still waits.
TEST_F(SerialFixture, ThePollGoesOnWhileTheReportOfAStartWaits) {
    port->SetInterval(500);
    port->SetActive(true);
    for (auto s : {lineSet(true, false), lineSet(true, false), lineSet(false, false)}) script.push_back({s, false});
    bool waiting = false;
    port->OnStatus = [&](bool carrier, bool ring) {
        status.push_back({carrier, ring});
        if (!carrier || waiting) return;
        waiting = true; // the start's report: the user reads the wizard for three ticks
        steps.advance(3 * 500);
        waiting = false;
    };
    steps.advance(500);
    const std::vector<std::pair<bool, bool>> expected = {{true, false}, {true, false}, {false, false}, {false, false}};
    EXPECT_EQ(status, expected);
    EXPECT_TRUE(port->Timer().GetEnabled());
    status.clear();
    steps.advance(500);
    EXPECT_EQ(status.size(), 1u) << "after the report the poll keeps its pace";
}

TEST_F(SerialFixture, PacedByItsTimer) {
    port->SetInterval(500);
    port->SetActive(true);
    script.push_back({lineSet(true, false), false});
    steps.advance(500);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_TRUE(status[0].first);
}

// The tty reader on a pseudo-terminal: it opens read-only and reads the lines; a path that is
// no device is refused in German.
TEST(TtyLineReader, ReadsAPtyAndRefusesMissingDevices) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    TtyLineReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(name, error)) << error;
    SerialLineSet lines;
    // A pty has no modem lines: the query may be refused, and then it is reported, not guessed.
    if (!reader.Read(lines, error)) {
        EXPECT_FALSE(error.empty());
    }
    reader.Close();
    ::close(slave);
    ::close(master);

    EXPECT_FALSE(reader.Open("/nonexistent/ttyS9", error));
    EXPECT_EQ(error, "Das Gerät ist nicht vorhanden.");
    EXPECT_EQ(SerialDeviceOf(1), "/dev/ttyS0");
    EXPECT_EQ(SerialDeviceOf(4), "/dev/ttyS3");
    EXPECT_EQ(SerialDeviceOf(0), "");
}

// Every cause a serial device's open or query gives is told in words.
TEST(TtyLineReader, TellsEachCauseInWords) {
    for (const int err : {ENOENT, ENXIO, ENODEV, EACCES, EPERM, EBUSY, EIO, ENOTTY, EINVAL, EAGAIN, EOPNOTSUPP,
                          ETIMEDOUT, EISDIR}) {
        const std::string told = SerialErrorText(err);
        EXPECT_EQ(told.find("Systemfehler"), std::string::npos) << err << ": " << told;
        EXPECT_FALSE(told.empty()) << err;
    }
}

} // namespace
} // namespace kalmora
