// Programs per connection against real processes: arguments, close-at-end, failures.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "monitoring/MonitorOutput.h"
#include "monitoring/TApplicationMonitor.h"
#include "support/PrivateBus.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

class ListMemo : public IMonitorMemo {
public:
    std::vector<std::string> lines;
    int LineCount() const override { return static_cast<int>(lines.size()); }
    void Clear() override { lines.clear(); }
    void Append(const std::string& l) override { lines.push_back(l); }
};

class ApplicationMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        coreApp(); // the event loop looks after processes asked to end
        ASSERT_TRUE(dir.isValid());
    }
    // Runs the event loop until `done` holds or a generous deadline passes; whether it held.
    static bool waitFor(const std::function<bool()>& done) {
        const QDeadlineTimer deadline(20000);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QEventLoop loop; // the process list has no event of its own: looked at again soon
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }
    std::string path(const char* name) const { return (fs::path(dir.path().toStdString()) / name).string(); }
    // A private copy of sleep: no other process on the machine runs this executable.
    std::string privateSleep() {
        const std::string p = path("kalmora-test-sleep");
        fs::copy_file("/bin/sleep", p, fs::copy_options::overwrite_existing);
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
    std::string readFile(const std::string& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    QTemporaryDir dir;
    ListMemo memo;
};

TEST(ApplicationMonitorArguments, StoredQuotesAreStrippedOnceAndTheRestIsSplit) {
    struct Case {
        std::string stored;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"\"-a -b\"", {"-a", "-b"}},
        {"-a -b", {"-a", "-b"}},
        {"\"\"C:\\Pfad mit Blank\\x\" -v\"", {"C:\\Pfad mit Blank\\x", "-v"}},
        {"\"\"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(TApplicationMonitor::Arguments(c.stored), c.args) << c.stored;
}

TEST_F(ApplicationMonitorTest, ParametersArriveAsSeparateArguments) {
    const std::string script = path("args.sh");
    // The script writes into a named pipe: reading it waits for the child without sleeping.
    const std::string out = path("args.fifo");
    ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
    {
        std::ofstream s(script);
        s << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '" << out << "'\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    TUserDefApps apps{};
    apps[3] = {script, "\"-a -b\"", 5, false, 1};
    TApplicationMonitor m(apps, {}, &memo);
    m.Start();
    ASSERT_TRUE(memo.lines.empty());
    EXPECT_EQ(readFile(out), "[-a]\n[-b]\n");
}

TEST_F(ApplicationMonitorTest, CloseAtEndTerminatesOnlyOwnProcesses) {
    const std::string sleepCopy = privateSleep();
    TConnectionSpecificApps conn{"Arcor", {{sleepCopy, "\"30\"", 5, true, 1}, {sleepCopy, "30", 5, true, 2}}};
    TApplicationMonitor m(TUserDefApps{}, conn, &memo);
    m.Start();
    ASSERT_EQ(m.OwnedProcessCount(), 1); // the after-disconnect program is not started
    EXPECT_TRUE(waitFor([&] { return TApplicationMonitor::IsRunning(sleepCopy); }));

    // An unrelated process of the same program, started by someone else.
    QProcess unrelated;
    unrelated.start(QString::fromStdString(sleepCopy), {"30"});
    ASSERT_TRUE(unrelated.waitForStarted());

    // Already running: a second monitor skips it.
    TApplicationMonitor second(TUserDefApps{}, conn, &memo);
    second.Start();
    EXPECT_EQ(second.OwnedProcessCount(), 0);

    m.CloseApplications();
    EXPECT_EQ(m.OwnedProcessCount(), 0);
    EXPECT_EQ(unrelated.state(), QProcess::Running);
    unrelated.kill();
    unrelated.waitForFinished();
    EXPECT_TRUE(waitFor([&] { return !TApplicationMonitor::IsRunning(sleepCopy); }));
}

TEST_F(ApplicationMonitorTest, CloseAtEndDoesNotWaitForAProgramThatIgnoresTheRequest) {
    // The program ignores SIGTERM. The close returns at once with the program still running; the
    // event loop kills it once the grace period is over.
    const std::string sleepCopy = privateSleep();
    const std::string script = path("stubborn.sh");
    {
        std::ofstream s(script);
        s << "#!/bin/sh\ntrap '' TERM\nexec '" << sleepCopy << "' 30\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    TConnectionSpecificApps conn{"Arcor", {{script, "", 5, true, 1}}};
    TApplicationMonitor m(TUserDefApps{}, conn, &memo);
    m.SetCloseGrace(200);
    m.Start();
    ASSERT_EQ(m.OwnedProcessCount(), 1);
    ASSERT_TRUE(waitFor([&] { return TApplicationMonitor::IsRunning(sleepCopy); })) << "the program never ran";

    m.CloseApplications();
    EXPECT_EQ(m.OwnedProcessCount(), 0);
    EXPECT_TRUE(TApplicationMonitor::IsRunning(sleepCopy)) << "the close waited for the program's end";
    EXPECT_TRUE(waitFor([&] { return !TApplicationMonitor::IsRunning(sleepCopy); }));
}

TEST_F(ApplicationMonitorTest, MissingProgramGivesTheMemoLineAndTheOthersStillStart) {
    const std::string sleepCopy = privateSleep();
    const std::string missing = path("gibt-es-nicht");
    for (int i = 0; i < 10001; ++i) memo.lines.push_back("x");
    TUserDefApps apps{};
    apps[0] = {missing, "", 5, false, 1};
    apps[1] = {missing, "", 5, true, 1};
    TConnectionSpecificApps conn{"Arcor", {{sleepCopy, "30", 5, true, 1}}};
    TApplicationMonitor m(apps, conn, &memo);
    m.Start();
    const std::string line = "Konnte Process " + missing + " nicht erstellen.";
    // The close-at-end program's failure to start comes as an event: nothing waits for it.
    EXPECT_TRUE(waitFor([&] { return memo.lines.size() == 2; }));
    EXPECT_EQ(memo.lines, (std::vector<std::string>{line, line}));
    EXPECT_EQ(m.OwnedProcessCount(), 1);
}

TEST_F(ApplicationMonitorTest, TerminatedMonitorStartsNothing) {
    const std::string sleepCopy = privateSleep();
    TConnectionSpecificApps conn{"Arcor", {{sleepCopy, "30", 5, true, 1}}};
    TApplicationMonitor m(TUserDefApps{}, conn, &memo);
    m.Terminate();
    m.Start();
    EXPECT_EQ(m.OwnedProcessCount(), 0);
}

} // namespace
} // namespace kalmora::test
