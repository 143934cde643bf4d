// The built program while NetworkManager is slow or silent: the window answers its request
// socket without waiting for NetworkManager, and a connection is stored with the start and the length its link
// had, whatever NetworkManager's answers to the look-ups of its name cost.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <ostream>
#include <string>
#include <utility>

#include "ProgramRun.h"
#include "engine/ConnectionRecord.h"
#include "monitoring/TPppdDialUp.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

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

// ---- NetworkManager answering late all along, and late at the start --------------------------

class LateNetworkManager : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
        ASSERT_TRUE(home.Prepare(homeSetup()));
    }
    // How the home looks before the start.
    virtual HomeSetup homeSetup() const { return {}; }
    void TearDown() override {
        QMutexLocker l(&nm().lock);
        nm().replyDelayMs = 0;
    }
    FakeNetworkManager& nm() { return buses.NetworkManager(); }
    void answerLate(int ms) {
        QMutexLocker l(&nm().lock);
        nm().replyDelayMs = ms;
    }
    std::string output() { return run ? run->Output().toStdString() : std::string(); }
    // The system below pppd's root (pppRoot) shows the PPPoE link's interface "ppp0", which
    // NetworkManager names as the link's too (NetworkManager's pppd, its process not readable);
    // the interface's folder.
    fs::path pppLinkInTheSystem() {
        const fs::path link = pppRoot / "sys/class/net/ppp0";
        fs::create_directories(link);
        std::ofstream(link / "type") << "512\n";
        std::ofstream(link / "ifindex") << "7\n";
        std::ofstream(link / "flags") << "0x10d1\n";
        fs::create_directories(pppRoot / "etc/ppp/peers");
        QMutexLocker l(&nm().lock);
        nm().devices[kEthernetDevice].ipIface = QStringLiteral("ppp0");
        return link;
    }
    // A program run that looks for pppd's traces below pppRoot.
    RunOptions underPppdRoot() const {
        RunOptions options;
        options.environment = [root = pppRoot](QProcessEnvironment& env) {
            env.insert(QString::fromLatin1(kPppdRootVariable), QString::fromStdString(root.string()));
        };
        return options;
    }
    // The link's end is seen, the program ends on request, and its one record is read.
    ConstConnView endAndReadTheRecord() {
        static const TConnectionRecord none{};
        if (!run->WaitMetering(false, 20s)) ADD_FAILURE() << "the connection never ended\n" << output();
        endedBy = SecondOfDayNow();
        if (run->Request("7FFD 32").value_or("<none>") != "7FFD 33") ADD_FAILURE() << "no exit\n" << output();
        if (!run->WaitForExit(10s)) ADD_FAILURE() << output();
        stored = home.Records(home.Setup.user, TodayText());
        if (stored.size() != 1u) {
            ADD_FAILURE() << stored.size() << " records\n" << output();
            return Conn(none);
        }
        return Conn(std::as_const(stored[0]));
    }

    ProgramBuses& buses = ProgramBuses::Shared();
    ProgramHome home;
    fs::path pppRoot = home.root / "system";
    std::unique_ptr<ProgramRun> run;
    std::vector<TConnectionRecord> stored;
    std::int32_t endedBy = 0; // the second by which the program had said the connection ended
};

// Every answer of NetworkManager comes 90 ms late (a loaded machine) while Ethernet, Wi-Fi and a
// VPN run beside the dial-up link: the watch asks its questions without waiting for them, so the
// request socket answers at once over seconds of watching (the slowest answer is logged), and the
// connection keeps its start and length. What is measured is the watch of the running link (each
// of its looks would wait for several late answers if it asked blocking), not the store's work
// at the connection's start and end.
TEST_F(LateNetworkManager, EveryAnswerLateWithThreeOtherConnectionsUp) {
    {
        QMutexLocker l(&nm().lock);
        nm().replyDelayMs = 90;
        nm().active[1] = {QStringLiteral("Kabel"), QStringLiteral("802-3-ethernet"), kNMActivated,
                          {QDBusObjectPath(kEthernetDevice)}};
        nm().active[2] = {QStringLiteral("WLAN"), QStringLiteral("802-11-wireless"), kNMActivated, {}};
        nm().active[3] = {QStringLiteral("Firma"), QStringLiteral("vpn"), kNMActivated, {}, true};
    }
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();

    const std::int32_t begin = SecondOfDayNow();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << "the connection was never metered\n" << output();
    const std::int32_t meteredBy = SecondOfDayNow();
    const auto watchedUntil = std::chrono::steady_clock::now() + kConnectionLength;
    const auto slowest = run->SlowestAnswerUntil(
        [&] { return std::chrono::steady_clock::now() >= watchedUntil; }, kConnectionLength);
    const std::int32_t end = SecondOfDayNow();
    buses.Deactivate(kActive);
    std::cout << "slowest answer of the request socket while NetworkManager answered 90 ms late: "
              << slowest.count() << " ms" << std::endl;
    RecordProperty("slowest_answer_ms", static_cast<int>(slowest.count()));
    EXPECT_LT(slowest, kAnswerWithoutWaiting) << "the window waited for NetworkManager";

    const ConstConnView r = endAndReadTheRecord();
    if (HasFailure()) return;
    // The start and the end as the program saw them: after the link's (the end by the engine's
    // rule of the end second), and no later than the program said so.
    EXPECT_THAT(r.Start(), Between(begin, meteredBy));
    EXPECT_THAT(r.End(), EndBetween(end, endedBy));
    EXPECT_EQ(r.Target(), "DSL");
}

// NetworkManager answers 2.5 s late at the start (the program starts with the desktop) while its
// PPPoE link is up, whose ppp interface pppd's traces show too (NetworkManager's pppd, its
// process not readable): the link is named and classified by NetworkManager, which serves,
// never as pppd's "ppp0", and the connection starts when the program first saw it.
TEST_F(LateNetworkManager, ALinkUpAtTheStartWaitsForTheChoiceAndKeepsItsStart) {
    const fs::path link = pppLinkInTheSystem();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    answerLate(2500);
    const std::int32_t begin = SecondOfDayNow();
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, underPppdRoot());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    // NetworkManager's first answers go out late; after them it answers at once. Measured while
    // they are awaited, not the store's work at the connection's start.
    const auto slowest =
        run->SlowestAnswerUntil([&] { return nm().handled.load() > 0 && nm().lateInFlight.load() == 0; }, 20s);
    answerLate(0);
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << "the connection was never metered\n" << output();
    const std::int32_t meteredBy = SecondOfDayNow();
    std::cout << "slowest answer of the request socket while NetworkManager answered 2.5 s late: "
              << slowest.count() << " ms" << std::endl;
    RecordProperty("slowest_answer_ms", static_cast<int>(slowest.count()));
    EXPECT_LT(slowest, kAnswerWithoutWaiting) << "the window waited for NetworkManager";

    const std::int32_t end = SecondOfDayNow();
    fs::remove_all(link);
    buses.Deactivate(kActive);
    const ConstConnView r = endAndReadTheRecord();
    if (HasFailure()) return;
    EXPECT_EQ(r.Target(), "DSL") << "named by the back-end that did not serve";
    // Started when the program first looked (it had looked by the time it said it metered), and
    // ended by the engine's rule of the end second, no later than the program said so.
    EXPECT_THAT(r.Start(), Between(begin, meteredBy));
    EXPECT_THAT(r.End(), EndBetween(end, endedBy));
}

// NetworkManager is killed during a PPPoE link (its name leaves the bus) and the link ends a few
// seconds later: the end is read from the system (the link's interface gone from
// /sys/class/net below pppd's root), so the connection is stored with the link's end within a
// few seconds of it, not metered on until NetworkManager comes back or the program ends.
TEST_F(LateNetworkManager, KilledDuringALinkTheRecordEndsWithTheLink) {
    const fs::path link = pppLinkInTheSystem();
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, underPppdRoot());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();

    ASSERT_TRUE(buses.NetworkManagerLeaves());
    struct Back {
        ProgramBuses& buses;
        ~Back() { buses.NetworkManagerComesBack(); }
    } back{buses};
    // Gone from the bus while the link is up: the connection goes on.
    const auto until = std::chrono::steady_clock::now() + 2s;
    WaitFor([&] { return std::chrono::steady_clock::now() >= until; }, 3s);
    EXPECT_EQ(run->Metering(), std::optional<bool>(true)) << "ended while its link was up\n" << output();

    const std::int32_t end = SecondOfDayNow();
    fs::remove_all(link);
    buses.Deactivate(kActive);
    ASSERT_TRUE(run->WaitMetering(false, 5s)) << "metered on without NetworkManager\n" << output();
    const std::int32_t endedBy = SecondOfDayNow();
    const ConstConnView r = endAndReadTheRecord();
    if (HasFailure()) return;
    EXPECT_THAT(r.End(), EndBetween(end, endedBy));
}

// ---- a link whose properties NetworkManager answers late -------------------------------------

// How late NetworkManager answers the properties of the link (the list of the active
// connections comes at once, as do its other answers).
struct LateProperties {
    const char* name;
    int delayMs;        // the properties of the link come this late; negative: never
    bool pppdShowsIt;   // pppd's traces show the link's interface meanwhile
    const char* target; // the name the record has
};
void PrintTo(const LateProperties& p, std::ostream* os) { *os << p.name; }

class LatePropertiesOfALink : public LateNetworkManager, public ::testing::WithParamInterface<LateProperties> {
protected:
    // The link's name has its connection-defaults entry: no wizard at its start.
    HomeSetup homeSetup() const override {
        HomeSetup setup;
        setup.connection = GetParam().target;
        return setup;
    }
};

// The link comes up while NetworkManager lists it at once and answers its properties late or
// never: the record starts with the link (from the moment the program first listed it, not
// when the properties came). A link whose properties come is recorded with its own name; one
// whose properties never come is metered through pppd's traces of it. Either stays up past the
// bound after which its late properties are told (10 s), whose notice (a box) holds up neither
// the connection's end nor the exit; that it is told once is NetworkManagerTests' row.
TEST_P(LatePropertiesOfALink, TheRecordStartsWithTheLink) {
    const LateProperties& p = GetParam();
    const fs::path link = p.pppdShowsIt ? pppLinkInTheSystem() : fs::path();
    const QString path = FakeNetworkManager::activePath(kActive);
    {
        QMutexLocker l(&nm().lock);
        nm().pathDelayMs[path] = p.delayMs;
    }
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, p.pppdShowsIt ? underPppdRoot() : RunOptions{});
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    const auto asked = [&] {
        QMutexLocker l(&nm().lock);
        return nm().asked["GetAll"];
    }();

    const std::int32_t up = SecondOfDayNow();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    // The program lists the link (and asks its properties) at its next look.
    ASSERT_TRUE(WaitFor(
        [&] {
            QMutexLocker l(&nm().lock);
            return nm().asked["GetAll"] > asked;
        },
        10s))
        << output();
    const auto listed = std::chrono::steady_clock::now();
    ASSERT_TRUE(run->WaitMetering(true, 30s)) << "the connection was never metered\n" << output();
    // Up past the bound after it was listed, so that the late answer is told meanwhile.
    WaitFor([&] { return std::chrono::steady_clock::now() >= listed + 12s; }, 13s);
    const std::int32_t end = SecondOfDayNow();
    if (!link.empty()) fs::remove_all(link);
    buses.Deactivate(kActive);
    const ConstConnView r = endAndReadTheRecord();
    if (HasFailure()) return;
    EXPECT_THAT(r.Start(), Between(up, up + 2)) << "the record does not start with its link\n" << output();
    EXPECT_THAT(r.End(), EndBetween(end, endedBy));
    EXPECT_EQ(r.Target(), p.target);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LatePropertiesOfALink,
    ::testing::Values(
        // The properties come 10 s late: the link is taken when they come, from its listing.
        LateProperties{"TenSecondsLate", 10000, false, "DSL"},
        // They never come while the link is up: pppd's traces of its interface meter it.
        LateProperties{"NeverWhilePppdShowsIt", -1, true, "ppp0"}),
    [](const ::testing::TestParamInfo<LateProperties>& info) { return info.param.name; });

} // namespace
} // namespace kalmora::test
