// The built program keeps what it writes to its user: after a run that stores a connection with
// every log switched on, each folder of its own is 0700 and each file in them 0600, whatever
// the umask the program was started with, and a data folder that an older version left open is
// closed at the start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "settings/TIniEntries.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

constexpr int kStoredActive = 7; // the fake's active connection of the test

struct UmaskCase {
    const char* name;
    mode_t umask;
};
void PrintTo(const UmaskCase& c, std::ostream* os) { *os << c.name; }

// The test process writes the prepared home under the same umask as the program.
class ProcessUmask {
public:
    explicit ProcessUmask(mode_t m) : old_(::umask(m)) {}
    ~ProcessUmask() { ::umask(old_); }

private:
    mode_t old_;
};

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
    bool metering() {
        const auto answer = run->Request("7FFD 16");
        return answer && *answer == "7FFD 18";
    }
    bool waitMetering(bool on) {
        return WaitFor([&] { return !run->Running() || metering() == on; }, 10s) && run->Running();
    }
    std::string output() { return run ? run->Output().toStdString() : std::string(); }

    ProgramBuses& buses = ProgramBuses::Shared();
    ProgramHome home;
    std::unique_ptr<ProgramRun> run;
};

TEST_P(PrivateFiles, EveryFolderAndFileOfTheProgramIsTheUsersAlone) {
    const ProcessUmask mask(GetParam().umask);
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
    ASSERT_TRUE(waitMetering(true)) << output();
    // The crash-recovery file is written while the connection lasts.
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 15s)) << output();
    buses.Deactivate(kStoredActive);
    ASSERT_TRUE(waitMetering(false)) << output();
    ASSERT_EQ(home.Records(home.Setup.user, TodayText()).size(), 1u) << output();
    // While the program runs: its lock and its request socket are in the runtime folder too.
    ASSERT_TRUE(fs::exists(home.RequestSocket()));
    for (const fs::path& folder : {home.DataFolder(), home.state / "kalmora", home.config / "kalmora",
                                   home.runtime / "kalmora"}) {
        SCOPED_TRACE("running: " + folder.string());
        EXPECT_EQ(NotPrivate(folder), std::vector<std::string>{});
    }
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(5s)) << output();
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

} // namespace
} // namespace kalmora::test
