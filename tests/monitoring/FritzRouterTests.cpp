// FRITZ!web DSL (dBase event file and the poll against a fake connection object) and the router
// program's shared-memory block.

#include <gtest/gtest.h>

#include <QFile>
#include <QSharedMemory>
#include <QUuid>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include "MemoFakes.h"
#include "monitoring/DBaseTable.h"
#include "monitoring/TCAPIRASMonitor.h"
#include "settings/TIniEntries.h"
#include "monitoring/TAVMFRITZDSL.h"
#include "monitoring/TNetzvogtClass.h"
#include "monitoring/Wininet.h"
#include "platform/qt/QtText.h"
#include "support/FakeTimerSteps.h"
#include "support/PrivateBus.h"
#include "support/TempDirs.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

namespace kalmora {
namespace {

// A dBase III table with the fields NR (N, 4) and MELDUNG (C, 60); `declared` overrides the
// record count in the header.
std::string makeDbf(const std::vector<std::string>& messages, long declared = -1) {
    // The header is 32 bytes, two descriptors of 32 and the end mark: 97. A record is the deletion
    // mark, 4 and 60 bytes: 65. These have to follow the fields put together below.
    const std::uint16_t headerLen = 32 + 2 * 32 + 1, recordLen = 1 + 4 + 60;
    std::string h(32, '\0');
    h[0] = 0x03;
    const std::uint32_t count = declared < 0 ? messages.size() : static_cast<std::uint32_t>(declared);
    // The lowest byte comes first: 1000000 is 0x0F4240 and is written as 40 42 0F 00.
    for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    h[8] = static_cast<char>(headerLen & 0xFF);
    h[9] = static_cast<char>(headerLen >> 8);
    h[10] = static_cast<char>(recordLen & 0xFF);
    h[11] = static_cast<char>(recordLen >> 8);
    // A descriptor is 32 bytes, zero where nothing is set: the name from byte 0, the type at 11,
    // the length at 16. A name of more than 11 characters would run into the type.
    auto field = [](const char* name, char type, int len) {
        std::string d(32, '\0');
        std::copy(name, name + std::strlen(name), d.begin());
        d[11] = type;
        d[16] = static_cast<char>(len);
        return d;
    };
    std::string out = h + field("NR", 'N', 4) + field("MELDUNG", 'C', 60) + "\x0D";
    int nr = 1;
    for (const std::string& m : messages) {
        // The blank is the deletion mark of a record that is not deleted.
        std::string rec = " ";
        std::string n = std::to_string(nr++);
        // Numbers are set to the right, "   1" for the first. The width of 4 holds up to 9999
        // records; beyond that the subtraction would wrap around.
        rec += std::string(4 - n.size(), ' ') + n;
        // Fields have a fixed width, so a longer text is cut to 60 bytes and a shorter one filled
        // with blanks; otherwise the records after it would be out of place.
        std::string text = m.substr(0, 60);
        rec += text + std::string(60 - text.size(), ' ');
        out += rec;
    }
    out += "\x1A";
    return out;
}

struct Fritz : ::testing::Test {
    test::TempDirs dirs;
    std::filesystem::path file() const { return dirs.data / "FRITZ!" / "FRIDSLEV.DBF"; }
    void SetUp() override { std::filesystem::create_directories(file().parent_path()); }
    // The stream is a temporary: it replaces the old content and is closed at the end of the
    // statement, so the next Open finds the whole file.
    void write(const std::string& bytes) { std::ofstream(file(), std::ios::binary) << bytes; }
};

TEST_F(Fritz, DBaseReaderTakesTheLastRecordWithinTheFile) {
    DBaseTable t;
    EXPECT_FALSE(t.Open(file())); // missing
    write(makeDbf({}));
    ASSERT_TRUE(t.Open(file()));
    EXPECT_EQ(t.RecordCount(), 0u);
    // An empty table opens, but it has no last record, so the result is empty and not a blank
    // text.
    EXPECT_FALSE(t.LastRecordText("MELDUNG"));

    write(makeDbf({"Verbindung zu 'Arcor' wurde aufgebaut"}));
    ASSERT_TRUE(t.Open(file()));
    // The field is found in any case of its name, and the blanks that fill it up at the end are
    // gone. Leading blanks stay, as the "   1" of NR below shows.
    EXPECT_EQ(t.LastRecordText("meldung"), "Verbindung zu 'Arcor' wurde aufgebaut");

    // The literal is split after \xdf because the e that follows is a hex digit and would become
    // part of the escape.
    write(makeDbf({"eins", "zwei", "Gr\xfc\xdf" "e aus M\xfcnchen"})); // Windows-1252 umlauts
    ASSERT_TRUE(t.Open(file()));
    EXPECT_EQ(t.RecordCount(), 3u);
    EXPECT_EQ(t.LastRecordText("MELDUNG"), "Grüße aus München");
    EXPECT_EQ(t.FieldText(0, "NR"), "   1");
    EXPECT_FALSE(t.FieldText(0, "FEHLT"));

    // A count beyond the file: bounded by what is there.
    write(makeDbf({"eins", "zwei"}, 1000000));
    ASSERT_TRUE(t.Open(file()));
    // Behind the 97 bytes of the header are 2 * 65 + 1 = 131 bytes, room for two whole records,
    // whatever the header claims.
    EXPECT_EQ(t.RecordCount(), 2u);
    EXPECT_EQ(t.LastRecordText("MELDUNG"), "zwei");

    // Damaged headers.
    std::string bad = makeDbf({"eins"});
    // This gives a header length of 16, less than the 32 bytes of its fixed part alone.
    bad[8] = '\x10'; // header shorter than its descriptors
    bad[9] = '\0';
    write(bad);
    EXPECT_FALSE(t.Open(file()));
    // Here the file ends at 20 bytes, within the fixed part of the header.
    write(bad.substr(0, 20));
    EXPECT_FALSE(t.Open(file()));
}

TEST(FritzEvent, PeerRule) {
    EXPECT_EQ(FritzPeerOfEvent("Verbindung zu 'T-Online' wurde aufgebaut."), "T-Online");
    // The name reaches to the last quote before "aufgebaut" and not to the next one, so quotes
    // within it are kept.
    EXPECT_EQ(FritzPeerOfEvent("Verbindung zu 'A' über 'B' aufgebaut"), "A' über 'B");
    EXPECT_FALSE(FritzPeerOfEvent("Verbindung zu 'T-Online' wurde getrennt."));
    EXPECT_FALSE(FritzPeerOfEvent("Verbindung aufgebaut"));
    // "aufgebaut" has to come after the name; in front of it, it does not count.
    EXPECT_FALSE(FritzPeerOfEvent("aufgebaut: Verbindung zu 'X'"));
}

struct FakeIP : IIPConnection {
    bool installed = true;
    int state = 0, online = 0, reconnects = 0;
    bool Create() override { return installed; }
    void Reconnect() override { ++reconnects; }
    void Refresh() override {}
    int State() override { return state; }
    int Online() override { return online; }
    std::string Name() override { return "DSL"; }
    double ConnectedSince() override { return 45000.5; }
    std::string IP() override { return "10.0.0.7"; }
    std::string DNS1() override { return "10.0.0.1"; }
    std::string DNS2() override { return "10.0.0.2"; }
};

struct FritzPoll : Fritz {
    test::FakeTimerSteps steps;
    // Owned by the monitor from SetUp on. The plain pointer stays so that tests can change the
    // state between polls, and it is valid as long as `fritz` lives.
    FakeIP* ip = new FakeIP;
    std::unique_ptr<TAVMFRITZDSL> fritz;
    std::vector<std::string> events;
    void SetUp() override {
        Fritz::SetUp();
        test::coreApp();
        // The program's own idea of where the event file is has to lead into the test's
        // directories, to the very file the tests write.
        EXPECT_EQ(FritzEventFile(), file());
        fritz = std::make_unique<TAVMFRITZDSL>(std::unique_ptr<IIPConnection>(ip), file());
        fritz->OnConnect = [this](const std::string& n, const std::string& a, const std::string& d1,
                                  const std::string& d2) { events.push_back("connect " + n + " " + a + " " + d1 + " " + d2); };
        fritz->OnDisconnect = [this] { events.push_back("disconnect"); };
    }
};

TEST_F(FritzPoll, NotInstalledIsNotUsable) {
    TAVMFRITZDSL none(std::make_unique<NoIPConnection>(), file());
    EXPECT_FALSE(none.Usable());
    // Switching on a monitor that is not usable has no effect, and Active() stays false.
    none.SetActive(true);
    EXPECT_FALSE(none.Active());
}

TEST_F(FritzPoll, MissingEventFileHoldsTheConnectionWithoutReportingIt) {
    ASSERT_TRUE(fritz->Usable());
    fritz->SetActive(true);
    ip->state = 1;
    ip->online = 1;
    steps.advance(1000);
    // State 1 and online 1 make a connection, but with no event to take the peer from OnConnect is
    // not called. The end is reported all the same, so a handler of OnDisconnect must cope with an
    // end whose start it never heard of.
    EXPECT_TRUE(fritz->Connected);
    EXPECT_TRUE(events.empty());
    ip->state = 0;
    steps.advance(1000);
    EXPECT_EQ(events, std::vector<std::string>{"disconnect"});
    // The end of a connection also calls Reconnect on the connection object, and the timer runs on
    // to find the next one.
    EXPECT_EQ(ip->reconnects, 1);
    EXPECT_TRUE(fritz->Timer().GetEnabled());
}

TEST_F(FritzPoll, PeerOfTheLastEventNamesTheConnection) {
    write(makeDbf({"alt", "Verbindung zu 'Arcor' wurde aufgebaut"}));
    fritz->SetActive(true);
    ip->state = 2; // in between: nothing
    steps.advance(1000);
    EXPECT_FALSE(fritz->Connected);
    ip->state = 1;
    ip->online = 1;
    steps.advance(1000);
    ASSERT_EQ(events.size(), 1u);
    // "Arcor" comes from the last record of the event file and "DSL" from the connection object's
    // Name(); the older record "alt" plays no part.
    EXPECT_EQ(events[0], "connect Arcor über DSL 10.0.0.7 10.0.0.1 10.0.0.2");
    EXPECT_EQ(fritz->ConnectionName(), "Arcor über DSL");
    EXPECT_FALSE(fritz->ConnectedSinceText.empty());
    // Online falls away while the state stays 1: the end.
    ip->online = 0;
    steps.advance(1000);
    EXPECT_EQ(events.back(), "disconnect");
}

TEST_F(FritzPoll, EventWithoutAufgebautReportsNothingAndStoppingEndsTheConnection) {
    write(makeDbf({"Verbindung zu 'Arcor' wurde getrennt"}));
    fritz->SetActive(true);
    ip->state = 1;
    ip->online = 1;
    steps.advance(1000);
    EXPECT_TRUE(events.empty());
    // Without a peer the name is that of the connection object alone.
    EXPECT_EQ(fritz->ConnectionName(), "DSL");
    fritz->SetActive(false);
    // No timer step is needed: switching off reports the end within the call, even for a
    // connection that was never reported.
    EXPECT_EQ(events, std::vector<std::string>{"disconnect"});
    EXPECT_FALSE(fritz->Timer().GetEnabled());
}

// ---- router ----------------------------------------------------------------------------

std::string uniqueKey(const char* what) {
    // Shared memory is visible to the whole machine, so fixed keys would let two test runs, or a
    // run and a router program, meet in one block.
    return std::string("kalmora-test-") + what + "-" + fromQ(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// Plays the router program with `block` while `router` reads under the same key. The keys have to
// be declared before `block`, which is built from one of them.
struct Router : ::testing::Test {
    test::FakeTimerSteps steps;
    std::string stateKey = uniqueKey("state"), presenceKey = uniqueKey("present");
    QSharedMemory block{toQ(stateKey)};
    std::unique_ptr<TNetzvogtClass> router;
    std::vector<std::string> events;
    void SetUp() override {
        test::coreApp();
        router = std::make_unique<TNetzvogtClass>(stateKey, presenceKey);
        router->OnConnect = [this] { events.push_back("connect " + router->Address()); };
        router->OnDisconnect = [this] { events.push_back("disconnect"); };
    }
    // Writes the block as the router program would: byte 0 online, byte 1 the length of the
    // address, bytes 2 to 14 the address, from byte 15 up to 260 bytes of name. `count` sets a
    // length that does not fit the address.
    void publish(bool online, std::vector<unsigned char> address, const std::string& name, int count = -1,
                 int size = kRouterBlockSize) {
        // Later calls write into the same memory, so the router sees the change at its next poll.
        // After a detach the block is made anew.
        if (!block.isAttached()) {
            ASSERT_TRUE(block.create(size)) << fromQ(block.errorString());
        }
        auto* d = static_cast<unsigned char*>(block.data());
        // Clears what an earlier, longer name left behind; the zeros are also what ends the name,
        // since no terminator is written.
        std::fill(d, d + block.size(), 0);
        d[0] = online ? 1 : 0;
        d[1] = static_cast<unsigned char>(count < 0 ? static_cast<int>(address.size()) : count);
        for (std::size_t i = 0; i < address.size() && 2 + i < 15; ++i) d[2 + i] = address[i];
        std::copy(name.begin(), name.begin() + std::min<std::size_t>(name.size(), 260), d + 15);
    }
};

TEST_F(Router, PresenceIsProbedWithoutCreating) {
    EXPECT_FALSE(router->IsPresent());
    // A probe that created the marker to look for it would find it the second time.
    EXPECT_FALSE(router->IsPresent()); // the probe left nothing behind
    QSharedMemory marker(toQ(presenceKey));
    ASSERT_TRUE(marker.create(1));
    EXPECT_TRUE(router->IsPresent());
}

TEST_F(Router, OnlineOfflineAddressAndName) {
    publish(true, {192, 168, 1, 20}, "DSL-Provider");
    router->SetActive(true); // polls at once
    EXPECT_EQ(events, std::vector<std::string>{"connect 192.168.1.20"});
    EXPECT_EQ(router->ConnectionName(), "DSL-Provider");
    // The name is taken over at every poll, the address only at the start.
    publish(true, {10, 0, 0, 1}, "Neuer Name");
    // One step of 5000 ms is enough for a poll. The connection was never down in between, so the
    // new address is not taken over and no second connect is reported.
    steps.advance(5000);
    EXPECT_EQ(router->ConnectionName(), "Neuer Name");
    EXPECT_EQ(router->Address(), "192.168.1.20");
    EXPECT_EQ(events.size(), 1u);
    // Online with no address counts as offline.
    publish(true, {}, "x");
    steps.advance(5000);
    EXPECT_EQ(events.back(), "disconnect");
    publish(true, {1, 2, 3, 4}, "x");
    steps.advance(5000);
    EXPECT_EQ(events.back(), "connect 1.2.3.4");
    // Stopping while online reports the end at once; the block gone counts as offline.
    router->SetActive(false);
    EXPECT_EQ(events.back(), "disconnect");
    // Switching on again starts afresh: the block still says online, so the connection is reported
    // a second time.
    router->SetActive(true);
    EXPECT_EQ(events.back(), "connect 1.2.3.4");
    block.detach();
    steps.advance(5000);
    EXPECT_EQ(events.back(), "disconnect");
}

// Gives a block of this process to another user, as if that user had made it; false when this
// process may not (only the superuser can).
bool GiveBlockAway(const QSharedMemory& block) {
    // Finds the segment the way Qt makes its System V key, by ftok on the file of the native key
    // with the letter Q. This has to match Qt's own way, or the segment is not found and the
    // function returns false.
    const key_t key = ::ftok(QFile::encodeName(block.nativeKey()).constData(), 'Q');
    // Size 0 and no flags look up an existing segment and never make one. A key of -1 is ftok's
    // failure and must not be looked up.
    const int id = key == -1 ? -1 : ::shmget(key, 0, 0);
    shmid_ds ds{};
    // IPC_STAT fills `ds` first, so that IPC_SET below changes the owner and group and writes the
    // permissions back as they were.
    if (::geteuid() != 0 || id < 0 || ::shmctl(id, IPC_STAT, &ds) != 0) return false;
    ds.shm_perm.uid = 65534;
    ds.shm_perm.gid = 65534;
    return ::shmctl(id, IPC_SET, &ds) == 0;
}

// Another local user's block is none: it could publish a connection of its own making, and a
// marker of its would make the router program look present.
TEST_F(Router, AnotherUsersBlockIsNotRead) {
    publish(true, {192, 168, 1, 20}, "DSL-Provider");
    QSharedMemory marker(toQ(presenceKey));
    ASSERT_TRUE(marker.create(1));
    router->SetActive(true);
    ASSERT_EQ(events, std::vector<std::string>{"connect 192.168.1.20"}) << "the user's own block";
    ASSERT_TRUE(router->IsPresent());
    // What was checked before this point holds for every user; the rest is skipped when the owner
    // cannot be changed.
    if (!GiveBlockAway(block) || !GiveBlockAway(marker)) {
        GTEST_SKIP() << "a block of another user needs the superuser";
    }
    steps.advance(5000);
    EXPECT_EQ(events.back(), "disconnect");
    EXPECT_FALSE(router->IsPresent());
    // The test is still attached and writes into the block it gave away. Two events, the connect
    // and the disconnect, are all there may be: the new address must not be reported.
    publish(true, {10, 0, 0, 1}, "Gefälscht");
    steps.advance(5000);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_FALSE(router->Online);
}

// The blocks' lock (Qt's semaphore of each key) is held elsewhere, as by the router program while it
// writes, or for good by a process killed while it made the semaphore; here a thread of the test
// holds it. The presence probe and the poll read the blocks all the same while it is held: the
// window never waits for it.
TEST_F(Router, ALockHeldByAnotherProcessIsNotWaitedFor) {
    publish(true, {192, 168, 1, 20}, "DSL-Provider");
    QSharedMemory marker(toQ(presenceKey));
    ASSERT_TRUE(marker.create(1));
    // `taken` tells the test that the holder has tried to get both locks, `read` tells the holder
    // that it may let go.
    std::promise<void> taken, read;
    std::atomic<bool> held{false};
    std::thread holder([&] {
        // The thread attaches with objects of its own, as another process would; the locks then
        // belong to it and not to the objects of the test.
        QSharedMemory state(toQ(stateKey)), present(toQ(presenceKey));
        const bool locked = state.attach(QSharedMemory::ReadOnly) && present.attach(QSharedMemory::ReadOnly) &&
                            state.lock() && present.lock();
        // Set before `taken` is signalled, so the test finds the outcome as soon as it goes on.
        held = locked;
        taken.set_value();
        // Until both were read, or long past any wait of theirs.
        (void)read.get_future().wait_for(std::chrono::seconds(20));
        // Cleared before the unlock: a probe or poll that had to wait gets through after the
        // unlock and then finds `held` false. In the other order it could still see true and the
        // wait would go unnoticed.
        held = false;
        if (locked) {
            present.unlock();
            state.unlock();
        }
    });
    taken.get_future().wait();
    // The results are just stored here and checked after the join. An ASSERT that returned earlier
    // would destroy a running thread, which ends the whole program.
    const bool lockTaken = held.load();
    const bool present = router->IsPresent();
    const bool presentWhileHeld = held.load();
    router->SetActive(true); // polls at once
    const bool polledWhileHeld = held.load();
    read.set_value();
    holder.join();
    ASSERT_TRUE(lockTaken) << "the blocks' lock was not taken";
    EXPECT_TRUE(present);
    EXPECT_TRUE(presentWhileHeld) << "the presence probe waited for the lock";
    EXPECT_EQ(events, std::vector<std::string>{"connect 192.168.1.20"});
    EXPECT_TRUE(polledWhileHeld) << "the poll waited for the lock";
}

TEST_F(Router, HostileBlocksStayWithinTheirFields) {
    // An address count of 200 reads 13 bytes; a name of 260 bytes without a terminator.
    publish(true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, std::string(300, 'N'), 200);
    router->SetActive(true);
    // The address field ends at byte 14, so 13 bytes are read at most, and the name does not run
    // into the address or past its 260 bytes.
    EXPECT_EQ(router->Address(), "1.2.3.4.5.6.7.8.9.10.11.12.13");
    EXPECT_EQ(router->ConnectionName(), std::string(260, 'N'));

    unsigned char small[100] = {1, 4, 1, 2, 3, 4};
    RouterBlock out;
    // The first bytes look like a valid block, but 100 bytes cannot hold the name field, so the
    // block is refused as a whole.
    EXPECT_FALSE(ReadRouterBlock(small, sizeof small, out));
    // 15 bytes in front of the name and 260 bytes of name: 275.
    std::vector<unsigned char> big(275, 0);
    big[0] = 1;
    big[1] = 4;
    big[15] = 'A';
    big[16] = '\x01';
    big[17] = 'B';
    big[18] = '\xfc'; // Windows-1252
    ASSERT_TRUE(ReadRouterBlock(big.data(), big.size(), out));
    // Four address bytes that are all zero still count as an address.
    EXPECT_EQ(out.Address, "0.0.0.0");
    // The control character 0x01 is dropped, and the byte 0xFC becomes ü.
    EXPECT_EQ(out.Name, "ABü");
}

TEST_F(Router, TheHubReportsTheRouterProgramsConnection) {
    QSharedMemory marker(toQ(presenceKey));
    ASSERT_TRUE(marker.create(1));
    // The name goes in as the bytes of this source text and has to come out unchanged, while the
    // test before feeds ü as the single byte 0xFC.
    publish(true, {10, 1, 2, 3}, "Büro-DSL");
    TIniEntries ini;
    test::ListMemoLines memo;
    TMediaMode media;
    MonitorHubServices s;
    s.ini = &ini;
    s.memo = &memo;
    s.media = &media;
    // A router monitor of the hub's own on the same keys; the fixture's `router` stays switched
    // off here.
    s.router = std::make_unique<TNetzvogtClass>(stateKey, presenceKey);
    // The hub takes over the router monitor but just points to `ini`, `memo` and `media`, which
    // are declared before it and so outlive it.
    TCAPIRASMonitor hub(std::move(s));
    std::vector<int> sources;
    int ends = 0;
    hub.OnConnect = [&](std::uint16_t source) { sources.push_back(source); };
    hub.OnDisconnect = [&] { ++ends; };
    std::string text;
    // The first poll happens within this call, so source, memo lines and called number are there
    // without a timer step.
    hub.SetActive(true);
    EXPECT_EQ(sources, std::vector<int>{kSourceRouter});
    EXPECT_TRUE(memo.has("Verbunden über Büro-DSL"));
    EXPECT_TRUE(memo.has("IP: 10.1.2.3"));
    hub.GetCalledNumber(text);
    EXPECT_EQ(text, "10.1.2.3 Büro-DSL");
    hub.SetActive(false);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(memo.has("Überwachung des Routers beendet."));
}

TEST(Wininet, AlwaysOnline) { EXPECT_TRUE(wininet::IsOnline()); }

} // namespace
} // namespace kalmora
