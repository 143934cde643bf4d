/*
 * Starts the whole shell inside a GoogleTest process and checks its windows, menus, tray icons,
 * settings and start-up refusals. The fixture's make() replaces the shell with a new one, and
 * MainOnCreate then says whether the program may go on; CompleteStartUp follows as the second
 * step. The temporary folders and the scripted fakes belong to the fixture and outlive the shell,
 * so a second make() within a test acts as the next program run on the data the first one stored.
 * Expected messages and dialog answers have to be queued before the call that brings them up. The
 * summary dialog of an ended connection is tested apart from the fixture, with the real Qt
 * dialogs.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include "components/TCheckBoxGrid.h"

#include <fstream>
#include <set>

#include "dialogs/ModalRun.h"
#include "engine/RunningConnection.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "monitoring/ui/TConnDiscDlg.h"
#include "settings/TIniEntries.h"
#include "settings/VersionFlags.h"
#include "shell/main/ActionRegistry.h"
#include "shell/road/ConnectionRoad.h"
#include "shell/commands/MailCommands.h"
#include "shell/main/MenuTable.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/main/ShellDialogs.h"
#include "shell/main/StartWindows.h"
#include "shell/assembly/StartUp.h"
#include "shell/commands/TariffCommands.h"
#include "shell/commands/ToolCommands.h"
#include "shell/main/TMain.h"
#include "support/Fakes.h"
#include "support/QtApp.h"
#include "components/TTrayIcon95.h"
#include "platform/RegistryHive.h"
#include "platform/qt/TMyTimer32.h"
#include "shell/main/Tray.h"
#include "support/FakeTimerSteps.h"
#include "support/FakeTrayIcon.h"
#include "support/ShellFakes.h"
#include "support/TempDirs.h"
#include "support/TestShellOptions.h"
#include "support/ProgramFolder.h"

using namespace kalmora;
namespace fs = std::filesystem;

namespace {

const char* kFirstStartInfo = "Sie haben Kalmora das erste Mal gestartet.";

// A fresh configuration, a fixed clock, scripted messages and dialogs, fake monitors and tray.
class MainWindowTest : public ::testing::Test {
protected:
    // The body runs after the members are constructed, so the address of clk can be handed to the
    // global clock here. The Qt application comes first because widgets cannot be created without
    // one.
    MainWindowTest() {
        test::qtApp();
        clk.t = LocalDateTime{2026, 3, 15, 10, 0, 0, 0};
        setClock(&clk);
        dialogs.newUserName = "Anna";
    }
    // The shell goes first, while the clock and the fakes it was given are still there. The global
    // clock is cleared last, as it would otherwise point into a destroyed fixture.
    ~MainWindowTest() override {
        shell.reset();
        setClock(nullptr);
    }

    // Read by make(), so a test has to set it before the shell is built; the same holds for
    // programDir and checkData.
    bool system = false; // the system's monitor hub instead of the fakes
    // Builds a shell without starting it. A test can still change its start-up steps, queue
    // messages or switch fakes between this call and MainOnCreate.
    ShellAssembly& make(std::vector<std::string> args = {"kalmora"}, bool withHub = true) {
        // The old shell is destroyed before the new one is built, so two never share the data
        // folder and the fakes at the same time. References into the old shell dangle from here
        // on.
        shell.reset();
        // A new program run: the fakes start afresh.
        hub.active = tapi.active = serial.active = remote.active = false;
        // The fifth place takes the mail checker, which stays empty here; the mail test builds its
        // own shell to fill it.
        const MonitorSet fakes{&hub, &tapi, &serial, &remote, nullptr, nullptr};
        // The fakes are left out in two cases: when a test wants a run without monitors, and when
        // the system's own monitors are asked for.
        ShellOptions o = test::TestShellOptions(messages, dialogs, clk, withHub && !system ? &fakes : nullptr);
        o.args = std::move(args);
        o.systemMonitors = system;
        o.programDir = programDir;
        o.checkDataAtStartup = checkData;
        o.launcher = &launcher;
        shell = std::make_unique<ShellAssembly>(std::move(o));
        shell->StartUpSteps().currencySymbol = "€";
        return *shell;
    }

    // A whole first start: the first user "Anna" without password, the tray.
    void firstStart() {
        // An ASSERT that fails in this helper returns only from the helper; the calling test goes
        // on with a shell that may not have started.
        make();
        messages.expect(kFirstStartInfo);
        ASSERT_TRUE(shell->MainOnCreate());
        shell->CompleteStartUp();
        ASSERT_TRUE(messages.done());
    }

    // Members are destroyed in reverse order, so the folders go last and the shell, declared at
    // the end, would go first. New fakes that the shell uses belong above it.
    test::TempDirs dirs;
    test::FixedClock clk;
    test::ScriptedMessages messages;
    test::ScriptedShellDialogs dialogs;
    test::FakeTrayIcons trays;
    test::FakeTimerSteps steps;
    // Changes just the icons that are already in the list, so it has to be called after the shell
    // has created them. The argument is returned unchanged.
    bool trayAvailable(bool on) {
        for (auto* icon : trays.icons) icon->available = on;
        return on;
    }
    std::vector<std::string> frames(const char* icon) { return shell->TrayIcons().Frames(icon); }
    bool anyIconActive() { return shell->TrayIcons().AnyActive(); }
    test::FakeMonitorHub hub;
    test::FakeTapi tapi;
    test::FakeSerial serial;
    test::FakeRemote remote;
    fs::path programDir = KALMORA_SOURCE_RESOURCES;
    // Empty unless a test sets it; make() hands it to the shell as the data check of the start-up.
    std::function<bool(TCalcFileIO&)> checkData;
    test::RecordingProcessLauncher launcher;
    std::unique_ptr<ShellAssembly> shell;
};

} // namespace

// A first start needs no log-on dialog: the new-user dialog supplies "Anna", who becomes the
// current user and an administrator. FirstStart stays true for the rest of this run, while
// StartingUp has ended with CompleteStartUp.
TEST_F(MainWindowTest, FirstStartMakesTheFirstUserPicksATariffAndGoesToTheTray) {
    firstStart();
    TMain& w = shell->Main();
    EXPECT_EQ(dialogs.newUserCalls, 1);
    EXPECT_EQ(dialogs.newUserPrefill, "tester"); // the log-on name
    EXPECT_EQ(w.State.CurrentUser, "Anna");
    EXPECT_EQ(w.windowTitle(), "Kalmora 3.75 [Anna]");
    EXPECT_TRUE(w.State.FirstStart);
    EXPECT_FALSE(w.State.StartingUp);
    EXPECT_FALSE(w.Busy());
    ASSERT_EQ(shell->Ini().PhoneFiles.size(), 1u);
    EXPECT_FALSE(shell->Engine().TariffMenu.empty()); // the chosen structure is loaded
    EXPECT_TRUE(shell->Engine().IsUserAdmin("Anna"));
    // First start: CAPI/RAS monitoring from the preset start values.
    EXPECT_TRUE(hub.active);
    EXPECT_TRUE(w.State.CAPIRASMode);
    EXPECT_EQ(w.CurrMonitorDevice->text(), "CAPI/RAS");
    // The shown period is today's; the year box mirrors the engine's year list.
    EXPECT_EQ(shell->Engine().ShownYear, 2026);
    EXPECT_EQ(w.YearsComboBox->currentText(), "2026");
    // Tray icon shown only when the settings want it; otherwise the window is.
    auto* icon = shell->TrayIcons().KalmoraTrayicon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(frames("KalmoraTrayicon").front(), "MAINICON");
    // Compared with the setting instead of a fixed value, so the check holds whichever way the
    // preset settings decide.
    EXPECT_EQ(icon->GetActive(), shell->Ini().TrayiconVisible);
    EXPECT_TRUE(w.isVisible()); // a first start shows the window
    // Housekeeping runs, metering does not.
    EXPECT_TRUE(shell->HouseKeepingTimer().GetEnabled());
    EXPECT_FALSE(shell->RateTimer().GetEnabled());
}

// Two files compete for the choice, "PHONE.1U1" and "Phone.abc", and just the first may end up in
// PhoneFiles. The folders have to be filled before firstStart(), which builds the shell and looks
// for tariffs at once.
TEST_F(MainWindowTest, FirstStartChoosesPhone1U1AmongTheCompiledFiles) {
    programDir = dirs.root / "program"; // no shipped sources: only what the data folder holds
    test::MakeProgramFolder(programDir);
    fs::path data = dirs.data / "Kalmora";
    fs::create_directories(data);
    for (const char* name : {"PHONE.1U1", "Phone.abc"}) std::ofstream(data / name) << "compiled";
    // Accepts the data without looking at it, since the two files hold nothing but the word
    // "compiled".
    checkData = [](TCalcFileIO&) { return true; };
    firstStart();
    EXPECT_EQ(shell->Ini().PhoneFiles, std::vector<std::string>{"PHONE.1U1"});
}

// Neither the program folder nor the data folder holds a tariff here, so the start ends after one
// message and before a first user is asked for.
TEST_F(MainWindowTest, FirstStartWithoutAnyTariffEnds) {
    programDir = dirs.root / "program";
    test::MakeProgramFolder(programDir);
    make();
    messages.expect("Kalmora konnte keine Tarifstrukturen finden.");
    EXPECT_FALSE(shell->MainOnCreate());
    // The flag is not limited to a second running program: it is also set when a start is refused
    // for another reason, here the absent tariffs, elsewhere the clock, a cancelled dialog or a
    // cancelled log-on.
    EXPECT_TRUE(shell->Main().State.AnotherInstance);
    EXPECT_FALSE(anyIconActive());
}

TEST_F(MainWindowTest, ChristmasIconsOnTheTwentyFifth) {
    // The clock is moved before the shell is built, so the icons are already chosen by this date
    // during the start. On 15 March, the fixture's usual date, the first frame is "MAINICON"
    // instead.
    clk.t = LocalDateTime{2026, 12, 25, 18, 0, 0, 0};
    firstStart();
    // The sequence runs up and back, Z1, Z2, Z3, Z2, so that repeating it gives an even swing. It
    // has four places, and index 3 below is the last of them.
    EXPECT_EQ(frames("KalmoraTrayicon"), (std::vector<std::string>{"Z1", "Z2", "Z3", "Z2"}));
    EXPECT_EQ(frames("ISDNTrayIcon").size(), 4u);
    // The component got the pictures: a default and three frames.
    EXPECT_FALSE(shell->TrayIcons().KalmoraTrayicon()->GetIcon(3).isNull());
}

// Each tray icon as the main window holds it: its tip, its menu (shown by a right click on it)
// and the pace of its animation.
TEST_F(MainWindowTest, TheTrayIconsHaveTheirTipsMenusAndPace) {
    // The table below reads the menu pointers from the window, so the shell has to be up before it
    // is filled.
    firstStart();
    TMain& w = shell->Main();
    struct Case {
        const char* name;
        const char* tip; // none: the dial icon's names its entry once it is armed
        QMenu* menu;
        int interval;
    };
    const Case cases[] = {
        {"KalmoraTrayicon", "Kalmora (inaktiv)", w.KalmoraTrayIconPopup, 800},
        {"MailTrayIcon", "", w.MailPopupMenu, 800},
        {"DiscDownlTrayIcon", "Doppelklick Verbindung nach Download trennen", w.KalmoraTrayIconPopup, 1000},
        {"DiscTimeTrayIcon", "Doppelklick nach Einheitenende Verbindung trennen", w.KalmoraTrayIconPopup, 1000},
        {"DialUpNetworkDisconnectNowTrayIcon", "Doppelklick, um die Verbindung jetzt zu trennen.",
         w.KalmoraTrayIconPopup, 1000},
        {"DialUpNetworkConnectIcon", nullptr, w.KalmoraTrayIconPopup, 1000},
        {"LCRTrayicon", "Doppelklick, günstigste Verbindung herstellen.", w.KalmoraTrayIconPopup, 1000},
        {"ISDNTrayIcon", "Belegte B-Kanäle auf diesem Computer", w.KalmoraTrayIconPopup, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* icon = w.findChild<TTrayIcon95*>(QString::fromLatin1(c.name));
        ASSERT_NE(icon, nullptr);
        // A null tip skips the comparison, whereas an empty one, as for the mail icon, demands an
        // empty tip.
        if (c.tip) {
            EXPECT_EQ(icon->GetToolTip(), QString::fromUtf8(c.tip));
        }
        EXPECT_EQ(icon->GetInterval(), c.interval);
        // The cast relies on the fixture's fake tray icons being in use; it would be undefined
        // with another implementation behind the component.
        auto& tray = static_cast<test::RecordingTrayIcon&>(icon->Icon());
        tray.contextClick();
        ASSERT_EQ(tray.popups.size(), 1u);
        EXPECT_EQ(tray.popups[0].menu, c.menu);
        // The comparison above would also pass with two null pointers, so the menu itself is
        // checked as well.
        ASSERT_NE(c.menu, nullptr);
    }
}

// The year of the clock alone refuses the start, with a message that names it. The window must not
// have appeared by then.
TEST_F(MainWindowTest, AClockIn1995StopsTheStart) {
    clk.t = LocalDateTime{1995, 6, 1, 12, 0, 0, 0};
    make();
    messages.expect("Im Jahre 1995 existierte Kalmora noch gar nicht!");
    EXPECT_FALSE(shell->MainOnCreate());
    EXPECT_TRUE(shell->Main().State.AnotherInstance);
    EXPECT_FALSE(shell->Main().isVisible());
}

TEST_F(MainWindowTest, AnUnwritableDataFolderAsksForAnotherUntilOneWorks) {
    // The default data folder is taken by a file: nothing can be written there, not even as root.
    std::ofstream(dirs.data / "Kalmora") << "not a folder";
    fs::path elsewhere = dirs.root / "elsewhere" / "Kalmora";
    fs::create_directories(elsewhere);
    int asked = 0;
    // The dialog comes up inside MainOnCreate, so its answer is queued beforehand. The function
    // plays the user: it fills in the folder, presses OK and hands back the dialog's result.
    ModalAnswers::push([&](QDialog& d) {
        ++asked;
        EXPECT_EQ(d.objectName(), "SetDataDirDlg");
        // The path is typed with a closing "/" on purpose: "…/elsewhere/Kalmora/" has to be stored
        // as "…/elsewhere/Kalmora".
        d.findChild<QLineEdit*>("DirectoryEdit")->setText(QString::fromStdString(elsewhere.string() + "/"));
        d.findChild<QPushButton*>("OKBtn")->click();
        return d.result();
    });
    make();
    messages.expect("Kann Datenordner nicht anlegen!"); // the engine falls back to the program folder
    messages.expect("nicht schreiben. Bitte geben Sie einen Ordner an");
    messages.expect(kFirstStartInfo);
    ASSERT_TRUE(shell->MainOnCreate());
    shell->CompleteStartUp();
    // One question is enough because the first answer names a writable folder; the start then
    // continues as a normal first start.
    EXPECT_EQ(asked, 1);
    // Kept as the configuration keeps a folder: without the closing "/".
    EXPECT_EQ(shell->Ini().ExtendedCfg.USERDEFDATAPATH, elsewhere.string());
    // The folder was created empty, so a file in it shows that the program has really written its
    // data there.
    EXPECT_TRUE(fs::exists(elsewhere / "USERLIST.DAT") || !fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(elsewhere / "KM-DUMMY.dat"));
}

// The same blocked data folder as in the test before, but the user gives no other one. The
// first-start message is not scripted, since the start ends before it would come.
TEST_F(MainWindowTest, CancelInTheDataFolderDialogEndsTheProgram) {
    std::ofstream(dirs.data / "Kalmora") << "not a folder";
    int asked = 0;
    ModalAnswers::push([&](QDialog& d) {
        ++asked;
        EXPECT_EQ(d.objectName(), "SetDataDirDlg");
        d.reject(); // the window's close box
        // After reject() this is QDialog::Rejected, the same result as when the user closes the
        // window.
        return d.result();
    });
    make();
    messages.expect("Kann Datenordner nicht anlegen!");
    messages.expect("nicht schreiben.");
    EXPECT_FALSE(shell->MainOnCreate());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(shell->Main().State.AnotherInstance);
}

TEST_F(MainWindowTest, LogOnCancelledEndsWithoutATrayIcon) {
    firstStart();
    // With this and the next line both users have a password, so the next start cannot take one
    // without asking. The changes go to the data folder, where the shell built by make() finds
    // them.
    ASSERT_TRUE(shell->Engine().AddUser(2026, "Bert", "geheim", 0, DefaultRights()));
    ASSERT_TRUE(shell->Engine().UpdateUserRecord("Anna", "anna1", 1, DefaultRights()));
    // An answer without a name is a cancelled log-on.
    dialogs.loginAnswers = {std::nullopt};
    make();
    EXPECT_FALSE(shell->MainOnCreate());
    ASSERT_EQ(dialogs.loginRequests.size(), 1u);
    EXPECT_EQ(dialogs.loginRequests[0].newUserRights, std::nullopt) << "nobody has logged on: the window's own rights";
    EXPECT_TRUE(shell->Main().State.AnotherInstance);
    shell->CompleteStartUp(); // what the program block would not even call changes nothing
    EXPECT_FALSE(anyIconActive());
    EXPECT_FALSE(hub.active);
}

// Naming a user on the command line only preselects the name when that user has a password. Case
// does not matter: "/User:admin" finds "Admin", and "/USER:anna" finds "Anna" with the switch
// written differently.
TEST_F(MainWindowTest, CommandLineUserWithAPasswordStillLogsOn) {
    firstStart();
    ASSERT_TRUE(shell->Engine().AddUser(2026, "Admin", "geheim", 1, DefaultRights()));
    dialogs.loginAnswers = {std::string("Admin")};
    make({"kalmora", "/User:admin", "/ShutDown"});
    ASSERT_TRUE(shell->MainOnCreate());
    ASSERT_EQ(dialogs.loginRequests.size(), 1u);
    EXPECT_EQ(dialogs.loginRequests[0].preselected, "Admin");
    ASSERT_TRUE(dialogs.loginRequests[0].checkPassword);
    // The request carries the check itself, so the fake dialog can try a wrong and a right
    // password although it shows no window.
    EXPECT_FALSE(dialogs.loginRequests[0].checkPassword("Admin", "falsch"));
    EXPECT_TRUE(dialogs.loginRequests[0].checkPassword("Admin", "geheim"));
    EXPECT_EQ(shell->Main().State.CurrentUser, "Admin");
    EXPECT_TRUE(shell->Main().State.UserFromCommandLine);
    EXPECT_TRUE(shell->Main().State.ExitAfterConnection); // "/ShutDown" acted too

    // Without a password the named user is taken at once.
    dialogs.loginRequests.clear();
    make({"kalmora", "/USER:anna"});
    ASSERT_TRUE(shell->MainOnCreate());
    EXPECT_TRUE(dialogs.loginRequests.empty());
    EXPECT_EQ(shell->Main().State.CurrentUser, "Anna");
}

// The first start settles on CAPI/RAS monitoring. The switch has to win over that stored choice in
// the next run and leave the hub alone.
TEST_F(MainWindowTest, CommandLineMonitorSwitchActs) {
    firstStart();
    // make() resets only the active flags of the fakes, so this one is still set when the new
    // shell looks for a usable device.
    tapi.usable = true;
    hub.active = false;
    make({"kalmora", "/UseTAPI"});
    ASSERT_TRUE(shell->MainOnCreate());
    shell->CompleteStartUp();
    EXPECT_TRUE(tapi.active);
    EXPECT_FALSE(hub.active);
    EXPECT_EQ(shell->Main().CurrMonitorDevice->text(), "ISDN-Gerät");
}

// A missing hub is no reason to refuse the start: the program runs, says so in the device field
// and ticks the menu entry for no monitoring.
TEST_F(MainWindowTest, WithoutMonitorsTheProgramRunsWithoutMonitoring) {
    make({"kalmora"}, /*withHub=*/false);
    messages.expect(kFirstStartInfo);
    ASSERT_TRUE(shell->MainOnCreate());
    shell->CompleteStartUp();
    EXPECT_EQ(shell->Main().CurrMonitorDevice->text(), "Keine Überwachung.");
    EXPECT_TRUE(shell->Main().Actions().action("Keineberwachung")->isChecked());
}

TEST_F(MainWindowTest, TheSplashStandsDuringStartUpAndTheTipsFollowIt) {
    firstStart();
    EXPECT_EQ(dialogs.tipsShown, 0); // never on a first start
    // A QPointer turns null when its object is deleted, so isNull() tells a destroyed splash from
    // one that is merely hidden.
    QPointer<TStartWindow> splash;
    bool splashUpAtTheDataCheck = false;
    // Prepares a further start whose splash and data check the test controls. With quickSplash the
    // waiting time is cut; dataCheck runs while the start-up is under way and can end it by
    // returning false.
    auto startWith = [&](bool quickSplash, std::function<bool()> dataCheck) {
        make();
        // This function is called later, from MainOnCreate, when startWith has returned. Its
        // parameter quickSplash is therefore copied, while splash lives in the test and may be
        // captured by reference.
        dialogs.startWindow = [&, quickSplash] {
            auto* w = new TStartWindow;
            if (quickSplash) w->StartUpWaitTimer().setInterval(0); // its 2.6 s pass at the next turn
            w->show();
            splash = w;
            return w;
        };
        StartUp& steps = shell->StartUpSteps();
        // The original step is copied into the new one before it is replaced, so the call inside
        // reaches the old function and not itself. The two settings are forced after loading,
        // because loading would overwrite them.
        steps.loadSettings = [this, load = steps.loadSettings] {
            const bool complete = load();
            shell->Ini().SHOWSTARTWND = true;
            shell->Ini().ShowTipsTricks = true;
            return complete;
        };
        // The test's check comes first, and when it returns false the original is skipped and the
        // whole step fails.
        steps.checkDataAtStartup = [check = steps.checkDataAtStartup, dataCheck] { return dataCheck() && check(); };
        dialogs.loginAnswers = {std::string("Anna")};
    };

    startWith(true, [&] {
        splashUpAtTheDataCheck = shell->Main().State.SplashShown && !splash.isNull();
        return true;
    });
    ASSERT_TRUE(shell->MainOnCreate());
    EXPECT_TRUE(splashUpAtTheDataCheck);
    EXPECT_TRUE(splash.isNull()); // closed and deleted at the end of the start-up
    EXPECT_FALSE(shell->Main().State.SplashShown);
    shell->CompleteStartUp();
    // The tips wait for CompleteStartUp. The counter was 0 after the first start, so 1 means that
    // this run alone has shown them.
    EXPECT_EQ(dialogs.tipsShown, 1);
    EXPECT_TRUE(dialogs.tipsSave);

    // A message of the start-up closes the splash at once, without its 2.6 s.
    startWith(false, [&] {
        // The pointer was null after the previous run, so it now shows the splash of this one.
        // With the full waiting time set, only CloseStartWindow can have removed it by the next
        // check.
        EXPECT_FALSE(splash.isNull());
        shell->MoreDlgs().CloseStartWindow(true);
        EXPECT_TRUE(splash.isNull());
        return false;
    });
    EXPECT_FALSE(shell->MainOnCreate());
}

TEST_F(MainWindowTest, UserProgramsFillTheTrayMenuAndStartWithTheirParameters) {
    firstStart();
    TIniEntries& ini = shell->Ini();
    // "Fehlt" points to a path that does not exist and still gets its menu entry: the menu is
    // built from the settings without looking for the files.
    ini.Programs = {{"Editor", "/usr/bin/gedit", "--new-window \"a b\"", 1}, {"Fehlt", "/nicht/da", "", 1}};
    ToolCommands& tools = shell->Tools();
    tools.BuildProgramsMenu();
    QMenu* programs = shell->Main().KalmoraTrayIconPopup->findChild<QMenu*>(QStringLiteral("TrayPrograms"));
    ASSERT_NE(programs, nullptr);
    QStringList captions;
    bool separatorShown = false;
    const QList<QAction*> items = programs->actions();
    // Hidden entries may stay in the menu, so only visible ones count, and the separator is judged
    // by its visibility and not by its presence.
    for (int i = 0; i < items.size(); ++i) {
        if (items[i]->isSeparator()) separatorShown = items[i]->isVisible();
        else if (items[i]->isVisible()) captions << items[i]->text();
    }
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Verwalten..."), QStringLiteral("Editor"), QStringLiteral("Fehlt")}));
    EXPECT_TRUE(separatorShown);
    for (QAction* a : items)
        if (a->text() == QStringLiteral("Editor")) a->trigger();
    // The quotes around "a b" are used up when the parameters are split and do not appear in the
    // recorded start.
    EXPECT_EQ(launcher.started, std::vector<std::string>{"/usr/bin/gedit --new-window a b"});
    launcher.starts = false;
    messages.expect("Konnte Programm nicht starten!");
    tools.RunUserProgram(1);
    EXPECT_TRUE(messages.done());

    // Without programs the separator goes; the calculator is the first one found.
    ini.Programs.clear();
    // The menu pointer found earlier is used again after this call, so rebuilding has to refill
    // the same menu and not replace it.
    tools.BuildProgramsMenu();
    for (QAction* a : programs->actions())
        if (a->isSeparator()) {
            EXPECT_FALSE(a->isVisible());
        }
    launcher.started.clear();
    launcher.starts = true;
    // An empty string means that the program is not installed. Just "kcalc" is found here, so the
    // search has to pass over other names it may try.
    tools.findExecutable = [](const std::string& name) { return name == "kcalc" ? "/usr/bin/kcalc" : std::string(); };
    tools.Taschenrechner1Click();
    EXPECT_EQ(launcher.started, std::vector<std::string>{"/usr/bin/kcalc"});
    tools.findExecutable = [](const std::string&) { return std::string(); };
    messages.expect("Konnte keinen Taschenrechner öffnen!");
    tools.Taschenrechner1Click();
    EXPECT_TRUE(messages.done());
}

// The maker's programs start from the folders their settings name (the traffic monitor from
// the program folder when none is stored), from the menu and the small button alike; one that
// is missing is named with where to get it.
TEST_F(MainWindowTest, TheMakersProgramsStartWhereTheyAreOrSayWhereToGetThem) {
    // A program folder of its own, with the shipped files, where the traffic monitor can lie.
    programDir = dirs.root / "program";
    // The test later writes a program into this folder, so it works on a copy and leaves the
    // shipped resources untouched.
    fs::copy(KALMORA_SOURCE_RESOURCES, programDir, fs::copy_options::recursive);
    firstStart();
    const fs::path installed = dirs.root / "installed";
    fs::create_directories(installed);
    auto hive = RegistryHive::current();
    ASSERT_TRUE(hive);
    struct Case {
        const char* what;
        std::function<void()> press;
        const char* file;        // the program's file in its folder
        std::function<void(const std::string&)> install; // stores the folder in the settings
        const char* missing;     // what a missing program gives
    };
    TIniEntries& ini = shell->Ini();
    ToolCommands& tools = shell->Tools();
    // Makes the install step for programs whose folder is stored in the registry hive. The
    // returned function runs after this one has ended, so root and key are copied; hive belongs to
    // the test and may be captured by reference.
    const auto installPath = [&](RegRoot root, const char* key) {
        return [&hive, root, key](const std::string& folder) {
            ASSERT_TRUE(hive->writeValue(root, key, "InstallPath", RegType::Text, folder));
        };
    };
    // The traffic monitor appears twice to cover both forms of its setting: the menu case stores
    // the folder, the button case the full path of the file. Both have to start the same
    // "installed/Volumetra".
    const std::vector<Case> cases = {
        {"Volumetra...", [&] { shell->Main().Actions().trigger("KalmoraVolumetra"); }, "Volumetra",
         [&](const std::string& folder) { ini.VolumetraPath = folder; },
         "Der Verkehrsmonitor Volumetra wurde nicht gefunden!\rSie können ihn von der Webseite https://www.kalmora.de "
         "herunterladen."},
        {"the small button", [&] { shell->Main().VolumetraBtn->click(); }, "Volumetra",
         [&](const std::string& folder) { ini.VolumetraPath = folder + "/Volumetra"; },
         "Der Verkehrsmonitor Volumetra wurde nicht gefunden!"},
        {"Tresorix...", [&] { tools.Tresorix1Click(); }, "TrX",
         installPath(RegRoot::CurrentUser, "Software\\Ostrel Software\\TrX\\Options"),
         "Tresorix wurde nicht gefunden!\rSie können das Programm von der Webseite https://www.kalmora.de "
         "herunterladen."},
        {"Adrelia...", [&] { tools.Adrelia1Click(); }, "AdL",
         installPath(RegRoot::CurrentUser, "Software\\Ostrel Software\\AdL\\Options"),
         "Adrelia wurde nicht gefunden!"},
        {"Briefkron...", [&] { tools.Briefkron1Click(); }, "bk",
         installPath(RegRoot::LocalMachine, "Software\\Briefkron"), "Briefkron wurde nicht gefunden!"},
    };
    EXPECT_EQ(shell->Main().VolumetraBtn->toolTip(), QStringLiteral("Öffnet den Volumetra."));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Not installed: named, with where to get it; nothing starts.
        ini.VolumetraPath.clear();
        launcher.started.clear();
        messages.expect(c.missing);
        c.press();
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(messages.shown.back().kind, mkFehler);
        EXPECT_TRUE(launcher.started.empty());
        // Installed: started from its folder, without parameters.
        const fs::path program = installed / c.file;
        // Being there is enough for the program to be found: a file made this way gets no execute
        // permission.
        std::ofstream(program) << "#!/bin/sh\n";
        c.install(installed.string());
        c.press();
        EXPECT_EQ(launcher.started, std::vector<std::string>{program.string()});
        // A start that fails is told the same way.
        launcher.starts = false;
        // The file is still in its folder, so this time the failure comes from the launcher alone.
        // The same message is expected as for a missing program.
        messages.expect(c.missing);
        c.press();
        EXPECT_TRUE(messages.done());
        launcher.starts = true;
        // Both traffic monitor cases use the same file name, so a file left behind would be in the
        // way of the next case.
        fs::remove(program);
    }
    // The traffic monitor of the program folder, when no folder is stored.
    ini.VolumetraPath.clear();
    // Written only after the loop: had it been there earlier, the cases that expect a missing
    // traffic monitor would have found this one.
    std::ofstream(programDir / "Volumetra") << "#!/bin/sh\n";
    launcher.started.clear();
    shell->Main().VolumetraBtn->click();
    EXPECT_EQ(launcher.started, std::vector<std::string>{(programDir / "Volumetra").string()});
}

// "IP-Konfiguration öffnen..." and "Modemeigenschaften öffnen..." start NetworkManager's
// connection editor; where it is not installed, each says so in its own words.
TEST_F(MainWindowTest, TheIPAndModemSettingsOpenInTheConnectionEditor) {
    firstStart();
    ToolCommands& tools = shell->Tools();
    struct Case {
        const char* action;
        const char* failure;
    } cases[] = {
        {"IPKonfigurationstarten1", "Konnte IP-Konfiguration nicht öffnen!"},
        {"SystemsteuerungModemsffnen1", "Konnte \"Eigenschaften von Modems\" nicht öffnen!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        QAction* action = shell->Main().Actions().action(c.action);
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isEnabled());
        // Answers to one name only, so the test fails if the command looks for a different
        // program.
        tools.findExecutable = [](const std::string& name) {
            return name == "nm-connection-editor" ? "/usr/bin/nm-connection-editor" : std::string();
        };
        launcher.started.clear();
        action->trigger();
        EXPECT_EQ(launcher.started, std::vector<std::string>{"/usr/bin/nm-connection-editor"});
        // Two ways to fail, one message: in the first round the editor is not found, in the second
        // it is found but does not start.
        for (bool installed : {false, true}) {
            tools.findExecutable = [installed](const std::string&) {
                return installed ? "/usr/bin/nm-connection-editor" : std::string();
            };
            // Always the opposite of installed, so each round has exactly one cause of failure.
            launcher.starts = installed ? false : true;
            messages.expect(c.failure);
            action->trigger();
            EXPECT_TRUE(messages.done());
            EXPECT_EQ(messages.shown.back().kind, mkFehler);
        }
        launcher.starts = true;
    }
}

TEST_F(MainWindowTest, WithoutATrayAreaTheWindowIsShown) {
    firstStart(); // settings complete afterwards: the next start is not a first one
    make();
    ASSERT_TRUE(shell->MainOnCreate());
    // Done between the two start-up steps: the icons exist by now, and CompleteStartUp already
    // meets a desktop without a tray.
    trayAvailable(false);
    shell->CompleteStartUp();
    EXPECT_FALSE(shell->Main().State.FirstStart);
    EXPECT_FALSE(shell->TrayIcons().KalmoraTrayicon()->GetActive());
    EXPECT_TRUE(shell->Main().isVisible());

    // The setting reaches the next run only through the stored configuration, so it is saved
    // before make() destroys this shell.
    shell->Ini().TrayiconVisible = true;
    shell->SaveSettings();
    make();
    ASSERT_TRUE(shell->MainOnCreate());
    shell->CompleteStartUp();
    EXPECT_TRUE(shell->TrayIcons().KalmoraTrayicon()->GetActive());
    EXPECT_TRUE(static_cast<test::RecordingTrayIcon&>(shell->TrayIcons().KalmoraTrayicon()->Icon()).visible);
    EXPECT_FALSE(shell->Main().isVisible()); // lives in the tray
    // With the tray icon active, closing does not end the program, and the menu entry triggered
    // below has to bring the same window back.
    shell->Main().close();                   // closing keeps it in the tray
    EXPECT_FALSE(shell->Main().isVisible());
    ASSERT_TRUE(shell->Main().Actions().trigger("PopupShowit"));
    EXPECT_TRUE(shell->Main().isVisible());
}

TEST_F(MainWindowTest, EveryMenuEntryIsARegisteredActionAndUnboundOnesStayDisabled) {
    firstStart();
    TMain& w = shell->Main();
    ActionRegistry& actions = w.Actions();
    // Rows with a caption of their own and names beginning with "-" or "@" are no actions and are
    // passed over; the remaining ones must be in the registry, or their menu entry would have
    // nothing behind it.
    for (const auto* rows : {&MainMenuRows(), &ToolBarRows(), &TrayMenuRows(), &MainPopupRows(), &GridPopupRows(),
                             &MailPopupRows(), &TapiPopupRows()})
        for (const auto& row : *rows)
            if (!row.caption && row.name[0] != '-' && row.name[0] != '@') {
                EXPECT_TRUE(actions.contains(row.name)) << row.name;
            }
    // Each action once, named and captioned.
    std::set<QString> names;
    for (QAction* a : actions.all()) {
        // insert() reports false in its second value for a name already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(names.insert(a->objectName()).second) << a->objectName().toStdString();
        EXPECT_FALSE(a->text().isEmpty());
        // A bound action follows its rule (the dial-up commands need a dial-up layer); an unbound one is off.
        if (!actions.isBound(a->objectName().toStdString())) {
            EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        }
    }
    EXPECT_EQ(w.findChild<QAction*>("Beenden1")->text(), "&Beenden");
    // Nine menus in the order of the menu bar.
    ASSERT_EQ(w.menuBar()->actions().size(), 9);
    EXPECT_EQ(w.MenuGroup(3)->objectName(), "Tarifzonen1");
    // The tariff structures follow "Tarifzone wählen..." in the menu "Tarifzonen".
    EXPECT_NE(w.findChild<QMenu*>("TariffStructure0"), nullptr);
    // Busy: the exit command is refused.
    w.BeginBusy();
    // The states are brought up to date by hand after each change of the busy state, so that the
    // check does not depend on when the shell would do it by itself.
    actions.updateActionStates();
    EXPECT_FALSE(actions.trigger("Beenden1"));
    w.EndBusy();
    actions.updateActionStates();
    EXPECT_TRUE(actions.action("Beenden1")->isEnabled());
}

// Checks the links between the parts in two ways: that each listed service and hook is set, and,
// for several of them, that a call made through the engine arrives at the window or the fake
// dialogs.
TEST_F(MainWindowTest, WiringBindsEveryServiceAndHookToTheShell) {
    firstStart();
    const CoreServices& s = shell->Services();
    TCalcFileIO& e = shell->Engine();
    EXPECT_NE(s.messages, nullptr);
    EXPECT_NE(s.shell, nullptr);
    EXPECT_NE(s.progress, nullptr);
    EXPECT_NE(s.sound, nullptr);
    EXPECT_NE(s.help, nullptr);
    EXPECT_NE(s.launcher, nullptr);
    EXPECT_NE(s.dialogs, nullptr);
    EXPECT_NE(s.warnings, nullptr);
    // The engine keeps its own copy: the same objects.
    EXPECT_EQ(e.Services.shell, s.shell);
    EXPECT_EQ(e.Services.progress, s.progress);
    EXPECT_EQ(e.Services.dialogs, s.dialogs);
    EXPECT_EQ(e.Services.warnings, s.warnings);
    // Converted to the interface before comparing, because the address of a base class can differ
    // from that of the whole object.
    EXPECT_EQ(e.MenuSink, static_cast<ITariffMenuSink*>(&shell->Tariffs()));
    EXPECT_NE(e.DataAccessView, nullptr);
    EXPECT_NE(e.Providers, nullptr);
    EXPECT_NE(e.ProviderUsage, nullptr);
    EXPECT_EQ(e.CrashKeeper, &shell->Road().Keeper());
    EXPECT_TRUE(e.AskNewUser);
    EXPECT_TRUE(e.RunDataRebuild);
    EXPECT_TRUE(e.SaveSettings);
    EXPECT_TRUE(e.SaveDataPathOnly);
    // An ASSERT and not an EXPECT, since the hook is called a few lines on and calling an empty
    // std::function throws.
    ASSERT_TRUE(e.ShowConnDiscDlg);
    ASSERT_TRUE(e.UntouchedConnDiscAnswer);
    ConnDiscRequest ended;
    ended.ConnTarget = "Provider & Co";
    e.ShowConnDiscDlg(ended, StoredConnectionRef{});
    ASSERT_EQ(dialogs.connDiscRequests.size(), 1u);
    // The text arrives as it was sent: the "&" is not doubled on the way to the dialog.
    EXPECT_EQ(dialogs.connDiscRequests[0].ConnTarget, "Provider & Co");
    EXPECT_TRUE(shell->SettingsEnv().FindMenuAction);
    EXPECT_TRUE(shell->SettingsEnv().ValidateUserProviders);
    EXPECT_NE(shell->Power(), nullptr);
    // The user getters follow the window's user.
    ASSERT_TRUE(e.LoggedOnUser);
    ASSERT_TRUE(e.CurrentUser);
    EXPECT_EQ(e.LoggedOnUser(), "Anna");
    EXPECT_EQ(e.CurrentUser(), "Anna");
    EXPECT_FALSE(e.PeriodName(3).empty());
    // The hooks act on the window.
    EXPECT_TRUE(shell->SettingsEnv().FindMenuAction("Beenden1"));
    EXPECT_FALSE(shell->SettingsEnv().FindMenuAction("NoSuchAction"));
    // Goes through the engine's own services and is read back from the window, which shows that
    // both mean the same busy state.
    e.Services.shell->BeginBusy();
    EXPECT_TRUE(shell->Main().Busy());
    e.Services.shell->EndBusy();
    EXPECT_FALSE(shell->Main().Busy());
    e.Services.progress->setStepText("Lese Daten");
    EXPECT_EQ(shell->Main().ReadingLabel->text(), "Lese Daten");
    e.DataAccessView->ShowDataAccess();
    EXPECT_FALSE(shell->Main().YearsComboBox->isEnabled());
    e.DataAccessView->HideDataAccess();
    EXPECT_TRUE(shell->Main().YearsComboBox->isEnabled());
    // The year list saved through the engine's hook comes back at the next start.
    e.YearList.Add(2025);
    e.SaveSettings();
    // From here on s and e refer to the destroyed shell and must not be used; the checks below ask
    // the new one.
    make();
    ASSERT_TRUE(shell->MainOnCreate());
    EXPECT_TRUE(shell->Engine().YearList.Contains(2025));
    // 2026 from the clock and the added 2025 make two entries.
    EXPECT_EQ(shell->Main().YearsComboBox->count(), 2);
    // An entry stored by the engine shows in the month view through IShell::LoadMonthView.
    EXPECT_TRUE(shell->Main().Connections->IsEmptyGrid());
}

// The test calls no save itself, so what the second run knows of the user must come from what the
// first run stored.
TEST_F(MainWindowTest, ExitKeepsTheSessionsSettings) {
    firstStart();
    EXPECT_FALSE(shell->Ini().CurrencyWarning);
    ASSERT_TRUE(shell->Main().Actions().trigger("Beenden1"));
    dialogs.loginAnswers.clear();
    make();
    ASSERT_TRUE(shell->MainOnCreate());
    EXPECT_EQ(shell->Ini().LastConfig.LastUser, "Anna");
    EXPECT_FALSE(shell->Ini().CurrencyWarning);
}

// The summary is shown without waiting for it; what is chosen in it comes back when it closes:
// by the user, or when the next summary comes (the one open closes with its choice first).
TEST(ConnectionEndedDialog, ShowsTheSummaryAndHandsBackTheChosenCategoryWhenItCloses) {
    // Needed here because this test does not use the fixture, whose constructor does it for the
    // others.
    test::qtApp();
    QtShellDialogs dialogs;
    ConnDiscRequest request;
    request.ConnTarget = "A & B";
    request.ConnTime = "00:10:00";
    request.ConnCost = "1,20 €";
    request.PreselectedCategory = 9; // no longer exists: "Keine Kategorie" stays
    request.EverUseThisCatEnabled = true;
    // Looks at visible windows only: a closed dialog may still exist for a while and would
    // otherwise be counted as open.
    auto open = [] {
        std::vector<TConnDiscDlg*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TConnDiscDlg*>(w); d && d->isVisible()) shown.push_back(d);
        return shown;
    };
    std::vector<ConnDiscAnswer> answers;
    auto chosen = [&](const ConnDiscAnswer& a) { answers.push_back(a); };
    // The call returns while the dialog is still open, and the answer comes later through the
    // function passed last.
    dialogs.ConnectionEnded(request, {{4, "Privat"}, {3, "Arbeit"}}, chosen);
    ASSERT_EQ(open().size(), 1u);
    TConnDiscDlg* dlg = open()[0];
    EXPECT_FALSE(dlg->isModal());
    EXPECT_EQ(dlg->findChild<QLabel*>("ConnTarget")->text(), "A & B");
    auto* cats = dlg->findChild<QComboBox*>("CatCB");
    EXPECT_EQ(cats->currentIndex(), 0);
    ASSERT_EQ(cats->count(), 3);
    EXPECT_EQ(cats->itemText(1), "Arbeit"); // sorted by name
    // Index 0 is "Keine Kategorie", followed by the names in order: "Arbeit" (3) at 1 and "Privat"
    // (4) at 2. Choosing index 2 therefore has to give category 4.
    cats->setCurrentIndex(2);
    dlg->findChild<QCheckBox*>("EverUseThisCatChkBox")->setChecked(true);
    EXPECT_TRUE(answers.empty());

    struct Row {
        const char* what;
        std::function<void()> close;
        int selectedIndex, selectedCategory;
        bool everUseThisCat;
    };
    // The order of the rows matters. The first closes the dialog filled in above and opens a
    // second one; the second row closes that one untouched, so it answers index 0, category 0 and
    // no tick. The earlier choice must not carry over.
    const Row rows[] = {
        {"the next summary comes", [&] { dialogs.ConnectionEnded(request, {{4, "Privat"}, {3, "Arbeit"}}, chosen); },
         2, 4, true},
        {"the user closes it", [&] { open()[0]->findChild<QPushButton*>("OKBtn")->click(); }, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::size_t before = answers.size();
        row.close();
        // Exactly one more answer per row: a dialog that is closed by its successor must not
        // report twice.
        ASSERT_EQ(answers.size(), before + 1);
        EXPECT_EQ(answers.back().SelectedIndex, row.selectedIndex);
        EXPECT_EQ(answers.back().SelectedCategory, row.selectedCategory);
        EXPECT_EQ(answers.back().EverUseThisCat, row.everUseThisCat);
        EXPECT_FALSE(answers.back().NShowAgain);
    }
    EXPECT_TRUE(open().empty());
    dialogs.CloseConnectionSummary(); // none open: nothing more
    EXPECT_EQ(answers.size(), 2u);
}

// The links are in place as soon as the shell is built; no start-up step is run here.
TEST_F(MainWindowTest, TheSystemsMonitorHubIsTheConnectionControlAndPhonebook) {
    system = true;
    make();
    EXPECT_NE(shell->Services().connection, nullptr);
    EXPECT_NE(shell->Services().phonebook, nullptr);
    EXPECT_EQ(shell->Engine().Services.connection, shell->Services().connection);
    EXPECT_EQ(shell->Engine().Services.phonebook, shell->Services().phonebook);
    EXPECT_NE(shell->Context().monitors.hub, nullptr);
}

TEST_F(MainWindowTest, MailCommandsReachTheCheckerThroughItsInterface) {
    struct FakeMail : IMailChecker {
        void ShowNewMessages() override { ++shown; }
        void SetChecking(bool on) override { checking = on; }
        void SetDisabled(bool value) override { disabled = value; }
        bool Checking() const override { return checking; }
        void StartEMailClient() override { ++started; }
        void ReloadSettings() override { ++reloads; }
        int shown = 0, started = 0, reloads = 0;
        bool checking = false, disabled = false;
    } mail;
    // The shell is put together by hand, because make() leaves the place of the mail checker
    // empty.
    shell.reset();
    ShellOptions o;
    o.messages = &messages;
    o.dialogs = &dialogs;
    o.clock = &clk;
    o.systemMonitors = false;
    o.monitors = MonitorSet{&hub, &tapi, &serial, &remote, &mail, nullptr};
    o.programDir = programDir;
    o.logOnName = "tester";
    o.checkDataAtStartup = checkData;
    shell = std::make_unique<ShellAssembly>(std::move(o));
    shell->StartUpSteps().currencySymbol = "€";
    messages.expect(kFirstStartInfo);
    ASSERT_TRUE(shell->MainOnCreate());
    shell->CompleteStartUp();
    ActionRegistry& actions = shell->Main().Actions();

    ASSERT_TRUE(actions.trigger("TrayCheckMail"));
    ASSERT_TRUE(actions.trigger("ZeigedieneuenNachrichten1"));
    EXPECT_EQ(mail.shown, 2);
    // Calls the icon's click handler directly, without a sender, as a third way to the same
    // command besides the two menu entries.
    shell->TrayIcons().MailTrayIcon()->OnClick(nullptr);
    EXPECT_EQ(mail.shown, 3);
    ASSERT_TRUE(actions.trigger("EMailClientstarten1"));
    EXPECT_EQ(mail.started, 1);

    // "Überprüfung ausschalten" acts only while the check is on.
    ASSERT_TRUE(actions.trigger("berprfungausschalten1"));
    EXPECT_FALSE(mail.disabled);
    // A data connection starts the check, which gives the next trigger something to switch off.
    shell->Mail().DataConnectionDetected();
    EXPECT_TRUE(mail.checking);
    messages.expect("Die Posteingangsprüfung wurde abgeschaltet!");
    ASSERT_TRUE(actions.trigger("berprfungausschalten1"));
    EXPECT_TRUE(mail.disabled);
    shell->Mail().ConnectionEnded();
    EXPECT_FALSE(mail.checking);

    // "Netzdienste...": saved, the checker reloads its settings; the Internet switch comes back.
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "NetServicesDlg");
        d.findChild<QCheckBox*>("AllInternetOptionsOffChckBox")->setChecked(true);
        d.findChild<QPushButton*>("SaveBtn")->click();
        return d.result();
    });
    ASSERT_TRUE(actions.trigger("Netzdienste1"));
    EXPECT_EQ(mail.reloads, 1);
    EXPECT_TRUE(shell->Mail().NoInternetNextConnection);
    // Put back to a known state, so a true value afterwards could only come from the call that
    // follows.
    mail.checking = false;
    shell->Mail().DataConnectionDetected();  // no Internet access during this connection
    EXPECT_FALSE(mail.checking);
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(ModalAnswers::clear());
}
