// The special-tariffs dialog on a settings copy, with the tariffs and the CityPlus allowance of a
// fake environment: two structures, of which only some zones have the special bands.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>

#include <map>

#include "dialogs/DiscountPages.h"
#include "dialogs/ModalRun.h"
#include "dialogs/TSonderTarifeDlg.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

// Two structures: in T01 "Fern" has neither band, "City" both, "Region" CityWeekend only; in
// T02 "Nah" both. The zone tree always answers T02; the account correction records its zones.
class FakeSpecialTariffs : public ISpecialTariffsServices {
public:
    std::string CurrentFile() override { return "PHONE.T01"; }
    // An unknown structure yields an empty list; find() is used so that asking does not add an
    // entry to the table.
    std::vector<std::string> ZoneNames(const std::string& file) override {
        auto it = zones.find(file);
        return it == zones.end() ? std::vector<std::string>{} : it->second;
    }
    // The zone is a position in ZoneNames(), counted from 0. In the dialog's lists the same zone
    // stands one place lower, because entry 0 there is "<nicht festgelegt>". A position outside
    // the table throws from at().
    bool Prepared(const std::string& file, int zone, bool cityPlus) override {
        const std::string name = zones[file].at(static_cast<std::size_t>(zone));
        return name == "City" || name == "Nah" || (!cityPlus && name == "Region");
    }
    std::int32_t CityPlusBalance() override { return balance; }
    void SetCityPlusBalance(std::int32_t seconds) override {
        balance = seconds;
        // Counted so that a test can tell no write at all from a write of the same value.
        ++balanceWrites;
    }
    bool SelectZone(std::string& file, std::string& zone) override {
        file = "PHONE.T02";
        // Matches no zone of the table, so a dialog that relied on this name would not find it.
        zone = "ignored";
        return true;
    }
    bool MayCorrectAccount() override { return allowed; }
    void CorrectAccount(const std::vector<std::string>& names, const std::string&) override {
        shownZones = names;
        // Stands in for a correction made by the user: 3600 s is the new balance the dialog has to
        // pick up afterwards.
        balance = 3600;
    }
    IMessages& Messages() override { return messages; }
    IHelp& Help() override { return help; }

    std::map<std::string, std::vector<std::string>> zones{{"PHONE.T01", {"Fern", "City", "Region"}},
                                                          {"PHONE.T02", {"Nah"}}};
    std::int32_t balance = 20000;
    int balanceWrites = 0;
    bool allowed = true;
    std::vector<std::string> shownZones;
    test::ScriptedMessages messages;
    test::RecordingHelp help;
};

class SpecialTariffsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        ini.ExtendedCfg.CURRENCYBASE = 100;
        ini.CityPlus.SUMSECONDS = 36000;
        ini.CityPlus.CPMonthPrice = 2399;
        ini.CityWeekend.CWMonthPrice = 504;
        ini.CityPlus.Zone = "City";
        // Only CityPlus gets a structure name. The CityWeekend one stays unset, and a later test
        // relies on that to see the current structure filled in.
        ini.CityPlus.PhoneProviderFileName = "PHONE.T01";
        ini.CityWeekend.Zone = "Region";
        // The dialog has no business with these two values; the first test checks that they come
        // through a save unchanged.
        ini.RABATT = 0.1;
        ini.MINUTES = 600;
    }
    void TearDown() override {
        EXPECT_TRUE(messages.done()) << "an expected message was not shown";
        EXPECT_TRUE(ModalAnswers::clear());
    }
    // Opens the dialog on `page` through the opener's road, runs `drive` on it and stores on "Speichern".
    bool run(int page, const std::function<void(TSonderTarifeDlg&)>& drive, SpecialTariffsOpening opening = {}) {
        // Capturing by reference works because the dialog is opened and closed within this call,
        // while the parameters still exist.
        ModalAnswers::push([&](QDialog& d) {
            auto& dlg = static_cast<TSonderTarifeDlg&>(d);
            drive(dlg);
            dlg.SaveBtn->click();
            return dlg.result();
        });
        // The same ini goes into both settings arguments, so the tests read the outcome of a save
        // from the member they set up.
        return RunSonderTarifeDialog(fake, opening, ini, page, ini);
    }

    TIniEntries ini;
    FakeSpecialTariffs fake;
    // Short names for members of the fake. They are bound on construction, so the fake has to be
    // declared above them.
    test::ScriptedMessages& messages = fake.messages;
    test::RecordingHelp& help = fake.help;
    std::map<std::string, std::vector<std::string>>& zones = fake.zones;
    std::int32_t& balance = fake.balance;
    int& balanceWrites = fake.balanceWrites;
};

TEST_F(SpecialTariffsTest, InstantDiscountPageAndPrices) {
    ASSERT_TRUE(run(3, [](TSonderTarifeDlg& d) {
        EXPECT_EQ(d.SonderTarifeCfg->tabText(d.SonderTarifeCfg->currentIndex()), QStringLiteral("Sofortrabatt"));
        // The sliders hold whole percent while the settings hold fractions: 10 is stored as 0.10.
        d.Discounts->SR1.bar->setValue(10);
        d.Discounts->SR2.bar->setValue(20);
        d.Discounts->SR3.bar->setValue(30);
        EXPECT_EQ(d.Discounts->SR3.label->text(), QStringLiteral("Verminderung des Preises an &Feiertagen um 30%."));
        EXPECT_EQ(d.CPPriceEdit->text(), QStringLiteral("23,99"));
        EXPECT_EQ(d.CWPriceEdit->text(), QStringLiteral("5,04"));
        // Prices are edited in euros and stored times the currency base, so 19.95 becomes 1995.
        // The CityWeekend price is left alone and must return as the same 504.
        d.CPPriceEdit->setValue(19.95);
        d.MEdit[0]->setValue(100.5);
        d.PEdit[0]->setValue(3);
        // This amount ends up in the last checked place, Discount[6].Sales, and not in a field of
        // its own.
        d.MonthChargeEdit->setValue(250);
        d.HelpBtn->click();
    }));
    EXPECT_DOUBLE_EQ(ini.WDRabatt, 0.10);
    EXPECT_DOUBLE_EQ(ini.WERabatt, 0.20);
    EXPECT_DOUBLE_EQ(ini.FDRabatt, 0.30);
    EXPECT_EQ(ini.CityPlus.CPMonthPrice, 1995);
    EXPECT_EQ(ini.CityWeekend.CWMonthPrice, 504);
    EXPECT_DOUBLE_EQ(ini.Discount[0].Sales, 100.5);
    EXPECT_DOUBLE_EQ(ini.Discount[0].Percent, 3);
    EXPECT_DOUBLE_EQ(ini.Discount[6].Sales, 250);
    EXPECT_DOUBLE_EQ(ini.RABATT, 0.1);
    EXPECT_DOUBLE_EQ(ini.MINUTES, 600);
    ASSERT_EQ(help.asked.size(), 1u);
    EXPECT_EQ(help.asked[0].second, 98u);
}

TEST_F(SpecialTariffsTest, CancelLeavesTheSettingsAndTheAllowanceAlone) {
    ModalAnswers::push([](QDialog& d) {
        auto& dlg = static_cast<TSonderTarifeDlg&>(d);
        // Edits the total, a price and a zone, so that a value written too early would show in one
        // of the checks below.
        dlg.SumCPHours->setText("200000");
        dlg.CPPriceEdit->setValue(1);
        dlg.TarifCPComboBox->setCurrentIndex(0);
        dlg.CancelBtn->click();
        return dlg.result();
    });
    EXPECT_FALSE(RunSonderTarifeDialog(fake, {}, ini, 0, ini));
    EXPECT_EQ(ini.CityPlus.SUMSECONDS, 36000);
    EXPECT_EQ(ini.CityPlus.CPMonthPrice, 2399);
    EXPECT_EQ(ini.CityPlus.Zone, "City");
    EXPECT_EQ(balanceWrites, 0);
}

TEST_F(SpecialTariffsTest, ChangedAllowanceAsksTwiceAndAdjustsTheRemainingOne) {
    const char* first = "Sind Sie sich sicher, dass Sie den Wert \"Anzahl Stunden gesamt\"";
    const char* second = "Möchten Sie die Anzahl verfügbarer Stunden";
    struct Case {
        const char* name;
        int firstAnswer, secondAnswer;
        std::int32_t total, remaining;
    } cases[] = {
        {"Yes twice: 7200 s more", mrYes, mrYes, 43200, 27200},
        {"Yes, then No: the total alone", mrYes, mrNo, 43200, 20000},
        {"No: nothing changes", mrNo, 0, 36000, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have stored a new total and balance, so both are reset.
        ini.CityPlus.SUMSECONDS = 36000;
        balance = 20000;
        messages.expect(first, c.firstAnswer);
        // 0 means that the second question must not come, which is the case once the first has
        // been refused.
        if (c.secondAnswer) messages.expect(second, c.secondAnswer);
        ASSERT_TRUE(run(2, [](TSonderTarifeDlg& d) {
            EXPECT_EQ(d.SumCPHours->displayText(), QStringLiteral("10:00:00"));
            // 20000 s are 5 hours (18000 s), 33 minutes (1980 s) and 20 seconds.
            EXPECT_EQ(d.AvailHours->text(), QStringLiteral("05:33:20"));
            d.SumCPHours->setText("120000");
        }));
        EXPECT_EQ(ini.CityPlus.SUMSECONDS, c.total);
        EXPECT_EQ(balance, c.remaining);
    }
    // An emptied field stores 10 hours.
    ini.CityPlus.SUMSECONDS = 7200;
    // The stored 2 hours differ from the 10 hours an empty field stands for, so this counts as a
    // change and both questions come again.
    messages.expect(first, mrYes);
    messages.expect(second, mrNo);
    ASSERT_TRUE(run(2, [](TSonderTarifeDlg& d) { d.SumCPHours->clear(); }));
    EXPECT_EQ(ini.CityPlus.SUMSECONDS, 36000);
}

TEST_F(SpecialTariffsTest, ZoneListsKeepAStoredZoneOrPickThePreparedOne) {
    struct Case {
        const char* name;
        std::string cityPlusZone;
        // Held by value: the loop overwrites the fixture's zones, and the cases need their own
        // copies of the original table.
        std::map<std::string, std::vector<std::string>> zoneTable;
        // In PHONE.T01 the list reads "<nicht festgelegt>", Fern, City, Region, so City is index
        // 2. Fern is skipped when a replacement is sought because it is not prepared, and -1 is
        // what a combo box reports with nothing selected.
        int expectedIndex;
        std::string stored;
    } cases[] = {
        {"a stored zone stays", "City", zones, 2, "City"},
        {"no zone stored: <nicht festgelegt>", "", zones, 0, ""},
        {"a vanished zone picks the first prepared one", "Gone", zones, 2, "City"},
        {"no prepared zone: nothing selected", "Gone", {{"PHONE.T01", {"Fern"}}}, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zones = c.zoneTable;
        ini.CityPlus.Zone = c.cityPlusZone;
        ASSERT_TRUE(run(2, [&](TSonderTarifeDlg& d) {
            EXPECT_EQ(d.TarifCPComboBox->itemText(0), QStringLiteral("<nicht festgelegt>"));
            EXPECT_EQ(d.TarifCPComboBox->currentIndex(), c.expectedIndex);
        }));
        // Index 0 and index -1 both store an empty name, so the settings do not tell these two
        // cases apart.
        EXPECT_EQ(ini.CityPlus.Zone, c.stored);
    }
}

TEST_F(SpecialTariffsTest, UnpreparedZoneWarnsAndTheTreeRefillsTheList) {
    messages.expect("Diese Tarifzone ist nicht für den CityPlus Tarif vorbereitet!");
    ASSERT_TRUE(run(2, [](TSonderTarifeDlg& d) {
        d.TarifCPComboBox->setCurrentIndex(3); // "Region": a CityWeekend zone only
        EXPECT_FALSE(d.ZoneExit(true));
        d.TarifCWComboBox->setCurrentIndex(3);
        EXPECT_TRUE(d.ZoneExit(false));
        // The fake's SelectZone() answers with PHONE.T02, whose list has two entries, "<nicht
        // festgelegt>" and "Nah". The selected Region does not exist there, and Nah is the
        // prepared zone that takes its place.
        d.TarifSelectBtn2->click();
        EXPECT_EQ(d.CityPlusFile, "PHONE.T02");
        EXPECT_EQ(d.TarifCPComboBox->count(), 2);
        EXPECT_EQ(d.TarifCPComboBox->currentText(), QStringLiteral("Nah"));
    }));
    EXPECT_EQ(ini.CityPlus.PhoneProviderFileName, "PHONE.T02");
    EXPECT_EQ(ini.CityPlus.Zone, "Nah");
    EXPECT_EQ(ini.CityWeekend.Zone, "Region");
    EXPECT_EQ(ini.CityWeekend.PhoneProviderFileName, "PHONE.T01") << "an empty file is the current structure";
}

TEST_F(SpecialTariffsTest, MeteringDisablesTheSpecialTariffControls) {
    SpecialTariffsOpening e;
    // This one switch of the opening data disables the controls of both tariffs, CityPlus as well
    // as CityWeekend.
    e.cityWeekendSwitchEnabled = false;
    ASSERT_TRUE(run(
        1,
        [](TSonderTarifeDlg& d) {
            for (QWidget* w : {static_cast<QWidget*>(d.CityPlusCheckBox), static_cast<QWidget*>(d.TarifCPComboBox),
                               static_cast<QWidget*>(d.SumCPHours), static_cast<QWidget*>(d.CPForAllUsersChkBox),
                               static_cast<QWidget*>(d.CPPriceEdit), static_cast<QWidget*>(d.CPAccountCorrBtn),
                               static_cast<QWidget*>(d.CityWeekendCheckBox), static_cast<QWidget*>(d.TarifCWComboBox)})
                EXPECT_FALSE(w->isEnabled()) << fromQ(w->objectName());
            EXPECT_TRUE(d.AvailHours->isHidden());
            // The discount sliders do not belong to the special tariffs and stay usable.
            EXPECT_TRUE(d.Discounts->SR1.bar->isEnabled());
        },
        e));
}

TEST_F(SpecialTariffsTest, AccountCorrectionNeedsTheRightAndRefreshesTheAllowance) {
    fake.allowed = false;
    ASSERT_TRUE(run(2, [&](TSonderTarifeDlg& d) {
        d.CPAccountCorrBtn->click();
        // The fake fills shownZones only in CorrectAccount(), so an empty list proves that the
        // correction was not opened.
        EXPECT_TRUE(fake.shownZones.empty()) << "refused without right 10";
        fake.allowed = true;
        d.CPAccountCorrBtn->click();
        EXPECT_EQ(fake.shownZones, (std::vector<std::string>{"Fern", "City", "Region"}));
        // The label follows the 3600 s the fake has just set, so the dialog reads the balance
        // again after the correction instead of keeping the old 20000 s.
        EXPECT_EQ(d.AvailHours->text(), QStringLiteral("01:00:00"));
    }));
}

} // namespace
} // namespace kalmora
