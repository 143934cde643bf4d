// The built program while NetworkManager is slow or silent: the window answers its request
// socket at once throughout, and a connection is stored with the start and the length its link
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

constexpr auto kWindowAnswers = 250ms;        // the longest the request socket may take
constexpr auto kConnectionLength = 6s;        // how long the link of a test is up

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
// socket answers within kWindowAnswers all the while, and the record has the link's own start,
// length and name (the name of the active connection, which needs no look-up).
TEST_P(SlowNetworkManager, TheWindowAnswersAndTheConnectionKeepsItsStartAndLength) {
    const Slowness& s = GetParam();
    ASSERT_TRUE(home.Prepare({}));
    slow(s.fromTheStart);
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();

    const std::int32_t begin = SecondOfDayNow();
    const auto upUntil = std::chrono::steady_clock::now() + kConnectionLength;
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    auto slowest = run->SlowestAnswerUntil([&] { return run->Metering() == true; }, 20s);
    ASSERT_TRUE(run->Metering() == true) << "the connection was never metered\n" << output();
    slow(s.whileConnected);
    slowest = std::max(slowest, run->SlowestAnswerUntil(
                                    [&] { return std::chrono::steady_clock::now() >= upUntil; }, kConnectionLength));
    // NetworkManager answers again, so that the end of the link can be seen.
    answerAgain();
    buses.Deactivate(kActive);
    const std::int32_t end = SecondOfDayNow();
    slowest = std::max(slowest, run->SlowestAnswerUntil([&] { return run->Metering() == false; }, 20s));
    ASSERT_TRUE(run->Metering() == false) << "the connection never ended\n" << output();
    EXPECT_LE(slowest, kWindowAnswers) << "the window waited for NetworkManager";

    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(10s)) << output();
    const auto stored = home.Records(home.Setup.user, TodayText());
    ASSERT_EQ(stored.size(), 1u) << output();
    const ConstConnView r = Conn(stored[0]);
    EXPECT_NEAR(r.Start(), begin, 1);
    EXPECT_NEAR(static_cast<double>(r.Duration()), end - begin, 1);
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
