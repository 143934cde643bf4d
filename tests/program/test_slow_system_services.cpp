// The built program while a system service hangs: the window thread keeps answering the request
// socket, and what the program was doing ends with its result or its German failure message.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "StartedProgram.h"

namespace kalmora::test {
namespace {


class SlowSystemServices : public StartedProgramTest {
protected:
    bool logged(const QString& call) { return buses.Logind().calls().contains(call); }
};

// The connection is metered while logind leaves the question for the delay lock open, past its
// deadline; the request socket answers within 250 ms throughout. A shutdown then stores the
// connection and ends the program, as with a logind that answers.
TEST_F(SlowSystemServices, TheWindowAnswersWhileLogindLeavesTheLockUnanswered) {
    buses.Logind().setSilent({QStringLiteral("Inhibit")});
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    const QString unanswered = QStringLiteral("Inhibit shutdown:sleep delay unanswered");
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> asked;
    // Until the program meters and the lock's deadline (5 s) has passed with a second to spare.
    const auto slowest = run->SlowestAnswerUntil(
        [&] {
            if (!asked && logged(unanswered)) asked = Clock::now();
            return asked && Clock::now() - *asked > 6s;
        },
        30s);
    ASSERT_TRUE(asked.has_value()) << output();
    EXPECT_LT(slowest, 250ms) << "the window waited for logind";
    EXPECT_TRUE(run->Metering().value_or(false)) << output();

    ASSERT_TRUE(buses.PrepareForShutdown(true));
    ASSERT_TRUE(run->WaitForExit(5s)) << output();
    EXPECT_EQ(run->ExitCode(), 0) << output();
    EXPECT_EQ(home.Records(home.Setup.user, TodayText()).size(), 1u) << output();
    EXPECT_FALSE(home.CrashBuffer().has_value());
}

} // namespace
} // namespace kalmora::test
