// Every program the assembled shell starts gets standard input, output and error and nothing else
// of the program's: each way the shell starts one (the launcher's start and its opener, a
// connection's programs left to themselves and those closed at its end, the mail program's query
// and its start, the update program, the help's opener) starts a script that notes its process id
// and becomes a `sleep`, while this process holds descriptors without close-on-exec (a file, a
// pipe, a duplicate, a file it holds an flock on), as a library might leave them. The sleep holds
// descriptors 0 to 2 at most.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStringList>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "monitoring/MonitorOutput.h"
#include "monitoring/TApplicationMonitor.h"
#include "netservices/MailClientCommand.h"
#include "netservices/OnlineUpdateLink.h"
#include "platform/qt/QtHelp.h"
#include "platform/qt/QtProcessLauncher.h"
#include "support/FakeXdgMime.h"
#include "support/QtApp.h"
#include "support/TempDirs.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

class NoMemo : public IMonitorMemo {
public:
    int LineCount() const override { return static_cast<int>(lines.size()); }
    void Clear() override { lines.clear(); }
    void Append(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// The descriptors a process holds, by number.
std::set<int> DescriptorsOf(pid_t pid) {
    std::set<int> out;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec))
        out.insert(std::stoi(it->path().filename().string()));
    return out;
}

// What each descriptor of a process leads to, for the failure message.
std::string DescriptorList(pid_t pid) {
    std::string out;
    for (int fd : DescriptorsOf(pid)) {
        std::error_code ec;
        const fs::path to = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
        out += "\n  " + std::to_string(fd) + " -> " + to.string();
    }
    return out;
}

class StartedPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        // What a library might leave open: a file, both ends of a pipe, a duplicate, and a file
        // under an flock, none of them close-on-exec.
        const fs::path locked = dirs.root / "locked";
        std::ofstream{locked};
        const int file = ::open("/dev/null", O_RDONLY);
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const int lock = ::open(locked.c_str(), O_RDWR);
        ASSERT_GE(file, 0);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        held_ = {file, pipe[0], pipe[1], ::dup(file), lock};
        for (int fd : held_) ASSERT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        // The child: notes its process id in the file it is given, then becomes a sleep.
        child_ = dirs.root / "child";
        std::ofstream(child_) << "#!/bin/sh\necho $$ > \"$1\"\nexec sleep 60\n";
        fs::permissions(child_, fs::perms::owner_all);
        SetEMailClientCommandSource({});
    }
    void TearDown() override {
        for (pid_t pid : started_) ::kill(pid, SIGKILL);
        // The processes this process owns see their children end.
        pumpUntil([] { return false; }, 200);
        for (int fd : held_) ::close(fd);
        SetEMailClientQueryDeadline(kMailClientQueryMs);
        SetEMailClientCommandSource({});
    }

    fs::path pidFile(const std::string& way) const { return dirs.root / (way + ".pid"); }

    // The process that noted its id in `file`, once it has become the sleep; 0 when none came
    // within the deadline. It is ended with the test.
    pid_t sleepOf(const fs::path& file) {
        pid_t pid = 0;
        const bool came = pumpUntil(
            [&] {
                std::ifstream in(file);
                if (!(in >> pid) || pid <= 0) return false;
                std::error_code ec;
                return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename() == "sleep";
            },
            20000);
        if (!came) return 0;
        started_.push_back(pid);
        return pid;
    }

    // The child of `way` holds standard input, output and error at most.
    void expectOnlyStandardDescriptors(const std::string& way) {
        SCOPED_TRACE(way);
        const pid_t pid = sleepOf(pidFile(way));
        ASSERT_GT(pid, 0) << "the program was not started";
        // The kernel names the new program a moment before its exec has closed the descriptors
        // marked close-on-exec: they are given a second to go.
        std::set<int> fds;
        pumpUntil(
            [&] {
                fds = DescriptorsOf(pid);
                return !fds.empty() && *fds.rbegin() <= 2;
            },
            1000);
        EXPECT_FALSE(fds.empty()) << "its descriptors were not read";
        EXPECT_TRUE(fds.empty() || *fds.rbegin() <= 2) << "the started program holds" << DescriptorList(pid);
    }

    TempDirs dirs;
    fs::path child_;
    std::vector<int> held_;
    std::vector<pid_t> started_;
};

TEST_F(StartedPrograms, TheLaunchersStartAndItsOpenerGetOnlyStandardDescriptors) {
    QtProcessLauncher launcher(QString::fromStdString(child_.string()));
    ASSERT_TRUE(launcher.startDetached(child_.string(), {pidFile("start").string()}, dirs.root.string()));
    expectOnlyStandardDescriptors("start");
    // The makers' programs, the connection editor and the mail program start through it too.
    ASSERT_TRUE(StartCommandLine(launcher, child_.string() + " " + pidFile("command-line").string()));
    expectOnlyStandardDescriptors("command-line");
    // The start page, documents and addresses: the opener gets the file as its argument.
    launcher.openDocument(pidFile("opener").string(), {});
    expectOnlyStandardDescriptors("opener");
}

TEST_F(StartedPrograms, AConnectionsProgramsGetOnlyStandardDescriptors) {
    TConnectionSpecificApps apps;
    apps.ConnectionName = "DSL";
    for (const bool close : {false, true}) {
        TUserDefAppContent app;
        app.Program = child_.string();
        app.Params = pidFile(close ? "closed-at-the-end" : "left-to-itself").string();
        app.CloseApp = close;
        app.Phase = 1;
        apps.Apps.push_back(app);
    }
    NoMemo memo;
    TApplicationMonitor monitor({}, apps, &memo);
    monitor.Start();
    expectOnlyStandardDescriptors("left-to-itself");
    expectOnlyStandardDescriptors("closed-at-the-end");
    EXPECT_TRUE(memo.lines.empty()) << memo.lines.front();
    monitor.CloseApplications();
}

TEST_F(StartedPrograms, TheMailProgramsQueryGetsOnlyStandardDescriptors) {
    FakeXdgMime xdgMime(dirs.root / "desktop");
    xdgMime.PutOnPath();
    xdgMime.Does("echo $$ > '" + pidFile("xdg-mime").string() + "'\nexec sleep 60");
    SetEMailClientQueryDeadline(30000);
    bool answered = false;
    RequestEMailClientCommand(nullptr, [&](const MailClientAnswer&) { answered = true; });
    expectOnlyStandardDescriptors("xdg-mime");
    for (pid_t pid : started_) ::kill(pid, SIGKILL);
    EXPECT_TRUE(pumpUntil([&] { return answered; }, 20000));
}

TEST_F(StartedPrograms, TheUpdateProgramGetsOnlyStandardDescriptors) {
    QtUpdateProgram update;
    bool failed = false;
    QObject::connect(&update, &IUpdateProgram::failedToStart, [&] { failed = true; });
    update.Start(QString::fromStdString(child_.string()), {QString::fromStdString(pidFile("update").string())},
                 QString::fromStdString(dirs.root.string()), QProcessEnvironment::systemEnvironment());
    expectOnlyStandardDescriptors("update");
    EXPECT_FALSE(failed);
    for (pid_t pid : started_) ::kill(pid, SIGKILL);
    EXPECT_TRUE(update.ProcessId() == 0 || pumpUntil([&] { return update.ProcessId() == 0; }, 20000));
}

TEST_F(StartedPrograms, TheHelpsOpenerGetsOnlyStandardDescriptors) {
    // The desktop's opener on the PATH is the child, which notes its id where the test looks.
    const fs::path bin = dirs.root / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexec '" << child_.string() << "' '" << pidFile("help").string()
                                    << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray(bin.c_str()) + ":" + path);
    const fs::path help = dirs.root / "help";
    fs::create_directories(help);
    std::ofstream(help / "index.html") << "<html></html>\n";
    QtHelp opened(QString::fromStdString(help.string()));
    EXPECT_TRUE(opened.HelpCommand(hcContents, 0));
    expectOnlyStandardDescriptors("help");
    qputenv("PATH", path);
}

} // namespace
} // namespace kalmora::test
