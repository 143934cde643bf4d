// The clock check: the correction with a fixed clock and a fake clock service, and whole checks
// against a time server on the loopback interface.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <utility>

#include "netservices/ClockCheck.h"
#include "platform/qt/TimedatedClock.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/FakeSystemClock.h"
#include "support/FakeTimedate1.h"
#include "support/PrivateBus.h"
#include "support/PumpUntil.h"
#include "FakeTimeServer.h"

using namespace kalmora;
using kalmora::test::coreApp;
using kalmora::test::FakeSystemClock;
using kalmora::test::FakeTimeServer;
using kalmora::test::FixedClock;
using kalmora::test::ScriptedMessages;

namespace {

constexpr std::int64_t kApril2024 = 1711929600; // 1 April 2024 00:00:00 UTC

class RecordingHost : public IClockCheckHost {
public:
    void PauseMetering() override { calls.push_back("pause"); }
    void ShiftConnectionStart(double differenceDays, const LocalDateTime& corrected) override {
        calls.push_back("shift");
        shiftedDays = differenceDays;
        correctedTo = corrected;
    }
    void ResumeMetering() override { calls.push_back("resume"); }
    void SaveLastUpdate() override { calls.push_back("save"); }
    std::vector<std::string> calls;
    double shiftedDays = 0;
    LocalDateTime correctedTo;
};

// ApplyTime and the clock service's answers, until the correction it started has ended.
void applyTime(TNTPChecker& checker, std::int64_t serverUnix) {
    checker.ApplyTime(serverUnix);
    EXPECT_TRUE(kalmora::test::pumpUntil([&] { return !checker.Correcting(); }));
}

class ClockCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        coreApp();
        if (const char* tz = std::getenv("TZ")) oldTz = tz, hadTz = true;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
        ini.NTP.Retries = 1;
        ini.NTP.Server = "127.0.0.1";
        ini.NTP.LastUpdate = "before";
        ini.NTP.LastDiff = "0 s";
        checker.LoadSettings();
    }
    void TearDown() override {
        if (hadTz) ::setenv("TZ", oldTz.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    // The fixed clock at a UTC instant (local time of Berlin).
    void clockAt(std::int64_t unix, int ms = 0) { clock.t = UtcToLocal(unix, ms); }

    std::string oldTz;
    bool hadTz = false;
    TIniEntries ini;
    RecordingHost host;
    FixedClock clock;
    FakeSystemClock systemClock{&clock}; // moves `clock` when it sets
    ScriptedMessages messages;
    TNTPChecker checker{ini, host, systemClock, messages, clock};
};

} // namespace

TEST(ClockCorrectionRule, AheadAnyAmountBehindUpToADay) {
    struct Case {
        double server, local;
        std::int64_t seconds;
        bool apply;
    };
    for (const Case& c : {Case{1000, 1010, -10, true}, Case{1000, 1000 + 10 * 86400.0, -864000, true},
                          Case{1000 + 86399, 1000, 86399, true}, Case{1000 + 86400, 1000, 86400, false},
                          Case{1001.5, 1000, 2, true}, Case{1001, 1000, 1, true}, Case{1000, 1001, -1, true},
                          // Below a second: nothing to set.
                          Case{1000, 1000, 0, false}, Case{1000.5, 1000, 0, false}, Case{1000, 1000.25, 0, false},
                          Case{1000.9, 1000, 1, false}, Case{1000, 1000.9, -1, false}}) {
        const ClockCorrection r = DecideClockCorrection(c.server, c.local);
        EXPECT_EQ(r.seconds, c.seconds) << c.server << " " << c.local;
        EXPECT_EQ(r.apply, c.apply) << c.server << " " << c.local;
    }
    EXPECT_EQ(FormatDateTimeC({2024, 4, 1, 2, 0, 5, 0}), "01.04.2024 02:00:05");
    EXPECT_EQ(FormatDateTimeC({2024, 4, 1, 0, 0, 0, 0}), "01.04.2024");
}

// The clock is moved by the difference, relative to the time the service reads when it sets it:
// the call's own delay is not lost.
TEST_F(ClockCheckTest, ClockAheadIsSetBackAndTheStartMoves) {
    clockAt(kApril2024 + 10, 250);
    applyTime(checker, kApril2024);
    ASSERT_EQ(systemClock.sets.size(), 1u);
    EXPECT_EQ(systemClock.sets[0], -10000000);
    EXPECT_EQ((host.calls), (std::vector<std::string>{"pause", "shift", "save", "resume"}));
    EXPECT_DOUBLE_EQ(host.shiftedDays, -10.0 / 86400);
    EXPECT_EQ(host.correctedTo.hour, 2);
    EXPECT_EQ(host.correctedTo.second, 0);
    EXPECT_EQ(ini.NTP.LastDiff, "-10 s");
    EXPECT_EQ(ini.NTP.LastUpdate, "01.04.2024 02:00:00");
}

TEST_F(ClockCheckTest, TheLimitAndTheRefusal) {
    // A day behind: nothing changes, the metering runs on untouched.
    clockAt(kApril2024 - 86400);
    applyTime(checker, kApril2024);
    EXPECT_TRUE(systemClock.sets.empty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(ini.NTP.LastUpdate, "before");

    // Refused: no shift, nothing stored, one message per run.
    host.calls.clear();
    systemClock.refusal = "Die automatische Zeitsynchronisierung ist eingeschaltet.";
    clockAt(kApril2024 - 86399);
    messages.expect("Die Uhrzeit konnte nicht gestellt werden: Die automatische Zeitsynchronisierung ist eingeschaltet.");
    applyTime(checker, kApril2024);
    EXPECT_EQ(systemClock.sets.size(), 1u);
    EXPECT_EQ((host.calls), (std::vector<std::string>{"pause", "resume"}));
    EXPECT_EQ(ini.NTP.LastUpdate, "before");
    EXPECT_EQ(ini.NTP.LastDiff, "0 s");
    applyTime(checker, kApril2024); // no second message
    EXPECT_EQ(systemClock.sets.size(), 2u);
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(messages.shown.size(), 1u);
}

// Records what the clock check writes to its log.
class CheckLog {
public:
    CheckLog() {
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (QByteArray(context.category) == lcClockCheck().categoryName()) lines().push_back(text.toStdString());
        });
    }
    ~CheckLog() { qInstallMessageHandler(previous_); }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }

private:
    QtMessageHandler previous_;
};

// What a check does with the difference and the system's own synchronisation: set the clock,
// tell a refusal (once), or only log; below a second nothing at all.
TEST_F(ClockCheckTest, DifferenceAndSynchronisationDecideWhatIsSetAndSaid) {
    struct Case {
        const char* name;
        double localOffset; // local clock minus server, seconds
        bool automatic, synchronised;
        const char* refusal;
        bool set;
        const char* shown; // empty: no message
        const char* logged;
    };
    const Case cases[] = {
        {"no difference", 0, false, false, "", false, "", ""},
        {"no difference, synchronised", 0, true, true, "", false, "", ""},
        {"half a second", 0.5, false, false, "", false, "", ""},
        {"ten seconds ahead", 10, false, false, "", true, "", ""},
        {"synchronised by the system", 10, true, true, "", false, "", "Abweichung -10 s"},
        {"automatic but not yet synchronised, refused", 10, true, false,
         "Die automatische Zeitsynchronisierung ist eingeschaltet.", true,
         "Die Uhrzeit konnte nicht gestellt werden: Die automatische Zeitsynchronisierung ist eingeschaltet.",
         "Die Uhrzeit konnte nicht gestellt werden"},
        {"a day behind: dropped", -86400, false, false, "", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystemClock service(&clock);
        service.sync = {c.automatic, c.synchronised};
        service.refusal = c.refusal;
        RecordingHost recording;
        ScriptedMessages shown;
        TNTPChecker fresh{ini, recording, service, shown, clock};
        fresh.LoadSettings();
        CheckLog log;
        const int ms = static_cast<int>((c.localOffset - std::floor(c.localOffset)) * 1000);
        clockAt(kApril2024 + static_cast<std::int64_t>(std::floor(c.localOffset)), ms);
        if (*c.shown) shown.expect(c.shown);
        applyTime(fresh, kApril2024);
        EXPECT_EQ(service.sets.size(), c.set ? 1u : 0u);
        EXPECT_TRUE(shown.done());
        EXPECT_EQ(shown.shown.size(), *c.shown ? 1u : 0u);
        // The metering pauses and resumes around every setting of the clock, and only then.
        if (c.set) {
            ASSERT_GE(recording.calls.size(), 2u);
            EXPECT_EQ(recording.calls.front(), "pause");
            EXPECT_EQ(recording.calls.back(), "resume");
        } else {
            EXPECT_TRUE(recording.calls.empty());
        }
        if (*c.logged) {
            ASSERT_EQ(CheckLog::lines().size(), 1u);
            EXPECT_NE(CheckLog::lines()[0].find(c.logged), std::string::npos) << CheckLog::lines()[0];
        } else {
            EXPECT_TRUE(CheckLog::lines().empty());
        }
    }
}

// A whole check: the server's time reaches the clock service; one check per switch-on.
TEST_F(ClockCheckTest, ACheckAgainstATimeServer) {
    FakeTimeServer server(QByteArray("\xE9\xB4\x77\x80", 4));
    clockAt(kApril2024 + 10);
    checker.Worker().Port = server.port();
    checker.Worker().FirstWaitMs = 0;
    checker.Worker().EarliestUnix = kApril2024 - 86400;
    QSignalSpy ended(&checker.Worker(), &TNTPThread::checkEnded);
    checker.SetChecking(true);
    ASSERT_TRUE(ended.wait(10000));
    ASSERT_TRUE(kalmora::test::pumpUntil([&] { return !checker.Correcting(); }));
    EXPECT_EQ(server.connections, 1);
    ASSERT_EQ(systemClock.sets.size(), 1u);
    EXPECT_EQ(systemClock.sets[0], -10000000);
    EXPECT_EQ(ini.NTP.LastDiff, "-10 s");
    checker.SetChecking(true); // already on: no second check
    EXPECT_TRUE(checker.Worker().Idle());
    checker.SetChecking(false);
    checker.SetChecking(true);
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(server.connections, 2);
    checker.SetChecking(false);
}

TEST_F(ClockCheckTest, RetriesEmptyHostAndSwitchOffDuringTheWait) {
    // Refused three times: three attempts, nothing applied, no message.
    ini.NTP.Retries = 3;
    checker.LoadSettings();
    checker.Worker().Port = kalmora::test::refusedPort();
    checker.Worker().FirstWaitMs = 0;
    QSignalSpy ended(&checker.Worker(), &TNTPThread::checkEnded);
    checker.SetChecking(true);
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(checker.Worker().Attempts(), 3);
    EXPECT_TRUE(systemClock.sets.empty());
    EXPECT_TRUE(host.calls.empty());
    checker.SetChecking(false);

    // An empty host: no query.
    ini.NTP.Server = "  ";
    checker.LoadSettings();
    checker.SetChecking(true);
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(checker.Worker().Attempts(), 0);
    checker.SetChecking(false);

    // Switched off during the first wait: no query.
    FakeTimeServer server(QByteArray("\xE9\xB4\x77\x80", 4));
    ini.NTP.Server = "127.0.0.1";
    checker.LoadSettings();
    checker.Worker().Port = server.port();
    checker.Worker().FirstWaitMs = 100000;
    checker.SetChecking(true);
    EXPECT_FALSE(checker.Worker().Idle());
    checker.SetChecking(false);
    EXPECT_TRUE(checker.Worker().Idle());
    QCoreApplication::processEvents();
    EXPECT_EQ(server.connections, 0);
    EXPECT_EQ(checker.Worker().Attempts(), 0);

    // Stored retries out of range are held to 1..10.
    for (auto [stored, used] : {std::pair{0, 1}, std::pair{-5, 1}, std::pair{1000000, 10}, std::pair{4, 4}}) {
        ini.NTP.Retries = stored;
        checker.LoadSettings();
        EXPECT_EQ(checker.Retries(), used) << stored;
    }
}

// Switched off while the query runs: the answer is not applied.
TEST_F(ClockCheckTest, SwitchOffDuringTheQuery) {
    FakeTimeServer silent({}, false);
    checker.Worker().Port = silent.port();
    checker.Worker().FirstWaitMs = 0;
    QSignalSpy connected(&silent.server, &QTcpServer::newConnection);
    checker.SetChecking(true);
    ASSERT_TRUE(connected.wait(10000));
    silent.open.back()->write(QByteArray("\xE9\xB4\x77\x80", 4));
    checker.SetChecking(false);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(systemClock.sets.empty());
    EXPECT_TRUE(checker.Worker().Idle());
}

// While the clock service has not answered, the metering stays paused and a second time found
// starts nothing; the answer ends the correction as an event: the start moves, the metering
// runs again. The instant set is the one of the moment it is set, with the difference found.
TEST_F(ClockCheckTest, ACorrectionWaitingForItsAnswerIsNotStartedTwice) {
    systemClock.hold = true;
    clockAt(kApril2024 + 10);
    QSignalSpy ended(&checker, &TNTPChecker::correctionEnded);
    checker.ApplyTime(kApril2024);
    EXPECT_TRUE(checker.Correcting());
    EXPECT_EQ(systemClock.asked, 1);
    systemClock.release();
    systemClock.hold = true;
    ASSERT_TRUE(kalmora::test::pumpUntil([&] { return systemClock.sets.size() == 1; }));
    EXPECT_EQ((host.calls), (std::vector<std::string>{"pause"}));
    // Found once more while the set waits: dropped.
    clockAt(kApril2024 + 12);
    checker.ApplyTime(kApril2024);
    EXPECT_EQ(systemClock.asked, 1);
    EXPECT_EQ(systemClock.sets.size(), 1u);
    EXPECT_TRUE(ended.isEmpty());
    systemClock.release();
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_FALSE(checker.Correcting());
    EXPECT_EQ((host.calls), (std::vector<std::string>{"pause", "shift", "save", "resume"}));
    EXPECT_EQ(ini.NTP.LastDiff, "-10 s");
    EXPECT_EQ(systemClock.sets[0], -10000000);
}

// The metering pauses only for the set itself: past its deadline the ticks run on while the set
// waits, and an answer that comes later still moves the start, then.
TEST_F(ClockCheckTest, ThePauseHoldsOnlyTheSetAndALateAnswerStillMovesTheStart) {
    checker.PauseMs = 50;
    clockAt(kApril2024 + 10);
    systemClock.hold = true;
    checker.ApplyTime(kApril2024);
    systemClock.release(); // whether the system keeps the clock: it does not
    systemClock.hold = true;
    ASSERT_TRUE(kalmora::test::pumpUntil([&] { return systemClock.sets.size() == 1; }));
    EXPECT_EQ((host.calls), (std::vector<std::string>{"pause"}));
    ASSERT_TRUE(kalmora::test::pumpUntil([&] { return host.calls.size() == 2; }));
    EXPECT_EQ((host.calls), (std::vector<std::string>{"pause", "resume"}));
    EXPECT_TRUE(checker.Correcting());
    systemClock.release();
    ASSERT_TRUE(kalmora::test::pumpUntil([&] { return !checker.Correcting(); }));
    EXPECT_EQ((host.calls), (std::vector<std::string>{"pause", "resume", "shift", "save", "resume"}));
    EXPECT_DOUBLE_EQ(host.shiftedDays, -10.0 / 86400);
    EXPECT_EQ(ini.NTP.LastDiff, "-10 s");
    EXPECT_EQ(ini.NTP.LastUpdate, "01.04.2024 02:00:00");
    EXPECT_TRUE(messages.shown.empty());
}

// A set whose answer is a failure (timedated silent past its deadline) is judged by what the clock
// did: moved by the correction, it was set (the start moves, the correction is stored, nothing is
// told); not moved, the failure is told and nothing is stored.
TEST_F(ClockCheckTest, ASetAnsweredAsSilentCountsAsWhatTheClockDid) {
    const std::string silence = "Der Zeitdienst systemd-timedated antwortet nicht.";
    for (const bool moved : {true, false}) {
        SCOPED_TRACE(moved ? "the clock moved" : "the clock stayed");
        RecordingHost recording;
        ScriptedMessages shown;
        FakeSystemClock service(&clock);
        TNTPChecker fresh{ini, recording, service, shown, clock};
        fresh.LoadSettings();
        ini.NTP.LastUpdate = "before";
        ini.NTP.LastDiff = "0 s";
        clockAt(kApril2024 + 10);
        service.refusal = silence;
        service.hold = true;
        fresh.ApplyTime(kApril2024);
        service.release();
        service.hold = true;
        ASSERT_TRUE(kalmora::test::pumpUntil([&] { return service.sets.size() == 1; }));
        if (moved) kalmora::test::MoveClock(clock, service.sets[0]); // timedated set it after its deadline
        else shown.expect("Die Uhrzeit konnte nicht gestellt werden: " + silence);
        service.release();
        ASSERT_TRUE(kalmora::test::pumpUntil([&] { return !fresh.Correcting(); }));
        EXPECT_TRUE(shown.done());
        EXPECT_EQ(shown.shown.size(), moved ? 0u : 1u);
        EXPECT_EQ((recording.calls), moved ? (std::vector<std::string>{"pause", "shift", "save", "resume"})
                                           : (std::vector<std::string>{"pause", "resume"}));
        EXPECT_EQ(ini.NTP.LastDiff, moved ? "-10 s" : "0 s");
        EXPECT_EQ(ini.NTP.LastUpdate, moved ? "01.04.2024 02:00:00" : "before");
    }
}

// A checker that goes while its correction waits: the late answer reaches nothing.
TEST_F(ClockCheckTest, AnAnswerAfterTheCheckerWentIsDropped) {
    systemClock.hold = true;
    RecordingHost recording;
    {
        TNTPChecker going{ini, recording, systemClock, messages, clock};
        going.LoadSettings();
        clockAt(kApril2024 + 10);
        going.ApplyTime(kApril2024);
    }
    systemClock.release();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(recording.calls.empty());
    EXPECT_TRUE(systemClock.sets.empty());
}

// Against a timedated that hangs, over the bus: the check goes on with the event loop, the
// correction is not started twice, and the German message comes once the deadline has passed;
// the metering was never paused (nothing was set).
class ClockCheckSilentServiceTest : public kalmora::test::BusServiceTest<kalmora::test::FakeTimedate1> {};

TEST_F(ClockCheckSilentServiceTest, TheSilenceIsToldInGermanAfterTheDeadline) {
    startService(kalmora::test::kTimedate1Path, kalmora::test::kTimedate1Service);
    fake->silent = true;
    TimedatedClock service(address);
    service.DeadlineMs = 300;
    TIniEntries ini;
    ini.NTP.Server = "127.0.0.1";
    RecordingHost host;
    ScriptedMessages messages;
    FixedClock clock;
    clock.t = UtcToLocal(kApril2024 + 10);
    TNTPChecker checker{ini, host, service, messages, clock};
    checker.LoadSettings();
    QSignalSpy ended(&checker, &TNTPChecker::correctionEnded);
    checker.ApplyTime(kApril2024);
    checker.ApplyTime(kApril2024); // refused while the first waits
    EXPECT_TRUE(checker.Correcting());
    messages.expect("Die Uhrzeit konnte nicht gestellt werden: Der Zeitdienst systemd-timedated antwortet nicht.");
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(fake->received.load(), 1);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(ini.NTP.LastUpdate, "");
}
