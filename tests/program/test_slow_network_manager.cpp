// The built program while NetworkManager is slow or silent: the window answers its request
// socket without waiting for NetworkManager, and a connection is stored with the start and the length its link
// had, whatever NetworkManager's answers to the look-ups of its name cost.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "ProgramRun.h"
#include "engine/ConnectionRecord.h"

namespace kalmora::test {
namespace {

constexpr auto kConnectionLength = 6s; // how long the link of a test is up once it is metered

// How NetworkManager is slow: the delays of single methods (negative: never answered), from
// before the start or from the moment the link is metered, until the link ends.
struct Slowness {
    const char* name;
    std::map<QString, int> fromTheStart;   // set before the program starts
    std::map<QString, int> whileConnected; // set once the link is metered
};
void PrintTo(const Slowness& s, std::ostream* os) { *os << s.name; }

class SlowNetworkManager : public ::testing::TestWithParam<Slowness> {
protected:
    void SetUp() override {
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
    }
    void slow(const std::map<QString, int>& delays) {
        QMutexLocker l(&buses.NetworkManager().lock);
        for (const auto& [method, ms] : delays) buses.NetworkManager().methodDelayMs[method] = ms;
    }
    void answerAgain() {
        QMutexLocker l(&buses.NetworkManager().lock);
        buses.NetworkManager().methodDelayMs.clear();
    }
    std::string output() { return run ? run->Output().toStdString() : std::string(); }

    ProgramBuses& buses = ProgramBuses::Shared();
    ProgramHome home;
    std::unique_ptr<ProgramRun> run;
};

// The link is up for kConnectionLength while NetworkManager is slow as the row says: the request
// socket answers without waiting for NetworkManager all the while, and the record has the link's
// own start, end and name (the name of the active connection, which needs no look-up).
//
// What is measured: the answers from the moment the program meters the link until the link ends,
// the span in which the watch asks after the link and the connection's name is looked up while
// NetworkManager holds questions of the program for seconds (checked). The connection's start and
// end, where the window stores the connection with its own writes, lie outside it.
TEST_P(SlowNetworkManager, TheWindowAnswersAndTheConnectionKeepsItsStartAndLength) {
    const Slowness& s = GetParam();
    ASSERT_TRUE(home.Prepare({}));
    slow(s.fromTheStart);
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();

    const std::int32_t up = SecondOfDayNow();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << "the connection was never metered\n" << output();
    const std::int32_t meteredBy = SecondOfDayNow();
    slow(s.whileConnected);
    const auto upUntil = std::chrono::steady_clock::now() + kConnectionLength;
    bool heldAQuestion = false;
    const auto slowest = run->SlowestAnswerUntil(
        [&] {
            heldAQuestion = heldAQuestion || buses.NetworkManager().HoldsAQuestion();
            return std::chrono::steady_clock::now() >= upUntil;
        },
        kConnectionLength + 10s);
    EXPECT_TRUE(heldAQuestion) << "NetworkManager answered every question in time: the span measured nothing";
    EXPECT_LT(slowest, kAnswerWithoutWaiting) << "the window waited for NetworkManager";
    // NetworkManager answers again, so that the end of the link can be seen.
    answerAgain();
    const std::int32_t down = SecondOfDayNow();
    buses.Deactivate(kActive);
    ASSERT_TRUE(run->WaitMetering(false, 20s)) << "the connection never ended\n" << output();
    const std::int32_t endedBy = SecondOfDayNow();

    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(10s)) << output();
    const auto stored = home.Records(home.Setup.user, TodayText());
    ASSERT_EQ(stored.size(), 1u) << output();
    const ConstConnView r = Conn(stored[0]);
    // The link's start and end as the program saw them: after the fake's change (the end by the
    // engine's rule of the end second), and no later than the program said so (a silent
    // NetworkManager's end is seen once it answers again).
    EXPECT_THAT(r.Start(), Between(up, meteredBy));
    EXPECT_THAT(r.End(), EndBetween(down, endedBy));
    EXPECT_EQ(r.Target(), "DSL");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SlowNetworkManager,
    ::testing::Values(
        // The profiles come 2.5 s late: each look-up of the connection's name would wait for them.
        Slowness{"ProfilesLate", {{"ListConnections", 2500}, {"GetSettings", 2500}, {"GetSecrets", 2500}}, {}},
        // The profiles never come.
        Slowness{"ProfilesNeverAnswered", {{"ListConnections", -1}, {"GetSettings", -1}, {"GetSecrets", -1}}, {}},
        // NetworkManager answers nothing at all while the connection is up (its watch included).
        Slowness{"SilentDuringTheConnection",
                 {},
                 {{"Get", -1}, {"GetAll", -1}, {"ListConnections", -1}, {"GetSettings", -1}, {"GetSecrets", -1},
                  {"GetDevices", -1}}}),
    [](const ::testing::TestParamInfo<Slowness>& info) { return info.param.name; });

} // namespace
} // namespace kalmora::test
