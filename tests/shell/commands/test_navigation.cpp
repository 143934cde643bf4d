// The left bar of the main window, its configuration, Escape and the web commands, driven
// through the real window.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include "shell/road/RoadFixture.h"
#include "components/TCheckBoxGrid.h"
#include "components/TRBBar.h"
#include "dialogs/ModalRun.h"
#include "settings/SettingsSections.h"
#include "settings/TTheRegIniFile.h"
#include "shell/windows/LeftBarDlg.h"
#include "shell/commands/LiveWindows.h"
#include "shell/main/MenuImages.h"
#include "shell/commands/NavigationCommands.h"
#include "shell/commands/ToolCommands.h"

namespace kalmora {
namespace {

// Fixture that drives the left bar through the real main window. After start() the helpers reach
// the window, its bar and its named actions through shell, so none of them may be used earlier.
// Dialogs are answered from the ModalAnswers queue, while launcher and messages record what would
// have been started, opened or reported.
class NavigationTest : public ConnectionRoadTest {
protected:
    // The queue is reached through static calls and outlives the test object, so an answer left
    // over from a failed test has to be dropped before the next one opens a dialog.
    ~NavigationTest() override { ModalAnswers::clear(); }

    // Brings the window up with the bar hidden, whatever the settings say. PanelExpandBtnClick
    // toggles, hence the look at LeftBarShown first. A failed ASSERT leaves only the function it
    // stands in, which is why both this helper and its callers ask HasFatalFailure.
    void startHidden() {
        start();
        ASSERT_FALSE(HasFatalFailure());
        if (nav().LeftBarShown()) nav().PanelExpandBtnClick();
    }
    NavigationCommands& nav() { return shell->Navigation(); }
    TMain& main() { return shell->Main(); }
    TRBBar& bar() { return *main().LeftPanel; }
    // The bar's items all sit in its first group, so an index here is the position on the bar,
    // with the status item at 0.
    TRBBarItems& items() { return bar().Groups().GetItem(0)->Items; }
    std::vector<QString> captions() {
        std::vector<QString> out;
        for (int i = 0; i < items().Count(); ++i) out.push_back(items().GetItem(i)->Caption());
        return out;
    }
    QAction* action(const char* name) { return main().Actions().action(name); }
};

TEST(LeftBarTexts, CaptionsAreStrippedAndTheFiveLongOnesShortened) {
    const std::pair<const char*, const char*> cases[] = {
        {"Voreinstellungen für Verbindungsziele...", "Verbindungsziele"},
        {"Prüfung / Neuaufbau Verbindungsdaten...", "Prüfung / Neuaufbau"},
        {"Neuberechnung der Verbindungsinformationen...", "Neuberechnung"},
        {"Manuelle Trennung der CAPI Verbindung (Reset)", "Manuelle Trennung"},
        {"Monatsabrechnung zeigen...", "Monatsabrechnung"},
        {"&Drucken...", "Drucken"},
        {"Statistik...", "Statistik"},
        {"Monatsabrechnung...", "Monatsabrechnung"},
    };
    // An ampersand and trailing dots go from any caption, while the long ones are also cut to a
    // short form. Two different menu texts may end up the same, as both "Monatsabrechnung" cases
    // do.
    for (const auto& [menu, bar] : cases) EXPECT_EQ(LeftBarCaption(QString::fromUtf8(menu)), QString::fromUtf8(bar)) << menu;
    // Only 96 dpi gives 128; a lower value such as 72 gets the same 138 as a higher one.
    EXPECT_EQ(LeftBarWidth(96), 128);
    EXPECT_EQ(LeftBarWidth(120), 138);
    EXPECT_EQ(LeftBarWidth(72), 138);
    // One stored name stands for a command with another name and is translated; other names pass
    // through unchanged.
    EXPECT_EQ(LeftBarCommandName("GnstigsterProvider1"), "CheapestProviderBtn");
    EXPECT_EQ(LeftBarCommandName("Statistik"), "Statistik");
}

TEST_F(NavigationTest, ShowingTheBarFillsItAtTheScreensWidthAndHidingEmptiesIt) {
    startHidden();
    ASSERT_FALSE(HasFatalFailure());
    // Captions that fit the screen's width (a longer one widens the bar: the window-fit tests).
    shell->Ini().ControlList = {"Drucken1", "Taschenrechner1", "GibtEsNicht", "Info1"};
    for (int dpi : {96, 120}) {
        SCOPED_TRACE(dpi);
        nav().dotsPerInch = [dpi] { return dpi; };
        // Measured while the bar is hidden. The second pass depends on the first having hidden it
        // again, otherwise this value would already contain the bar's width.
        const int before = main().minimumWidth();
        main().PanelExpandBtn->click();
        const int width = dpi == 96 ? 128 : 138;
        EXPECT_FALSE(bar().isHidden());
        EXPECT_EQ(bar().width(), width);
        EXPECT_EQ(main().minimumWidth(), before + width);
        EXPECT_TRUE(action("ControlListActive")->isChecked());
        EXPECT_TRUE(shell->Ini().ControlListVisible);
        // Four items from four stored names: the status item is put in front, and "GibtEsNicht",
        // which names no command, is passed over without leaving a gap.
        EXPECT_EQ(captions(), (std::vector<QString>{QStringLiteral("Aktueller Status"), QStringLiteral("Drucken"),
                                                    QStringLiteral("Taschenrechner"), QStringLiteral("Info")}));
        TRBBarItem& status = *items().GetItem(0);
        EXPECT_EQ(status.ImageIndex(), kCurrentStateImage);
        // Data holds the address of the item's QAction as an integer. Zero marks the status item,
        // which has no action behind it.
        EXPECT_EQ(status.Data, 0u);
        TRBBarItem& calc = *items().GetItem(2);
        EXPECT_EQ(calc.ImageIndex(), MenuImageIndex("Taschenrechner1"));
        EXPECT_EQ(calc.HotImageIndex(), calc.ImageIndex());
        EXPECT_EQ(calc.Data, reinterpret_cast<std::uintptr_t>(action("Taschenrechner1")));

        // "Ausschalten" of the bar's pop-up hides it again.
        action("ControlListOff")->trigger();
        EXPECT_TRUE(bar().isHidden());
        EXPECT_EQ(items().Count(), 0);
        // Hiding must give back exactly the width that showing added, or the window's minimum
        // would grow with each toggle.
        EXPECT_EQ(main().minimumWidth(), before);
        EXPECT_FALSE(action("ControlListActive")->isChecked());
        EXPECT_FALSE(shell->Ini().ControlListVisible);
    }
    // "Aktiviert" in the menu shows it as the button does.
    action("ControlListActive")->trigger();
    EXPECT_FALSE(bar().isHidden());
    EXPECT_TRUE(action("ControlListActive")->isChecked());
}

TEST_F(NavigationTest, AnItemRunsItsCommandAndTheStatusItemOpensTheStateWindow) {
    startHidden();
    ASSERT_FALSE(HasFatalFailure());
    // Every program is reported as found under /usr/bin, so the result does not depend on what is
    // installed on the machine.
    shell->Tools().findExecutable = [](const std::string& name) { return "/usr/bin/" + name; };
    shell->Ini().ControlList = {"Taschenrechner1"};
    nav().PanelExpandBtnClick();
    // The bar gets a fixed height before IconRect is asked where to click.
    bar().resize(bar().width(), 400);
    // The enabled states are refreshed first, since a click on an item whose action is disabled
    // starts nothing.
    shell->Context().actions.updateActionStates();

    TRBBarItem& calc = *items().GetItem(1);
    const QPointF at = bar().IconRect(calc).center();
    const QPointF global = bar().mapToGlobal(at);
    QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // On release the list of held buttons is empty, because Qt reports the state after the event;
    // on press it already contains the left button.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    for (QMouseEvent* e : {&move, &press, &release}) QApplication::sendEvent(&bar(), e);
    EXPECT_EQ(launcher.started, std::vector<std::string>{"/usr/bin/gnome-calculator"});

    // A disabled command does not run.
    action("Taschenrechner1")->setEnabled(false);
    // Calls the click handler directly, past the mouse handling, so it is the handler itself that
    // must respect the disabled action. The count stays at the 1 from the real click.
    bar().OnItemClick(calc);
    EXPECT_EQ(launcher.started.size(), 1u);

    // No state window exists yet, so the one found after the click was opened by it.
    EXPECT_EQ(shell->Live().CurrentState(), nullptr);
    bar().OnItemClick(*items().GetItem(0));
    EXPECT_NE(shell->Live().CurrentState(), nullptr);
}

TEST_F(NavigationTest, ConfiguringStoresTheCheckedCommandsInOrderAndRebuildsAShownBar) {
    startHidden();
    ASSERT_FALSE(HasFatalFailure());
    shell->Ini().ControlList = {"Info1"};
    nav().PanelExpandBtnClick();
    shell->Context().actions.updateActionStates();

    std::vector<std::string> offered;
    // The answer is queued before the action is triggered, because the trigger does not return
    // until the dialog is done. The lambda runs inside that call, which keeps its reference to
    // offered valid.
    ModalAnswers::push([&](QDialog& d) {
        EXPECT_EQ(d.objectName(), QStringLiteral("MainLVCfgDlg"));
        auto* lv = d.findChild<QTreeWidget*>(QStringLiteral("LV"));
        for (int i = 0; i < lv->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = lv->topLevelItem(i);
            // The row's user data carries the command name; the visible text is not used to
            // identify it.
            const std::string name = row->data(0, Qt::UserRole).toString().toStdString();
            offered.push_back(name);
            // Every row is set explicitly, so the result does not depend on what the dialog had
            // checked at the start.
            row->setCheckState(0, name == "Taschenrechner1" || name == "Info1" ? Qt::Checked : Qt::Unchecked);
        }
        d.findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
        return d.result();
    });
    action("LVConfigure")->trigger();
    // An empty queue proves that the dialog really opened and took its answer.
    ASSERT_TRUE(ModalAnswers::empty());
    // The bar's command leads; nothing of "Überwachung" or "Extras" is offered.
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), "Info1");
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "RealTimeBtn"), 0);
    // The order comes from the dialog's rows: "Info1" was already on the bar and leads, the newly
    // checked command follows.
    EXPECT_EQ(shell->Ini().ControlList, (std::vector<std::string>{"Info1", "Taschenrechner1"}));
    EXPECT_EQ(captions(), (std::vector<QString>{QStringLiteral("Aktueller Status"), QStringLiteral("Info"),
                                                QStringLiteral("Taschenrechner")}));

    // Stored: a reload reads the same list back.
    shell->Ini().ControlList.clear();
    // The list in memory was emptied first, so what appears now can only come from the store.
    nav().ReloadControlList();
    EXPECT_EQ(shell->Ini().ControlList, (std::vector<std::string>{"Info1", "Taschenrechner1"}));

    // Cancel changes nothing.
    ModalAnswers::push([](QDialog& d) {
        d.reject();
        return d.result();
    });
    action("mnuLVCfg")->trigger();
    EXPECT_EQ(shell->Ini().ControlList, (std::vector<std::string>{"Info1", "Taschenrechner1"}));
}

TEST_F(NavigationTest, ReloadingKeepsOnlyCommandsTheBarCanCarry) {
    startHidden();
    ASSERT_FALSE(HasFatalFailure());
    TIniEntries& ini = shell->Ini();
    // "Gebührenaufzeichnung starten" lives in "Extras", "Keine Überwachung" in "Überwachung".
    ini.ControlList = {"Taschenrechner1", "RealTimeBtn", "Keineberwachung", "GibtEsNicht", "Info1"};
    // Saving directly goes round the configuration dialog, so the store can hold names the dialog
    // would not offer.
    ASSERT_TRUE(settings::SaveControlList(ini, *shell->SettingsEnv().Registry));
    ini.ControlList.clear();
    nav().ReloadControlList();
    // Three of the five names are dropped, two for their menus and one for naming no command. The
    // remaining two keep their stored order.
    EXPECT_EQ(ini.ControlList, (std::vector<std::string>{"Taschenrechner1", "Info1"}));
    // The stored list is shown after "Aktueller Status" when the bar is shown.
    nav().PanelExpandBtnClick();
    EXPECT_EQ(captions(), (std::vector<QString>{QStringLiteral("Aktueller Status"), QStringLiteral("Taschenrechner"),
                                                QStringLiteral("Info")}));
}

TEST_F(NavigationTest, EscapeInTheGridMinimisesTheWindowToTheTray) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    shell->Ini().LastUpdate = 1e6; // no online-update reminder at the first show
    main().show();
    ASSERT_FALSE(main().isHidden());
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // An ordinary key goes first, to show that it is Escape and not just any key press that sends
    // the window away. Both are sent to the grid, which has to pass Escape on to the window.
    QApplication::sendEvent(main().Connections, &other);
    EXPECT_FALSE(main().isHidden());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(main().Connections, &escape);
    // Either outcome counts as out of the way: hidden altogether, or minimised.
    EXPECT_TRUE(main().isHidden() || main().isMinimized());
}

TEST_F(NavigationTest, WebCommandsOpenOnlyWebAddresses) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    shell->Context().actions.updateActionStates();
    action("WWW")->trigger();
    action("FAQ1")->trigger();
    // The second address is the homepage with the name of the FAQ page added.
    EXPECT_EQ(launcher.opened, (std::vector<std::string>{"https://www.kalmora.de", "https://www.kalmora.de/faq.htm"}));

    // A homepage that is no web address is never handed to the desktop.
    nav().homepage = [] { return std::string("file:///etc/passwd"); };
    // Replacing the homepage function is not enough; the addresses are taken over by this call.
    nav().SetWebAddresses();
    // A refused address is reported during the trigger itself, so the message has to be expected
    // beforehand.
    messages.expect("Ihr WWW - Browser konnte nicht geöffnet werden!");
    action("WWW")->trigger();
    messages.expect("Ihr WWW - Browser konnte nicht geöffnet werden!");
    action("FAQ1")->trigger();
    EXPECT_TRUE(messages.done());
    // Still the two addresses from the start of the test: neither refused command reached the
    // launcher.
    EXPECT_EQ(launcher.opened.size(), 2u);

    // A browser that does not start is reported for both pages, when the desktop answers.
    nav().homepage = [] { return std::string("www.example.org/"); };
    nav().SetWebAddresses();
    // The launcher takes the request but will report failure. Nothing is said until answer()
    // delivers that result, so both messages are expected after the triggers and just before it.
    launcher.starts = false;
    action("WWW")->trigger();
    action("FAQ1")->trigger();
    messages.expect("Ihr WWW - Browser konnte nicht geöffnet werden!");
    messages.expect("Ihr WWW - Browser konnte nicht geöffnet werden!");
    launcher.answer();
    EXPECT_TRUE(messages.done());
    // The homepage was given without a scheme and with a closing slash: the scheme is added in
    // front, and the slash is not doubled before the page name.
    EXPECT_EQ(launcher.opened.back(), "http://www.example.org/faq.htm");
}

} // namespace
} // namespace kalmora
