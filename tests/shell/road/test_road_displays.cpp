// What the connection road shows and starts besides the amount: the unit gauge, the provider
// view of the cost field, the mail program and the start page at a connection, least-cost
// routing switched by the housekeeping, and the tool-bar check.

#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

#include "shell/road/RoadFixture.h"

#include "components/TColorGauge95.h"
#include "engine/TLCRClass.h"
#include "engine/TProviderClass.h"
#include "netservices/MailClientCommand.h"
#include "shell/commands/ExitSequence.h"

using namespace kalmora;

namespace {

// One provider with an hour of free time per billing period.
const char* kOneFlatProvider = R"([PROVIDER]
P1=Flat_Plus,FLAT

[FLAT]
FREISTUNDEN=3600
GRUNDBETRAG=1483
[FLATWERKTAG]
1=00:00-23:59/60/0.029
[FLATSASO]
1=00:00-23:59/60/0.029
)";

class RoadDisplaysTest : public ConnectionRoadTest {
protected:
    ~RoadDisplaysTest() override { SetEMailClientCommandSource({}); }
};

} // namespace

TEST_F(RoadDisplaysTest, TheUnitGaugeStandsInForTheAmountOnDemand) {
    start();
    road().MainWindowShown = [] { return true; };
    TMain& w = shell->Main();
    TColorGauge95* gauge = w.UnitAvailGauge;
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->objectName(), QStringLiteral("UnitAvailGauge"));
    EXPECT_FALSE(gauge->isVisibleTo(&w));
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    w.State.ShowCostValue = false;
    run(5);
    const RunningFigures& f = road().Figures();
    ASSERT_NE(f.SecondsLeft, -99);
    EXPECT_TRUE(gauge->isVisibleTo(&w));
    EXPECT_EQ(gauge->CurrValue(), f.PercentLeft);
    EXPECT_EQ(w.CurrRateInfoLabel->text(), QStringLiteral("Einheit übrig"));
    EXPECT_EQ(gauge->toolTip(),
              QStringLiteral("noch %1 Sek.; %2% der Einheit übrig").arg(f.SecondsLeft).arg(f.PercentLeft));
    // Back to the amount: the gauge goes.
    w.State.ShowCostValue = true;
    run(1);
    EXPECT_FALSE(gauge->isVisibleTo(&w));
    EXPECT_EQ(w.CurrRateInfoLabel->text(), QStringLiteral("aktuelle Gebühren"));
    EXPECT_EQ(w.CurrentValueLabel->text(), QString::fromStdString(road().Figures().CostText));
    // The end hides it whatever was shown.
    w.State.ShowCostValue = false;
    run(1);
    hub.OnDisconnect();
    EXPECT_FALSE(gauge->isVisibleTo(&w));
    EXPECT_TRUE(w.State.ShowCostValue);
}

// The running amount of a manual recording and of a detected link is a German money text: a
// decimal comma and no point, with two decimals and with four (a zone priced in tenths of a
// cent, the settings' four decimals on).
struct AmountCase {
    const char* name;
    bool manual;
    bool fourDecimals;
    const char* amount; // after 5 s by day: one unit
};
void PrintTo(const AmountCase& c, std::ostream* os) { *os << c.name; }

class RunningAmount : public RoadDisplaysTest, public ::testing::WithParamInterface<AmountCase> {};

TEST_P(RunningAmount, IsAGermanMoneyText) {
    const AmountCase& c = GetParam();
    std::string tariff = kTestTariff;
    if (c.fourDecimals) tariff.replace(tariff.find("|0.06/"), 6, "|0.0123/");
    std::ofstream(programDir / "Rates.tst") << tariff;
    start();
    shell->Ini().ExtendedCfg.DECIMALPLACES4 = c.fourDecimals;
    shell->Ini().CT = 0;
    road().MainWindowShown = [] { return true; };
    TMain& w = shell->Main();
    at(2026, 3, 16, 10, 0, 0);
    if (c.manual)
        ASSERT_TRUE(w.Actions().trigger("RealTimeBtn"));
    else
        hub.OnConnect(source::RAS);
    ASSERT_EQ(w.State.ManualRecording, c.manual);
    run(5);
    ASSERT_GT(road().Figures().Total, 0);
    EXPECT_EQ(w.CurrRateInfoLabel->text(), QStringLiteral("aktuelle Gebühren"));
    const QString shown = w.CurrentValueLabel->text();
    EXPECT_EQ(shown, QString::fromUtf8(c.amount));
    EXPECT_FALSE(shown.contains(u'.')) << shown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Road, RunningAmount,
                         ::testing::Values(AmountCase{"ManualRecordingTwoDecimals", true, false, "0,06 €"},
                                           AmountCase{"ManualRecordingFourDecimals", true, true, "0,0123 €"},
                                           AmountCase{"DetectedLinkTwoDecimals", false, false, "0,06 €"},
                                           AmountCase{"DetectedLinkFourDecimals", false, true, "0,0123 €"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoadDisplaysTest, TheCostFieldShowsTheProviderWhileItsButtonIsDown) {
    // The data folder's provider file comes before the shipped one.
    fs::create_directories(dirs.data / "Kalmora");
    std::ofstream(dirs.data / "Kalmora" / "Provider.ini") << kOneFlatProvider;
    start();
    TCalcFileIO& e = shell->Engine();
    TProviderClass* providers = e.Providers;
    ASSERT_NE(providers, nullptr);
    providers->AddUserProvider("Anna", "Flat Plus");
    providers->SelectUserProviderByName("Anna", true, "Flat Plus");
    ASSERT_NE(providers->CurrentEntry, nullptr);
    const int flat = providers->CurrentEntry->ProviderIndex;
    ASSERT_EQ(flat, providers->IndexOfProvider("Flat Plus"));
    TMain& w = shell->Main();
    QToolButton* button = w.MBtn1; // "P": the provider view while it is down
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isCheckable());
    button->setEnabled(true);
    button->setChecked(true);
    TMainMoreDlgs& more = shell->MoreDlgs();
    at(2026, 3, 16, 10, 0, 0);

    // Free time left: the hour of the period.
    more.UpdateCostText(0);
    EXPECT_EQ(w.CRateTimeinfoLabel->text(), QStringLiteral("Providerfreistunden"));
    EXPECT_EQ(w.CostTextLabel->text(), QString::fromStdString(e.DurationText(3600) + " übrig"));
    EXPECT_EQ(w.CostTextLabel->toolTip(), QStringLiteral("Flat Plus"));
    // None left: the provider's price.
    providers->SetPeriodValue(3, 2026, "Anna", flat, 0, "16032026");
    more.UpdateCostText(0);
    std::string price;
    providers->GetTariffText("Anna", false, road::DaysOf(clk.t), price);
    EXPECT_EQ(w.CRateTimeinfoLabel->text(), QStringLiteral("Providergebühren"));
    EXPECT_EQ(w.CostTextLabel->text(), QString::fromStdString(price));
    // A disabled button is released and the telephone view comes back.
    button->setEnabled(false);
    more.UpdateCostText(0);
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(w.CRateTimeinfoLabel->text(), QStringLiteral("aktuelles Verbindungsentgelt"));
    EXPECT_EQ(w.CostTextLabel->toolTip(), QStringLiteral("Tag"));
}

TEST_F(RoadDisplaysTest, TheProgramsOfAConnectionsEndGetTheirParametersOneByOne) {
    // The parameters are stored enclosed in double quotes; each program gets them as separate
    // arguments, split as a command line is.
    start();
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    run(5);
    const std::string target = running().Target;
    ASSERT_FALSE(target.empty());
    struct Case {
        const char* stored;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"\"-a -b\"", {"-a", "-b"}},
        {"\"\"/home/anna/Mit Blank/log\" --neu\"", {"/home/anna/Mit Blank/log", "--neu"}},
        {"-v", {"-v"}},
        {"", {}},
    };
    TConnectionSpecificApps apps;
    apps.ConnectionName = target;
    for (std::size_t i = 0; i < cases.size(); ++i)
        apps.Apps.push_back({"/nonexistent/nachher" + std::to_string(i), cases[i].stored, 5, false, 2});
    ASSERT_TRUE(shell->Engine().SaveConnectionApps(apps));
    hub.OnDisconnect();
    ASSERT_EQ(launcher.arguments.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(launcher.arguments[i], cases[i].args) << cases[i].stored;
}

// The programs stored for a connection's first phase start once per connection: a data
// connection's ten seconds after its lead time, a call that only the CAPI trace holds a minute
// after it (the lead time of the setting counts for it too), a call of another source never.
TEST_F(RoadDisplaysTest, TheConnectionsProgramsStartByItsSource) {
    struct Case {
        const char* what;
        std::uint16_t source;
        std::uint32_t medium;
        int notYet, started; // seconds of the connection; started 0: never
        bool newDefaults;    // the connection had no defaults entry: one is made at its end
    } cases[] = {
        {"data connection", source::RAS, kMediaDataModem, 10, 11, false},
        {"call of the CAPI trace", source::CAPITrace, 4 /* voice */, 90, 91, true},
        {"call of the serial port", source::COM, 4, 150, 0, true},
    };
    start();
    at(2026, 3, 16, 10, 0, 0);
    const QString failure = QStringLiteral("Konnte Process /nonexistent/vorher nicht erstellen.");
    auto started = [&] { return shell->Main().Monitor->toPlainText().count(failure); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell->Main().Monitor->clear();
        media.Set(c.medium);
        hub.OnConnect(c.source);
        run(1);
        ASSERT_TRUE(shell->Main().State.Metering);
        TConnectionSpecificApps apps;
        apps.ConnectionName = running().Target;
        apps.Apps.push_back({"/nonexistent/vorher", "", 5, false, 1});
        ASSERT_TRUE(shell->Engine().SaveConnectionApps(apps));
        run(c.notYet - 1);

        EXPECT_EQ(started(), 0) << "started too early";
        if (c.started) {
            run(c.started - c.notYet);
            EXPECT_EQ(started(), 1);
            run(30);
            EXPECT_EQ(started(), 1) << "once per connection";
        }
        if (c.newDefaults) messages.expect("Es wurde eine neue Voreinstellung für die Verbindung");
        hub.OnDisconnect();
        EXPECT_FALSE(shell->Main().State.Metering);
        EXPECT_TRUE(test::pumpUntil([&] { return messages.done(); })); // told once the road is idle
    }
}

TEST_F(RoadDisplaysTest, ADataConnectionStartsTheMailProgramAndTheStartPage) {
    start();
    TIniEntries& ini = shell->Ini();
    ini.DialUp.StartEMail = true;
    ini.DialUp.StartBrowser = true;
    ini.DialUp.StartUrl = "www.example.org";
    SetEMailClientCommandSource([] { return std::string("/nonexistent/mailer --compose"); });
    QTimer& browser = road().BrowserExternalURLTimer;
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    run(10); // ten seconds after the lead time: not yet
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_FALSE(browser.isActive());
    run(1);
    EXPECT_EQ(launcher.started, std::vector<std::string>{"/nonexistent/mailer --compose"});
    // The start page half a second later.
    EXPECT_TRUE(launcher.opened.empty());
    EXPECT_TRUE(browser.isActive());
    EXPECT_TRUE(browser.isSingleShot());
    EXPECT_EQ(browser.interval(), 500);
    road().BrowserExternalURLTimerTimer();
    EXPECT_EQ(launcher.opened, std::vector<std::string>{"http://www.example.org"});
    EXPECT_FALSE(browser.isActive());
    run(30); // once per connection
    EXPECT_EQ(launcher.started.size(), 1u);
    EXPECT_FALSE(browser.isActive());
    hub.OnDisconnect();

    // A mail program that runs already is not started again; a start page that is no web
    // address is not handed on.
    launcher.started.clear();
    launcher.opened.clear();
    SetEMailClientCommandSource([] { return std::string("/proc/self/exe"); });
    ini.DialUp.StartUrl = "file:///etc/passwd";
    at(2026, 3, 16, 11, 0, 0);
    hub.OnConnect(source::RAS);
    run(15);
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_FALSE(browser.isActive());
    EXPECT_TRUE(launcher.opened.empty());
    hub.OnDisconnect();
}

TEST_F(RoadDisplaysTest, NoStartPageOpensAfterTheProgramEnded) {
    start();
    TIniEntries& ini = shell->Ini();
    ini.DialUp.StartBrowser = true;
    ini.DialUp.StartUrl = "www.example.org";
    ini.DialUp.StartWithBlankPage = true;
    ini.ExtendedCfg.InetActivateOnNotDUNConnection = true;
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    run(11);
    ASSERT_TRUE(road().BrowserExternalURLTimer.isActive());
    ASSERT_TRUE(road().BrowserLocalURLTimer.isActive()); // the blank page of a data connection
    EXPECT_NE(road().LocalStartURL.find("blank.htm"), std::string::npos);
    hub.OnDisconnect();

    shell->Exit().quit = [] {};
    shell->Exit().shutdownSequence();
    EXPECT_FALSE(road().BrowserExternalURLTimer.isActive());
    EXPECT_FALSE(road().BrowserLocalURLTimer.isActive());
    EXPECT_TRUE(launcher.opened.empty());
}

TEST_F(RoadDisplaysTest, TheHousekeepingSwitchesLeastCostRoutingOnlyOnAChange) {
    start();
    TIniEntries& ini = shell->Ini();
    Housekeeping& hk = shell->HouseKeeping();
    TLCRClass& lcr = shell->LeastCostRouting();
    TTrayIcon95* icon = shell->Main().findChild<TTrayIcon95*>(QStringLiteral("LCRTrayicon"));
    ASSERT_NE(icon, nullptr);
    shell->HouseKeepingTimer().SetEnabled(true);
    hk.SysTimeCheckTimerTimer();
    EXPECT_FALSE(lcr.Running); // not switched on in the settings
    ini.DialUp.LCRActivated = true;
    ini.DialUp.ShowLCRIcon = true;
    ini.DialUp.AnimLCRIcon = true;
    hk.SysTimeCheckTimerTimer();
    EXPECT_TRUE(lcr.Running);
    EXPECT_TRUE(icon->GetActive());
    EXPECT_TRUE(lcr.TimerEnabled());
    // A connection stops it; its end lets the housekeeping switch it on again.
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    EXPECT_FALSE(lcr.Running);
    EXPECT_FALSE(icon->GetActive());
    hk.SysTimeCheckTimerTimer(); // a tick while metering changes nothing
    EXPECT_FALSE(lcr.Running);
    at(2026, 3, 16, 10, 5, 0);
    hub.OnDisconnect();
    hk.SysTimeCheckTimerTimer();
    EXPECT_TRUE(lcr.Running);
    // The remote-server client keeps it off.
    remote.active = true;
    hk.SysTimeCheckTimerTimer();
    EXPECT_FALSE(lcr.Running);
    EXPECT_FALSE(icon->GetActive());
}

// Over New Year the housekeeping builds the new year's holiday lists only while the main window
// is shown; hidden in the tray or minimised, the next connection's start builds them.
TEST_F(RoadDisplaysTest, TheHousekeepingBuildsANewYearsHolidaysOnlyWhileTheWindowIsShown) {
    struct Case {
        const char* name;
        std::function<void(TMain&)> window;
        bool built;
    };
    const Case cases[] = {
        {"shown", [](TMain& w) { w.showNormal(); }, true},
        {"in the tray", [](TMain& w) { w.hide(); }, false},
        {"minimised", [](TMain& w) { w.showMinimized(); }, false},
    };
    at(2026, 12, 31, 23, 59, 0);
    start();
    TCalcFileIO& e = shell->Engine();
    Housekeeping& hk = shell->HouseKeeping();
    shell->HouseKeepingTimer().SetEnabled(true);
    hk.SysTimeCheckTimerTimer();
    ASSERT_EQ(e.HolidayYear, 2026);
    int year = 2026;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.window(shell->Main());
        at(++year, 1, 1, 0, 0, 30);
        hk.SysTimeCheckTimerTimer();
        EXPECT_EQ(e.HolidayYear, c.built ? year : year - 1);
        if (c.built) continue;
        hub.OnConnect(source::RAS);
        EXPECT_EQ(e.HolidayYear, year) << "the connection's start builds them";
        run(2);
        hub.OnDisconnect();
        hk.SysTimeCheckTimerTimer();
    }
}

TEST_F(RoadDisplaysTest, TheToolBarActionFollowsTheToolBar) {
    start();
    TMain& w = shell->Main();
    QAction* a = w.Actions().action("MainMenuToolbar1Active");
    w.ToolBar1->hide();
    a->setChecked(true);
    shell->HouseKeeping().SysTimeCheckTimerTimer();
    EXPECT_FALSE(a->isChecked());
    w.ToolBar1->show();
    shell->HouseKeeping().SysTimeCheckTimerTimer();
    EXPECT_TRUE(a->isChecked());
    // The metering tick checks it too.
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    w.ToolBar1->hide();
    run(1);
    EXPECT_FALSE(a->isChecked());
}
