// Two users of one group keep their connections in one data folder that the first shares with the
// group (2770, set-group-id): the built program, run as each of them in turn with the umasks
// 022, 027 and 007, stores a connection every time and never ends on the other's files; every
// file of the program's in the folder, the new month's and year's included, carries the group's
// rights, while each user's configuration and state folders stay the user's alone.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "engine/ConnectionRecord.h"
#include "engine/SideFiles.h"
#include "platform/Paths.h"
#include "settings/DataFileMove.h"
#include "settings/TIniEntries.h"
#include "support/FileModes.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

constexpr int kSharedActive = 9; // the fake's active connection of the test

// Gives everything below `root` (the root too, links themselves) to `uid` and `gid`.
void GiveTree(const fs::path& root, uid_t uid, gid_t gid) {
    ::lchown(root.c_str(), uid, gid);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec))
        ::lchown(it->path().c_str(), uid, gid);
}

// Two system users of one group, made for the test with the system's own tools and removed with
// it (the bus daemon, like every service, knows a user only from the user database).
class SystemUsers {
public:
    SystemUsers() {
        const std::string tag = std::to_string(::getpid());
        group_ = "kmgrp" + tag;
        names_ = {"kmanna" + tag, "kmbernd" + tag};
        if (!run("groupadd " + group_)) return;
        for (const std::string& name : names_)
            if (!run("useradd -M -N -g " + group_ + " -s /usr/sbin/nologin " + name)) return;
        // Each look-up's answer is gone with the next one.
        const group* g = ::getgrnam(group_.c_str());
        if (!g) return;
        gid = g->gr_gid;
        const passwd* a = ::getpwnam(names_[0].c_str());
        if (!a) return;
        anna = a->pw_uid;
        const passwd* b = ::getpwnam(names_[1].c_str());
        if (!b) return;
        bernd = b->pw_uid;
        made_ = true;
    }
    ~SystemUsers() {
        for (const std::string& name : names_) run("userdel " + name);
        run("groupdel " + group_);
    }
    SystemUsers(const SystemUsers&) = delete;
    SystemUsers& operator=(const SystemUsers&) = delete;
    bool Made() const { return made_; }
    uid_t anna = 0, bernd = 0;
    gid_t gid = 0;

private:
    static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
    std::string group_;
    std::vector<std::string> names_;
    bool made_ = false;
};

// The records stored in the folder's period files.
std::size_t StoredRecords(const fs::path& folder) {
    std::size_t bytes = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (datafiles::isPeriodFileName(e.path().filename().string())) bytes += fs::file_size(e.path());
    return bytes / ConnectionRecordSize;
}

// Two users of one group made for the test, their homes, and the folder Anna shares with the
// group; the tests run as the superuser.
class SharedDataFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "running the program as two other users needs the superuser";
        }
        users.emplace();
        if (!users->Made()) {
            GTEST_SKIP() << "the two users and their group could not be made (useradd, groupadd)";
        }
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
    }
    // The shared folder (2770, its files 0660) and each home given to its user, as they would be.
    void GiveToTheUsers() {
        GiveTree(shared, users->anna, users->gid);
        ::chmod(shared.c_str(), 02770);
        for (const auto& e : fs::directory_iterator(shared)) ::chmod(e.path().c_str(), 0660);
        GiveTree(anna.home, users->anna, users->gid);
        GiveTree(anna.runtime, users->anna, users->gid);
        GiveTree(bernd.home, users->bernd, users->gid);
        GiveTree(bernd.runtime, users->bernd, users->gid);
        for (const ProgramHome* home : {&anna, &bernd}) ::chmod(home->root.c_str(), 0711);
    }

    std::optional<SystemUsers> users;
    ProgramBuses& buses = ProgramBuses::Shared();
    ProgramHome anna, bernd;
    const fs::path shared = anna.root / "Gemeinsam";
};

TEST_F(SharedDataFolder, TwoUsersOfOneGroupStoreTheirConnectionsInOneFolder) {
    for (ProgramHome* home : {&anna, &bernd}) {
        ASSERT_TRUE(home->Prepare({}));
        TIniEntries ini;
        ASSERT_TRUE(home->LoadSettings(ini));
        ini.ExtendedCfg.USERDEFDATAPATH = shared.string();
        ASSERT_TRUE(home->SaveSettings(ini));
    }
    // Anna's data as her first start made it, in the folder she shares with the group, but for
    // the period and year files, which the programs make (Bernd's first start of his own made the
    // same user and connection defaults).
    fs::create_directories(shared);
    for (const auto& e : fs::directory_iterator(anna.DataFolder())) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && !datafiles::isPeriodFileName(name) && !datafiles::isYearFileName(name))
            fs::copy_file(e.path(), shared / name);
    }
    GiveToTheUsers();

    struct Turn {
        const char* who;
        const ProgramHome& home;
        uid_t uid;
        mode_t umask;
    };
    const Turn turns[] = {
        {"Anna, umask 022", anna, users->anna, 022},
        {"Bernd, umask 027", bernd, users->bernd, 027},
        {"Anna, umask 007", anna, users->anna, 007},
        {"Bernd, umask 022", bernd, users->bernd, 022},
    };
    std::size_t stored = 0;
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.who);
        buses.Reset();
        RunOptions options;
        options.uid = static_cast<int>(t.uid);
        options.gid = static_cast<int>(users->gid);
        options.umask = static_cast<int>(t.umask);
        ProgramRun run(t.home, buses, QStringList{}, options);
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitUntilReady()) << run.Output().toStdString();
        buses.Activate(kSharedActive, "DSL", "pppoe", kNMActivated);
        ASSERT_TRUE(run.WaitMetering(true)) << run.Output().toStdString();
        buses.Deactivate(kSharedActive);
        ASSERT_TRUE(run.WaitMetering(false)) << run.Output().toStdString();
        ASSERT_EQ(run.Request("7FFD 32").value_or("<none>"), "7FFD 33") << run.Output().toStdString();
        ASSERT_TRUE(run.WaitForExit(30s)) << run.Output().toStdString();
        EXPECT_TRUE(run.ExitedNormally());
        EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
        EXPECT_EQ(StoredRecords(shared), ++stored) << run.Output().toStdString();
        EXPECT_EQ(run.Output().indexOf(QStringLiteral("Fehler beim Öffnen")), -1) << run.Output().toStdString();

        EXPECT_EQ(ModeOf(shared), 02770u);
        for (const auto& e : fs::directory_iterator(shared)) {
            const std::string name = e.path().filename().string();
            if (!datafiles::isOwnDataFileName(name)) continue;
            SCOPED_TRACE(name);
            struct stat st {};
            ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0660u);
            EXPECT_EQ(st.st_gid, users->gid);
        }
        for (const fs::path& own : {t.home.config / "kalmora", t.home.state / "kalmora"})
            EXPECT_EQ(ModeOf(own), 0700u) << own;
    }
    bool yearFile = false;
    for (const auto& e : fs::directory_iterator(shared)) yearFile |= datafiles::isYearFileName(e.path().filename().string());
    EXPECT_TRUE(yearFile) << "made by the programs";
}

// Both users' programs run at once on the folder they share and book each connection into the
// one "Provider.dat" (each program keeps the users' provider entries in memory): every booking of
// each is kept, so each user's free time left is the grant less what that user's records used.
TEST_F(SharedDataFolder, TwoProgramsAtOnceKeepEachOthersFreeTime) {
    ASSERT_TRUE(PrepareTwoUsersWithFreeTime(anna, bernd));
    // Anna's data in the folder she shares with the group, with Bernd as a second user: his
    // user, provider entry and connection defaults beside hers.
    fs::create_directories(shared);
    for (const auto& e : fs::directory_iterator(anna.DataFolder())) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && !datafiles::isPeriodFileName(name) && !datafiles::isYearFileName(name))
            fs::copy_file(e.path(), shared / name);
    }
    ASSERT_TRUE(AppendUserFiles(bernd.DataFolder(), shared));
    for (ProgramHome* home : {&anna, &bernd}) {
        TIniEntries ini;
        ASSERT_TRUE(home->LoadSettings(ini));
        ini.ExtendedCfg.USERDEFDATAPATH = shared.string();
        ASSERT_TRUE(home->SaveSettings(ini));
    }
    const std::int32_t granted = anna.ProviderAccounts("Anna", TodayText()).stored.freeLeft;
    ASSERT_GT(granted, 0) << "the provider grants no free time";
    ASSERT_EQ(bernd.ProviderAccounts("Bernd", TodayText()).stored.freeLeft, granted);
    GiveToTheUsers();

    RunOptions asAnna, asBernd;
    asAnna.uid = static_cast<int>(users->anna);
    asBernd.uid = static_cast<int>(users->bernd);
    asAnna.gid = asBernd.gid = static_cast<int>(users->gid);
    asAnna.umask = asBernd.umask = 007;
    ProgramRun annas(anna, buses, QStringList{QStringLiteral("/USER:Anna")}, asAnna);
    ProgramRun bernds(bernd, buses, QStringList{QStringLiteral("/USER:Bernd")}, asBernd);
    ASSERT_TRUE(annas.Started());
    ASSERT_TRUE(bernds.Started());
    ASSERT_TRUE(annas.WaitUntilReady()) << annas.Output().toStdString();
    ASSERT_TRUE(bernds.WaitUntilReady()) << bernds.Output().toStdString();
    // Both programs see the link of the one NetworkManager: each meters it for its user, and both
    // book at its end.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        buses.Activate(kSharedActive, "DSL", "pppoe", kNMActivated);
        ASSERT_TRUE(annas.WaitMetering(true)) << annas.Output().toStdString();
        ASSERT_TRUE(bernds.WaitMetering(true)) << bernds.Output().toStdString();
        // Long enough to use free time: until both programs have saved the running connection
        // after its start (the crash-recovery file exists from the program's start on, and holds
        // the connection from its first second; its periodic save comes at the least interval the
        // settings take).
        ASSERT_TRUE(WaitFor([&] { return SavedAfterItsStart(anna) && SavedAfterItsStart(bernd); }, 60s))
            << annas.Output().toStdString() << bernds.Output().toStdString();
        buses.Deactivate(kSharedActive);
        ASSERT_TRUE(annas.WaitMetering(false)) << annas.Output().toStdString();
        ASSERT_TRUE(bernds.WaitMetering(false)) << bernds.Output().toStdString();
    }
    for (ProgramRun* run : {&annas, &bernds}) {
        ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << run->Output().toStdString();
        ASSERT_TRUE(run->WaitForExit(30s)) << run->Output().toStdString();
        EXPECT_EQ(run->ExitCode(), 0) << run->Output().toStdString();
    }

    // The files are read back by the test as the user it is.
    for (const ProgramHome* home : {&anna, &bernd}) GiveTree(home->home, ::getuid(), ::getgid());
    GiveTree(shared, ::getuid(), ::getgid());
    for (const auto& [home, user] : {std::pair<const ProgramHome*, const char*>{&anna, "Anna"}, {&bernd, "Bernd"}}) {
        SCOPED_TRACE(user);
        const auto accounts = home->ProviderAccounts(user, TodayText());
        EXPECT_EQ(accounts.records.count, 2) << "both connections stored";
        EXPECT_LT(accounts.records.freeLeft, granted) << "the connections used no free time";
        EXPECT_EQ(accounts.stored.freeLeft, accounts.records.freeLeft) << "the free time left";
        EXPECT_NEAR(accounts.stored.providerCosts, accounts.records.providerCosts, 1e-9) << "the month costs";
    }
}

} // namespace
} // namespace kalmora::test
