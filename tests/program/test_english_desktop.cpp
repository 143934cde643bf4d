// The built program under an English desktop (LANG and LC_NUMERIC English) on a virtual X
// server: the running cost in the tray's tool tip, as a StatusNotifierItem tray shows it, is a
// German money text, for a manual recording started from the menu and for a link that
// NetworkManager reports, with two decimals and with four. (Run by the ctest entry
// program_x11_english_desktop; elsewhere skipped.)
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QRegularExpression>

#include <optional>
#include <ostream>
#include <string>

#include "ProgramOnX11.h"
#include "ProgramWindows.h"
#include "settings/TIniEntries.h"
#include "support/FakeStatusNotifierWatcher.h"

namespace kalmora::test {
namespace {

// Key symbols of the menu's keyboard use.
constexpr xcb_keysym_t kKeyAltL = 0xffe9, kKeyLetterX = 'x', kKeyArrowDown = 0xff54, kKeyEnter = 0xff0d;

struct EnglishRow {
    const char* name;
    bool manual;       // a manual recording started from the menu, else a link NetworkManager reports
    bool fourDecimals; // the settings' four decimals of the running cost
    const char* cost;  // one unit of the zone "Mobilfunk D1/D2" (0.24534 €)
};
void PrintTo(const EnglishRow& r, std::ostream* os) { *os << r.name; }

class EnglishDesktop : public ProgramOnX11Test, public ::testing::WithParamInterface<EnglishRow> {
protected:
    void SetUp() override {
        ProgramOnX11Test::SetUp();
        if (Stopped()) return;
        ASSERT_TRUE(x.hasXTest()) << "the X server has no XTEST";
        ASSERT_TRUE(tray.publish(buses.SessionAddress()));
        host = QDBusConnection::connectToBus(buses.SessionAddress(), QStringLiteral("english-tray-host"));
        ASSERT_TRUE(host.isConnected());
    }
    void TearDown() override {
        ProgramOnX11Test::TearDown();
        run.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("english-tray-host"));
        tray.stop();
    }
    // The program's tray item (its tool tip names the program) and that tip.
    std::optional<QString> mainItem() {
        for (const QString& item : tray.fake->items())
            if (ItemToolTipTitle(host, item).value_or(QString()).startsWith(QLatin1String("Kalmora"))) return item;
        return std::nullopt;
    }
    bool shownPopup() {
        for (xcb_window_t w : x.shownWindowsOf(run->Pid()))
            if (x.isPopup(w)) return true;
        return false;
    }
    std::optional<xcb_window_t> windowTitled(const std::string& start) {
        for (xcb_window_t w : x.shownWindowsOf(run->Pid()))
            if (x.title(w).starts_with(start)) return w;
        return std::nullopt;
    }
    // The main window brought from the tray with a press on its icon, as a user does; the status
    // window that the press shows beside it is closed.
    std::optional<xcb_window_t> mainWindowFromTheTray(const QString& item) {
        QDBusMessage activate = QDBusMessage::createMethodCall(item, kItemPath, kItemInterface, QStringLiteral("Activate"));
        activate << 0 << 0;
        // The press's answer is waited for: a call still pending when the test's bus goes is
        // answered on the bus's thread into what is gone.
        const QDBusPendingCall press = host.asyncCall(activate, 25000);
        std::optional<xcb_window_t> main;
        if (!WaitFor([&] { return (main = windowTitled("Kalmora 3")).has_value(); }, 30s)) return std::nullopt;
        if (!WaitFor([&] { return press.isFinished(); }, 30s)) return std::nullopt;
        if (const auto status = windowTitled("Aktueller Status")) x.close(*status);
        return main;
    }

    VirtualService<FakeStatusNotifierWatcher> tray{kWatcherService, kWatcherPath};
    QDBusConnection host{QString()};
    // A member: it goes after TearDown has ended the program, never under the running program.
    ProgramHome home;
};

TEST_P(EnglishDesktop, TheRunningCostInTheTrayHasADecimalComma) {
    const EnglishRow& row = GetParam();
    ASSERT_TRUE(home.Prepare({}));
    TIniEntries ini;
    ASSERT_TRUE(home.LoadSettings(ini));
    ini.ExtendedCfg.DECIMALPLACES4 = row.fourDecimals;
    // The zone of the manual recording and of a new link set up by hand.
    ini.LastConfig.PhoneProviderOnStartup = "Telekom_T-ISDN_Standard_2004";
    ini.LastConfig.TarifZoneOnStartup = "Mobilfunk D1/D2";
    ASSERT_TRUE(home.SaveSettings(ini));
    RunOptions options = OnThisDisplay();
    options.environment = [display = options.environment](QProcessEnvironment& env) {
        display(env);
        for (const QString& name : env.keys())
            if (name.startsWith(QLatin1String("LC_")) || name == QLatin1String("LANGUAGE")) env.remove(name);
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("LC_NUMERIC"), QStringLiteral("en_US.UTF-8"));
    };
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, options);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    std::optional<QString> item;
    ASSERT_TRUE(WaitFor([&] { return (item = mainItem()).has_value(); }, 30s)) << "no tray icon\n" << output();

    if (row.manual) {
        // "Extras" with the keyboard, then "Gebührenaufzeichnung starten", its fifth line.
        const auto main = mainWindowFromTheTray(*item);
        ASSERT_TRUE(main) << "the main window did not come\n" << output();
        const auto place = x.screenPlace(*main);
        ASSERT_TRUE(place.has_value());
        x.click(place->first + 400, place->second + 250); // into the connection list
        ASSERT_TRUE(WaitFor([&] { return x.inputFocus() == *main; }, 10s)) << "the main window has not the keyboard";
        ASSERT_TRUE(x.type(kKeyLetterX, {kKeyAltL}));
        ASSERT_TRUE(WaitFor([&] { return shownPopup(); }, 10s)) << "the menu did not open";
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(x.type(kKeyArrowDown));
        ASSERT_TRUE(x.type(kKeyEnter));
    } else {
        buses.Activate(kActive, "Neuzugang", "pppoe", kNMActivated);
    }
    // The program meets the recording or the link for the first time: its tariff set by hand.
    ASSERT_EQ(AnswerTheWizard(x, run->Pid()), "") << output();
    ASSERT_TRUE(run->WaitMetering(true)) << output();

    QString tip;
    const QString cost = QString::fromUtf8(row.cost);
    EXPECT_TRUE(WaitFor(
        [&] {
            tip = ItemToolTipTitle(host, *item).value_or(QString());
            return tip.startsWith(QLatin1String("Kalmora (aktiv)")) && tip.contains(cost);
        },
        30s))
        << "the tray's tip: " << tip.toStdString() << "\n"
        << output();
    EXPECT_FALSE(tip.contains(QRegularExpression(QStringLiteral("[0-9]\\.[0-9]")))) << tip.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Program, EnglishDesktop,
                         ::testing::Values(EnglishRow{"ManualRecordingTwoDecimals", true, false, "; 0,25 €"},
                                           EnglishRow{"ManualRecordingFourDecimals", true, true, "; 0,2453 €"},
                                           EnglishRow{"DetectedLinkTwoDecimals", false, false, "; 0,25 €"},
                                           EnglishRow{"DetectedLinkFourDecimals", false, true, "; 0,2453 €"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kalmora::test
