#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include <atomic>

#include <thread>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <vector>

#include "engine/CrashFile.h"
#include "engine/CrashFilesAside.h"
#include "engine/ReservedFile.h"
#include "platform/DiskQueue.h"
#include "platform/Paths.h"
#include "support/Fakes.h"
#include "support/ReadOnlyFile.h"
#include "support/TempDirs.h"

namespace kalmora {
namespace {

CrashState sampleState() {
    CrashState s;
    s.UserName = "Jürgen";
    s.StartDate = "14122026";
    s.SecondDate = "15122026";
    s.ProviderEntry = std::make_pair(std::string("freenet Internet-by-Call"), 3);
    s.StartSecond = 86000;
    s.SecondStartSecond = 12;
    s.CurrentSecond = 86390;
    s.Holiday = true;
    s.CityWeekend = false;
    s.CityPlus = true;
    s.ProviderUse = true;
    s.ZoneName = "&City";
    s.ZoneIndex = 2;
    s.StructureIndex = 1;
    s.Medium = "Voice";
    s.Interval = 30;
    s.Sofortrabatt = true;
    s.Bundling = true;
    s.Target = std::string(60, 'x');
    s.Segments = {{86010, 86100}, {86200, 0}};
    return s;
}

std::string readBytes(const std::filesystem::path& p) { return *paths::readFile(p); }

class CrashFileTest : public ::testing::Test {
protected:
    test::TempDirs dirs;
    test::FixedClock clk;
    void SetUp() override {
        clk.t = {2026, 12, 14, 23, 59, 50};
        setClock(&clk);
    }
    void TearDown() override { setClock(nullptr); }
};

TEST_F(CrashFileTest, WritesEveryFieldAtItsOffsetAndReadsItBack) {
    CrashRecoveryFile f;
    EXPECT_EQ(f.Path(), paths::stateDir() / "Kalmora.crash");
    ASSERT_TRUE(f.WriteCrashFile(sampleState()));

    std::string raw = readBytes(f.Path());
    ASSERT_EQ(raw.size(), 1120u + 16u + 8u + 28u); // the image, two pairs, the checksum, the store mark
    auto b = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
    EXPECT_EQ(b[0], 83);                          // the fixed header, 83 characters in Windows-1252
    EXPECT_EQ(bytes::getShortString(b, 0, 84), TCrashBuffer::Header);
    EXPECT_EQ(b[84], 6);                          // "Jürgen" is six bytes in Windows-1252
    EXPECT_EQ(b[84 + 2], 0xFC);
    EXPECT_EQ(bytes::getShortString(b, 340, 21), "14122026");
    EXPECT_EQ(bytes::getI32(b, 361), 86000);
    EXPECT_EQ(bytes::getI32(b, 365), 86390);
    EXPECT_EQ(bytes::getShortString(b, 369, 21), "15122026");
    EXPECT_EQ(bytes::getI32(b, 390), 12);
    EXPECT_EQ(bytes::getShortString(b, 394, 145), "freenet Internet-by-Call");
    EXPECT_EQ(bytes::getI32(b, 539), 3);
    EXPECT_EQ(b[543], 1);
    EXPECT_EQ(b[544], 1);
    EXPECT_EQ(b[545], 0);
    EXPECT_EQ(b[546], 1);
    EXPECT_EQ(bytes::getShortString(b, 547, 256), "&City");
    EXPECT_EQ(bytes::getI32(b, 803), 2);
    EXPECT_EQ(bytes::getI32(b, 807), 1);
    EXPECT_EQ(bytes::getShortString(b, 811, 256), "Voice");
    EXPECT_EQ(b[1067], 1);
    EXPECT_EQ(b[1068], 1);
    EXPECT_EQ(bytes::getShortString(b, 1069, 47), std::string(46, 'x'));
    EXPECT_EQ(bytes::getI32(b, 1116), 2);
    EXPECT_EQ(bytes::getI32(b, 1120), 86010);
    EXPECT_EQ(bytes::getI32(b, 1124), 86100);
    EXPECT_EQ(bytes::getI32(b, 1128), 86200);
    EXPECT_EQ(bytes::getI32(b, 1132), 0);
    EXPECT_EQ(raw.substr(1136, 4), "KSUM");
    EXPECT_EQ(raw.substr(1144, 4), "KREC");
    EXPECT_EQ(b[1148], 0); // no store has begun

    TCrashBuffer buf;
    ASSERT_TRUE(f.ReadCrashFile(buf));
    EXPECT_EQ(buf.UserName(), "Jürgen");
    EXPECT_EQ(buf.StartDate(), "14122026");
    EXPECT_EQ(buf.ProviderName(), "freenet Internet-by-Call");
    EXPECT_EQ(buf.Target(), std::string(46, 'x'));
    ASSERT_EQ(buf.Segments.size(), 2u);
    EXPECT_EQ(buf.Segments[1].Start, 86200);
    EXPECT_EQ(buf.Segments[1].End, 0);
    EXPECT_EQ(f.LastWriteSecond(), clk.t.secondOfDay());

    // The file is private and no temporary file is left beside it.
    auto perms = std::filesystem::status(f.Path()).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::group_all, std::filesystem::perms::none);
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(f.Path().parent_path())) ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(CrashFileTest, WithoutProviderEntryTheProviderFieldsStayEmpty) {
    CrashRecoveryFile f;
    CrashState s = sampleState();
    s.ProviderEntry.reset();
    s.ProviderUse = true;
    ASSERT_TRUE(f.WriteCrashFile(s));
    TCrashBuffer buf;
    ASSERT_TRUE(f.ReadCrashFile(buf));
    EXPECT_EQ(buf.ProviderName(), "");
    EXPECT_EQ(buf.ProviderIndex(), 0);
    EXPECT_FALSE(buf.ProviderUse());
}

TEST_F(CrashFileTest, WritesOnlyWhenMoreThanTheIntervalHasPassed) {
    CrashRecoveryFile f;
    CrashState s = sampleState();
    // last write 10 s before midnight
    clk.t = {2026, 12, 14, 23, 59, 50};
    s.CurrentSecond = 86390;
    ASSERT_TRUE(f.WriteCrashFile(s));
    ASSERT_EQ(f.LastWriteSecond(), 86390);

    struct Case {
        std::int32_t current;
        bool writes;
    } cases[] = {{15, false}, {20, false} /* exactly 30: no write */, {21, true}};
    for (const auto& c : cases) {
        s.CurrentSecond = c.current;
        clk.t = {2026, 12, 15, 0, 0, c.current};
        EXPECT_EQ(f.WriteCrashFile(s), c.writes) << c.current;
    }
    EXPECT_EQ(f.LastWriteSecond(), 21);
}

// Reserved, the file keeps its blocks and its inode: every save is written into them, an emptied
// file holds no connection, a torn write fails its checksum, and another run cannot take it.
TEST_F(CrashFileTest, AReservedFileIsWrittenInPlaceAndEmptiedByAZeroLength) {
    CrashRecoveryFile f;
    ASSERT_EQ(f.Reserve(), 0);
    struct stat before {};
    ASSERT_EQ(::stat(f.Path().c_str(), &before), 0);
    EXPECT_EQ(before.st_size, static_cast<off_t>(CrashRecoveryFile::ReservedBytes));
    EXPECT_FALSE(f.CrashFileExists()) << "reserved, it holds no connection yet";
    ASSERT_TRUE(f.WriteCrashFile(sampleState()));
    TCrashBuffer buf;
    ASSERT_TRUE(CrashRecoveryFile(f.Path()).ReadCrashFile(buf)) << "another reader finds it at once";
    EXPECT_EQ(buf.UserName(), sampleState().UserName);
    EXPECT_EQ(CrashRecoveryFile(f.Path()).Reserve(), EWOULDBLOCK) << "held by its run";

    EXPECT_FALSE(f.DeleteCrashFile());
    struct stat after {};
    ASSERT_EQ(::stat(f.Path().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
    EXPECT_EQ(after.st_size, before.st_size) << "its room stays";
    EXPECT_FALSE(f.CrashFileExists());
    EXPECT_FALSE(CrashRecoveryFile(f.Path()).CrashFileExists());
    EXPECT_FALSE(CrashRecoveryFile(f.Path()).ReadCrashFile(buf));

    // A write torn by a power cut: the checksum fails, and the newest whole copy of the state
    // stands for it; with every copy torn as well, the file holds no connection.
    ASSERT_TRUE(f.WriteCrashFile([] {
        CrashState s = sampleState();
        s.CurrentSecond += 100;
        return s;
    }()));
    const auto tear = [&](std::size_t at) {
        std::fstream torn(f.Path(), std::ios::in | std::ios::out | std::ios::binary);
        torn.seekg(static_cast<std::streamoff>(at));
        const char was = static_cast<char>(torn.get());
        torn.seekp(static_cast<std::streamoff>(at));
        torn.put(static_cast<char>(was ^ 0x20));
    };
    tear(TCrashBuffer::oUserName + 1);
    ASSERT_TRUE(CrashRecoveryFile(f.Path()).ReadCrashFile(buf));
    EXPECT_EQ(buf.TickSecond(), sampleState().CurrentSecond + 100);
    for (std::size_t copy = 0; copy < 3; ++copy)
        tear(CrashRecoveryFile::StateBytes + copy * CrashRecoveryFile::CopyBytes + 16 + TCrashBuffer::oUserName + 1);
    EXPECT_FALSE(CrashRecoveryFile(f.Path()).ReadCrashFile(buf));
}

TEST_F(CrashFileTest, FailedWriteLeavesLastWriteSecondForTheNextTick) {
    CrashRecoveryFile f(dirs.root / "missing-folder" / "Kalmora.crash");
    CrashState s = sampleState();
    EXPECT_FALSE(f.WriteCrashFile(s));
    EXPECT_EQ(f.LastWriteSecond(), 0);
    EXPECT_FALSE(f.CrashFileExists());
}

TEST_F(CrashFileTest, DamagedFiles) {
    CrashRecoveryFile f;
    CrashState s = sampleState();
    // As an older version wrote it: without the checksum after the pairs.
    std::string good = BuildCrashImage(s);
    good.resize(1120 + 16); // the image and its two pairs
    auto put = [&](const std::string& bytes) {
        std::ofstream(f.Path(), std::ios::binary | std::ios::trunc) << bytes;
    };
    TCrashBuffer buf;

    put(good.substr(0, 1119)); // shorter than the image
    EXPECT_FALSE(f.ReadCrashFile(buf));

    std::string noPairs = good.substr(0, 1120); // count 2 but no pairs: empty list, true
    put(noPairs);
    ASSERT_TRUE(f.ReadCrashFile(buf));
    EXPECT_TRUE(buf.Segments.empty());

    put(good.substr(0, 1120 + 12)); // the last pair lacks its end second
    ASSERT_TRUE(f.ReadCrashFile(buf));
    ASSERT_EQ(buf.Segments.size(), 1u);
    EXPECT_EQ(buf.Segments[0].Start, 86010);
    EXPECT_EQ(buf.Segments[0].End, 86100);

    std::string huge = good; // a count far beyond the file is bounded by the file size
    bytes::setI32(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(huge.data()), huge.size()), 1116,
                  0x7FFFFFFF);
    put(huge);
    ASSERT_TRUE(f.ReadCrashFile(buf));
    EXPECT_EQ(buf.Segments.size(), 2u);

    std::string negative = good;
    bytes::setI32(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(negative.data()), negative.size()), 1116, -5);
    put(negative);
    ASSERT_TRUE(f.ReadCrashFile(buf));
    EXPECT_TRUE(buf.Segments.empty());

    std::string badText = good; // a length byte beyond its field
    badText[340] = static_cast<char>(40);
    put(badText);
    EXPECT_FALSE(f.ReadCrashFile(buf));
}

TEST_F(CrashFileTest, ExistsAndDelete) {
    CrashRecoveryFile f;
    EXPECT_FALSE(f.CrashFileExists());
    EXPECT_TRUE(f.DeleteCrashFile()); // nothing was there
    ASSERT_TRUE(f.WriteCrashFile(sampleState()));
    EXPECT_TRUE(f.CrashFileExists());
    EXPECT_FALSE(f.DeleteCrashFile()); // it existed
    EXPECT_FALSE(f.CrashFileExists());
    TCrashBuffer buf;
    EXPECT_FALSE(f.ReadCrashFile(buf));
}

} // namespace
} // namespace kalmora

namespace kalmora {
namespace {

// A queue whose worker waits behind a first piece of work until the test lets it go on: what
// was asked meanwhile is not on disk yet.
struct HeldQueue {
    std::shared_ptr<DiskQueue> queue = std::make_shared<DiskQueue>();
    std::promise<void> go;
    HeldQueue() {
        queue->Post([held = go.get_future().share()] { held.wait(); });
    }
    void release() {
        go.set_value();
        EXPECT_TRUE(queue->WaitIdle(std::chrono::seconds(10)));
    }
};

// On the disk's own thread: saves, deletes and an end kept in place land in the order they were
// asked for (an older save never over a newer one or over a delete), while the program knows at
// once what it asked for; once the disk is idle, it knows what the disk made of it.
TEST_F(CrashFileTest, OnTheDisksThreadEverythingLandsInTheOrderItWasAskedFor) {
    HeldQueue held;
    CrashRecoveryFile f(dirs.root / "Kalmora.crash", held.queue);
    CrashState s = sampleState();
    std::int32_t last = 0;
    ASSERT_TRUE(f.SaveCrashFile(s, last));
    EXPECT_TRUE(f.CrashFileExists()) << "as asked";
    EXPECT_FALSE(std::filesystem::exists(f.Path())) << "the window did not write it";
    EXPECT_FALSE(f.DeleteCrashFile()) << "it existed, as asked";
    s.CurrentSecond = 86399;
    last = 0;
    ASSERT_TRUE(f.SaveCrashFile(s, last));
    ASSERT_TRUE(f.KeepEndInPlace(s.UserName, s.StartDate, s.StartSecond, 86395));
    TCrashBuffer asked;
    ASSERT_TRUE(f.ReadCrashFile(asked));
    EXPECT_EQ(asked.TickSecond(), 86395);
    held.release();
    TCrashBuffer onDisk;
    ASSERT_TRUE(ParseCrashImage(readBytes(f.Path()), onDisk));
    EXPECT_EQ(onDisk.TickSecond(), 86395);
    // Another connection's file takes no end.
    EXPECT_FALSE(f.KeepEndInPlace(s.UserName, s.StartDate, s.StartSecond + 1, 86396));
    EXPECT_TRUE(f.DeleteCrashFile() == false && f.Settle());
    EXPECT_FALSE(std::filesystem::exists(f.Path()));
    EXPECT_FALSE(f.CrashFileExists());
}

// A save that fails on the disk's thread (no folder) is known once the disk is idle: the file
// does not exist, the cause is kept for the next tick, and the next tick tries again at once.
TEST_F(CrashFileTest, ASaveThatFailsOnTheDisksThreadIsToldAndTriedAgain) {
    auto queue = std::make_shared<DiskQueue>();
    CrashRecoveryFile f(dirs.root / "missing-folder" / "Kalmora.crash", queue);
    CrashState s = sampleState();
    std::int32_t last = 0;
    ASSERT_TRUE(f.SaveCrashFile(s, last));
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(f.LastSaveFailure(), ENOENT);
    EXPECT_FALSE(f.CrashFileExists());
    s.CurrentSecond += 1;
    EXPECT_TRUE(f.SaveCrashFile(s, last)) << "not only after the interval";
    std::filesystem::create_directories(f.Path().parent_path());
    s.CurrentSecond += 1;
    ASSERT_TRUE(f.SaveCrashFile(s, last));
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(f.LastSaveFailure(), 0);
    EXPECT_TRUE(f.CrashFileExists());
}

// A file that protects what was flushed (a store's journal) goes after the flushes asked for
// before it, and a write of it after the removal was asked keeps it: the next store's journal is
// never taken by the removal of the last one's.
TEST_F(CrashFileTest, ARemovalAskedEarlierNeverTakesAFileWrittenAfterIt) {
    HeldQueue held;
    CrashRecoveryFile f(dirs.root / "Kalmora.crash", held.queue);
    const auto journal = dirs.root / "Kalmora.bookings", note = dirs.root / "Kalmora.summaries";
    for (const auto& file : {journal, note}) std::ofstream(file) << "first";
    f.Disk().FlushFirst({(dirs.root / "C032005.dat").string()});
    f.Disk().RemoveLater(journal);
    f.Disk().RemoveLater(note);
    f.Disk().Writing(journal, [&] { return static_cast<bool>(std::ofstream(journal) << "second"); });
    EXPECT_TRUE(std::filesystem::exists(note)) << "removed before the flush asked first";
    held.release();
    EXPECT_FALSE(std::filesystem::exists(note));
    ASSERT_TRUE(std::filesystem::exists(journal));
    EXPECT_EQ(readBytes(journal), "second");
}

// Without reserved room (the file put back at its name, its lock another's) the saves replace the
// file whole on the disk's thread. A store mark is claimed only where it is in the file as it
// stands: when that file still holds an older state of the connection (saved before its entry was
// known, which no record names), the newest state goes in with the mark at once and the save not
// yet done carries the mark; a file of another connection is left as it is; one too short for the
// newest state is not written (no block is asked of the disk), and the cause is handed back.
TEST_F(CrashFileTest, AStoreMarkWithoutReservedRoomIsInTheFileAsItStandsBeforeItIsClaimed) {
    enum class OnDisk { OlderState, AnotherConnection, TooShort };
    struct Case {
        const char* name;
        OnDisk onDisk;
        int result;
    };
    for (const Case& c : {Case{"an older state of it", OnDisk::OlderState, 0},
                          Case{"another connection", OnDisk::AnotherConnection, 0},
                          Case{"too short for the newest state", OnDisk::TooShort, ENOSPC}}) {
        SCOPED_TRACE(c.name);
        const auto file = dirs.root / "Kalmora.crash";
        const CrashState newest = sampleState();
        CrashState older = sampleState();
        older.Target.clear();
        older.CurrentSecond = older.StartSecond;
        if (c.onDisk == OnDisk::AnotherConnection) older.StartSecond -= 100;
        if (c.onDisk == OnDisk::TooShort) older.Segments.clear();
        ASSERT_TRUE(paths::writeFileAtomic(file, BuildCrashImage(older), 0600));
        TCrashBuffer asked;
        ASSERT_TRUE(ParseCrashImage(BuildCrashImage(newest), asked));
        const auto storing = [](const TCrashBuffer& b) { return b.Mark && b.Mark->Is == StoreMark::State::Storing; };
        {
            HeldQueue held;
            CrashRecoveryFile f(file, held.queue);
            std::int32_t last = 0;
            ASSERT_TRUE(f.SaveCrashFile(newest, last));
            EXPECT_EQ(f.Mark({StoreMark::State::Storing, "14122026", 86000, 86399}), c.result);
            TCrashBuffer now;
            ASSERT_TRUE(ParseCrashImage(readBytes(file), now));
            if (c.onDisk == OnDisk::OlderState) {
                EXPECT_EQ(now.Target(), asked.Target());
                EXPECT_EQ(now.TickSecond(), newest.CurrentSecond);
                ASSERT_TRUE(storing(now)) << "the mark is not in the file";
                EXPECT_EQ(now.Mark->End, 86399);
            } else {
                EXPECT_EQ(now.StartSecond(), older.StartSecond) << "another file written";
                EXPECT_EQ(now.Target(), "");
                EXPECT_FALSE(storing(now));
            }
            held.release();
            ASSERT_TRUE(ParseCrashImage(readBytes(file), now));
            EXPECT_EQ(now.Target(), asked.Target());
            EXPECT_TRUE(storing(now)) << "the save landed without the mark";
        }
        std::filesystem::remove(file);
    }
}

// A file replaced on the disk's thread (the provider's month costs, a store's journal): it reads
// as written at once, is in place once the disk has done it, and a replacement that failed there
// keeps every journal and note whose removal was asked after it.
TEST_F(CrashFileTest, AReplacementOnTheDisksThreadReadsAsWrittenAndAFailedOneKeepsTheJournal) {
    const auto provider = dirs.root / "Provider.dat", journal = dirs.root / "Kalmora.bookings";
    std::ofstream(provider) << "old";
    std::ofstream(journal) << "journal";
    HeldQueue held;
    CrashRecoveryFile f(dirs.root / "Kalmora.crash", held.queue);
    DiskMarkRef placed;
    ASSERT_TRUE(f.Disk().ReplaceLater(provider, "new", {}, &placed));
    EXPECT_EQ(paths::readOwnFile(provider).value_or(""), "new");
    EXPECT_FALSE(placed->Has(DiskState::InPlace)) << "staged only";
    f.Disk().RemoveLater(journal);
    const auto drained = f.Disk().Drained();
    EXPECT_FALSE(drained->Has(DiskState::Flushed));
    held.release();
    EXPECT_TRUE(drained->Has(DiskState::Flushed));
    EXPECT_TRUE(placed->Has(DiskState::Flushed));
    EXPECT_EQ(readBytes(provider), "new");
    EXPECT_FALSE(std::filesystem::exists(journal));

    // The temporary gone before the disk's thread flushes it: the file stays, the journal too.
    std::ofstream(journal) << "journal";
    HeldQueue again;
    CrashRecoveryFile g(dirs.root / "Kalmora.crash", again.queue);
    g.Disk().Writing(journal, [] { return true; });
    DiskMarkRef lost;
    ASSERT_TRUE(g.Disk().ReplaceLater(provider, "lost", {}, &lost));
    for (const auto& e : std::filesystem::directory_iterator(dirs.root))
        if (paths::isInterruptedWrite(e.path().filename().string())) std::filesystem::remove(e.path());
    g.Disk().RemoveLater(journal);
    const auto settled = g.Disk().Drained();
    again.release();
    ASSERT_TRUE(settled->Has(DiskState::Flushed));
    EXPECT_EQ(readBytes(provider), "new");
    EXPECT_TRUE(std::filesystem::exists(journal)) << "removed although what it protects is not on disk";
    // The failure is the mark's, with its cause, and is told once.
    EXPECT_FALSE(lost->Has(DiskState::InPlace)) << "counted as in place although its rename failed";
    EXPECT_EQ(lost->Failure(), ENOENT);
    const auto told = g.Disk().TakeFailure();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->File, provider);
    EXPECT_EQ(told->Cause, ENOENT);
    EXPECT_FALSE(g.Disk().TakeFailure());
    // A failure a caller waited for (a store's journal, a change's copy) is that caller's to
    // tell: nobody tells it a second time.
    {
        HeldQueue third;
        CrashRecoveryFile h(dirs.root / "Kalmora.crash", third.queue);
        DiskMarkRef awaited;
        ASSERT_TRUE(h.Disk().ReplaceLater(provider, "lost again", {}, &awaited));
        awaited->Awaited();
        for (const auto& e : std::filesystem::directory_iterator(dirs.root))
            if (paths::isInterruptedWrite(e.path().filename().string())) std::filesystem::remove(e.path());
        third.release();
        EXPECT_EQ(awaited->Failure(), ENOENT);
        EXPECT_FALSE(h.Disk().TakeFailure()) << "told again after its waiter";
    }
    // A journal written after the failure protects a change of its own: it goes once that is
    // on disk.
    g.Disk().Writing(journal, [] { return true; });
    ASSERT_TRUE(g.Disk().ReplaceLater(provider, "newer"));
    g.Disk().RemoveLater(journal);
    EXPECT_TRUE(g.Settle());
    EXPECT_EQ(readBytes(provider), "newer");
    EXPECT_FALSE(std::filesystem::exists(journal)) << "a failure long past keeps every later journal";
}

// The queue: work in the order it was handed; a piece that the next one of its kind makes
// needless is skipped; the end waits for the work under way only as long as its bound.
TEST(DiskQueueTest, WorksInOrderSkipsWhatTheNextMakesNeedlessAndEndsWithinItsBound) {
    std::vector<int> done;
    {
        HeldQueue held;
        for (int k = 1; k <= 5; ++k) held.queue->Post([&done, k] { done.push_back(k); }, k == 2 || k == 3 ? DiskWork::CrashFileSave : DiskWork::Any);
        held.release();
    }
    EXPECT_EQ(done, (std::vector<int>{1, 3, 4, 5}));

    std::promise<void> never;
    auto blocked = never.get_future().share();
    const auto before = std::chrono::steady_clock::now();
    {
        DiskQueue queue(std::chrono::milliseconds(200));
        queue.Post([blocked] { blocked.wait(); });
        EXPECT_FALSE(queue.Idle());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "the end waited past its bound";
    never.set_value(); // the worker left behind finishes

    // A piece under way past the bound that returns within it again: what was not begun is
    // dropped (its protection stays for the next start), and the thread is joined, so that
    // nothing of the disk's work runs after its owner has gone.
    std::atomic<bool> returned{false}, dropped{true};
    {
        DiskQueue queue(std::chrono::seconds(1));
        queue.Post([&returned] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            returned = true;
        });
        queue.Post([&dropped] { dropped = false; });
    }
    EXPECT_TRUE(returned) << "the thread was left behind";
    EXPECT_TRUE(dropped) << "work not begun by the end's bound was done after it";
}

// The files that protect a store and a change (the journal, the summaries note) with their room
// reserved: written in place at once (a kill finds them before any flush), beside the content in
// force so that a write the disk refuses leaves it, appended without a new block, emptied by a
// zero length once what they protect is flushed, and held by the run that reserved them. A file an
// older program wrote whole is read as it stands and left as it is.
TEST_F(CrashFileTest, AReservedProtectingFileIsWrittenInPlaceAndEmptiedByAZeroLength) {
    HeldQueue held;
    CrashRecoveryFile f(dirs.root / "Kalmora.crash", held.queue);
    const auto journal = dirs.root / "Kalmora.bookings", note = dirs.root / "Kalmora.summaries";
    ASSERT_EQ(f.Disk().Reserve(journal), 0);
    ASSERT_EQ(f.Disk().Reserve(note), 0);
    const auto room = ReservedFile::HeaderSize + ReservedFile::RoomBytes;
    EXPECT_EQ(std::filesystem::file_size(journal), room);
    EXPECT_FALSE(ReadProtectingFile(journal)) << "reserved, it holds nothing";
    EXPECT_EQ(CrashRecoveryFile(dirs.root / "other.crash").Disk().Reserve(journal), EWOULDBLOCK) << "held by its run";
    EXPECT_TRUE(LockedByLiveRun(journal));

    const ReservedFile::WriteAt write = [](int fd, std::string_view bytes, off_t at) { return PutBytesAt(fd, bytes, at); };
    int refused = 0;
    const ReservedFile::WriteAt full = [&](int, std::string_view, off_t) {
        ++refused;
        return ENOSPC;
    };
    const auto reserved = f.Disk().ReservedAt(journal);
    ASSERT_TRUE(reserved);
    // Each content in place at once, the one before it kept until the header puts it in force.
    for (const std::string& text : std::vector<std::string>{"[Record]\nfirst", std::string(3000, 'b'), "third", std::string(12000, 'd'), "fifth"}) {
        DiskMarkRef mark;
        ASSERT_TRUE(f.Disk().Writing(journal, [&] { return f.Disk().WriteInPlace(reserved, text, false, write, &mark); }));
        EXPECT_TRUE(mark->Has(DiskState::InPlace));
        EXPECT_EQ(ReadProtectingFile(journal).value_or("<none>"), text);
    }
    EXPECT_LE(std::filesystem::file_size(journal), room) << "the contents take turns in the room";
    DiskMarkRef refusedMark;
    EXPECT_FALSE(f.Disk().WriteInPlace(reserved, "sixth", false, full, &refusedMark));
    EXPECT_EQ(refusedMark->Failure(), ENOSPC);
    EXPECT_EQ(ReadProtectingFile(journal).value_or("<none>"), "fifth") << "a refused write keeps the content before it";

    const auto noteFile = f.Disk().ReservedAt(note);
    ASSERT_TRUE(noteFile);
    ASSERT_TRUE(f.Disk().WriteInPlace(noteFile, "note\n3 2026 Anna\n", true, write));
    ASSERT_TRUE(f.Disk().WriteInPlace(noteFile, "note\n4 2026 Bert\n", true, write));
    EXPECT_FALSE(f.Disk().WriteInPlace(noteFile, "note\n5 2026 Carl\n", true, full));
    EXPECT_EQ(ReadProtectingFile(note).value_or("<none>"), "note\n3 2026 Anna\nnote\n4 2026 Bert\n");

    // Emptied once what was asked before is flushed: the room stays.
    f.Disk().RemoveLater(journal);
    f.Disk().RemoveLater(note);
    EXPECT_TRUE(ReadProtectingFile(journal)) << "emptied before the disk got there";
    held.release();
    EXPECT_FALSE(ReadProtectingFile(journal));
    EXPECT_FALSE(ReadProtectingFile(note));
    EXPECT_EQ(std::filesystem::file_size(journal), room);

    // A content whose bytes no longer match its header (a write a power cut tore) holds nothing.
    ASSERT_TRUE(f.Disk().WriteInPlace(reserved, "torn", false, write));
    std::string bytes = readBytes(journal);
    const std::size_t at = bytes.find("torn");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'T';
    EXPECT_FALSE(ProtectedContent(bytes));
}

TEST_F(CrashFileTest, AProtectingFileAnOlderProgramWroteWholeIsReadAsItStandsAndLeftAsItIs) {
    CrashRecoveryFile f(dirs.root / "Kalmora.crash");
    const auto journal = dirs.root / "Kalmora.bookings", empty = dirs.root / "Kalmora.summaries";
    std::ofstream(journal) << "[Record]\nFormat=1\n";
    std::ofstream{empty};
    EXPECT_EQ(ReadProtectingFile(journal).value_or("<none>"), "[Record]\nFormat=1\n");
    EXPECT_EQ(f.Disk().Reserve(journal), 0);
    EXPECT_FALSE(f.Disk().ReservedAt(journal)) << "reserved once what it protects is complete";
    EXPECT_EQ(readBytes(journal), "[Record]\nFormat=1\n");
    EXPECT_EQ(ReadProtectingFile(empty).value_or("<none>"), "") << "read as it stands, for its reader to let go";
    EXPECT_EQ(f.Disk().Reserve(empty), 0);
    EXPECT_TRUE(f.Disk().ReservedAt(empty)) << "an empty one protects nothing";
    // Its name taken away: the reservation goes, and the file is written whole again.
    std::filesystem::remove(empty);
    EXPECT_FALSE(f.Disk().ReservedAt(empty));
}

// The connections a killed run held are set aside for the next start's offer; one that cannot be
// moved stays where it is, and the first such file is named with its cause for the start to tell.
TEST_F(CrashFileTest, AHeldFileThatCannotBeSetAsideStaysAndIsNamedWithItsCause) {
    const auto crash = dirs.root / "Kalmora.crash";
    const auto movable = HeldCrashFile(crash, 7, 0), stuck = HeldCrashFile(crash, 7, 1);
    std::ofstream(movable) << "connection A";
    std::ofstream(stuck) << "connection B";
    {
        test::ReadOnlyFile readOnly(stuck);
        if (!readOnly.immutable()) GTEST_SKIP() << "a file that cannot be moved needs the superuser";
        const HeldFileNotSetAside first = SetHeldCrashFilesAside(crash);
        EXPECT_EQ(first.file, stuck);
        EXPECT_EQ(first.error, EPERM);
        EXPECT_FALSE(std::filesystem::exists(movable));
        ASSERT_EQ(CrashFilesSetAside(crash).size(), 1u);
        EXPECT_EQ(readBytes(CrashFilesSetAside(crash).front()), "connection A");
        EXPECT_EQ(readBytes(stuck), "connection B") << "kept for the next start";
    }
    // Movable again: the next start sets it aside after the first, and names nothing.
    const HeldFileNotSetAside next = SetHeldCrashFilesAside(crash);
    EXPECT_EQ(next.error, 0);
    EXPECT_TRUE(next.file.empty());
    ASSERT_EQ(CrashFilesSetAside(crash).size(), 2u);
    EXPECT_EQ(readBytes(CrashFilesSetAside(crash).back()), "connection B");
}

} // namespace
} // namespace kalmora
