// The built program in a prepared home against the fake system services: how it ends, and the
// road of a dial-up connection from NetworkManager to the stored record.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "engine/ConnectionRecord.h"
#include "engine/CrashFile.h"
#include "settings/TIniEntries.h"

namespace kalmora::test {
namespace {


class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
    }
    // A prepared home; the program started in it and through its start-up.
    void start(const HomeSetup& setup = {}) {
        if (!home.Prepared()) {
            ASSERT_TRUE(home.Prepare(setup));
        }
        run = std::make_unique<ProgramRun>(home, buses);
        ASSERT_TRUE(run->Started());
        ASSERT_TRUE(run->WaitUntilReady()) << output();
    }
    // The connection lasts this long, while the fakes keep answering.
    static void holdFor(std::chrono::milliseconds length) {
        const auto until = std::chrono::steady_clock::now() + length;
        WaitFor([&] { return std::chrono::steady_clock::now() >= until; }, length + 1s);
    }
    // Ends the program through the request socket: accepted, and gone with exit code 0.
    void endByRequest() {
        ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
        ASSERT_TRUE(run->WaitForExit(15s)) << output();
        EXPECT_TRUE(run->ExitedNormally());
        EXPECT_EQ(run->ExitCode(), 0) << output();
    }
    std::vector<TConnectionRecord> records() { return home.Records(home.Setup.user, TodayText()); }
    // The files of runs in the state folder ("Kalmora.held.*": a connection's own, or one kept
    // ready for a next connection, which holds none) and those set aside at a start
    // ("Kalmora.<n>.crash", also as unreadable ones).
    std::vector<std::filesystem::path> runFiles(bool onlyEmpty = false) const {
        std::vector<std::filesystem::path> out;
        for (const auto& f : std::filesystem::directory_iterator(home.CrashFile().parent_path())) {
            const std::string name = f.path().filename().string();
            const bool held = name.starts_with("Kalmora.held.") && name.ends_with(".crash");
            TCrashBuffer b;
            if (onlyEmpty ? held && !CrashRecoveryFile(f.path()).ReadCrashFile(b)
                          : held || (name != "Kalmora.crash" && name.find(".crash") != std::string::npos))
                out.push_back(f.path());
        }
        return out;
    }
    // The number of the fake's active connection of the test: kActive, until NetworkManager
    // numbers it anew.
    int active = kActive;
    std::string output() { return run ? run->Output().toStdString() : std::string(); }

    ProgramBuses& buses = ProgramBuses::Shared();
    ProgramHome home;
    std::unique_ptr<ProgramRun> run;
};

// ---- the end of the program -----------------------------------------------------------------

struct EndCase {
    const char* name;
    std::function<void(ProgramTest&)> end;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ProgramEnds : public ProgramTest, public ::testing::WithParamInterface<EndCase> {
public:
    void requestEnd() { ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33"); }
    void signalTerm() { run->Signal(SIGTERM); }
    void shutdown() { ASSERT_TRUE(buses.PrepareForShutdown(true)); }
};

// Each way ends the program at once with exit code 0; the settings it saved on the way keep a
// changed column width and name the user and the provider of the session, and the next start
// keeps them.
TEST_P(ProgramEnds, EndsAtOnceAndKeepsTheSettings) {
    ASSERT_TRUE(home.Prepare({}));
    {
        // Placed before the start: a column made wider, and a provider the user no longer has.
        TIniEntries ini;
        ASSERT_TRUE(home.LoadSettings(ini));
        ASSERT_FALSE(ini.ListColumns.empty());
        ini.ListColumns[0].Width += 37;
        ini.LastConfig.LastProvider = "Nicht mehr vorhanden";
        ASSERT_TRUE(home.SaveSettings(ini));
    }
    TIniEntries before;
    ASSERT_TRUE(home.LoadSettings(before));
    start();
    GetParam().end(*this);
    ASSERT_TRUE(run->WaitForExit(5s)) << output();
    EXPECT_TRUE(run->ExitedNormally());
    EXPECT_EQ(run->ExitCode(), 0) << output();

    TIniEntries after;
    ASSERT_TRUE(home.LoadSettings(after));
    ASSERT_EQ(after.ListColumns.size(), before.ListColumns.size());
    EXPECT_EQ(after.ListColumns[0].Width, before.ListColumns[0].Width);
    EXPECT_EQ(after.LastConfig.LastUser, home.Setup.user);
    EXPECT_EQ(after.LastConfig.LastProvider, "") << "the provider of the session, none";

    // The next start finds them and ends the same way.
    start();
    endByRequest();
    TIniEntries again;
    ASSERT_TRUE(home.LoadSettings(again));
    EXPECT_EQ(again.ListColumns[0].Width, before.ListColumns[0].Width);
}

INSTANTIATE_TEST_SUITE_P(Ways, ProgramEnds,
                         ::testing::Values(EndCase{"Request", [](ProgramTest& t) { static_cast<ProgramEnds&>(t).requestEnd(); }},
                                           EndCase{"Sigterm", [](ProgramTest& t) { static_cast<ProgramEnds&>(t).signalTerm(); }},
                                           EndCase{"Shutdown", [](ProgramTest& t) { static_cast<ProgramEnds&>(t).shutdown(); }}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// A run a test leaves going when its home goes (the home a local of the test, the run the
// fixture's) is ended before the home is removed, as the tear-downs end it: its end makes no part
// of the home anew, and nothing of it stays behind in the temporary folder.
TEST_F(ProgramTest, ARunLeftGoingEndsBeforeItsHomeGoes) {
    std::filesystem::path root;
    {
        ProgramHome own;
        ASSERT_TRUE(own.Prepare({}));
        root = own.root;
        run = std::make_unique<ProgramRun>(own, buses);
        ASSERT_TRUE(run->Started());
        ASSERT_TRUE(run->WaitUntilReady()) << output();
    }
    EXPECT_FALSE(run->Running()) << "the program outlived its home";
    run->Signal(SIGTERM); // as a tear-down ends what is left
    EXPECT_TRUE(run->WaitForExit(10s)) << output();
    EXPECT_FALSE(std::filesystem::exists(root)) << "the program's end made its home anew";
}

// The system's CAPI library traces its search for a controller on the standard error at every
// start; the program's terminal shows none of it.
TEST_F(ProgramTest, AStartLeavesNoTraceOfTheCapiLibraryOnTheTerminal) {
    start();
    endByRequest();
    EXPECT_EQ(output().find("CapiDebug"), std::string::npos) << output();
}

// A SIGTERM while the start-up waits in its log-on dialog ends the program at once, saving
// nothing of the start-up that did not finish.
TEST_F(ProgramTest, SigtermDuringTheLogOnEndsTheProgram) {
    HomeSetup setup;
    setup.password = "geheim";
    ASSERT_TRUE(home.Prepare(setup));
    TIniEntries before;
    ASSERT_TRUE(home.LoadSettings(before));
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    // The start-up answers that it is not through: it waits for the log-on.
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto answer = run->Request("7FFC", 2s);
            return !run->Running() || (answer && *answer == "7FFC 0");
        },
        60s))
        << output();
    ASSERT_TRUE(run->Running()) << output();
    run->Signal(SIGTERM);
    ASSERT_TRUE(run->WaitForExit(15s)) << output();
    EXPECT_TRUE(run->ExitedNormally());
    EXPECT_EQ(run->ExitCode(), 0) << output();
    TIniEntries after;
    ASSERT_TRUE(home.LoadSettings(after));
    EXPECT_EQ(after.LastConfig.LastUser, before.LastConfig.LastUser);
}

// ---- a connection of NetworkManager ----------------------------------------------------------

struct ConnectionCase {
    const char* name;
    const char* type;  // NetworkManager's connection type
    bool vpn;
    // What happens in the middle of the connection.
    std::function<void(ProgramTest&)> during;
    std::size_t records; // stored afterwards
};
void PrintTo(const ConnectionCase& c, std::ostream* os) { *os << c.name; }

class ProgramConnection : public ProgramTest, public ::testing::WithParamInterface<ConnectionCase> {
public:
    void networkManagerAway(std::chrono::milliseconds length) {
        ASSERT_TRUE(buses.NetworkManagerLeaves());
        holdFor(length);
        ASSERT_TRUE(buses.NetworkManagerComesBack());
    }
    // NetworkManager restarts: it leaves the bus and comes back with the connection still
    // active under a new number.
    void networkManagerRestarts(std::chrono::milliseconds away) {
        ASSERT_TRUE(buses.NetworkManagerLeaves());
        holdFor(away);
        std::map<int, int> renumbered;
        ASSERT_TRUE(buses.NetworkManagerComesBackRestarted(renumbered));
        ASSERT_NE(renumbered.at(active), active);
        active = renumbered.at(active);
    }
    // NetworkManager hangs: every answer comes `delay` late, for `length`. The program answers
    // its request socket meanwhile.
    void networkManagerLate(int delay, std::chrono::milliseconds length) {
        {
            QMutexLocker l(&buses.NetworkManager().lock);
            buses.NetworkManager().replyDelayMs = delay;
        }
        const auto until = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < until) {
            const auto asked = std::chrono::steady_clock::now();
            const auto answer = run->Request("7FFD 16", 5s);
            EXPECT_TRUE(answer.has_value());
            EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms) << "the window hung while NetworkManager did";
            holdFor(300ms);
        }
        {
            QMutexLocker l(&buses.NetworkManager().lock);
            buses.NetworkManager().replyDelayMs = 0;
        }
        // NetworkManager is itself again once its late answers are out and the program asks anew.
        FakeNetworkManager& nm = buses.NetworkManager();
        ASSERT_TRUE(WaitFor([&] { return nm.lateInFlight.load() == 0; }, 10s));
        const int answered = nm.handled.load();
        ASSERT_TRUE(WaitFor([&] { return nm.handled.load() > answered; }, 10s));
    }
};

// A dial-up connection is metered from its start to its end and stored once, priced as the
// engine prices that call; a VPN is never metered; NetworkManager going away for a moment,
// answering late or restarting (the connection active again under a new number) does not end
// the connection.
TEST_P(ProgramConnection, IsStoredOnceFromItsStartToItsEnd) {
    const ConnectionCase& c = GetParam();
    start();
    const std::int32_t begin = SecondOfDayNow();
    buses.Activate(kActive, "DSL", c.type, kNMActivated, c.vpn);
    if (c.records == 0) {
        // The program has looked at NetworkManager's connections since: it meters nothing.
        const int seen = buses.NetworkManager().handled.load();
        ASSERT_TRUE(WaitFor([&] { return buses.NetworkManager().handled.load() > seen + 4; }, 10s));
        EXPECT_FALSE(run->Metering().value_or(false));
    } else {
        ASSERT_TRUE(run->WaitMetering(true)) << output();
    }
    const std::int32_t meteredBy = SecondOfDayNow();
    holdFor(2s);
    if (c.during) c.during(*this);
    holdFor(2s);
    const std::int32_t end = SecondOfDayNow();
    buses.Deactivate(active);
    ASSERT_TRUE(run->WaitMetering(false)) << output();
    const std::int32_t endedBy = SecondOfDayNow();
    endByRequest();

    const auto stored = records();
    ASSERT_EQ(stored.size(), c.records) << output();
    if (stored.empty()) return;
    const ConstConnView r = Conn(stored[0]);
    // The start and the end as the program saw them: after the link's (the end by the engine's
    // rule of the end second), and no later than the program said so (after NetworkManager was
    // away or late, the end is seen once it answers again and the watch asks).
    EXPECT_THAT(r.Start(), Between(begin, meteredBy));
    EXPECT_THAT(r.End(), EndBetween(end, endedBy));
    const auto price = home.EnginePrice(stored[0]);
    ASSERT_TRUE(price.has_value()) << r.TariffName() << " / " << r.ZoneName();
    EXPECT_DOUBLE_EQ(r.Charge(), *price);
    EXPECT_FALSE(home.CrashBuffer().has_value()) << "no crash-recovery file is left";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramConnection,
    ::testing::Values(
        ConnectionCase{"PPPoE", "pppoe", false, nullptr, 1},
        ConnectionCase{"Vpn", "vpn", true, nullptr, 0},
        ConnectionCase{"NetworkManagerAway", "pppoe", false,
                       [](ProgramTest& t) { static_cast<ProgramConnection&>(t).networkManagerAway(2s); }, 1},
        ConnectionCase{"NetworkManagerLate", "pppoe", false,
                       [](ProgramTest& t) { static_cast<ProgramConnection&>(t).networkManagerLate(4000, 4s); }, 1},
        ConnectionCase{"NetworkManagerRestarts", "pppoe", false,
                       [](ProgramTest& t) { static_cast<ProgramConnection&>(t).networkManagerRestarts(2s); }, 1}),
    [](const ::testing::TestParamInfo<ConnectionCase>& info) { return info.param.name; });

// A shutdown during a connection: the connection is stored without the summary window, the
// delay lock goes right after, and the program ends, leaving no file of its run behind (not the
// one it kept ready for a next connection).
TEST_F(ProgramTest, ShutdownDuringAConnectionStoresItAndLetsTheLockGo) {
    HomeSetup setup;
    setup.showSummary = true; // it would wait for the user
    start(setup);
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    ASSERT_TRUE(WaitFor([&] { return buses.Logind().inhibits() == 1; }, 5s));
    EXPECT_EQ(buses.Logind().lastInhibit().value(0), "shutdown:sleep");
    EXPECT_EQ(buses.Logind().lastInhibit().value(3), "delay");
    holdFor(2s);

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(buses.PrepareForShutdown(true));
    EXPECT_TRUE(WaitFor([&] { return buses.Logind().allReleased(); }, 5s)) << output();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    ASSERT_TRUE(run->WaitForExit(15s)) << output();
    EXPECT_EQ(run->ExitCode(), 0) << output();
    EXPECT_EQ(records().size(), 1u);
    EXPECT_FALSE(home.CrashBuffer().has_value());
    EXPECT_EQ(runFiles(), std::vector<std::filesystem::path>{});
}

// A program killed during a connection leaves it in the crash-recovery file, and the file it kept
// ready for a next connection, which holds none; the next start stores the connection without
// asking, under the zone's name as the menu shows it without its "&", and removes the empty file
// without offering it (nothing told unreadable, nothing set aside).
TEST_F(ProgramTest, KilledDuringAConnectionTheNextStartStoresIt) {
    HomeSetup setup;
    setup.requestOnCrashRecovery = false;
    start(setup);
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 15s)) << output();
    const TCrashBuffer crash = *home.CrashBuffer();
    ASSERT_EQ(crash.ZoneName().find('&'), 0u) << crash.ZoneName(); // as the menu names it
    run->Signal(SIGKILL);
    ASSERT_TRUE(run->WaitForExit(15s));
    buses.Deactivate(kActive);
    ASSERT_TRUE(records().empty());
    ASSERT_EQ(runFiles(true).size(), 1u) << "no empty file kept ready for a next connection";

    start();
    // The store waits for its journal to reach the disk while the window answers: the record
    // may come after the start has answered.
    WaitFor([&] { return !records().empty(); }, 15s);
    const auto stored = records();
    ASSERT_EQ(stored.size(), 1u) << output();
    EXPECT_EQ(Conn(stored[0]).ZoneName(), crash.ZoneName().substr(1));
    EXPECT_EQ(Conn(stored[0]).Start(), crash.StartSecond());
    endByRequest();
    EXPECT_EQ(records().size(), 1u);
    EXPECT_FALSE(home.CrashBuffer().has_value());
    EXPECT_EQ(runFiles(), std::vector<std::filesystem::path>{});
    EXPECT_EQ(output().find("kann nicht angeboten werden"), std::string::npos) << output();
}

} // namespace
} // namespace kalmora::test
