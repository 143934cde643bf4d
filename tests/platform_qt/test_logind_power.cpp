// Ending the machine through systemd-logind, against a fake login1 service on a private bus:
// a dbus-daemon started by the test, the fake registered on it from a thread of its own.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

#include <memory>
#include <vector>

#include "platform/qt/LogindPower.h"
#include "settings/VersionFlags.h"
#include "support/FakeLogin1.h"
#include "support/PrivateBus.h"

using namespace kalmora;
using kalmora::test::PrivateBus;

class LogindPowerTest : public kalmora::test::BusServiceTest<kalmora::test::FakeLogin1> {
protected:
    void startFake() { startService(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1")); }
};

TEST_F(LogindPowerTest, PowerOffAndRebootAskFirstAndPassTheInteractiveFlag) {
    startFake();
    LogindPower power(address);
    EXPECT_TRUE(power.endSession(ISystemPower::PowerOff, true));
    EXPECT_TRUE(power.LastRefusal().empty());
    EXPECT_TRUE(power.endSession(ISystemPower::Reboot, false));
    EXPECT_EQ(fake->calls(), (QStringList{"CanPowerOff", "PowerOff true", "CanReboot", "Reboot true"}));

    // Through the program's ShutdownWindows: power off plus shut down, with force.
    setSystemPower(&power);
    EXPECT_TRUE(ShutdownWindows(EWX_SHUTDOWN | EWX_POWEROFF | EWX_FORCE));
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
        EXPECT_FALSE(power.endSession(ISystemPower::PowerOff, false)) << c.answer;
        EXPECT_NE(power.LastRefusal().find("Der Rechner kann nicht ausgeschaltet werden"), std::string::npos);
        EXPECT_NE(power.LastRefusal().find(c.reason), std::string::npos) << power.LastRefusal();
    }
    for (const QString& call : fake->calls()) EXPECT_EQ(call, "CanPowerOff");

    // A request that logind turns down after "yes".
    fake->setCanAnswer(QStringLiteral("yes"));
    fake->setRefuseRequests(true);
    setSystemPower(&power);
    EXPECT_FALSE(ShutdownWindows(EWX_SHUTDOWN | EWX_POWEROFF));
    EXPECT_NE(ShutdownRefusal().find("Interactive authentication required."), std::string::npos);
    setSystemPower(nullptr);
}

// No logind on the bus, no bus at all, and a log-off: refused with a reason.
TEST_F(LogindPowerTest, MissingLogindOrBusIsRefused) {
    LogindPower power(address);
    EXPECT_FALSE(power.endSession(ISystemPower::PowerOff, false));
    EXPECT_NE(power.LastRefusal().find("systemd-logind ist nicht erreichbar"), std::string::npos)
        << power.LastRefusal();
    LogindPower nowhere(QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    EXPECT_FALSE(nowhere.endSession(ISystemPower::Reboot, false));
    EXPECT_NE(nowhere.LastRefusal().find("Der Rechner kann nicht neu gestartet werden: Der Systembus ist nicht "
                                         "erreichbar"),
              std::string::npos)
        << nowhere.LastRefusal();
    EXPECT_FALSE(power.endSession(ISystemPower::LogOff, false));
    EXPECT_FALSE(power.LastRefusal().empty());
}

