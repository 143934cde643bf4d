// The program as main() assembles it, in this process: the commands' states along the road of
// connections (manual recording, dial-up, a mail-check pass, CityPlus, never recorded), the end
// of a connection while the new-connection wizard is open, the medium of modem connections and
// manual recordings, the remote server's connection name, the zone at start-up, the connection
// grid, the dial-up watch's interval and the diagnostic logs.
#include <QCheckBox>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest/QTest>

#include <ostream>

#include "ProgramInProcess.h"
#include "support/StoredSettings.h"
#include "components/TCheckBoxGrid.h"
#include "monitoring/TCAPIRASMonitor.h"
#include "monitoring/TRAS.h"
#include "settings/MailCipher.h"
#include "settings/SettingsSections.h"
#include "shell/commands/ExitSequence.h"
#include "shell/road/ConnectionRoad.h"
#include "shell/road/MonitorBinding.h"
#include "support/FakeModemLines.h"

namespace kalmora {
namespace {

using test::kDslDevice;
using test::kDslName;
using test::kModemDevice;
using test::kModemName;
using test::pumpUntil;

constexpr const char* kCityName = "Stadtnetz";
constexpr const char* kMailFailed = "Kalmora konnte auf Ihre POP3-Server nicht zugreifen.";

// A port on this machine where nobody listens.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

class ProgramRoad : public test::ProgramInProcess {
protected:
    // A prepared home: Anna's settings with a lead time of 30 s and no summary at the end of a
    // connection, the CityPlus zone "City" (switched off) with two hours' allowance, defaults
    // entries for the manual recording and the DSL connection and one that never records the
    // modem connection, one with CityPlus for the city connection, and a mail account whose
    // server does not answer.
    void prepareHome(const std::function<void(TIniEntries&)>& more = {}) {
        start();
        storeDefaults(kManualRecordingName);
        storeDefaults(kDslName);
        storeDefaults(kModemName, true);
        shell->Ini().CityPlus.ACTIVE = true; // this connection is priced with CityPlus
        storeDefaults(kCityName);
        shell->Ini().CityPlus.ACTIVE = false;
        TPOP3Check check;
        check.CheckEnabled = false;
        TPOP3AccountSettings account;
        account.Server = "127.0.0.1";
        account.Port = closedPort();
        account.AccountName = "anna";
        account.Password = "geheim";
        const std::string phrase = MailPassPhrase();
        ASSERT_TRUE(settings::SavePOP3Accounts(*shell->SettingsEnv().Registry, check, {account},
                                               [&phrase](const std::string& s) { return EncryptString(s, phrase); }));
        ASSERT_TRUE(shell->Engine().SetCityPlusValue(3, 2026, "Anna", 7200)); // March's CityPlus time
        const std::string file = shell->Engine().CurrentFileName;
        restartWith([&](TIniEntries& ini) {
            ini.CT = 30;
            ini.ShowConnDiscDlg = false;
            ini.CityPlus.ACTIVE = false;
            ini.CityPlus.Zone = "City";
            ini.CityPlus.PhoneProviderFileName = file;
            ini.CityPlus.SUMSECONDS = 7200;
            if (more) more(ini);
        });
    }

    // NetworkManager brings a connection up; the program meters it.
    void dialUp(int n, const char* id, const char* type, const QString& device) {
        activate(n, id, type, device);
        ASSERT_TRUE(passUntil([this] { return metering(); })) << id << " was not metered";
    }
    void hangUp(int n) {
        deactivate(n);
        ASSERT_TRUE(passUntil([this] { return !metering(); })) << "the end was not seen";
    }
};

// ---- the commands' states ------------------------------------------------------------------

enum class Phase { Idle, Manual, DialUp, CityPlus };

// What a user may click in each phase of the road (hub mode; the serial port's two commands are
// off outside its mode).
bool expectedState(const std::string& command, Phase p) {
    const bool idle = p == Phase::Idle;
    const bool online = p == Phase::DialUp || p == Phase::CityPlus;
    static const std::vector<std::string> idleOnly = {
        "TAPIMonitor", "CAPIRASMonitor", "COMPortMonitor", "Keineberwachung", "ICSMonitor", "CfgICS",
        "mnuUserLogout", "Datenbestandneuaufbauen1", "Gebhrendateizuweisen1", "BudgetCfg", "CityPlusTarifverwenden1"};
    if (std::find(idleOnly.begin(), idleOnly.end(), command) != idleOnly.end()) return idle;
    if (command == "RealTimeBtn") return p == Phase::Idle || p == Phase::Manual;
    if (command == "AutoDisconnect" || command == "AutoDisconnectEndUnit1" || command == "mnuDisconnectNow")
        return online;
    if (command == "Modemstatuseinblenden" || command == "COMSchnittstellewechseln1") return false;
    // The tariff options and the zones, fixed only by a CityPlus connection.
    return p != Phase::CityPlus;
}

const std::vector<std::string> kWatchedCommands = {
    "TAPIMonitor", "CAPIRASMonitor", "COMPortMonitor", "Keineberwachung", "ICSMonitor", "CfgICS",
    "Modemstatuseinblenden", "COMSchnittstellewechseln1", "RealTimeBtn", "mnuUserLogout",
    "Datenbestandneuaufbauen1", "Gebhrendateizuweisen1", "BudgetCfg", "CityPlusTarifverwenden1",
    "CityWeekendTarifverwenden1", "gesetzlicherFeiertag1", "Providerverwenden1", "Sofortrabattverwenden1",
    "ISDNDoubleMenuItem1", "Tarifstrukturwhlen1", "TariffZone0_0", "TariffZone0_1", "AutoDisconnect",
    "AutoDisconnectEndUnit1", "mnuDisconnectNow"};

TEST_F(ProgramRoad, CommandStatesAlongTheRoadOfConnections) {
    prepareHome();
    struct Step {
        const char* name;
        std::function<void()> run;
        Phase phase;
    };
    const Step steps[] = {
        {"after start-up", [] {}, Phase::Idle},
        {"manual recording started", [&] { ASSERT_TRUE(shell->Main().Actions().trigger("RealTimeBtn")); },
         Phase::Manual},
        {"manual recording stopped", [&] { ASSERT_TRUE(shell->Main().Actions().trigger("RealTimeBtn")); },
         Phase::Idle},
        {"dial-up connection metered", [&] { dialUp(1, kDslName, "pppoe", kDslDevice); }, Phase::DialUp},
        {"mail-check pass while metering",
         [&] {
             messages.expect(kMailFailed);
             ASSERT_TRUE(shell->Main().Actions().trigger("TrayCheckMail"));
             EXPECT_TRUE(messages.done());
         },
         Phase::DialUp},
        {"dial-up connection ended", [&] { hangUp(1); }, Phase::Idle},
        {"no monitoring and back",
         [&] {
             ASSERT_TRUE(shell->Main().Actions().trigger("Keineberwachung"));
             ASSERT_TRUE(shell->Main().Actions().trigger("CAPIRASMonitor"));
         },
         Phase::Idle},
        {"a never-recorded modem connection came and went",
         [&] {
             activate(2, kModemName, "gsm", kModemDevice);
             pass(3);
             EXPECT_FALSE(metering());
             deactivate(2);
             pass(3);
         },
         Phase::Idle},
        {"CityPlus switched on", [&] { ASSERT_TRUE(shell->Main().Actions().trigger("CityPlusTarifverwenden1")); },
         Phase::Idle},
        {"CityPlus connection metered", [&] { dialUp(3, kCityName, "pppoe", kDslDevice); }, Phase::CityPlus},
        {"mail-check pass during the CityPlus connection",
         [&] {
             messages.expect(kMailFailed);
             ASSERT_TRUE(shell->Main().Actions().trigger("TrayCheckMail"));
         },
         Phase::CityPlus},
        {"CityPlus connection ended", [&] { hangUp(3); }, Phase::Idle},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        for (const std::string& command : kWatchedCommands)
            EXPECT_EQ(enabled(command.c_str()), expectedState(command, step.phase)) << command;
        // Whatever pass comes next (a mail check, a tick) changes nothing.
        const auto before = commandStates();
        shell->Main().Actions().updateActionStates();
        EXPECT_EQ(commandStates(), before);
    }
    EXPECT_TRUE(action("CityPlusTarifverwenden1")->isChecked());
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_EQ(stored().size(), 3u); // the manual recording, the dial-up and the CityPlus connection
}

// ---- the end of a connection while the wizard is open --------------------------------------

// The remote server (a local socket) reports connections; its messages arrive while the wizard
// waits for the user.
class RemoteServer {
public:
    RemoteServer() {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] { client = server.nextPendingConnection(); });
    }
    quint16 port() const { return server.serverPort(); }
    void send(const char* line) {
        client->write(QByteArray(line) + "\r\n");
        client->flush();
    }
    QTcpServer server;
    QTcpSocket* client = nullptr;
};

class RemoteRoad : public ProgramRoad {
protected:
    // The remote server as the monitor, chosen in the menu.
    void watchRemoteServer() {
        restartWith([this](TIniEntries& ini) {
            ini.Vermittla.Server = "127.0.0.1";
            ini.Vermittla.Port = std::to_string(remote.port());
        });
        ASSERT_TRUE(shell->Main().Actions().trigger("ICSMonitor"));
        ASSERT_TRUE(pumpUntil([this] { return remote.client != nullptr; }));
    }
    RemoteServer remote;
};

// How a connection without a defaults entry comes and goes: over the remote server (its lines
// arrive while the wizard waits), over NetworkManager or over the serial port's modem lines
// (the dial-up watch and the serial-port poll go on while the wizard waits).
class WizardRoad;
struct WizardCase {
    const char* name;
    void (WizardRoad::*watch)();
    // It starts and the wizard has been answered.
    bool (WizardRoad::*begin)();
    // It ends while the wizard is open, and the program has seen the end.
    bool (WizardRoad::*endWhileOpen)();
    const char* connection; // as the wizard names it
    // Seconds from the connection's start to its naming (the wizard): a carrier's connection is
    // named a second later, when the modem's dial-up link is up.
    int namedAfter = 0;
};
void PrintTo(const WizardCase& c, std::ostream* os) { *os << c.name; }

class WizardRoad : public RemoteRoad, public ::testing::WithParamInterface<WizardCase> {
public:
    WizardRoad() {
        launcher = &opened;
        serialLines = [this] { return std::make_unique<test::FakeModemLines>(modem); };
    }
    using RemoteRoad::watchRemoteServer;
    void watchHub() {} // the monitor of a new home
    void watchSerialPort() {
        restartWith([](TIniEntries& ini) {
            ini.TAPISTART = ini.CAPIRASSTART = ini.VermittlaStart = ini.NoMonitoring = false;
            ini.ComPort = 1;
            ini.ExtendedCfg.NoComCheck = true;
        });
        ASSERT_TRUE(shell->Main().State.COMMode);
    }
    bool remoteBegins() {
        remote.send("32?1?2?Firmennetz?");
        return pumpUntil([&] { return ModalAnswers::empty() && !shell->Main().State.ConnectionStarting; });
    }
    bool remoteEnds() {
        remote.send("48?");
        return pumpUntil([this] { return !shell->Main().State.ConnectionStarting; });
    }
    bool dialUpBegins() {
        activate(7, "Firmennetz", "pppoe", kDslDevice);
        return passUntil([&] { return ModalAnswers::empty() && !shell->Main().State.ConnectionStarting; });
    }
    bool dialUpEnds() {
        deactivate(7);
        return pollsSeeTheEnd();
    }
    bool carrierComes() {
        modem->carrier = true;
        return passUntil([&] { return ModalAnswers::empty() && !shell->Main().State.ConnectionStarting; });
    }
    bool carrierGoes() {
        modem->carrier = false;
        return pollsSeeTheEnd();
    }

protected:
    // The wizard's window waits for the user: the paced timers step on, the clock stands. Each
    // poll's question to NetworkManager is answered before the next step.
    bool pollsSeeTheEnd() {
        for (int i = 0; i < 20 && shell->Main().State.ConnectionStarting; ++i) {
            steps.advance(500);
            QCoreApplication::processEvents();
            settleDialUp();
        }
        return !shell->Main().State.ConnectionStarting;
    }
    std::shared_ptr<test::ModemLineState> modem = std::make_shared<test::ModemLineState>();
    test::RecordingProcessLauncher opened;
};

// The connection is stored up to the moment its end was seen, however long the user still reads
// the wizard, and nothing of a start is done for it: no start page opens, it is not metered on.
TEST_P(WizardRoad, AConnectionThatEndsWhileTheWizardIsOpenIsStoredAndNotMeteredOn) {
    const WizardCase& c = GetParam();
    prepareHome([](TIniEntries& ini) {
        ini.DialUp.StartBrowser = true;
        ini.DialUp.StartUrl = "https://start.example.org/";
        ini.DialUp.StartWithBlankPage = true;
        ini.ExtendedCfg.InetActivateOnNotDUNConnection = true; // the blank page for any data connection
    });
    (this->*c.watch)();
    std::string named;
    answerWizard([&](QDialog& d) {
        if (auto* name = d.findChild<QLabel*>("NumberConnectionName")) named = name->text().toStdString();
        // The user reads the wizard for 20 seconds; meanwhile the connection ends; the user reads on.
        clk.t = plusSeconds(clk.t, 20);
        EXPECT_TRUE((this->*c.endWhileOpen)()) << "the end was not seen while the wizard was open";
        clk.t = plusSeconds(clk.t, 15);
    });
    // The wizard's choice becomes the connection's defaults entry once it has ended.
    messages.expect(std::string("Es wurde eine neue Voreinstellung für die Verbindung zu/über/mit \"") + c.connection +
                    "\" angelegt.");
    ASSERT_TRUE((this->*c.begin)());
    EXPECT_NE(named.find(c.connection), std::string::npos) << named;
    EXPECT_FALSE(metering());
    pass(5); // no tick meters it on
    EXPECT_FALSE(metering());
    EXPECT_TRUE(messages.done());
    const auto records = stored();
    ASSERT_EQ(records.size(), 1u);
    // Until the wizard, the wizard's time until the end, and the lead time.
    EXPECT_EQ(Conn(records[0]).Duration(), c.namedAfter + 20 + 30);
    ConnectionRoad& road = shell->Road();
    EXPECT_TRUE(pumpUntil([&] { return !road.BrowserExternalURLTimer.isActive() && !road.BrowserLocalURLTimer.isActive(); }));
    EXPECT_EQ(opened.opened, std::vector<std::string>{}) << "a start page opened for an ended connection";
    EXPECT_TRUE(enabled("ICSMonitor")); // the monitor switches are free again
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, WizardRoad,
    ::testing::Values(WizardCase{"RemoteServer", &WizardRoad::watchRemoteServer, &WizardRoad::remoteBegins,
                                 &WizardRoad::remoteEnds, "Firmennetz"},
                      WizardCase{"NetworkManager", &WizardRoad::watchHub, &WizardRoad::dialUpBegins,
                                 &WizardRoad::dialUpEnds, "Firmennetz"},
                      WizardCase{"SerialPort", &WizardRoad::watchSerialPort, &WizardRoad::carrierComes,
                                 &WizardRoad::carrierGoes, "COM - Überwachung", 1}),
    [](const ::testing::TestParamInfo<WizardCase>& info) { return info.param.name; });

// A connection of the remote server carries the server's name, so its defaults entry applies.
TEST_F(RemoteRoad, TheServersConnectionNameFindsItsDefaultsEntry) {
    prepareHome();
    storeDefaults("Firmennetz", true);
    watchRemoteServer();
    remote.send("32?1?2?Firmennetz?");
    ASSERT_TRUE(pumpUntil([this] { return memoShows("Vermittla: Verbindung hergestellt."); }));
    EXPECT_FALSE(metering()); // never recorded, and no wizard asked
    remote.send("48?");
    ASSERT_TRUE(pumpUntil([this] { return memoShows("Vermittla: Die Verbindung wurde getrennt."); }));
    EXPECT_TRUE(stored().empty());
}

// ---- the medium of a connection ----------------------------------------------------------

// A modem connection is a data connection (metered from its start less the lead time, the
// provider kept); a manual recording is a call, whatever connection came before.
TEST_F(ProgramRoad, ModemConnectionsAreDataAndManualRecordingsAreCalls) {
    prepareHome([](TIniEntries& ini) { ini.VOICECHECK = true; });
    storeDefaults("Mobilnetz");
    clk.t = LocalDateTime{2026, 3, 16, 12, 0, 10, 0};
    dialUp(4, "Mobilnetz", "gsm", kModemDevice);
    pass(60);
    hangUp(4);
    clk.t = LocalDateTime{2026, 3, 16, 13, 0, 0, 0};
    ASSERT_TRUE(shell->Main().Actions().trigger("RealTimeBtn"));
    pass(60);
    ASSERT_TRUE(shell->Main().Actions().trigger("RealTimeBtn"));
    const auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    struct Case {
        const char* name;
        std::int32_t start;
        const char* medium;
    };
    const Case cases[] = {{"modem connection", 12 * 3600 + 10 - 30 + 1, "Modem"},
                          {"manual recording", 13 * 3600, "Voice"}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_NEAR(Conn(records[i]).Start(), cases[i].start, 1);
        EXPECT_EQ(Conn(records[i]).Medium(), cases[i].medium);
    }
    EXPECT_TRUE(messages.done()); // no notice that the provider was switched off
}

// ---- start-up ------------------------------------------------------------------------------

// The zone of the start values (or, without one, the first zone) is ticked in the zone menu, and
// CityWeekend and CityPlus, on in the settings for the zone "City", are ticked only in that zone.
TEST_F(ProgramRoad, TheStartZoneIsTickedAndTheSpecialZonesOnlyInTheirZone) {
    prepareHome();
    const std::string file = shell->Engine().CurrentFileName;
    struct Case {
        const char* startZone;
        const char* tickedZone, *otherZone;
        bool special;
    };
    const Case cases[] = {{"Fern", "TariffZone0_1", "TariffZone0_0", false},
                          {"City", "TariffZone0_0", "TariffZone0_1", true},
                          {"", "TariffZone0_0", "TariffZone0_1", true}}; // none: the first zone
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startZone);
        restartWith([&](TIniEntries& ini) {
            ini.CityPlus.ACTIVE = true;
            ini.CityWeekend.ACTIVE = true;
            ini.CityWeekend.Zone = "City";
            ini.CityWeekend.PhoneProviderFileName = file;
            ini.LastConfig.TarifZoneOnStartup = c.startZone;
            ini.LastConfig.PhoneProviderOnStartup = *c.startZone ? file : "";
        });
        EXPECT_TRUE(action(c.tickedZone)->isChecked());
        EXPECT_FALSE(action(c.otherZone)->isChecked());
        EXPECT_EQ(action("CityPlusTarifverwenden1")->isChecked(), c.special);
        EXPECT_EQ(action("CityWeekendTarifverwenden1")->isChecked(), false); // the zone has no CityWeekend band
    }
}

// A failed "TAPI - Schnittstelle überwachen" deletes the start-up mode's value TAPISTART (the next
// start chooses the monitor again). A dialog that saves the settings afterwards ("Rabatt/
// Sondertarife... › Speichern", the end of the run) leaves the start-up section as it was: the
// value stays deleted, and no start-up mode that nobody chose is written back.
TEST_F(ProgramRoad, ADialogsSaveLeavesTheStartUpSectionAsItWas) {
    prepareHome();
    auto tapiStart = [] {
        test::OkMessages quiet;
        TTheRegIniFile reg(&quiet, RegistryHive::current());
        settings::selectInitSection(reg, "StartUp");
        const std::string value = reg.ReadString("TAPISTART", "<gelöscht>");
        return reg.ValueMissing() ? std::string("<gelöscht>") : value;
    };
    answer("TTAPIErrorMsgWnd", [](QDialog& d) { d.accept(); });
    action("TAPIMonitor")->trigger();
    ASSERT_TRUE(ModalAnswers::empty()) << "the line did not fail";
    ASSERT_EQ(tapiStart(), "<gelöscht>");
    answer("TSonderTarifeDlg", [](QDialog& d) { d.findChild<QPushButton*>("SaveBtn")->click(); });
    action("Sondertarife1")->trigger();
    ASSERT_TRUE(ModalAnswers::empty()) << "the dialog did not open";
    EXPECT_EQ(tapiStart(), "<gelöscht>");
    ASSERT_TRUE(shell->Exit().Close());
    end();
    EXPECT_EQ(tapiStart(), "<gelöscht>") << "written back by the end of the run";
}

// "Zuletzt verwendete Tarifzone wiederherstellen": the zone of the run's end is stored without the
// menu's accelerator, as a record keeps its zone, and a value stored with it by an older run names
// the same zone.
TEST_F(ProgramRoad, TheLastUsedZoneIsStoredWithoutTheAcceleratorAndAnOlderValueReadsTheSame) {
    prepareHome([](TIniEntries& ini) { ini.RECALLOPT1 = true; });
    action("TariffZone0_1")->trigger(); // "Fern"
    ASSERT_EQ(shell->Engine().CurrentZoneName, "&Fern");
    ASSERT_TRUE(shell->Exit().Close());
    end();
    TIniEntries stored;
    ASSERT_TRUE(test::LoadStoredSettings(stored));
    EXPECT_EQ(stored.LastConfig.LastTarifzone, "Fern");
    for (const char* value : {"Fern", "&Fern"}) {
        SCOPED_TRACE(value);
        stored.LastConfig.LastTarifzone = value;
        ASSERT_TRUE(test::SaveStoredSettings(stored));
        start();
        EXPECT_TRUE(action("TariffZone0_1")->isChecked());
        EXPECT_EQ(shell->Engine().CurrentZone, 1);
        end();
    }
}

// After start-up the connection grid takes clicks: a row click shows the row's sums.
TEST_F(ProgramRoad, TheGridIsEnabledAfterStartUpAndARowClickShowsItsSums) {
    prepareHome();
    for (int minutes : {2, 5}) {
        ASSERT_TRUE(shell->Main().Actions().trigger("RealTimeBtn"));
        pass(minutes * 60);
        ASSERT_TRUE(shell->Main().Actions().trigger("RealTimeBtn"));
    }
    start();
    TCheckBoxGrid& grid = *shell->Main().Connections;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell->Main()));
    EXPECT_TRUE(grid.isEnabled());
    ASSERT_EQ(grid.RowCount(), 3);
    const QString before = shell->Main().SelectionTimeLabel->text();
    std::vector<QString> shown;
    for (int row : {1, 2}) {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(row - 1, 1)).center());
        shown.push_back(shell->Main().SelectionTimeLabel->text());
    }
    EXPECT_NE(shown[0], before);
    EXPECT_NE(shown[1], shown[0]);
}

// The dial-up watch polls at the interval of the loaded settings.
TEST_F(ProgramRoad, TheDialUpWatchPollsAtTheLoadedInterval) {
    prepareHome([](TIniEntries& ini) { ini.ExtendedCfg.RASCHECKINT = 700; });
    ASSERT_NE(shell->SystemMonitorSet(), nullptr);
    TRAS* ras = shell->SystemMonitorSet()->Hub().RAS();
    ASSERT_NE(ras, nullptr);
    EXPECT_EQ(ras->Interval, 700);
}

// With the LOG switches on, the logs of the data folder are written.
TEST_F(ProgramRoad, TheDiagnosticLogsAreWritten) {
    prepareHome([](TIniEntries& ini) {
        ini.LOGCONNECTIONS = ini.LOGRAS = ini.LOGTAPI = ini.LOGCOM = ini.LOGVermittla = true;
    });
    dialUp(1, kDslName, "pppoe", kDslDevice);
    pass(30);
    hangUp(1);
    end();
    struct Case {
        const char* file;
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        {"RAS.log", {"RAS-Verbindung erkannt.", "Verbunden mit DSL-Zugang", "Logdatei geschlossen"}},
        {"Connects.log", {"Anna", " Uhr "}},
        {"TAPI.log", {"Logdatei geschlossen"}},
        {"COM.log", {"Logdatei geschlossen"}},
    };
    for (const Case& c : cases) {
        const std::string text = logFile(c.file);
        for (const char* line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << c.file << ": " << line;
    }
    EXPECT_EQ(logFile("CAPI.log"), ""); // switched off
}

} // namespace
} // namespace kalmora
