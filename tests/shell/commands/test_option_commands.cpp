// The tariff option switches of the main window and the configuration commands, driven through
// the real window's actions: the cross rules of CityPlus, CityWeekend and the instant discount,
// "Provider verwenden" with its choice, channel bundling during a connection, the refusal of a
// missing right, the program configuration saved while a connection is metered, the check and
// rebuild of the stored connections, a failed tariff reload, the CityPlus account shared by all
// users or kept per user, and the budget, category and connection-defaults commands.

#include "components/TTrayIcon95.h"
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>

#include "shell/road/RoadFixture.h"
#include "components/TCheckBoxGrid.h"
#include "dialogs/ModalRun.h"
#include "dialogs/TBudgetCfgDlg.h"
#include "dialogs/TReBuildDataDlg.h"
#include "dialogs/TSonderTarifeDlg.h"
#include "dialogs/TSelectRFDlg.h"
#include "engine/TProviderClass.h"
#include "settings/SettingsIO.h"
#include "settings/TTheRegIniFile.h"
#include "shell/commands/MonthView.h"
#include "shell/commands/ExitSequence.h"
#include "shell/commands/OptionCommands.h"

using namespace kalmora;

namespace {

// Two zones, "Test" and "Fern", both at 6 cents a minute around the clock.
const char* kTwoZones = R"([OPTIONS]
Activate10plus=NO

[COMMON]
FILENAME=Zonentest
VERSION=1.0
FILEDATE=01.01.2026

[REGIONENINDEX]
1=&Test,TEST
2=&Fern,FERN

[ConnectPrice]
TEST=0
FERN=0

[TESTWERKTAG]
1=23456|0.06/0/0/00:00-23:59/60/0/0101-3112,Tag
[TESTSASO]
1=178|0.06/0/0/00:00-23:59/60/0/0101-3112,Wochenende
[FERNWERKTAG]
1=23456|0.06/0/0/00:00-23:59/60/0/0101-3112,Tag
[FERNSASO]
1=178|0.06/0/0/00:00-23:59/60/0/0101-3112,Wochenende
)";

// Two providers with an hour of free time each.
const char* kProviders = R"([PROVIDER]
P1=Flat_Plus,FLAT
P2=Zweit_Netz,ZWEIT

[FLAT]
FREISTUNDEN=3600
GRUNDBETRAG=1483
[FLATWERKTAG]
1=00:00-23:59/60/0.029
[FLATSASO]
1=00:00-23:59/60/0.029

[ZWEIT]
FREISTUNDEN=3600
GRUNDBETRAG=900
[ZWEITWERKTAG]
1=00:00-23:59/60/0.019
[ZWEITSASO]
1=00:00-23:59/60/0.019
)";

constexpr const char* kRefused = "Sie verfügen nicht über die erforderlichen Rechte";

class OptionCommandsTest : public ConnectionRoadTest {
protected:
    OptionCommandsTest() { std::ofstream(programDir / "Rates.tst") << kTwoZones; }
    ~OptionCommandsTest() override { ModalAnswers::clear(); }

    ActionRegistry& actions() { return shell->Main().Actions(); }
    QAction* action(const char* name) { return actions().action(name); }
    bool on(const char* name) { return action(name)->isChecked(); }
    void check(const char* name, bool value) { action(name)->setChecked(value); }
    // Every right of Anna but `refused` (none refused when it is negative).
    void refuseOnly(int refused) {
        TUserRights rights;
        rights.fill(1);
        if (refused >= 0) rights[static_cast<std::size_t>(refused)] = 0;
        ASSERT_TRUE(shell->Engine().UpdateUserRecord("Anna", "", 0, rights));
    }
    // Queues an answer for a window that must not open; `pending()` tells that it stayed unused.
    void forbidWindow() {
        ModalAnswers::push([](QDialog& d) {
            ADD_FAILURE() << "a window opened: " << d.objectName().toStdString();
            return static_cast<int>(QDialog::Rejected);
        });
    }
    bool pending() { return !ModalAnswers::clear(); }
    // The settings saved to a file through the program configuration, the dialog then cancelled.
    QString saveSettingsToFile() {
        const QString file = QString::fromStdString((dirs.root / "einstellungen.ini").string());
        ModalAnswers::pushFile(file);
        ModalAnswers::push([](QDialog& d) {
            d.findChild<QToolButton*>("SaveToIniBtn")->click();
            d.reject();
            return d.result();
        });
        EXPECT_TRUE(actions().trigger("ProgrammKonfiguration1"));
        return file;
    }
    // The answers of the program configuration that load the settings of `file`.
    void answerLoadFrom(const QString& file) {
        ModalAnswers::pushFile(file);
        ModalAnswers::push([](QDialog& d) {
            d.findChild<QToolButton*>("LoadFromIniBtn")->click();
            return d.result();
        });
    }
    // A minute of Anna's on 16 March 2026 in zone "Test" of the structure in use.
    ConnectionValues marchMinute() {
        ConnectionValues v;
        v.userName = "Anna";
        v.date = "16032026";
        v.start = 36000;
        v.end = 36060;
        v.zoneName = "Test";
        v.tariffName = shell->Engine().CurrentFileName;
        return v;
    }
    // A run over the fixture's start, with the provider file in the data folder.
    void startWithProviders() {
        fs::create_directories(dirs.data / "Kalmora");
        std::ofstream(dirs.data / "Kalmora" / "Provider.ini") << kProviders;
        start();
    }
};

} // namespace

TEST_F(OptionCommandsTest, CityPlusNeedsItsZoneAndStructureSelectedAndEndsTheInstantDiscount) {
    start();
    TIniEntries& ini = shell->Ini();
    TCalcFileIO& e = shell->Engine();
    ASSERT_EQ(e.CurrentZoneNameStripped, "Test");
    const std::string file = e.CurrentFileName;
    ASSERT_FALSE(file.empty());

    // No zone configured: the message and the special tariffs on their CityPlus page; cancelled,
    // the option stays off.
    messages.expect("Es ist keine Tarifzone für den CityPlus Tarif festgelegt.");
    int page = -1;
    ModalAnswers::push([&page](QDialog& d) {
        EXPECT_EQ(d.objectName(), "TSonderTarifeDlg");
        d.show();
        page = static_cast<TSonderTarifeDlg&>(d).SonderTarifeCfg->currentIndex();
        d.reject();
        return d.result();
    });
    ASSERT_TRUE(actions().trigger("CityPlusTarifverwenden1"));
    EXPECT_EQ(page, 2);
    EXPECT_FALSE(on("CityPlusTarifverwenden1"));
    EXPECT_FALSE(ini.CityPlus.ACTIVE);
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(ModalAnswers::empty());

    // Sofortrabatt on: it is stored.
    ASSERT_TRUE(actions().trigger("Sofortrabattverwenden1"));
    EXPECT_TRUE(on("Sofortrabattverwenden1"));
    EXPECT_TRUE(ini.SRACTIVE);

    // Another zone than the selected one: off, without a message; the instant discount stays.
    ini.CityPlus.Zone = "Fern";
    ini.CityPlus.PhoneProviderFileName = file;
    ASSERT_TRUE(actions().trigger("CityPlusTarifverwenden1"));
    EXPECT_FALSE(on("CityPlusTarifverwenden1"));
    EXPECT_FALSE(ini.CityPlus.ACTIVE);
    EXPECT_TRUE(ini.SRACTIVE);

    // The selected zone and structure: on, and the instant discount goes off.
    ini.CityPlus.Zone = "Test";
    ASSERT_TRUE(actions().trigger("CityPlusTarifverwenden1"));
    EXPECT_TRUE(on("CityPlusTarifverwenden1"));
    EXPECT_TRUE(ini.CityPlus.ACTIVE);
    EXPECT_FALSE(on("Sofortrabattverwenden1"));
    EXPECT_FALSE(ini.SRACTIVE);

    // CityWeekend on the same rule.
    ini.CityWeekend.Zone = "Test";
    ini.CityWeekend.PhoneProviderFileName = file;
    ASSERT_TRUE(actions().trigger("CityWeekendTarifverwenden1"));
    EXPECT_TRUE(on("CityWeekendTarifverwenden1"));
    EXPECT_TRUE(ini.CityWeekend.ACTIVE);

    // The instant discount switches both off again.
    ASSERT_TRUE(actions().trigger("Sofortrabattverwenden1"));
    EXPECT_TRUE(ini.SRACTIVE);
    EXPECT_FALSE(on("CityPlusTarifverwenden1"));
    EXPECT_FALSE(on("CityWeekendTarifverwenden1"));
    EXPECT_FALSE(ini.CityPlus.ACTIVE);
    EXPECT_FALSE(ini.CityWeekend.ACTIVE);

    // Switching off needs no zone at all.
    ASSERT_TRUE(actions().trigger("Sofortrabattverwenden1"));
    EXPECT_FALSE(ini.SRACTIVE);
    EXPECT_TRUE(messages.done());
}

TEST_F(OptionCommandsTest, UsingAProviderTakesTheOnlyEntryOrAsksAmongSeveral) {
    startWithProviders();
    TProviderClass* providers = shell->Engine().Providers;
    ASSERT_NE(providers, nullptr);
    QToolButton* p = shell->Main().MBtn1;

    // No entry: the notice and the provider configuration; still none, the option stays off.
    messages.expect("Es ist kein Provider festgelegt, bitte legen Sie einen fest.");
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "TProviderCfgDlg");
        d.reject();
        return d.result();
    });
    ASSERT_TRUE(actions().trigger("Providerverwenden1"));
    EXPECT_FALSE(on("Providerverwenden1"));
    EXPECT_FALSE(p->isEnabled());
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(ModalAnswers::empty());

    // One entry: taken without a question; "P" may be pressed.
    providers->AddUserProvider("Anna", "Flat Plus");
    ASSERT_TRUE(actions().trigger("Providerverwenden1"));
    EXPECT_TRUE(on("Providerverwenden1"));
    ASSERT_NE(providers->CurrentEntry, nullptr);
    EXPECT_EQ(providers->CurrentEntry->ProviderIndex, providers->IndexOfProvider("Flat Plus"));
    EXPECT_TRUE(p->isEnabled());
    p->setChecked(true);

    // Off: no provider current, "P" disabled and released.
    ASSERT_TRUE(actions().trigger("Providerverwenden1"));
    EXPECT_FALSE(on("Providerverwenden1"));
    EXPECT_EQ(providers->CurrentEntry, nullptr);
    EXPECT_FALSE(p->isEnabled());
    EXPECT_FALSE(p->isChecked());

    // Two entries: the choice; cancelled, the option stays off.
    providers->AddUserProvider("Anna", "Zweit Netz");
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "TProviderActivateDlg");
        EXPECT_EQ(d.findChild<QTreeWidget*>("LV")->topLevelItemCount(), 2);
        d.findChild<QPushButton*>("CancelBtn")->click();
        return d.result();
    });
    ASSERT_TRUE(actions().trigger("Providerverwenden1"));
    EXPECT_FALSE(on("Providerverwenden1"));
    EXPECT_EQ(providers->CurrentEntry, nullptr);
    EXPECT_FALSE(p->isEnabled());

    // The second one chosen.
    ModalAnswers::push([](QDialog& d) {
        auto* list = d.findChild<QTreeWidget*>("LV");
        list->topLevelItem(0)->setSelected(false);
        list->topLevelItem(1)->setSelected(true);
        d.findChild<QPushButton*>("OKBtn")->click();
        return d.result();
    });
    ASSERT_TRUE(actions().trigger("Providerverwenden1"));
    EXPECT_TRUE(on("Providerverwenden1"));
    ASSERT_NE(providers->CurrentEntry, nullptr);
    EXPECT_EQ(providers->CurrentEntry->ProviderIndex, providers->IndexOfProvider("Zweit Netz"));
    EXPECT_TRUE(p->isEnabled());
    EXPECT_TRUE(ModalAnswers::empty());
}

TEST_F(OptionCommandsTest, ARefusedRightKeepsEveryCheckMark) {
    start();
    TCalcFileIO& e = shell->Engine();
    TIniEntries& ini = shell->Ini();
    ASSERT_TRUE(e.UpdateUserRecord("Anna", "", 0, TUserRights{}));
    const char* options[] = {"gesetzlicherFeiertag1", "CityPlusTarifverwenden1", "CityWeekendTarifverwenden1",
                             "Sofortrabattverwenden1", "Providerverwenden1", "ISDNDoubleMenuItem1"};
    for (bool before : {false, true}) {
        for (const char* name : options) {
            SCOPED_TRACE(name);
            check(name, before);
            const bool sr = ini.SRACTIVE, isdn = ini.ISDNDouble, cp = ini.CityPlus.ACTIVE, cw = ini.CityWeekend.ACTIVE;
            messages.expect(kRefused);
            ASSERT_TRUE(actions().trigger(name));
            EXPECT_EQ(on(name), before);
            EXPECT_EQ(ini.SRACTIVE, sr);
            EXPECT_EQ(ini.ISDNDouble, isdn);
            EXPECT_EQ(ini.CityPlus.ACTIVE, cp);
            EXPECT_EQ(ini.CityWeekend.ACTIVE, cw);
            EXPECT_TRUE(messages.done());
        }
    }
}

TEST_F(OptionCommandsTest, ChannelBundlingDuringAConnectionKeepsItsSegments) {
    start();
    TIniEntries& ini = shell->Ini();
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    ASSERT_TRUE(shell->Main().State.Metering);
    // Bundled from the start (the connection defaults set the options at the start).
    check("ISDNDoubleMenuItem1", true);
    ini.ISDNDouble = true;
    const std::int32_t start = running().StartSecond;
    run(30);
    // Bundled from the start: off makes one segment from the start to now.
    ASSERT_TRUE(actions().trigger("ISDNDoubleMenuItem1"));
    EXPECT_FALSE(on("ISDNDoubleMenuItem1"));
    EXPECT_FALSE(ini.ISDNDouble);
    ASSERT_EQ(running().Segments.size(), 1u);
    EXPECT_EQ(running().Segments[0].Start, start);
    EXPECT_EQ(running().Segments[0].End, 10 * 3600 + 30);
    run(10);
    // On again: a new open segment.
    ASSERT_TRUE(actions().trigger("ISDNDoubleMenuItem1"));
    EXPECT_TRUE(ini.ISDNDouble);
    ASSERT_EQ(running().Segments.size(), 2u);
    EXPECT_EQ(running().Segments[1].Start, 10 * 3600 + 40);
    EXPECT_EQ(running().Segments[1].End, 0);
    hub.OnDisconnect();
}

TEST_F(OptionCommandsTest, TheProgramConfigurationSavedWhileMeteringWaitsForARestart) {
    start();
    TIniEntries& ini = shell->Ini();
    const std::uint32_t interval = shell->RateTimer().GetInterval();
    ASSERT_EQ(interval, 1000u);
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    ASSERT_TRUE(shell->Main().State.Metering);
    // A metering interval waiting to be applied, and the CAPI log switched on in the dialog.
    ini.ExtendedCfg.MINTERVAL = 3;
    // The disconnect-before-the-unit's-end icon switched on for the connection being metered.
    ini.DialUp.AutoDisconnectTrayIconEnabled = true;
    auto* unitEndIcon = shell->Main().findChild<TTrayIcon95*>("DiscTimeTrayIcon");
    ASSERT_NE(unitEndIcon, nullptr);
    actions().action("AutoDisconnectEndUnit1")->setEnabled(true); // as for a unit-based connection
    auto save = [](bool capiLog, bool extendedEnabled) {
        return [=](QDialog& d) {
            EXPECT_EQ(d.objectName(), "ProgCfgDlg");
            EXPECT_EQ(d.findChild<QToolButton*>("ExtendedBtn")->isEnabled(), extendedEnabled);
            d.findChild<QCheckBox*>("LogCAPIActions")->setChecked(capiLog);
            d.findChild<QToolButton*>("SaveBtn")->click();
            return d.result();
        };
    };
    ModalAnswers::push(save(true, false));
    messages.expect("Die Programmkonfiguration wurde gespeichert. Die Intervalle und Prioritäten werden erst nach "
                    "einem Neustart wirksam, da eine Gebührenerfassung läuft.");
    ASSERT_TRUE(actions().trigger("ProgrammKonfiguration1"));
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(shell->RateTimer().GetInterval(), interval) << "the old interval stays while metering";
    EXPECT_TRUE(ini.LOGCAPI);
    EXPECT_TRUE(hub.capiLog) << "the log switches are applied anyway";
    EXPECT_FALSE(hub.rasLog);
    EXPECT_TRUE(unitEndIcon->GetActive()) << "the disconnect icons follow their switches while metering";

    // After the connection the next save applies the interval.
    run(5);
    hub.OnDisconnect();
    ASSERT_FALSE(shell->Main().State.Metering);
    ModalAnswers::push(save(false, true));
    ASSERT_TRUE(actions().trigger("ProgrammKonfiguration1"));
    EXPECT_EQ(shell->RateTimer().GetInterval(), 3000u);
    EXPECT_FALSE(hub.capiLog);
    EXPECT_EQ(shell->Main().windowTitle(), "Kalmora 3.75 [Anna]") << "the caption keeps the user";
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(ModalAnswers::empty());
}

namespace {

// A change of the data folder in the program configuration.
struct FolderChoice {
    const char* name;
    const char* button; // of the question what to do with the data
    int refusedRight;   // -1: none
    bool ended, moved;
    std::vector<const char*> messages;
};
void PrintTo(const FolderChoice& c, std::ostream* out) { *out << c.name; }

} // namespace

class DataFolderChoiceTest : public OptionCommandsTest, public ::testing::WithParamInterface<FolderChoice> {};

// The data (the user list among them) live in "daten", the folder the start took. A folder that
// differs only in letter case is another folder: the data move there. "&Nichts" keeps the old
// folder in use until the program has ended (a connection stored on the way out goes there); an
// end that is refused leaves it in use, and the new one is not taken.
TEST_P(DataFolderChoiceTest, AnotherFolderIsTakenOnlyWhereTheDataAre) {
    const FolderChoice& c = GetParam();
    SCOPED_TRACE(c.name);
    start();
    TIniEntries& ini = shell->Ini();
    const fs::path old = dirs.root / "daten", chosen = dirs.root / "Daten";
    fs::copy(shell->Engine().GetDataPath(), old, fs::copy_options::recursive);
    ini.ExtendedCfg.USERDEFDATAPATH = old.string();
    THelpToolsClass::HoldDataFolder(old.string());
    shell->Engine().InvalidateCaches();
    refuseOnly(c.refusedRight);

    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "ProgCfgDlg");
        d.findChild<QToolButton*>("ExtendedBtn")->click();
        d.findChild<QToolButton*>("SaveBtn")->click();
        return d.result();
    });
    ModalAnswers::push([&](QDialog& d) {
        d.findChild<QCheckBox*>("UserDefDataPathChkBox")->setChecked(false);
        d.findChild<QLineEdit*>("UserDefDataPathEdit")->setText(QString::fromStdString(chosen.string()));
        return 1;
    });
    ModalAnswers::push([&](QDialog& d) {
        EXPECT_EQ(d.objectName(), "UserDefDataPathChangeDlg");
        if (c.ended) {
            // A connection comes while the question is open: the end of the program stores it on
            // the way out.
            at(2026, 3, 16, 10, 0, 0);
            hub.OnConnect(source::RAS);
            run(20);
        }
        d.findChild<QPushButton*>(c.button)->click();
        return d.result();
    });
    for (const char* m : c.messages) messages.expect(m);
    if (c.ended) messages.expect("Gebührenberechnung läuft. Möchten Sie Kalmora wirklich beenden?", mrYes);
    ASSERT_TRUE(actions().trigger("ProgrammKonfiguration1"));
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(ModalAnswers::empty()) << "the question of the data folder was not asked";
    EXPECT_EQ(shell->Exit().Ended(), c.ended);
    const bool taken = c.moved || c.ended;
    EXPECT_EQ(ini.ExtendedCfg.USERDEFDATAPATH, (taken ? chosen : old).string());
    EXPECT_EQ(fs::exists(chosen / "KM-User.dat"), c.moved);
    EXPECT_EQ(fs::exists(old / "KM-User.dat"), !c.moved);
    EXPECT_EQ(fs::path(shell->Engine().GetDataPath()), (c.moved ? chosen : old) / "");
    if (c.ended) {
        // The connection in the folder in use when it ended, and in no other.
        EXPECT_FALSE(shell->Main().State.Metering);
        std::error_code ec;
        EXPECT_EQ(fs::file_size(old / "C032026.dat", ec), ConnectionRecordSize) << ec.message();
        EXPECT_FALSE(fs::exists(chosen / "C032026.dat"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, DataFolderChoiceTest,
    ::testing::Values(
        FolderChoice{"a folder differing in letter case", "MoveBtn", -1, false, true,
                     {"Es wird empfohlen Kalmora zu beenden"}},
        FolderChoice{"nothing, the end refused", "NothingBtn", 0, false, false,
                     {"Kalmora muss beendet und neu gestartet werden",
                      "Sie verfügen nicht über die erforderlichen Rechte",
                      "Kalmora wurde nicht beendet. Der bisherige Datenordner wird weiter verwendet."}},
        FolderChoice{"nothing, the program ends", "NothingBtn", -1, true, false,
                     {"Kalmora muss beendet und neu gestartet werden"}}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(OptionCommandsTest, UserManagementTakesTheLogOnOptionsHoweverItCloses) {
    start();
    TIniEntries& ini = shell->Ini();
    ini.RECALLOPT2 = false;
    ini.SetWinUserOnStartup = true;
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "UserManagementDlg");
        EXPECT_FALSE(d.findChild<QCheckBox*>("RecallUserChkBox")->isChecked());
        EXPECT_TRUE(d.findChild<QCheckBox*>("WinUserChkBox")->isChecked());
        d.findChild<QCheckBox*>("RecallUserChkBox")->setChecked(true);
        d.findChild<QCheckBox*>("WinUserChkBox")->setChecked(false);
        d.reject(); // the title bar's close
        return d.result();
    });
    ASSERT_TRUE(actions().trigger("Benutzerverwaltung1"));
    EXPECT_TRUE(ini.RECALLOPT2);
    EXPECT_FALSE(ini.SetWinUserOnStartup);
    EXPECT_TRUE(ModalAnswers::empty());
}

TEST_F(OptionCommandsTest, TheToolsThatAreMissingSaySo) {
    start();
    // The tariff editor is started from the program folder when it is there.
    const std::size_t before = messages.shown.size();
    messages.expect("Der Kalmora - Editor konnte nicht geöffnet werden.");
    ASSERT_TRUE(actions().trigger("Gebhreneditorstarten1"));
    ASSERT_EQ(messages.shown.size(), before + 1);
    EXPECT_NE(messages.shown[before].caption.find("Fehler beim Ausführen von "), std::string::npos);
    EXPECT_NE(messages.shown[before].text.find("\"KM_REdit\""), std::string::npos);
    EXPECT_TRUE(launcher.started.empty());
    std::ofstream(programDir / "KM_REdit") << "#!/bin/sh\n";
    ASSERT_TRUE(actions().trigger("Gebhreneditorstarten1"));
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0], (programDir / "KM_REdit").string());
    EXPECT_TRUE(shell->Main().MainPanel->isEnabled());
    EXPECT_TRUE(messages.done());
}

TEST_F(OptionCommandsTest, SettingsLoadedFromAFileCloseThroughTheCloseQuery) {
    start();
    TCalcFileIO& e = shell->Engine();
    TTrayIcon95* icon = shell->TrayIcons().KalmoraTrayicon();
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(icon->GetActive());
    const QString file = saveSettingsToFile();
    ASSERT_TRUE(fs::exists(file.toStdString()));

    // A user who may not end the program loads them: the restart is refused by the close query,
    // and the program stays reachable in the tray.
    TUserRights rights{};
    rights[11] = 1;
    ASSERT_TRUE(e.UpdateUserRecord("Anna", "", 0, rights));
    answerLoadFrom(file);
    messages.expect("ÜBERSCHREIBEN", mrYes);
    messages.expect("Kalmora muss neu gestartet werden.");
    messages.expect("Sie verfügen nicht über die erforderlichen Rechte");
    ASSERT_TRUE(actions().trigger("ProgrammKonfiguration1"));
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(icon->GetActive());
    EXPECT_FALSE(shell->Exit().Ended());
}

// With the right to end, the restart after "Laden..." ends the program while its window is
// shown: the event loop returns at once with 0.
TEST_F(OptionCommandsTest, SettingsLoadedFromAFileEndTheProgram) {
    start();
    const QString file = saveSettingsToFile();
    shell->Main().show();
    answerLoadFrom(file);
    messages.expect("ÜBERSCHREIBEN", mrYes);
    messages.expect("Kalmora muss neu gestartet werden.");
    QTimer::singleShot(0, &shell->Main(), [this] { actions().trigger("ProgrammKonfiguration1"); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0) << "the program did not end";
    guard.stop();
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(shell->Exit().Ended());
}

TEST_F(OptionCommandsTest, TheRebuildRunsWithRoutingAndMonitoringHeldAndShowsTheResult) {
    start(false);
    TCalcFileIO& e = shell->Engine();
    TMain& main = shell->Main();
    // A March connection stored in the April file: the rebuild puts it into its period.
    TConnectionRecord r = BuildConnectionRecord(marchMinute());
    Conn(r).SetSerial(1);
    std::ofstream(dirs.data / "Kalmora" / "C042026.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
    e.ShownPeriod = 3;
    e.ShownYear = 2026;
    shell->Month().SyncYearBox();
    shell->Month().LoadMonthView(false);
    ASSERT_TRUE(main.Connections->IsEmptyGrid());

    // Without right 12 nothing opens.
    refuseOnly(12);
    forbidWindow();
    messages.expect(kRefused);
    ASSERT_TRUE(actions().trigger("Datenbestandneuaufbauen1"));
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(pending());
    EXPECT_TRUE(fs::exists(dirs.data / "Kalmora" / "C042026.dat"));

    // With it: the request, the question, the run.
    refuseOnly(-1);
    ASSERT_TRUE(main.State.LCRAllowed);
    ASSERT_TRUE(main.State.MonitoringResumed);
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "TRebuildDataRequestDlg");
        d.findChild<QRadioButton*>("CheckOption0")->setChecked(true);
        d.findChild<QPushButton*>("OKBtn")->click();
        return d.result();
    });
    messages.expect("Möchten Sie wirklich den Verbindungsbestand überprüfen und neu aufbauen lassen?", mrYes);
    bool routingDuring = true, monitoringDuring = true, housekeepingDuring = true, busyDuring = false,
         budgetDuring = true;
    ModalAnswers::push([&](QDialog& d) {
        auto& progress = dynamic_cast<TReBuildDataDlg&>(d);
        routingDuring = main.State.LCRAllowed;
        budgetDuring = action("BudgetCfg")->isEnabled();
        monitoringDuring = main.State.MonitoringResumed;
        housekeepingDuring = shell->HouseKeepingTimer().GetEnabled();
        busyDuring = main.Busy();
        progress.ShowTimerTimer();
        return d.result();
    });
    ASSERT_TRUE(actions().trigger("Datenbestandneuaufbauen1"));
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_TRUE(messages.done());
    EXPECT_FALSE(routingDuring);
    EXPECT_FALSE(monitoringDuring);
    EXPECT_FALSE(housekeepingDuring);
    EXPECT_TRUE(busyDuring);
    EXPECT_FALSE(budgetDuring) << "no budget change while monitoring is suspended";
    EXPECT_TRUE(action("BudgetCfg")->isEnabled());
    EXPECT_TRUE(main.State.LCRAllowed);
    EXPECT_TRUE(main.State.MonitoringResumed);
    EXPECT_TRUE(shell->HouseKeepingTimer().GetEnabled());
    EXPECT_FALSE(main.Busy());
    // The connection is in March now, and the month view shows it.
    EXPECT_FALSE(fs::exists(dirs.data / "Kalmora" / "C042026.dat"));
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(Conn(stored()[0]).Date(), "16032026");
    EXPECT_FALSE(main.Connections->IsEmptyGrid());
    EXPECT_EQ(main.Connections->RowCount(), 2);

    // A changed entry that moved into another period runs the same rebuild, in its window.
    std::ofstream(dirs.data / "Kalmora" / "C052026.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
    int progressWindows = 0;
    ModalAnswers::push([&](QDialog& d) {
        ++progressWindows;
        dynamic_cast<TReBuildDataDlg&>(d).ShowTimerTimer();
        return d.result();
    });
    ASSERT_TRUE(e.RunDataRebuild);
    e.RunDataRebuild(0);
    EXPECT_EQ(progressWindows, 1);
    EXPECT_FALSE(fs::exists(dirs.data / "Kalmora" / "C052026.dat"));
}

namespace {

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A failed reload of the tariff structures: what the new choice holds.
struct FailedReload {
    const char* name;
    bool keepGoodFile;    // the structure in use stays chosen beside the broken one
    bool brokenGoesAway;  // the broken file is deleted before the choice is confirmed
    bool loadReported;    // the reader reports the broken file when it is loaded
};

} // namespace

class FailedReloadTest : public OptionCommandsTest, public ::testing::WithParamInterface<FailedReload> {};

TEST_P(FailedReloadTest, KeepsTheTariffsInUseAndEveryStoredFile) {
    const FailedReload& c = GetParam();
    SCOPED_TRACE(c.name);
        start();
        TCalcFileIO& e = shell->Engine();
        TIniEntries& ini = shell->Ini();
        TMain& main = shell->Main();
        const fs::path data = dirs.data / "Kalmora";
        const std::vector<std::string> chosenBefore = ini.PhoneFiles;
        ASSERT_EQ(chosenBefore.size(), 1u);
        const std::string fileBefore = e.CurrentFileName;
        ASSERT_EQ(e.CurrentZoneNameStripped, "Test");
        // A stored connection and the connection defaults: neither may change.
        TPeriodCounts counts{};
        TPeriodSums sums{};
        ASSERT_TRUE(e.AddEntry(marchMinute(), counts, sums));
        std::map<fs::path, std::string> storedBefore;
        for (const auto& f : fs::directory_iterator(data))
            if (f.is_regular_file()) storedBefore[f.path()] = bytesOf(f.path());
        ASSERT_TRUE(storedBefore.count(periodFile()));
        std::ofstream(data / "Phone.brk", std::ios::binary) << std::string(300, '\x5a');

        ModalAnswers::push([&](QDialog& d) {
            auto& dlg = dynamic_cast<TSelectRFDlg&>(d);
            const auto broken = dlg.SrcList->findItems(kUnknownTariffFileTitle, Qt::MatchExactly);
            EXPECT_EQ(broken.size(), 1);
            if (broken.size() != 1) return static_cast<int>(QDialog::Rejected);
            broken.front()->setSelected(true);
            dlg.IncludeBtnClick();
            if (!c.keepGoodFile) {
                dlg.DstList->clearSelection();
                dlg.DstList->item(0)->setSelected(true);
                dlg.ExcludeBtnClick();
            }
            if (c.brokenGoesAway) fs::remove(data / "Phone.brk");
            dlg.OKBtn->click();
            return d.result();
        });
        // The broken file's header is reported when the choice lists it, and again when it is loaded.
        messages.expect("Fehler beim Lesen der Tarifinformationen!");
        if (c.loadReported) messages.expect("Fehler beim Lesen der Tarifinformationen!");
        messages.expect("Beim Einlesen der Tarife ist ein Fehler aufgetreten!");
        ASSERT_TRUE(actions().trigger("Gebhrendateizuweisen1"));
        EXPECT_TRUE(ModalAnswers::empty());
        EXPECT_TRUE(messages.done());
        EXPECT_FALSE(shell->Exit().Ended()) << "the program goes on";
        EXPECT_EQ(messages.shown.back().kind, mkFehler);

        // The structure in use stays loaded and chosen, in the settings as well.
        EXPECT_EQ(ini.PhoneFiles, chosenBefore);
        TIniEntries saved;
        ASSERT_TRUE(settings::LoadSettings(saved, *shell->SettingsEnv().Registry, "", shell->SettingsEnv()));
        EXPECT_EQ(saved.PhoneFiles, chosenBefore);
        EXPECT_EQ(e.Structures.size(), 1u);
        EXPECT_EQ(e.CurrentFileName, fileBefore);
        EXPECT_EQ(e.CurrentZoneNameStripped, "Test");
        EXPECT_NE(e.CurrentTables, nullptr);
        EXPECT_NE(main.CostTextLabel->text(), QStringLiteral("!ERROR!"));
        // With tariffs to charge by, monitoring and the housekeeping run again.
        EXPECT_TRUE(main.State.MonitoringResumed);
        EXPECT_TRUE(shell->HouseKeepingTimer().GetEnabled());
        // Nothing stored changed.
        for (const auto& [path, bytes] : storedBefore) EXPECT_EQ(bytesOf(path), bytes) << path;
}

INSTANTIATE_TEST_SUITE_P(Choices, FailedReloadTest,
                         ::testing::Values(FailedReload{"only a broken file", false, false, true},
                                           FailedReload{"a broken file beside the good one", true, false, true},
                                           FailedReload{"a file that is gone", false, true, false}),
                         [](const auto& info) { return std::to_string(info.index); });

namespace {

class CityPlusAccountTest : public OptionCommandsTest {
protected:
    // `defaults`: the fixture's defaults entry for dial-up connections (it sets the options).
    void threeUsers(bool defaults = true) {
        start(defaults);
        addBertAndCora();
    }
};

} // namespace

// "für alle Nutzer ein CityPlus - Konto verwenden" switched on: every period of the year starts
// from the smallest balance of any user (none stored counts as the whole allowance).
TEST_F(CityPlusAccountTest, OneAccountForAllStartsFromTheSmallestBalance) {
    struct Case {
        const char* name;
        bool before, after;
        std::int32_t allowance;
        CityPlusBalances march, marchAfter;
    };
    const Case cases[] = {
        {"switched on", false, true, 6000, {3000, -1, 5000}, {3000, 3000, 3000}},
        {"switched on, allowance below every balance", false, true, 2000, {3000, -1, 5000}, {2000, 2000, 2000}},
        {"on before", true, true, 6000, {3000, -1, 5000}, {3000, -1, 5000}},
        {"stays off", false, false, 6000, {3000, -1, 5000}, {3000, -1, 5000}},
        {"switched off", true, false, 6000, {3000, -1, 5000}, {3000, -1, 5000}},
    };
    threeUsers();
    TIniEntries& ini = shell->Ini();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ini.CityPlus.CITYPLUSFORALLUSERS = c.before;
        ini.CityPlus.SUMSECONDS = c.allowance;
        storeCityPlus(3, c.march);
        storeCityPlus(4, {-1, -1, -1});
        const bool after = c.after;
        ModalAnswers::push([after](QDialog& d) {
            auto& dlg = dynamic_cast<TSonderTarifeDlg&>(d);
            dlg.CPForAllUsersChkBox->setChecked(after);
            dlg.SaveBtn->click();
            return d.result();
        });
        ASSERT_TRUE(actions().trigger("Sondertarife1"));
        EXPECT_TRUE(ModalAnswers::empty());
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(ini.CityPlus.CITYPLUSFORALLUSERS, c.after);
        EXPECT_EQ(cityPlusBalances(3), c.marchAfter);
        const bool shared = c.after && !c.before;
        const CityPlusBalances april =
            shared ? CityPlusBalances{c.allowance, c.allowance, c.allowance} : CityPlusBalances{-1, -1, -1};
        EXPECT_EQ(cityPlusBalances(4), april);
    }
}

// A changed allowance may move the remaining balance by the same amount: for everybody with one
// account for all users, for the user alone otherwise.
TEST_F(CityPlusAccountTest, AChangedAllowanceMovesTheBalanceOfTheAccountInUse) {
    struct Case {
        const char* name;
        bool shared;
        int adjust; // the answer to "... ebenfalls, angepasst, auf diesen Wert setzen?"
        CityPlusBalances marchAfter;
    };
    const Case cases[] = {
        {"one account for all", true, mrYes, {4200, 4200, 4200}},
        {"one account each", false, mrYes, {4200, 5000, -1}},
        {"balance left as it is", true, mrNo, {3000, 5000, -1}},
    };
    threeUsers();
    TIniEntries& ini = shell->Ini();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ini.CityPlus.CITYPLUSFORALLUSERS = c.shared;
        ini.CityPlus.SUMSECONDS = 6000;
        storeCityPlus(3, {3000, 5000, -1});
        ModalAnswers::push([](QDialog& d) {
            auto& dlg = dynamic_cast<TSonderTarifeDlg&>(d);
            dlg.SumCPHours->setText(QStringLiteral("02:00:00"));
            dlg.SaveBtn->click();
            return d.result();
        });
        messages.expect("Sind Sie sich sicher, dass Sie den Wert \"Anzahl Stunden gesamt\"", mrYes);
        messages.expect("Möchten Sie die Anzahl verfügbarer Stunden", c.adjust);
        ASSERT_TRUE(actions().trigger("Sondertarife1"));
        EXPECT_TRUE(ModalAnswers::empty());
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(ini.CityPlus.SUMSECONDS, 7200);
        EXPECT_EQ(ini.CityPlus.CITYPLUSFORALLUSERS, c.shared);
        EXPECT_EQ(cityPlusBalances(3), c.marchAfter);
    }
}

// Budget, categories and connection defaults: each needs its right; the budget and the defaults
// wait for an idle window, the categories open whenever asked.
TEST_F(OptionCommandsTest, BudgetCategoriesAndDefaultsNeedTheirRightAndTheirGuard) {
    struct Guard {
        const char* action;
        int right;
        bool whileBusy;
        const char* window;
    };
    const Guard guards[] = {
        {"BudgetCfg", 13, false, "TBudgetCfgDlg"},
        {"Kategorienverwalten1", 5, true, "CatsEditDlg"},
        {"VoreinstellungenfrVerbindungen1", 1, false, "TConnectionDefaultsDlg"},
    };
    start();
    TMain& main = shell->Main();
    for (const Guard& g : guards) {
        SCOPED_TRACE(g.action);
        refuseOnly(g.right);
        forbidWindow();
        messages.expect(kRefused);
        ASSERT_TRUE(actions().trigger(g.action));
        EXPECT_TRUE(messages.done());
        EXPECT_TRUE(pending()) << "refused: no window";

        refuseOnly(-1);
        std::string shown;
        auto answer = [&shown](QDialog& d) {
            shown = d.objectName().toStdString();
            d.reject();
            return d.result();
        };
        main.BeginBusy();
        if (g.whileBusy)
            ModalAnswers::push(answer);
        else
            forbidWindow();
        actions().trigger(g.action);
        main.EndBusy();
        if (g.whileBusy) {
            EXPECT_EQ(shown, g.window);
            EXPECT_TRUE(ModalAnswers::empty());
        } else {
            EXPECT_TRUE(pending()) << "busy: no window";
        }

        shown.clear();
        ModalAnswers::push(answer);
        ASSERT_TRUE(actions().trigger(g.action));
        EXPECT_EQ(shown, g.window);
        EXPECT_TRUE(ModalAnswers::empty());
        EXPECT_TRUE(messages.done());
    }
}

TEST_F(OptionCommandsTest, ABudgetIsStoredAndInForceWhenTheWindowCloses) {
    start();
    TCalcFileIO& e = shell->Engine();
    ASSERT_EQ(e.StateBudgets[2], 0.0);
    ModalAnswers::push([](QDialog& d) {
        auto& dlg = dynamic_cast<TBudgetCfgDlg&>(d);
        EXPECT_EQ(dlg.MonthsCB->currentIndex(), 2) << "the current period first";
        dlg.MonthBudgetEdit->setText(QStringLiteral("25,50"));
        emit dlg.MonthBudgetEdit->editingFinished();
        dlg.CloseBtn->click();
        return d.result();
    });
    ASSERT_TRUE(actions().trigger("BudgetCfg"));
    EXPECT_TRUE(ModalAnswers::empty());
    std::array<double, 12> budgets{}, used{};
    ASSERT_GE(e.GetBudgets(3, 2026, "Anna", budgets, used), 0);
    EXPECT_DOUBLE_EQ(budgets[2], 25.5);
    EXPECT_DOUBLE_EQ(e.StateBudgets[2], 25.5) << "the budget state follows at once";
    EXPECT_EQ(e.StatePeriod, 3);

    // A value typed but left by Escape is not taken.
    ModalAnswers::push([](QDialog& d) {
        auto& dlg = dynamic_cast<TBudgetCfgDlg&>(d);
        dlg.MonthBudgetEdit->setText(QStringLiteral("99,00"));
        dlg.reject();
        return d.result();
    });
    ASSERT_TRUE(actions().trigger("BudgetCfg"));
    ASSERT_GE(e.GetBudgets(3, 2026, "Anna", budgets, used), 0);
    EXPECT_DOUBLE_EQ(budgets[2], 25.5);
    EXPECT_DOUBLE_EQ(e.StateBudgets[2], 25.5);
    EXPECT_TRUE(messages.done());
}

TEST_F(OptionCommandsTest, CategoriesAreStoredAndACancelledOneIsNot) {
    start();
    TCalcFileIO& e = shell->Engine();
    e.LoadCategories();
    const int before = e.GetCategoryCount();
    auto newCategory = [](const char* name, bool save) {
        return [=](QDialog& d) {
            EXPECT_EQ(d.objectName(), "NewEditCatDlg");
            d.findChild<QLineEdit*>("CategoryNameEdit")->setText(QString::fromUtf8(name));
            d.findChild<QLineEdit*>("CategoryDescrEdit")->setText(QStringLiteral("dienstlich"));
            d.findChild<QPushButton*>(save ? "SaveBtn" : "CancelBtn")->click();
            return d.result();
        };
    };
    ModalAnswers::push([](QDialog& d) {
        auto* add = d.findChild<QToolButton*>("NewBtn");
        add->click(); // saved
        add->click(); // cancelled
        d.findChild<QPushButton*>("CloseBtn")->click();
        return d.result();
    });
    ModalAnswers::push(newCategory("Büro", true));
    ModalAnswers::push(newCategory("Urlaub", false));
    // Metering does not hold the command back.
    shell->Main().State.Metering = true;
    ASSERT_TRUE(actions().trigger("Kategorienverwalten1"));
    shell->Main().State.Metering = false;
    EXPECT_TRUE(ModalAnswers::empty());
    e.LoadCategories();
    ASSERT_EQ(e.GetCategoryCount(), before + 1);
    std::vector<std::string> names;
    for (int i = 0; i < e.GetCategoryCount(); ++i) names.push_back(e.GetCategory(i).Name);
    EXPECT_NE(std::find(names.begin(), names.end(), "Büro"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Urlaub"), names.end());
    EXPECT_TRUE(messages.done());
}

TEST_F(OptionCommandsTest, TheDefaultsWindowStoresItsEntriesAndTheNeverSwitch) {
    start();
    TCalcFileIO& e = shell->Engine();
    TIniEntries& ini = shell->Ini();
    const std::int32_t before = e.ConnectionDefaultCount();
    const std::string fileBefore = bytesOf(dirs.data / "Kalmora" / "ConnDef.dat");
    auto editor = [](const char* name, bool save) {
        return [=](QDialog& d) {
            EXPECT_EQ(d.objectName(), "TConnectionDefaultsEditDlg");
            d.findChild<QComboBox*>("ConnectionName")->setCurrentText(QString::fromUtf8(name));
            d.findChild<QPushButton*>(save ? "SaveBtn" : "CancelBtn")->click();
            return d.result();
        };
    };
    // An entry cancelled, the never switch left alone: nothing stored.
    ini.UseDefaultsForConnections = true;
    ModalAnswers::push([](QDialog& d) {
        EXPECT_FALSE(d.findChild<QCheckBox*>("NeverUseDefaultsChkBox")->isChecked());
        d.findChild<QAbstractButton*>("NewCBtn")->click();
        d.findChild<QPushButton*>("CloseBtn")->click();
        return d.result();
    });
    ModalAnswers::push(editor("Büro-VPN", false));
    ASSERT_TRUE(actions().trigger("VoreinstellungenfrVerbindungen1"));
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_EQ(e.ConnectionDefaultCount(), before);
    EXPECT_EQ(bytesOf(dirs.data / "Kalmora" / "ConnDef.dat"), fileBefore);
    EXPECT_TRUE(ini.UseDefaultsForConnections);

    // An entry saved and the never switch set: both stored.
    ModalAnswers::push([](QDialog& d) {
        d.findChild<QAbstractButton*>("NewCBtn")->click();
        d.findChild<QCheckBox*>("NeverUseDefaultsChkBox")->setChecked(true);
        d.findChild<QPushButton*>("CloseBtn")->click();
        return d.result();
    });
    ModalAnswers::push(editor("Büro-VPN", true));
    ASSERT_TRUE(actions().trigger("VoreinstellungenfrVerbindungen1"));
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_EQ(e.ConnectionDefaultCount(), before + 1);
    EXPECT_FALSE(ini.UseDefaultsForConnections);
    TIniEntries saved;
    ASSERT_TRUE(settings::LoadSettings(saved, *shell->SettingsEnv().Registry, "", shell->SettingsEnv()));
    EXPECT_FALSE(saved.UseDefaultsForConnections);

    // And cleared again.
    ModalAnswers::push([](QDialog& d) {
        EXPECT_TRUE(d.findChild<QCheckBox*>("NeverUseDefaultsChkBox")->isChecked());
        d.findChild<QCheckBox*>("NeverUseDefaultsChkBox")->setChecked(false);
        d.reject();
        return d.result();
    });
    ASSERT_TRUE(actions().trigger("VoreinstellungenfrVerbindungen1"));
    EXPECT_TRUE(ini.UseDefaultsForConnections);
    EXPECT_TRUE(messages.done());
}


// A connection metered with CityPlus switched on uses the allowance: the one shared by all users,
// or the user's own.
struct MeteredCityPlus {
    const char* name;
    bool shared;
    CityPlusBalances marchAfter;
};

class MeteredCityPlusTest : public CityPlusAccountTest, public ::testing::WithParamInterface<MeteredCityPlus> {};

TEST_P(MeteredCityPlusTest, AConnectionUsesTheAccountInUse) {
    const MeteredCityPlus& c = GetParam();
    SCOPED_TRACE(c.name);
    std::ofstream(programDir / "Rates.tst") << kCityPlusZone;
    threeUsers(false);
    TIniEntries& ini = shell->Ini();
    TCalcFileIO& e = shell->Engine();
    ini.CityPlus.SUMSECONDS = 7200;
    ini.CityPlus.Zone = "Test";
    ini.CityPlus.PhoneProviderFileName = e.CurrentFileName;
    ASSERT_TRUE(actions().trigger("CityPlusTarifverwenden1"));
    ASSERT_TRUE(on("CityPlusTarifverwenden1"));
    // Dial-up connections keep the options as they are now.
    TConnectionDefault entry{};
    shell->Classifier().Checker().FillDefaults(entry, 0);
    ConnDef(entry).SetName("DFÜ-Netzwerk");
    ASSERT_GE(e.AddConnectionDefault(entry), 0);
    storeCityPlus(3, {1800, 5000, 6000});
    ini.CityPlus.CITYPLUSFORALLUSERS = c.shared;

    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    ASSERT_TRUE(shell->Main().State.Metering);
    run(300); // four CityPlus units of 90 s
    hub.OnDisconnect();
    ASSERT_FALSE(shell->Main().State.Metering);
    ASSERT_FALSE(stored().empty());
    EXPECT_EQ(Conn(stored().back()).CityPlusUnits(), 4);
    EXPECT_EQ(cityPlusBalances(3), c.marchAfter);
    EXPECT_TRUE(messages.done());
}

INSTANTIATE_TEST_SUITE_P(Accounts, MeteredCityPlusTest,
                         ::testing::Values(MeteredCityPlus{"one account for all", true, {1440, 1440, 1440}},
                                           MeteredCityPlus{"one account each", false, {1440, 5000, 6000}}),
                         [](const auto& info) { return std::to_string(info.index); });
