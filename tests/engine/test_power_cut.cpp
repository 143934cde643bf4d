// What a second start can find of the files that protect a change: a journal of a run that is
// gone is completed by one start only.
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
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <atomic>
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

// One call that reached a watched file: bytes written at an offset, or a flush.
struct DiskCall {
    FileId file;
    bool flush = false;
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
        if (id && watched_.count(*id)) calls_.push_back({*id, false, at, std::string(static_cast<const char*>(buf), n), {}});
    }
    void Flushed(int fd) {
        if (!watching()) return;
        const auto id = idOf(fd);
        std::lock_guard lock(mutex_);
        if (id && watched_.count(*id)) calls_.push_back({*id, true, 0, {}, {}});
    }
    void Reached(std::string state) {
        std::lock_guard lock(mutex_);
        calls_.push_back({{}, false, 0, {}, std::move(state)});
    }
    std::vector<DiskCall> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Called before the real flock of a watched file's descriptor (once; the hook then goes).
    std::function<void(int fd)> BeforeLock;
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
    const int done = real(fd);
    if (done == 0) kalmora::test::DiskLog::Get().Flushed(fd);
    return done;
}

int fsync(int fd) {
    static const auto real = kalmora::test::realCall<int (*)(int)>("fsync");
    const int done = real(fd);
    if (done == 0) kalmora::test::DiskLog::Get().Flushed(fd);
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
        DiskLog::Get().Stop();
        setClock(nullptr);
    }
};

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

} // namespace
} // namespace kalmora::test
