// The built program while a system service hangs: the window thread keeps answering the request
// socket, and what the program was doing ends with its result or its German failure message.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "StartedProgram.h"

namespace kalmora::test {
namespace {

class SlowSystemServices : public StartedProgramTest {
protected:
    bool logged(const QString& call) { return buses.Logind().calls().contains(call); }
};

// The connection is metered while logind leaves the question for the delay lock open, past its
// deadline; the request socket answers without waiting for logind. A shutdown then stores the
// connection and ends the program, as with a logind that answers.
//
// What is measured: the answers from the moment logind has the question (the connection is
// metered then) until the lock's deadline, 5 s, has passed with a second to spare.
TEST_F(SlowSystemServices, TheWindowAnswersWhileLogindLeavesTheLockUnanswered) {
    buses.Logind().setSilent({QStringLiteral("Inhibit")});
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    const QString unanswered = QStringLiteral("Inhibit shutdown:sleep delay unanswered");
    ASSERT_TRUE(WaitFor([&] { return logged(unanswered); }, 30s)) << "logind was never asked\n" << output();
    using Clock = std::chrono::steady_clock;
    const auto asked = Clock::now();
    const auto slowest = run->SlowestAnswerUntil([&] { return Clock::now() - asked > 6s; }, 30s);
    EXPECT_LT(slowest, kAnswerWithoutWaiting) << "the window waited for logind";
    EXPECT_TRUE(run->Metering().value_or(false)) << output();

    ASSERT_TRUE(buses.PrepareForShutdown(true));
    ASSERT_TRUE(run->WaitForExit(15s)) << output();
    EXPECT_EQ(run->ExitCode(), 0) << output();
    EXPECT_EQ(home.Records(home.Setup.user, TodayText()).size(), 1u) << output();
    EXPECT_FALSE(home.CrashBuffer().has_value());
}

} // namespace
} // namespace kalmora::test
