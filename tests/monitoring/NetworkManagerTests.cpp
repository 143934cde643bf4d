// The NetworkManager back-end against a fake NetworkManager on a private dbus-daemon.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <ostream>
#include <set>

#include "FakeDialUp.h"
#include "support/FakeNetworkManager.h"
#include "monitoring/RASMessages.h"
#include "monitoring/SystemDialUp.h"
#include "monitoring/TCAPIRASMonitor.h"
#include "monitoring/TNetworkManagerDialUp.h"
#include "monitoring/TRAS.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/FakeTimerSteps.h"
#include "support/TempDirs.h"

namespace kalmora {
namespace {

using test::DialUpProfile;

struct NetworkManagerFixture : ::testing::Test {
    test::NetworkManagerOnPrivateBus& nm = test::sharedNetworkManager();
    test::RecordingLauncher launcher;
    std::string editor = "/usr/bin/nm-connection-editor";
    std::unique_ptr<TNetworkManagerDialUp> svc;

    void SetUp() override {
        ASSERT_FALSE(nm.bus.address.isEmpty()) << "dbus-daemon did not start";
        nm.reset();
        QMutexLocker lock(&nm.fake->lock);
        auto& f = *nm.fake;
        f.devices["/org/freedesktop/NetworkManager/Devices/1"] = {"eth0", 1};
        f.devices["/org/freedesktop/NetworkManager/Devices/2"] = {"ttyUSB2", 8};
        f.devices["/org/freedesktop/NetworkManager/Devices/3"] = {"wlan0", 2};
        f.active[1] = {"Kabel", "802-3-ethernet", 2, {QDBusObjectPath("/org/freedesktop/NetworkManager/Devices/1")}, false};
        f.active[2] = {"Firma", "vpn", 2, {}, true};
        f.settings[1] = DialUpProfile("Kabel", "802-3-ethernet");
        f.settings[2] = DialUpProfile("Mobil", "gsm", "*99#");
        f.settings[2]["gsm"]["username"] = "eplus";
        f.settings[2]["ipv4"]["addresses"] = QVariant::fromValue(QList<QList<uint>>{{16820416u, 24u, 0u}});
        f.secrets[2]["gsm"]["password"] = "gprs";
        f.settings[3] = DialUpProfile("DSL", "pppoe");
        f.settings[4] = DialUpProfile("Firma", "vpn");
        lock.unlock();
        svc = std::make_unique<TNetworkManagerDialUp>(nm.client(), &launcher,
                                                      [this](const std::string&) { return editor; });
        // Nothing waits for NetworkManager: it is usable, and its profiles and devices are
        // known, once its answers have come.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return svc->Usable() && svc->EntriesKnown() && !svc->DialUpDevices().empty(); }, 5000));
    }
    QStringList calls() {
        QMutexLocker lock(&nm.fake->lock);
        return nm.fake->calls;
    }
    // The service's failure notices go into `failures`.
    std::vector<std::string> failures;
    void collectFailures(std::function<void(bool)> busy = {}) {
        DialUpNotices notices;
        notices.Failed = [this](const std::string& text) { failures.push_back(text); };
        notices.Busy = std::move(busy);
        svc->SetNotices(notices);
    }
    // Until the fake has been called `n` times.
    bool callsReach(qsizetype n) {
        return QTest::qWaitFor([&] { return calls().size() >= n; }, 5000);
    }
    // The watch's questions never wait: each sends a reading of the links and answers from the
    // last one that came. The watch looks once a reading sent now has come, and the reading its
    // look sent has come too when this returns (a change the test makes afterwards, a silence
    // say, meets no reading half answered).
    void look(TRASBase& watch) {
        std::vector<RASConnEntry> links;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !svc->ReadingLinks(); }, 5000)) << "a reading never ended";
        svc->EnumConnections(links);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !svc->ReadingLinks(); }, 5000)) << "a reading never ended";
        watch.PollTick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !svc->ReadingLinks(); }, 5000)) << "a reading never ended";
    }
    // Starts `watch` with its connects and disconnects going into `events`.
    static void watchInto(TRASBase& watch, std::vector<std::string>& events) {
        watch.OnConnect = [&events](std::uint16_t s) { events.push_back("connect " + std::to_string(s)); };
        watch.OnDisconnect = [&events] { events.push_back("disconnect"); };
        ASSERT_TRUE(watch.Init(1000));
        watch.Start();
    }
};

// Every question has had its answer only once the devices' properties are in too: a caller that
// waits for the answers finds the dial-up devices (the device choice of a new connection).
TEST_F(NetworkManagerFixture, AnsweredOnceTheDevicesAreIn) {
    {
        QMutexLocker lock(&nm.fake->lock);
        nm.fake->methodDelayMs["GetAll"] = 800;
    }
    TNetworkManagerDialUp late(nm.client(), &launcher);
    ASSERT_TRUE(QTest::qWaitFor([&] { return late.Answered(); }, 5000));
    EXPECT_EQ(late.DialUpDevices(), (std::vector<std::string>{"eth0", "ttyUSB2"}));
}

TEST(NetworkManagerStates, Mapping) {
    EXPECT_EQ(DialUpStateOfActiveState(1), 2u);
    EXPECT_EQ(DialUpStateOfActiveState(2), kRasConnected);
    EXPECT_EQ(DialUpStateOfActiveState(3), kRasDisconnected);
    EXPECT_EQ(DialUpStateOfActiveState(4), kRasDisconnected);
    EXPECT_EQ(DialUpStateOfActiveState(0), 600u);
    for (const char* t : {"pppoe", "gsm", "cdma", "bluetooth", "adsl"}) EXPECT_TRUE(IsDialUpConnectionType(t)) << t;
    for (const char* t : {"vpn", "wireguard", "802-3-ethernet", "802-11-wireless", ""})
        EXPECT_FALSE(IsDialUpConnectionType(t)) << t;
}


TEST_F(NetworkManagerFixture, WatchFollowsOnlyDialUpConnections) {
    test::FakeTimerSteps steps;
    std::vector<std::string> events;
    TRASBase watch(svc.get());
    watchInto(watch, events);
    watch.OnStateChange = [&](std::int32_t s) { events.push_back("state " + std::to_string(s)); };
    look(watch); // Ethernet and VPN are not dial-up
    EXPECT_TRUE(events.empty());

    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->active[7] = {"Mobil", "gsm", 1, {QDBusObjectPath("/org/freedesktop/NetworkManager/Devices/2")}, false};
    }
    look(watch);
    EXPECT_EQ(events, (std::vector<std::string>{"state 2"}));
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->active[7].state = 2;
    }
    look(watch);
    EXPECT_EQ(events.back(), "connect 8192");
    EXPECT_EQ(watch.Handle, 7u);

    std::string entry, type, device;
    std::uint16_t state = 0;
    watch.GetConnectionInfo(entry, type, state, device);
    EXPECT_EQ(entry, "Mobil");
    EXPECT_EQ(type, "MODEM");
    EXPECT_EQ(device, "ttyUSB2");

    EXPECT_TRUE(svc->HangUp(7));
    EXPECT_FALSE(svc->HangUp(1)); // never the Ethernet connection
    EXPECT_FALSE(svc->HangUp(2)); // nor the VPN
    ASSERT_TRUE(callsReach(1));
    {
        QMutexLocker l(&nm.fake->lock);
        EXPECT_EQ(nm.fake->calls, QStringList{"Deactivate /org/freedesktop/NetworkManager/ActiveConnection/7"});
        nm.fake->active.erase(7); // gone
    }
    look(watch);
    EXPECT_EQ(events.back(), "disconnect");
}

// NetworkManager hangs, or leaves the bus for a moment, during a connection: the watch keeps
// the connection. Its questions never wait: a reading that goes unanswered marks it silent, and
// until it answers again (a question sent without waiting tells) no reading is sent.
TEST_F(NetworkManagerFixture, AServiceThatHangsOrLeavesIsNoEndOfTheConnection) {
    test::FakeTimerSteps steps;
    std::vector<std::string> events;
    TRASBase watch(svc.get());
    watchInto(watch, events);
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->active[7] = {"Mobil", "gsm", 2, {QDBusObjectPath("/org/freedesktop/NetworkManager/Devices/2")}, false};
    }
    look(watch);
    ASSERT_EQ(events, std::vector<std::string>{"connect 8192"});

    // It hangs: answers come two seconds late.
    svc->LinkTimeoutMs = 300;
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->replyDelayMs = 2000;
    }
    QElapsedTimer took;
    took.start();
    watch.PollTick(); // asks, in vain
    // A watch that waited would wait the link timeout at the least.
    EXPECT_LT(took.elapsed(), svc->LinkTimeoutMs / 2) << "the watch waited for NetworkManager";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !svc->Answering(); }, 5000));
    for (int i = 0; i < 3; ++i) {
        watch.PollTick();
        EXPECT_FALSE(svc->ReadingLinks()) << "asked while it hangs";
    }
    EXPECT_TRUE(watch.Connected);
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->replyDelayMs = 0;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return svc->Answering(); }, 10000));
    look(watch);

    // It leaves the bus and comes back.
    ASSERT_TRUE(nm.service.leave());
    for (int i = 0; i < 3; ++i) look(watch);
    ASSERT_TRUE(nm.service.comeBack());
    look(watch);
    EXPECT_EQ(events, std::vector<std::string>{"connect 8192"}) << "one connection all along";
    EXPECT_TRUE(watch.Connected);

    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->active.erase(7);
    }
    look(watch);
    EXPECT_EQ(events.back(), "disconnect");
}

// NetworkManager lists two dial-up links at once but answers the properties of one of them late:
// the reading goes on with the other one (its watch is not held up), the late one is held back
// and taken once its answer has come, from the moment it was first listed, and a link whose
// properties stay unanswered past the bound is told once, however often it is read meanwhile.
TEST_F(NetworkManagerFixture, ALateLinkHoldsBackOnlyItselfAndKeepsTheMomentItWasListed) {
    test::FakeTimerSteps steps;
    collectFailures();
    svc->LinkTimeoutMs = 300;
    svc->LateLinkTellMs = 600;
    const QString late = test::FakeNetworkManager::activePath(8);
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->active[7] = {"Mobil", "gsm", 2, {QDBusObjectPath("/org/freedesktop/NetworkManager/Devices/2")}, false};
        nm.fake->active[8] = {"DSL", "pppoe", 2, {QDBusObjectPath("/org/freedesktop/NetworkManager/Devices/1")}, false};
        nm.fake->pathDelayMs[late] = 1500;
    }
    QElapsedTimer sinceListed;
    sinceListed.start();
    std::vector<RASConnEntry> links;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return svc->EnumConnections(links) && !links.empty(); }, 5000))
        << "the answered link waited for the late one";
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].Entry, "Mobil");
    EXPECT_TRUE(svc->Answering()) << "one late link is no silence of NetworkManager";

    // No more looks while the late answer is out: once it has come, the links hold the late one
    // at once, and the watch is told so; no further reading is needed for it.
    int changed = 0;
    {
        DialUpNotices notices;
        notices.Failed = [this](const std::string& text) { failures.push_back(text); };
        notices.LinksChanged = [&] { ++changed; };
        svc->SetNotices(notices);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed > 0; }, 5000)) << "the late answer was not told";
    ASSERT_TRUE(svc->EnumConnections(links));
    ASSERT_EQ(links.size(), 2u) << "the late answer waited for another reading";
    EXPECT_EQ(links[1].Entry, "DSL");
    const std::int64_t listedAgo = sinceListed.elapsed();
    EXPECT_GE(listedAgo, 1400) << "taken before its answer came";
    // Its start is the moment it was first listed, not the moment its answer came.
    const std::int64_t earlier = svc->FirstSeenEarlierMs(links[1].Handle);
    EXPECT_GE(earlier, 1300);
    EXPECT_LE(earlier, listedAgo);
    for (int i = 0; i < 3; ++i) {
        svc->EnumConnections(links);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !svc->ReadingLinks(); }, 5000));
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].rfind("NetworkManager antwortet nicht. ", 0), 0u) << failures[0];
}

// NetworkManager restarts during a connection: it leaves the bus and comes back with its active
// connections numbered anew. The same profile active again on the same device is the same link:
// the watch keeps it under its handle, and a hang-up reaches it at its new path. Anything else
// is the end of the link.
struct RestartCase {
    const char* name;
    // Brings NetworkManager back with what it runs after the restart.
    std::function<bool(test::NetworkManagerService&)> comeBack;
    const char* newPath; // where the link runs afterwards; null: it has ended
};
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class NetworkManagerRestart : public NetworkManagerFixture, public ::testing::WithParamInterface<RestartCase> {};

const QString kModem = QStringLiteral("/org/freedesktop/NetworkManager/Devices/2");
const QString kEthernet = QStringLiteral("/org/freedesktop/NetworkManager/Devices/1");

TEST_P(NetworkManagerRestart, TheSameConnectionAgainIsTheSameLink) {
    const RestartCase& c = GetParam();
    test::FakeTimerSteps steps;
    std::vector<std::string> events;
    TRASBase watch(svc.get());
    watchInto(watch, events);
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->active[7] = {"Mobil", "gsm", 2, {QDBusObjectPath(kModem)}, false};
    }
    look(watch);
    ASSERT_EQ(events, std::vector<std::string>{"connect 8192"});
    const std::uint32_t handle = watch.Handle;

    ASSERT_TRUE(nm.service.leave());
    for (int i = 0; i < 3; ++i) look(watch);
    const bool back = c.comeBack(nm.service);
    nm.service.comeBack(); // whatever the case did, the next test finds NetworkManager on the bus
    ASSERT_TRUE(back);
    look(watch);

    if (!c.newPath) {
        EXPECT_EQ(events, (std::vector<std::string>{"connect 8192", "disconnect"}));
        return;
    }
    EXPECT_EQ(events, std::vector<std::string>{"connect 8192"}) << "one connection all along";
    EXPECT_TRUE(watch.Connected);
    EXPECT_EQ(watch.Handle, handle);
    // The list names it under its handle, and every other link under a handle of its own.
    std::vector<RASConnEntry> links;
    ASSERT_TRUE(svc->EnumConnections(links));
    std::set<std::uint32_t> handles;
    for (const RASConnEntry& e : links) {
        EXPECT_TRUE(handles.insert(e.Handle).second) << "handle " << e.Handle << " twice";
        if (e.Entry == "Mobil") {
            EXPECT_EQ(e.Handle, handle);
        }
    }
    std::string entry, type, device;
    std::uint16_t state = 0;
    watch.GetConnectionInfo(entry, type, state, device);
    EXPECT_EQ(entry, "Mobil");
    EXPECT_EQ(device, "ttyUSB2");

    EXPECT_TRUE(svc->HangUp(handle));
    ASSERT_TRUE(callsReach(1));
    {
        QMutexLocker l(&nm.fake->lock);
        EXPECT_EQ(nm.fake->calls, QStringList{"Deactivate " + QString::fromUtf8(c.newPath)});
        for (auto it = nm.fake->active.begin(); it != nm.fake->active.end(); ++it)
            if (test::FakeNetworkManager::activePath(it->first) == QString::fromUtf8(c.newPath)) {
                nm.fake->active.erase(it);
                break;
            }
    }
    look(watch);
    EXPECT_EQ(events.back(), "disconnect");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkManagerRestart,
    ::testing::Values(
        RestartCase{"Renumbered", [](test::NetworkManagerService& s) { return s.comeBackRenumbered(); },
                    "/org/freedesktop/NetworkManager/ActiveConnection/3"},
        // Another dial-up connection starts at the number the link had before.
        RestartCase{"AnotherAtItsOldNumber",
                    [](test::NetworkManagerService& s) {
                        const bool back = s.comeBackRenumbered();
                        QMutexLocker l(&s.fake->lock);
                        s.fake->active[7] = {"DSL", "pppoe", 2, {QDBusObjectPath(kEthernet)}, false};
                        return back;
                    },
                    "/org/freedesktop/NetworkManager/ActiveConnection/3"},
        // Only the profile's name is the same: another profile of that name.
        RestartCase{"AnotherProfileOfTheSameName",
                    [](test::NetworkManagerService& s) {
                        const bool back = s.comeBackRenumbered();
                        QMutexLocker l(&s.fake->lock);
                        s.fake->active[3].uuid = QStringLiteral("uuid-anderes-Mobil");
                        return back;
                    },
                    nullptr},
        RestartCase{"TheSameProfileOnAnotherDevice",
                    [](test::NetworkManagerService& s) {
                        const bool back = s.comeBackRenumbered();
                        QMutexLocker l(&s.fake->lock);
                        s.fake->active[3].devices = {QDBusObjectPath(kEthernet)};
                        return back;
                    },
                    nullptr},
        // The link did not survive, and its old number names another connection now.
        RestartCase{"AnotherConnectionAtItsNumber",
                    [](test::NetworkManagerService& s) {
                        QMutexLocker l(&s.fake->lock);
                        s.fake->active.erase(7);
                        s.fake->active[7] = {"DSL", "pppoe", 2, {QDBusObjectPath(kEthernet)}, false};
                        l.unlock();
                        return s.comeBack();
                    },
                    nullptr},
        RestartCase{"NotBack",
                    [](test::NetworkManagerService& s) {
                        QMutexLocker l(&s.fake->lock);
                        s.fake->active.erase(7);
                        l.unlock();
                        return s.comeBack();
                    },
                    nullptr}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return info.param.name; });

// The same profile deactivated and activated again on the same device between two looks, while
// NetworkManager answered all along: the new active connection is another connection, not the
// one before renumbered (NetworkManager did not restart). The first ends, the second starts.
TEST_F(NetworkManagerFixture, TheSameProfileActivatedAgainIsAnotherConnection) {
    test::FakeTimerSteps steps;
    std::vector<std::string> events;
    TRASBase watch(svc.get());
    watchInto(watch, events);
    const test::FakeNetworkManager::Active mobil{"Mobil", "gsm", 2, {QDBusObjectPath(kModem)}, false};
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->active[7] = mobil;
    }
    look(watch);
    ASSERT_EQ(events, std::vector<std::string>{"connect 8192"});
    const std::uint32_t first = watch.Handle;
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->active.erase(7);
        nm.fake->active[8] = mobil;
    }
    look(watch);
    EXPECT_EQ(events, (std::vector<std::string>{"connect 8192", "disconnect"})) << "taken for the link before";
    look(watch);
    EXPECT_EQ(events, (std::vector<std::string>{"connect 8192", "disconnect", "connect 8192"}));
    EXPECT_NE(watch.Handle, first);
}

// NetworkManager goes during a link (it leaves the bus, or stops answering): the link's end is
// read from the system, where its interface was seen. Its interface gone is the end, at the next
// look; while it is there, or where it was never seen, the link goes on until NetworkManager
// answers again.
struct GoneCase {
    const char* name;
    bool hangs;        // NetworkManager stops answering (else it leaves the bus)
    bool seenInSystem; // the interface was in the system's folder while NetworkManager answered
};
void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class NetworkManagerGone : public NetworkManagerFixture, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(NetworkManagerGone, TheLinkEndsWhenItsInterfaceGoesFromTheSystem) {
    const GoneCase& c = GetParam();
    test::TempDirs dirs;
    const std::filesystem::path ppp0 = dirs.root / "net" / "ppp0";
    if (c.seenInSystem) std::filesystem::create_directories(ppp0);
    svc->NetFolder = (dirs.root / "net").string();
    svc->LinkTimeoutMs = 300;
    test::FakeTimerSteps steps;
    std::vector<std::string> events;
    TRASBase watch(svc.get());
    watchInto(watch, events);
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->devices[kModem].ipIface = QStringLiteral("ppp0");
        nm.fake->active[7] = {"Mobil", "gsm", 2, {QDBusObjectPath(kModem)}, false};
    }
    look(watch);
    ASSERT_EQ(events, std::vector<std::string>{"connect 8192"});

    if (c.hangs) {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->replyDelayMs = 2000;
    } else {
        ASSERT_TRUE(nm.service.leave());
    }
    struct Back {
        test::NetworkManagerOnPrivateBus& nm;
        ~Back() {
            {
                QMutexLocker l(&nm.fake->lock);
                nm.fake->replyDelayMs = 0;
            }
            nm.service.comeBack();
        }
    } back{nm};
    watch.PollTick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !svc->ReadingLinks(); }, 5000));
    for (int i = 0; i < 2; ++i) look(watch);
    EXPECT_EQ(events, std::vector<std::string>{"connect 8192"}) << "ended while its interface is there";

    std::filesystem::remove_all(ppp0); // the link ends
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->active.erase(7);
    }
    look(watch);
    if (c.seenInSystem)
        EXPECT_EQ(events, (std::vector<std::string>{"connect 8192", "disconnect"}));
    else
        EXPECT_EQ(events, std::vector<std::string>{"connect 8192"}) << "nothing in the system says it ended";
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkManagerGone,
                         ::testing::Values(GoneCase{"LeavesTheBus", false, true}, GoneCase{"StopsAnswering", true, true},
                                           GoneCase{"InterfaceNeverSeen", false, false}),
                         [](const ::testing::TestParamInfo<GoneCase>& info) { return info.param.name; });

// NetworkManager restarts as a new process (another name on the bus) that lists its links only
// a moment after it answers: a link it does not list yet is held for a later look, so one
// connection stays one; a link it never lists again ends at a look once the hold is over.
struct NewProcessCase {
    const char* name;
    bool listedAgain;
};
void PrintTo(const NewProcessCase& c, std::ostream* os) { *os << c.name; }

class NetworkManagerNewProcess : public NetworkManagerFixture,
                                 public ::testing::WithParamInterface<NewProcessCase> {};

TEST_P(NetworkManagerNewProcess, ALinkNotListedYetIsHeldForALaterLook) {
    const NewProcessCase& c = GetParam();
    test::FakeTimerSteps steps;
    std::vector<std::string> events;
    TRASBase watch(svc.get());
    watchInto(watch, events);
    svc->RestartHoldMs = 300;
    test::FakeNetworkManager::Active link{"Mobil", "gsm", 2, {QDBusObjectPath(kModem)}, false};
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->active[7] = link;
    }
    look(watch);
    ASSERT_EQ(events, std::vector<std::string>{"connect 8192"});
    const std::uint32_t handle = watch.Handle;

    ASSERT_TRUE(nm.service.leave());
    look(watch);
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->active.clear(); // the new process lists nothing yet
    }
    ASSERT_TRUE(nm.service.comeBackAsNewProcess());
    look(watch);
    EXPECT_EQ(events, std::vector<std::string>{"connect 8192"}) << "ended at the new process's first answer";

    if (c.listedAgain) {
        {
            QMutexLocker l(&nm.fake->lock);
            nm.fake->active[1] = link; // listed again, numbered anew
        }
        look(watch);
        EXPECT_EQ(events, std::vector<std::string>{"connect 8192"}) << "one connection all along";
        EXPECT_EQ(watch.Handle, handle);
        return;
    }
    // Looks go on until the hold is over: then the link has ended.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            look(watch);
            return events.size() == 2;
        },
        5000));
    EXPECT_EQ(events, (std::vector<std::string>{"connect 8192", "disconnect"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkManagerNewProcess,
                         ::testing::Values(NewProcessCase{"ListedAgain", true}, NewProcessCase{"NeverListed", false}),
                         [](const ::testing::TestParamInfo<NewProcessCase>& info) { return info.param.name; });

// A link whose profile was made moments before, so that the list of profiles does not have it
// yet (NetworkManager's notice of it was lost): its profile is read before the link is listed,
// so the link's entry has its number, as at every later start.
TEST_F(NetworkManagerFixture, ALinkOfAProfileNotReadYetIsListedWithItsProfile) {
    test::FakeTimerSteps steps;
    std::vector<std::string> events;
    TRASBase watch(svc.get());
    watchInto(watch, events);
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->settings[9] = DialUpProfile("T-DSL", "gsm", "*99#");
        nm.fake->active[8] = {"T-DSL", "gsm", 2, {QDBusObjectPath(kModem)}, false};
    }
    look(watch);
    ASSERT_EQ(events, std::vector<std::string>{"connect 8192"});
    TRAS ras(svc.get(), nullptr, nullptr);
    EXPECT_EQ(ras.EntryPhoneNumber("T-DSL"), "*99#");
}

// NetworkManager says when its profiles change: the list follows its notices (a profile made,
// changed and removed by another program) without anybody asking; nothing else reads them
// again, no secret is read for the list, and the version counts only a change.
TEST_F(NetworkManagerFixture, TheProfilesFollowNetworkManagersNotices) {
    int told = 0;
    DialUpNotices notices;
    notices.EntriesChanged = [&] { ++told; };
    svc->SetNotices(notices);
    auto asked = [&](const char* method) {
        QMutexLocker l(&nm.fake->lock);
        return nm.fake->asked[QString::fromLatin1(method)];
    };
    const int listed = asked("ListConnections"), read = asked("GetSettings");
    const std::uint64_t version = svc->EntriesVersion();
    test::FakeTimerSteps steps;
    std::vector<std::string> events;
    TRASBase watch(svc.get());
    watchInto(watch, events);
    for (int i = 0; i < 3; ++i) look(watch);
    EXPECT_EQ(asked("ListConnections"), listed);
    EXPECT_EQ(asked("GetSettings"), read);
    EXPECT_EQ(asked("GetSecrets"), 0);
    EXPECT_EQ(svc->EntriesVersion(), version);
    EXPECT_EQ(told, 0);

    auto tell = [&](int n, const char* what) {
        test::FakeNetworkManager::announce(nm.service.fakeConn, n, what);
    };
    auto entries = [&] {
        std::vector<std::string> names;
        svc->EnumEntries(names);
        return names;
    };
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->settings[9] = DialUpProfile("Neu", "gsm", "*99#");
    }
    tell(9, "NewConnection");
    EXPECT_TRUE(QTest::qWaitFor([&] { return entries() == std::vector<std::string>{"Mobil", "DSL", "Neu"}; }, 5000));
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->settings[9]["connection"]["id"] = "Umbenannt";
    }
    tell(9, "Updated");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return entries() == std::vector<std::string>{"Mobil", "DSL", "Umbenannt"}; }, 5000));
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->settings.erase(9);
    }
    tell(9, "ConnectionRemoved");
    EXPECT_TRUE(QTest::qWaitFor([&] { return entries() == std::vector<std::string>{"Mobil", "DSL"}; }, 5000));
    EXPECT_EQ(told, 3);
    EXPECT_EQ(svc->EntriesVersion(), version + 3);
    EXPECT_EQ(asked("ListConnections"), listed);
    EXPECT_EQ(asked("GetSecrets"), 0);
}

// A new entry renamed or deleted before NetworkManager answered its add: the list shows it at
// once, nothing goes to a profile without a path, and the add's answer honours it.
struct WhileAdded {
    const char* name;
    std::function<bool(TNetworkManagerDialUp&)> act;
    std::vector<std::string> entries; // as the list shows them at once and afterwards
    QString nameThere;                // the profile's name at NetworkManager in the end; empty: none
};
void PrintTo(const WhileAdded& c, std::ostream* os) { *os << c.name; }

class NetworkManagerWhileAdded : public NetworkManagerFixture, public ::testing::WithParamInterface<WhileAdded> {};

TEST_P(NetworkManagerWhileAdded, TheAnswerOfTheAddHonoursIt) {
    const WhileAdded& c = GetParam();
    collectFailures();
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->methodDelayMs["AddConnection"] = 300;
    }
    ASSERT_TRUE(svc->CreateEntry("Neu", "0190", "ttyUSB2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().contains("Add 100"); }, 5000)) << "never sent";
    ASSERT_TRUE(c.act(*svc));
    std::vector<std::string> names;
    ASSERT_TRUE(svc->EnumEntries(names));
    EXPECT_EQ(names, c.entries);
    auto there = [&] {
        QMutexLocker l(&nm.fake->lock);
        const auto it = nm.fake->settings.find(100);
        return it == nm.fake->settings.end() ? QString() : it->second["connection"]["id"].toString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !svc->Pending() && there() == c.nameThere; }, 5000)) << there().toStdString();
    EXPECT_TRUE(failures.empty()) << failures.front();
    ASSERT_TRUE(svc->EnumEntries(names));
    EXPECT_EQ(names, c.entries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkManagerWhileAdded,
    ::testing::Values(WhileAdded{"Renamed", [](TNetworkManagerDialUp& s) { return s.RenameEntry("Neu", "Umbenannt"); },
                                 {"Mobil", "DSL", "Umbenannt"}, "Umbenannt"},
                      WhileAdded{"Deleted", [](TNetworkManagerDialUp& s) { return s.DeleteEntry("Neu"); },
                                 {"Mobil", "DSL"}, QString()}),
    [](const ::testing::TestParamInfo<WhileAdded>& info) { return info.param.name; });

// The profiles are read without their secrets; the log-on data of an entry are read when asked
// for, and of that entry only (NetworkManager may ask the user's keyring for them).
TEST_F(NetworkManagerFixture, PhonebookReadsDialUpProfiles) {
    TRAS ras(svc.get(), nullptr, nullptr);
    EXPECT_EQ(ras.EntryNames(), (std::vector<std::string>{"Mobil", "DSL"}));
    EXPECT_EQ(ras.EntryPhoneNumbers(), (std::vector<std::string>{"*99#", "DSL"}));
    EXPECT_EQ(ras.EntryNameOfNumber("*99#"), "Mobil");
    auto secretsAsked = [&] {
        QMutexLocker l(&nm.fake->lock);
        return nm.fake->asked["GetSecrets"];
    };
    EXPECT_EQ(secretsAsked(), 0) << "secrets read with the list";
    std::string number, cb, user, pw, dom;
    bool saved = false;
    bool read = false;
    ras.ReadEntryCredentials("Mobil", [&](bool ok) { read = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return read; }, 5000));
    EXPECT_EQ(secretsAsked(), 1);
    ASSERT_TRUE(ras.GetEntryCredentials("Mobil", number, cb, user, pw, dom, saved));
    EXPECT_EQ(user, "eplus");
    EXPECT_EQ(pw, "gprs");
    EXPECT_TRUE(saved);
    EXPECT_EQ(number, "*99#"); // not a whole number: the entry's number stands in
}

TEST_F(NetworkManagerFixture, CredentialsAndRenameGoThroughUpdateKeepingEverythingElse) {
    test::ScriptedMessages messages;
    test::FakeDialUpUi ui;
    TRAS ras(svc.get(), &messages, &ui);
    std::vector<bool> stored;
    ASSERT_TRUE(ras.SetEntryCredentials("Mobil", "neu", "geheim2", [&](bool ok) { stored.push_back(ok); }));
    ui.inputAnswer = "Handy";
    ASSERT_TRUE(ras.RenameEntry(0));
    EXPECT_EQ(ras.EntryNames(), (std::vector<std::string>{"Handy", "DSL"})) << "the list shows it at once";
    ASSERT_TRUE(callsReach(2));
    QMutexLocker l(&nm.fake->lock);
    EXPECT_EQ(nm.fake->calls, (QStringList{"Update 2", "Update 2"}));
    EXPECT_EQ(nm.fake->settings[2]["connection"]["id"].toString(), "Handy");
    EXPECT_EQ(nm.fake->settings[2]["gsm"]["username"].toString(), "neu");
    EXPECT_EQ(nm.fake->secrets[2]["gsm"]["password"].toString(), "geheim2"); // kept through the rename
    EXPECT_EQ(nm.fake->updatedAddressesSignature, "aau");
    l.unlock();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored == std::vector<bool>{true}; }, 5000));
}

TEST_F(NetworkManagerFixture, DeleteCreateDialAndTheEditor) {
    test::ScriptedMessages messages;
    test::FakeDialUpUi ui;
    TRAS ras(svc.get(), &messages, &ui);
    messages.expect("Möchten Sie die Verbindung \"DSL\" wirklich löschen?", mrYes);
    EXPECT_TRUE(ras.DeleteEntry(1));
    ras.ReadEntries();
    EXPECT_EQ(ras.EntryNames(), std::vector<std::string>{"Mobil"});

    ui.deviceAnswer = DialUpDeviceChoice{"ttyUSB2", ""};
    std::string name = "Call.by/Call";
    ASSERT_TRUE(ras.CreateProviderEntry(name, "01019", "anonymer", "surfer"));
    EXPECT_EQ(ui.devicesShown, (std::vector<std::string>{"eth0", "ttyUSB2"}));
    EXPECT_TRUE(ras.Dial("Mobil"));
    ASSERT_TRUE(callsReach(3)) << "the delete, the new entry and the dial";
    EXPECT_TRUE(ras.NewEntry());
    EXPECT_TRUE(ras.EditEntry(0));
    EXPECT_EQ(launcher.started, (std::vector<std::string>{"/usr/bin/nm-connection-editor --create",
                                                          "/usr/bin/nm-connection-editor --edit=uuid-Mobil"}));
    editor.clear();
    EXPECT_FALSE(ras.NewEntry());
    for (const std::string& line : launcher.started) EXPECT_EQ(line.find("surfer"), std::string::npos) << line;
    QMutexLocker l(&nm.fake->lock);
    EXPECT_TRUE(nm.fake->calls.contains("Delete 3"));
    EXPECT_TRUE(nm.fake->calls.contains("Activate /org/freedesktop/NetworkManager/Settings/2"));
    const auto& created = nm.fake->settings[100];
    EXPECT_EQ(created["connection"]["id"].toString(), "CallbyCall");
    EXPECT_EQ(created["connection"]["type"].toString(), "gsm");
    EXPECT_EQ(created["gsm"]["number"].toString(), "01019");
    EXPECT_EQ(created["gsm"]["username"].toString(), "anonymer");
    EXPECT_EQ(nm.fake->secrets[100]["gsm"]["password"].toString(), "surfer");
}

// NetworkManager hangs: the phonebook answers at once from what was read and asks it nothing;
// a command goes out without waiting, cannot be started twice while its answer is pending, and
// ends with its German failure message once its deadline has passed. While NetworkManager stays
// silent the next command fails at once without being sent.
TEST_F(NetworkManagerFixture, WhileItHangsThePhonebookAnswersAtOnceAndACommandEndsWithAMessage) {
    std::vector<bool> busy;
    collectFailures([&](bool b) { busy.push_back(b); });
    svc->TimeoutMs = 300;
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->replyDelayMs = -1; // never answers
    }
    const int before = nm.fake->handled.load();
    QElapsedTimer took;
    took.start();
    TRAS ras(svc.get(), nullptr, nullptr);
    bool read = false;
    ras.ReadEntryCredentials("Mobil", [&](bool ok) { read = ok; }); // asked once, in vain
    EXPECT_EQ(ras.EntryNames(), (std::vector<std::string>{"Mobil", "DSL"}));
    EXPECT_EQ(ras.EntryNameOfNumber("*99#"), "Mobil");
    EXPECT_TRUE(ras.EntriesComplete());
    std::string number, cb, user, pw, dom;
    bool saved = false;
    ASSERT_TRUE(ras.GetEntryCredentials("Mobil", number, cb, user, pw, dom, saved));
    EXPECT_EQ(user, "eplus");
    EXPECT_FALSE(saved) << "the password was not read";
    EXPECT_FALSE(read);
    EXPECT_LE(nm.fake->handled.load(), before + 1) << "the phonebook asked NetworkManager";

    EXPECT_TRUE(svc->Dial("Mobil"));
    EXPECT_FALSE(svc->Dial("Mobil")) << "a dial whose answer is pending was started again";
    EXPECT_TRUE(svc->Pending());
    // A window that waited for one of these questions would wait the timeout at the least.
    EXPECT_LT(took.elapsed(), svc->TimeoutMs / 2) << "the window waited for NetworkManager";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.empty(); }, 5000)) << "no failure message";
    EXPECT_EQ(failures[0], "Die Verbindung \"Mobil\" konnte nicht gewählt werden: NetworkManager antwortet nicht.");
    EXPECT_FALSE(svc->Pending());
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_FALSE(svc->Answering());

    EXPECT_TRUE(svc->DeleteEntry("DSL"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures.size() == 2; }, 5000)) << "no failure message";
    EXPECT_EQ(failures[1], "Die Verbindung \"DSL\" konnte nicht gelöscht werden: NetworkManager antwortet nicht.");
    EXPECT_FALSE(calls().contains("Delete 3")) << "sent to a service known to be silent";
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->replyDelayMs = 0;
    }
    // Once it answers again its list is read anew: the entry it still has is back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return svc->Answering(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ras.EntryNames() == std::vector<std::string>{"Mobil", "DSL"}; }, 5000));
}

// NetworkManager refuses a command: its German failure message carries NetworkManager's reason,
// and the entry list shows what NetworkManager has, not what the command would have made.
struct RefusedCommand {
    const char* name;
    const char* method; // the method NetworkManager refuses
    std::function<bool(TNetworkManagerDialUp&)> run;
    const char* message;
};
void PrintTo(const RefusedCommand& c, std::ostream* os) { *os << c.name; }

class NetworkManagerRefuses : public NetworkManagerFixture, public ::testing::WithParamInterface<RefusedCommand> {};

TEST_P(NetworkManagerRefuses, TheFailureIsToldAndTheListStaysAsNetworkManagerHasIt) {
    const RefusedCommand& c = GetParam();
    collectFailures();
    {
        QMutexLocker l(&nm.fake->lock);
        nm.fake->methodErrors[c.method] = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection.PermissionDenied");
    }
    ASSERT_TRUE(c.run(*svc));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.empty(); }, 5000)) << "no failure message";
    EXPECT_EQ(failures, std::vector<std::string>{c.message});
    std::vector<std::string> names;
    RASDialParams params;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return svc->EnumEntries(names) && names == std::vector<std::string>{"Mobil", "DSL"} &&
                   svc->GetEntryDialParams("Mobil", params) && params.UserName == "eplus";
        },
        5000))
        << "the list keeps what was refused";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, NetworkManagerRefuses,
    ::testing::Values(
        RefusedCommand{"Dial", "ActivateConnection", [](TNetworkManagerDialUp& s) { return s.Dial("Mobil"); },
                       "Die Verbindung \"Mobil\" konnte nicht gewählt werden: NetworkManager meldet: Not allowed"},
        RefusedCommand{"Rename", "Update", [](TNetworkManagerDialUp& s) { return s.RenameEntry("Mobil", "Handy"); },
                       "Die Verbindung \"Mobil\" konnte nicht umbenannt werden: NetworkManager meldet: Not allowed"},
        RefusedCommand{"LogOnData", "Update",
                       [](TNetworkManagerDialUp& s) { return s.SetEntryDialParams("Mobil", "neu", "geheim"); },
                       "Konnte Einstellungen nicht festlegen, wahrscheinlich fehlen Ihnen die erforderlichen Rechte! "
                       "NetworkManager meldet: Not allowed"},
        RefusedCommand{"Delete", "Delete", [](TNetworkManagerDialUp& s) { return s.DeleteEntry("DSL"); },
                       "Die Verbindung \"DSL\" konnte nicht gelöscht werden: NetworkManager meldet: Not allowed"},
        RefusedCommand{"Create", "AddConnection",
                       [](TNetworkManagerDialUp& s) { return s.CreateEntry("Neu", "0190", "ttyUSB2"); },
                       "Die Verbindung \"Neu\" konnte nicht angelegt werden: NetworkManager meldet: Not allowed"}),
    [](const ::testing::TestParamInfo<RefusedCommand>& info) { return info.param.name; });

TEST(NetworkManagerAbsent, NotUsableWithoutTheService) {
    test::TempDirs dirs;
    test::coreApp();
    test::PrivateBus bus(dirs.root);
    ASSERT_FALSE(bus.address.isEmpty());
    TNetworkManagerDialUp svc(QDBusConnection::connectToBus(bus.address, "kalmora-empty-bus"), nullptr);
    svc.TimeoutMs = 2000;
    bool known = false;
    svc.SetNotices({{}, {}, [&] { known = true; }, {}});
    // Not usable before it answered, and not after the bus said that nobody has its name.
    EXPECT_FALSE(svc.Usable());
    ASSERT_TRUE(QTest::qWaitFor([&] { return known; }, 5000)) << "the question whether it answers never came back";
    EXPECT_FALSE(svc.Usable());
    std::vector<RASConnEntry> links;
    EXPECT_FALSE(svc.EnumConnections(links));

    // Without NetworkManager the pppd links serve; without those either, nothing does (until
    // NetworkManager comes on the bus).
    PppdRoots roots;
    roots.net = (dirs.root / "net").string();
    roots.peers = (dirs.root / "peers").string();
    auto none = OpenDialUp(QDBusConnection::connectToBus(bus.address, "kalmora-empty-bus"), roots, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->Current(), nullptr);
    EXPECT_FALSE(none->Usable());
    none.reset();
    std::filesystem::create_directories(roots.net);
    auto pppd = OpenDialUp(QDBusConnection::connectToBus(bus.address, "kalmora-empty-bus"), roots, nullptr);
    ASSERT_NE(pppd, nullptr);
    EXPECT_EQ(pppd->Name(), "pppd");
    QDBusConnection::disconnectFromBus("kalmora-empty-bus");
}

TEST_F(NetworkManagerFixture, NetworkManagerIsTakenWhenItAnswers) {
    auto chosen = OpenDialUp(nm.client(), PppdRoots{}, nullptr);
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chosen->Name() == "NetworkManager"; }, 5000)) << chosen->Name();
}

} // namespace
} // namespace kalmora
