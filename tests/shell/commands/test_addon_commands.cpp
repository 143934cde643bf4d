// The main window's user switch, set-up assistant, online update and add-on commands, driven
// through ShellAssembly with fakes.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>

#include <cstdlib>
#include <fstream>

#include "components/TTrayIcon95.h"
#include "dialogs/ModalRun.h"
#include "dialogs/UserDialogs.h"
#include "engine/TCalcFileIO.h"
#include "engine/TLCRClass.h"
#include "engine/UserRecords.h"
#include "netservices/OnlineUpdateLink.h"
#include "platform/RegistryHive.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/commands/AddOnCommands.h"
#include "shell/commands/AddOnLibraries.h"
#include "shell/commands/ExitSequence.h"
#include "shell/assembly/ExternalRequests.h"
#include "shell/main/RoadTime.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/main/ShellDialogs.h"
#include "shell/assembly/StartUp.h"
#include "shell/main/TMain.h"
#include "support/FakeTrayIcon.h"
#include "support/Fakes.h"
#include "support/QtApp.h"
#include "support/ShellFakes.h"
#include "support/TempDirs.h"
#include "support/TestShellOptions.h"
#include "support/ProgramFolder.h"

using namespace kalmora;
namespace fs = std::filesystem;

namespace {

// The fixture runs the whole program on fakes: make() builds it, start() takes it through its
// start-up, and the tests then trigger main window actions by name and look at settings, messages,
// the add-on log and the count of quits. Everything on disk lies below `dirs`, so a program built
// later in the same test finds what an earlier one stored.
class AddOnCommandsTest : public ::testing::Test {
protected:
    AddOnCommandsTest() {
        test::qtApp();
        clk.t = LocalDateTime{2026, 3, 15, 10, 0, 0, 0};
        // The global clock points at a member of this fixture, so the destructor has to take it
        // back before the member goes.
        setClock(&clk);
        dialogs.newUserName = "Anna";
        addOnFolder = dirs.root / "addons";
        fs::create_directories(addOnFolder);
        log = dirs.root / "addon.log";
        ::setenv("KALMORA_TEST_ADDON_LOG", log.c_str(), 1);
        // Some tests set these switches and leave them set. They live in the process environment,
        // so without this step they would change how the add-on behaves in the next test.
        for (const char* v : {"KALMORA_TEST_ADDON_FAIL", "KALMORA_TEST_ADDON_RESTART", "KALMORA_TEST_ADDON_DESTROY"})
            ::unsetenv(v);
    }
    // The order matters. The program goes first, while the fakes and the clock it was given still
    // exist and the log variable is still set for what its add-ons do at the end. Clearing the
    // modal answers keeps one that no dialog took from reaching the next test.
    ~AddOnCommandsTest() override {
        shell.reset();
        setClock(nullptr);
        ::unsetenv("KALMORA_TEST_ADDON_LOG");
        ModalAnswers::clear();
    }

    // A program run up to the end of its creation (the add-ons from the test folder).
    void make() {
        // The old program has to end before the new one is built. The assignment below would
        // create the new one first, and for a moment two programs would share the same fakes and
        // folders.
        shell.reset();
        const MonitorSet fakes{&hub, &tapi, &serial, &remote, nullptr, nullptr};
        ShellOptions o = test::TestShellOptions(messages, dialogs, clk, &fakes);
        o.launcher = &launcher;
        o.programDir = programDir;
        shell = std::make_unique<ShellAssembly>(std::move(o));
        shell->StartUpSteps().currencySymbol = "€";
        // A request to end the program is counted here and does not end the test process.
        shell->Exit().quit = [this] { ++quits; };
        // The folder is set before start(), because the start-up may already load add-ons whose
        // automatic start is switched on.
        addOns().UseAddOnFolder(addOnFolder.string());
    }
    // Both steps are needed, in this order, before a test may use the program. A failed ASSERT
    // leaves just this helper, not the test that called it.
    void start() {
        ASSERT_TRUE(shell->MainOnCreate());
        shell->CompleteStartUp();
    }
    // A first start, then the program once more as it runs every day.
    void secondStart(bool firstCfg = false) {
        // The first run exists to get the first-start message out of the way and to store
        // settings. `firstCfg` travels through the saved settings into the second program, which
        // is the one the test works with.
        make();
        messages.expect("Sie haben Kalmora das erste Mal gestartet.");
        start();
        ASSERT_TRUE(messages.done());
        shell->Ini().ShowFirstCfgOnStartup = firstCfg;
        ASSERT_TRUE(shell->SaveSettings());
        make();
        start();
    }
    // The reference belongs to the current program. After make() or a reset of `shell` it has to
    // be fetched again, as do the pointers from action() and icons().
    AddOnCommands& addOns() { return shell->AddOns(); }
    QAction* action(const char* name) { return shell->Main().Actions().action(name); }
    // Searches the whole object tree below the main window and keeps what turns out to be a tray
    // icon at run time. The list has the order of that search, so an index names the same icon as
    // long as the tree is unchanged.
    std::vector<TTrayIcon95*> icons() {
        std::vector<TTrayIcon95*> list;
        for (QObject* child : shell->Main().findChildren<QObject*>())
            if (auto* icon = dynamic_cast<TTrayIcon95*>(child)) list.push_back(icon);
        return list;
    }
    // One test library plays every add-on, and the link's name decides which one it stands in for.
    // Creating the link throws if the name is taken, so a test installs each name once.
    void install(const std::string& name) { fs::create_symlink(KALMORA_TEST_ADDON, addOnFolder / (name + ".so")); }
    // Reads the log from its start each time, so the result holds the lines of all programs run in
    // this test. A log that was never written gives an empty list, which stands for no calls.
    std::vector<std::string> calls() const {
        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    test::TempDirs dirs;
    fs::path programDir = KALMORA_SOURCE_RESOURCES;
    test::FixedClock clk;
    test::ScriptedMessages messages;
    test::ScriptedShellDialogs dialogs;
    test::FakeTrayIcons trays;
    test::FakeMonitorHub hub;
    test::FakeTapi tapi;
    test::FakeSerial serial;
    test::FakeRemote remote;
    test::RecordingProcessLauncher launcher;
    fs::path addOnFolder, log;
    int quits = 0;
    // Declared last, so that it would be destroyed before the fakes whose addresses it was given.
    std::unique_ptr<ShellAssembly> shell;
};

// ---- user switch -------------------------------------------------------------------------------

TEST_F(AddOnCommandsTest, TheSameUserAgainRestoresEveryTrayIconAndTheMonitor) {
    secondStart();
    auto all = icons();
    // The next lines use the icons at 1 and 2, so at least three must exist.
    ASSERT_GE(all.size(), 3u);
    // One icon is switched on and one off, so a switch that merely turned them all on or all off
    // would show in the comparison.
    all[1]->SetActive(true);
    all[2]->SetActive(false);
    std::vector<bool> before;
    for (auto* icon : all) before.push_back(icon->GetActive());
    const bool monitoring = hub.active;
    // The address is kept to show that logging on as the same user leaves the router object in
    // place. For another user it has to be a new one, as the next test checks.
    TLCRClass* router = &shell->LeastCostRouting();

    // The log-on dialog is answered from this list. The request it records tells which user was
    // preselected and which rights a new user would get.
    dialogs.loginAnswers = {std::string("Anna")};
    ASSERT_TRUE(shell->Main().Actions().trigger("mnuUserLogout"));
    ASSERT_EQ(dialogs.loginRequests.size(), 1u);
    EXPECT_EQ(dialogs.loginRequests[0].preselected, "Anna");
    // A user made in the window gets Anna's rights.
    EXPECT_EQ(dialogs.loginRequests[0].newUserRights, RightsHeldBy(shell->Engine(), "Anna"));
    std::vector<bool> after;
    for (auto* icon : all) after.push_back(icon->GetActive());
    EXPECT_EQ(after, before);
    EXPECT_EQ(hub.active, monitoring);
    EXPECT_EQ(&shell->LeastCostRouting(), router);
    EXPECT_EQ(quits, 0);
}

TEST_F(AddOnCommandsTest, AnotherUserGetsTheCaptionARouterOfItsOwnAndItsView) {
    secondStart();
    // Bert has to exist in the engine before the log-on dialog names him.
    ASSERT_TRUE(shell->Engine().AddUser(2026, "Bert", "", 0, DefaultRights()));
    TLCRClass* router = &shell->LeastCostRouting();
    dialogs.loginAnswers = {std::string("Bert")};
    ASSERT_TRUE(shell->Main().Actions().trigger("mnuUserLogout"));
    EXPECT_EQ(shell->Main().State.CurrentUser, "Bert");
    EXPECT_EQ(shell->Main().windowTitle(), "Kalmora 3.75 [Bert]");
    EXPECT_NE(&shell->LeastCostRouting(), router);
    // The new router starts at rest, whatever the old one was doing.
    EXPECT_FALSE(shell->LeastCostRouting().Running);
    // The router's timer still reaches the new router.
    shell->LeastCostRouting().SetActive(true);
    shell->LeastCostRouting().SetActive(false);
    EXPECT_EQ(quits, 0);
}

TEST_F(AddOnCommandsTest, AnAbortedLogOnEndsTheProgram) {
    secondStart();
    // With no answer left the dialog counts as aborted. The program then asks to end once and
    // keeps Anna as its user, so nothing is half switched.
    dialogs.loginAnswers.clear();
    ASSERT_TRUE(shell->Main().Actions().trigger("mnuUserLogout"));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(shell->Main().State.CurrentUser, "Anna");
}

// ---- set-up assistant --------------------------------------------------------------------------

TEST_F(AddOnCommandsTest, TheAssistantAtStartUpStoresItsBoxAndTellsWhereTheWindowIs) {
    dialogs.startUpAssistant = true;
    secondStart(true);
    ASSERT_TRUE(shell->Ini().ShowFirstCfgOnStartup);
    // The start-up just arms the timer, and the assistant opens when it fires after 500 ms. The
    // test calls the handler itself further down and does not wait.
    EXPECT_TRUE(addOns().FirstCfgTimer.isActive());
    EXPECT_EQ(addOns().FirstCfgTimer.interval(), 500);
    // Read before the assistant runs, because a second message about the telephone symbol is
    // expected if the icon is inactive.
    const bool trayActive = icons().front()->GetActive();
    // The answer must be queued before the handler opens the dialog, since the modal run uses it
    // in place of a user. The click turns the stored true into false, and closing the dialog lets
    // the handler store it.
    ModalAnswers::push([](QDialog& d) {
        d.findChild<QCheckBox*>("ShowOnStartUpChkBox")->click();
        d.findChild<QPushButton*>("CloseBtn")->click();
        return d.result();
    });
    messages.expect("Um die Einrichtungshilfe später wieder anzuzeigen");
    if (!trayActive) messages.expect("auf das Telefonsymbol neben der Uhr");
    addOns().FirstCfgTimerTimer();
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_TRUE(messages.done());
    // The timer has done its work after one run and must not bring the assistant up again.
    EXPECT_FALSE(addOns().FirstCfgTimer.isActive());
    EXPECT_FALSE(shell->Ini().ShowFirstCfgOnStartup);
    // Stored: the next start shows no assistant.
    make();
    start();
    EXPECT_FALSE(shell->Ini().ShowFirstCfgOnStartup);
    EXPECT_FALSE(addOns().FirstCfgTimer.isActive());
}

// ---- online update -----------------------------------------------------------------------------

TEST_F(AddOnCommandsTest, TheUpdateListDecidesWhetherATariffUpdateWaits) {
    secondStart();
    struct Case {
        const char* list;
        bool updated;
        bool tariff;
    };
    // The first list names a rates file and marks a tariff update as waiting. The second names a
    // help page, so the run counts as an update but leaves the mark off. In the third nothing was
    // updated, and the mark stays off too. The lists use both CRLF and LF line ends.
    for (const Case& c : std::vector<Case>{{"Kalmora.exe\r\nrates.1u1\r\n", true, true},
                                           {"ueberblick.htm\n", true, false},
                                           {"PROVIDER.INI\n", false, false}}) {
        shell->Ini().TariffUpdatesAvail = false;
        shell->Ini().LastUpdate = 0;
        std::ofstream(fs::path(shell->Engine().GetDataPath()) / "update.lst", std::ios::binary) << c.list;
        std::string dataFolder;
        std::function<void(bool)> end;
        int runs = 0;
        // Stands in for the update program. It fills in the result at once but keeps `done` in
        // `end`, so the run lasts until the test calls end(true) and the state in between can be
        // looked at.
        addOns().runUpdateLink = [&](TUpdateLinkHelper& link, std::function<void(bool)> done) {
            ++runs;
            dataFolder = link.Values.DataFolder;
            link.Status.Updated = c.updated;
            link.Status.Date = 46000;
            end = std::move(done);
        };
        // The command returns while the update program runs; the window waits for its end, and
        // the command meanwhile starts no second run.
        ASSERT_TRUE(shell->Main().Actions().trigger("mnuOnlineUpdate"));
        EXPECT_FALSE(shell->Main().isEnabled());
        // Called directly, past the action, while the first run is still open: `runs` has to stay
        // at 1.
        addOns().mnuOnlineUpdateExecute();
        EXPECT_EQ(runs, 1);
        if (c.tariff) messages.expect("Das Tarifupdate wird erst nach einem Neustart von Kalmora wirksam!");
        end(true);
        EXPECT_TRUE(messages.done());
        EXPECT_TRUE(shell->Main().isEnabled());
        EXPECT_EQ(dataFolder.back(), '/');
        EXPECT_EQ(shell->Ini().TariffUpdatesAvail, c.tariff) << c.list;
        // After an update the date comes from the link, here 46000. After a run that brought
        // nothing new it is the present time of the fixed clock, so the reminder counts from the
        // attempt.
        EXPECT_DOUBLE_EQ(shell->Ini().LastUpdate, c.updated ? 46000 : road::DaysOf(clk.t)) << c.list;
    }
    // A failed run changes nothing and gives the window back.
    addOns().runUpdateLink = [](TUpdateLinkHelper&, const std::function<void(bool)>& done) { done(false); };
    shell->Ini().LastUpdate = 1;
    ASSERT_TRUE(shell->Main().Actions().trigger("mnuOnlineUpdate"));
    EXPECT_DOUBLE_EQ(shell->Ini().LastUpdate, 1);
    EXPECT_TRUE(shell->Main().isEnabled());
}

// Without the separate update program the reminder does not ask and the command says in German
// what is missing; once the program is there the reminder asks again.
TEST_F(AddOnCommandsTest, TheUpdateReminderAsksOnlyWhileTheUpdateProgramIsInstalled) {
    // Set before secondStart(), because make() hands the folder to the program it builds.
    programDir = dirs.root / "program";
    test::MakeProgramFolder(programDir);
    fs::copy_file(fs::path(KALMORA_SOURCE_RESOURCES) / "Rates.t04", programDir / "Rates.t04");
    secondStart();
    const double today = road::DaysOf(clk.t);
    // One day more than the 30 the reminder allows, so the missing update program is the sole
    // reason for its silence.
    shell->Ini().LastUpdate = today - 31;
    shell->Main().show(); // the first show: no question
    EXPECT_TRUE(messages.done());
    // An unchanged date shows that the reminder was left out and not put off: it is still due once
    // the program is there.
    EXPECT_DOUBLE_EQ(shell->Ini().LastUpdate, today - 31);
    const std::string neuzug = (programDir / "Neuzug").string();
    messages.expect("Das Update-Programm ist nicht installiert: Die Datei „" + neuzug + "“ ist nicht vorhanden.");
    ASSERT_TRUE(shell->Main().Actions().trigger("mnuOnlineUpdate"));
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(shell->Main().isEnabled());

    // Installed: the next start asks; "Nein" puts the reminder off for 30 days.
    std::ofstream(programDir / "Neuzug") << "#!/bin/sh\n";
    // A newly written file has no execute permission, so it is given here.
    fs::permissions(programDir / "Neuzug", fs::perms::owner_all);
    // The overdue date has to be stored, as the next program reads it from the settings.
    ASSERT_TRUE(shell->SaveSettings());
    make();
    start();
    messages.expect("Die letzte Ausführung des Online-Updates liegt mehr als 30 Tage zurück.", mrNo);
    shell->Main().show();
    EXPECT_TRUE(messages.done());
    EXPECT_GE(shell->Ini().LastUpdate, today);
}

// ---- add-ons -----------------------------------------------------------------------------------

TEST_F(AddOnCommandsTest, TheCallMonitorCommandOpensClosesAndFollowsItsNotice) {
    install("Rufwart");
    secondStart();
    QAction* monitor = action("KalmoraCAPI20Anrufmonitor");
    // The same command opens and closes the call monitor. The check mark and the running state are
    // tested together after each step because they must not drift apart.
    ASSERT_TRUE(shell->Main().Actions().trigger("KalmoraCAPI20Anrufmonitor"));
    EXPECT_TRUE(monitor->isChecked());
    EXPECT_TRUE(addOns().Libraries().CallMonitorRunning());
    ASSERT_TRUE(shell->Main().Actions().trigger("KalmoraCAPI20Anrufmonitor"));
    EXPECT_FALSE(monitor->isChecked());
    EXPECT_FALSE(addOns().Libraries().CallMonitorRunning());
    ASSERT_TRUE(shell->Main().Actions().trigger("KalmoraCAPI20Anrufmonitor"));
    // The add-on says it closed: the check mark goes and it no longer runs.
    shell->Requests().Handle("7D00");
    EXPECT_FALSE(monitor->isChecked());
    EXPECT_FALSE(addOns().Libraries().CallMonitorRunning());
    // The second "monitor-close" comes from the notice: even when the add-on itself reports its
    // end, its close export is called. There is no "unload", so the library stays loaded
    // throughout.
    EXPECT_EQ(calls(), (std::vector<std::string>{"monitor-create 1 1", "monitor-close", "monitor-create 1 1",
                                                 "monitor-close"}));
}

TEST_F(AddOnCommandsTest, AMissingGedenkoIsToldAndLeavesNoCheckMark) {
    secondStart();
    messages.expect("Kann Gedenko.so nicht finden.");
    ASSERT_TRUE(shell->Main().Actions().trigger("KalmoraGedenko"));
    // The command was asked for by the user, so the failure is told, and the action must not look
    // as if the add-on were running.
    EXPECT_FALSE(action("KalmoraGedenko")->isChecked());
    EXPECT_TRUE(messages.done());
}

TEST_F(AddOnCommandsTest, AutomaticStartsFollowTheirOptionsAndStaySilent) {
    // The options are written before the first start, so both programs of secondStart() find them
    // and start the call monitor.
    auto hive = RegistryHive::current();
    ASSERT_TRUE(hive->writeValue(RegRoot::CurrentUser, kCallMonitorOptionsKey, "ExecuteOnWinStart", RegType::Text, "1"));
    ASSERT_TRUE(hive->writeValue(RegRoot::CurrentUser, kGedenkoOptionsKey, "Autostart", RegType::Text, "1"));
    install("Rufwart"); // Gedenko is missing: nothing is said
    secondStart();
    EXPECT_TRUE(action("KalmoraCAPI20Anrufmonitor")->isChecked());
    EXPECT_FALSE(action("KalmoraGedenko")->isChecked());
    EXPECT_TRUE(addOns().Libraries().CallMonitorRunning());
    // The end of the program closes it before its library goes.
    shell.reset();
    const auto lines = calls();
    // The first program has left its own lines in the log, so the end of the second is looked up
    // from the back.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "monitor-close");
    EXPECT_EQ(lines.back(), "unload");
}

TEST_F(AddOnCommandsTest, TheBackupWaitsForTheConnectionAndMayEndTheProgram) {
    install("KMXBckup");
    secondStart();
    // While charges are being recorded the backup is refused before the add-on is touched, which
    // the empty log shows.
    shell->Main().State.Metering = true;
    messages.expect("Diese Aktion können Sie nur durchführen, wenn keine Gebührenaufzeichnung läuft!");
    ASSERT_TRUE(shell->Main().Actions().trigger("KalmoraBackup"));
    EXPECT_TRUE(calls().empty());
    shell->Main().State.Metering = false;

    ASSERT_TRUE(shell->Main().Actions().trigger("KalmoraBackup"));
    // The command has to undo its own preparations: afterwards the window is no longer busy and
    // least cost routing is allowed again.
    EXPECT_FALSE(shell->Main().Busy());
    EXPECT_TRUE(shell->Main().State.LCRAllowed);
    EXPECT_EQ(quits, 0);

    ::setenv("KALMORA_TEST_ADDON_RESTART", "1", 1);
    messages.expect("Sie müssen Kalmora neu starten, damit die Änderungen wirksam werden.");
    ASSERT_TRUE(shell->Main().Actions().trigger("KalmoraBackup"));
    // At least one request to end is needed; the test does not fix how many are made.
    EXPECT_GE(quits, 1);
    EXPECT_TRUE(messages.done());
}

TEST_F(AddOnCommandsTest, TheDialerWarnerWindowsNeedTheLoadedAndSetUpAddOn) {
    // The windows pass through three states: the library is not there, it is loaded but its set-up
    // failed, and it is ready. The first two have messages of their own, and the third opens the
    // window.
    secondStart();
    messages.expect("Das Zusatzmodul Wahlwache (wahlwach.so) konnte nicht geladen werden.");
    ASSERT_TRUE(shell->Main().Actions().trigger("NWahlwacheHauptfensterzeigen1"));
    // Installed after the start, so the loads that follow are the test's own and not part of the
    // start-up.
    install("wahlwach");
    ::setenv("KALMORA_TEST_ADDON_FAIL", "1", 1);
    ASSERT_FALSE(addOns().Libraries().LoadDialerWarner());
    messages.expect("Wahlwache ist bereits als eigenes Programm");
    ASSERT_TRUE(shell->Main().Actions().trigger("NWahlwacheKonfigurationffnen1"));
    ::unsetenv("KALMORA_TEST_ADDON_FAIL");
    // A set-up that failed can be tried again in the same program once its cause is gone.
    ASSERT_TRUE(addOns().Libraries().LoadDialerWarner());
    ASSERT_TRUE(shell->Main().Actions().trigger("NWahlwacheKonfigurationffnen1"));
    EXPECT_EQ(calls().back(), "wahlwache-cfg");
    EXPECT_TRUE(messages.done());
}

} // namespace
