// The end of the program while its first start shows its notice "Sie haben Kalmora das erste
// Mal gestartet.": a SIGTERM or the machine's shutdown ends it as at any other time. (The notice
// is looked for on a virtual X server: run by the ctest entry program_x11_first_start_end,
// elsewhere skipped.)
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "ProgramRun.h"
#include "X11Display.h"

namespace kalmora::test {
namespace {

struct EndRow {
    const char* name;
    std::function<void(ProgramRun&, ProgramBuses&)> end;
};
void PrintTo(const EndRow& r, std::ostream* os) { *os << r.name; }

class FirstStartEnd : public ::testing::TestWithParam<EndRow> {
protected:
    void SetUp() override {
        if (!RunningOnX11(x)) GTEST_SKIP() << "not running on X11";
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
    }
    // The program's shown notice ("Information"), 0 while there is none.
    xcb_window_t notice(const ProgramRun& run) {
        for (xcb_window_t w : x.shownWindowsOf(run.Pid()))
            if (x.title(w) == "Information") return w;
        return 0;
    }
    XDisplay x;
    ProgramBuses& buses = ProgramBuses::Shared();
    ProgramHome home;
};

// The user and the data are there, the settings are not: the program starts as for the first
// time and, its start-up through, shows its notice. The end comes while the notice is open.
TEST_P(FirstStartEnd, WhileTheFirstStartNoticeIsOpenEndsTheProgram) {
    ASSERT_TRUE(home.Prepare({}));
    std::filesystem::remove_all(home.config / "kalmora");
    RunOptions options = OnThisDisplay();
    // A German desktop: the euro is its currency, so the start-up asks nothing about it.
    options.environment = [display = options.environment](QProcessEnvironment& env) {
        display(env);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    };
    ProgramRun run(home, buses, {}, options);
    ASSERT_TRUE(run.Started());
    // Through its start-up: the notice is the only thing it waits for now.
    ASSERT_TRUE(run.WaitUntilReady()) << run.Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return notice(run) != 0; }, 30s)) << "no notice\n" << run.Output().toStdString();
    GetParam().end(run, buses);
    ASSERT_TRUE(run.WaitForExit(15s)) << run.Output().toStdString();
    EXPECT_TRUE(run.ExitedNormally());
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FirstStartEnd,
    ::testing::Values(EndRow{"Sigterm", [](ProgramRun& run, ProgramBuses&) { run.Signal(SIGTERM); }},
                      EndRow{"Shutdown", [](ProgramRun&, ProgramBuses& buses) { ASSERT_TRUE(buses.PrepareForShutdown(true)); }}),
    [](const ::testing::TestParamInfo<EndRow>& info) { return info.param.name; });

} // namespace
} // namespace kalmora::test
