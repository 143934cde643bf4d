/*
 * Runs instance guards and request servers against each other, mostly within one process, to check
 * who may start, who is turned away and whether a restore request arrives. A guard's decide either
 * takes the lock and goes on, or shows a notice and has its sender connect to the socket where the
 * holder's server listens. Where a lock holder must be a separate process, a forked child plays
 * it. Server and clients otherwise share the test's thread, so signals and answers need the event
 * loop to be run between steps.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QSysInfo>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/qt/LocalRequestServer.h"
#include "platform/qt/SingleInstanceGuard.h"
#include "support/Fakes.h"
#include "support/TempDirs.h"

using namespace kalmora;

namespace {

// Sockets and signal spies need an application object, so each test calls this first. The statics
// are there because QCoreApplication keeps references to argc and argv for as long as it lives.
void coreApp() {
    static int argc = 1;
    static char name[] = "kalmora-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// secondGoesOn is the result expected of the second decide; anotherInstance must report its
// opposite.
struct GuardCase {
    const char* name;
    std::vector<std::string> first, second;
    bool secondGoesOn;
    int messages;
    int restoreRequests;
};

} // namespace

TEST(SingleInstanceGuard, SecondStartsAgainstTheFirst) {
    coreApp();
    const GuardCase cases[] = {
        {"plain second start", {"kalmora"}, {"kalmora"}, false, 1, 1},
        {"/makro is silent", {"kalmora"}, {"kalmora", "/makro"}, false, 0, 0},
        {"/MuLtI runs beside", {"kalmora"}, {"kalmora", "/MuLtI"}, true, 0, 0},
        {"a /MULTI first takes no lock", {"kalmora", "/multi"}, {"kalmora"}, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDirs dirs;
        QString folder = RuntimeFolder();
        ASSERT_FALSE(folder.isEmpty());
        EXPECT_EQ(QFile::permissions(folder) & 0x0077, 0); // no group or other bits

        SingleInstanceGuard first(folder, c.first);
        ASSERT_TRUE(first.decide(nullptr));
        LocalRequestServer server;
        // A first start with /multi goes on without the lock, so in that row nothing listens and
        // the spy must stay at 0.
        if (first.holdsLock()) {
            ASSERT_TRUE(server.listen(first.socketPath()));
        }
        QSignalSpy restored(&server, &LocalRequestServer::restoreRequested);

        test::ScriptedMessages messages;
        for (int i = 0; i < c.messages; ++i) messages.expect("Kalmora läuft bereits! Nutzen Sie die vorhandene Instanz.");
        SingleInstanceGuard second(folder, c.second);
        second.setRestoreSender([](const QString& path) { return SendRestoreRequest(path, 0); });
        EXPECT_EQ(second.decide(&messages), c.secondGoesOn);
        EXPECT_EQ(second.anotherInstance(), !c.secondGoesOn);
        EXPECT_TRUE(messages.done());
        if (c.restoreRequests > 0) {
            // wait() counts only a signal that comes after it is called, so the request must still
            // be undelivered when decide returns.
            ASSERT_TRUE(restored.wait(5000));
        }
        // One more round, so that a surplus signal, or one in a row that expects 0, is counted
        // too.
        QCoreApplication::processEvents();
        EXPECT_EQ(restored.count(), c.restoreRequests);
    }
}

TEST(SingleInstanceGuard, TakesOverTheLockOfAProcessThatIsGone) {
    coreApp();
    test::TempDirs dirs;
    QString folder = RuntimeFolder();
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    SingleInstanceGuard guard(folder, {"kalmora"});
    QFile lock(guard.lockPath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(child) + "\nkalmora\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    // Closing writes out QFile's buffer, so the dead child's number is in the file before decide
    // runs.
    lock.close();
    EXPECT_TRUE(guard.decide(nullptr));
    EXPECT_TRUE(guard.holdsLock());
}

// The lock is the kernel's: a file that names this very process (as every run of a sandbox with
// its own process numbers finds the one a killed run left) decides nothing, while a live process
// that holds the lock keeps every other start out until it is killed.
TEST(SingleInstanceGuard, TheLockGoesWithItsProcessWhateverTheFileSays) {
    coreApp();
    test::TempDirs dirs;
    const QString folder = RuntimeFolder();
    {
        SingleInstanceGuard guard(folder, {"kalmora"});
        QFile lock(guard.lockPath());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(::getpid()) + "\nkalmora\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        EXPECT_TRUE(guard.decide(nullptr));
        EXPECT_TRUE(guard.holdsLock());
    }
    // Another process holds the lock (a running first instance): only system calls after the fork.
    const std::string path = SingleInstanceGuard(folder, {"kalmora"}).lockPath().toStdString();
    // The child's byte tells the parent that the lock attempt is over; without it, decide could
    // run before the child holds the lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // Without O_CREAT this relies on the file outliving the guard above; if it were gone, the
        // child would report '0'.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        const char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
        (void)!::write(ready[1], &held, 1);
        for (;;) ::pause();
    }
    ASSERT_GT(holder, 0);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(held, '1');
    {
        test::ScriptedMessages messages;
        messages.expect("Kalmora läuft bereits! Nutzen Sie die vorhandene Instanz.");
        SingleInstanceGuard second(folder, {"kalmora"});
        // A sender that fails changes neither the notice nor the refusal to start.
        second.setRestoreSender([](const QString&) { return false; });
        EXPECT_FALSE(second.decide(&messages));
        EXPECT_TRUE(second.anotherInstance());
        EXPECT_TRUE(messages.done());
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The holder has been reaped by now, so its descriptor is closed and the kernel has dropped
    // the lock.
    SingleInstanceGuard next(folder, {"kalmora"});
    EXPECT_TRUE(next.decide(nullptr));
    EXPECT_TRUE(next.holdsLock());
    // Qt keeps group and other rights in the low two hex digits: 0x6600 passes, 0x6644 would leave
    // 0x0044.
    EXPECT_EQ(QFile::permissions(next.lockPath()) & 0x0077, 0);
}

TEST(LocalRequestServer, RefusesAPeerOfAnotherUserAndAnswersOurs) {
    coreApp();
    test::TempDirs dirs;
    QString path = RuntimeFolder() + "/ipc";
    LocalRequestServer server;
    ASSERT_TRUE(server.listen(path));
    QSignalSpy restored(&server, &LocalRequestServer::restoreRequested);

    // Our own user number plus one can never equal ours, so the peer looks foreign.
    server.setPeerUid([](qintptr) { return std::optional<uid_t>(::getuid() + 1); });
    ASSERT_TRUE(SendRestoreRequest(path, 0));
    // A refusal emits no restore signal to wait for, so the counter is polled, for about 2.5
    // seconds at most.
    for (int i = 0; i < 50 && server.refusedPeers() == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(server.refusedPeers(), 1);
    EXPECT_EQ(restored.count(), 0);

    server.setPeerUid(&SocketPeerUid); // the real SO_PEERCRED: this process is ours
    ASSERT_TRUE(SendRestoreRequest(path, 0));
    ASSERT_TRUE(restored.wait(5000));
    EXPECT_EQ(restored.count(), 1);
}

TEST(LocalRequestServer, AnswersOkAndIgnoresOtherLines) {
    coreApp();
    test::TempDirs dirs;
    QString path = RuntimeFolder() + "/ipc";
    LocalRequestServer server;
    ASSERT_TRUE(server.listen(path));
    QSignalSpy restored(&server, &LocalRequestServer::restoreRequested);
    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(socket.waitForConnected(1000));
    socket.write("SHUTDOWN\n");
    socket.flush();
    // Both calls are needed: processEvents lets the server accept and answer, waitForReadyRead
    // takes in the answer on the client's side.
    for (int i = 0; i < 50 && socket.bytesAvailable() == 0; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        socket.waitForReadyRead(20);
    }
    EXPECT_EQ(socket.readAll().trimmed(), QByteArray("ERR"));
    EXPECT_EQ(restored.count(), 0);
}
