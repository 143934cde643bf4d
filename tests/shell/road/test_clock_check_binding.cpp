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
#include "support/Fakes.h"
#include "support/QtApp.h"
#include "support/TempDirs.h"

using namespace kalmora;

namespace {

// Accepts every set, answering through the event loop as timedated does.
class AcceptingClock : public ISystemClock {
public:
    void AskSynchronisation(SynchronisationAnswer answered) override {
        QTimer::singleShot(0, &context_, [answered] { answered({}); });
    }
    void SetTime(std::int64_t usec, SetAnswer answered) override {
        set = usec;
        QTimer::singleShot(0, &context_, [answered] { answered(true, {}); });
    }
    std::int64_t set = 0;

private:
    QObject context_;
};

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
    AcceptingClock systemClock;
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

    rateTimer.SetEnabled(true);
    binding.Checker().ApplyTime(1711929600);
    ASSERT_TRUE(test::pumpUntil([&] { return !binding.Checker().Correcting(); }));
    EXPECT_DOUBLE_EQ(shifted, -10.0 / 86400);
    EXPECT_TRUE(rateTimer.GetEnabled());
    EXPECT_TRUE(state.TickAllowed);
    EXPECT_EQ(systemClock.set, std::int64_t{1711929600} * 1000000);
    auto stored = hive->readValue(RegRoot::CurrentUser, "Software\\Ostrel Software\\Kalmora\\NTP\\Settings", "LastDiff");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data, "-10 s");

    // A timer that was off stays off.
    rateTimer.SetEnabled(false);
    binding.PauseMetering();
    binding.ResumeMetering(true);
    EXPECT_FALSE(rateTimer.GetEnabled());
    EXPECT_TRUE(state.TickAllowed);

    // A connection that ended while the clock was set is not metered on; the next one ticks.
    rateTimer.SetEnabled(true);
    binding.PauseMetering();
    binding.ResumeMetering(false);
    EXPECT_FALSE(rateTimer.GetEnabled());
    EXPECT_TRUE(state.TickAllowed);
    EXPECT_TRUE(messages.shown.empty());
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
