// The program as main() assembles it: every button of the entry form, the connection defaults,
// the new-connection wizard with its classifier, the discount dialog, the seconds prompt, the
// special tariffs and the cheapest-provider search that needs a service of the program is
// enabled and reaches it. One row per window, each opened through its real command; a row is
// judged by what changed in the data folder and the settings, or by the window the service
// opened (the scripted answer that drives it), or by the fake NetworkManager's log.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "ProgramInProcess.h"
#include "dialogs/DiscountPages.h"
#include "dialogs/TCallbyCallProviderDlg.h"
#include "dialogs/TPhoneProvidersTarifSelectDlg.h"
#include "dialogs/TSonderTarifeDlg.h"
#include "monitoring/ConnectionDefaultsList.h"
#include "monitoring/ConnectionTemplates.h"
#include "monitoring/ui/AutoDisconnectDlgs.h"
#include "settings/SettingsIO.h"
#include "settings/TTheRegIniFile.h"
#include "shell/road/AutoDisconnect.h"

namespace kalmora {
namespace {

using test::kDslDevice;
using test::kDslName;
using test::kModemDevice;
using test::kModemName;

namespace fs = std::filesystem;

// A template whose tariff file is compiled in the data folder but damaged.
constexpr const char* kBrokenTemplate = "Kaputter Tarif";

class WindowServices : public test::ProgramInProcess {
protected:
    // The program folder also holds the shipped Internet-by-Call tariff and the shipped templates,
    // with one more template over a damaged tariff file.
    WindowServices() {
        const fs::path resources = KALMORA_SOURCE_RESOURCES;
        fs::copy_file(resources / "Rates.ibc", programDir / "Rates.ibc");
        std::vector<TConnectionTemplate> templates;
        EXPECT_TRUE(ReadConnectionTemplateFile(resources / ConnTemplateFileName, templates));
        TConnectionTemplate broken;
        broken.Caption = kBrokenTemplate;
        broken.TariffFile = "PHONE.BAD";
        broken.Numbers = "0999";
        broken.Zone = "Nirgends";
        templates.push_back(broken);
        std::ofstream(programDir / ConnTemplateFileName, std::ios::binary) << SerializeConnectionTemplates(templates);
    }

    // Clicks a button that must be enabled.
    template <class B>
    static void press(QWidget& w, const char* name) {
        B* b = child<B>(w, name);
        ASSERT_TRUE(b && b->isEnabled()) << name << " is disabled";
        b->click();
    }
    // The main window's zone tree: zone `zone` of its first structure, or the structure itself.
    static void answerZoneTree(int zone) {
        answer("PhoneProvidersTarifSelectDlg", [zone](QDialog& d) {
            auto& tree = dynamic_cast<TPhoneProvidersTarifSelectDlg&>(d);
            QTreeWidgetItem* structure = tree.TarifTreeView->topLevelItem(0);
            ASSERT_NE(structure, nullptr);
            tree.TarifTreeView->setCurrentItem(zone < 0 ? structure : structure->child(zone));
            tree.TarifTreeViewClick();
            tree.OKBtn->click();
        });
    }
    // The provider configuration opens (and is closed unchanged).
    static void answerProviderConfig(int* opened) {
        answer("TProviderCfgDlg", [opened](QDialog& d) {
            ++*opened;
            d.reject();
        });
    }
    // The settings as the hive holds them, read into `ini`.
    void readHive(TIniEntries& ini) {
        settings::LoadSettings(ini, *shell->SettingsEnv().Registry, "", shell->SettingsEnv());
    }
    std::vector<std::string> storedPhoneFiles() {
        TIniEntries ini;
        readHive(ini);
        return ini.PhoneFiles;
    }
    QStringList networkManagerCalls() {
        QMutexLocker lock(&nm().fake->lock);
        return nm().fake->calls;
    }

public:
    // ---- the rows ----------------------------------------------------------------------------

    // "Eintrag hinzufügen...": "Andere Telefonanbieter..." takes the zone of the zone tree into
    // the stored entry; "Provider hinzufügen/entfernen" opens the provider configuration.
    void entryForm() {
        int providerConfigs = 0;
        answer("EntryEditDlg", [&](QDialog& d) {
            answerZoneTree(1); // "Fern"
            press<QToolButton>(d, "TarifSelectBtn");
            EXPECT_EQ(child<QComboBox>(d, "EntryTarifzoneCB")->currentText(), "Fern");
            answerProviderConfig(&providerConfigs);
            press<QToolButton>(d, "ProviderCfgBtn");
            child<QLineEdit>(d, "EntryTimeFrom")->setText("08:00:00");
            child<QLineEdit>(d, "EntryTimeTo")->setText("08:10:00");
            press<QPushButton>(d, "SaveBtn");
        });
        action("Eintraghinzufgen1")->trigger();
        EXPECT_EQ(providerConfigs, 1);
        const auto records = stored();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(Conn(records[0]).ZoneName(), "Fern");
    }

    // "Voreinstellungen für Verbindungsziele...": "Neu" starts from the live discounts and stores
    // them with the entry; the zone tree and the provider configuration are reached from the editor.
    void connectionDefaults() {
        restartWith([](TIniEntries& ini) {
            ini.RABATT = 0.25;
            ini.MINUTES = 900;
            ini.RabatteActive = true;
            ini.SRACTIVE = true;
            ini.WDRabatt = 0.05;
            ini.WERabatt = 0.1;
            ini.FDRabatt = 0.15;
        });
        int providerConfigs = 0;
        answer("TConnectionDefaultsDlg", [&](QDialog& list) {
            answer("TConnectionDefaultsEditDlg", [&](QDialog& editor) {
                child<QComboBox>(editor, "ConnectionName")->setCurrentText("Büro");
                answerZoneTree(1);
                press<QToolButton>(editor, "TarifSelectBtn");
                EXPECT_EQ(child<QComboBox>(editor, "PhoneCB")->currentText(), "Fern");
                answerProviderConfig(&providerConfigs);
                press<QToolButton>(editor, "ProviderCfgBtn");
                // The entry's discount dialog shows the live discounts (and is cancelled).
                answer("TSR10plusDlg", [](QDialog& discounts) {
                    EXPECT_EQ(child<QSlider>(discounts, "RabattTrackBar")->value(), 25);
                    EXPECT_TRUE(child<QCheckBox>(discounts, "SRActiveChkBox")->isChecked());
                    discounts.reject();
                });
                press<QPushButton>(editor, "RSCfgBtn");
                press<QPushButton>(editor, "SaveBtn");
            });
            press<QAbstractButton>(list, "NewCBtn");
            press<QPushButton>(list, "CloseBtn");
        });
        action("VoreinstellungenfrVerbindungen1")->trigger();
        EXPECT_EQ(providerConfigs, 1);
        TConnectionDefault entry{};
        ASSERT_TRUE(shell->Engine().ReadConnectionDefault(0, entry));
        const auto v = ConnDef(entry);
        EXPECT_EQ(v.Name(), "Büro");
        EXPECT_EQ(v.Zone(), "Fern");
        EXPECT_DOUBLE_EQ(v.Rabatt(), 0.25);
        EXPECT_DOUBLE_EQ(v.Minutes(), 900);
        EXPECT_TRUE(v.SofortrabattActive());
        EXPECT_DOUBLE_EQ(v.WDRabatt(), 0.05);
        EXPECT_DOUBLE_EQ(v.WERabatt(), 0.1);
        EXPECT_DOUBLE_EQ(v.FDRabatt(), 0.15);
        EXPECT_EQ(ConnectionOptionText(entry), "10plus, SRabatt");
    }

    // A new dial-up connection opens the wizard: its discount dialog and the provider
    // configuration are reached, and the shipped templates of the compiled (not chosen) tariff
    // file are offered; the chosen template's tariff file becomes a chosen one and its zone the
    // connection's.
    void wizard() {
        start();
        int providerConfigs = 0;
        ModalAnswers::push([&](QDialog& d) {
            EXPECT_EQ(d.objectName(), "TNewConnectionFoundDlg");
            auto* next = child<QPushButton>(d, "NextBtn");
            child<QRadioButton>(d, "RB2")->setChecked(true);
            next->click(); // the tariff page
            answer("TSR10plusDlg", [](QDialog& discounts) {
                child<QCheckBox>(discounts, "SRActiveChkBox")->setChecked(true);
                child<QPushButton>(discounts, "SaveBtn")->click();
            });
            child<QCheckBox>(d, "CWCheckBox")->setChecked(false);
            press<QPushButton>(d, "RSCfgBtn");
            EXPECT_TRUE(child<QCheckBox>(d, "SRabattCheckBox")->isChecked());
            next->click(); // the provider page
            answerProviderConfig(&providerConfigs);
            press<QPushButton>(d, "ProviderCfgBtn");
            child<QPushButton>(d, "BackBtn")->click();
            child<QPushButton>(d, "BackBtn")->click();
            child<QRadioButton>(d, "RB1")->setChecked(true);
            next->click(); // the templates
            auto* lv = child<QListWidget>(d, "LV");
            QStringList captions;
            for (int i = 0; i < lv->count(); ++i) captions << lv->item(i)->text();
            EXPECT_TRUE(captions.contains("freenet.de Super CbC")) << captions.join(", ").toStdString();
            const auto found = lv->findItems("freenet.de Super CbC", Qt::MatchExactly);
            if (!found.isEmpty()) lv->setCurrentItem(found.front());
            next->click();
            return d.result();
        });
        activate(1, kDslName, "pppoe", kDslDevice);
        ASSERT_TRUE(passUntil([this] { return metering(); }));
        EXPECT_EQ(providerConfigs, 1);
        EXPECT_EQ(shell->Engine().CurrentZoneNameStripped, "freenet.de Super CbC");
        const std::vector<std::string> chosen = storedPhoneFiles();
        EXPECT_NE(std::find(chosen.begin(), chosen.end(), "PHONE.IBC"), chosen.end());
        messages.expect("Es wurde eine neue Voreinstellung für die Verbindung");
        deactivate(1);
        ASSERT_TRUE(passUntil([this] { return !metering() && messages.done(); }));
    }

    // A template over a damaged tariff file: the classifier reloads through the main window's
    // reload, which keeps the structures loaded before and does not keep the damaged choice.
    void classifier() {
        start();
        const std::vector<std::string> before = shell->Ini().PhoneFiles;
        std::ofstream(dirs.data / "Kalmora" / "Phone.bad") << "kein Tarif";
        ModalAnswers::push([](QDialog& d) {
            auto* next = child<QPushButton>(d, "NextBtn");
            next->click();
            auto* showAll = child<QPushButton>(d, "ShowCsBtn");
            if (showAll->isEnabled() && showAll->text() == "Alle zeigen") showAll->click();
            auto* lv = child<QListWidget>(d, "LV");
            const auto found = lv->findItems(kBrokenTemplate, Qt::MatchExactly);
            EXPECT_FALSE(found.isEmpty());
            if (!found.isEmpty()) lv->setCurrentItem(found.front());
            next->click();
            return d.result();
        });
        messages.expect("");
        messages.expect("Beim Einlesen der Tarife ist ein Fehler aufgetreten!");
        messages.expect("Beim Laden der notwendigen Tarifstruktur für diese Verbindung ist ein Fehler aufgetreten!");
        activate(2, kModemName, "gsm", kModemDevice);
        ASSERT_TRUE(passUntil([this] { return metering(); }));
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(shell->Ini().PhoneFiles, before);
        EXPECT_EQ(storedPhoneFiles(), before);
        EXPECT_FALSE(shell->Engine().Structures.empty());
        messages.expect("Es wurde eine neue Voreinstellung für die Verbindung");
        deactivate(2);
        ASSERT_TRUE(passUntil([this] { return !metering() && messages.done(); }));
        fs::remove(dirs.data / "Kalmora" / "Phone.bad");
    }

    // "Autom. Trennung nach Download...": the two time buttons ask "Zeit festlegen" (5 to 60).
    void secondsPrompt() {
        start();
        activate(3, kDslName, "pppoe", kDslDevice); // its defaults are the wizard row's
        ASSERT_TRUE(passUntil([this] { return metering(); }));
        ASSERT_TRUE(enabled("AutoDisconnect"));
        answer("TAutoDisconnectDlg", [](QDialog& d) {
            auto ask = [&](const char* button, int seconds) {
                answer("TTimeCfgDlg", [seconds](QDialog& prompt) {
                    auto* edit = child<QSpinBox>(prompt, "TimeEdit");
                    EXPECT_EQ(edit->minimum(), 5);
                    EXPECT_EQ(edit->maximum(), 60);
                    edit->setValue(seconds);
                    child<QPushButton>(prompt, "OKBtn")->click();
                });
                press<QPushButton>(d, button);
            };
            ask("DisconnectDelayBtn", 30);
            ask("ShutdownDelayBtn", 200); // held to 60
            auto& dlg = dynamic_cast<TAutoDisconnectDlg&>(d);
            EXPECT_EQ(dlg.DisconnectDelay, 30);
            EXPECT_EQ(dlg.ShutdownDelay, 60);
            d.reject();
        });
        action("AutoDisconnect")->trigger();
        deactivate(3);
        ASSERT_TRUE(passUntil([this] { return !metering(); }));
    }

    // The CityWeekend switch without a usable zone opens "Rabatt/Sondertarife": "Andere
    // Telefonanbieter..." takes the zone tree's structure; the CityPlus switch's "Konto
    // korrigieren..." without a CityPlus zone of the structure says so and opens no window.
    void specialTariffs() {
        start();
        answer("TSonderTarifeDlg", [](QDialog& d) {
            auto& dlg = dynamic_cast<TSonderTarifeDlg&>(d);
            answerZoneTree(-1);
            press<QToolButton>(d, "TarifSelectBtn1");
            EXPECT_EQ(dlg.TarifCWComboBox->count(), 3); // "<nicht festgelegt>", City, Fern
            dlg.CityWeekendCheckBox->setChecked(false);
            press<QPushButton>(d, "SaveBtn");
        });
        messages.expect("Es ist keine Tarifzone für den CityWeekend Tarif festgelegt.");
        action("CityWeekendTarifverwenden1")->trigger();
        TIniEntries saved;
        readHive(saved);
        EXPECT_EQ(saved.CityWeekend.PhoneProviderFileName, shell->Engine().CurrentFileName);
        // A window opened without a queued answer fails the test.
        answer("TSonderTarifeDlg", [&](QDialog& d) {
            press<QPushButton>(d, "CPAccountCorrBtn");
            d.reject();
        });
        messages.expect("Es ist keine Tarifzone für den CityPlus Tarif festgelegt.");
        messages.expect("Die Tarifzone für den CityPlus Tarif konnte nicht gefunden werden!");
        action("CityPlusTarifverwenden1")->trigger();
        EXPECT_TRUE(messages.done());
    }

    // "Günstigster Provider...": a by-call zone is set up through the dial-up service (a new
    // NetworkManager profile, its connection defaults, the tariff file chosen) and dialled.
    void cheapestProvider() {
        start();
        answer("CallbyCallProviderDlg", [](QDialog& d) {
            auto& dlg = dynamic_cast<TCallbyCallProviderDlg&>(d);
            dlg.ShowTimerTimer();
            QTreeWidgetItem* row = nullptr;
            for (int i = 0; i < dlg.CheapList->topLevelItemCount(); ++i)
                if (dlg.CheapList->topLevelItem(i)->text(1).startsWith("freenet.de Super CbC"))
                    row = dlg.CheapList->topLevelItem(i);
            ASSERT_NE(row, nullptr);
            dlg.CheapList->setCurrentItem(row);
            answer("TDialUpDeviceSelectDlg", [](QDialog& devices) {
                auto* list = child<QListWidget>(devices, "DevicesLB");
                if (list->currentRow() < 0) list->setCurrentRow(0);
                child<QPushButton>(devices, "OKBtn")->click();
            });
            answer("TRASInternalDiallDlg", [](QDialog& dial) { dial.reject(); });
            press<QPushButton>(d, "ConnectBtn");
        });
        action("CheapestProviderBtn")->trigger();
        // The profile is added without waiting: its question reaches NetworkManager from the loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !networkManagerCalls().filter(QRegularExpression("^Add ")).isEmpty(); },
                                    10000));
        EXPECT_EQ(networkManagerCalls().filter(QRegularExpression("^Add ")).size(), 1)
            << networkManagerCalls().join(", ").toStdString();
        TConnectionDefault key{};
        ConnDef(key).SetName("01019019231760");
        ConnDef(key).SetUser("Anna");
        std::int32_t index = -1;
        EXPECT_TRUE(shell->Engine().FindConnectionDefault(index, key, true));
        const std::vector<std::string> chosen = storedPhoneFiles();
        EXPECT_NE(std::find(chosen.begin(), chosen.end(), "PHONE.IBC"), chosen.end());
    }
};

TEST_F(WindowServices, EveryServiceOfTheWindowsIsReachedFromItsCommand) {
    const struct {
        const char* window;
        void (WindowServices::*row)();
    } rows[] = {
        {"Eintrag (Andere Telefonanbieter..., Provider hinzufügen/entfernen)", &WindowServices::entryForm},
        {"Voreinstellungen: Neu (Rabatte, Andere Telefonanbieter..., Provider, Rabatt 10plus)",
         &WindowServices::connectionDefaults},
        {"Neue Verbindung (Rabatt 10plus && Sofortrabatt, Hinzufügen, Vorlagen)", &WindowServices::wizard},
        {"Verbindungsklassifizierung (Neuladen der Tarife)", &WindowServices::classifier},
        {"Automatische Verbindungstrennung (Zeit festlegen)", &WindowServices::secondsPrompt},
        {"Rabatt/Sondertarife (Andere Telefonanbieter..., Konto korrigieren...)", &WindowServices::specialTariffs},
        {"Günstigster Provider (Verbindung herstellen)", &WindowServices::cheapestProvider},
    };
    start();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.window);
        (this->*r.row)();
        EXPECT_TRUE(ModalAnswers::clear()) << "a window did not open";
        EXPECT_TRUE(messages.done());
    }
}

} // namespace
} // namespace kalmora
