// The tariff option switches of the main window and the configuration commands, driven through
// the real window's actions: the cross rules of CityPlus, CityWeekend and the instant discount,
// "Provider verwenden" with its choice, channel bundling during a connection, the refusal of a
// missing right, and the program configuration saved while a connection is metered.

#include "components/TTrayIcon95.h"
#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include "RoadFixture.h"
#include "dialogs/ModalRun.h"
#include "dialogs/TSonderTarifeDlg.h"
#include "engine/TProviderClass.h"
#include "shell/ExitSequence.h"
#include "shell/OptionCommands.h"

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
    messages.expect("Die Änderung der Programmkonfiguration ist zur Zeit nicht möglich, da eine Gebührenerfassung läuft.");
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
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(ModalAnswers::empty());
}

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
    // No modem tool on Linux; the IP configuration command stays disabled.
    messages.expect("Konnte \"Eigenschaften von Modems\" nicht öffnen!");
    ASSERT_TRUE(actions().trigger("SystemsteuerungModemsffnen1"));
    EXPECT_FALSE(actions().trigger("IPKonfigurationstarten1"));
    EXPECT_TRUE(messages.done());
}

TEST_F(OptionCommandsTest, SettingsLoadedFromAFileCloseThroughTheCloseQuery) {
    start();
    TCalcFileIO& e = shell->Engine();
    TTrayIcon95* icon = shell->TrayIcons().KalmoraTrayicon();
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(icon->GetActive());
    const QString file = QString::fromStdString((dirs.root / "einstellungen.ini").string());
    // The settings saved to a file first, the dialog then cancelled.
    ModalAnswers::pushFile(file);
    ModalAnswers::push([](QDialog& d) {
        d.findChild<QToolButton*>("SaveToIniBtn")->click();
        d.reject();
        return d.result();
    });
    ASSERT_TRUE(actions().trigger("ProgrammKonfiguration1"));
    ASSERT_TRUE(fs::exists(file.toStdString()));

    // A user who may not end the program loads them: the restart is refused by the close query,
    // and the program stays reachable in the tray.
    TUserRights rights{};
    rights[11] = 1;
    ASSERT_TRUE(e.UpdateUserRecord("Anna", "", 0, rights));
    ModalAnswers::pushFile(file);
    ModalAnswers::push([](QDialog& d) {
        d.findChild<QToolButton*>("LoadFromIniBtn")->click();
        return d.result();
    });
    messages.expect("ÜBERSCHREIBEN", mrYes);
    messages.expect("Kalmora muss neu gestartet werden.");
    ASSERT_TRUE(actions().trigger("ProgrammKonfiguration1"));
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(icon->GetActive());
    EXPECT_FALSE(shell->Exit().Ended());
}
