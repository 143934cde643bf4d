// The built program's tray icons as the tray of a StatusNotifierItem desktop sees them (a fake
// org.kde.StatusNotifierWatcher on the program's session bus): the tray's press is a D-Bus call
// that waits for its answer, and a press that opens a window is answered before that window is
// closed. (On a virtual X server: run by the ctest entry program_x11_tray, elsewhere skipped.)
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <optional>
#include <string>

#include "ProgramOnX11.h"
#include "settings/TIniEntries.h"
#include "support/FakeStatusNotifierWatcher.h"

namespace kalmora::test {
namespace {

class TrayIcon : public ProgramOnX11Test {
protected:
    void SetUp() override {
        ProgramOnX11Test::SetUp();
        if (Stopped()) return;
        // NetworkManager's DSL connection, the dial icon's entry.
        {
            QMutexLocker lock(&buses.NetworkManager().lock);
            NMSettingsMap dsl;
            dsl["connection"]["id"] = QStringLiteral("DSL");
            dsl["connection"]["type"] = QStringLiteral("pppoe");
            dsl["connection"]["uuid"] = QStringLiteral("uuid-DSL");
            buses.NetworkManager().settings[7] = dsl;
        }
        ASSERT_TRUE(tray.publish(buses.SessionAddress()));
        host = QDBusConnection::connectToBus(buses.SessionAddress(), QStringLiteral("tray-host"));
        ASSERT_TRUE(host.isConnected());
    }
    void TearDown() override {
        ProgramOnX11Test::TearDown();
        run.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-host"));
        tray.stop();
        QMutexLocker lock(&buses.NetworkManager().lock);
        buses.NetworkManager().settings.clear();
    }
    // The item whose tool tip is `tip`, once it has registered with the tray.
    std::optional<QString> itemWithTip(const QString& tip) {
        std::optional<QString> found;
        WaitFor(
            [&] {
                for (const QString& item : tray.fake->items())
                    if (ItemToolTipTitle(host, item) == tip) found = item;
                return found.has_value() || !run->Running();
            },
            30s);
        return found;
    }
    // The program's shown window with the title `title`.
    std::optional<xcb_window_t> windowTitled(const std::string& title) {
        for (xcb_window_t w : x.shownWindowsOf(run->Pid()))
            if (x.title(w) == title) return w;
        return std::nullopt;
    }
    VirtualService<FakeStatusNotifierWatcher> tray{kWatcherService, kWatcherPath};
    QDBusConnection host{QString()};
};

// A click on the dial icon opens "Verbinden mit" for the favourite entry; the tray's Activate
// call is answered at once, not when the window closes (a tray gives up after 25 s).
TEST_F(TrayIcon, APressOnTheDialIconIsAnsweredBeforeItsWindowCloses) {
    ProgramHome home;
    ASSERT_TRUE(home.Prepare({}));
    TIniEntries ini;
    ASSERT_TRUE(home.LoadSettings(ini));
    ini.DialUp.ShowConnectTrayIcon = true;
    ini.DialUp.ConnectWith = "DSL";
    ini.DialUp.ConnectTrayIconDblClick = false;
    ASSERT_TRUE(home.SaveSettings(ini));
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    const std::optional<QString> dialIcon = itemWithTip(QStringLiteral("Mit DSL verbinden"));
    ASSERT_TRUE(dialIcon) << "the dial icon did not come to the tray; there are "
                          << tray.fake->items().join(QLatin1Char(' ')).toStdString() << "\n"
                          << output();

    QDBusMessage activate = QDBusMessage::createMethodCall(*dialIcon, kItemPath, kItemInterface, QStringLiteral("Activate"));
    activate << 0 << 0;
    const QDBusPendingCall press = host.asyncCall(activate, 25000);
    std::optional<xcb_window_t> dial;
    ASSERT_TRUE(WaitFor([&] { return (dial = windowTitled("Verbinden mit")).has_value(); }, 30s)) << output();
    EXPECT_TRUE(WaitFor([&] { return press.isFinished(); }, 10s)) << "the press is unanswered while the window is open";
    EXPECT_FALSE(press.isError()) << press.error().message().toStdString();
    EXPECT_TRUE(windowTitled("Verbinden mit")) << "the window closed";
}

} // namespace
} // namespace kalmora::test
