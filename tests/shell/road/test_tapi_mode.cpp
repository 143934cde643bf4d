// The telephone line's mode items: the "Überwachung" item of the "TAPI-Modus" menu and the
// pop-up "Überwachung" / "Voice" / "Modem" on the device label, their guard (right 6), suspend
// and resume, driven through the main window over the fake line.

#include "shell/road/RoadFixture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "dialogs/ModalRun.h"
#include "monitoring/TTAPIClass.h"
#include "shell/road/MonitorBinding.h"
#include "shell/road/MonitorControl.h"
#include "support/FakeLineDevices.h"
#include "support/TestShellOptions.h"

using namespace kalmora;

namespace {

constexpr const char* kRightsMessage = "Sie verfügen nicht über die erforderlichen Rechte";

class TapiModeTest : public ConnectionRoadTest {
protected:
    // A first start on the hub, then the switch to the telephone line.
    void startOnTheLine() {
        start();
        tapi.usable = true;
        ASSERT_TRUE(actions().trigger("TAPIMonitor"));
        ASSERT_TRUE(tapi.active);
        ASSERT_FALSE(state().CAPIRASMode);
    }
    ActionRegistry& actions() { return shell->Main().Actions(); }
    MainState& state() { return shell->Main().State; }
    MonitorSwitch& switches() { return shell->MonitorSwitches(); }
    QAction* item(const char* name) { return actions().action(name); }
    QMenu* tapiSubmenu() { return shell->Main().findChild<QMenu*>(QStringLiteral("TAPIModus1")); }
    QMenu* tapiPopup() { return shell->Main().findChild<QMenu*>(QStringLiteral("TAPIPopupMenu")); }
    // The pop-up item checked, "" for none.
    std::string popupMode() {
        for (const char* name : kTapiModePopupItems)
            if (item(name)->isChecked()) return name;
        return "";
    }
    void becomeUserWithoutRights() {
        ASSERT_TRUE(shell->Engine().AddUser(2026, "Bert", "", 0, TUserRights{}));
        state().CurrentUser = "Bert";
    }
    void expectModeItems(bool on) {
        EXPECT_EQ(item(kTapiModeMenuItem)->isEnabled(), on);
        for (const char* name : kTapiModePopupItems) EXPECT_EQ(item(name)->isEnabled(), on) << name;
    }
    // The mode items' enabled states, the sub-menu's and that of "TAPI-Konfiguration..." (its
    // rule; the command itself is bound only over the program's own line monitor).
    void expectModeMenus(bool on) {
        EXPECT_EQ(tapiSubmenu()->isEnabled(), on);
        EXPECT_EQ(switches().TAPIConfigEnabled(), on);
        expectModeItems(on);
    }
};

} // namespace

TEST_F(TapiModeTest, TheModeItemsStartOnMonitoringAndTheLineOpensThroughThem) {
    start();
    EXPECT_EQ(item(kTapiModeMenuItem)->text(), "Überwachung");
    EXPECT_EQ(item("ModeVoiceBtn")->text(), "Voice");
    EXPECT_EQ(item("ModeModemBtn")->text(), "Modem");
    EXPECT_TRUE(item(kTapiModeMenuItem)->isChecked());
    EXPECT_EQ(popupMode(), "ModeMonitorBtn");
    ASSERT_NE(tapiPopup(), nullptr);
    std::vector<QString> popupItems;
    for (QAction* a : tapiPopup()->actions()) popupItems.push_back(a->objectName());
    EXPECT_EQ(popupItems, (std::vector<QString>{"ModeMonitorBtn", "ModeVoiceBtn", "ModeModemBtn"}));
    EXPECT_TRUE(tapiSubmenu()->actions().contains(item(kTapiModeMenuItem)));
    // "TAPI-Geräteinformation..." comes with the line's watch only.
    EXPECT_FALSE(switches().TAPIInfoEnabled());

    tapi.usable = true;
    ASSERT_TRUE(actions().trigger("TAPIMonitor"));
    EXPECT_EQ(tapi.opens, 1);
    EXPECT_EQ(shell->Main().CurrMonitorDevice->text(), "ISDN-Gerät");
    expectModeMenus(true);
    EXPECT_TRUE(switches().TAPIInfoEnabled());
}

// Clicks on the mode items from a starting mode, with the right 6 granted or refused: the final
// checks, whether the line was opened and whether the rights message came.
TEST_F(TapiModeTest, ClicksOnTheModeItemsFollowTheGuard) {
    struct Case {
        const char* from;   // the pop-up item checked before (chosen by an allowed click)
        const char* click;  // the item clicked
        bool right;         // right 6 granted
        bool menuChecked;   // "Überwachung" of the sub-menu afterwards
        const char* popup;  // the pop-up item checked afterwards
        bool opened;        // the line opened by the click
        bool asked;         // the rights message shown
    } cases[] = {
        // Monitoring already: its own items change nothing and ask nothing.
        {"ModeMonitorBtn", kTapiModeMenuItem, false, true, "ModeMonitorBtn", false, false},
        {"ModeMonitorBtn", "ModeMonitorBtn", false, true, "ModeMonitorBtn", false, false},
        // Away from monitoring.
        {"ModeMonitorBtn", "ModeVoiceBtn", true, false, "ModeVoiceBtn", false, false},
        {"ModeMonitorBtn", "ModeModemBtn", true, false, "ModeModemBtn", false, false},
        {"ModeMonitorBtn", "ModeVoiceBtn", false, true, "ModeMonitorBtn", false, true},
        // Between "Voice" and "Modem": no mode change, not asked.
        {"ModeVoiceBtn", "ModeModemBtn", false, false, "ModeModemBtn", false, false},
        {"ModeModemBtn", "ModeVoiceBtn", true, false, "ModeVoiceBtn", false, false},
        // Back to monitoring from the pop-up or the menu: the line opens.
        {"ModeVoiceBtn", "ModeMonitorBtn", true, true, "ModeMonitorBtn", true, false},
        {"ModeModemBtn", kTapiModeMenuItem, true, true, "ModeMonitorBtn", true, false},
        {"ModeVoiceBtn", "ModeMonitorBtn", false, false, "ModeVoiceBtn", false, true},
        {"ModeModemBtn", kTapiModeMenuItem, false, false, "ModeModemBtn", false, true},
    };
    startOnTheLine();
    ASSERT_TRUE(shell->Engine().AddUser(2026, "Bert", "", 0, TUserRights{}));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.click + (c.right ? " allowed" : " refused"));
        state().CurrentUser = "Anna";
        ASSERT_TRUE(actions().trigger(c.from));
        ASSERT_EQ(popupMode(), c.from);
        ASSERT_EQ(item(kTapiModeMenuItem)->isChecked(), std::string(c.from) == "ModeMonitorBtn");
        const int opensBefore = tapi.opens;
        if (!c.right) state().CurrentUser = "Bert";
        if (c.asked) messages.expect(kRightsMessage);
        ASSERT_TRUE(actions().trigger(c.click));
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(item(kTapiModeMenuItem)->isChecked(), c.menuChecked);
        EXPECT_EQ(popupMode(), c.popup);
        EXPECT_EQ(tapi.opens - opensBefore, c.opened ? 1 : 0);
    }
}

TEST_F(TapiModeTest, NothingHappensInAnotherMode) {
    start(); // on the hub
    ASSERT_TRUE(state().CAPIRASMode);
    switches().TAPIModeClick(nullptr);
    switches().TAPIModeClick(item("ModeVoiceBtn"));
    ASSERT_TRUE(actions().trigger("ModeModemBtn")); // no right asked, the checks put back
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(item(kTapiModeMenuItem)->isChecked());
    EXPECT_EQ(popupMode(), "ModeMonitorBtn");
    EXPECT_EQ(tapi.opens, 0);

    // Leaving the line disables its items; the registry's update keeps them off.
    tapi.usable = true;
    ASSERT_TRUE(actions().trigger("TAPIMonitor"));
    ASSERT_TRUE(actions().trigger("CAPIRASMonitor"));
    EXPECT_FALSE(tapi.active);
    expectModeMenus(false);
    actions().updateActionStates();
    expectModeItems(false);
    EXPECT_FALSE(item("Geraeteinformation1")->isEnabled());
    switches().EnableTAPIModeMenu(); // only in the TAPI mode
    EXPECT_FALSE(tapiSubmenu()->isEnabled());
}

TEST_F(TapiModeTest, SuspendAndResumeReopenTheLineOnlyWhenMonitoring) {
    startOnTheLine();
    for (const char* mode : {"ModeMonitorBtn", "ModeVoiceBtn"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(actions().trigger(mode));
        const bool monitoring = std::string(mode) == "ModeMonitorBtn";
        switches().SuspendMonitoring();
        EXPECT_FALSE(tapi.active);
        expectModeMenus(false);
        EXPECT_FALSE(item("Geraeteinformation1")->isEnabled());
        const int opensBefore = tapi.opens;
        switches().ResumeMonitoring();
        EXPECT_EQ(tapi.opens - opensBefore, monitoring ? 1 : 0);
        EXPECT_EQ(item(kTapiModeMenuItem)->isChecked(), monitoring);
        EXPECT_EQ(popupMode(), mode);
        expectModeMenus(true);
        EXPECT_EQ(shell->Main().CurrMonitorDevice->text(), "ISDN-Gerät");
    }
}

TEST_F(TapiModeTest, TheLineSwitchesTheModeItemsDuringACall) {
    startOnTheLine();
    // What the line does on a dial tone, and again when the call ends.
    switches().EnableTAPIModeItems(false);
    switches().DisableTAPIModeMenu();
    expectModeMenus(false);
    actions().updateActionStates(); // a connection's start updates every command
    expectModeItems(false);
    EXPECT_FALSE(actions().trigger("ModeVoiceBtn"));
    switches().EnableTAPIModeMenu();
    switches().EnableTAPIModeItems(true);
    expectModeMenus(true);
    actions().updateActionStates();
    expectModeItems(true);

    // Watching the serial port, the TAPI menu stays as it is.
    switches().StartCOMMonitoring();
    ASSERT_TRUE(state().COMMode);
    tapiSubmenu()->setEnabled(true);
    switches().DisableTAPIModeMenu();
    EXPECT_TRUE(tapiSubmenu()->isEnabled());
}

TEST_F(TapiModeTest, TheDeviceLabelOpensTheTapiPopupOnlyOnTheLine) {
    start();
    QLabel* label = shell->Main().CurrMonitorDevice;
    auto contextMenu = [&] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(label, &event);
    };
    contextMenu(); // on the hub: the main window's pop-up
    EXPECT_FALSE(tapiPopup()->isVisible());
    EXPECT_TRUE(shell->Main().MainPopupMenu->isVisible());
    shell->Main().MainPopupMenu->hide();

    tapi.usable = true;
    ASSERT_TRUE(actions().trigger("TAPIMonitor"));
    contextMenu();
    EXPECT_TRUE(tapiPopup()->isVisible());
    tapiPopup()->hide();
}

namespace {

// The program with its own monitors (no fakes in their place), not yet started.
class TapiModeSystemTest : public ::testing::Test {
protected:
    TapiModeSystemTest() {
        test::qtApp();
        clk.t = LocalDateTime{2026, 3, 16, 9, 0, 0, 0};
        setClock(&clk);
    }
    ~TapiModeSystemTest() override { setClock(nullptr); }
    ShellOptions options() { return test::TestShellOptions(messages, dialogs, clk); }

    test::TempDirs dirs;
    test::FixedClock clk;
    test::ScriptedMessages messages;
    test::ScriptedShellDialogs dialogs;
};

} // namespace

// The program's own line monitor reaches the mode items through the controller: what it
// switches off during a call stays off when the commands are updated.
TEST_F(TapiModeSystemTest, TheLineMonitorsCallbacksGoThroughTheController) {
    {
        ShellAssembly shell(options());
        ASSERT_NE(shell.SystemMonitorSet(), nullptr);
        TapiHost& host = shell.SystemMonitorSet()->Tapi().Host();
        ActionRegistry& actions = shell.Main().Actions();
        QMenu* submenu = shell.Main().findChild<QMenu*>(QStringLiteral("TAPIModus1"));
        auto expectOn = [&](bool on) {
            actions.updateActionStates();
            EXPECT_EQ(submenu->isEnabled(), on);
            for (const char* name : {kTapiModeMenuItem, kTapiModePopupItems[0], kTapiModePopupItems[1],
                                     kTapiModePopupItems[2], "GeraeteKonfiguration1"})
                EXPECT_EQ(actions.action(name)->isEnabled(), on) << name;
        };
        host.enableTapiModeItems(false);
        host.enableTapiModeMenu(false);
        expectOn(false);
        host.enableTapiModeMenu(true);
        host.enableTapiModeItems(true);
        expectOn(true);
    }
}

// "Zuweisen" in the device dialog closes the line, stores the chosen device and opens the line
// on it through the mode items, without leaving the line mode on the way.
TEST_F(TapiModeSystemTest, AnAssignedDeviceIsStoredAndWatchedAtOnce) {
    {
        test::FakeLineDevices* lines = nullptr;
        ShellOptions o = options();
        o.lineDevices = [&lines]() -> std::unique_ptr<ILineDeviceLayer> {
            auto fake = std::make_unique<test::FakeLineDevices>();
            fake->addModem("Modem A");
            fake->addModem("Modem B");
            lines = fake.get();
            return fake;
        };
        ShellAssembly shell(std::move(o));
        ASSERT_NE(lines, nullptr);
        ActionRegistry& actions = shell.Main().Actions();
        shell.MonitorSwitches().TAPIMonitorClick(); // the switch behind the right's guard
        ASSERT_TRUE(actions.action("TAPIMonitor")->isChecked());
        ASSERT_TRUE(lines->open);
        lines->log.clear();
        shell.Main().Monitor->clear();
        QSignalSpy modeChanges(actions.action("Keineberwachung"), &QAction::toggled);
        QSignalSpy lineModeChanges(actions.action("TAPIMonitor"), &QAction::toggled);

        ModalAnswers::push([](QDialog& d) {
            EXPECT_EQ(d.objectName(), "TWinDeviceCfgDlg");
            d.findChild<QComboBox*>("TAPIDevsCB")->setCurrentIndex(1);
            d.findChild<QPushButton*>("AssignBtn")->click();
            EXPECT_EQ(d.findChild<QComboBox*>("TAPIDevsCB")->currentText(), "Modem B");
            d.reject();
            return d.result();
        });
        actions.updateActionStates();
        ASSERT_TRUE(actions.trigger("GeraeteKonfiguration1"));
        EXPECT_TRUE(ModalAnswers::clear()) << "the device dialog was not shown";

        EXPECT_EQ(shell.Ini().Device.DEVICEID, 1);
        EXPECT_EQ(shell.Ini().Device.DeviceName, "Modem B");
        EXPECT_TRUE(lines->open);
        // The dialog opens on a fresh start of the devices; the last line opened is the new one.
        const auto opened = std::find_if(lines->log.rbegin(), lines->log.rend(),
                                         [](const std::string& l) { return l.rfind("open ", 0) == 0; });
        ASSERT_NE(opened, lines->log.rend());
        EXPECT_EQ(opened->substr(0, 7), "open 1 ") << ::testing::PrintToString(lines->log);
        EXPECT_TRUE(actions.action("TAPIMonitor")->isChecked());
        EXPECT_FALSE(actions.action("Keineberwachung")->isChecked());
        EXPECT_EQ(modeChanges.count(), 0) << "the line mode was left on the way";
        EXPECT_EQ(lineModeChanges.count(), 0);
        EXPECT_TRUE(messages.done());
    }
}
