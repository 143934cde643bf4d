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

#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "engine/ConnectionRecord.h"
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

// A user id and a group id no account and no group of this system has: the test's two users and
// their group, which exist only as the ids the program runs with (nothing to clean up).
struct Ids {
    uid_t anna = 0, bernd = 0;
    gid_t group = 0;
};
std::optional<Ids> FreeIds() {
    for (unsigned base = 64100; base < 65000; base += 10) {
        const Ids ids{base + 1, base + 2, base};
        if (!::getpwuid(ids.anna) && !::getpwuid(ids.bernd) && !::getgrgid(ids.group)) return ids;
    }
    return std::nullopt;
}

// The records stored in the folder's period files.
std::size_t StoredRecords(const fs::path& folder) {
    std::size_t bytes = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (datafiles::isPeriodFileName(e.path().filename().string())) bytes += fs::file_size(e.path());
    return bytes / ConnectionRecordSize;
}

TEST(SharedDataFolder, TwoUsersOfOneGroupStoreTheirConnectionsInOneFolder) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "running the program as two other users needs the superuser";
    }
    const std::optional<Ids> ids = FreeIds();
    if (!ids) {
        GTEST_SKIP() << "no free user and group ids for the two users";
    }
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();

    ProgramHome anna, bernd;
    const fs::path shared = anna.root / "Gemeinsam";
    for (ProgramHome* home : {&anna, &bernd}) {
        ASSERT_TRUE(home->Prepare({}));
        TIniEntries ini;
        ASSERT_TRUE(home->LoadSettings(ini));
        ini.ExtendedCfg.USERDEFDATAPATH = shared.string();
        ASSERT_TRUE(home->SaveSettings(ini));
    }
    // Anna's data as her first start made it, in the folder she shares with the group; Bernd's
    // first start of his own made the same user and connection defaults.
    fs::create_directories(shared);
    for (const auto& e : fs::directory_iterator(anna.DataFolder()))
        if (e.is_regular_file() && !datafiles::isPeriodFileName(e.path().filename().string()))
            fs::copy_file(e.path(), shared / e.path().filename());
    GiveTree(shared, ids->anna, ids->group);
    ::chmod(shared.c_str(), 02770);
    for (const auto& e : fs::directory_iterator(shared)) ::chmod(e.path().c_str(), 0660);
    GiveTree(anna.home, ids->anna, ids->group);
    GiveTree(anna.runtime, ids->anna, ids->group);
    GiveTree(bernd.home, ids->bernd, ids->group);
    GiveTree(bernd.runtime, ids->bernd, ids->group);
    for (const ProgramHome* home : {&anna, &bernd}) ::chmod(home->root.c_str(), 0711);

    struct Turn {
        const char* who;
        const ProgramHome& home;
        uid_t uid;
        mode_t umask;
    };
    const Turn turns[] = {
        {"Anna, umask 022", anna, ids->anna, 022},
        {"Bernd, umask 027", bernd, ids->bernd, 027},
        {"Anna, umask 007", anna, ids->anna, 007},
        {"Bernd, umask 022", bernd, ids->bernd, 022},
    };
    std::size_t stored = 0;
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.who);
        buses.Reset();
        RunOptions options;
        options.uid = static_cast<int>(t.uid);
        options.gid = static_cast<int>(ids->group);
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
            EXPECT_EQ(st.st_gid, ids->group);
        }
        for (const fs::path& own : {t.home.config / "kalmora", t.home.state / "kalmora"})
            EXPECT_EQ(ModeOf(own), 0700u) << own;
    }
}

} // namespace
} // namespace kalmora::test
