/*
 * Drives the small dialogs through their own widgets and click handlers, then checks what they
 * show and what they write back to the caller's data. Whatever would leave the test is swapped out
 * first: file chooser, properties editor, clock measurement and process launcher are callbacks or
 * fakes, and message boxes go to a scripted object. That script has to be told the text and the
 * answer before the click that raises the question, and is checked for leftovers at the end.
 * Dialogs are mostly shown without a modal loop; where the result code matters, a queued event
 * answers the running dialog.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <fstream>

#include "components/Labels.h"
#include "components/TSystemInfo.h"
#include "dialogs/ModalRun.h"
#include "settings/Services.h"
#include "dialogs/TCDefaultsUserInfoWnd.h"
#include "shell/windows/AboutDlg.h"
#include "shell/main/ActionRegistry.h"
#include "shell/windows/LeftBarDlg.h"
#include "shell/windows/NoticeDlgs.h"
#include "shell/windows/ProgramsDlgs.h"
#include "support/Fakes.h"
#include "support/QtApp.h"
#include "support/TempDirs.h"

using namespace kalmora;

namespace {

// Qt needs an application object before the first widget is constructed, so the fixture's
// constructor asks for it ahead of every test body.
class SmallWindows : public ::testing::Test {
protected:
    SmallWindows() { test::qtApp(); }
};

// Searches all descendants by object name. findChild gives null for an unknown name and callers
// dereference the result at once, so the name must match exactly.
QPushButton* button(QWidget& w, const char* name) { return w.findChild<QPushButton*>(QString::fromUtf8(name)); }

TEST_F(SmallWindows, ProgramPropertiesNeedADescriptionAndACommand) {
    TProgramEditPropertiesDlg dlg;
    dlg.show();
    EXPECT_EQ(dlg.ShowCB->currentText(), QStringLiteral("Normal"));
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
    dlg.DescrEdit->setText(QStringLiteral("Rechner"));
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
    dlg.CMDLineEdit->setText(QStringLiteral("/usr/bin/bc"));
    EXPECT_TRUE(dlg.OKBtn->isEnabled());
    // Emptying a field that was filled must disable OK again; it also leaves the description
    // blank, which the file choice below depends on.
    dlg.DescrEdit->clear();
    EXPECT_FALSE(dlg.OKBtn->isEnabled());

    // A chosen program fills an empty description with its name.
    dlg.chooseFile = [](const QString&) { return QStringLiteral("/opt/tools/calc.exe"); };
    // Takes the path from the replaced chooseFile. Folder and extension are dropped for the
    // description: "/opt/tools/calc.exe" becomes "calc".
    dlg.BrowseClick();
    EXPECT_EQ(dlg.CMDLineEdit->text(), QStringLiteral("/opt/tools/calc.exe"));
    EXPECT_EQ(dlg.DescrEdit->text(), QStringLiteral("calc"));
    dlg.chooseFile = [](const QString&) { return QStringLiteral("/usr/bin/xcalc"); };
    dlg.BrowseClick();
    EXPECT_EQ(dlg.DescrEdit->text(), QStringLiteral("calc")); // a description is kept

    // Each tuple is the stored number, the text shown and the number read back. 2 and 3 survive
    // the round trip, while 7 has no text of its own, shows as "Normal" and comes back as 1, so an
    // unknown value is not preserved.
    for (const auto& [stored, shown, back] : {std::tuple{2, "Minimiert", 2}, std::tuple{3, "Maximiert", 3},
                                              std::tuple{7, "Normal", 1}, std::tuple{1, "Normal", 1}}) {
        dlg.SetEntry({"a", "b", "c", stored});
        EXPECT_EQ(dlg.ShowCB->currentText(), QString::fromUtf8(shown));
        EXPECT_EQ(dlg.Entry().Show, back);
    }
}

TEST_F(SmallWindows, TheProgramsListIsEditedInPlace) {
    // The dialog works on this very vector: the checks below see each edit without any OK click.
    // It is declared before the dialog so that it outlives it.
    std::vector<TProgramEntry> programs = {{"Editor", "/usr/bin/gedit", "", 1}, {"Rechner", "/usr/bin/bc", "-l", 2}};
    test::ScriptedMessages messages;
    TProgramsEditDlg dlg(programs, messages);
    dlg.show();
    ASSERT_EQ(dlg.LV->topLevelItemCount(), 2);
    EXPECT_EQ(dlg.LV->topLevelItem(1)->text(2), QStringLiteral("-l"));
    // No row has been selected yet, and both commands need one.
    EXPECT_FALSE(button(dlg, "ChangeBtn")->isEnabled());
    EXPECT_FALSE(button(dlg, "DeleteBtn")->isEnabled());

    std::vector<bool> asked;
    // Stands in for the properties window. Returning true means the user confirmed, and the entry
    // is overwritten in place; isNew is recorded to prove which command asked.
    dlg.properties = [&](TProgramEntry& e, bool isNew) {
        asked.push_back(isNew);
        e = isNew ? TProgramEntry{"Neu", "/bin/true", "x", 3} : TProgramEntry{"Anders", "/bin/false", "y", 1};
        return true;
    };
    dlg.NewClick();
    // A fatal check, because the next line indexes the third entry.
    ASSERT_EQ(programs.size(), 3u);
    EXPECT_EQ(programs[2].Show, 3);
    EXPECT_EQ(dlg.LV->topLevelItem(2)->text(0), QStringLiteral("Neu"));
    EXPECT_TRUE(dlg.Changed);

    dlg.LV->setCurrentItem(dlg.LV->topLevelItem(1));
    EXPECT_TRUE(button(dlg, "ChangeBtn")->isEnabled());
    dlg.ChangeClick();
    EXPECT_EQ(programs[1].Description, "Anders");
    const QTreeWidgetItem* row = dlg.LV->topLevelItem(1);
    EXPECT_EQ(row->text(0) + row->text(1) + row->text(2), QStringLiteral("Anders/bin/falsey"));
    // New asked with true and Change with false, once each and in that order.
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));

    // Deleting asks first; No keeps the entry.
    messages.expect("Möchten Sie das Programm \"Anders\" wirklich löschen?", mrNo);
    dlg.DeleteClick();
    EXPECT_EQ(programs.size(), 3u);
    messages.expect("Möchten Sie das Programm \"Anders\" wirklich löschen?", mrYes);
    // The Delete key in the list takes the same path as the button, including the question, this
    // time answered with Yes.
    QTest::keyClick(dlg.LV, Qt::Key_Delete);
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[1].Description, "Neu");
    EXPECT_EQ(dlg.LV->topLevelItemCount(), 2);
    // The row after it still stands for its entry.
    dlg.LV->setCurrentItem(dlg.LV->topLevelItem(1));
    // The rows were Editor, Anders, Neu; with Anders gone, Neu moves from index 2 to 1. A row
    // still remembering 2 would point past the end of the vector. The stub renames whatever it is
    // given to "Anders", so the first entry is checked as well to show that the neighbour was not
    // hit.
    dlg.ChangeClick();
    EXPECT_EQ(programs[1].Description, "Anders");
    EXPECT_EQ(programs[0].Description, "Editor");
    EXPECT_TRUE(messages.done());
}

// A menu bar of six menus; the second and sixth are never offered.
struct LeftBarMenus {
    // Members are destroyed in reverse order, so the menu bar goes before the registry whose
    // actions it shows.
    ActionRegistry actions;
    QMenuBar bar;
    QIcon icon;
    LeftBarMenus() {
        QPixmap pm(16, 16);
        pm.fill(Qt::red);
        icon = QIcon(pm);
        // One row per menu, padded with nullptr. Kopie, OhneBild, Unbound and Tag99 each break a
        // single condition for being offered, so a failure points to one rule.
        const char* menus[6][3] = {{"Monatsabrechnungzeigen1", "Drucken1", "Beenden1"},
                                   {"CAPIRASMonitor", nullptr, nullptr},
                                   {"Statistik", "Tarifvergleich1", "Kopie"},
                                   {"ProgrammKonfiguration1", "GnstigsterProvider1", "OhneBild"},
                                   {"VoreinstellungenfrVerbindungen1", "Unbound", "Tag99"},
                                   {"Extra1", nullptr, nullptr}};
        for (int m = 0; m < 6; ++m) {
            QMenu* menu = bar.addMenu(QStringLiteral("M%1").arg(m));
            for (const char* name : menus[m]) {
                if (!name) continue;
                const std::string n = name;
                QString caption = QString::fromUtf8(name) + QStringLiteral("...");
                // Gives Kopie the caption of Statistik from the same menu, differing only by the
                // mnemonic "&", so it must count as a duplicate and be dropped.
                if (n == "Kopie") caption = QStringLiteral("&Statistik...");
                QAction* a = actions.define({name, nullptr});
                a->setText(caption);
                if (n != "OhneBild") a->setIcon(icon);
                if (n == "Tag99") a->setProperty("tag", 99);
                if (m == 3 && n == "GnstigsterProvider1") {
                    // inside a submenu
                    QMenu* sub = menu->addMenu(QStringLiteral("Sub"));
                    sub->addAction(a);
                } else {
                    menu->addAction(a);
                }
                // The handler itself is irrelevant; it only makes the command count as bound.
                if (n != "Unbound") actions.bind(name, &actions, &ActionRegistry::updateActionStates);
            }
        }
        actions.updateActionStates();
    }
};

TEST_F(SmallWindows, TheLeftBarOffersBoundMenuCommandsOnceAndLeadsWithTheCurrentOnes) {
    LeftBarMenus m;
    std::vector<std::string> names;
    // Fourteen actions go in and eight come out, in menu order. GnstigsterProvider1 is among them,
    // so submenus are searched too.
    for (const LeftBarRow& r : CollectLeftBarRows(m.bar, m.actions)) names.push_back(r.action->objectName().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"Monatsabrechnungzeigen1", "Drucken1", "Beenden1", "Statistik",
                                               "Tarifvergleich1", "ProgrammKonfiguration1", "GnstigsterProvider1",
                                               "VoreinstellungenfrVerbindungen1"}));

    // The current commands are passed in an order that differs from the menus', where Drucken1
    // comes first; the rows must follow the list passed here.
    TMainLVCfgDlg dlg(m.bar, m.actions, {"Tarifvergleich1", "Drucken1"});
    dlg.show();
    EXPECT_EQ(dlg.LV->topLevelItem(0)->text(0), QStringLiteral("Tarifvergleich1"));
    EXPECT_EQ(dlg.LV->topLevelItem(1)->text(0), QStringLiteral("Drucken1"));
    EXPECT_EQ(dlg.CheckedCommands(), (std::vector<std::string>{"Tarifvergleich1", "Drucken1"}));
    // The standard choice changes the check marks but not the row order: Tarifvergleich1 stays in
    // front, and Drucken1 loses its mark.
    dlg.StandardClick();
    EXPECT_EQ(dlg.CheckedCommands(),
              (std::vector<std::string>{"Tarifvergleich1", "Monatsabrechnungzeigen1", "Statistik",
                                        "ProgrammKonfiguration1", "GnstigsterProvider1",
                                        "VoreinstellungenfrVerbindungen1"}));
    EXPECT_TRUE(dlg.OKBtn->isEnabled());
    // With nothing checked there is no bar to confirm, so OK goes off.
    for (int i = 0; i < dlg.LV->topLevelItemCount(); ++i) dlg.LV->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
}

// The facts are public so that a test can fill them before handing the object over.
class FakeFacts : public ISystemFacts {
public:
    SystemFacts facts;
    SystemFacts read() override { return facts; }
};

TEST_F(SmallWindows, AboutBoxVersionClockAndSystemTexts) {
    // The second number is padded to two digits and the last to four, so 7 gives "07" and 12 gives
    // "0012"; the third is printed as it is.
    EXPECT_EQ(AboutVersionText(std::array<int, 4>{3, 7, 0, 12}), QStringLiteral("Version 3.07 [3.07.0.0012]"));
    EXPECT_EQ(AboutVersionText(std::array<int, 4>{3, 75, 1, 1100}), QStringLiteral("Version 3.75 [3.75.1.1100]"));
    EXPECT_EQ(AboutVersionText(std::nullopt), QStringLiteral("Version "));
    // The leading blank lets the text be appended directly to the processor's name. The other
    // processor name gets no clock at all.
    EXPECT_EQ(ProcessorClockText("Intel Pentium III", 733.4), QStringLiteral(" 733 MHz"));
    EXPECT_EQ(ProcessorClockText("AMD Athlon", 733.4), QString());

    test::TempDirs dirs;
    const auto cpuinfo = (dirs.root / "cpuinfo").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(cpuinfo) << "processor\t: 0\nmodel name\t: Pentium\ncpu MHz\t\t: 1995.312\n";
    EXPECT_DOUBLE_EQ(ReadProcessorMegahertz(cpuinfo), 1995.312);
    // A file that cannot be opened yields 0 instead of an error.
    EXPECT_EQ(ReadProcessorMegahertz((dirs.root / "none").string()), 0);

    auto facts = std::make_unique<FakeFacts>();
    facts->facts.cpu = "Intel(R) Pentium(R) M";
    facts->facts.screenWidth = 1024;
    facts->facts.screenHeight = 768;
    test::ScriptedMessages messages;
    TAboutDlg dlg({std::array<int, 4>{3, 10, 0, 1100}, "14.12.2026 12:00:00", "support@example.org",
                   "https://www.example.org/", "Händler GmbH"},
                  std::make_unique<TSystemInfo>(std::move(facts)), nullptr, nullptr, messages);
    int measured = 0;
    // Replaced before show(), so that no real measurement can run and the count covers the whole
    // life of the dialog.
    dlg.measureMegahertz = [&] {
        ++measured;
        return 1500.0;
    };
    dlg.show();
    dlg.UpdateSystemInformation();
    EXPECT_EQ(measured, 1); // once per about box
    const QString system = dlg.findChild<QLabel*>(QStringLiteral("SystemText"))->text();
    EXPECT_TRUE(system.contains(QStringLiteral("Pentium(R) M 1500 MHz"))) << system.toStdString();
    EXPECT_TRUE(system.contains(QStringLiteral("1024x768")));
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("Version"))->text(), QStringLiteral("Version 3.10 [3.10.0.1100]"));
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("CompileDateLabel"))->text(), QStringLiteral("vom 14.12.2026 12:00:00"));
    EXPECT_TRUE(dlg.findChild<QLabel*>(QStringLiteral("Copyright"))->text().endsWith(QStringLiteral("\nVertrieb: Händler GmbH")));
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("MailLabel"))->toolTip(), QStringLiteral("mailto:support@example.org"));
    EXPECT_FALSE(button(dlg, "DeviceInfoBtn")->isEnabled()); // no device information to show

    // The picture swaps at each tick; closing stops it.
    EXPECT_TRUE(dlg.AniTimer().isActive());
    // Compared with the phase before the tick, not with a fixed number; the handler is called
    // directly, so the test need not wait for the timer.
    const int phase = dlg.AnimationPhase();
    dlg.AniTimerTimer();
    EXPECT_NE(dlg.AnimationPhase(), phase);
    dlg.close();
    EXPECT_FALSE(dlg.AniTimer().isActive());
}

// The about box's links open their addresses; one the desktop cannot open says why, as the
// menu's "Kalmora im WWW" does.
TEST_F(SmallWindows, TheAboutBoxLinksSayWhyTheyFail) {
    struct Row {
        const char* label;
        const char* opened;
        const char* told;
    };
    for (const Row& row : {Row{"MailLabel", "mailto:support@example.org", "Ihr E-Mail-Programm konnte nicht geöffnet werden!"},
                           Row{"HTTPLabel", "https://www.example.org/", "Ihr WWW - Browser konnte nicht geöffnet werden!"}}) {
        SCOPED_TRACE(row.label);
        // Launcher, script and dialog are new in each round, so nothing recorded in the successful
        // one can satisfy the failing one.
        for (const bool works : {true, false}) {
            test::RecordingProcessLauncher launcher;
            launcher.starts = works;
            test::ScriptedMessages told;
            TAboutDlg dlg({std::array<int, 4>{3, 10, 0, 1100}, "14.12.2026 12:00:00", "support@example.org",
                           "https://www.example.org/", ""},
                          std::make_unique<TSystemInfo>(std::make_unique<FakeFacts>()), &launcher, nullptr, told);
            if (!works) told.expect(row.told);
            dlg.findChild<THTTPLabel*>(QString::fromUtf8(row.label))->Click();
            // Must come before the checks: the launcher's reply decides whether a message is due.
            launcher.answer();
            EXPECT_EQ(launcher.opened, std::vector<std::string>{row.opened});
            EXPECT_TRUE(told.done());
            // Also rules out a message when the link did open.
            EXPECT_EQ(told.shown.size(), works ? 0u : 1u);
        }
    }
}

TEST_F(SmallWindows, TheTrafficMonitorQuestionAnswersYesNoOrNeverAgain) {
    // The empty name stands for the Escape key, which must give the same result as NeverBtn.
    for (const auto& [name, result] : {std::pair{"YesBtn", mrYes}, std::pair{"NoBtn", mrNo}, std::pair{"NeverBtn", mrCancel},
                                       std::pair{"", mrCancel}}) {
        TVolumetraRequestDlg dlg;
        // Queued before exec(), which blocks; the timer fires once the dialog's event loop runs.
        // The name is copied into n for use inside the lambda.
        QTimer::singleShot(0, &dlg, [&dlg, n = std::string(name)] {
            if (n.empty())
                QTest::keyClick(&dlg, Qt::Key_Escape);
            else
                button(dlg, n.c_str())->click();
        });
        EXPECT_EQ(dlg.exec(), result) << name;
    }
    TCDefaultsUserInfoWnd notice;
    notice.show();
    EXPECT_TRUE(notice.findChild<QLabel*>(QStringLiteral("InfoLabel"))->text().startsWith(QStringLiteral("Kalmora führt")));
}

} // namespace
