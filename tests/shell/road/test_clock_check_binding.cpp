// The main window's side of the clock check: the metering timer and tick flag around a
// correction, the start shift and the stored LastUpdate/LastDiff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <QTimer>

#include "platform/RegistryHive.h"
#include "platform/qt/TMyTimer32.h"
#include "platform/qt/TimedatedClock.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "shell/road/ClockCheckBinding.h"
#include "shell/main/MainState.h"
#include "support/FakeSystemClock.h"
#include "support/Fakes.h"
#include "support/QtApp.h"
#include "support/TempDirs.h"

using namespace kalmora;

namespace {

// A binding over a fresh hive, with a fixed clock and a clock service that accepts.
class ClockCheckBindingTest : public ::testing::Test {
protected:
    bool app_ = (test::qtApp(), true); // before the Qt objects below
    test::TempDirs dirs;
    std::shared_ptr<RegistryHive> hive = std::make_shared<RegistryHive>(dirs.config / "registry.db");
    test::OkMessages messages;
    TTheRegIniFile registry{&messages, hive};
    TIniEntries ini;
    MainState state;
    TMyTimer32 rateTimer;
    test::FixedClock clock;
    test::FakeSystemClock systemClock{&clock}; // accepts every set
    ClockCheckBinding binding{ini, registry, messages, clock, state, rateTimer, &systemClock};
};

} // namespace

TEST_F(ClockCheckBindingTest, MeteringPausesAndTheCorrectionIsStored) {
    clock.t = UtcToLocal(1711929600 + 10); // 10 s ahead of the server
    double shifted = 0;
    binding.shiftConnectionStart = [&](double days, const LocalDateTime&) {
        shifted = days;
        EXPECT_FALSE(state.TickAllowed); // no tick while the start moves
        EXPECT_FALSE(rateTimer.GetEnabled());
    };

    state.Metering = true;
    rateTimer.SetEnabled(true);
    binding.Checker().ApplyTime(1711929600);
    ASSERT_TRUE(test::pumpUntil([&] { return !binding.Checker().Correcting(); }));
    EXPECT_DOUBLE_EQ(shifted, -10.0 / 86400);
    EXPECT_TRUE(rateTimer.GetEnabled());
    EXPECT_TRUE(state.TickAllowed);
    EXPECT_EQ(systemClock.sets, std::vector<std::int64_t>{-10000000});
    auto stored = hive->readValue(RegRoot::CurrentUser, "Software\\Ostrel Software\\Kalmora\\NTP\\Settings", "LastDiff");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data, "-10 s");

    EXPECT_TRUE(messages.shown.empty());
}

// Whether a connection runs is decided when the clock has moved: the one under way then (metered,
// or still being classified) has its start moved, and only a metered one ticks again.
TEST_F(ClockCheckBindingTest, TheConnectionUnderWayWhenTheClockMovesIsTheOneShifted) {
    struct Row {
        const char* name;
        bool metering, starting;
        bool shifted, ticking;
    };
    const Row rows[] = {{"metered", true, false, true, true},
                        {"being classified", false, true, true, false},
                        {"none", false, false, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool shifted = false;
        binding.shiftConnectionStart = [&](double, const LocalDateTime&) { shifted = true; };
        state.Metering = row.metering;
        state.ConnectionStarting = row.starting;
        rateTimer.SetEnabled(false); // stopped at a connection's end, and between two ticks
        clock.t = UtcToLocal(1711929600 + 10);
        binding.Checker().ApplyTime(1711929600);
        ASSERT_TRUE(test::pumpUntil([&] { return !binding.Checker().Correcting(); }));
        EXPECT_EQ(shifted, row.shifted);
        EXPECT_EQ(rateTimer.GetEnabled(), row.ticking);
        EXPECT_TRUE(state.TickAllowed);
    }
}

// Until the main window can move the connection's start, a switch-on starts no check.
TEST_F(ClockCheckBindingTest, NoCheckWithoutTheStartShift) {
    ini.NTP.Server = "127.0.0.1";
    binding.LoadSettings();
    binding.SetChecking(true);
    EXPECT_FALSE(binding.Checker().Checking());
    binding.shiftConnectionStart = [](double, const LocalDateTime&) {};
    binding.SetChecking(true);
    EXPECT_TRUE(binding.Checker().Checking());
    binding.SetChecking(false);
    EXPECT_FALSE(binding.Checker().Checking());
}
