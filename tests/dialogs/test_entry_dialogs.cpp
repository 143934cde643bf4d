// The entry form and the category dialogs over a data folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include "dialogs/EntryDialogs.h"
#include "dialogs/ModalRun.h"
#include "engine/ConnectionRecord.h"
#include "engine/TTarifManagerClass.h"
#include "engine/test_fileio_fixture.h"
#include "platform/qt/QtText.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

// Checks the form's date and time rules on their own, then runs the entry form and the category
// windows with button clicks over an engine on a data folder. The fixture creates that engine once
// the users file and the phone book are in place. Leaving a field is played by calling its Exit
// method, which brings the other times into line. A window opened by a click holds that click up,
// so its answer and any expected message are queued beforehand. What was saved is read back from
// the files or through a second engine.
TEST(EntryFormRules, Fields) {
    const struct {
        const char* text;
        bool ok;
    } dates[] = {{"01.03.2005", true}, {"29.02.2004", true}, {"01.03.05", false}, {"31.02.2005", false},
                 {"1.03.2005", false}, {"01.13.2005", false}, {"  .  .    ", false}, {"01-03-2005", false}};
    // The date has to be complete and real: 2004 has a 29 February, while 31 February, month 13, a
    // one-digit day and the empty mask are refused.
    for (const auto& d : dates) {
        int day = 0, month = 0, year = 0;
        EXPECT_EQ(entryform::ParseDate(d.text, '.', day, month, year), d.ok) << d.text;
    }
    const struct {
        const char* text;
        int seconds; // -1: refused
    } times[] = {{"23:30:00", 84600}, {"00:00:00", 0}, {"24:00:00", -1}, {"12:60:00", -1}, {"12:00:60", -1},
                 {"1:00:00", -1},     {"ab:00:00", -1}};
    for (const auto& t : times) {
        int s = 0;
        // Refusal is mapped to -1 because 0 is a valid result, midnight. 23:30:00 gives 23 * 3600
        // + 30 * 60 = 84600.
        EXPECT_EQ(entryform::ParseTimeOfDay(t.text, s) ? s : -1, t.seconds) << t.text;
    }
    int s = 0;
    EXPECT_TRUE(entryform::ParseDuration("23:59:59", s));
    EXPECT_FALSE(entryform::ParseDuration("24:00:00", s)) << "a duration over 23:59:59";
    // Past midnight a day of 86400 s is added to the difference, or taken off the sum: 900 - 84600
    // + 86400 = 2700, and 79200 + 10800 - 86400 = 3600.
    EXPECT_EQ(entryform::DurationBetween(84600, 900), 2700);  // 23:30 to 00:15
    EXPECT_EQ(entryform::EndOf(79200, 10800), 3600);          // 22:00 + 3 h
    EXPECT_EQ(entryform::EndOf(0, 86399), 86399);
    EXPECT_EQ(entryform::ClockText(86400, ':'), "00:00:00");
    EXPECT_TRUE(entryform::IsDataMedium("ISDN Daten"));
    EXPECT_FALSE(entryform::IsDataMedium("ISDN Voice"));
}

// The two lists belong together by position: entry 1 is T-Online with 0191011, and the form shows
// it as number, dash, name.
class Phonebook : public IPhonebook {
public:
    void ReadEntries() override {}
    std::vector<std::string> EntryNames() override { return {"Arcor", "T-Online"}; }
    std::vector<std::string> EntryPhoneNumbers() override { return {"0192070", "0191011"}; }
    std::string EntryNameOfNumber(const std::string&) override { return {}; }
    bool EntriesComplete() override { return true; }
    std::string Source() override { return "NetworkManager"; }
};

// The program's side of the form: the lead time of the settings, a structure selection the user
// cancels, a provider configuration that leaves `providers`.
class FakeEntryForm : public IEntryFormServices {
public:
    // Holds the settings by reference, so the lead time that SetUp puts into ini.CT later is the
    // one LeadTimeOf returns.
    explicit FakeEntryForm(const TIniEntries& ini) : ini_(ini) {}
    int LeadTimeOf(const std::string&) override { return ini_.CT; }
    // Records what the form passed in and returns false without touching either string, which is
    // how a cancelled selection looks to the form.
    bool SelectTariffs(std::string& tariffFile, std::string& zone) override {
        selectAsked = {tariffFile, zone};
        return false;
    }
    std::vector<std::string> ConfigureProviders() override {
        ++configured;
        return providers;
    }
    std::vector<std::string> selectAsked;
    std::vector<std::string> providers;
    int configured = 0;

private:
    const TIniEntries& ini_;
};

class EntryDialogTest : public test::FileIOTest {
protected:
    // The application object comes first, as Qt needs it before any widget. Users and phone book
    // are set before the engine is created over them.
    void SetUp() override {
        test::qtApp();
        FileIOTest::SetUp();
        io.reset();
        writeUsers({"Anna"});
        services.phonebook = &phonebook;
        engine = std::make_unique<TTarifManagerClass>(ini, services);
        ini.CT = 30;
    }
    void TearDown() override {
        engine.reset();
        EXPECT_TRUE(ModalAnswers::clear()) << "a queued dialog answer was not used";
        FileIOTest::TearDown();
    }
    // A one-minute voice call, from 10:00:00 to 10:01:00, in the zone City. The date is held as
    // eight digits and shows as 01.03.2005.
    EntryFormValues form() const {
        EntryFormValues v;
        v.date = "01032005";
        v.start = 36000;
        v.end = 36060;
        v.zones = {"City", "Fern"};
        v.zone = "City";
        v.media = {"ISDN Voice", "ISDN Daten"};
        v.medium = "ISDN Voice";
        return v;
    }
    static void set(QLineEdit* field, const char* text) { field->setText(QString::fromUtf8(text)); }
    // A failed ASSERT leaves just this helper, not the test that called it. The names run from
    // "Kat 0" up, without descriptions.
    void addCategories(int n) {
        for (int i = 0; i < n; ++i) {
            TCategory c;
            ASSERT_TRUE(engine->SetCategory(c, "Kat " + std::to_string(i), ""));
        }
        ASSERT_TRUE(engine->SaveCategories());
    }
    Phonebook phonebook;
    std::unique_ptr<TTarifManagerClass> engine;
    FakeEntryForm form_{ini};
};

// The speed buttons reach the program's services: the structure selection with the form's file
// and zone, the provider configuration whose entries refill the list (the chosen one kept); help
// over one shows its own help context.
TEST_F(EntryDialogTest, SpeedButtonsReachTheirServicesAndGiveTheirOwnHelp) {
    test::RecordingHelp help;
    // help is set before withHelp is created, and the form uses withHelp instead of the fixture's
    // engine, which was created before the recorder existed.
    services.help = &help;
    TTarifManagerClass withHelp(ini, services);
    TEntryEditDlg dlg(withHelp, form_);
    dlg.TarifSelectBtn->setProperty("helpContext", 4711);
    EntryFormValues v = form();
    v.tariffFile = "PHONE.T02";
    v.providerEntries = {"Müller-Net", "Weg-Net"};
    v.providerEntry = "Weg-Net";
    dlg.Fill(v);
    dlg.show();
    ASSERT_TRUE(dlg.TarifSelectBtn->isEnabled());
    ASSERT_TRUE(dlg.ProviderCfgBtn->isEnabled());

    dlg.TarifSelectBtn->click();
    EXPECT_EQ(form_.selectAsked, (std::vector<std::string>{"PHONE.T02", "City"}));
    EXPECT_EQ(dlg.Values().tariffFile, "PHONE.T02") << "a cancelled choice changes nothing";

    // The returned list replaces the old one: Müller-Net goes, Arcor and Zeta come, and Weg-Net
    // stays chosen because it is in both.
    form_.providers = {"Arcor", "Weg-Net", "Zeta"};
    dlg.ProviderCfgBtn->click();
    EXPECT_EQ(form_.configured, 1);
    EXPECT_EQ(dlg.ProvidersCB->count(), 3);
    EXPECT_EQ(dlg.ProvidersCB->currentText(), "Weg-Net");
    EXPECT_TRUE(dlg.ProviderCheckBox->isChecked() && dlg.ProvidersCB->isEnabled());
    form_.providers.clear();
    dlg.ProviderCfgBtn->click();
    EXPECT_FALSE(dlg.ProviderCheckBox->isChecked());
    EXPECT_FALSE(dlg.ProviderCheckBox->isEnabled());

    // Sent straight to the button, so the context 4711 set on the button itself is the one that
    // has to reach the help.
    QHelpEvent what(QEvent::WhatsThis, QPoint(1, 1), dlg.TarifSelectBtn->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(dlg.TarifSelectBtn, &what);
    EXPECT_EQ(help.asked, (std::vector<std::pair<int, std::uint32_t>>{{1, 4711}}));
}

// What "Speichern" refuses, with the message and the field that keeps the focus.
TEST_F(EntryDialogTest, SaveRefusals) {
    const struct {
        const char* what;
        const char* date;
        const char* from;
        const char* to;
        const char* duration;
        const char* message;
    } cases[] = {
        {"a two-digit year", "01.03.05", "10:00:00", "10:01:00", "00:01:00", "Ungültiges Datum. Datum in der Form TT.MM.JJJJ angeben."},
        {"the 31st of February", "31.02.2005", "10:00:00", "10:01:00", "00:01:00", "Ungültiges Datum."},
        {"a start hour 25", "01.03.2005", "25:00:00", "10:01:00", "00:01:00",
         "Ungültige Uhrzeit im Feld \"Von\". Uhrzeit in der Form HH:MM:SS angeben."},
        {"an end minute 61", "01.03.2005", "10:00:00", "10:61:00", "00:01:00", "Ungültige Uhrzeit im Feld \"Bis\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh form for each case, with one wrong field among good ones, so the message can
        // come from that field alone.
        TEntryEditDlg dlg(*engine, form_);
        dlg.Fill(form());
        dlg.show();
        set(dlg.EntryDate, c.date);
        set(dlg.EntryTimeFrom, c.from);
        set(dlg.EntryTimeTo, c.to);
        set(dlg.EntryConnectTime, c.duration);
        messages.expect(c.message);
        dlg.SaveBtn->click();
        EXPECT_FALSE(dlg.Result());
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(messages.shown.back().kind, mkFehler);
    }
    // A duration over 23:59:59 typed into its field.
    TEntryEditDlg dlg(*engine, form_);
    dlg.Fill(form());
    dlg.show();
    set(dlg.EntryConnectTime, "24:00:00");
    messages.expect("Die Abgabe im Feld \"Verbindungsdauer\" ist ungültig!");
    // 24:00:00 is one second more than the longest duration allowed. Exit returns false to refuse
    // leaving the field.
    EXPECT_FALSE(dlg.EntryConnectTimeExit());
}

TEST_F(EntryDialogTest, TimesFollowEachOther) {
    TEntryEditDlg dlg(*engine, form_);
    dlg.Fill(form());
    // Shown before the checks: isVisible is false for a widget inside a hidden window, so the
    // label check below would pass without testing the label.
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Eintrag"));
    EXPECT_EQ(dlg.EntryDate->text(), QStringLiteral("01.03.2005"));
    EXPECT_EQ(dlg.TargetNameEdit->itemText(1), QStringLiteral("0191011 - T-Online"));
    EXPECT_FALSE(dlg.ChannelBundlingLabel->isVisible());

    set(dlg.EntryTimeFrom, "23:30:00");
    set(dlg.EntryTimeTo, "00:15:00");
    // Leaving "Bis" works out the duration; leaving the duration works out "Bis". 22:00 + 3 h is
    // 25:00, hence the 01:00 further down.
    EXPECT_TRUE(dlg.EntryTimeToExit());
    EXPECT_EQ(dlg.EntryConnectTime->text(), QStringLiteral("00:45:00")) << "over midnight";

    set(dlg.EntryTimeFrom, "22:00:00");
    set(dlg.EntryConnectTime, "03:00:00");
    EXPECT_TRUE(dlg.EntryConnectTimeExit());
    EXPECT_EQ(dlg.EntryTimeTo->text(), QStringLiteral("01:00:00"));

    set(dlg.EntryTimeFrom, "00:00:00");
    set(dlg.EntryConnectTime, "23:59:59");
    EXPECT_TRUE(dlg.EntryConnectTimeExit());
    EXPECT_EQ(dlg.EntryTimeTo->text(), QStringLiteral("23:59:59"));

    dlg.EntryTimeFrom->clear();
    messages.expect("Bitte geben Sie eine Uhrzeit im Feld \"Von\" an.");
    // Without a start time nothing can be computed: the message appears, "Bis" falls back to
    // 00:00:00, and the field may still be left.
    EXPECT_TRUE(dlg.EntryConnectTimeExit());
    EXPECT_EQ(dlg.EntryTimeTo->text(), QStringLiteral("00:00:00"));

    // "Speichern" is enabled only with a zone and a medium chosen.
    dlg.MediaTypeCB->setCurrentIndex(-1);
    EXPECT_FALSE(dlg.SaveBtn->isEnabled());
    dlg.MediaTypeCB->setCurrentIndex(0);
    EXPECT_TRUE(dlg.SaveBtn->isEnabled());
}

TEST_F(EntryDialogTest, ChangedEntryIsStoredWithItsYearSummary) {
    engine->LoadUsers(3, 2005);
    ConnectionValues stored;
    stored.userName = "Anna";
    stored.date = "01032005";
    stored.start = 36000;
    stored.end = 36060;
    stored.medium = "ISDN Daten";
    stored.zoneName = "City";
    stored.charge = 0.06;
    TPeriodCounts counts{};
    TPeriodSums sums{};
    ASSERT_TRUE(engine->AddEntry(stored, counts, sums));
    addCategories(2);
    engine->LoadCategories();

    TEntryEditDlg dlg(*engine, form_);
    auto v = form();
    v.medium = "ISDN Daten";
    v.cityPlus = true;
    v.sofortrabatt = true;
    dlg.Fill(v);
    dlg.show();
    // "Keine Kategorie" takes row 0, so each category sits one row below its index: row 2 is
    // GetCategory(1), whose id the stored record has to carry.
    ASSERT_EQ(dlg.CatCB->count(), 3);
    EXPECT_EQ(dlg.CatCB->itemText(0), QStringLiteral("Keine Kategorie"));
    dlg.CatCB->setCurrentIndex(2);
    set(dlg.EntryDate, "02.03.2005");
    set(dlg.EntryTimeFrom, "11:00:00");
    set(dlg.EntryConnectTime, "00:00:20");
    dlg.EntryConnectTimeExit();
    dlg.TargetNameEdit->setEditText(QStringLiteral("  0192070 - Arcor "));
    // A data connection shorter than its lead time (30 s): the question; Yes adds the lead time.
    messages.expect("Die Verbindungsdauer ist kleiner als die Vereinbarungs-/ Vorlaufphase.", mrNo);
    // No keeps the window open with nothing accepted, so the same form can be saved again.
    dlg.SaveBtn->click();
    EXPECT_FALSE(dlg.Result());
    EXPECT_TRUE(dlg.isVisible());
    messages.expect("Die Verbindungsdauer ist kleiner als die Vereinbarungs-/ Vorlaufphase.", mrYes);
    // Yes lengthens the connection by ini.CT: 20 + 30 = 50 s, and "Bis" follows to 11:00:50.
    dlg.SaveBtn->click();
    ASSERT_TRUE(dlg.Result());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(messages.shown.back().kind, mkWarnung);
    EXPECT_EQ(dlg.EntryConnectTime->text(), QStringLiteral("00:00:50"));
    EXPECT_EQ(dlg.EntryTimeTo->text(), QStringLiteral("11:00:50"));
    EXPECT_FALSE(dlg.SRabattCheckBox->isChecked()) << "no instant discount with CityPlus";

    // The caller stores what the form gives.
    const EntryFormValues out = dlg.Values();
    EXPECT_EQ(out.target, "0192070 - Arcor");
    ConnectionValues changed = stored;
    // The form's values go over a copy of the stored entry. The charge is set afterwards, and 0.12
    // against the old 0.06 shows below whether the year summary replaces or adds: adding would
    // give 0.18.
    ApplyEntryForm(out, changed);
    changed.charge = 0.12;
    // Starts as true, so the false checked below has to come from ChangeEntry.
    bool rebuilt = true;
    // The entry is addressed by its old date, 01.03.2005, while changed carries the new one. Both
    // lie in March, so the record stays in the same period file and the entry count at 1.
    ASSERT_TRUE(engine->ChangeEntry(1, "Anna", "01.03.2005", changed, counts, sums, rebuilt));
    EXPECT_FALSE(rebuilt);
    const auto recs = periodFile("C032005.dat");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(Conn(recs[0]).Date(), "02032005");
    EXPECT_EQ(Conn(recs[0]).Start(), 39600);
    EXPECT_EQ(Conn(recs[0]).End(), 39650);
    EXPECT_EQ(Conn(recs[0]).Target(), "0192070 - Arcor");
    EXPECT_EQ(Conn(recs[0]).CategoryId(), engine->GetCategory(1).id);
    EXPECT_TRUE(Conn(recs[0]).Flags() & cfCityPlus);
    EXPECT_FALSE(Conn(recs[0]).Flags() & cfSofortrabatt);
    const auto year = yearFile(2005);
    ASSERT_EQ(year.size(), 1u);
    EXPECT_DOUBLE_EQ(Year(year[0]).ChargeSum(3), 0.12);
    EXPECT_EQ(Year(year[0]).EntryCount(3), 1);
}

TEST_F(EntryDialogTest, CategoriesAreKeptAndSavedOnClose) {
    addCategories(1); // "Kat 0"
    {
        TCatsEditDlg dlg(*engine);
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Kategorien verwalten"));
        EXPECT_EQ(dlg.LV->topLevelItemCount(), 1);
        EXPECT_FALSE(dlg.EditBtn->isEnabled());

        // Queues the next answer for the category window. It runs after this lambda has returned,
        // so it captures by value; the pointers stay good because string literals are passed.
        auto answer = [](const char* name, const char* description) {
            ModalAnswers::push([=](QDialog& d) {
                EXPECT_EQ(d.windowTitle(), QStringLiteral("Neue Kategorie"));
                d.findChild<QLineEdit*>(QStringLiteral("CategoryNameEdit"))->setText(QString::fromUtf8(name));
                d.findChild<QLineEdit*>(QStringLiteral("CategoryDescrEdit"))->setText(QString::fromUtf8(description));
                d.findChild<QPushButton*>(QStringLiteral("SaveBtn"))->click();
                return d.result();
            });
        };
        answer("Beruf", "Anrufe im Auftrag");
        dlg.NewBtn->click();
        // Differs from "Beruf" in case alone and counts as the same name: the message comes and
        // the list stays at two.
        answer("BERUF", "");
        messages.expect("Die Kategorie existiert bereits!");
        dlg.NewBtn->click();
        EXPECT_EQ(dlg.LV->topLevelItemCount(), 2);
        EXPECT_EQ(dlg.LV->topLevelItem(0)->text(0), QStringLiteral("Beruf")) << "sorted by name";

        dlg.LV->setCurrentItem(dlg.LV->topLevelItem(0));
        ModalAnswers::push([](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Kategorie ändern"));
            EXPECT_FALSE(d.findChild<QLineEdit*>(QStringLiteral("CategoryNameEdit"))->isEnabled());
            d.findChild<QLineEdit*>(QStringLiteral("CategoryDescrEdit"))->setText(QStringLiteral("Dienstlich"));
            d.findChild<QPushButton*>(QStringLiteral("SaveBtn"))->click();
            return d.result();
        });
        dlg.EditBtn->click();
        EXPECT_EQ(dlg.LV->topLevelItem(0)->text(1), QStringLiteral("Dienstlich"));

        dlg.LV->setCurrentItem(dlg.LV->topLevelItem(1)); // "Kat 0", deleted without a question
        dlg.DelBtn->click();
        EXPECT_EQ(dlg.LV->topLevelItemCount(), 1);
        dlg.CloseBtn->click();
    }
    // A second engine reads the folder afresh, so the result shows what closing the window saved
    // and not what the first one holds in memory.
    TTarifManagerClass reopened(ini, services);
    reopened.LoadCategories();
    ASSERT_EQ(reopened.GetCategoryCount(), 1);
    EXPECT_EQ(reopened.GetCategory(0).Name, "Beruf");
    EXPECT_EQ(reopened.GetCategory(0).Description, "Dienstlich");
}

TEST_F(EntryDialogTest, The256thCategoryIsRefused) {
    // 254 leaves room for exactly one more: the 255th is accepted, and then the button for a new
    // one is disabled.
    addCategories(254);
    TCatsEditDlg dlg(*engine);
    dlg.show();
    EXPECT_TRUE(dlg.NewBtn->isEnabled());
    ModalAnswers::push([](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("CategoryNameEdit"))->setText(QStringLiteral("Die letzte"));
        d.findChild<QPushButton*>(QStringLiteral("SaveBtn"))->click();
        return d.result();
    });
    dlg.NewBtn->click();
    EXPECT_EQ(dlg.LV->topLevelItemCount(), 255);
    EXPECT_FALSE(dlg.NewBtn->isEnabled());
    dlg.NewBtn->click(); // disabled: no dialog opens
    dlg.CloseBtn->click();
    EXPECT_EQ(engine->GetCategoryCount(), 255);
}

TEST_F(EntryDialogTest, CategoryButtonOfTheFormRefillsTheBox) {
    TEntryEditDlg dlg(*engine, form_);
    dlg.Fill(form());
    dlg.show();
    EXPECT_EQ(dlg.CatCB->count(), 1);
    ModalAnswers::push([](QDialog& cats) {
        // Queued from inside the outer answer, before the click that opens the inner window; that
        // click returns once the inner one has closed, and then the outer can be closed.
        ModalAnswers::push([](QDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("CategoryNameEdit"))->setText(QStringLiteral("Privat"));
            d.findChild<QPushButton*>(QStringLiteral("SaveBtn"))->click();
            return d.result();
        });
        cats.findChild<QToolButton*>(QStringLiteral("NewBtn"))->click();
        cats.findChild<QPushButton*>(QStringLiteral("CloseBtn"))->click();
        return cats.result();
    });
    dlg.AddBtn->click();
    ASSERT_EQ(dlg.CatCB->count(), 2);
    EXPECT_EQ(dlg.CatCB->itemText(1), QStringLiteral("Privat"));
}

} // namespace
} // namespace kalmora
