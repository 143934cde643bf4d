// Ending the machine through systemd-logind, against a fake login1 service on a private bus:
// a dbus-daemon started by the test, the fake registered on it from a thread of its own.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QMutex>

#include <memory>
#include <vector>

#include "platform/qt/LogindPower.h"
#include "settings/VersionFlags.h"
#include "support/PrivateBus.h"

using namespace kalmora;
using kalmora::test::PrivateBus;

// The part of org.freedesktop.login1.Manager that the program uses.
class FakeLogin1 : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QString canAnswer = QStringLiteral("yes");
    bool failRequest = false;
    struct Call {
        QString method;
        bool interactive;
    };
    std::vector<Call> calls() {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

public slots:
    QString CanPowerOff() { return answer(QStringLiteral("CanPowerOff")); }
    QString CanReboot() { return answer(QStringLiteral("CanReboot")); }
    void PowerOff(bool interactive) { request(QStringLiteral("PowerOff"), interactive); }
    void Reboot(bool interactive) { request(QStringLiteral("Reboot"), interactive); }

private:
    QString answer(const QString& method) {
        QMutexLocker lock(&mutex_);
        calls_.push_back({method, false});
        return canAnswer;
    }
    void request(const QString& method, bool interactive) {
        QMutexLocker lock(&mutex_);
        calls_.push_back({method, interactive});
        if (failRequest)
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Interactive authentication required."));
    }
    QMutex mutex_;
    std::vector<Call> calls_;
};

class LogindPowerTest : public kalmora::test::BusServiceTest<FakeLogin1> {
protected:
    void startFake() { startService(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1")); }
};

TEST_F(LogindPowerTest, PowerOffAndRebootAskFirstAndPassTheInteractiveFlag) {
    startFake();
    LogindPower power(address);
    EXPECT_TRUE(power.endSession(ISystemPower::PowerOff, true));
    EXPECT_TRUE(power.LastRefusal().empty());
    EXPECT_TRUE(power.endSession(ISystemPower::Reboot, false));
    auto calls = fake->calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].method, "CanPowerOff");
    EXPECT_EQ(calls[1].method, "PowerOff");
    EXPECT_TRUE(calls[1].interactive);
    EXPECT_EQ(calls[2].method, "CanReboot");
    EXPECT_EQ(calls[3].method, "Reboot");
    EXPECT_TRUE(calls[3].interactive);

    // Through the program's ShutdownWindows: power off plus shut down, with force.
    setSystemPower(&power);
    EXPECT_TRUE(ShutdownWindows(EWX_SHUTDOWN | EWX_POWEROFF | EWX_FORCE));
    setSystemPower(nullptr);
    EXPECT_EQ(fake->calls().back().method, "PowerOff");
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
        fake->canAnswer = QString::fromUtf8(c.answer);
        EXPECT_FALSE(power.endSession(ISystemPower::PowerOff, false)) << c.answer;
        EXPECT_NE(power.LastRefusal().find("Der Rechner kann nicht ausgeschaltet werden"), std::string::npos);
        EXPECT_NE(power.LastRefusal().find(c.reason), std::string::npos) << power.LastRefusal();
    }
    for (const auto& call : fake->calls()) EXPECT_EQ(call.method, "CanPowerOff");

    // A request that logind turns down after "yes".
    fake->canAnswer = QStringLiteral("yes");
    fake->failRequest = true;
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

#include "test_logind_power.moc"
