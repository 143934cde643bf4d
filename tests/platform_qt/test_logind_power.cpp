// Ending the machine through systemd-logind, against a fake login1 service on a private bus:
// a dbus-daemon started by the test, the fake registered on it from a thread of its own. Every
// answer arrives as an event; nothing waits for logind.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include "platform/qt/LogindPower.h"
#include "settings/VersionFlags.h"
#include "support/FakeLogin1.h"
#include "support/PrivateBus.h"
#include "support/PumpUntil.h"

using namespace kalmora;
using kalmora::test::PrivateBus;
using kalmora::test::pumpUntil;

namespace {

using Answer = std::optional<std::pair<bool, std::string>>;

// The answer of one request, once the event loop has delivered it.
std::pair<bool, std::string> endSession(ISystemPower& power, ISystemPower::Action action, bool force) {
    Answer answer;
    power.endSession(action, force, [&](bool accepted, const std::string& refusal) { answer.emplace(accepted, refusal); });
    EXPECT_FALSE(answer.has_value()) << "answered inside the call";
    EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    return answer.value_or(std::pair{false, std::string("<no answer>")});
}

std::pair<bool, std::string> shutdownWindows(unsigned flags) {
    Answer answer;
    ShutdownWindows(flags, [&](bool accepted, const std::string& refusal) { answer.emplace(accepted, refusal); });
    EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    return answer.value_or(std::pair{false, std::string("<no answer>")});
}

} // namespace

class LogindPowerTest : public kalmora::test::BusServiceTest<kalmora::test::FakeLogin1> {
protected:
    void startFake() { startService(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1")); }
};

TEST_F(LogindPowerTest, PowerOffAndRebootAskFirstAndPassTheInteractiveFlag) {
    startFake();
    LogindPower power(address);
    auto [accepted, refusal] = endSession(power, ISystemPower::PowerOff, true);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(refusal.empty());
    EXPECT_TRUE(endSession(power, ISystemPower::Reboot, false).first);
    EXPECT_EQ(fake->calls(), (QStringList{"CanPowerOff", "PowerOff true", "CanReboot", "Reboot true"}));

    // Through the program's ShutdownWindows: power off plus shut down, with force.
    setSystemPower(&power);
    EXPECT_TRUE(shutdownWindows(EWX_SHUTDOWN | EWX_POWEROFF | EWX_FORCE).first);
    setSystemPower(nullptr);
    EXPECT_EQ(fake->calls().back(), "PowerOff true");
}

// Any answer but "yes" is refused in German without asking for the power-off.
TEST_F(LogindPowerTest, AnythingButYesIsRefusedWithAReason) {
    startFake();
    LogindPower power(address);
    struct Case {
        const char* answer;
        const char* reason;
    };
    for (const Case& c : {Case{"no", "nicht erlaubt"}, Case{"challenge", "Administrator"},
                          Case{"na", "nicht möglich"}, Case{"maybe", "„maybe“"}}) {
        fake->setCanAnswer(QString::fromUtf8(c.answer));
        const auto [accepted, refusal] = endSession(power, ISystemPower::PowerOff, false);
        EXPECT_FALSE(accepted) << c.answer;
        EXPECT_NE(refusal.find("Der Rechner kann nicht ausgeschaltet werden"), std::string::npos);
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
    }
    for (const QString& call : fake->calls()) EXPECT_EQ(call, "CanPowerOff");

    // A request that logind turns down after "yes".
    fake->setCanAnswer(QStringLiteral("yes"));
    fake->setRefuseRequests(true);
    setSystemPower(&power);
    const auto [accepted, refusal] = shutdownWindows(EWX_SHUTDOWN | EWX_POWEROFF);
    EXPECT_FALSE(accepted);
    EXPECT_NE(refusal.find("Interactive authentication required."), std::string::npos) << refusal;
    setSystemPower(nullptr);
}

// No logind on the bus, no bus at all, and a log-off: refused with a reason.
TEST_F(LogindPowerTest, MissingLogindOrBusIsRefused) {
    LogindPower power(address);
    auto [accepted, refusal] = endSession(power, ISystemPower::PowerOff, false);
    EXPECT_FALSE(accepted);
    EXPECT_NE(refusal.find("systemd-logind ist nicht erreichbar"), std::string::npos) << refusal;
    LogindPower nowhere(QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    std::tie(accepted, refusal) = endSession(nowhere, ISystemPower::Reboot, false);
    EXPECT_FALSE(accepted);
    EXPECT_NE(refusal.find("Der Rechner kann nicht neu gestartet werden: Der Systembus ist nicht erreichbar"),
              std::string::npos)
        << refusal;
    std::tie(accepted, refusal) = endSession(power, ISystemPower::LogOff, false);
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(refusal.empty());
}

// A logind that hangs: the request returns at once, a second one is refused while the first
// waits, and "antwortet nicht" comes once the deadline has passed. A power-off still waiting
// for its question when the program ends is sent on the way out.
TEST_F(LogindPowerTest, ASilentLogindIsAnsweredAtTheDeadlineAndThePowerOffStillGoesAtTheEnd) {
    startFake();
    Answer first, second;
    {
        LogindPower power(address);
        // A question logind refuses first: the bus connection is made then, so that what follows
        // measures the questions alone.
        fake->setCanAnswer(QStringLiteral("no"));
        EXPECT_FALSE(endSession(power, ISystemPower::PowerOff, false).first);
        fake->setSilent({QStringLiteral("CanPowerOff")});
        power.QueryDeadlineMs = 400;
        const auto asked = std::chrono::steady_clock::now();
        power.endSession(ISystemPower::PowerOff, false, [&](bool ok, const std::string& why) { first.emplace(ok, why); });
        power.endSession(ISystemPower::PowerOff, false, [&](bool ok, const std::string& why) { second.emplace(ok, why); });
        // A caller that waited for logind would have waited for the deadline.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(power.QueryDeadlineMs))
            << "the caller waited";
        EXPECT_FALSE(first.has_value()) << "answered inside the call";
        EXPECT_TRUE(power.Pending());
        ASSERT_TRUE(pumpUntil([&] { return first && second; }));
        EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(300));
        EXPECT_FALSE(first->first);
        EXPECT_EQ(first->second, "Der Rechner kann nicht ausgeschaltet werden: systemd-logind antwortet nicht.");
        EXPECT_FALSE(second->first);
        EXPECT_NE(second->second.find("läuft bereits"), std::string::npos) << second->second;
        EXPECT_EQ(fake->calls(), (QStringList{"CanPowerOff", "CanPowerOff unanswered"}));

        // The program ends while the question waits: the power-off is sent all the same.
        power.QueryDeadlineMs = LogindPower::kQueryDeadlineMs;
        first.reset();
        power.endSession(ISystemPower::PowerOff, true, [&](bool ok, const std::string& why) { first.emplace(ok, why); });
        ASSERT_TRUE(pumpUntil([&] { return fake->calls().size() == 3; }));
    }
    EXPECT_TRUE(pumpUntil([&] { return fake->calls().size() == 4; }));
    EXPECT_EQ(fake->calls().value(3), "PowerOff true");
    EXPECT_FALSE(first.has_value()) << "answered after the service went";
}

namespace {
constexpr const char* kChildBus = "KALMORA_LOGIND_CHILD_BUS";
} // namespace

// The program asks for the power-off and ends at once, before logind answered its question: the
// request has left the process before the process ends. A child process (this test program)
// ends right after the object went, on one processor: the bus connection's own thread (which
// writes what is queued) runs only while the ending thread waits.
TEST_F(LogindPowerTest, APowerOffAskedJustBeforeTheEndLeavesTheProcess) {
    startFake();
    fake->setSilent({QStringLiteral("CanPowerOff")});
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildBus) + "=" + address.toStdString());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string arg0 = exe, filter = "--gtest_filter=LogindPowerChild.EndsRightAfterAskingForAPowerOff";
    char* argv[] = {arg0.data(), filter.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
    EXPECT_TRUE(pumpUntil([&] { return fake->calls().contains(QStringLiteral("PowerOff true")); }))
        << fake->calls().join(QStringLiteral(", ")).toStdString();
}

TEST(LogindPowerChild, EndsRightAfterAskingForAPowerOff) {
    const char* bus = std::getenv(kChildBus);
    if (!bus) GTEST_SKIP() << "run by APowerOffAskedJustBeforeTheEndLeavesTheProcess";
    // One processor for this thread and the threads it makes from here on (the bus's among them).
    cpu_set_t all, one;
    CPU_ZERO(&one);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    kalmora::test::coreApp();
    {
        LogindPower power(QString::fromUtf8(bus));
        power.endSession(ISystemPower::PowerOff, false, {});
    }
    std::_Exit(0); // the process is gone: nothing it only queued leaves any more
}
