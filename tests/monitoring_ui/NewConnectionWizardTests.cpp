// The new-connection wizard offscreen: page flow, refused closes, the result it hands back.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "dialogs/ModalRun.h"
#include "monitoring/ui/TNewConnectionFoundDlg.h"
#include "support/Fakes.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

// Walks the new-connection wizard through its branches against a scripted program side. From page
// 0 the template branch goes to page 1 and finishes there, the manual branch goes through pages 2,
// 3 and 4, and never recording finishes at once. The fake services supply templates, tariff and
// providers and note how they are asked; they and `input` must be set before the wizard is
// constructed. Result() is then checked against what was chosen on the pages.
TConnectionTemplate Tpl(const std::string& caption, const std::string& numbers) {
    TConnectionTemplate t;
    t.Caption = caption;
    t.TariffFile = "PHONE.T02";
    t.Numbers = numbers;
    return t;
}

// The program's side of the wizard: two templates, the Telekom's "City" with CityWeekend on, two
// providers; "Ändern" answers `changed`, "Hinzufügen" leaves `afterConfiguration`.
class FakeWizardServices : public INewConnectionWizardServices {
public:
    bool LoadTemplates(std::vector<TConnectionTemplate>& out) override {
        ++loads;
        out = templates;
        // Success is reported apart from the list, so a test can tell an unreadable file from one
        // without templates.
        return readable;
    }
    WizardTariffState CurrentTariff() override { return tariff; }
    std::vector<std::string> UserProviders() override { return providers; }
    std::pair<std::string, std::string> ChangeTariff(bool calcProvider) override {
        // Keeps the argument of each call, so a test can check whether the provider was to be
        // charged at the moment of the click.
        changeAsked.push_back(calcProvider);
        return changed;
    }
    std::vector<std::string> ConfigureProviders() override {
        ++providerConfigs;
        return afterConfiguration;
    }
    IMessages& Messages() override { return messages; }
    IHelp& Help() override { return help; }
    bool Office97Font() override { return false; }

    std::vector<TConnectionTemplate> templates{Tpl("T-Online", "0191011"), Tpl("Arcor", "0192070")};
    bool readable = true;
    int loads = 0;
    WizardTariffState tariff{"Deutsche Telekom", "City", true, false, false};
    std::vector<std::string> providers{"Müller-Net", "Weg-Net"};
    std::pair<std::string, std::string> changed{"Strassentest", "Test"};
    std::vector<bool> changeAsked;
    std::vector<std::string> afterConfiguration;
    int providerConfigs = 0;
    test::ScriptedMessages messages;
    test::RecordingHelp help;
};

struct WizardTest : ::testing::Test {
    void SetUp() override { test::qtApp(); }
    // Both queues must be used up: a message or dialog that was expected but never came fails the
    // test here.
    void TearDown() override {
        EXPECT_TRUE(ctx.messages.done());
        EXPECT_TRUE(ModalAnswers::clear()) << "a queued dialog answer was not used";
    }
    NewConnectionWizardInput input{"0191011 - T-Online", "0191011", {}, true};
    FakeWizardServices ctx;

    // Finds a widget by its object name and type; the name in the failure text tells which one was
    // missing.
    template <class W>
    static W* child(QWidget& dlg, const char* name) {
        auto* w = dlg.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

TEST_F(WizardTest, TemplateBranchFinishesWithTheMatchingTemplate) {
    TNewConnectionFoundDlg dlg(input, ctx);
    dlg.show();
    auto* next = child<QPushButton>(dlg, "NextBtn");
    auto* back = child<QPushButton>(dlg, "BackBtn");
    EXPECT_EQ(dlg.PageIndex(), 0);
    EXPECT_FALSE(back->isEnabled());

    // Page 0 with a choice made: closing is refused.
    dlg.reject();
    dlg.close();
    EXPECT_TRUE(dlg.isVisible());

    next->click();
    EXPECT_EQ(dlg.PageIndex(), 1);
    EXPECT_EQ(next->text(), "Fertig stellen");
    EXPECT_TRUE(next->isEnabled());
    EXPECT_TRUE(back->isEnabled());
    auto* lv = child<QListWidget>(dlg, "LV");
    // Of the two templates, "T-Online" alone has the number 0191011, so it is the one listed and
    // is already selected.
    ASSERT_EQ(lv->count(), 1);
    EXPECT_EQ(lv->currentItem()->text(), "T-Online");
    auto* showCs = child<QPushButton>(dlg, "ShowCsBtn");
    EXPECT_EQ(showCs->text(), "Alle zeigen");
    showCs->click();
    EXPECT_EQ(lv->count(), 2);
    EXPECT_EQ(showCs->text(), "Passende zeigen");

    lv->setCurrentRow(-1);
    EXPECT_FALSE(next->isEnabled());
    // Row 1 is "T-Online" although the services deliver it first, because the list is ordered by
    // caption with "Arcor" at row 0. A row must therefore not be used as an index into the
    // templates.
    lv->setCurrentRow(1);
    EXPECT_TRUE(next->isEnabled());
    child<QCheckBox>(dlg, "AutoISDNDoubleChkBox")->setChecked(true);
    next->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const auto r = dlg.Result();
    ASSERT_TRUE(r.Template.has_value());
    EXPECT_EQ(r.Template->Caption, "T-Online");
    EXPECT_TRUE(r.AutoISDNDouble);
    EXPECT_FALSE(r.Manual);
    EXPECT_FALSE(r.NeverRecord);
}

TEST_F(WizardTest, ManualBranchWalksThePagesAndSummarises) {
    TNewConnectionFoundDlg dlg(input, ctx);
    dlg.show();
    auto* next = child<QPushButton>(dlg, "NextBtn");
    auto* back = child<QPushButton>(dlg, "BackBtn");
    // The second radio button leaves out the templates: Next leads from page 0 straight to page 2.
    child<QRadioButton>(dlg, "RB2")->setChecked(true);
    next->click();
    EXPECT_EQ(dlg.PageIndex(), 2);
    EXPECT_TRUE(back->isEnabled());
    auto* cw = child<QCheckBox>(dlg, "CWCheckBox");
    auto* sr = child<QCheckBox>(dlg, "SRabattCheckBox");
    // The tariff state of the fake has CityWeekend on, so the box starts ticked and locks the
    // instant discount.
    EXPECT_TRUE(cw->isChecked());
    EXPECT_FALSE(sr->isEnabled()) << "never combined with CityWeekend";
    cw->click(); // off: the instant discount may be chosen
    EXPECT_TRUE(sr->isEnabled());
    sr->click();
    cw->click(); // on again: the instant discount goes
    EXPECT_FALSE(sr->isEnabled() || sr->isChecked());
    // Ends with CityWeekend off, which the result has to show although the tariff started with it
    // on.
    cw->click();
    next->click();
    EXPECT_EQ(dlg.PageIndex(), 3);
    auto* provider = child<QComboBox>(dlg, "ProviderEdit");
    EXPECT_EQ(provider->currentText(), "Müller-Net");
    EXPECT_TRUE(child<QCheckBox>(dlg, "CalcProviderChkBox")->isChecked());
    // Going back one page and forward again must not reset the chosen provider; the summary and
    // the result both still name "Weg-Net".
    provider->setCurrentIndex(1);
    back->click();
    EXPECT_EQ(dlg.PageIndex(), 2);
    next->click();
    next->click();
    EXPECT_EQ(dlg.PageIndex(), 4);
    EXPECT_EQ(next->text(), "Fertig stellen");
    auto* ready = child<QTreeWidget>(dlg, "ReadyLV");
    // The three rows are the phone provider, its tariff, and whether an own provider is charged,
    // with its name.
    ASSERT_EQ(ready->topLevelItemCount(), 3);
    EXPECT_EQ(ready->topLevelItem(0)->text(1), "Deutsche Telekom");
    EXPECT_EQ(ready->topLevelItem(2)->text(1), "ja, Weg-Net");
    next->click();
    EXPECT_FALSE(dlg.isVisible());
    const auto r = dlg.Result();
    EXPECT_TRUE(r.Manual);
    EXPECT_FALSE(r.Template.has_value());
    EXPECT_FALSE(r.CityWeekend);
    EXPECT_EQ(r.Provider, "Weg-Net");
    EXPECT_TRUE(r.ProviderBoxTicked && r.ProviderBoxEnabled);
}

TEST_F(WizardTest, ChangeShowsTheTariffThatIsInForceAfterwards) {
    const std::vector<bool>& asked = ctx.changeAsked;
    TNewConnectionFoundDlg dlg(input, ctx);
    dlg.show();
    auto* next = child<QPushButton>(dlg, "NextBtn");
    child<QRadioButton>(dlg, "RB2")->setChecked(true);
    next->click();
    auto* change = child<QPushButton>(dlg, "ChangePhoneSettingsBtn");
    ASSERT_TRUE(change->isEnabled());
    change->click();
    EXPECT_EQ(asked, std::vector<bool>{true}); // the user has providers: the provider is charged
    EXPECT_EQ(child<QLineEdit>(dlg, "PhoneProviderEdit")->text(), "Strassentest");
    EXPECT_EQ(child<QLineEdit>(dlg, "TarifEdit")->text(), "Test");
    next->click();
    // The box lies one page after the button. It is unticked there and the test goes back, so the
    // second request must carry the box's state at the click: true first, then false.
    child<QCheckBox>(dlg, "CalcProviderChkBox")->setChecked(false);
    child<QPushButton>(dlg, "BackBtn")->click();
    change->click();
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
    next->click();
    next->click();
    auto* ready = child<QTreeWidget>(dlg, "ReadyLV");
    ASSERT_GE(ready->topLevelItemCount(), 2);
    // The fake's CurrentTariff still says "City", so the summary must have kept the names
    // ChangeTariff returned.
    EXPECT_EQ(ready->topLevelItem(0)->text(1), "Strassentest");
    EXPECT_EQ(ready->topLevelItem(1)->text(1), "Test");
}

TEST_F(WizardTest, NeverRecordFinishesAtOnceAndIsOffForManualRecording) {
    {
        TNewConnectionFoundDlg dlg(input, ctx);
        dlg.show();
        // With this choice no page follows, so the first page becomes the last: the button reads
        // "Fertig stellen" and closing is allowed.
        child<QRadioButton>(dlg, "NoCalcChkBox")->setChecked(true);
        auto* next = child<QPushButton>(dlg, "NextBtn");
        EXPECT_EQ(next->text(), "Fertig stellen");
        dlg.close(); // now the close box closes it
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_TRUE(dlg.Result().NeverRecord);
    }
    input.NeverRecordAllowed = false;
    // Without providers there is nothing to charge, so box and list are off. This is settled in
    // the constructor, as the dialog is not shown here.
    ctx.providers.clear();
    TNewConnectionFoundDlg dlg(input, ctx);
    EXPECT_FALSE(child<QRadioButton>(dlg, "NoCalcChkBox")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(dlg, "CalcProviderChkBox")->isEnabled());
    EXPECT_FALSE(child<QComboBox>(dlg, "ProviderEdit")->isEnabled());
}

TEST_F(WizardTest, EmptyNumberListsAllWithTheFirstSelected) {
    // With no number there is nothing to match, so all templates are listed and the button that
    // switches between matching and all is off. The first row by caption, "Arcor", is selected.
    input.Number.clear();
    TNewConnectionFoundDlg dlg(input, ctx);
    dlg.show();
    child<QPushButton>(dlg, "NextBtn")->click();
    auto* lv = child<QListWidget>(dlg, "LV");
    EXPECT_EQ(lv->count(), 2);
    EXPECT_EQ(lv->currentItem()->text(), "Arcor");
    EXPECT_FALSE(child<QPushButton>(dlg, "ShowCsBtn")->isEnabled());
}

// "Rabatt 10plus && Sofortrabatt" edits the wizard's copy of the discounts (the instant discount
// locked while CityWeekend is ticked), "Hinzufügen" fills the provider list again after the
// program's configuration, and an unreadable template file is told once.
TEST_F(WizardTest, DiscountAndProviderButtonsAndTheMissingTemplateFile) {
    input.Discounts = {0.1, 600, false, false, 0, 0, 0};
    ctx.readable = false;
    ctx.templates.clear();
    TNewConnectionFoundDlg dlg(input, ctx);
    dlg.show();
    auto* next = child<QPushButton>(dlg, "NextBtn");
    ctx.messages.expect("Konnte Verbindungsvorlagendatei nicht einlesen!");
    next->click(); // the templates' page
    EXPECT_EQ(child<QListWidget>(dlg, "LV")->count(), 0);
    child<QPushButton>(dlg, "BackBtn")->click();
    // Entering the templates' page a second time must not read the file again; a repeated message
    // would not have been expected either.
    next->click(); // loaded once per wizard: no second message
    EXPECT_EQ(ctx.loads, 1);
    child<QPushButton>(dlg, "BackBtn")->click();
    child<QRadioButton>(dlg, "RB2")->setChecked(true);
    next->click();

    auto* rs = child<QPushButton>(dlg, "RSCfgBtn");
    ASSERT_TRUE(rs->isEnabled());
    // Queues the handling of one discount dialog. The flag is captured by value, because the inner
    // function runs when the dialog opens, after `answer` has returned.
    auto answer = [](bool expectLocked) {
        ModalAnswers::push([=](QDialog& d) {
            EXPECT_EQ(d.objectName(), "TSR10plusDlg");
            auto* sr = d.findChild<QCheckBox*>("SRActiveChkBox");
            EXPECT_EQ(sr->isEnabled(), !expectLocked);
            d.findChild<QCheckBox*>("RActiveChkBox")->setChecked(true);
            if (!expectLocked) sr->setChecked(true);
            d.findChild<QPushButton*>("SaveBtn")->click();
            return d.result();
        });
    };
    answer(true); // CityWeekend is ticked
    rs->click();
    EXPECT_FALSE(child<QCheckBox>(dlg, "SRabattCheckBox")->isChecked());
    // Unticking CityWeekend unlocks the instant discount, so the next dialog can tick it, and
    // saving there ticks the box on the wizard's page too.
    child<QCheckBox>(dlg, "CWCheckBox")->click();
    answer(false);
    rs->click();
    EXPECT_TRUE(child<QCheckBox>(dlg, "SRabattCheckBox")->isChecked());

    next->click();
    ctx.afterConfiguration = {"Arcor", "Müller-Net", "Weg-Net"};
    child<QPushButton>(dlg, "ProviderCfgBtn")->click();
    EXPECT_EQ(ctx.providerConfigs, 1);
    auto* provider = child<QComboBox>(dlg, "ProviderEdit");
    EXPECT_EQ(provider->count(), 3);
    // "Arcor", new in the refilled list and first in it, becomes the selected provider and goes
    // into the result.
    EXPECT_EQ(provider->currentText(), "Arcor");
    // Result() is read while the wizard is still open, so it reflects the present state of the
    // pages and not just a finished run.
    const auto r = dlg.Result();
    EXPECT_TRUE(r.Discounts.RabatteActive);
    EXPECT_TRUE(r.Discounts.SRACTIVE);
    EXPECT_TRUE(r.Sofortrabatt);
    EXPECT_EQ(r.Provider, "Arcor");
}

} // namespace
} // namespace kalmora
