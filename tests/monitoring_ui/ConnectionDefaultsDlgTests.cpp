// The connection-defaults dialogs offscreen, over the real file layer.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "dialogs/ModalRun.h"
#include "dialogs/UserDialogs.h"
#include "engine/TTarifManagerClass.h"
#include "engine/test_fileio_fixture.h"
#include "monitoring/ui/TConnectionDefaultsDlg.h"
#include "support/QtApp.h"

namespace kalmora::test {
namespace {

class DefaultsDlgTest : public FileIOTest {
protected:
    void SetUp() override {
        FileIOTest::SetUp();
        qtApp();
        s.CurrentUser = "anna";
        s.CurrentTariffFile = "PHONE.T02";
        s.Zones = [](const std::string&) { return std::vector<std::string>{"City", "Fern"}; };
        s.TariffTitle = [](const std::string&) { return std::string("Telekom"); };
        s.UserProviders = [](const std::string&) {
            return std::vector<std::pair<std::int32_t, std::string>>{{2, "Müller-Net"}, {5, "Weg-Net"}};
        };
        s.ProviderName = [](std::int32_t i) { return i == 5 ? std::string("Weg-Net") : std::string("n/a"); };
        s.Categories = {{1, "Privat"}, {2, "Beruf"}};
    }
    template <class W>
    static W* child(QWidget& dlg, const char* name) {
        auto* w = dlg.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void TearDown() override {
        EXPECT_TRUE(ModalAnswers::clear()) << "a queued dialog answer was not used";
        FileIOTest::TearDown();
    }
    ConnectionDefaultsServices s;
};


TEST_F(DefaultsDlgTest, EditorStoresWhatIsSetAndKeepsTheQuoteRule) {
    const std::string prog = (data / "tool").string();
    writeAll("tool", "#!/bin/sh\n");
    std::filesystem::permissions(prog, std::filesystem::perms::owner_all);
    writeAll("plain.txt", "x");
    std::vector<std::string> choices = {(data / "plain.txt").string(), prog};
    s.ChooseProgram = [&] {
        std::string c = choices.front();
        choices.erase(choices.begin());
        return c;
    };
    s.AskParameters = [](const std::string&, const std::string& current) {
        EXPECT_EQ(current, "");
        return std::optional<std::string>("-a \"b\"");
    };
    ConnectionDefaultsEditorValues start;
    start.User = "anna";
    start.TariffFile = "PHONE.T02";
    TConnectionDefaultsEditDlg dlg(s, start, false);
    EXPECT_EQ(dlg.windowTitle(), "Neuer Verbindungseintrag");
    auto* save = child<QPushButton>(dlg, "SaveBtn");
    EXPECT_FALSE(save->isEnabled()); // no name yet
    child<QComboBox>(dlg, "ConnectionName")->setCurrentText("Arcor");
    EXPECT_TRUE(save->isEnabled());
    child<QComboBox>(dlg, "PhoneCB")->setCurrentIndex(1);
    child<QCheckBox>(dlg, "ProviderChkBox")->setChecked(true);
    child<QComboBox>(dlg, "ProvidersCB")->setCurrentIndex(1);
    child<QCheckBox>(dlg, "CTChkBox")->setChecked(true);
    auto* ct = child<QSpinBox>(dlg, "CTEdit");
    ct->setValue(120);
    EXPECT_EQ(ct->value(), 90);
    child<QComboBox>(dlg, "CatCB")->setCurrentIndex(2);
    EXPECT_FALSE(child<QCheckBox>(dlg, "CWChkBox")->isVisibleTo(&dlg));

    auto* programs = dlg.Programs(0);
    programs->AddProgram(); // not executable: refused
    EXPECT_EQ(programs->View()->count(), 0);
    programs->AddProgram();
    ASSERT_EQ(programs->View()->count(), 1);
    EXPECT_EQ(programs->View()->item(0)->text(), "tool");
    programs->View()->setCurrentRow(0);
    programs->SetParameters();
    programs->SetShowState(2);
    programs->ToggleCloseAtEnd();
    dlg.Programs(1)->ToggleCloseAtEnd(); // nothing selected, and no toggle after disconnecting
    save->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    const auto v = dlg.Values();
    EXPECT_EQ(v.Name, "Arcor");
    EXPECT_EQ(v.Zone, "Fern");
    EXPECT_TRUE(v.ProviderTicked);
    EXPECT_EQ(v.ProviderIndex, 5);
    EXPECT_EQ(v.ProviderName, "Weg-Net");
    EXPECT_TRUE(v.OwnLeadTime);
    EXPECT_EQ(v.LeadTime, 90);
    EXPECT_EQ(v.Category, 2);
    ASSERT_EQ(v.Apps.size(), 1u);
    EXPECT_EQ(v.Apps[0].Params, "\"-a b\"");
    EXPECT_EQ(v.Apps[0].ShowCmd, 2);
    EXPECT_TRUE(v.Apps[0].CloseApp);
    EXPECT_EQ(v.Apps[0].Phase, 1);
    EXPECT_EQ(StoredParameters("\"\""), "");
}

TEST_F(DefaultsDlgTest, ListNewRefusedRenameDeleteAndNeverRecord) {
    TConnectionDefaultsList list(*io, &messages, "anna");
    TConnectionDefaultsDlg dlg(list, s);
    dlg.show();
    auto* view = child<QTreeWidget>(dlg, "CDefaults");
    EXPECT_EQ(view->topLevelItemCount(), 0);
    EXPECT_FALSE(child<QPushButton>(dlg, "EditCBtn")->isEnabled());

    std::vector<ConnectionDefaultsEditorValues> answers;
    dlg.RunEditor = [&](const ConnectionDefaultsEditorValues& start, bool) {
        auto v = start;
        v.Name = answers.front().Name;
        v.Zone = "City";
        v.ProviderTicked = answers.front().ProviderTicked;
        v.ProviderIndex = answers.front().ProviderIndex;
        answers.erase(answers.begin());
        return std::optional<ConnectionDefaultsEditorValues>(v);
    };
    for (const char* n : {"0191011 - T-Online", "Manuelle Aufzeichnung", "Arcor"}) {
        answers.push_back({});
        answers.back().Name = n;
        child<QPushButton>(dlg, "NewCBtn")->click();
    }
    answers.push_back({});
    answers.back().Name = "0191011";
    messages.expect("Eine Verbindung mit diesem Namen existiert bereits!");
    child<QPushButton>(dlg, "NewCBtn")->click();
    ASSERT_EQ(view->topLevelItemCount(), 3);
    EXPECT_EQ(view->topLevelItem(0)->text(1), "City/Telekom");
    EXPECT_EQ(view->topLevelItem(0)->text(2), "nein");

    // Never record is refused for the manual recording (its button is off too).
    view->setCurrentItem(view->topLevelItem(1));
    EXPECT_FALSE(child<QPushButton>(dlg, "NoCalcBtn")->isEnabled());
    messages.expect("Manuelle Aufzeichnungen werden immer erfasst!");
    dlg.NoCalc();
    view->setCurrentItem(view->topLevelItem(2));
    child<QPushButton>(dlg, "NoCalcBtn")->click();
    child<QPushButton>(dlg, "UserCBtn")->click();
    EXPECT_EQ(view->topLevelItem(2)->text(3), "keine Aufzeichnung, Ignorieren");

    // Rename with a provider.
    answers.push_back({});
    answers.back().Name = "Arcor DSL";
    answers.back().ProviderTicked = true;
    answers.back().ProviderIndex = 5;
    child<QPushButton>(dlg, "EditCBtn")->click();
    EXPECT_EQ(view->topLevelItem(2)->text(0), "Arcor DSL");
    EXPECT_EQ(view->topLevelItem(2)->text(2), "Weg-Net");
    EXPECT_EQ(view->topLevelItem(2)->text(3), "keine Aufzeichnung, Provider");

    // Delete the first: the rows that follow move up, indexes with them.
    view->setCurrentItem(view->topLevelItem(0));
    child<QPushButton>(dlg, "DelCBtn")->click();
    ASSERT_EQ(view->topLevelItemCount(), 2);
    EXPECT_EQ(view->topLevelItem(0)->text(0), "Manuelle Aufzeichnung");
    EXPECT_EQ(list.Rows[1].Index, 1);
    EXPECT_EQ(io->ConnectionDefaultCount(), 2);
}


TEST_F(DefaultsDlgTest, EditorChangesUserStructureAndCategories) {
    s.Messages = &messages;
    s.Users = [] { return std::vector<std::string>{"anna", "bert", "carl"}; };
    s.UserProviders = [](const std::string& user) {
        if (user == "bert") return std::vector<std::pair<std::int32_t, std::string>>{{5, "Weg-Net"}};
        if (user == "carl") return std::vector<std::pair<std::int32_t, std::string>>{};
        return std::vector<std::pair<std::int32_t, std::string>>{{2, "Müller-Net"}, {5, "Weg-Net"}};
    };
    s.Zones = [](const std::string& file) {
        return file == "PHONE.T03" ? std::vector<std::string>{"Ort", "Fern", "Mobil"}
                                   : std::vector<std::string>{"City", "Fern"};
    };
    std::pair<std::string, std::string> asked;
    s.SelectTariffs = [&](std::string& file, std::string& zone) {
        asked = {file, zone};
        file = "PHONE.T03";
        zone = "Mobil";
        return true;
    };
    TTarifManagerClass categories(ini, services);
    categories.LoadCategories();
    TCategory c;
    ASSERT_TRUE(categories.SetCategory(c, "Privat", ""));
    categories.SaveCategories();
    s.CategoryEngine = &categories;

    ConnectionDefaultsEditorValues start;
    start.User = "anna";
    start.TariffFile = "PHONE.T02";
    start.Zone = "Fern";
    start.ProviderTicked = true;
    start.ProviderIndex = 2;
    TConnectionDefaultsEditDlg dlg(s, start, true);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Verbindungseintrag ändern");
    EXPECT_FALSE(child<QToolButton>(dlg, "ProviderCfgBtn")->isEnabled()) << "no provider configuration yet";
    EXPECT_FALSE(child<QPushButton>(dlg, "RSCfgBtn")->isVisibleTo(&dlg));
    EXPECT_FALSE(child<QPushButton>(dlg, "RSCfgBtn")->isEnabled());
    EXPECT_EQ(child<QToolButton>(dlg, "TarifSelectBtn")->toolTip(), "Andere Telefonanbieter...");

    // Another structure: its zones, the chosen one selected.
    child<QToolButton>(dlg, "TarifSelectBtn")->click();
    EXPECT_EQ(asked, (std::pair<std::string, std::string>{"PHONE.T02", "Fern"}));
    auto* zone = child<QComboBox>(dlg, "PhoneCB");
    EXPECT_EQ(zone->count(), 3);
    EXPECT_EQ(zone->currentText(), "Mobil");

    // "Hinzufügen...": the category list adds "Beruf"; the box lists it and keeps its position.
    auto* cat = child<QComboBox>(dlg, "CatCB");
    cat->setCurrentIndex(1);
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "CatsEditDlg");
        ModalAnswers::push([](QDialog& n) {
            n.findChild<QLineEdit*>("CategoryNameEdit")->setText("Beruf");
            n.findChild<QPushButton*>("SaveBtn")->click();
            return n.result();
        });
        d.findChild<QToolButton*>("NewBtn")->click();
        d.findChild<QPushButton*>("CloseBtn")->click();
        return d.result();
    });
    child<QPushButton>(dlg, "AddCatBtn")->click();
    ASSERT_EQ(cat->count(), 3);
    EXPECT_EQ(cat->itemText(2), "Beruf");
    EXPECT_EQ(cat->currentIndex(), 1);
    TTarifManagerClass reopened(ini, services);
    reopened.LoadCategories();
    EXPECT_EQ(reopened.GetCategoryCount(), 2) << "the category list saved the new category";

    // "Nutzer wechseln...": bert has the chosen provider? No (Müller-Net): box off, a warning.
    auto pickUser = [](const char* user) {
        ModalAnswers::push([user](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), "Nutzer wechseln");
            auto* users = d.findChild<QComboBox*>("UsersComboBox");
            EXPECT_EQ(users->count(), 3);
            users->setCurrentIndex(users->findText(user));
            d.findChild<QPushButton*>("OKBtn")->click();
            return d.result();
        });
    };
    pickUser("bert");
    messages.expect("Prüfen Sie die Providereinstellungen!");
    child<QPushButton>(dlg, "UserChangeBtn")->click();
    auto* providerBox = child<QCheckBox>(dlg, "ProviderChkBox");
    auto* providers = child<QComboBox>(dlg, "ProvidersCB");
    EXPECT_FALSE(providerBox->isChecked());
    EXPECT_FALSE(providers->isEnabled());
    EXPECT_EQ(providers->count(), 1);
    providerBox->setChecked(true); // ticking chooses the first provider
    EXPECT_EQ(providers->currentText(), "Weg-Net");
    // carl has no providers: the box goes off, and bert's provider is not among his.
    pickUser("carl");
    messages.expect("Prüfen Sie die Providereinstellungen!");
    child<QPushButton>(dlg, "UserChangeBtn")->click();
    EXPECT_FALSE(providerBox->isChecked());

    const auto v = dlg.Values();
    EXPECT_EQ(v.User, "carl");
    EXPECT_EQ(v.TariffFile, "PHONE.T03");
    EXPECT_EQ(v.Zone, "Mobil");
    EXPECT_FALSE(v.ProviderTicked);
    EXPECT_EQ(v.ProviderIndex, -1);
    EXPECT_EQ(v.Category, 1);
}

TEST_F(DefaultsDlgTest, EditorFieldRulesAndTheEnterKey) {
    s.Messages = &messages;
    ConnectionDefaultsEditorValues start;
    start.User = "anna";
    TConnectionDefaultsEditDlg dlg(s, start, false);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    auto* name = child<QComboBox>(dlg, "ConnectionName");
    auto* zone = child<QComboBox>(dlg, "PhoneCB");

    // A fixed name typed in other case takes the item's spelling; two of them explain themselves.
    const struct {
        const char* typed;
        const char* stored;
        const char* message; // nullptr: none
    } names[] = {{"  standardeinstellungen ", "Standardeinstellungen", "alle anderen gespeicherten Voreinstellungen"},
                 {"dfü-netzwerk", "DFÜ-Netzwerk", "nicht erkennen kann"},
                 {"wahlhilfe", "Wahlhilfe", nullptr},
                 {"  Arcor  ", "Arcor", nullptr}};
    for (const auto& n : names) {
        if (n.message) messages.expect(n.message);
        name->setCurrentText(n.typed);
        dlg.ConnectionNameExit();
        EXPECT_EQ(name->currentText().toStdString(), n.stored) << n.typed;
    }

    // Leaving the zone list without a zone chooses the first.
    zone->setCurrentIndex(-1);
    messages.expect("Die Tarifzone ist ungültig!");
    dlg.ZoneExit();
    EXPECT_EQ(zone->currentIndex(), 0);

    // Enter in the name moves on to the next control instead of saving; leaving the name applies
    // its rules.
    name->setFocus();
    name->setCurrentText(" hyperterminal");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(name->currentText(), "HyperTerminal");
    EXPECT_NE(QApplication::focusWidget(), name);
    EXPECT_NE(QApplication::focusWidget(), name->lineEdit());
}

TEST_F(DefaultsDlgTest, ListPopupKeysHelpAndTheRepairOfAVanishedUser) {
    RecordingHelp help;
    s.Help = &help;
    writeUsers({"anna", "bert"});
    // An entry of a user who left the user list: listed for that user, moved to the first user.
    TConnectionDefault ghost = NewConnectionDefault("Arcor", "ghost");
    ConnDef(ghost).SetZone("City");
    ASSERT_GE(io->AddConnectionDefault(ghost), 0);
    TConnectionDefaultsList list(*io, &messages, "ghost", ConnectionDefaultsChecks(*io, nullptr));
    messages.expect("Der Nutzer \"ghost\" existiert nicht, daher wurde die Voreinstellung für \"Arcor\" auf den "
                    "Nutzer \"anna\" geändert.");
    TConnectionDefaultsDlg dlg(list, s);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    TConnectionDefault stored{};
    ASSERT_TRUE(io->ReadConnectionDefault(0, stored));
    EXPECT_EQ(ConnDef(stored).User(), "anna");

    auto* view = child<QTreeWidget>(dlg, "CDefaults");
    ASSERT_EQ(view->topLevelItemCount(), 1);
    auto* menu = dlg.PopupMenu();
    auto act = [&](const char* name) { return menu->findChild<QAction*>(name); };
    ASSERT_NE(act("NoCalcItem"), nullptr);
    EXPECT_FALSE(act("EditItem")->isEnabled()) << "nothing selected";
    EXPECT_TRUE(act("NewItem")->isEnabled());
    view->setCurrentItem(view->topLevelItem(0));
    EXPECT_TRUE(act("EditItem")->isEnabled());
    EXPECT_EQ(act("NoCalcItem")->shortcut(), QKeySequence(Qt::Key_F10));

    // Space toggles "Ignorieren", F10 never record, both written at once.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(view->topLevelItem(0)->text(3), "Ignorieren");
    QTest::keyClick(view, Qt::Key_F10);
    EXPECT_EQ(view->topLevelItem(0)->text(3), "keine Aufzeichnung, Ignorieren");
    ASSERT_TRUE(io->ReadConnectionDefault(0, stored));
    EXPECT_TRUE(ConnDef(stored).NeverRecord());

    // Enter opens the editor on the row, Insert a new one.
    std::vector<bool> editors;
    dlg.RunEditor = [&](const ConnectionDefaultsEditorValues&, bool change) {
        editors.push_back(change);
        return std::optional<ConnectionDefaultsEditorValues>();
    };
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Insert);
    EXPECT_EQ(editors, (std::vector<bool>{true, false}));

    // Delete removes the row (no question).
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(view->topLevelItemCount(), 0);
    EXPECT_EQ(io->ConnectionDefaultCount(), 0);

    child<QPushButton>(dlg, "HelpBtn")->click();
    QTest::keyClick(view, Qt::Key_F1);
    EXPECT_EQ(help.asked, (std::vector<std::pair<int, std::uint32_t>>{{1, 71}, {1, 71}}));
}

} // namespace
} // namespace kalmora::test
