// What a power cut and a second start can find of the files that protect a change: the files the
// state folder writes in place ("Kalmora.crash", the held states, the store's journal, the
// summaries note) read as the state before or the state after, whatever part of the writes since
// the last flush the disk kept; and a journal of a run that is gone is completed by one start only.
//
// The calls that reach the disk are recorded in this test process: this file defines pwrite,
// fsync, fdatasync and flock, which the engine's code (linked into the test) calls, and hands
// each to the C library's own. Only the files a row watches are recorded; every other call goes
// straight through.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/CrashFile.h"
#include "engine/CrashFilesAside.h"
#include "engine/DataDisk.h"
#include "engine/ReservedFile.h"
#include "platform/ByteRecord.h"
#include "platform/DiskQueue.h"
#include "platform/Paths.h"
#include "support/Fakes.h"
#include "support/TempDirs.h"

namespace kalmora::test {
namespace {

using FileId = std::pair<dev_t, ino_t>;

std::optional<FileId> idOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// One call that reached a watched file: bytes written at an offset, or a flush (its beginning:
// what was written before it is on the disk once it ends, `flushEnd`).
struct DiskCall {
    FileId file;
    bool flush = false, flushEnd = false;
    off_t at = 0;
    std::string bytes;
    std::string state; // a state the row marks as reached at this point (no call)
};

// The calls to the watched files, in the order they were made (by any thread).
class DiskLog {
public:
    static DiskLog& Get() {
        static DiskLog log;
        return log;
    }
    void Watch(const std::filesystem::path& file) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        std::lock_guard lock(mutex_);
        watched_.insert({st.st_dev, st.st_ino});
    }
    void Stop() {
        std::lock_guard lock(mutex_);
        watched_.clear();
        calls_.clear();
    }
    void Written(int fd, const void* buf, std::size_t n, off_t at) {
        if (!watching()) return;
        const auto id = idOf(fd);
        std::lock_guard lock(mutex_);
        if (id && watched_.count(*id)) calls_.push_back({*id, false, false, at, std::string(static_cast<const char*>(buf), n), {}});
    }
    // A flush of a watched file begins: true when it is recorded (its end or failure follows).
    bool Flushing(int fd) {
        if (!watching()) return false;
        const auto id = idOf(fd);
        std::function<void(int)> hook;
        {
            std::lock_guard lock(mutex_);
            if (!id || !watched_.count(*id)) return false;
            calls_.push_back({*id, true, false, 0, {}, {}});
            hook = std::move(BeforeFlush);
            BeforeFlush = nullptr;
        }
        if (hook) hook(fd);
        return true;
    }
    void FlushEnded(int fd, bool done) {
        const auto id = idOf(fd);
        std::lock_guard lock(mutex_);
        if (done) {
            calls_.push_back({*id, false, true, 0, {}, {}});
            return;
        }
        // Failed: nothing is known to be on the disk by it.
        for (auto c = calls_.rbegin(); c != calls_.rend(); ++c)
            if (c->flush && c->file == *id) {
                calls_.erase(std::next(c).base());
                return;
            }
    }
    void Reached(std::string state) {
        std::lock_guard lock(mutex_);
        calls_.push_back({{}, false, false, 0, {}, std::move(state)});
    }
    std::vector<DiskCall> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Called before the real flock of a watched file's descriptor (once; the hook then goes).
    std::function<void(int fd)> BeforeLock;
    // Called once a flush of a watched file has begun, before the real one (once, as above):
    // what it does happens while that flush is under way.
    std::function<void(int fd)> BeforeFlush;
    // The cause the next flush of a watched file fails with, the real one not made (once; 0: none).
    std::atomic<int> FailFlush{0};
    bool watching() {
        std::lock_guard lock(mutex_);
        return !watched_.empty();
    }

private:
    std::mutex mutex_;
    std::set<FileId> watched_;
    std::vector<DiskCall> calls_;
};

template <class F>
F realCall(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace
} // namespace kalmora::test

extern "C" {

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    static const auto real = kalmora::test::realCall<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const ssize_t done = real(fd, buf, n, at);
    if (done > 0) kalmora::test::DiskLog::Get().Written(fd, buf, static_cast<std::size_t>(done), at);
    return done;
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) { return pwrite(fd, buf, n, at); }

int fdatasync(int fd) {
    static const auto real = kalmora::test::realCall<int (*)(int)>("fdatasync");
    const bool recorded = kalmora::test::DiskLog::Get().Flushing(fd);
    if (const int cause = recorded ? kalmora::test::DiskLog::Get().FailFlush.exchange(0) : 0) {
        kalmora::test::DiskLog::Get().FlushEnded(fd, false);
        errno = cause;
        return -1;
    }
    const int done = real(fd);
    const int cause = errno;
    if (recorded) kalmora::test::DiskLog::Get().FlushEnded(fd, done == 0);
    errno = cause;
    return done;
}

int fsync(int fd) {
    static const auto real = kalmora::test::realCall<int (*)(int)>("fsync");
    const bool recorded = kalmora::test::DiskLog::Get().Flushing(fd);
    const int done = real(fd);
    const int cause = errno;
    if (recorded) kalmora::test::DiskLog::Get().FlushEnded(fd, done == 0);
    errno = cause;
    return done;
}

int flock(int fd, int op) {
    static const auto real = kalmora::test::realCall<int (*)(int, int)>("flock");
    auto& log = kalmora::test::DiskLog::Get();
    if (log.BeforeLock && log.watching()) {
        auto hook = std::move(log.BeforeLock);
        log.BeforeLock = nullptr;
        hook(fd);
    }
    return real(fd, op);
}

} // extern "C"

namespace kalmora::test {
namespace {

class PowerCutTest : public ::testing::Test {
protected:
    TempDirs dirs;
    FixedClock clk;
    void SetUp() override {
        clk.t = {2026, 12, 14, 10, 0, 0};
        setClock(&clk);
    }
    void TearDown() override {
        DiskLog::Get().BeforeLock = nullptr;
        DiskLog::Get().BeforeFlush = nullptr;
        DiskLog::Get().FailFlush = 0;
        DiskLog::Get().Stop();
        setClock(nullptr);
    }
};

// The file images a power cut can leave of one file from the calls recorded since `start` (its
// bytes then, taken as on the disk): for each flush k that ended (0: none yet), every write made
// before it began, and of the writes after that up to the end of the next flush any subset (a
// write made while a flush is under way may or may not be in it), each write cut into the disk's
// 512-byte sectors, any of which may be kept alone. Every subset while there are few sectors, else
// every subset of whole writes and a sample of sector subsets. `judge` gets each image with its k
// and whether it is the one that keeps nothing after flush k began.
void EachImageAfterAPowerCut(const std::string& start, const std::vector<DiskCall>& calls,
                             const std::function<void(const std::string& image, std::size_t k, bool floor)>& judge) {
    struct Piece {
        off_t at;
        std::string bytes;
        std::size_t write;
    };
    std::vector<std::size_t> begins, ends; // where each flush that ended began and ended
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (!calls[i].state.empty()) continue;
        if (calls[i].flush) begins.push_back(i);
        if (calls[i].flushEnd) ends.push_back(i);
    }
    // The sectors of the writes among calls [from, to), each with the number of its write.
    const auto piecesOf = [&](std::size_t from, std::size_t to, std::size_t& writes) {
        std::vector<Piece> pieces;
        writes = 0;
        for (std::size_t i = from; i < to; ++i) {
            const DiskCall& c = calls[i];
            if (!c.state.empty() || c.flush || c.flushEnd) continue;
            const std::size_t write = writes++;
            for (off_t at = c.at; at < c.at + static_cast<off_t>(c.bytes.size());) {
                const off_t end = std::min<off_t>((at / 512 + 1) * 512, c.at + static_cast<off_t>(c.bytes.size()));
                pieces.push_back({at, c.bytes.substr(static_cast<std::size_t>(at - c.at), static_cast<std::size_t>(end - at)), write});
                at = end;
            }
        }
        return pieces;
    };
    const auto apply = [](std::string& image, const Piece& p) {
        if (image.size() < static_cast<std::size_t>(p.at) + p.bytes.size()) image.resize(static_cast<std::size_t>(p.at) + p.bytes.size(), '\0');
        image.replace(static_cast<std::size_t>(p.at), p.bytes.size(), p.bytes);
    };
    std::mt19937 random(20261214);
    for (std::size_t k = 0; k <= ends.size(); ++k) {
        std::size_t writes = 0;
        std::string flushed = start;
        if (k > 0)
            for (const Piece& p : piecesOf(0, begins[k - 1], writes)) apply(flushed, p);
        const auto pieces = piecesOf(k > 0 ? begins[k - 1] + 1 : 0, k < ends.size() ? ends[k] : calls.size(), writes);
        const auto keep = [&](const std::function<bool(const Piece&, std::size_t)>& kept, bool floor) {
            std::string image = flushed;
            for (std::size_t i = 0; i < pieces.size(); ++i)
                if (kept(pieces[i], i)) apply(image, pieces[i]);
            judge(image, k, floor);
        };
        keep([](const Piece&, std::size_t) { return false; }, true);
        if (pieces.size() <= 14) {
            for (std::uint32_t subset = 1; subset < (1u << pieces.size()); ++subset)
                keep([&](const Piece&, std::size_t i) { return (subset >> i) & 1u; }, false);
        } else {
            for (std::uint32_t subset = 1; writes <= 14 && subset < (1u << writes); ++subset)
                keep([&](const Piece& p, std::size_t) { return (subset >> p.write) & 1u; }, false);
            for (int sample = 0; sample < 3000; ++sample) {
                std::vector<bool> chosen(pieces.size());
                for (std::size_t i = 0; i < chosen.size(); ++i) chosen[i] = random() & 1u;
                keep([&](const Piece&, std::size_t i) { return chosen[i]; }, false);
            }
        }
    }
}

// Judges the images a power cut can leave: each reads as one of the states the row went through
// (`read` gives its name, "<torn>" for none), never one older than the state the image that keeps
// nothing after the flush reads, and never a torn one. Tells the first images that do not.
void ExpectOldOrNew(const std::string& start, const std::vector<DiskCall>& calls, const std::vector<std::string>& states,
                    const std::function<std::string(const std::string& image)>& read) {
    std::size_t floorAt = 0, told = 0, judged = 0;
    const auto indexFrom = [&](const std::string& state, std::size_t from) -> std::optional<std::size_t> {
        for (std::size_t i = from; i < states.size(); ++i)
            if (states[i] == state) return i;
        return std::nullopt;
    };
    EachImageAfterAPowerCut(start, calls, [&](const std::string& image, std::size_t k, bool floor) {
        ++judged;
        const std::string state = read(image);
        const auto at = indexFrom(state, floorAt);
        if (floor && at) floorAt = *at;
        if (!at && told++ < 3)
            ADD_FAILURE() << "after flush " << k << (floor ? " (nothing kept after it)" : "")
                          << " the file reads " << state << ", where the state flushed is " << states[floorAt]
                          << " or a later one";
    });
    EXPECT_EQ(told, 0u) << "of " << judged << " images";
    EXPECT_GT(judged, 1u) << "nothing was written";
}

std::vector<DiskCall> CallsTo(const std::vector<DiskCall>& calls, const std::filesystem::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    std::vector<DiskCall> out;
    for (const DiskCall& c : calls)
        if (c.state.empty() && c.file == FileId{st.st_dev, st.st_ino}) out.push_back(c);
    return out;
}

std::string bytesOf(const std::filesystem::path& file) { return paths::readFile(file).value_or(""); }

const ReservedFile::WriteAt kWrite = [](int fd, std::string_view bytes, off_t at) { return PutBytesAt(fd, bytes, at); };

// A store's journal in force in its room as the version before this one left it: a header of 32
// bytes naming the content right after it.
void earlierVersionsJournal(const std::filesystem::path& file, const std::string& text) {
    std::string bytes(32, '\0');
    std::memcpy(bytes.data(), "KalmRsv", 8);
    auto span = std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    bytes::setU32(span, 8, 32);
    bytes::setU32(span, 12, static_cast<std::uint32_t>(text.size()));
    bytes::setU32(span, 16, bytes::fnv1a(text));
    bytes += text;
    bytes.resize(32 + 32768, '\0');
    ASSERT_TRUE(paths::writeFileAtomic(file, bytes));
}

// The store's journal and the summaries note, written in their reserved room with no flush between
// a content and the header that puts it in force: one flushed at a time, several while the disk is
// held, and some while a flush is under way. A power cut finds the content flushed last or a later
// one, never a header in force over a content the disk did not keep. The journal begins as the
// version before this one left it, with a store's journal in force: that one reads, and a power
// cut during the first writes over it finds it or a later one.
TEST_F(PowerCutTest, AReservedJournalReadsAsTheOneBeforeOrTheNewOne) {
    auto queue = std::make_shared<DiskQueue>();
    DataDisk disk(queue);
    const auto journal = dirs.state / "Kalmora.bookings", note = dirs.state / "Kalmora.summaries";
    const std::string left = "[Record]\nDate=13122026\nStart=30000\nEnd=30600\n";
    earlierVersionsJournal(journal, left);
    ASSERT_EQ(ReadProtectingFile(journal).value_or("<none>"), left);
    ASSERT_EQ(disk.Reserve(journal), 0);
    ASSERT_EQ(disk.Reserve(note), 0);
    ASSERT_TRUE(disk.Settle());
    ASSERT_EQ(ReadProtectingFile(journal).value_or("<none>"), left);
    const std::string journalBefore = bytesOf(journal), noteBefore = bytesOf(note);
    DiskLog::Get().Watch(journal);
    DiskLog::Get().Watch(note);
    std::vector<std::optional<std::string>> texts{left};
    // Each content is counted before it is written: a flush it starts may write the next ones.
    const auto write = [&](const std::string& text) {
        texts.push_back(text);
        ASSERT_TRUE(disk.Writing(journal, [&] { return disk.WriteInPlace(disk.ReservedAt(journal), text, false, kWrite); }));
    };
    // One at a time, each flushed before the next.
    for (const std::string& text : {std::string("[Record]\nStart=1\n"), std::string(3000, 'b'), std::string("third"),
                                     std::string(9000, 'd'), std::string("fifth")}) {
        write(text);
        ASSERT_TRUE(disk.Settle());
    }
    // Several while the disk is held, put in force at once and flushed once it goes on.
    std::promise<void> go;
    disk.Post([held = go.get_future().share()] { held.wait(); });
    for (const std::string& text : {std::string(5000, 'f'), std::string("seventh"), std::string(7000, 'h')}) write(text);
    go.set_value();
    ASSERT_TRUE(disk.Settle());
    // Two while the flush of the one before is under way.
    DiskLog::Get().BeforeFlush = [&](int) {
        write("[Record]\nStart=10\n");
        write("[Record]\nStart=11\nStored=1\n");
    };
    write("[Record]\nStart=9\n");
    ASSERT_TRUE(disk.Settle());
    ASSERT_EQ(texts.size(), 12u) << "the flush under way wrote nothing";
    EXPECT_EQ(ReadProtectingFile(journal), texts.back());

    // The note's lines appended: one flushed at a time, two at once, two while a flush is under way.
    std::vector<std::optional<std::string>> notes{std::nullopt};
    std::string lines;
    const auto append = [&](const std::string& more) {
        lines += more;
        notes.push_back(lines);
        ASSERT_TRUE(disk.WriteInPlace(disk.ReservedAt(note), more, true, kWrite));
    };
    append("note\n3 2026 Anna\n");
    ASSERT_TRUE(disk.Settle());
    append(std::string("note\n") + std::string(600, 'x') + "\n");
    ASSERT_TRUE(disk.Settle());
    std::promise<void> again;
    disk.Post([held = again.get_future().share()] { held.wait(); });
    append("note\n4 2026 Bert\n");
    append("note\n5 2026 Carl\n");
    again.set_value();
    ASSERT_TRUE(disk.Settle());
    DiskLog::Get().BeforeFlush = [&](int) {
        append("note\n7 2026 Emil\n");
        append("note\n8 2026 Frieda\n");
    };
    append("note\n6 2026 Dora\n");
    ASSERT_TRUE(disk.Settle());
    ASSERT_EQ(notes.size(), 8u) << "the flush under way wrote nothing";
    EXPECT_EQ(ReadProtectingFile(note).value_or("<none>"), lines);

    const auto calls = DiskLog::Get().Calls();
    DiskLog::Get().Stop();
    // Each content by its place in the row, for the failures' words ("journal 0" is the one the
    // version before left).
    const auto named = [](const std::vector<std::optional<std::string>>& contents, const std::string& what) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < contents.size(); ++i) names.push_back(contents[i] ? what + " " + std::to_string(i) : "<none>");
        const auto read = [contents, names](const std::string& image) -> std::string {
            const auto content = ProtectedContent(image);
            const auto at = std::find(contents.begin(), contents.end(), content);
            if (at != contents.end()) return names[static_cast<std::size_t>(at - contents.begin())];
            return content ? "<" + std::to_string(content->size()) + " other bytes>" : "<none>";
        };
        return std::make_pair(names, std::function<std::string(const std::string&)>(read));
    };
    const auto [journals, readJournal] = named(texts, "journal");
    const auto [noteStates, readNote] = named(notes, "note");
    ExpectOldOrNew(journalBefore, CallsTo(calls, journal), journals, readJournal);
    ExpectOldOrNew(noteBefore, CallsTo(calls, note), noteStates, readNote);
}

CrashState meteredState(std::int32_t second) {
    CrashState s;
    s.UserName = "Jürgen";
    s.StartDate = "14122026";
    s.SecondDate = "14122026";
    s.ProviderEntry = std::make_pair(std::string("freenet Internet-by-Call"), 3);
    s.StartSecond = 36000;
    s.CurrentSecond = second;
    s.ZoneName = "&City";
    s.Medium = "Voice";
    s.Interval = 0;
    s.Target = "0301234567";
    s.Segments = {{36000, 36100}, {36200, 0}};
    return s;
}

std::string stateName(const std::string& image) {
    TCrashBuffer buffer;
    if (!ParseCrashImage(image, buffer)) return "<none>";
    std::string name = buffer.UserName() + " " + std::to_string(buffer.StartSecond()) + "-" + std::to_string(buffer.TickSecond());
    if (buffer.Mark) name += " mark " + std::to_string(static_cast<int>(buffer.Mark->Is)) + " " + std::to_string(buffer.Mark->End);
    return name;
}

// "Kalmora.crash" with its room reserved, saved in place at each tick, its end kept, its store
// marked, and saved at ticks while the disk is held: a power cut finds the state flushed last or a
// later one, never a state torn in its checksum or its mark.
TEST_F(PowerCutTest, TheCrashRecoveryStateReadsAsTheOneBeforeOrTheNewOne) {
    auto queue = std::make_shared<DiskQueue>();
    CrashRecoveryFile f(dirs.state / "Kalmora.crash", queue);
    ASSERT_EQ(f.Reserve(), 0);
    ASSERT_TRUE(f.Settle());
    const std::string before = bytesOf(f.Path());
    DiskLog::Get().Watch(f.Path());
    std::vector<std::string> states{"<none>"};
    const auto reached = [&] {
        states.push_back(stateName(bytesOf(f.Path())));
    };
    std::int32_t last = 0;
    for (std::int32_t second : {36010, 36040, 36070}) {
        ASSERT_TRUE(f.SaveCrashFile(meteredState(second), last));
        reached();
        ASSERT_TRUE(f.Settle());
    }
    ASSERT_TRUE(f.KeepEndInPlace("Jürgen", "14122026", 36000, 36075));
    reached();
    ASSERT_TRUE(f.Settle());
    ASSERT_EQ(f.Mark({StoreMark::State::Storing, "14122026", 36000, 36075}), 0);
    reached();
    ASSERT_TRUE(f.Settle());
    // Saves while the disk is held, and one while its flush is under way.
    std::promise<void> go;
    f.Disk().Post([held = go.get_future().share()] { held.wait(); });
    for (std::int32_t second : {36100, 36130, 36160}) {
        ASSERT_TRUE(f.SaveCrashFile(meteredState(second), last));
        reached();
    }
    go.set_value();
    ASSERT_TRUE(f.Settle());
    ASSERT_EQ(f.Mark({StoreMark::State::Stored, {}, 0, 0}), 0);
    reached();
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(stateName(bytesOf(f.Path())), states.back());

    const auto calls = DiskLog::Get().Calls();
    DiskLog::Get().Stop();
    ExpectOldOrNew(before, CallsTo(calls, f.Path()), states, stateName);
}

// A held connection's own file, written in place by its path (made, saved at ticks, marked
// stored), reads the same way.
TEST_F(PowerCutTest, AHeldStateReadsAsTheOneBeforeOrTheNewOne) {
    auto queue = std::make_shared<DiskQueue>();
    DataDisk disk(queue);
    const auto file = HeldCrashFile(dirs.state / "Kalmora.crash", 77, 1);
    ASSERT_EQ(ReserveStateFile(file, disk), 0);
    ASSERT_TRUE(disk.Settle());
    const std::string before = bytesOf(file);
    DiskLog::Get().Watch(file);
    std::vector<std::string> states{"<none>"};
    auto failure = std::make_shared<std::atomic<int>>(0);
    for (std::int32_t second : {36010, 36040, 36070}) {
        ASSERT_EQ(WriteStateInPlace(file, meteredState(second), disk, failure), 0);
        states.push_back(stateName(bytesOf(file)));
        ASSERT_TRUE(disk.Settle());
    }
    ASSERT_EQ(MarkStateInPlace(file, {StoreMark::State::Stored, {}, 0, 0}, disk), 0);
    states.push_back(stateName(bytesOf(file)));
    ASSERT_TRUE(disk.Settle());
    EXPECT_EQ(failure->load(), 0);

    const auto calls = DiskLog::Get().Calls();
    DiskLog::Get().Stop();
    ExpectOldOrNew(before, CallsTo(calls, file), states, stateName);
}

// A journal of a run that is gone, as that run left it: reserved, with a store's journal in force.
std::filesystem::path goneRunsJournal(const std::filesystem::path& folder, const std::string& text) {
    const auto crash = folder / "Kalmora.crash";
    const auto file = ProtectingFileOf(HeldCrashFile(crash, 424242, 0), "bookings");
    {
        DataDisk disk;
        EXPECT_EQ(disk.Reserve(file), 0);
        const auto reserved = disk.ReservedAt(file);
        EXPECT_TRUE(reserved);
        EXPECT_TRUE(disk.WriteInPlace(reserved, text, false,
                                      [](int fd, std::string_view bytes, off_t at) { return PutBytesAt(fd, bytes, at); }));
    } // the run is gone: its lock with it
    return file;
}

// Two starts find the same journal of a run that is gone. The first takes it over, completes it
// and lets it go; the second had opened it by its name just before and gets its lock only once
// the first has let go: it must find nothing left to complete, neither by the name (the file is
// gone) nor through the descriptor it holds (emptied before it went).
TEST_F(PowerCutTest, AJournalOfAGoneRunIsCompletedByOneStartOnly) {
    const std::string journal = "[Record]\nDate=14122026\nStart=36000\n";
    const auto file = goneRunsJournal(dirs.state, journal);
    ASSERT_EQ(ProtectingFilesLeft(dirs.state / "Kalmora.crash", "bookings"), std::vector<std::filesystem::path>{file});

    DataDisk first, second;
    std::optional<std::string> firstFound, secondFound;
    bool firstTookIt = false;
    // The first start does its whole work between the second's open and its lock.
    DiskLog::Get().Watch(file);
    DiskLog::Get().BeforeLock = [&](int) {
        firstTookIt = first.TakeOver(file, firstFound);
        first.LetGo(file, true);
    };
    const bool secondTookIt = second.TakeOver(file, secondFound);
    DiskLog::Get().Stop();
    ASSERT_TRUE(firstTookIt);
    EXPECT_EQ(firstFound.value_or("<none>"), journal);
    EXPECT_FALSE(std::filesystem::exists(file)) << "completed, it goes";
    EXPECT_FALSE(secondTookIt && secondFound) << "the second start completes it again: " << secondFound.value_or("");
    second.LetGo(file, true);
}

// A start that holds a descriptor of the journal from before (it opened it by its name, as the
// second start above) reads nothing through it once the journal is let go as completed.
TEST_F(PowerCutTest, AJournalLetGoAsCompletedHoldsNothingForADescriptorFromBefore) {
    const std::string journal = "[Record]\nDate=14122026\nStart=36000\n";
    const auto file = goneRunsJournal(dirs.state, journal);
    const int before = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(before, 0);
    DataDisk start;
    std::optional<std::string> found;
    ASSERT_TRUE(start.TakeOver(file, found));
    EXPECT_EQ(found.value_or("<none>"), journal);
    start.LetGo(file, true);
    EXPECT_FALSE(std::filesystem::exists(file));
    const auto bytes = ReadWholeFile(before);
    ::close(before);
    ASSERT_TRUE(bytes);
    const auto left = ProtectedContent(*bytes);
    EXPECT_TRUE(!left || left->empty()) << "still there to complete: " << *left;

    // Not completed, it stays as it was for a later start.
    const auto kept = goneRunsJournal(dirs.state, journal);
    DataDisk later;
    ASSERT_TRUE(later.TakeOver(kept, found));
    later.LetGo(kept, false);
    EXPECT_EQ(ReadProtectingFile(kept).value_or("<none>"), journal);
}

// The emptying of a store's journal (its removal once the store is on disk) whose flush fails:
// the disk may still hold the journal as it was, so the removal is not done (its mark fails) and
// the failure is there to be told. A flush that succeeds afterwards empties it as usual.
TEST_F(PowerCutTest, AJournalsEmptyingWhoseFlushFailsIsNoRemoval) {
    auto queue = std::make_shared<DiskQueue>();
    DataDisk disk(queue);
    const auto journal = dirs.state / "Kalmora.bookings";
    ASSERT_EQ(disk.Reserve(journal), 0);
    ASSERT_TRUE(disk.Settle());
    const std::string text = "[Record]\nDate=14122026\nStart=36000\nEnd=36600\n";
    ASSERT_TRUE(disk.Writing(journal, [&] { return disk.WriteInPlace(disk.ReservedAt(journal), text, false, kWrite); }));
    ASSERT_TRUE(disk.Settle());
    DiskLog::Get().Watch(journal);

    DiskLog::Get().FailFlush = EIO;
    const DiskMarkRef failed = disk.RemoveLater(journal);
    ASSERT_TRUE(disk.Settle());
    EXPECT_FALSE(failed->Has(DiskState::Flushed)) << "an emptying that may not be on the disk counts as a removal";
    EXPECT_EQ(failed->Failure(), EIO);
    const auto told = disk.TakeFailure();
    ASSERT_TRUE(told) << "the failed flush is told by nobody";
    EXPECT_EQ(told->File, journal);
    EXPECT_EQ(told->Cause, EIO);
    EXPECT_TRUE(told->Removal);

    const DiskMarkRef done = disk.RemoveLater(journal);
    ASSERT_TRUE(disk.Settle());
    EXPECT_TRUE(done->Has(DiskState::Flushed));
    EXPECT_FALSE(ReadProtectingFile(journal).has_value());
    EXPECT_FALSE(disk.TakeFailure());
}

} // namespace
} // namespace kalmora::test
