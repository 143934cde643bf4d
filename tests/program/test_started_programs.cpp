// The programs the built program starts take none of its locks along: a connection's end program
// (ConnApps.dat, started right after the store) while the store's change of "Provider.dat" is
// still with the disk's thread, which holds the file's lock until the change is in place, and a
// program of the connection's begin and the start page while logind's delay lock is held. Each
// started program is a script that notes its process id and becomes a long `sleep`; it holds
// standard input, output and error only, no descriptor of the data or state folder and no lock.
// So the next connection's bookings and another program's lock of "Provider.dat" are had at once,
// and the delay lock goes when the program lets it go, not when a program it started ends. The
// started programs are ended with the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PreloadedShims.h"
#include "ProgramRun.h"
#include "engine/SideFiles.h"
#include "settings/TIniEntries.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A program started by the program: a script that notes its process id in `pidFile` and becomes a
// sleep of ten minutes, its standard channels on /dev/null.
void WriteStartedProgram(const fs::path& script, const fs::path& pidFile) {
    std::ofstream(script) << "#!/bin/sh\necho $$ >> '" << pidFile.string()
                          << "'\nexec sleep 600 </dev/null >/dev/null 2>&1\n";
    fs::permissions(script, fs::perms::owner_all);
}

// The processes that noted their ids in a file, once each has become the sleep; they are ended
// with the object.
class StartedSleeps {
public:
    explicit StartedSleeps(fs::path pidFile) : file_(std::move(pidFile)) {}
    ~StartedSleeps() {
        for (pid_t pid : Pids())
            if (IsSleep(pid)) ::kill(pid, SIGKILL);
    }
    StartedSleeps(const StartedSleeps&) = delete;
    StartedSleeps& operator=(const StartedSleeps&) = delete;

    std::vector<pid_t> Pids() const {
        std::vector<pid_t> out;
        std::ifstream in(file_);
        for (pid_t pid = 0; in >> pid;) out.push_back(pid);
        return out;
    }
    // The last one started, once it is the sleep; 0 before.
    pid_t Last() const {
        const auto pids = Pids();
        return !pids.empty() && IsSleep(pids.back()) ? pids.back() : 0;
    }
    static bool IsSleep(pid_t pid) {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename() == "sleep";
    }

private:
    fs::path file_;
};

// The locks the kernel lists (/proc/locks): the device and inode of each locked file.
std::set<std::pair<dev_t, ino_t>> LockedFiles() {
    std::set<std::pair<dev_t, ino_t>> out;
    std::ifstream in("/proc/locks");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            unsigned major = 0, minor = 0;
            unsigned long inode = 0;
            char end = 0;
            if (std::sscanf(word.c_str(), "%x:%x:%lu%c", &major, &minor, &inode, &end) == 3) {
                out.insert({makedev(major, minor), static_cast<ino_t>(inode)});
                break;
            }
        }
    }
    return out;
}

// What a started program holds against the rule: every descriptor but 0 to 2, each with where it
// leads and what is wrong with it (of the data or state folder, locked). Empty when it holds none.
std::string HeldNow(pid_t pid, const ProgramHome& home) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    const auto locked = LockedFiles();
    std::string out;
    std::error_code ec;
    for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string number = it->path().filename().string();
        std::error_code lec;
        const std::string to = fs::read_symlink(it->path(), lec).string();
        const bool ofFolders = to.starts_with(home.DataFolder().string()) || to.starts_with(home.state.string());
        struct stat st {};
        const bool lockedFile =
            ::stat(it->path().c_str(), &st) == 0 && locked.count({st.st_dev, st.st_ino}) > 0;
        if (std::stoi(number) <= 2 && !ofFolders && !lockedFile) continue;
        out += "\n  " + number + " -> " + to + (ofFolders ? " (data or state folder)" : "") +
               (lockedFile ? " (locked)" : "");
    }
    if (ec) out += "\n  its descriptors could not be read: " + ec.message();
    return out;
}
// The same once its exec is through: the kernel names the new program a moment before the exec
// has closed the descriptors marked close-on-exec, so they are given a second to go.
std::string WhatItHolds(pid_t pid, const ProgramHome& home) {
    std::string held;
    WaitFor([&] { return (held = HeldNow(pid, home)).empty(); }, 1s);
    return held;
}

class StartedProgramsOfTheProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
    }
    std::string output() { return run ? run->Output().toStdString() : std::string(); }
    // The programs of the dial-up connection "DSL" in ConnApps.dat: `script` with `phase`.
    void StoreConnectionProgram(const fs::path& script, std::uint8_t phase) {
        TConnectionSpecificApps apps;
        apps.ConnectionName = home.Setup.connection;
        TUserDefAppContent app;
        app.Program = script.string();
        app.Phase = phase;
        apps.Apps.push_back(app);
        home.Enter();
        ASSERT_TRUE(sidefiles::SaveConnectionApps(home.DataFolder(), apps, nullptr));
    }
    // The user's accounts as the files hold them equal what the records give: the bookings of
    // every stored connection are made.
    bool Booked(int connections) const {
        const auto a = home.ProviderAccounts(home.Setup.user, TodayText());
        return a.records.count == connections && a.stored.freeLeft == a.records.freeLeft &&
               a.records.freeLeft < granted_;
    }

    ProgramBuses& buses = ProgramBuses::Shared();
    ProgramHome home;
    std::unique_ptr<ProgramRun> run;
    std::int32_t granted_ = 0;
};

// The disk's thread stands at its flushes while the connection ends: the store's change of
// "Provider.dat" is staged, its lock held, when the end program starts. Once the change is in
// place the program holds the lock no more, and neither does the end program: another program
// takes it at once, and the next connection's bookings are made at once.
TEST_F(StartedProgramsOfTheProgram, AnEndProgramStartedDuringTheStoreTakesNoLockAlong) {
    HomeSetup setup;
    setup.provider = "T-Online_surftime_30_(umgerechnet)"; // with free time
    ASSERT_TRUE(home.Prepare(setup));
    granted_ = home.ProviderAccounts(setup.user, TodayText()).stored.freeLeft;
    ASSERT_GT(granted_, 0) << "the provider grants no free time";
    const fs::path script = home.root / "end-program", pids = home.root / "end-program.pids";
    WriteStartedProgram(script, pids);
    StoreConnectionProgram(script, 2);
    StartedSleeps endPrograms(pids);

    const fs::path stand = home.root / "stand", log = home.root / "flushes.log";
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnASlowDisk({}, log, 0ms, {}, stand));
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    ASSERT_TRUE(WaitFor([&] { return SavedAfterItsStart(home); }, 60s)) << "no free time used\n" << output();

    // The connection ends while the disk's thread stands: the store's files wait for it.
    std::ofstream{stand};
    buses.Deactivate(kActive);
    ASSERT_TRUE(WaitFor([&] { return endPrograms.Last() != 0; }, 30s)) << "the end program was not started\n"
                                                                      << output();
    const pid_t endProgram = endPrograms.Last();
    ASSERT_FALSE(Booked(1)) << "the bookings were in place when the end program started: nothing was in flight";
    fs::remove(stand);
    ASSERT_TRUE(WaitFor([&] { return Booked(1); }, 30s)) << "the store's bookings never reached the file\n"
                                                         << output();
    ASSERT_TRUE(run->WaitMetering(false)) << output();

    EXPECT_EQ(WhatItHolds(endProgram, home), "") << "the end program holds";
    // Another program on the same folder locks "Provider.dat" at once.
    const fs::path providers = home.DataFolder() / sidefiles::ProvidersFile;
    {
        const int other = ::open(providers.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "another program cannot lock Provider.dat";
        ::close(other);
    }

    // The next connection: its bookings are made at once, without waiting for a lock.
    buses.Activate(kActive + 1, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    ASSERT_TRUE(WaitFor([&] { return SavedAfterItsStart(home); }, 60s)) << "no free time used\n" << output();
    const auto ended = Clock::now();
    buses.Deactivate(kActive + 1);
    const bool booked = WaitFor([&] { return Booked(2); }, 15s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ended);
    std::cout << "the next connection's bookings in place " << took.count() << " ms after its end" << std::endl;
    EXPECT_TRUE(booked) << "the next connection's bookings were not made\n" << output();
    // Well inside the five seconds a change waits for another program's lock.
    EXPECT_LT(took, 4s) << "the next connection's bookings waited for a lock";
    EXPECT_EQ(run->Output().indexOf(QStringLiteral("zu lange gesperrt")), -1) << output();
    if (const pid_t second = endPrograms.Last(); second != 0 && second != endProgram) {
        EXPECT_EQ(WhatItHolds(second, home), "") << "the second end program holds";
    }

    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(30s)) << output();
    EXPECT_EQ(run->ExitCode(), 0) << output();
    EXPECT_TRUE(StartedSleeps::IsSleep(endProgram)) << "the end program ended with the program";
}

// A program of the connection's begin and the start page start ten seconds into the connection,
// while logind's delay lock is held. logind asks for the shutdown: the program stores the
// connection and lets the lock go, and logind has it back then, while both started programs run on.
TEST_F(StartedProgramsOfTheProgram, ProgramsStartedDuringAConnectionLeaveLogindsDelayLock) {
    ASSERT_TRUE(home.Prepare({}));
    const fs::path script = home.root / "begin-program", pids = home.root / "begin-program.pids";
    WriteStartedProgram(script, pids);
    StoreConnectionProgram(script, 1);
    StartedSleeps beginPrograms(pids);
    // The desktop's opener of the start page, on the program's PATH.
    const fs::path bin = home.root / "bin", pagePids = home.root / "start-page.pids";
    fs::create_directories(bin);
    WriteStartedProgram(bin / "xdg-open", pagePids);
    StartedSleeps startPages(pagePids);
    {
        TIniEntries ini;
        ASSERT_TRUE(home.LoadSettings(ini));
        ini.DialUp.StartBrowser = true;
        ini.DialUp.StartUrl = "https://www.example.org/";
        ASSERT_TRUE(home.SaveSettings(ini));
    }
    RunOptions options;
    options.environment = [bin](QProcessEnvironment& env) {
        env.insert(QStringLiteral("PATH"), QString::fromStdString(bin.string()) + QLatin1Char(':') +
                                               env.value(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")));
    };
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, options);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();

    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    ASSERT_TRUE(WaitFor([&] { return buses.Logind().inhibits() > 0 && !buses.Logind().allReleased(); }, 20s))
        << "no delay lock while the connection is metered\n"
        << output();
    const std::size_t lock = static_cast<std::size_t>(buses.Logind().inhibits() - 1);
    ASSERT_TRUE(WaitFor([&] { return beginPrograms.Last() != 0 && startPages.Last() != 0; }, 40s))
        << "begin program: " << beginPrograms.Last() << ", start page: " << startPages.Last() << "\n"
        << output();
    const pid_t beginProgram = beginPrograms.Last(), startPage = startPages.Last();
    ASSERT_FALSE(buses.Logind().released(lock)) << "the delay lock went while the connection is metered";
    EXPECT_EQ(WhatItHolds(beginProgram, home), "") << "the begin program holds";
    EXPECT_EQ(WhatItHolds(startPage, home), "") << "the start page's opener holds";

    const auto asked = Clock::now();
    ASSERT_TRUE(buses.PrepareForShutdown(true));
    ASSERT_TRUE(run->WaitForExit(30s)) << output();
    const auto ended = Clock::now();
    EXPECT_EQ(home.Records(home.Setup.user, TodayText()).size(), 1u) << "the connection was not stored\n" << output();
    // Let go by the program (its end at the latest), not by the programs it started.
    EXPECT_TRUE(buses.Logind().released(lock, 2000)) << "logind's delay lock is still held after the program ended";
    std::cout << "the program ended " << std::chrono::duration_cast<std::chrono::milliseconds>(ended - asked).count()
              << " ms after logind asked" << std::endl;
    EXPECT_TRUE(StartedSleeps::IsSleep(beginProgram)) << "the begin program ended with the program";
    EXPECT_TRUE(StartedSleeps::IsSleep(startPage)) << "the start page's opener ended with the program";
}

} // namespace
} // namespace kalmora::test
