// The program configuration dialog over settings in a temporary hive: each page's control is
// changed, "Speichern" pressed, the edited settings saved and loaded again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <memory>

#include "components/Panels.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgCfgRules.h"
#include "dialogs/TExtendedCfgDlg.h"
#include "dialogs/TProgCfgDlg.h"
#include "dialogs/TStatusColorSetupDlg.h"
#include "platform/qt/GlobalHotKey.h"
#include "settings/test_settings_fixture.h"
#include "support/DesktopDocuments.h"
#include "support/FakeProgramConfigServices.h"
#include "support/QtApp.h"

namespace kalmora::test {
namespace {

// Keeps two settings objects apart: live is what the dialog is opened on, edited is what it hands
// back. Tests about stored values go from edited through the hive into a fresh object.
class ProgConfigTest : public SettingsFixture {
protected:
    // The application comes first because widgets need it; live is loaded last, so each test
    // starts from what the hive holds.
    void SetUp() override {
        qtApp();
        // Ports and zones decide the indexes used in the tests: COM index 1 is port 2, and zone
        // index 2 is "Fern", since index 0 of that list means no zone.
        services.comPorts = {1, 2};
        services.currentStructure = "PHONE.TKM";
        services.zones = {"City", "Fern"};
        // Export and import are bound to live and not to edited, so changes still pending in an
        // open dialog do not reach the file.
        services.exportSettings = [this](const std::string& file) {
            return settings::ExportSettingsToIni(live, *iniStore, file, env);
        };
        services.importSettings = [this](const std::string& file) {
            return settings::ImportSettingsFromIni(live, *iniStore, file, env) == settings::ImportResult::Imported;
        };
        loadRegistry(live);
    }
    // The answers are queued through static calls and are not part of the fixture; one left over
    // means that an expected dialog did not open, and it could answer a dialog of the next test.
    void TearDown() override { EXPECT_TRUE(ModalAnswers::clear()) << "a queued answer was not used"; }

    // Runs the dialog with `drive` as the user; returns how it ended.
    ProgCfgOutcome run(const std::function<void(TProgCfgDlg&)>& drive, ProgCfgOptions options = {}) {
        ModalAnswers::push([&](QDialog& d) {
            // The cast relies on the configuration dialog being the first to take the queued
            // answer. Answers for dialogs it opens in turn must therefore be queued inside drive.
            auto& dlg = static_cast<TProgCfgDlg&>(d);
            drive(dlg);
            return d.result();
        });
        return RunProgramConfigDialog(live, edited, services, options, nullptr);
    }
    // Saves the edited settings to the hive and loads them into a fresh object.
    void saveAndReload(TIniEntries& reloaded) {
        // ASSERT needs a function returning void and leaves only this helper, not the test that
        // called it; reloaded then stays as it was passed in.
        ASSERT_TRUE(settings::SaveSettings(edited, *reg, "", env));
        loadRegistry(reloaded);
    }

    // edited is filled by a dialog that was saved; after a cancel it says nothing about live.
    TIniEntries live, edited;
    FakeProgramConfigServices services{messages};
};

// change works on the open dialog, check on the settings read back from the hive, so a case covers
// the control, the handing back and the storage.
struct PageCase {
    const char* name;
    std::function<void(TProgCfgDlg&)> change;
    std::function<void(const TIniEntries&)> check;
    // Cases that write the same setting need different numbers, or the later one would overwrite
    // what the earlier one checks.
    int run = 0; // cases of one run change the same dialog (the monitoring modes exclude each other)
};

// The table is used twice: once with all changes in one dialog left by Esc, then run by run with
// "Speichern" and a reload.
TEST_F(ProgConfigTest, EachPageStoresItsControlAndEscKeepsTheOld) {
    const std::vector<PageCase> cases = {
        {"start: recall zone", [](TProgCfgDlg& d) { d.RecallLastTarifzone->setChecked(true); },
         [](const TIniEntries& i) { EXPECT_TRUE(i.RECALLOPT1); }},
        {"start: Vermittla mode", [](TProgCfgDlg& d) { d.MonitorItems[2]->click(); },
         [](const TIniEntries& i) {
             // Choosing one monitoring mode must also clear the flag of another, so both are
             // checked.
             EXPECT_TRUE(i.VermittlaStart);
             EXPECT_FALSE(i.TAPISTART);
         },
         1},
        {"start: COM mode on port 2",
         [](TProgCfgDlg& d) {
             d.MonitorItems[3]->click();
             d.COMComboBox->setCurrentIndex(1);
         },
         [](const TIniEntries& i) {
             // COM mode is recognised by the absence of the four other flags, together with the
             // port number.
             EXPECT_FALSE(i.TAPISTART || i.CAPIRASSTART || i.VermittlaStart || i.NoMonitoring);
             EXPECT_EQ(i.ComPort, 2);
         },
         2},
        {"start: zone", [](TProgCfgDlg& d) { d.TarifeCB->setCurrentIndex(2); },
         [](const TIniEntries& i) {
             // The zone is stored together with the structure it belongs to, here the one in use,
             // though only the zone was chosen.
             EXPECT_EQ(i.LastConfig.TarifZoneOnStartup, "Fern");
             EXPECT_EQ(i.LastConfig.PhoneProviderOnStartup, "PHONE.TKM");
         }},
        {"start: a structure chosen alone",
         [this](TProgCfgDlg& d) {
             // Stands in for the selection dialog: it gets the present structure and zone by
             // reference, changes them and returns true for an accepted choice. An emptied zone
             // has to move the list to index 0.
             services.selectTariffs = [](std::string& structure, std::string& zone) {
                 EXPECT_EQ(structure, "PHONE.TKM");
                 structure = "ANDERE.TKM";
                 zone.clear();
                 return true;
             };
             d.TarifSelectBtn->click();
             EXPECT_EQ(d.TarifeCB->currentIndex(), 0);
         },
         [](const TIniEntries& i) {
             EXPECT_EQ(i.LastConfig.PhoneProviderOnStartup, "ANDERE.TKM");
             EXPECT_EQ(i.LastConfig.TarifZoneOnStartup, "");
         },
         3},
        {"charges: negative lead phase",
         [](TProgCfgDlg& d) {
             // The slider holds the amount and the box the sign; 30 with the box ticked is stored
             // as -30.
             d.MCSlider->setValue(30);
             d.negMCChkbox->setChecked(true);
         },
         [](const TIniEntries& i) { EXPECT_EQ(i.CT, -30); }},
        {"charges: line price", [](TProgCfgDlg& d) { d.TelConnectPrice->setText("12,50"); },
         [](const TIniEntries& i) { EXPECT_DOUBLE_EQ(i.PHONEPRICE, 12.5); }},
        {"charges: VAT", [](TProgCfgDlg& d) { d.Tax->setText("7"); },
         [](const TIniEntries& i) { EXPECT_DOUBLE_EQ(i.TAX, 7); }},
        {"view: date in title", [](TProgCfgDlg& d) { d.DateAndTimeCheckBox->setChecked(true); },
         [](const TIniEntries& i) { EXPECT_TRUE(i.DATETIME); }},
        {"view: no tray icon", [](TProgCfgDlg& d) { d.NoIconChkBox->setChecked(true); },
         [](const TIniEntries& i) { EXPECT_FALSE(i.TrayiconVisible); }},
        {"view: ISDN icon green", [](TProgCfgDlg& d) { d.ISDNIconNumberCB->setCurrentIndex(1); },
         [](const TIniEntries& i) { EXPECT_EQ(i.BChannelISDNIconNo, 1); }},
        {"view: hot key", [](TProgCfgDlg& d) { d.HotKey->setKeySequence(QKeySequence("Ctrl+Shift+K")); },
         [](const TIniEntries& i) { EXPECT_EQ(i.HotKey, 0x4000 | 0x2000 | 'K'); }},
        {"colours: main window transparency",
         [](TProgCfgDlg& d) {
             d.MainWindowTransparenzChkBox->setChecked(true);
             d.KalmoramainWindowTransparenz->setValue(200);
             EXPECT_EQ(d.transpLabel1->text(), "Stärke der Transparenz: 200");
         },
         [](const TIniEntries& i) {
             EXPECT_TRUE(i.showMainWindowTransparent);
             EXPECT_EQ(i.MainWindowTransparentIntensity, 200);
         }},
        {"logs: TAPI", [](TProgCfgDlg& d) { d.LogTAPIActions->setChecked(true); },
         [](const TIniEntries& i) { EXPECT_TRUE(i.LOGTAPI); }},
        {"holidays: Corpus Christi", [](TProgCfgDlg& d) { d.HolidayBoxes[17]->setChecked(true); },
         [](const TIniEntries& i) { EXPECT_TRUE(i.Holidays[17]); }},
        {"status: no cost in the active window",
         [](TProgCfgDlg& d) {
             // Ticked first, while the box can still be used; unticking ActiveWCheckBox then greys
             // it without clearing it.
             d.showDaySumChkBox->setChecked(true);
             d.ActiveWCheckBox->setChecked(false);
             EXPECT_FALSE(d.showDaySumChkBox->isEnabled());
         },
         [](const TIniEntries& i) {
             EXPECT_FALSE(i.ShowInActiveWindow);
             EXPECT_TRUE(i.showDaySum); // disabled, stored as it stands
         }},
        {"warnings: units event",
         [](TProgCfgDlg& d) {
             // Numbers in the tree are not those of the events: node 6 edits Warnings[3].
             d.SelectEventNode(6);
             ASSERT_EQ(d.WarningsNotebook->currentIndex(), 0);
             QTest::mouseClick(d.WarningUnitEdit, Qt::LeftButton); // the field was entered
             d.WarningUnitEdit->setText("42");
             d.UnitsWarnWindow->setChecked(true);
             d.EnableBtn->click();
         },
         [](const TIniEntries& i) {
             EXPECT_TRUE(i.Warnings[3].Active);
             EXPECT_EQ(i.Warnings[3].Value, 42);
             EXPECT_TRUE(i.Warnings[3].WarnWindow);
         }},
    };
    // Esc after every change: nothing is handed back.
    ProgCfgOutcome esc = run([&](TProgCfgDlg& d) {
        // The run numbers are ignored here. The modes may override each other, since only the way
        // the dialog ends is checked.
        for (const PageCase& c : cases) c.change(d);
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(esc.Result, 2);
    int runs = 0;
    // The highest run number plus one: with the numbers 0 to 3 in the table, four dialogs are
    // saved.
    for (const PageCase& c : cases) runs = std::max(runs, c.run + 1);
    for (int r = 0; r < runs; ++r) {
        // "Speichern": each value comes back after a save and a new load.
        ProgCfgOutcome saved = run([&](TProgCfgDlg& d) {
            for (const PageCase& c : cases)
                if (c.run == r) c.change(d);
            d.SaveBtn->click();
        });
        // Stops the test here, because after any other ending edited would not hold this run's
        // changes.
        ASSERT_EQ(saved.Result, 1);
        TIniEntries reloaded;
        // Checking reloaded and not edited also catches a value that is handed back but not
        // written to the hive or not read from it.
        saveAndReload(reloaded);
        for (const PageCase& c : cases)
            if (c.run == r) {
                SCOPED_TRACE(c.name);
                c.check(reloaded);
            }
    }
}

TEST_F(ProgConfigTest, TreeSelectsPagesAndStaysExpanded) {
    TProgCfgDlg dlg(services);
    dlg.SetIniEntries(live);
    dlg.show();
    EXPECT_EQ(dlg.CurrentPage(), 0);
    EXPECT_EQ(dlg.TV->currentItem()->text(0), "Programmstart");
    // Nodes and pages are numbered differently: node 7 shows page 6 and node 9 page 7. Node 0
    // leads to the start page, like a newly opened dialog.
    dlg.SelectNode(7);
    EXPECT_EQ(dlg.TV->currentItem()->text(0), "Statusanzeigen");
    EXPECT_EQ(dlg.CurrentPage(), 6);
    dlg.SelectNode(9);
    EXPECT_EQ(dlg.CurrentPage(), 7);
    dlg.SelectNode(0);
    EXPECT_EQ(dlg.TV->currentItem()->text(0), "Programmstart");
    EXPECT_EQ(dlg.CurrentPage(), 0);
    // Collapsing is undone at once, so the entries below stay within reach.
    dlg.TV->collapseItem(dlg.TV->topLevelItem(0));
    EXPECT_TRUE(dlg.TV->topLevelItem(0)->isExpanded());
}

// Alt and the letter a label marks reach the field the label names, on the page that shows both
// (a label the program leaves without its field would leave the keys without effect).
TEST_F(ProgConfigTest, AltAndTheLettersOfTheLabelsReachTheirFields) {
    TProgCfgDlg dlg(services);
    dlg.SetIniEntries(live);
    dlg.show();
    // Only a field of the active window can get the keyboard focus; without this the checks on
    // focusWidget() below would mean nothing.
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(dlg.isActiveWindow());
    struct Case {
        int node;          // the page's node in the tree
        int warning;       // the node of the warnings' tree to open first; -1 none
        const char* label; // its caption
        Qt::Key letter;
        QWidget* field;
    };
    // The last two rows share page, caption and letter and differ only in the event opened. Alt+E
    // has to reach the field of the event that is showing, not its hidden twin.
    const Case cases[] = {
        {1, -1, "einzustellende Tarifzone beim &Programmstart", Qt::Key_P, dlg.TarifeCB},
        {2, -1, "&Telefonanschluss monatlich", Qt::Key_T, dlg.TelConnectPrice},
        {2, -1, "&Sonstige Kosten", Qt::Key_S, dlg.OtherCosts},
        {2, -1, "&Umsatzsteuersatz", Qt::Key_U, dlg.Tax},
        {9, 5, "&Ereigniswert", Qt::Key_E, dlg.CurrencyEdit},
        {9, 6, "&Ereigniswert", Qt::Key_E, dlg.WarningUnitEdit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.warning));
        dlg.SelectNode(c.node);
        if (c.warning >= 0) {
            // Finds the n-th entry in the order the tree shows them, a parent before its children.
            // The count is taken by reference, so it goes on from one branch to the next; n = 5
            // passes five entries and returns the sixth. It is a std::function because it calls
            // itself.
            std::function<QTreeWidgetItem*(QTreeWidgetItem*, int&)> nth = [&](QTreeWidgetItem* item, int& n) {
                if (n-- == 0) return item;
                for (int i = 0; i < item->childCount(); ++i)
                    if (QTreeWidgetItem* found = nth(item->child(i), n)) return found;
                // The cast gives this return the same type as the others; a plain nullptr would
                // break the deduction of the lambda's return type.
                return static_cast<QTreeWidgetItem*>(nullptr);
            };
            // A copy, since the search counts it down.
            int n = c.warning;
            dlg.EventList->setCurrentItem(nth(dlg.EventList->topLevelItem(0), n));
        }
        QApplication::processEvents();
        ASSERT_TRUE(c.field->isVisible());
        const auto labels = dlg.ProgCFGNB->currentWidget()->findChildren<QLabel*>();
        // Captions occur on hidden pages as well, so only visible labels count. Exactly one may
        // remain: two with the same letter would make the key ambiguous.
        EXPECT_EQ(std::count_if(labels.begin(), labels.end(),
                                [&](const QLabel* l) { return l->isVisible() && l->text() == QString::fromUtf8(c.label); }),
                  1);
        // Takes the focus away from the fields first, so that finding it in the field afterwards
        // is the work of the Alt key alone.
        dlg.TV->setFocus();
        QTest::keyClick(&dlg, c.letter, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), c.field)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    }
}

// The dialog may go while one of its fields has the focus (the program ends under it): the focus
// leaving its fields then is no longer the dialog's business.
TEST_F(ProgConfigTest, GoesWhileAFieldHasTheFocus) {
    for (int node : {1, 3}) { // a field of the start page, the hot key field of the view page
        SCOPED_TRACE(node);
        // Held by a pointer so that the test can destroy the dialog at a chosen moment, with the
        // focus still inside.
        auto dlg = std::make_unique<TProgCfgDlg>(services);
        dlg->SetIniEntries(live);
        dlg->show();
        QApplication::setActiveWindow(dlg.get());
        dlg->SelectNode(node);
        QWidget* field = node == 1 ? static_cast<QWidget*>(dlg->TarifeCB) : static_cast<QWidget*>(dlg->HotKey);
        field->setFocus();
        QApplication::processEvents();
        // The focus may sit in a widget inside the field, so a child counts as well.
        ASSERT_TRUE(field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()));
        // Destroying the dialog takes the focus from the field, and the events still waiting are
        // handled after it has gone. No check follows: the test passes if both steps are survived.
        dlg.reset();
        QApplication::processEvents();
    }
}

TEST_F(ProgConfigTest, SaveAsWritesTheLiveSettingsAndLoadReplacesThem) {
    const std::string file = (dirs.root / "export.ini").string();
    ProgCfgOutcome out = run([&](TProgCfgDlg& d) {
        d.RecallLastTarifzone->setChecked(true); // pending, not exported
        // The file dialog takes its answer from the queue, so the name must be there before the
        // button is pressed.
        ModalAnswers::pushFile(QString::fromStdString(file));
        d.SaveToIniBtn->click();
        d.CancelBtn->click();
    });
    EXPECT_EQ(out.Result, 2);
    TIniEntries fromFile;
    settings::LoadSettings(fromFile, *iniStore, file, env);
    // The tick was never saved to live, so the file holds the old value.
    EXPECT_FALSE(fromFile.RECALLOPT1);

    // Change the file's copy, then load it: the dialog closes at once with 2 and "imported".
    fromFile.RECALLOPT1 = true;
    ASSERT_TRUE(settings::ExportSettingsToIni(fromFile, *iniStore, file, env));
    messages.expect("ÜBERSCHREIBEN", mrYes);
    // No button closes the dialog in this run: a completed import has to end it by itself, and
    // until then saving and loading again are locked.
    out = run([&](TProgCfgDlg& d) {
        ModalAnswers::pushFile(QString::fromStdString(file));
        d.LoadFromIniBtn->click();
        EXPECT_FALSE(d.SaveBtn->isEnabled());
        EXPECT_FALSE(d.LoadFromIniBtn->isEnabled());
    });
    EXPECT_EQ(out.Result, 2);
    // The result 2 is also that of a cancel. Only Imported tells a caller that live was replaced
    // all the same.
    EXPECT_TRUE(out.Imported);
    EXPECT_TRUE(live.RECALLOPT1);

    // Answered No: nothing happens, the dialog stays open.
    messages.expect("ÜBERSCHREIBEN", mrNo);
    // Set back because the file still says true; an import in spite of the No would show in the
    // check at the end.
    live.RECALLOPT1 = false;
    out = run([&](TProgCfgDlg& d) {
        ModalAnswers::pushFile(QString::fromStdString(file));
        d.LoadFromIniBtn->click();
        EXPECT_TRUE(d.isVisible());
        d.CancelBtn->click();
    });
    EXPECT_FALSE(out.Imported);
    EXPECT_FALSE(live.RECALLOPT1);
}

// "Laden..." opens where "Speichern unter..." saves: the desktop's documents folder.
TEST_F(ProgConfigTest, LoadOpensWhereSaveAsSaves) {
    // Has to live through the whole run, as both file dialogs ask for the documents folder while
    // it is open.
    const DocumentsBelow documents(dirs.root);
    QString saveStart, loadStart;
    run([&](TProgCfgDlg& d) {
        ModalAnswers::pushFile(QString()); // cancelled
        d.SaveToIniBtn->click();
        // Read directly after each click, because the next file dialog replaces the remembered
        // folder.
        saveStart = ModalAnswers::lastFileStart();
        ModalAnswers::pushFile(QString());
        d.LoadFromIniBtn->click();
        loadStart = ModalAnswers::lastFileStart();
        d.CancelBtn->click();
    });
    EXPECT_EQ(saveStart.toStdString(), documents.folder.string());
    EXPECT_EQ(loadStart.toStdString(), documents.folder.string());
}

TEST_F(ProgConfigTest, DefaultsSetControlsOnlyAndCancelChangesNothing) {
    // Each reset that is answered Yes takes two messages, the question and then the confirmation,
    // in this order.
    messages.expect("Standardwerte zurücksetzen", mrYes);
    messages.expect("zurückgesetzt");
    ProgCfgOutcome out = run([&](TProgCfgDlg& d) {
        d.negMCChkbox->setChecked(true);
        d.DefaultBtn->click();
        // The default rate of 16 differs from the 19 in live, so the field shows that the reset
        // happened and live.TAX below that it stayed in the controls.
        EXPECT_EQ(d.Tax->text(), "16,00");
        EXPECT_EQ(d.MCSlider->value(), 0);
        EXPECT_TRUE(d.HolidayBoxes[0]->isChecked());
        EXPECT_FALSE(d.HolidayBoxes[1]->isChecked());
        EXPECT_EQ(d.HotKey->keySequence(), QKeySequence("Ctrl+Alt+W"));
        d.CancelBtn->click();
    });
    EXPECT_EQ(out.Result, 2);
    EXPECT_DOUBLE_EQ(live.TAX, 19);

    // Defaults with a negative lead phase store 0.
    live.CT = -7;
    messages.expect("Standardwerte zurücksetzen", mrYes);
    messages.expect("zurückgesetzt");
    out = run([&](TProgCfgDlg& d) {
        d.DefaultBtn->click();
        d.SaveBtn->click();
    });
    EXPECT_EQ(edited.CT, 0);

    // Answered No: nothing changes.
    messages.expect("Standardwerte zurücksetzen", mrNo);
    run([&](TProgCfgDlg& d) {
        d.DefaultBtn->click();
        EXPECT_EQ(d.Tax->text(), "19,00");
        d.CancelBtn->click();
    });
}

TEST_F(ProgConfigTest, LeadPhaseKeepsItsSignAndItsRange) {
    // -5 is split into the slider at 5 and the ticked box and put together again. 120 lies beyond
    // the slider's end at 90, so it is shown as 90 and also handed back as 90, even if nothing was
    // touched.
    for (auto [stored, slider, label, back] : {std::tuple{-5, 5, "-5 Sekunde(n)", -5}, {120, 90, "90 Sekunde(n)", 90}}) {
        live.CT = stored;
        TProgCfgDlg dlg(services);
        dlg.SetIniEntries(live);
        EXPECT_EQ(dlg.MCSlider->value(), slider);
        EXPECT_EQ(dlg.negMCChkbox->isChecked(), stored < 0);
        EXPECT_EQ(dlg.ModemConnectTime->text(), label);
        TIniEntries out;
        dlg.GetIniEntries(out);
        EXPECT_EQ(out.CT, back);
    }
}

TEST_F(ProgConfigTest, StartPageOffersWhatThereIs) {
    // No CAPI/RAS source, no serial port: both items go; a stored CAPI mode shows TAPI.
    services.capiRas = false;
    services.comPorts = {};
    live.TAPISTART = false;
    // A stored mode that is no longer offered must not leave the group without a choice; the first
    // item is ticked and handed back as TAPISTART.
    live.CAPIRASSTART = true;
    live.LastConfig.TarifZoneOnStartup = "Nirgendwo";
    TProgCfgDlg dlg(services);
    dlg.SetIniEntries(live);
    dlg.show();
    // isVisibleTo asks about the item in relation to the dialog, so it tells a hidden item from
    // one whose window is not on the screen.
    EXPECT_FALSE(dlg.MonitorItems[1]->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.MonitorItems[3]->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.MonitorItems[0]->isChecked());
    EXPECT_EQ(dlg.TarifeCB->currentIndex(), 0); // a zone the structure lacks
    TIniEntries out;
    dlg.GetIniEntries(out);
    EXPECT_TRUE(out.TAPISTART);
    // The unknown name is not carried along: saving replaces "Nirgendwo" by no zone.
    EXPECT_EQ(out.LastConfig.TarifZoneOnStartup, "");
    // The structure in use stood in for the missing start structure: no zone, nothing stored.
    EXPECT_EQ(live.LastConfig.PhoneProviderOnStartup, "");
    EXPECT_EQ(out.LastConfig.PhoneProviderOnStartup, "");
}

TEST_F(ProgConfigTest, MoneyFieldsRefuseOtherKeys) {
    messages.expect("Nur Ziffern von \"0\" .. \"9\" und \",\" erlaubt!");
    messages.expect("Nur Ziffern von \"0\" .. \"9\" erlaubt!");
    TProgCfgDlg dlg(services);
    dlg.SetIniEntries(live);
    dlg.Tax->clear();
    // Typed key by key, because the refusal works on keys. The x brings the message and is
    // dropped, the rest goes on to "16,5".
    QTest::keyClicks(dlg.Tax, "1x6,5");
    EXPECT_EQ(dlg.Tax->text(), "16,5");
    dlg.WarningUnitEdit->clear();
    // A count of units takes no comma, so "1,2" loses it and becomes 12; hence the second message,
    // which does not name the comma.
    QTest::keyClicks(dlg.WarningUnitEdit, "1,2");
    EXPECT_EQ(dlg.WarningUnitEdit->text(), "12");
}

// ---- warnings ------------------------------------------------------------------------------

TEST(WarningMoney, DecimalAmountsRoundHalvesToEven) {
    struct Case {
        const char* text;
        int base;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"2,125", 100, 212}, {"2.375", 100, 238}, {"0,575", 100, 58}, {"2,5", 100, 250}, {"1,00005", 100, std::nullopt},
        {"9999,9999", 100, 1000000}, {"0,0001", 10000, 1}, {"3", 1, 3}, {"", 100, std::nullopt}, {"1,2,3", 100, std::nullopt},
        {"0,125", 1000, 125}, {"0,0625", 100, 6},
    };
    for (const Case& c : cases) EXPECT_EQ(progcfg::WarningMoneyValue(c.text, c.base), c.value) << c.text;
    // The way back shows four decimals: 250 at a base of 100 is 2,5000.
    EXPECT_EQ(progcfg::WarningMoneyText(250, 100, u','), "2,5000");
}

// Pairs used here, node to event: 2 to 0, 5 to 2, 6 to 3, 7 to 4 and 9 to 12. A change to the
// tree's order has to keep them.
TEST_F(ProgConfigTest, WarningsPageBindsNodesToEvents) {
    live.Warnings[2] = {"", 250, true, false, false};
    live.Warnings[0] = {"/tmp/ding.wav", 0, true, false, false};
    // A value other than 0, so that the 0 found after activating this event is known to be written
    // by the dialog.
    live.Warnings[12] = {"", 5, false, false, false};
    TProgCfgDlg dlg(services);
    dlg.SetIniEntries(live);
    dlg.show();
    EXPECT_EQ(dlg.NodeImage(2), 2);  // active with a file
    EXPECT_EQ(dlg.NodeImage(5), 3);  // active without
    EXPECT_EQ(dlg.NodeImage(6), -1); // inactive
    EXPECT_EQ(dlg.NodeImage(1), 1);

    dlg.SelectEventNode(5);
    EXPECT_EQ(dlg.CurrencyEdit->text(), "2,5000");
    EXPECT_TRUE(dlg.EnableBtn->isChecked());
    for (auto [text, value] : {std::pair{"2,125", 212}, {"2,375", 238}}) {
        // The click counts as entering the field, without which "Zuweisen" takes nothing over;
        // setText alone is not enough.
        QTest::mouseClick(dlg.CurrencyEdit, Qt::LeftButton);
        dlg.CurrencyEdit->setText(text);
        // The value pages have their own "Zuweisen" buttons: index 1 belongs to the money field,
        // index 0 to the units.
        dlg.ApplyBtns[1]->click();
        EXPECT_EQ(dlg.Copy().Warnings[2].Value, value);
    }
    // Deactivating keeps the value; the image goes.
    dlg.DisableBtn->click();
    EXPECT_FALSE(dlg.Copy().Warnings[2].Active);
    EXPECT_EQ(dlg.Copy().Warnings[2].Value, 238);
    EXPECT_EQ(dlg.NodeImage(5), -1);

    dlg.SelectEventNode(13);
    // Two events share this label, so its text has to follow the selected node.
    EXPECT_EQ(dlg.SekEndLabel->text(), "Sekunde(n) vor Ende der Tarifeinheit");
    dlg.SelectEventNode(14);
    EXPECT_EQ(dlg.SekEndLabel->text(), "Sekunde(n) vor Ende der Providereinheit");
    // A group has no event behind it, so there is nothing to switch on and a page of its own is
    // shown.
    dlg.SelectEventNode(4); // a group
    EXPECT_FALSE(dlg.EnableBtn->isEnabled());
    EXPECT_EQ(dlg.WarningsNotebook->currentIndex(), 4);

    // The tariff change always gets its window flag and value 0.
    dlg.SelectEventNode(9);
    dlg.EnableBtn->click();
    EXPECT_TRUE(dlg.Copy().Warnings[12].Active);
    EXPECT_TRUE(dlg.Copy().Warnings[12].WarnWindow);
    EXPECT_EQ(dlg.Copy().Warnings[12].Value, 0);

    // Time: a text that is no time is refused; "01:30:00" stores 5400 seconds.
    dlg.SelectEventNode(7);
    EXPECT_EQ(dlg.TimeEventLabel->text(), "Stunde(n)");
    dlg.TimeEdit->setText("01:30:00");
    dlg.EnableBtn->click();
    // One hour and thirty minutes: 3600 + 1800 seconds.
    EXPECT_EQ(dlg.Copy().Warnings[4].Value, 5400);
    dlg.TimeEdit->setText("1:5:7");
    // Leaving the field fills each part to two digits, so "1:5:7" becomes "01:05:07".
    dlg.TimeEditExit();
    EXPECT_EQ(dlg.TimeEdit->text(), "01:05:07");

    // A sound file chosen for an inactive event shows the image of an active one.
    ModalAnswers::pushFile("/tmp/neu.wav");
    dlg.SelectEventNode(6);
    dlg.WavFileBtn->click();
    EXPECT_EQ(dlg.Copy().Warnings[3].FileName, "/tmp/neu.wav");
    EXPECT_FALSE(dlg.Copy().Warnings[3].Active);
    EXPECT_EQ(dlg.NodeImage(6), 2);
}

TEST_F(ProgConfigTest, WarningValueTypedButNotAssignedIsLost) {
    TProgCfgDlg dlg(services);
    dlg.SetIniEntries(live);
    dlg.SelectEventNode(6);
    dlg.WarningUnitEdit->setText("77");
    // Going to another node drops what was typed; on the way back the field is filled again from
    // the stored value, 0.
    dlg.SelectEventNode(11);
    dlg.SelectEventNode(6);
    EXPECT_EQ(dlg.WarningUnitEdit->text(), "0");
    // "Zuweisen" does nothing before a value field was entered.
    dlg.WarningUnitEdit->setText("77");
    // Here the text is set without a click into the field, so the button has nothing to assign and
    // does not activate the event either.
    dlg.ApplyBtns[0]->click();
    EXPECT_FALSE(dlg.Copy().Warnings[3].Active);
}

// ---- hot key -------------------------------------------------------------------------------

TEST(HotKeyValue, ShortcutAndKeySequenceRoundTrip) {
    // The stored number is the key code plus one bit for each modifier: 0x8000 for Alt, 0x4000 for
    // Ctrl and the code of 'W', 87, add up to 49239. Shift is 0x2000.
    EXPECT_EQ(KeySequenceOfShortcut(49239), QKeySequence("Ctrl+Alt+W"));
    EXPECT_EQ(ShortcutOfKeySequence(QKeySequence("Ctrl+Alt+W")), 49239);
    for (std::uint16_t v : {std::uint16_t(0x2000 | 0x70), std::uint16_t(0x8000 | '7'), std::uint16_t(0x4000 | 0x2E)})
        EXPECT_EQ(ShortcutOfKeySequence(KeySequenceOfShortcut(v)), v);
    // No shortcut is 0 in one direction and an empty sequence in the other.
    EXPECT_EQ(ShortcutOfKeySequence(QKeySequence()), 0);
    EXPECT_TRUE(KeySequenceOfShortcut(0).isEmpty());
}

TEST_F(ProgConfigTest, HotKeyTestWithoutGlobalKeysSaysSoAndStillStores) {
    RecordingHotKey& main = services.mainKey;
    services.makeTestKey = [] {
        auto k = std::make_unique<RecordingHotKey>();
        // Makes the test key refuse its registration, as on a desktop without global keys; the
        // message is then expected in place of a test.
        k->accept = false;
        return std::unique_ptr<IGlobalHotKey>(std::move(k));
    };
    messages.expect("Diese Arbeitsumgebung erlaubt keine systemweiten Tastenkürzel.");
    run([&](TProgCfgDlg& d) {
        d.HotKey->setKeySequence(QKeySequence("Ctrl+Alt+K"));
        d.HotKeyTestBtn->click();
        d.SaveBtn->click();
    });
    EXPECT_EQ(edited.HotKey, 0x4000 | 0x8000 | 'K');
    // The main key was given back with the value the dialog was opened with.
    ASSERT_EQ(main.registered.size(), 2u);
    EXPECT_EQ(main.registered[0], -1);
    EXPECT_EQ(main.registered[1], live.HotKey);
}

TEST_F(ProgConfigTest, TestHotKeyShowsOneTestWindow) {
    RecordingHotKey& main = services.mainKey;
    // A plain pointer to the key the dialog owns, kept so that the test can press it; it is valid
    // only while the dialog keeps that key.
    RecordingHotKey* test = nullptr;
    services.makeTestKey = [&] {
        auto k = std::make_unique<RecordingHotKey>();
        test = k.get();
        return std::unique_ptr<IGlobalHotKey>(std::move(k));
    };
    messages.expect("Klicken Sie auf \"OK\"");
    TProgCfgDlg dlg(services);
    dlg.Restricted = true; // the main window's key is left alone
    dlg.SetIniEntries(live);
    dlg.HotKeyTestBtn->click();
    ASSERT_TRUE(test);
    // Registered once, with the value of the hot key field, which still shows the one from live.
    EXPECT_EQ(test->registered, std::vector<int>{live.HotKey});
    int shown = 0;
    ModalAnswers::push([&](QDialog& d) {
        ++shown;
        EXPECT_EQ(d.objectName(), "HotKeyTestForm");
        // Pressed from inside the open window: a second window must not open, so shown stays at 1.
        test->pressed(); // a second press while the window is open
        return 1;
    });
    test->pressed();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(main.registered.empty());
}

// ---- extended settings ---------------------------------------------------------------------------

TEST_F(ProgConfigTest, ExtendedDefaultsAndCancel) {
    TEXTENDEDCFG block = live.ExtendedCfg;
    EXPECT_EQ(block.MINTPRIORITY, 5); // "Highest" when missing
    // Values that differ from the defaults, so that a reset field can be told from one that is
    // kept.
    block.CrashRecoveryInterval = 300;
    block.USERDEFDATAPATH = "/srv/kalmora";
    block.COM1BaseAddress = 0x2f8;
    {
        TExtendedCfgDlg dlg(services);
        dlg.LoadSettings(block);
        // The box stays unticked when the block brings a folder of its own, and the folder is
        // shown in the field.
        EXPECT_FALSE(dlg.UserDefDataPathChkBox->isChecked());
        EXPECT_EQ(dlg.UserDefDataPathEdit->text(), "/srv/kalmora");
        messages.expect("Standardwerte zurücksetzen", mrYes);
        messages.expect("zurückgesetzt");
        dlg.DefaultClick();
        // Starts as a copy of block, the way a caller would pass it, so the reset fields and the
        // kept ones can be compared in one object.
        TEXTENDEDCFG out = block;
        dlg.StoreSettings(out);
        EXPECT_EQ(out.CrashRecoveryInterval, 10);
        EXPECT_EQ(dlg.CrashBufferInterval->text(), "10 Sekunden");
        for (std::uint8_t p : {out.MINTPRIORITY, out.SYSTIMECHECKPRIORITY, out.COMCHECKPRIORITY, out.RASCHECKPRIORITY})
            EXPECT_EQ(p, 4); // "Higher"
        EXPECT_EQ(out.COMCHECKINT, 500);
        EXPECT_TRUE(out.CrashRecoveryEnabled);
        EXPECT_FALSE(out.DontCheckRatesFiles);
        EXPECT_EQ(out.USERDEFDATAPATH, "/srv/kalmora"); // not reset
        EXPECT_EQ(out.COM1BaseAddress, 0x2f8);
    }
    // Through the configuration: ports changed, then "Abbrechen": the copy keeps its block.
    services.editPorts = [](TEXTENDEDCFG& b) {
        b.COM1BaseAddress = 0x3e8;
        return true;
    };
    // Remembered from live, so the comparison does not depend on which address the settings hold.
    const std::uint16_t before = live.ExtendedCfg.COM1BaseAddress;
    run([&](TProgCfgDlg& d) {
        // Queued while the configuration is already running, directly before the click that opens
        // the inner dialog. The port change goes into the inner dialog's block and has to vanish
        // with its cancel.
        ModalAnswers::push([](QDialog& e) {
            auto& x = static_cast<TExtendedCfgDlg&>(e);
            x.PortsBtn->click();
            x.CancelBtn->click();
            return e.result();
        });
        d.ExtendedBtn->click();
        EXPECT_EQ(d.Copy().ExtendedCfg.COM1BaseAddress, before);
        // The counterpart: applying hands the block to the configuration's copy, and only
        // "Speichern" below passes it on to edited.
        ModalAnswers::push([](QDialog& e) {
            auto& x = static_cast<TExtendedCfgDlg&>(e);
            x.MISlider->setValue(3);
            x.ApplyBtn->click();
            return e.result();
        });
        d.ExtendedBtn->click();
        d.SaveBtn->click();
    });
    TIniEntries reloaded;
    saveAndReload(reloaded);
    EXPECT_EQ(reloaded.ExtendedCfg.MINTERVAL, 3);
}

TEST(DataFolderRule, AbsolutePathsOnly) {
    // Blanks around the path and a slash at its end are removed, and nothing typed means no folder
    // of one's own. The root is refused, also as "//", and "~" is not expanded, so it counts as a
    // relative path.
    struct Case {
        const char* typed;
        bool ok;
        const char* folder;
    } cases[] = {
        {"", true, ""},          {"  ", true, ""},          {" /home/anna/Daten/ ", true, "/home/anna/Daten"},
        {"/srv/k", true, "/srv/k"}, {"/", false, ""},       {"//", false, ""},
        {"Daten/k", false, ""},  {"~/k", false, ""},
    };
    for (const Case& c : cases) {
        QString folder;
        EXPECT_EQ(progcfg::CheckDataFolder(c.typed, folder), c.ok) << c.typed;
        // The folder is looked at only after an accepted input; for a refused one the table
        // promises nothing about it.
        if (c.ok) {
            EXPECT_EQ(folder, c.folder) << c.typed;
        }
    }
}

TEST_F(ProgConfigTest, ExtendedRefusesARelativeDataFolder) {
    TExtendedCfgDlg dlg(services);
    dlg.LoadSettings(live.ExtendedCfg);
    // Unticked, so that the typed folder is the one that counts and gets checked.
    dlg.UserDefDataPathChkBox->setChecked(false);
    dlg.UserDefDataPathEdit->setText("Daten");
    messages.expect("Bitte geben Sie den Ordner als absoluten Pfad an.");
    dlg.ApplyBtn->click();
    // The refusal keeps the dialog from ending with 1, so the same dialog can be corrected and
    // applied below.
    EXPECT_NE(dlg.result(), 1);
    // "Durchsuchen" puts the program's choice into the field.
    services.browsedFolder = QString::fromStdString((dirs.root / "platte" / "Kalmora").string());
    dlg.BrowseBtn->click();
    dlg.ApplyBtn->click();
    EXPECT_EQ(dlg.result(), 1);
    TEXTENDEDCFG out;
    dlg.StoreSettings(out);
    EXPECT_EQ(out.USERDEFDATAPATH, services.browsedFolder.toStdString());
}

// ---- status colours --------------------------------------------------------------------------

TEST(StatusColours, LimitsFollowThePreviewRule) {
    qtApp();
    // 60 is refused beside 75 although it is the smaller: the left limit returns to the loaded 25
    // and the middle one stays. 30 with 50 is taken as typed.
    struct Case {
        int left, middle;
        int wantLeft, wantMiddle;
    } cases[] = {{25, 75, 25, 75}, {60, 75, 25, 75}, {30, 50, 30, 50}};
    for (const Case& c : cases) {
        // A new dialog for each case, so a refused value falls back to the limits loaded here and
        // not to those of the case before.
        TStatusColorSetupDlg dlg;
        dlg.LoadSettings({25, 75, 255, 65535, 32768, 0});
        dlg.Edit1->setText(QString::number(c.left));
        dlg.Edit2->setText(QString::number(c.middle));
        dlg.ValueExit();
        EXPECT_EQ(dlg.Edit1->text().toInt(), c.wantLeft);
        EXPECT_EQ(dlg.Edit2->text().toInt(), c.wantMiddle);
    }
}

TEST(StatusColours, ColoursAndCancel) {
    qtApp();
    // Stored colours keep red in the lowest byte, then green, then blue: 255 is pure red, and
    // green 128 is 128 * 256 = 32768.
    EXPECT_EQ(ColorOfStored(255), QColor(Qt::red));
    EXPECT_EQ(StoredOfColor(QColor(0, 128, 0)), 32768);
    const TStatusColors caller{25, 75, 255, 65535, 32768, 0};
    TStatusColors block = caller;
    TStatusColorSetupDlg dlg;
    // Takes the place of the colour dialog, so the test runs without a user; it returns the same
    // colour whatever it is given.
    dlg.ChooseColor = [](const QColor&, QWidget*) { return QColor(0x12, 0x34, 0x56); };
    dlg.LoadSettings(block);
    EXPECT_EQ(dlg.ShowStatusMeter->BarColorLeft(), QColor(Qt::red));
    // Selecting the last entry asks ChooseColor at once. Its 0x12, 0x34, 0x56 come out as
    // 0x563412, since the byte order is reversed, and the preview bar follows without
    // "Übernehmen".
    dlg.CB1->setCurrentIndex(dlg.CB1->count() - 1); // "Andere..."
    EXPECT_EQ(dlg.Values().ColorLeft, 0x563412);
    EXPECT_EQ(dlg.ShowStatusMeter->BarColorLeft(), QColor(0x12, 0x34, 0x56));
    dlg.CancelBtn->click();
    EXPECT_EQ(block.ColorLeft, caller.ColorLeft); // StoreSettings only after OK

    // Through the configuration: "Übernehmen" marks the colours changed.
    ModalAnswers::push([](QDialog& d) {
        auto& c = static_cast<TStatusColorSetupDlg&>(d);
        c.SelectColor(c.CB3, 0xFF0000);
        c.ApplyBtn->click();
        return d.result();
    });
    // This test has no fixture, so it builds its own services; the messages are declared first
    // because the services refer to them.
    ScriptedMessages none;
    FakeProgramConfigServices bare(none);
    TProgCfgDlg cfg(bare);
    TIniEntries ini;
    ini.StatusColors = caller;
    cfg.SetIniEntries(ini);
    cfg.show();
    cfg.MeterColorSetupBtn->click();
    // The flag tells that colours were applied; the new value itself lies in the copy, not in ini.
    EXPECT_TRUE(cfg.ColorsChanged);
    EXPECT_EQ(cfg.Copy().StatusColors.ColorRight, 0xFF0000);
}

} // namespace
} // namespace kalmora::test
