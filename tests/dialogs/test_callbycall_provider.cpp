// The cheapest by-call provider search over two compiled structures (engine/tool_fixture.h):
// rows under the account and per-second filters, the access panel, the WWW label, the connect
// rule, the number prompt and the set-up of a new connection over a fake dial-up service.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include <string>
#include <utility>

#include "components/Labels.h"
#include "dialogs/ModalRun.h"
#include "dialogs/TCallbyCallProviderDlg.h"
#include "engine/TCalcFileIO.h"
#include "engine/tool_fixture.h"
#include "monitoring/FakeDialUp.h"
#include "monitoring/TRAS.h"
#include "platform/Clock.h"
#include "support/QtApp.h"

namespace kalmora::test {
namespace {

// The program's side: user "anna", no routing candidates, the dial-up service of a TRAS over a
// fake service; tariff saves and reloads are counted.
class FakeCallByCall : public ICallByCallServices {
public:
    explicit FakeCallByCall(TRAS& ras) : ras_(ras) {}
    std::string CurrentUserName() override { return "anna"; }
    bool ConnectionActive() override { return connectionActive; }
    bool BudgetExceeded() override { return false; }
    std::vector<TLCRCandidate> RoutingCandidates(const std::string&, std::int32_t) override { return {}; }
    bool ReloadTariffs() override {
        ++reloads;
        return true;
    }
    void SavePhoneFiles() override { ++saves; }
    std::string EntryNameOfNumber(const std::string& text) override { return ras_.EntryNameOfNumber(text); }
    std::string EntryPhoneNumber(const std::string& entry) override { return ras_.EntryPhoneNumber(entry); }
    std::string PhoneNumberOfConnection(const std::string& entry) override { return ras_.PhoneNumberOfConnection(entry); }
    bool CreateProviderEntry(std::string& entry, const std::string& phoneNumber, const std::string& userName,
                             const std::string& password) override {
        return ras_.CreateProviderEntry(entry, phoneNumber, userName, password);
    }
    void ReadEntries() override { ras_.ReadEntries(); }
    bool DialEntry(const std::string& entry) override { return ras_.DialEntry(entry); }

    bool connectionActive = false;
    int reloads = 0, saves = 0;

private:
    TRAS& ras_;
};

class CallByCallTest : public ToolFixture {
protected:
    void SetUp() override {
        qtApp();
        fixed.t = {2005, 3, 15, 10, 0, 0};
        setClock(&fixed);
        engine.Locale.DateSeparator = '.';
        engine.Locale.TimeSeparator = ':';
        compile("a", Source("Alpha", "file:///bin/sh"));
        compile("b", Source("Beta"));
    }
    void TearDown() override {
        setClock(nullptr);
        ToolFixture::TearDown();
    }
    // `shown`: the window is shown first (its timer is stopped by the loading at once).
    std::unique_ptr<TCallbyCallProviderDlg> open(bool shown = false) {
        auto dlg = std::make_unique<TCallbyCallProviderDlg>(engine, services, TextPrinterChooser{});
        if (shown) dlg->show();
        dlg->ShowTimerTimer();
        return dlg;
    }
    int rowOf(TCallbyCallProviderDlg& dlg, const QString& text) {
        for (int i = 0; i < dlg.CheapList->topLevelItemCount(); ++i)
            if (dlg.CheapList->topLevelItem(i)->text(1) == text) return i;
        return -1;
    }
    void select(TCallbyCallProviderDlg& dlg, int row) { dlg.CheapList->setCurrentItem(dlg.CheapList->topLevelItem(row)); }

    FixedClock fixed;
    FakeDialUp service;
    FakeDialUpUi ui;
    TRAS ras{&service, nullptr, &ui};
    FakeCallByCall services{ras};
    bool& connectionActive = services.connectionActive;
    int& reloads = services.reloads;
    int& saves = services.saves;
};

} // namespace

// While a search runs (its progress lets events through), its two filters cannot start another:
// they are disabled, and a click that gets through starts nothing; afterwards they work again.
TEST_F(CallByCallTest, TheFiltersStartNoSecondSearchWhileOneRuns) {
    auto dlg = open(true);
    ASSERT_EQ(dlg->CheapList->topLevelItemCount(), 2);
    for (QCheckBox* box : {dlg->WOAccount, dlg->SecChkBox}) {
        SCOPED_TRACE(box->objectName().toStdString());
        const bool initially = box->isChecked();
        bool clicked = false, enabledMeanwhile = true;
        const auto during = QObject::connect(dlg->ProgressBar, &QProgressBar::valueChanged, dlg.get(), [&] {
            if (clicked || dlg->CalcBtn->isEnabled()) return; // only inside the search
            clicked = true;
            enabledMeanwhile = box->isEnabled();
            box->setEnabled(true); // a click that gets through all the same
            box->click();
        });
        dlg->CalcBtn->click();
        QObject::disconnect(during);
        ASSERT_TRUE(clicked) << "the search showed no progress";
        EXPECT_FALSE(enabledMeanwhile);
        EXPECT_TRUE(box->isEnabled());
        EXPECT_EQ(dlg->CheapList->topLevelItemCount(), 2) << "rows of two searches";
        EXPECT_EQ(dlg->Rows().size(), 2u);
        box->setChecked(initially);
    }
}

// A filter clicked before the tables have loaded (the window is shown, its timer has not yet
// started the loading; or the loading's progress lets events through) starts no search over
// missing or half-loaded tables and tells of no missing tariff: it takes effect with the search
// that follows the loading.
TEST_F(CallByCallTest, AFilterClickedBeforeTheTablesHaveLoadedTakesEffectAfterwards) {
    struct Case {
        const char* box;
        bool whileLoading; // else before the loading starts
    };
    for (const Case c : {Case{"WOAccount", false}, Case{"SecChkBox", false}, Case{"WOAccount", true},
                         Case{"SecChkBox", true}}) {
        SCOPED_TRACE(std::string(c.box) + (c.whileLoading ? ", while the tables load" : ", before the loading"));
        TCallbyCallProviderDlg dlg(engine, services, TextPrinterChooser{});
        auto* box = dlg.findChild<QCheckBox*>(QString::fromUtf8(c.box));
        ASSERT_NE(box, nullptr);
        bool clicked = false;
        if (c.whileLoading) {
            QObject::connect(dlg.ProgressBar, &QProgressBar::valueChanged, &dlg, [&] {
                if (std::exchange(clicked, true)) return;
                ASSERT_FALSE(dlg.CalcBtn->isEnabled()) << "not loading";
                box->click();
            });
        } else {
            dlg.show();
            ASSERT_TRUE(dlg.ShowTimer->isActive());
            box->click();
            clicked = true;
            EXPECT_EQ(dlg.CheapList->topLevelItemCount(), 0);
        }
        dlg.ShowTimerTimer();
        ASSERT_TRUE(clicked) << "the loading showed no progress";
        // Without account zones and per second only: the two "Netz" rows; account zones too: four.
        EXPECT_EQ(dlg.CheapList->topLevelItemCount(), box == dlg.WOAccount ? 4 : 2);
        EXPECT_EQ(dlg.Rows().size(), static_cast<std::size_t>(dlg.CheapList->topLevelItemCount()));
        EXPECT_TRUE(msgs.done());
    }
}

TEST_F(CallByCallTest, RowsUnderTheFiltersAndTheAccessPanel) {
    auto dlg = open();
    // Without account zones: "Netz" of both structures at the same cost (two units of 0.0123,
    // rounded up to 0.03), in the order the sort leaves them.
    ASSERT_EQ(dlg->CheapList->topLevelItemCount(), 2);
    EXPECT_EQ(dlg->CheapList->topLevelItem(0)->text(1), "Netz [Beta]");
    EXPECT_EQ(dlg->Rows()[0].Info.Structure, 1);
    EXPECT_DOUBLE_EQ(dlg->Rows()[0].Info.Cost, 0.03);
    EXPECT_TRUE(dlg->PrintBtn->isEnabled());
    EXPECT_TRUE(dlg->CloseBtn->isVisible() || !dlg->isVisible());

    dlg->WOAccount->click(); // off: the account zones too
    EXPECT_EQ(dlg->CheapList->topLevelItemCount(), 4);
    dlg->SecChkBox->click(); // per second only
    EXPECT_EQ(dlg->CheapList->topLevelItemCount(), 2);
    for (const auto& row : dlg->Rows()) EXPECT_TRUE(row.Info.PerSecond);
    dlg->SecChkBox->click();

    // A zone that needs an account and names no user cannot be connected.
    select(*dlg, rowOf(*dlg, "Konto [Beta]"));
    EXPECT_FALSE(dlg->ConnectBtn->isEnabled());
    EXPECT_TRUE(dlg->NeedAccount->isVisibleTo(dlg.get()));
    EXPECT_EQ(dlg->UsernameEdit->text(), "keine Angabe");

    select(*dlg, rowOf(*dlg, "Netz [Beta]"));
    EXPECT_TRUE(dlg->ConnectBtn->isEnabled());
    EXPECT_EQ(dlg->PhoneNrEdit->count(), 2);
    EXPECT_EQ(dlg->PhoneNrEdit->currentText(), "0190");
    EXPECT_EQ(dlg->UsernameEdit->text(), "gast");
    EXPECT_EQ(dlg->PasswordEdit->text(), "keine Angabe");
    EXPECT_EQ(dlg->bundesweitLabel->text(), "ja");
    EXPECT_FALSE(dlg->NeedAccount->isVisibleTo(dlg.get()));
    EXPECT_EQ(dlg->WWW->text(), "www.example.de");
    EXPECT_EQ(dlg->WWW->Url(), "http://www.example.de");

    // A homepage that names a local file is shown but not linked.
    select(*dlg, rowOf(*dlg, "Netz [Alpha]"));
    EXPECT_EQ(dlg->WWW->text(), "file:///bin/sh");
    EXPECT_TRUE(dlg->WWW->Url().isEmpty());

    dlg->CheapList->clearSelection();
    EXPECT_FALSE(dlg->ConnectBtn->isEnabled());
    EXPECT_EQ(dlg->bundesweitLabel->text(), "k.A.");
}

TEST_F(CallByCallTest, NoZoneRowNoCandidateAndTheMessage) {
    auto dlg = open();
    dlg->SecChkBox->setChecked(true);
    // Every per-second zone is left out by the filters: nothing, and the message.
    for (auto& s : dlg->Tool().Structures()) s.Tables.Zones[1].SetRegistration(1);
    msgs.expect("Keine passenden Tarife gefunden, laden Sie ein Tarifupdate!");
    dlg->CalcBtn->click();
    EXPECT_EQ(dlg->CheapList->topLevelItemCount(), 0);
    EXPECT_FALSE(dlg->PrintBtn->isEnabled());
}

TEST_F(CallByCallTest, NumberPromptCancelledAndANewConnectionSetUp) {
    auto dlg = open(true);
    const int netz = rowOf(*dlg, "Netz [Alpha]");
    select(*dlg, netz);
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "CallbyCallProviderPhoneNumberSelectDlg");
        d.findChild<QPushButton*>("CancelBtn")->click();
        return d.result();
    });
    dlg->ConnectBtn->click();
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_TRUE(dlg->CalcBtn->isEnabled());
    EXPECT_TRUE(dlg->ConnectBtn->isEnabled());
    EXPECT_TRUE(service.created.empty());

    ModalAnswers::push([](QDialog& d) {
        auto* cb = d.findChild<QComboBox*>("PhoneNrCB");
        EXPECT_EQ(cb->currentText(), "0190");
        cb->setCurrentIndex(1);
        d.findChild<QPushButton*>("OKBtn")->click();
        return d.result();
    });
    ui.deviceAnswer = DialUpDeviceChoice{"ttyUSB0", ""};
    engine.Ini.PhoneFiles = {"PHONE.B"};
    dlg->ConnectBtn->click();
    ASSERT_EQ(service.created.size(), 1u);
    EXPECT_EQ(service.created[0], "Netz|0191|ttyUSB0");
    EXPECT_EQ(service.entries[0].params.UserName, "gast\xC3\xBEzwei");
    EXPECT_EQ(service.entries[0].params.Password, kByCallFillerLogin);
    ASSERT_EQ(engine.ConnectionDefaultCount(), 1);
    TConnectionDefault record{};
    ASSERT_TRUE(engine.ReadConnectionDefault(0, record));
    EXPECT_EQ(ConnDef(record).Name(), "0191 - Netz");
    EXPECT_EQ(ConnDef(record).TariffFile(), "PHONE.A");
    EXPECT_EQ(ConnDef(record).Zone(), "Netz");
    EXPECT_EQ(ConnDef(record).User(), "anna");
    EXPECT_EQ(ConnDef(record).ProviderIndex(), -1);
    // The structure joined the used tariff files and the tariffs were reloaded before dialing.
    EXPECT_EQ(engine.Ini.PhoneFiles, (std::vector<std::string>{"PHONE.B", "PHONE.A"}));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(reloads, 1);
    ASSERT_EQ(ui.dials.size(), 1u);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(CallByCallTest, AnExistingDefaultIsDialledAndNotAddedAgain) {
    service.CreateEntry("Netz", "0190", "ttyUSB0");
    ras.ReadEntries();
    TConnectionDefault record{};
    ConnDef(record).SetName("0190 - Netz");
    ConnDef(record).SetUser("anna");
    engine.AddConnectionDefault(record);
    auto dlg = open();
    select(*dlg, rowOf(*dlg, "Netz [Beta]"));
    dlg->ConnectBtn->click();
    EXPECT_EQ(engine.ConnectionDefaultCount(), 1);
    EXPECT_EQ(ui.dials.size(), 1u);
    EXPECT_EQ(service.created.size(), 1u);

    // A metered connection refuses and closes.
    connectionActive = true;
    auto again = open(true);
    select(*again, 0);
    msgs.expect("Es besteht bereits eine Verbindung");
    again->ConnectBtn->click();
    EXPECT_FALSE(again->isVisible());
}

} // namespace kalmora::test
