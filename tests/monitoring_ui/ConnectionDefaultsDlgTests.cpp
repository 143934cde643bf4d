// The connection-defaults dialogs offscreen, over the real file layer.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QListWidget>
#include <QPushButton>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "dialogs/EntryDialogs.h"
#include "dialogs/ModalRun.h"
#include "dialogs/UserDialogs.h"
#include "engine/TTarifManagerClass.h"
#include "engine/test_fileio_fixture.h"
#include "monitoring/ui/TConnectionDefaultsDlg.h"
#include "support/QtApp.h"

namespace kalmora::test {
namespace {

// The program's side of the windows: two zones per structure (three in "PHONE.T03"), two
// providers, the categories of a store, a structure selection that answers "PHONE.T03"/"Mobil".
class FakeDefaults : public IConnectionDefaultsServices {
public:
    // Both references are kept, so the messages and the category store must outlive this object.
    FakeDefaults(IMessages& messages, TTarifManagerClass& categories) : messages_(messages), categories_(categories) {}
    // Returned by value: a test changes `live` between two uses of "Neu" without touching an
    // editor already filled.
    ConnectionDefaultsStart LiveSettings() override { return live; }
    std::vector<std::string> Zones(const std::string& file) override {
        return file == "PHONE.T03" ? std::vector<std::string>{"Ort", "Fern", "Mobil"}
                                   : std::vector<std::string>{"City", "Fern"};
    }
    std::string TariffTitle(const std::string&) override { return "Telekom"; }
    // The lists differ on purpose: provider 2 is missing for bert, and carl has none, so changing
    // the user can invalidate a provider chosen for anna.
    std::vector<std::pair<std::int32_t, std::string>> UserProviders(const std::string& user) override {
        if (user == "bert") return {{5, "Weg-Net"}};
        if (user == "carl") return {};
        return {{2, "Müller-Net"}, {5, "Weg-Net"}};
    }
    std::string ProviderName(std::int32_t i) override { return i == 5 ? "Weg-Net" : "n/a"; }
    std::vector<std::pair<std::uint8_t, std::string>> Categories() override { return CategoriesOf(categories_); }
    void EditCategories(QWidget* owner) override {
        // The real category dialog runs here, through ExecModal, so that the answers queued in
        // ModalAnswers reach it.
        TCatsEditDlg dlg(categories_, owner);
        ExecModal(dlg);
    }
    std::string EntryNameOfNumber(const std::string&) override { return {}; }
    std::vector<std::string> Users() override { return {"anna", "bert", "carl"}; }
    bool SelectTariffs(std::string& file, std::string& zone) override {
        // Both parameters carry the current choice in and the new one out, so they are noted
        // before being overwritten.
        selectAsked = {file, zone};
        file = "PHONE.T03";
        zone = "Mobil";
        return true;
    }
    void ConfigureProviders() override { ++providerConfigs; }
    IMessages& Messages() override { return messages_; }
    IHelp& Help() override { return help; }
    bool Office97Font() override { return false; }

    ConnectionDefaultsStart live;
    std::pair<std::string, std::string> selectAsked;
    int providerConfigs = 0;
    test::RecordingHelp help;

private:
    IMessages& messages_;
    TTarifManagerClass& categories_;
};

class DefaultsDlgTest : public FileIOTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because the inherited `ini` and `services` are used right
        // after it.
        FileIOTest::SetUp();
        qtApp();
        categories = std::make_unique<TTarifManagerClass>(ini, services);
        categories->LoadCategories();
        s = std::make_unique<FakeDefaults>(messages, *categories);
        s->live.User = "anna";
        s->live.TariffFile = "PHONE.T02";
    }
    template <class W>
    static W* child(QWidget& dlg, const char* name) {
        auto* w = dlg.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void TearDown() override {
        // A leftover answer means that a dialog the test counted on was never opened.
        EXPECT_TRUE(ModalAnswers::clear()) << "a queued dialog answer was not used";
        // The fake refers to the category store, so it has to go before the store, and both before
        // the base tears down.
        s.reset();
        categories.reset();
        FileIOTest::TearDown();
    }
    // The answer to the next editor: `fill` sets its fields, then "Speichern" (or "Abbrechen").
    static void answerEditor(std::function<void(TConnectionDefaultsEditDlg&)> fill, bool save = true) {
        // The answer runs later, when the dialog is executed, so `fill` and `save` are copied.
        // Whatever `fill` itself captures by reference must still exist at that time.
        ModalAnswers::push([fill, save](QDialog& d) {
            // A cast to a reference throws std::bad_cast if some other dialog opened, so an answer
            // used out of turn cannot go unnoticed.
            auto& editor = dynamic_cast<TConnectionDefaultsEditDlg&>(d);
            if (fill) fill(editor);
            // The real button is clicked, so the editor's own rules apply: Qt ignores click() on a
            // disabled button, and a save that is not allowed stays without effect.
            editor.findChild<QPushButton*>(save ? "SaveBtn" : "CancelBtn")->click();
            return editor.result();
        });
    }
    std::unique_ptr<TTarifManagerClass> categories;
    std::unique_ptr<FakeDefaults> s;
};

// Fills a new entry from top to bottom through the widgets, then reads the outcome from Values.
// The dialog is never shown, and the file, parameter and refusal dialogs are answered from the
// queues prepared at the start.
TEST_F(DefaultsDlgTest, EditorStoresWhatIsSetAndKeepsTheQuoteRule) {
    const std::string prog = (data / "tool").string();
    writeAll("tool", "#!/bin/sh\n");
    // The two files differ in the executable permission, which decides whether a program is
    // accepted.
    std::filesystem::permissions(prog, std::filesystem::perms::owner_all);
    writeAll("plain.txt", "x");
    for (const char* name : {"Privat", "Beruf"}) {
        TCategory c;
        ASSERT_TRUE(categories->SetCategory(c, name, ""));
    }
    // The file answers are used in this order: the first AddProgram gets plain.txt, the second the
    // executable one.
    ModalAnswers::pushFile(QString::fromStdString((data / "plain.txt").string()));
    ModalAnswers::pushFile(QString::fromStdString(prog));
    // Answers the question asked by SetParameters further down; it starts empty because the
    // program has no parameters yet.
    ModalAnswers::push([](QDialog& d) {
        auto& ask = dynamic_cast<QInputDialog&>(d);
        EXPECT_EQ(ask.textValue(), "");
        EXPECT_EQ(ask.labelText(), "Kommandozeilenparameter");
        ask.setTextValue("-a \"b\"");
        ask.accept();
        return ask.result();
    });
    ConnectionDefaultsEditorValues start;
    start.User = "anna";
    start.TariffFile = "PHONE.T02";
    // The last argument is false for a new entry and true for changing an existing one; the window
    // title follows it.
    TConnectionDefaultsEditDlg dlg(*s, start, false);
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
    // The lead time is capped at 90 by the field itself, so the 120 set above never reaches the
    // entry.
    EXPECT_EQ(ct->value(), 90);
    child<QComboBox>(dlg, "CatCB")->setCurrentIndex(2);
    // isVisibleTo is used because the dialog has not been shown: isVisible would be false for
    // every child and prove nothing.
    EXPECT_FALSE(child<QCheckBox>(dlg, "CWChkBox")->isVisibleTo(&dlg));

    auto* programs = dlg.Programs(0);
    programs->AddProgram(); // not executable: refused
    EXPECT_EQ(programs->View()->count(), 0);
    programs->AddProgram();
    ASSERT_EQ(programs->View()->count(), 1);
    EXPECT_EQ(programs->View()->item(0)->text(), "tool");
    // The commands that follow work on the selected row, so the new program has to be selected
    // first.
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
    // The quotes typed inside are dropped and one pair is put around the whole: -a "b" is stored
    // as "-a b" with the quotes outside.
    EXPECT_EQ(v.Apps[0].Params, "\"-a b\"");
    EXPECT_EQ(v.Apps[0].ShowCmd, 2);
    EXPECT_TRUE(v.Apps[0].CloseApp);
    // The programs of list 0 are stored with phase 1, so the phase is not the list's index.
    EXPECT_EQ(v.Apps[0].Phase, 1);
    // With nothing left after the quotes are dropped, no pair is put around it either.
    EXPECT_EQ(StoredParameters("\"\""), "");
}

// Works on one list from creating to deleting, and compares the rows on screen with the records in
// the file. The steps build on each other: later rows are addressed by the positions that the
// earlier steps produced.
TEST_F(DefaultsDlgTest, ListNewRefusedRenameDeleteAndNeverRecord) {
    TConnectionDefaultsList list(*io, &messages, "anna");
    TConnectionDefaultsDlg dlg(list, *s);
    dlg.show();
    auto* view = child<QTreeWidget>(dlg, "CDefaults");
    EXPECT_EQ(view->topLevelItemCount(), 0);
    EXPECT_FALSE(child<QAbstractButton>(dlg, "EditCBtn")->isEnabled());

    // "Neu" starts from the live settings, their discounts included.
    s->live.Discounts = {0.3, 900, true, true, 0.05, 0.1, 0.15};
    // Builds the `fill` for an editor. It keeps just the pointer to the name, so the names have to
    // live until the dialog runs; the string literals used here do.
    auto named = [](const char* name) {
        return [name](TConnectionDefaultsEditDlg& e) {
            e.findChild<QComboBox*>("ConnectionName")->setCurrentText(QString::fromUtf8(name));
        };
    };
    for (const char* n : {"0191011 - T-Online", "Manuelle Aufzeichnung", "Arcor"}) {
        answerEditor(named(n));
        child<QAbstractButton>(dlg, "NewCBtn")->click();
        s->live.Discounts = {}; // the first entry alone was made under discounts
    }
    // The number alone counts as the same name as "0191011 - T-Online", so the entry is refused
    // although the texts differ.
    answerEditor(named("0191011"));
    messages.expect("Eine Verbindung mit diesem Namen existiert bereits!");
    child<QAbstractButton>(dlg, "NewCBtn")->click();
    ASSERT_EQ(view->topLevelItemCount(), 3);
    TConnectionDefault first{};
    // Read from the file and not from the list, so the discounts are shown to have travelled from
    // the live settings through the editor into the record.
    ASSERT_TRUE(io->ReadConnectionDefault(0, first));
    const auto stored = ConnDef(first);
    EXPECT_DOUBLE_EQ(stored.Rabatt(), 0.3);
    EXPECT_DOUBLE_EQ(stored.Minutes(), 900);
    EXPECT_TRUE(stored.SofortrabattActive());
    EXPECT_DOUBLE_EQ(stored.WERabatt(), 0.1);
    // The columns are name, zone and tariff title, provider, and remarks.
    EXPECT_EQ(view->topLevelItem(0)->text(3), "10plus, SRabatt");
    // No zone was picked in the editor, so the first one of "PHONE.T02" was stored.
    EXPECT_EQ(view->topLevelItem(0)->text(1), "City/Telekom");
    EXPECT_EQ(view->topLevelItem(0)->text(2), "nein");

    // Never record is refused for the manual recording (its button is off too).
    view->setCurrentItem(view->topLevelItem(1));
    EXPECT_FALSE(child<QAbstractButton>(dlg, "NoCalcBtn")->isEnabled());
    messages.expect("Manuelle Aufzeichnungen werden immer erfasst!");
    // Called directly, because the disabled button would swallow a click and the refusal would
    // never be reached.
    dlg.NoCalc();
    view->setCurrentItem(view->topLevelItem(2));
    child<QAbstractButton>(dlg, "NoCalcBtn")->click();
    child<QAbstractButton>(dlg, "UserCBtn")->click();
    EXPECT_EQ(view->topLevelItem(2)->text(3), "keine Aufzeichnung, Ignorieren");

    // Rename with a provider.
    answerEditor([](TConnectionDefaultsEditDlg& e) {
        e.findChild<QComboBox*>("ConnectionName")->setCurrentText("Arcor DSL");
        e.findChild<QCheckBox*>("ProviderChkBox")->setChecked(true);
        auto* providers = e.findChild<QComboBox*>("ProvidersCB");
        // Looked up by the provider's number, which is kept as item data, so the test does not
        // depend on the order of the list.
        providers->setCurrentIndex(providers->findData(5));
    });
    child<QAbstractButton>(dlg, "EditCBtn")->click();
    EXPECT_EQ(view->topLevelItem(2)->text(0), "Arcor DSL");
    EXPECT_EQ(view->topLevelItem(2)->text(2), "Weg-Net");
    // With a provider the remark "Ignorieren" has given way to "Provider", while never recording
    // outlasts the edit.
    EXPECT_EQ(view->topLevelItem(2)->text(3), "keine Aufzeichnung, Provider");

    // Delete the first: the rows that follow move up, indexes with them.
    view->setCurrentItem(view->topLevelItem(0));
    child<QAbstractButton>(dlg, "DelCBtn")->click();
    ASSERT_EQ(view->topLevelItemCount(), 2);
    EXPECT_EQ(view->topLevelItem(0)->text(0), "Manuelle Aufzeichnung");
    // "Arcor DSL" was record 2 and is now record 1. A row that kept its old index would read and
    // write the wrong record.
    EXPECT_EQ(list.Rows[1].Index, 1);
    EXPECT_EQ(io->ConnectionDefaultCount(), 2);
}


// Changes an existing entry by way of the dialogs that the editor opens, one after the other. The
// provider, the structure, the categories and the user affect each other, so the order of the
// steps matters, and the values at the end sum up what is left of each choice.
TEST_F(DefaultsDlgTest, EditorChangesUserStructureAndCategories) {
    TCategory c;
    ASSERT_TRUE(categories->SetCategory(c, "Privat", ""));
    categories->SaveCategories();

    ConnectionDefaultsEditorValues start;
    start.User = "anna";
    start.TariffFile = "PHONE.T02";
    start.Zone = "Fern";
    start.ProviderTicked = true;
    start.ProviderIndex = 2;
    TConnectionDefaultsEditDlg dlg(*s, start, true);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Verbindungseintrag ändern");
    EXPECT_EQ(child<QToolButton>(dlg, "TarifSelectBtn")->toolTip(), "Andere Telefonanbieter...");

    // The provider configuration is the program's; the list is read again afterwards.
    child<QToolButton>(dlg, "ProviderCfgBtn")->click();
    EXPECT_EQ(s->providerConfigs, 1);
    // Reading the list again keeps provider 2 selected, as the entry had it.
    EXPECT_EQ(child<QComboBox>(dlg, "ProvidersCB")->currentText(), "Müller-Net");

    // The entry's own discounts: the 10plus dialog on the editor's copy, taken on "Speichern";
    // with CityPlus the instant discount is locked off.
    auto answerDiscounts = [](bool expectLocked, bool cancel) {
        ModalAnswers::push([=](QDialog& d) {
            EXPECT_EQ(d.objectName(), "TSR10plusDlg");
            auto* sr = d.findChild<QCheckBox*>("SRActiveChkBox");
            EXPECT_EQ(sr->isEnabled(), !expectLocked);
            d.findChild<QCheckBox*>("RActiveChkBox")->setChecked(true);
            // setChecked works on a disabled box too, so the locked case has to leave it out or it
            // would tick what a user cannot.
            if (!expectLocked) sr->setChecked(true);
            d.findChild<QPushButton*>(cancel ? "CancelBtn" : "SaveBtn")->click();
            return d.result();
        });
    };
    // The button itself is hidden; its command still edits the editor's copy.
    auto* rs = child<QPushButton>(dlg, "RSCfgBtn");
    // click() needs an enabled button but not a visible one, so both conditions are checked before
    // it is used.
    ASSERT_TRUE(!rs->isVisibleTo(&dlg) && rs->isEnabled());
    answerDiscounts(false, true);
    rs->click();
    EXPECT_FALSE(dlg.Values().Discounts.RabatteActive) << "cancelled";
    answerDiscounts(false, false);
    rs->click();
    EXPECT_TRUE(dlg.Values().Discounts.RabatteActive);
    EXPECT_TRUE(dlg.Values().Discounts.SRACTIVE);
    child<QCheckBox>(dlg, "CPChkBox")->setChecked(true);
    answerDiscounts(true, false);
    rs->click();
    // The instant discount was on after the previous save; passing through the dialog with
    // CityPlus ticked has switched it off.
    EXPECT_FALSE(dlg.Values().Discounts.SRACTIVE);
    child<QCheckBox>(dlg, "CPChkBox")->setChecked(false);

    // Another structure: its zones, the chosen one selected.
    child<QToolButton>(dlg, "TarifSelectBtn")->click();
    // The selection was offered the editor's current structure and zone as its starting point.
    EXPECT_EQ(s->selectAsked, (std::pair<std::string, std::string>{"PHONE.T02", "Fern"}));
    auto* zone = child<QComboBox>(dlg, "PhoneCB");
    // Three zones exist only in "PHONE.T03", so the box was filled again for the new structure.
    EXPECT_EQ(zone->count(), 3);
    EXPECT_EQ(zone->currentText(), "Mobil");

    // "Hinzufügen...": the category list adds "Beruf"; the box lists it and keeps its position.
    auto* cat = child<QComboBox>(dlg, "CatCB");
    // A line other than the first is chosen, so a list filled again without restoring the position
    // would show.
    cat->setCurrentIndex(1);
    // The dialog for the new category opens while this answer is running. Its own answer is
    // therefore queued from inside, before the click on "NewBtn" that needs it.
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
    // A second manager reads the store afresh, so the count of 2 proves that "Beruf" was written
    // and not merely held in memory.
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
    // The warning comes up during the click below, so it has to be announced beforehand.
    messages.expect("Prüfen Sie die Providereinstellungen!");
    child<QPushButton>(dlg, "UserChangeBtn")->click();
    auto* providerBox = child<QCheckBox>(dlg, "ProviderChkBox");
    auto* providers = child<QComboBox>(dlg, "ProvidersCB");
    EXPECT_FALSE(providerBox->isChecked());
    EXPECT_FALSE(providers->isEnabled());
    // The list is already bert's, with his single provider, although the box is off and the list
    // disabled.
    EXPECT_EQ(providers->count(), 1);
    providerBox->setChecked(true); // ticking chooses the first provider
    EXPECT_EQ(providers->currentText(), "Weg-Net");
    // carl has no providers: the box goes off, and bert's provider is not among his.
    pickUser("carl");
    messages.expect("Prüfen Sie die Providereinstellungen!");
    child<QPushButton>(dlg, "UserChangeBtn")->click();
    EXPECT_FALSE(providerBox->isChecked());

    const auto v = dlg.Values();
    // Structure, zone and category outlast both changes of user; only the provider is lost, with
    // -1 standing for none.
    EXPECT_EQ(v.User, "carl");
    EXPECT_EQ(v.TariffFile, "PHONE.T03");
    EXPECT_EQ(v.Zone, "Mobil");
    EXPECT_FALSE(v.ProviderTicked);
    EXPECT_EQ(v.ProviderIndex, -1);
    EXPECT_EQ(v.Category, 1);
}

// Covers the rules applied when a field is left. The first two parts call the exit functions
// directly; the last one lets a real key press move the focus, which ties the rules to the
// control.
TEST_F(DefaultsDlgTest, EditorFieldRulesAndTheEnterKey) {
    ConnectionDefaultsEditorValues start;
    start.User = "anna";
    TConnectionDefaultsEditDlg dlg(*s, start, false);
    dlg.show();
    // Keyboard focus needs an active window, and offscreen there is no window manager to activate
    // the dialog.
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
    // In an editable box the focus can be on the box or on the line edit inside it, so both have
    // to be ruled out.
    EXPECT_NE(QApplication::focusWidget(), name->lineEdit());
}

// Starts from a record whose user is missing from the user list, then operates the repaired row
// through the popup menu and the keyboard.
TEST_F(DefaultsDlgTest, ListPopupKeysHelpAndTheRepairOfAVanishedUser) {
    RecordingHelp& help = s->help;
    // The user list leaves out "ghost"; "anna" comes first in it and so becomes the new owner.
    writeUsers({"anna", "bert"});
    // An entry of a user who left the user list: listed for that user, moved to the first user.
    TConnectionDefault ghost = NewConnectionDefault("Arcor", "ghost");
    ConnDef(ghost).SetZone("City");
    // The result is the index of the new record; a negative one means that it was not added.
    ASSERT_GE(io->AddConnectionDefault(ghost), 0);
    TConnectionDefaultsList list(*io, &messages, "ghost", ConnectionDefaultsChecks(*io, nullptr));
    messages.expect("Der Nutzer \"ghost\" existiert nicht, daher wurde die Voreinstellung für \"Arcor\" auf den "
                    "Nutzer \"anna\" geändert.");
    TConnectionDefaultsDlg dlg(list, *s);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    TConnectionDefault stored{};
    // Read back from the file, which shows that the repair was stored and not just displayed.
    ASSERT_TRUE(io->ReadConnectionDefault(0, stored));
    EXPECT_EQ(ConnDef(stored).User(), "anna");

    auto* view = child<QTreeWidget>(dlg, "CDefaults");
    ASSERT_EQ(view->topLevelItemCount(), 1);
    auto* menu = dlg.PopupMenu();
    auto act = [&](const char* name) { return menu->findChild<QAction*>(name); };
    // Checked with ASSERT, so the test stops here if the menu's actions cannot be found by name
    // instead of using a null pointer.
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
    std::vector<QString> editors;
    // Both editors are cancelled, so the row and the file stay as they are; the titles alone tell
    // which editor each key opened.
    for (int i = 0; i < 2; ++i)
        answerEditor([&](TConnectionDefaultsEditDlg& e) { editors.push_back(e.windowTitle()); }, false);
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Insert);
    EXPECT_EQ(editors, (std::vector<QString>{"Verbindungseintrag ändern", "Neuer Verbindungseintrag"}));

    // Delete removes the row (no question).
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(view->topLevelItemCount(), 0);
    EXPECT_EQ(io->ConnectionDefaultCount(), 0);

    child<QPushButton>(dlg, "HelpBtn")->click();
    QTest::keyClick(view, Qt::Key_F1);
    // The button and F1 lead to the same topic, and each asks for it once.
    EXPECT_EQ(help.asked, (std::vector<std::pair<int, std::uint32_t>>{{1, 71}, {1, 71}}));
}

} // namespace
} // namespace kalmora::test
