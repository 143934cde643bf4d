// The built program keeps what it writes to its user: after a run that stores a connection with
// every log switched on, each folder of its own is 0700 and each file in them 0600, whatever
// the umask the program was started with, and a data folder that an older version left open is
// closed at the start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "platform/qt/DocumentsFolder.h"
#include "reports/ui/OfficeExport.h"
#include "settings/TIniEntries.h"
#include "support/FileModes.h"
#include "support/OldFiles.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

constexpr int kStoredActive = 7; // the fake's active connection of the test

struct UmaskCase {
    const char* name;
    mode_t umask;
};
void PrintTo(const UmaskCase& c, std::ostream* os) { *os << c.name; }

// Every entry below `root` (the root too) whose mode is not the private one: "path mode".
std::vector<std::string> NotPrivate(const fs::path& root) {
    std::vector<std::string> found;
    auto check = [&](const fs::path& p) {
        struct stat st{};
        if (::lstat(p.c_str(), &st) != 0) {
            found.push_back(p.string() + " vanished");
            return;
        }
        const unsigned mode = st.st_mode & 07777;
        char text[16];
        std::snprintf(text, sizeof text, " %04o", mode);
        if (S_ISDIR(st.st_mode)) {
            if (mode != 0700) found.push_back(p.string() + text);
        } else if (S_ISREG(st.st_mode)) {
            if (mode != 0600) found.push_back(p.string() + text);
        } else if (S_ISLNK(st.st_mode)) {
            found.push_back(p.string() + " is a link");
        }
        // The request socket lies in the private runtime folder; its own mode is not looked at.
    };
    check(root);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec))
        check(it->path());
    return found;
}

class PrivateFiles : public ::testing::TestWithParam<UmaskCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
    }
    std::string output() { return run ? run->Output().toStdString() : std::string(); }

    ProgramBuses& buses = ProgramBuses::Shared();
    ProgramHome home;
    std::unique_ptr<ProgramRun> run;
};

TEST_P(PrivateFiles, EveryFolderAndFileOfTheProgramIsTheUsersAlone) {
    // The test process writes the prepared home under the same umask as the program.
    const ScopedUmask mask(GetParam().umask);
    ASSERT_TRUE(home.Prepare({}));
    {
        // Every log on, and the backup copies of the data files.
        TIniEntries ini;
        ASSERT_TRUE(home.LoadSettings(ini));
        ini.LOGCONNECTIONS = ini.LOGRAS = ini.LOGTAPI = ini.LOGCOM = ini.LOGCAPI = ini.LOGVermittla = true;
        ini.CREATEBAK = true;
        ASSERT_TRUE(home.SaveSettings(ini));
    }
    // As an older version left them: the data folder and its files readable by everyone.
    ::chmod(home.DataFolder().c_str(), 0755);
    for (const auto& e : fs::directory_iterator(home.DataFolder()))
        if (e.is_regular_file()) ::chmod(e.path().c_str(), 0644);

    RunOptions options;
    options.umask = static_cast<int>(GetParam().umask);
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, options);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    buses.Activate(kStoredActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    // The crash-recovery file is written while the connection lasts.
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 15s)) << output();
    buses.Deactivate(kStoredActive);
    ASSERT_TRUE(run->WaitMetering(false)) << output();
    // Stored once its journal is in place (the request socket answers while the store waits).
    ASSERT_TRUE(WaitFor([&] { return home.Records(home.Setup.user, TodayText()).size() == 1u; }, 30s)) << output();
    // While the program runs: its lock and its request socket are in the runtime folder too.
    ASSERT_TRUE(fs::exists(home.RequestSocket()));
    for (const fs::path& folder : {home.DataFolder(), home.state / "kalmora", home.config / "kalmora",
                                   home.runtime / "kalmora"}) {
        SCOPED_TRACE("running: " + folder.string());
        EXPECT_EQ(NotPrivate(folder), std::vector<std::string>{});
    }
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(15s)) << output();
    ASSERT_TRUE(fs::exists(home.DataFolder() / "Connects.log"));

    for (const fs::path& folder : {home.DataFolder(), home.state / "kalmora", home.config / "kalmora",
                                   home.runtime / "kalmora"}) {
        SCOPED_TRACE("ended: " + folder.string());
        ASSERT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(NotPrivate(folder), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Umasks, PrivateFiles,
                         ::testing::Values(UmaskCase{"Umask022", 022}, UmaskCase{"Umask077", 077}),
                         [](const ::testing::TestParamInfo<UmaskCase>& info) { return info.param.name; });

// What the user set up on purpose keeps working: the configuration folder is a link (a dotfile
// manager's) to a folder of the user's that is open to the group, and the data files that exist
// are links into a synced folder of the user's. The program starts with its settings, stores a
// connection through the links (they stay links), and closes the configuration folder to others.
TEST(OwnSetUp, TheUsersOwnLinksKeepWorking) {
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    ASSERT_TRUE(home.Prepare({}));
    const fs::path dotfiles = home.root / "dotfiles" / "kalmora", synced = home.root / "Synchronisiert";
    fs::create_directories(dotfiles.parent_path());
    fs::rename(home.config / "kalmora", dotfiles);
    ::chmod(dotfiles.c_str(), 0755);
    fs::create_directory_symlink(dotfiles, home.config / "kalmora");
    fs::create_directories(synced);
    ::chmod(synced.c_str(), 0700);
    std::vector<std::string> linked;
    for (const auto& e : fs::directory_iterator(home.DataFolder())) {
        const std::string name = e.path().filename().string();
        if (name != "KM-User.dat" && !(name.starts_with("USR") && name.ends_with(".dat"))) continue;
        fs::rename(e.path(), synced / name);
        fs::create_symlink(synced / name, e.path());
        linked.push_back(name);
    }
    ASSERT_FALSE(linked.empty());

    ProgramRun run(home, buses);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitUntilReady()) << run.Output().toStdString();
    buses.Activate(kStoredActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run.WaitMetering(true)) << run.Output().toStdString();
    buses.Deactivate(kStoredActive);
    ASSERT_TRUE(run.WaitMetering(false)) << run.Output().toStdString();
    ASSERT_EQ(run.Request("7FFD 32").value_or("<none>"), "7FFD 33") << run.Output().toStdString();
    // The end stores and closes everything; on a loaded machine that is more than a moment.
    ASSERT_TRUE(run.WaitForExit(30s)) << run.Output().toStdString();
    EXPECT_EQ(home.Records(home.Setup.user, TodayText()).size(), 1u) << run.Output().toStdString();
    EXPECT_TRUE(fs::is_symlink(home.config / "kalmora"));
    EXPECT_EQ(ModeOf(dotfiles), 0700u);
    EXPECT_TRUE(fs::exists(dotfiles / "registry.db"));
    for (const std::string& name : linked) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::is_symlink(home.DataFolder() / name)) << "the link stays";
        EXPECT_EQ(ModeOf(synced / name), 0600u);
    }
}

// A configuration folder of another user is refused: the program says so, naming the folder
// and its owner, and does not start (no request socket, nothing written to the folder).
TEST(OwnSetUp, AConfigurationFolderOfAnotherUserRefusesTheStart) {
    if (!CanGiveAway()) GTEST_SKIP() << "another user's folder needs the superuser";
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    ASSERT_TRUE(home.Prepare({}));
    const fs::path config = home.config / "kalmora";
    ::chmod(config.c_str(), 0755);
    ASSERT_TRUE(GiveAway(config));
    const auto before = fs::last_write_time(config);

    ProgramRun run(home, buses);
    ASSERT_TRUE(run.Started());
    // The message also goes to the standard error output; its box waits for the user.
    ASSERT_TRUE(WaitFor(
        [&] { return run.Output().contains(QStringLiteral("wird nicht gestartet")) || !run.Running(); }, 60s))
        << run.Output().toStdString();
    const std::string told = run.Output().toStdString();
    EXPECT_NE(told.find(config.string()), std::string::npos) << told;
    EXPECT_NE(told.find("nobody"), std::string::npos) << told;
    EXPECT_FALSE(fs::exists(home.RequestSocket()));
    EXPECT_EQ(fs::last_write_time(config), before);
    EXPECT_EQ(ModeOf(config), 0755u);
    run.Signal(SIGKILL);
    EXPECT_TRUE(run.WaitForExit(10s));
}

// The start removes what writes of the program interrupted by an end left behind, and only
// that: old temporaries of its own files in the data, state and configuration folders, an office
// export's old temporary in the documents folder. A young temporary may be a second instance's
// write under way, except in the state folder while no other run is alive (it is the program's
// own, and what a killed run left there goes at once); other programs' files stay, and so does a backup copy (".bak") of a period
// file, although CREATEBAK is off: made while it was on, or by another installation.
TEST(StartSweep, TheStartRemovesOnlyTheProgramsOldLeftovers) {
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    ASSERT_TRUE(home.Prepare({}));
    home.Enter();
    const fs::path documents = DocumentsFolder();
    fs::create_directories(documents);
    struct Left {
        fs::path file;
        bool old;
        bool removed;
    };
    const std::string workbook = OfficeExportTemporaryPrefix("Verbindungen 2026-03-16.xlsx");
    const std::vector<Left> left = {
        {home.DataFolder() / ".KM-User.dat.Ab12Cd", true, true},
        {home.DataFolder() / ".C032026.dat.sort-x9Y8z7", true, true},
        {home.DataFolder() / ".USR2026.dat.Zz99Yy", false, false},
        {home.DataFolder() / ".Bericht.docx.backup", true, false},
        {home.DataFolder() / ".config.yaml.old123", true, false},
        {home.DataFolder() / "C012026.bak", true, false},
        {home.state / "kalmora" / ".Kalmora.crash.Cr12Cr", true, true},
        {home.state / "kalmora" / ".Kalmora.crash.Cr34Cr", false, true}, // no other run alive
        {home.config / "kalmora" / ".registry.db.Rg12Rg", true, true},
        {documents / (workbook + "Of12Of"), true, true},
        {documents / (workbook + "Of34Of"), false, false},
        {documents / ".Bericht.docx.backup", true, false},
    };
    // The backup's period file.
    std::ofstream(home.DataFolder() / "C012026.dat") << std::string(637, '\0');
    for (const Left& l : left) {
        std::ofstream(l.file) << "partial";
        test::MakeOld(l.file, l.old ? test::kOldEnough : std::chrono::seconds(30));
    }
    ProgramRun run(home, buses);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitUntilReady()) << run.Output().toStdString();
    for (const Left& l : left) EXPECT_EQ(fs::exists(l.file), !l.removed) << l.file;
    ASSERT_EQ(run.Request("7FFD 32").value_or("<none>"), "7FFD 33");
    ASSERT_TRUE(run.WaitForExit(15s)) << run.Output().toStdString();
    EXPECT_TRUE(fs::exists(home.DataFolder() / "C012026.dat"));
}

} // namespace
} // namespace kalmora::test
