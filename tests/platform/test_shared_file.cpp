// A file two programs change: each change is made to what the file holds under its lock, and
// the lock stays held until the last change this program staged is in place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Paths.h"
#include "platform/SharedFile.h"

namespace kalmora::paths {
namespace {

namespace fs = std::filesystem;

class SharedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kalmora-shared-file-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all);
        file = dir / "Provider.dat";
        std::ofstream(file) << "0";
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string contents() const {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Whether another program could take the file's lock now (it opens the file by its name).
    bool otherCouldLock() const {
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return locked;
    }
    static FileChange append(char c) {
        return [c](const std::optional<std::string>& now) { return std::optional<std::string>(now.value_or("") + c); };
    }

    fs::path dir, file;
};

TEST_F(SharedFileTest, ChangesStagedOneAfterTheOtherBuildOnEachOtherAndHoldTheLockUntilTheLastIsInPlace) {
    // The first is handed to the disk and not finished yet; the next one is made to what it holds.
    auto first = stageSharedChange(file, append('a'));
    ASSERT_TRUE(first);
    EXPECT_FALSE(otherCouldLock());
    auto second = stageSharedChange(file, append('b'));
    ASSERT_TRUE(second);
    // One done at once in between takes the file's name while the others are still to come.
    ASSERT_TRUE(changeSharedFile(file, append('c')));
    EXPECT_EQ(contents(), "0abc");
    EXPECT_FALSE(otherCouldLock()) << "the file in place is locked until the last change is finished";

    ASSERT_TRUE(finishSharedChange(*first));
    EXPECT_FALSE(otherCouldLock());
    ASSERT_TRUE(finishSharedChange(*second));
    EXPECT_EQ(contents(), "0abc");
    EXPECT_TRUE(otherCouldLock()) << "the lock goes with the last change";

    // Nothing pending: the next change reads the file again (another program changed it).
    std::ofstream(file) << "X";
    ASSERT_TRUE(changeSharedFile(file, append('d')));
    EXPECT_EQ(contents(), "Xd");
}

TEST_F(SharedFileTest, AChangeThatCannotBeMadeLeavesTheFileAndNoLock) {
    struct Row {
        const char* what;
        int cause;
        std::function<std::optional<StagedSharedChange>()> stage;
    };
    const int other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    const Row rows[] = {
        {"the temporary cannot be written (a full disk)", ENOSPC,
         [&] {
             return stageSharedChange(file, append('a'), [](int, std::string_view) {
                 errno = ENOSPC;
                 return false;
             });
         }},
        {"the change refuses", EINVAL,
         [&] { return stageSharedChange(file, [](const std::optional<std::string>&) { return std::optional<std::string>(); }); }},
        {"another program holds the lock past the bound", EAGAIN,
         [&] {
             EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
             auto staged = stageSharedChange(file, append('a'), {}, std::chrono::milliseconds(20));
             const int cause = errno;
             ::flock(other, LOCK_UN);
             errno = cause;
             return staged;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        errno = 0;
        EXPECT_FALSE(row.stage());
        EXPECT_EQ(errno, row.cause);
        EXPECT_EQ(contents(), "0");
        EXPECT_TRUE(otherCouldLock());
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary left";
    }
    ::close(other);
    // A failed change in a chain leaves the one before it to be finished.
    auto first = stageSharedChange(file, append('a'));
    ASSERT_TRUE(first);
    EXPECT_FALSE(stageSharedChange(file, [](const std::optional<std::string>&) { return std::optional<std::string>(); }));
    EXPECT_FALSE(otherCouldLock());
    ASSERT_TRUE(finishSharedChange(*first));
    EXPECT_EQ(contents(), "0a");
    EXPECT_TRUE(otherCouldLock());
}

using Settled = std::function<bool(std::chrono::steady_clock::duration)>;
constexpr std::chrono::steady_clock::duration kNone{0};

// Another program holds the lock: the change waits through the program's waiter (the window's
// loop), which asks without blocking until the lock is had or the bound has passed, and is made
// to what the other program left. A waiter that does not serve the calling thread leaves the
// wait to it.
TEST_F(SharedFileTest, AChangeWaitsForAnotherProgramsLockThroughTheProgramsWaiter) {
    struct Unset {
        ~Unset() { setLockWaiter({}); }
    } unset;
    // The other program, holding the lock of the file that stands under its name now (a change
    // replaces it).
    int other = -1;
    const auto otherLocks = [&] {
        if (other >= 0) ::close(other);
        other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        return other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) == 0;
    };
    std::atomic<int> asked{0};
    // It changes the file under its lock and lets it go at the waiter's third ask.
    ASSERT_TRUE(otherLocks());
    setLockWaiter([&](const Settled& settled) {
        while (!settled(kNone))
            if (++asked == 3) {
                EXPECT_EQ(::pwrite(other, "Y", 1, 0), 1);
                ::flock(other, LOCK_UN);
            }
        return true;
    });
    ASSERT_TRUE(changeSharedFile(file, append('a')));
    EXPECT_EQ(asked.load(), 3);
    EXPECT_EQ(contents(), "Ya");

    // Held past the bound: the waiter is let go with the lock not had; nothing changed.
    asked = 0;
    ASSERT_TRUE(otherLocks());
    setLockWaiter([&](const Settled& settled) {
        while (!settled(kNone)) ++asked;
        return true;
    });
    errno = 0;
    EXPECT_FALSE(changeSharedFile(file, append('b'), {}, std::chrono::milliseconds(20)));
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_GT(asked.load(), 0);
    EXPECT_EQ(contents(), "Ya");

    // A waiter that does not wait here: the calling thread waits for the lock itself.
    asked = 0;
    std::thread letsGo([&] {
        // The calling thread is in its own wait once the waiter has been asked (a bound, should
        // it never be asked).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (asked == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        ::flock(other, LOCK_UN);
    });
    setLockWaiter([&](const Settled&) {
        asked = 1;
        return false;
    });
    EXPECT_TRUE(changeSharedFile(file, append('c')));
    letsGo.join();
    EXPECT_EQ(contents(), "Yac");
    ::close(other);
}

// The time the waiter stood aside for windows opened inside its wait does not count against the
// change's bound: held four times as long as the bound, all of it under such a window, the lock
// is waited for and the change made. A waiter that has waited has the last word: returned with
// the lock not had (the end of the program), the change is given up at once, not waited for on
// the calling thread for the rest of its bound.
TEST_F(SharedFileTest, TheBoundStandsStillWhileTheWaiterStandsAsideAndTheWaitersEndIsTheChangesEnd) {
    struct Unset {
        ~Unset() { setLockWaiter({}); }
    } unset;
    int other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    constexpr auto kBound = std::chrono::milliseconds(50);
    setLockWaiter([&](const Settled& settled) {
        // A window opened right away inside the wait, answered once the bound has passed four
        // times over; the other program lets go meanwhile.
        const auto begun = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - begun < 4 * kBound) std::this_thread::sleep_for(kBound / 10);
        ::flock(other, LOCK_UN);
        const auto away = std::chrono::steady_clock::now() - begun;
        while (!settled(away)) std::this_thread::yield();
        return true;
    });
    EXPECT_TRUE(changeSharedFile(file, append('a'), {}, kBound));
    EXPECT_EQ(contents(), "0a");

    // The file the change put in place, locked by the other program.
    ::close(other);
    other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    int asked = 0;
    setLockWaiter([&](const Settled& settled) {
        ++asked;
        EXPECT_FALSE(settled(kNone));
        return true; // the end: given up
    });
    const auto begun = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_FALSE(changeSharedFile(file, append('b'), {}, std::chrono::seconds(30)));
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(asked, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(15)) << "waited out the change's bound";
    EXPECT_EQ(contents(), "0a");
    ::close(other);
}

} // namespace
} // namespace kalmora::paths
