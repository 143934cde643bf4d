// The built program while other programs keep it waiting: pppd's "poff" that never lets the link
// go, and an xdg-mime that hangs when a connection's start asks for the mail program. The request
// socket answers without waiting for them, each command ends with its result or its German
// message at its deadline, and the connection is stored with its real start and end. (The
// hang-up's row looks for its message window on a virtual X server: run by the ctest entry
// program_x11_slow_processes, elsewhere skipped.)
#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "ProgramRun.h"
#include "ProgramWindows.h"
#include "X11Display.h"
#include "engine/ConnectionRecord.h"
#include "monitoring/TPppdDialUp.h"
#include "settings/TIniEntries.h"
#include "support/FakeXdgMime.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void write(const fs::path& file, const std::string& text, bool program = false) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    if (program) fs::permissions(file, fs::perms::owner_all);
}

std::size_t linesOf(const fs::path& file) {
    std::ifstream in(file);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

class SlowProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
    }
    void TearDown() override {
        run.reset();
        if (networkManagerAway) {
            EXPECT_TRUE(buses.NetworkManagerComesBack());
        }
    }
    // The settings of a prepared home, changed by `change`.
    void prepare(const std::function<void(TIniEntries&)>& change) {
        ASSERT_TRUE(home.Prepare({}));
        TIniEntries ini;
        ASSERT_TRUE(home.LoadSettings(ini));
        change(ini);
        ASSERT_TRUE(home.SaveSettings(ini));
    }
    // The program started with the test's programs first on its PATH (and `more` of its own).
    void start(RunOptions options = {}, const std::function<void(QProcessEnvironment&)>& more = {}) {
        const auto display = options.environment;
        options.environment = [this, display, more](QProcessEnvironment& env) {
            if (display) display(env);
            env.insert(QStringLiteral("PATH"), QString::fromStdString(xdgMime.Bin().string()) + QLatin1Char(':') +
                                                   env.value(QStringLiteral("PATH")));
            if (more) more(env);
        };
        run = std::make_unique<ProgramRun>(home, buses, QStringList{}, options);
        ASSERT_TRUE(run->Started());
        ASSERT_TRUE(run->WaitUntilReady()) << output();
    }
    void endByRequest() {
        ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
        ASSERT_TRUE(run->WaitForExit(15s)) << output();
        EXPECT_EQ(run->ExitCode(), 0) << output();
    }
    // The link is up (or goes) by `change`: the seconds of the day from just before the change
    // to the program's answer that it meters (or no longer does).
    std::pair<std::int32_t, std::int32_t> linkChange(const std::function<void()>& change, bool metering) {
        const std::int32_t from = SecondOfDayNow();
        change();
        EXPECT_TRUE(run->WaitMetering(metering)) << output();
        return {from, SecondOfDayNow()};
    }
    // The one stored connection started and ended within those spans.
    void storedWithin(std::pair<std::int32_t, std::int32_t> start, std::pair<std::int32_t, std::int32_t> end) {
        const auto stored = home.Records(home.Setup.user, TodayText());
        ASSERT_EQ(stored.size(), 1u) << output();
        const ConstConnView r = Conn(stored[0]);
        EXPECT_THAT(r.Start(), Between(start.first, start.second));
        EXPECT_THAT(r.End(), EndBetween(end.first, end.second));
    }
    std::string output() { return run ? run->Output().toStdString() : std::string(); }

    ProgramBuses& buses = ProgramBuses::Shared();
    ProgramHome home;
    fs::path fakes = home.root / "fakes";
    FakeXdgMime xdgMime{fakes};
    std::unique_ptr<ProgramRun> run;
    bool networkManagerAway = false;
};

// ---- the mail program at a connection's start --------------------------------------------------

struct MailCase {
    const char* name;
    const char* xdgMime; // what the desktop's xdg-mime does
    bool started;        // the mail program it names is started
};
void PrintTo(const MailCase& c, std::ostream* os) { *os << c.name; }

class SlowMailProgram : public SlowProcesses, public ::testing::WithParamInterface<MailCase> {};

// A connection's start asks the desktop for its mail program after ten seconds online: the
// answer starts it; an xdg-mime that hangs is ended at the deadline and starts nothing. Neither
// holds up the window nor moves the connection's start or end.
//
// What is measured: the answers from xdg-mime's start until the question is through (the mail
// program started, or xdg-mime ended); one that hangs is ended at the question's deadline, 5 s.
TEST_P(SlowMailProgram, NeitherHoldsUpTheWindowNorTheRecord) {
    const MailCase& c = GetParam();
    prepare([](TIniEntries& ini) { ini.DialUp.StartEMail = true; });
    const fs::path mailLog = fakes / "post.log";
    write(xdgMime.Bin() / "post", "#!/bin/sh\necho \"$@\" >> '" + mailLog.string() + "'\n", true);
    FakeXdgMime::PutDesktopFile(home.data / "applications", "post.desktop", (xdgMime.Bin() / "post").string() + " %u");
    xdgMime.Does(c.xdgMime);
    start();

    const auto up = linkChange([&] { buses.Activate(5, "DSL", "pppoe", kNMActivated); }, true);
    ASSERT_TRUE(WaitFor([&] { return xdgMime.Runs() > 0; }, 30s)) << "xdg-mime was never asked\n" << output();
    const auto asked = Clock::now();
    std::optional<Clock::time_point> through;
    const auto slowest = run->SlowestAnswerUntil(
        [&] {
            if (!through && (c.started ? fs::exists(mailLog) : !xdgMime.Running())) through = Clock::now();
            return through.has_value();
        },
        30s);
    EXPECT_LT(slowest, kAnswerWithoutWaiting) << "the window waited for xdg-mime";
    ASSERT_TRUE(through) << "xdg-mime never ended";
    // Ended at its deadline, long before it would have ended by itself (30 s).
    EXPECT_LT(*through - asked, 10s) << "the question outlived its deadline";
    EXPECT_EQ(xdgMime.Runs(), 1);
    EXPECT_EQ(fs::exists(mailLog), c.started);

    const auto down = linkChange([&] { buses.Deactivate(5); }, false);
    endByRequest();
    storedWithin(up, down);
}

INSTANTIATE_TEST_SUITE_P(Desktops, SlowMailProgram,
                         ::testing::Values(MailCase{"Answers", "echo post.desktop", true},
                                           MailCase{"Hangs", "exec sleep 30", false}),
                         [](const ::testing::TestParamInfo<MailCase>& info) { return info.param.name; });

// ---- pppd's hang-up -----------------------------------------------------------------------------

class SlowHangUpOnX11 : public SlowProcesses {
protected:
    void SetUp() override {
        if (!RunningOnX11(x)) GTEST_SKIP() << "not running on X11";
        SlowProcesses::SetUp();
    }
    // pppd's traces below the root the program is given: the link "ppp0" of the peer "DSL".
    fs::path root() const { return home.root / "system"; }
    fs::path link() const { return root() / "sys/class/net/ppp0"; }
    void linkUp() {
        using namespace std::string_literals;
        write(root() / "etc/ppp/peers/DSL", "/dev/ttyUSB0\n115200\n");
        write(root() / "run/ppp0.pid", "4242\n");
        write(root() / "proc/4242/cmdline", "/usr/sbin/pppd\0call\0DSL\0"s);
        write(link() / "type", "512\n");
        write(link() / "ifindex", "7\n");
        write(link() / "flags", "0x10d1\n");
    }
    // The program's shown window of that title, 0 while there is none.
    xcb_window_t shown(const std::string& title) { return WindowTitled(x, run->Pid(), title); }
    xcb_window_t errorMessage() { return shown("Fehler"); }

    XDisplay x;
};

// The budget ends a pppd link whose "poff" never lets it go: the hang-up returns at once, the
// window keeps answering, the German message comes when pppd's time is up, and the connection is
// stored up to the moment the link really went.
//
// What is measured: the answers from poff's call until a second before pppd's time (8 s) is up,
// while the program waits for the link to go; then that every question is answered while the
// message comes (its window is built on the window thread). The budget's notice that the link was
// ended waits for the link to go.
TEST_F(SlowHangUpOnX11, APoffThatNeverEndsTheLinkIsToldInTime) {
    prepare([](TIniEntries& ini) {
        ini.DialUp.DisconnectBudgetEnabled = true;
        ini.DialUp.DiscDayRateOverrun = true;
        ini.DialUp.DiscDayOverrunRate = 0; // reached at the first tick
    });
    const fs::path poffLog = fakes / "poff.log";
    write(xdgMime.Bin() / "poff", "#!/bin/sh\necho \"poff $*\" >> '" + poffLog.string() + "'\n", true);
    fs::create_directories(root() / "sys/class/net");
    // Without NetworkManager the program serves itself from pppd.
    ASSERT_TRUE(buses.NetworkManagerLeaves());
    networkManagerAway = true;
    start(OnThisDisplay(), [this](QProcessEnvironment& env) {
        env.insert(QString::fromLatin1(kPppdRootVariable), QString::fromStdString(root().string()));
    });

    const auto up = linkChange([&] { linkUp(); }, true);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(poffLog); }, 20s)) << "poff was never called\n" << output();
    const auto hungUp = Clock::now();
    std::size_t poffsWhilePending = 0;
    std::optional<Clock::time_point> told;
    auto look = [&] {
        if (Clock::now() - hungUp < 7s) poffsWhilePending = linesOf(poffLog);
        if (!told && errorMessage() != 0) told = Clock::now();
    };
    const auto slowest = run->SlowestAnswerUntil(
        [&] {
            look();
            return told || Clock::now() - hungUp >= 7s;
        },
        20s);
    EXPECT_LT(slowest, kAnswerWithoutWaiting) << "the window waited for pppd";
    const auto slowestWhileTold = run->SlowestAnswerUntil(
        [&] {
            look();
            return told.has_value();
        },
        20s);
    EXPECT_LT(slowestWhileTold, 5s) << "a question went unanswered while the message came";
    ASSERT_TRUE(told) << "no message that the link could not be ended\n" << output();
    EXPECT_EQ(shown("Trennung der Verbindung"), 0u) << "the budget's notice came while the link was still up";
    // pppd's time is counted on the window thread in steps of 250 ms, which come later on a busy
    // machine: the message comes once 8 s are up, and long before a second such time would be.
    EXPECT_GE(*told - hungUp, 6s) << "the message came before pppd's time was up";
    EXPECT_LT(*told - hungUp, 16s) << "the message came long after pppd's time was up";
    EXPECT_EQ(poffsWhilePending, 1u) << "a hang-up under way was started again";

    // The message is closed, and pppd ends the link at last: the connection ends then.
    ASSERT_EQ(AnswerBox(x, run->Pid(), errorMessage()), "") << output();
    ASSERT_TRUE(run->Metering().value_or(false)) << "the connection ended before its link went\n" << output();
    const auto down = linkChange([&] { fs::remove_all(link()); }, false);
    endByRequest();
    storedWithin(up, down);
}

} // namespace
} // namespace kalmora::test
