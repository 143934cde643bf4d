// The program's choice of its dial-up service against the fake NetworkManager on a private
// dbus-daemon, with a scripted fall-back: NetworkManager when it answers, the fall-back while it
// is silent, and NetworkManager again once it answers and no link of the fall-back is held.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <memory>

#include "FakeDialUp.h"
#include "monitoring/Dialer.h"
#include "monitoring/SystemDialUp.h"
#include "monitoring/TNetworkManagerDialUp.h"
#include "support/FakeNetworkManager.h"

namespace kalmora {
namespace {

// How NetworkManager is silent when the program starts, and how it answers later.
struct Silence {
    const char* name;
    std::function<void(test::NetworkManagerOnPrivateBus&)> silent; // empty: it answers
    std::function<void(test::NetworkManagerOnPrivateBus&)> answers;
    // The choice has met the silence: its first question came back without an answer
    // (`questions`: the messages NetworkManager had handled when the choice was made).
    std::function<bool(test::NetworkManagerOnPrivateBus&, TDialUpChoice&, int questions)> met;
};
void PrintTo(const Silence& s, std::ostream* os) { *os << s.name; }

void delay(test::NetworkManagerOnPrivateBus& nm, int ms) {
    QMutexLocker lock(&nm.fake->lock);
    nm.fake->replyDelayMs = ms;
}

const Silence kSilences[] = {
    // The bus answers for it at once that nobody has its name.
    {"NotOnTheBus", [](auto& nm) { ASSERT_TRUE(nm.service.leave()); }, [](auto& nm) { ASSERT_TRUE(nm.service.comeBack()); },
     [](auto&, TDialUpChoice& choice, int) { return choice.Answered(); }},
    // Its answers come later than anyone waits for them: a fourth question has come, so the
    // deadlines of the first three have passed.
    {"Hanging", [](auto& nm) { delay(nm, 1500); }, [](auto& nm) { delay(nm, 0); },
     [](auto& nm, TDialUpChoice&, int questions) { return nm.fake->handled.load() >= questions + 4; }},
};

class DialUpChoice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(nm.bus.address.isEmpty()) << "dbus-daemon did not start";
        nm.reset();
        fallBack = new test::FakeDialUp;
    }
    void TearDown() override {
        choice.reset();
        delay(nm, 0);
        nm.service.comeBack(); // the next test finds NetworkManager on the bus
        EXPECT_TRUE(QTest::qWaitFor([&] { return nm.fake->lateInFlight.load() == 0; }, 5000))
            << "a late answer of the fake NetworkManager still under way";
    }
    void open() {
        questions = nm.fake->handled.load();
        const QDBusConnection bus = nm.client();
        choice = std::make_unique<TDialUpChoice>(
            bus,
            [bus] {
                auto service = std::make_unique<TNetworkManagerDialUp>(bus, nullptr);
                service->TimeoutMs = 500;
                return service;
            },
            std::unique_ptr<IDialUpService>(fallBack));
        choice->ProbeTimeoutMs = 500;
        choice->RetryMs = 50;
        choice->OnChanged = [this] { ++changes; };
    }
    std::string serving() const { return choice->Current() ? choice->Current()->Name() : std::string(); }

    test::NetworkManagerOnPrivateBus& nm = test::sharedNetworkManager();
    test::FakeDialUp* fallBack = nullptr; // owned by the choice
    std::unique_ptr<TDialUpChoice> choice;
    int changes = 0;
    int questions = 0; // the messages NetworkManager had handled when the choice was made
};

class SilentNetworkManager : public DialUpChoice, public ::testing::WithParamInterface<Silence> {};

// Nothing waits for NetworkManager's first answer: the fall-back serves until it has come, and
// NetworkManager takes over as soon as it has.
TEST_F(DialUpChoice, NetworkManagerThatAnswersTakesOverWithoutAWait) {
    fallBack->entries.push_back({"provider", {}, {}});
    // Its answers come this late, within every deadline: a choice that waited for the first one
    // would take this long at the least.
    const int answersAfterMs = 300;
    delay(nm, answersAfterMs);
    QElapsedTimer took;
    took.start();
    open();
    EXPECT_LT(took.elapsed(), answersAfterMs / 2) << "the choice waited for NetworkManager";
    EXPECT_EQ(serving(), "fake");
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 5000)) << "NetworkManager never took over";
    EXPECT_EQ(serving(), "NetworkManager");
    EXPECT_FALSE(choice->WaitingForNetworkManager());
    EXPECT_TRUE(choice->Usable());
    // The dial dialog dials with NetworkManager's own dialer.
    EXPECT_NE(dynamic_cast<TNetworkManagerDialer*>(MakeDialer(*choice).get()), nullptr);
    EXPECT_EQ(changes, 1);
}

// Answered means NetworkManager serves with what it first read: a window that asks for the
// devices once the choice has answered gets NetworkManager's, never the fall-back's empty list.
TEST_F(DialUpChoice, AnsweredOnceNetworkManagerServesWithItsDevicesRead) {
    {
        QMutexLocker lock(&nm.fake->lock);
        nm.fake->devices[QStringLiteral("/org/freedesktop/NetworkManager/Devices/7")] = {QStringLiteral("ttyUSB0"), 8, {}};
    }
    delay(nm, 50); // each reading takes a moment, as on a busy bus
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return choice->Answered(); }, 5000)) << "the choice never answered";
    EXPECT_EQ(serving(), "NetworkManager");
    EXPECT_EQ(choice->DialUpDevices(), (std::vector<std::string>{"ttyUSB0"}));
}

// Silent at the start: the fall-back serves (its entries and links), and NetworkManager takes
// over, once, as soon as it answers.
TEST_P(SilentNetworkManager, SilentAtTheStartNetworkManagerTakesOverWhenItAnswers) {
    const Silence& s = GetParam();
    fallBack->entries.push_back({"provider", {}, {}});
    s.silent(nm);
    if (HasFatalFailure()) return;
    open();
    EXPECT_EQ(serving(), "fake");
    // Once the choice has met the silence, the fall-back still serves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.met(nm, *choice, questions); }, 5000)) << "NetworkManager was never asked";
    EXPECT_EQ(serving(), "fake");
    EXPECT_TRUE(choice->WaitingForNetworkManager());
    std::vector<std::string> names;
    ASSERT_TRUE(choice->EnumEntries(names));
    EXPECT_EQ(names, std::vector<std::string>{"provider"});

    {
        QMutexLocker lock(&nm.fake->lock);
        kalmora::NMSettingsMap mobile;
        mobile["connection"]["id"] = QStringLiteral("Mobil");
        mobile["connection"]["type"] = QStringLiteral("gsm");
        nm.fake->settings[7] = mobile;
    }
    s.answers(nm);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 10000)) << "NetworkManager never took over";
    EXPECT_EQ(serving(), "NetworkManager");
    EXPECT_FALSE(choice->WaitingForNetworkManager());
    // Its profiles are read without waiting: the list has them once they have come.
    EXPECT_TRUE(QTest::qWaitFor([&] { return choice->EnumEntries(names) && names == std::vector<std::string>{"Mobil"}; },
                                5000));
    EXPECT_EQ(changes, 1);
}

// A link of the fall-back that the program holds stays with the fall-back: NetworkManager takes
// over only once the link is let go.
TEST_P(SilentNetworkManager, AHeldLinkOfTheFallBackDelaysTheTakeOver) {
    const Silence& s = GetParam();
    fallBack->addLink(4, kRasConnected, "provider");
    s.silent(nm);
    if (HasFatalFailure()) return;
    open();
    bool held = true;
    int asked = 0;
    choice->MayChange = [&] {
        ++asked;
        return !held;
    };
    s.answers(nm);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked >= 2; }, 10000)) << "NetworkManager's answer never came";
    EXPECT_EQ(serving(), "fake");
    RASConnStatus status;
    ASSERT_TRUE(choice->GetConnectStatus(4, status));
    EXPECT_EQ(status.State, kRasConnected);
    EXPECT_EQ(changes, 0);

    held = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 10000));
    EXPECT_EQ(serving(), "NetworkManager");
}

// A pppd link that comes up after NetworkManager took over (dialled while NetworkManager was
// silent) is listed too, under a handle of its own, and followed to its end; one on a device a
// link of NetworkManager uses is NetworkManager's.
TEST_P(SilentNetworkManager, ALinkOfTheFallBackAfterTheTakeOverIsWatchedToo) {
    const Silence& s = GetParam();
    s.silent(nm);
    if (HasFatalFailure()) return;
    open();
    s.answers(nm);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 10000)) << "NetworkManager never took over";
    fallBack->addLink(4, kRasConnected, "provider");
    std::vector<RASConnEntry> links;
    ASSERT_TRUE(QTest::qWaitFor([&] { return choice->EnumConnections(links) && !links.empty(); }, 5000))
        << "the fall-back's link is not listed";
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].Entry, "provider");
    const std::uint32_t handle = links[0].Handle;
    EXPECT_NE(handle, 4u) << "a handle NetworkManager could give out";
    RASConnStatus status;
    ASSERT_TRUE(choice->GetConnectStatus(handle, status));
    EXPECT_EQ(status.State, kRasConnected);
    EXPECT_TRUE(choice->HangUp(handle));
    EXPECT_EQ(fallBack->hungUp, std::vector<std::uint32_t>{4});
    fallBack->links.clear();
    ASSERT_TRUE(choice->GetConnectStatus(handle, status));
    EXPECT_EQ(status.State, kRasDisconnected);

    // NetworkManager's own link on that device: listed once, as NetworkManager's.
    fallBack->addLink(5, kRasConnected, "ppp0").entry.DeviceName = "ttyUSB2";
    {
        QMutexLocker lock(&nm.fake->lock);
        nm.fake->devices["/org/freedesktop/NetworkManager/Devices/2"] = {"ttyUSB2", 8};
        nm.fake->active[7] = {"Mobil", "gsm", 2, {QDBusObjectPath("/org/freedesktop/NetworkManager/Devices/2")}, false};
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return choice->EnumConnections(links) && !links.empty() && links[0].Entry == "Mobil"; }, 5000));
    EXPECT_EQ(links.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Silences, SilentNetworkManager, ::testing::ValuesIn(kSilences),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kalmora
