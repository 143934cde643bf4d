// The built program whose data folder goes while it runs: moved away, or replaced by a link to a
// folder elsewhere. The end (SIGTERM, the machine's shutdown) ends the program at once all the
// same: no new data folder is made at its name (no first user asked for, no connection stored
// apart from the user's data), nothing is written through the link, the folder moved away is
// left as it was, the user is told what happened and the exit status says it failed. A metered
// connection stays in its crash-recovery file, and the next start with the folder back in its
// place stores it there.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "ProgramRun.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

// What stands where the data folder stood once it went; the folder itself is at `aside`.
enum class Gone { Moved, LinkPlanted };

struct GoneRow {
    const char* name;
    Gone gone;
    bool metered;                                    // a connection metered when it goes
    std::function<void(ProgramRun&, ProgramBuses&)> end;
};
void PrintTo(const GoneRow& r, std::ostream* os) { *os << r.name; }

// Every file of a folder with its bytes.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
        std::string bytes;
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        out[fs::relative(e.path(), folder).string()] = bytes;
    }
    return out;
}

class DataFolderGone : public ::testing::TestWithParam<GoneRow> {
protected:
    void SetUp() override {
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
    }
    ProgramBuses& buses = ProgramBuses::Shared();
    ProgramHome home;
};

TEST_P(DataFolderGone, TheEndEndsTheProgramAndKeepsWhatItCouldNotStore) {
    const GoneRow& row = GetParam();
    ASSERT_TRUE(home.Prepare({}));
    const fs::path aside = home.root / "aside", elsewhere = home.root / "elsewhere";
    auto run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << run->Output().toStdString();
    std::int32_t start = 0;
    if (row.metered) {
        buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
        ASSERT_TRUE(run->WaitMetering(true, 20s)) << run->Output().toStdString();
        ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 30s)) << "never saved";
        start = home.CrashBuffer()->StartSecond();
    }

    fs::rename(home.DataFolder(), aside);
    if (row.gone == Gone::LinkPlanted) {
        fs::create_directory(elsewhere);
        fs::create_directory_symlink(elsewhere, home.DataFolder());
    }
    const auto before = contents(aside);
    row.end(*run, buses);
    // The end within the time the system's delay lock grants it: nothing waits for a window.
    ASSERT_TRUE(run->WaitForExit(5s)) << "the program did not end\n" << run->Output().toStdString();
    const std::string output = run->Output().toStdString();
    EXPECT_TRUE(run->ExitedNormally()) << output;
    EXPECT_EQ(run->ExitCode(), 1) << "the end did not say it failed\n" << output;
    EXPECT_NE(output.find("Der Datenordner „" + home.DataFolder().string() + "“ ist nicht mehr vorhanden"),
              std::string::npos)
        << "the user was not told\n" << output;
    // On standard error the box's paragraphs are one line, a space between them.
    EXPECT_NE(output.find("Benutzers). Kalmora legt ihn nicht neu an"), std::string::npos) << output;
    EXPECT_TRUE(buses.Logind().allReleased()) << "the delay lock was kept";
    if (row.gone == Gone::Moved)
        EXPECT_FALSE(fs::exists(home.DataFolder())) << "a data folder was made anew";
    else
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "written through the planted link";
    EXPECT_EQ(contents(aside), before) << "the data folder moved away was changed";
    if (!row.metered) return;
    const auto kept = home.CrashBuffer();
    ASSERT_TRUE(kept.has_value()) << "the connection's crash-recovery file went\n" << output;
    EXPECT_EQ(kept->StartSecond(), start);

    // The folder back in its place: the next start stores the connection there, once.
    fs::remove(home.DataFolder());
    fs::rename(aside, home.DataFolder());
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << run->Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !home.CrashBuffer().has_value(); }, 60s))
        << "the kept connection was not stored\n" << run->Output().toStdString();
    run->Signal(SIGTERM);
    ASSERT_TRUE(run->WaitForExit(30s)) << run->Output().toStdString();
    EXPECT_EQ(run->ExitCode(), 0) << run->Output().toStdString();
    const auto records = home.Records(home.Setup.user, TodayText());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Conn(records[0]).Start(), start);
}

void sigterm(ProgramRun& run, ProgramBuses&) { run.Signal(SIGTERM); }
void shutdown(ProgramRun&, ProgramBuses& buses) { ASSERT_TRUE(buses.PrepareForShutdown(true)); }

INSTANTIATE_TEST_SUITE_P(
    Rows, DataFolderGone,
    ::testing::Values(GoneRow{"MovedWhileIdleSigterm", Gone::Moved, false, sigterm},
                      GoneRow{"MovedWhileMeteredSigterm", Gone::Moved, true, sigterm},
                      GoneRow{"MovedWhileMeteredShutdown", Gone::Moved, true, shutdown},
                      GoneRow{"LinkPlantedWhileIdleSigterm", Gone::LinkPlanted, false, sigterm},
                      GoneRow{"LinkPlantedWhileMeteredSigterm", Gone::LinkPlanted, true, sigterm}),
    [](const ::testing::TestParamInfo<GoneRow>& info) { return info.param.name; });

} // namespace
} // namespace kalmora::test
