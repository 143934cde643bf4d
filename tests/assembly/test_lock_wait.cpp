// The program's waits on the window's thread as main() assembles them: a change of a file another
// program shares waits for that program's lock, and a change of the stored connections waits for
// the disk, each with the window going on. The lock is taken only from the wait's own loop: a
// window opened inside the wait (the new-connection wizard, a notice) is answered with the lock
// free for the others, the change's bound stands still while it is open, and the change is made
// once it has been answered. An end of the program asked meanwhile ends the wait by the end's
// bound, not by the change's. The disk's thread wakes its wait; the lock is tried again every few
// tens of milliseconds, not every millisecond.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "ProgramInProcess.h"
#include "platform/DiskQueue.h"
#include "platform/SharedFile.h"
#include "shell/assembly/SystemEvents.h"
#include "shell/commands/ExitSequence.h"

namespace kalmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class LockWait : public test::ProgramInProcess {
protected:
    void SetUp() override {
        start();
        file = dirs.root / "Geteilt.dat";
        std::ofstream(file) << "0";
        other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
    }
    void TearDown() override {
        if (other >= 0) ::close(other);
    }
    std::string contents() const {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static paths::FileChange append(char c) {
        return [c](const std::optional<std::string>& now) { return std::optional<std::string>(now.value_or("") + c); };
    }

    fs::path file;
    int other = -1; // the other program's descriptor of the file, for its lock
};

// The other program holds the lock; a window opens inside the change's wait (a modal loop, as
// the wizard's) and stays open three times as long as the change's bound. The other program lets
// go as it opens: the lock stays free for the others while the window is open (the other program
// takes it again and holds it until just before the window is answered), the file is not
// changed, and once the window has been answered the change is made, its bound not spent.
TEST_F(LockWait, AWindowInsideTheLockWaitIsAnsweredWithTheLockFreeAndTheBoundStandsStill) {
    constexpr auto kBound = 500ms;
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    bool opened = false, retaken = false;
    std::string duringTheWindow;
    QTimer::singleShot(0, [&] {
        opened = true;
        QEventLoop window;
        ::flock(other, LOCK_UN);
        // Long after the wait would have tried the lock again, many times over.
        QTimer::singleShot(100ms, &window, [&] { retaken = ::flock(other, LOCK_EX | LOCK_NB) == 0; });
        QTimer::singleShot(3 * kBound, &window, [&] {
            duringTheWindow = contents();
            ::flock(other, LOCK_UN);
            window.quit();
        });
        window.exec();
    });
    errno = 0;
    const bool changed = paths::changeSharedFile(file, append('a'), {}, kBound);
    const int cause = errno;
    ASSERT_TRUE(opened) << "no window inside the wait";
    EXPECT_TRUE(retaken) << "the wait took the lock under the window";
    EXPECT_EQ(duringTheWindow, "0") << "changed under the window";
    EXPECT_TRUE(changed) << "the window's time counted against the bound: " << std::strerror(cause);
    EXPECT_EQ(contents(), "0a");
}

// The end of the program is asked inside the lock wait (SIGTERM) while the other program goes on
// holding the lock: the change gives up by the end's bound, not by its own (thirty seconds).
TEST_F(LockWait, AnEndAskedInsideTheLockWaitEndsItByTheEndsBound) {
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    shell->Exit().SetShutdownDelay(1s); // the waits get half of it
    QTimer::singleShot(0, [this] { shell->Events().Terminate(); });
    const auto begun = Clock::now();
    errno = 0;
    EXPECT_FALSE(paths::changeSharedFile(file, append('a'), {}, 30s));
    EXPECT_EQ(errno, EAGAIN);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
    std::cout << "the change gave up after " << took.count() << " ms" << std::endl;
    ASSERT_TRUE(shell->Exit().EndBy());
    // Far beyond the end's bound, far below the change's.
    EXPECT_LT(took, 10s) << "waited for the change's own bound";
    EXPECT_EQ(contents(), "0");
    // The end asked inside the wait's loop ends main()'s loop too, once it runs again.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    end();
}

// How often the program's loop runs a timer while it waits half a second: the disk's thread
// wakes the wait for the disk when it is through, and the lock is tried every few tens of
// milliseconds; a timer every millisecond would run some five hundred times.
struct QuietWaitCase {
    const char* name;
    bool disk; // the wait for the disk, else the wait for another program's lock
};
class QuietWait : public LockWait, public ::testing::WithParamInterface<QuietWaitCase> {};

TEST_P(QuietWait, TheWaitRunsNoTimerEveryMillisecond) {
    struct TimerCount : QObject {
        std::atomic<int> n{0};
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Timer) ++n;
            return false;
        }
    } timers;
    constexpr auto kWait = 500ms;
    // The disk's thread is through, or the other program lets go, once the loop's timer says so
    // (one timer event of the count).
    std::promise<void> through;
    QTimer::singleShot(kWait, &timers, [&] { through.set_value(); });
    if (!GetParam().disk) {
        ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    }
    std::thread disk;
    const auto begun = Clock::now();
    QCoreApplication::instance()->installEventFilter(&timers);
    if (GetParam().disk) {
        const auto mark = std::make_shared<DiskMark>();
        disk = std::thread([mark, done = through.get_future()] {
            done.wait();
            mark->Set(DiskState::Flushed);
        });
        shell->Engine().AwaitDisk(mark, DiskState::Flushed);
        EXPECT_TRUE(mark->Has(DiskState::Flushed));
    } else {
        disk = std::thread([this, done = through.get_future()] {
            done.wait();
            ::flock(other, LOCK_UN);
        });
        EXPECT_TRUE(paths::changeSharedFile(file, append('a'), {}, 30s));
    }
    QCoreApplication::instance()->removeEventFilter(&timers);
    disk.join();
    const auto took = Clock::now() - begun;
    std::cout << timers.n.load() << " timer events in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms" << std::endl;
    EXPECT_GE(took, kWait);
    // A timer every millisecond gives close to one event a millisecond. The wait's own tries every
    // 20 ms and the program's own timers of that time (how many depends on the machine's load)
    // stay far below one every 5 ms.
    EXPECT_LE(timers.n.load(), std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 5);
}

INSTANTIATE_TEST_SUITE_P(Waits, QuietWait,
                         ::testing::Values(QuietWaitCase{"Disk", true}, QuietWaitCase{"Lock", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kalmora
