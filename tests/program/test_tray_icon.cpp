// The built program's tray icons as the tray of a StatusNotifierItem desktop sees them (a fake
// org.kde.StatusNotifierWatcher on the program's session bus): the tray's press is a D-Bus call
// that waits for its answer, and a press that opens a window is answered before that window is
// closed. Such a tray reports no double click: the icons that act on one act on its press, and
// each opens the program's menu. (On a virtual X server: run by the ctest entry
// program_x11_tray, elsewhere skipped.)
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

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
        buses.NetworkManager().secrets.clear();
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

// ---- the icons that act on a double click, pressed on a tray that reports none -------------

// NetworkManager's connections the icons dial: DSL (7), the favourite, and Tag-Net (8), the
// routing's cheapest, each with its log-on data, so that the dial window dials at once.
void AddDialUpConnections(FakeNetworkManager& nm) {
    QMutexLocker lock(&nm.lock);
    nm.settings[7]["pppoe"]["username"] = QStringLiteral("kunde");
    nm.secrets[7]["pppoe"]["password"] = QStringLiteral("geheim");
    NMSettingsMap tagNet;
    tagNet["connection"]["id"] = QStringLiteral("Tag-Net");
    tagNet["connection"]["type"] = QStringLiteral("gsm");
    tagNet["connection"]["uuid"] = QStringLiteral("uuid-Tag-Net");
    tagNet["gsm"]["number"] = QStringLiteral("0191011");
    tagNet["gsm"]["username"] = QStringLiteral("kunde");
    nm.settings[8] = tagNet;
    nm.secrets[8]["gsm"]["password"] = QStringLiteral("geheim");
}

class TrayIconPress;

// One icon: what the home and settings hold for it, whether it shows during a connection, its
// tip, and what its press does, judged from outside (empty when it did it, else what is wrong).
struct IconPress {
    const char* name;
    const char* tip;
    bool duringConnection;
    std::function<void(HomeSetup&)> home;
    std::function<void(TIniEntries&)> settings;
    std::function<std::string(TrayIconPress&, const QString& item)> pressed;
};
void PrintTo(const IconPress& p, std::ostream* os) { *os << p.name; }

class TrayIconPress : public TrayIcon, public ::testing::WithParamInterface<IconPress> {
public:
    using TrayIcon::windowTitled;
    using TrayIcon::x;
    // A NetworkManager call the program made, within `deadline`.
    bool networkManagerCalled(const QString& call, std::chrono::milliseconds deadline = 20s) {
        return WaitFor(
            [&] {
                QMutexLocker lock(&buses.NetworkManager().lock);
                return buses.NetworkManager().calls.contains(call);
            },
            deadline);
    }
    // The program has asked NetworkManager to end the link, within `deadline`.
    bool hungUp(std::chrono::milliseconds deadline = 20s) {
        return networkManagerCalled(
            QStringLiteral("Deactivate /org/freedesktop/NetworkManager/ActiveConnection/%1").arg(kActive),
            deadline);
    }
    // The program's window `title` shown within `deadline`.
    bool windowShown(const std::string& title, std::chrono::milliseconds deadline = 20s) {
        return WaitFor([&] { return windowTitled(title).has_value(); }, deadline);
    }
    std::vector<xcb_window_t> popups() {
        std::vector<xcb_window_t> out;
        for (xcb_window_t w : x.shownWindowsOf(run->Pid()))
            if (x.isPopup(w)) out.push_back(w);
        return out;
    }
    std::string output() { return TrayIcon::output(); }
};

const QString kDialUpSettings = QStringLiteral("/org/freedesktop/NetworkManager/Settings/");

const IconPress kIconPresses[] = {
    {"DialIcon", "Mit DSL verbinden", false, nullptr,
     [](TIniEntries& ini) {
         ini.DialUp.ShowConnectTrayIcon = true;
         ini.DialUp.ConnectWith = "DSL";
         ini.DialUp.ConnectTrayIconDblClick = true;
     },
     [](TrayIconPress& t, const QString&) -> std::string {
         if (!t.windowShown("Verbinden mit")) return "no dial window";
         return t.networkManagerCalled("Activate " + kDialUpSettings + "7") ? "" : "DSL is not dialled";
     }},
    {"RoutingIcon", "Doppelklick, günstigste Verbindung herstellen.", false,
     [](HomeSetup& home) { home.connection = "0191011 - Tag-Net"; },
     [](TIniEntries& ini) {
         ini.LCR = {{"tester", std::vector<TLCREntry>{{"0191011", true, 0, "NetworkManager"}}}};
         ini.DialUp.LCRActivated = true;
         ini.DialUp.ShowLCRIcon = true;
         ini.DialUp.ReadDUNCsOnStartUp = true;
     },
     [](TrayIconPress& t, const QString&) -> std::string {
         if (!t.windowShown("Verbinden mit")) return "no dial window";
         return t.networkManagerCalled("Activate " + kDialUpSettings + "8") ? "" : "Tag-Net is not dialled";
     }},
    {"DisconnectNowIcon", "Doppelklick, um die Verbindung jetzt zu trennen.", true, nullptr,
     [](TIniEntries& ini) { ini.DialUp.DisconnectNowTrayIconEnabled = true; },
     [](TrayIconPress& t, const QString&) -> std::string {
         return t.hungUp() ? "" : "the link is not hung up";
     }},
    {"AfterDownloadIcon", "Doppelklick Verbindung nach Download trennen", true, nullptr,
     [](TIniEntries& ini) { ini.DialUp.AutoDiscDownlTrayIconEnabled = true; },
     [](TrayIconPress& t, const QString&) -> std::string {
         return t.windowShown("Automatische Verbindungstrennung") ? "" : "the download's window does not open";
     }},
    {"EndOfUnitIcon", "Doppelklick nach Einheitenende Verbindung trennen", true,
     // DSL is priced in units of a minute at every hour of every day.
     [](HomeSetup& home) {
         home.connection = "ISDN";
         home.moreConnections = {{"DSL", "Mobilfunk D1/D2", std::nullopt}};
     },
     [](TIniEntries& ini) {
         ini.DialUp.AutoDisconnectTrayIconEnabled = true;
         ini.DialUp.AutoDisconnectInterval = 20;
     },
     [](TrayIconPress& t, const QString&) -> std::string {
         // The tariff has units from the connection's first second on: the press switches the
         // hang-up on without a question, and the link is hung up in the last 20 seconds of the
         // unit it is in (the minute after the press at the latest, and the time the tick and
         // NetworkManager's answer take).
         if (t.hungUp(90s)) return "";
         if (t.windowTitled("Bestätigung"))
             return "the switch asks whether to hang up now, as if priced by the second";
         return "the link is not hung up before the end of its unit";
     }},
};

// Each icon's item carries its tip; the tray's menu press opens the program's menu at it, and
// its press runs the icon's command.
TEST_P(TrayIconPress, OpensTheMenuAndRunsItsCommand) {
    const IconPress& p = GetParam();
    AddDialUpConnections(buses.NetworkManager());
    ProgramHome home;
    HomeSetup setup;
    if (p.home) p.home(setup);
    ASSERT_TRUE(home.Prepare(setup));
    TIniEntries ini;
    ASSERT_TRUE(home.LoadSettings(ini));
    p.settings(ini);
    ASSERT_TRUE(home.SaveSettings(ini));
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    if (p.duringConnection) {
        buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
        ASSERT_TRUE(run->WaitMetering(true)) << output();
        // The metering's first tick has priced the connection (the program's icon tells it).
        ASSERT_TRUE(WaitFor(
            [&] {
                for (const QString& item : tray.fake->items())
                    if (ItemToolTipTitle(host, item).value_or(QString()).startsWith(QStringLiteral("Kalmora (aktiv)")))
                        return true;
                return false;
            },
            30s))
            << output();
    }
    // The program has asked NetworkManager for both connections (the routing's cheapest is
    // known once their answers are in; the menu's round trip below comes after them).
    ASSERT_TRUE(WaitFor(
        [&] {
            QMutexLocker lock(&buses.NetworkManager().lock);
            return buses.NetworkManager().asked[QStringLiteral("GetSettings")] >= 2;
        },
        20s))
        << output();
    const std::optional<QString> item = itemWithTip(QString::fromUtf8(p.tip));
    ASSERT_TRUE(item) << "no item with its tip; there are " << tray.fake->items().join(QLatin1Char(' ')).toStdString()
                      << "\n"
                      << output();

    ASSERT_TRUE(ShowItemContextMenu(host, *item, 600, 10)) << output();
    EXPECT_TRUE(WaitFor([&] { return popups().size() == 1; }, 10s)) << "the menu does not open";
    x.type(kKeyEscape);
    EXPECT_TRUE(WaitFor([&] { return popups().empty(); }, 10s)) << "the menu does not close";

    ASSERT_TRUE(ActivateItem(host, *item)) << output();
    EXPECT_EQ(p.pressed(*this, *item), "") << output();
}

// An icon shown while a connection is metered goes with the connection's end: once the program
// has seen the end, the tray has no item with its tip any more (an item that went answers no
// host).
TEST_P(TrayIconPress, GoesAtTheEndOfItsConnection) {
    const IconPress& p = GetParam();
    if (!p.duringConnection) GTEST_SKIP() << "an icon shown without a connection";
    ProgramHome home;
    HomeSetup setup;
    if (p.home) p.home(setup);
    ASSERT_TRUE(home.Prepare(setup));
    TIniEntries ini;
    ASSERT_TRUE(home.LoadSettings(ini));
    p.settings(ini);
    ASSERT_TRUE(home.SaveSettings(ini));
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    const QString tip = QString::fromUtf8(p.tip);
    ASSERT_TRUE(itemWithTip(tip)) << "the icon did not come with the connection; there are "
                                  << tray.fake->items().join(QLatin1Char(' ')).toStdString() << "\n"
                                  << output();

    buses.Deactivate(kActive);
    ASSERT_TRUE(run->WaitMetering(false)) << output();
    const auto shown = [&] {
        for (const QString& item : tray.fake->items())
            if (ItemToolTipTitle(host, item, 2000) == tip) return true;
        return false;
    };
    EXPECT_TRUE(WaitFor([&] { return !shown(); }, 20s)) << "the icon outlived its connection\n" << output();
    EXPECT_TRUE(run->Running()) << output();
}

INSTANTIATE_TEST_SUITE_P(Icons, TrayIconPress, ::testing::ValuesIn(kIconPresses),
                         [](const ::testing::TestParamInfo<IconPress>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kalmora::test
