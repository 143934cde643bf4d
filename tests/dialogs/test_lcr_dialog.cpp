// The least-cost-routing dialog over the router's fixture tariff (engine/lcr_fixture.h): four
// phonebook entries with connection defaults, three of them in the user's routing list. At 10:00
// on 15 March 2005 the day tariff ranks 0191011 first.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTreeWidget>

#include <filesystem>

#include "dialogs/ModalRun.h"
#include "dialogs/TLCRDlg.h"
#include "engine/TCalcFileIO.h"
#include "engine/TLCRClass.h"
#include "engine/lcr_fixture.h"
#include "engine/test_fileio_fixture.h"
#include "platform/qt/QtText.h"
#include "support/QtApp.h"

namespace kalmora::test {
namespace {


class Book : public IPhonebook {
public:
    // names and numbers belong together by index, so a test that removes an entry has to erase the
    // same position in both.
    std::vector<std::string> names{"Tag-Net", "Nacht-Net", "Pauschal-Net", "Pauschal-Zwei"};
    std::vector<std::string> numbers{"0191011", "0192022", "0193033", "0194044"};
    int reads = 0;
    // Counts the calls, so a test can check that opening the dialog reads the phonebook exactly
    // once.
    void ReadEntries() override { ++reads; }
    std::vector<std::string> EntryNames() override { return names; }
    std::vector<std::string> EntryPhoneNumbers() override { return numbers; }
    // Takes a bare number or the form with the name: "0191011 - Tag-Net" is cut at " - " to
    // 0191011. Without a separator find returns npos and substr keeps the whole string. An unknown
    // number gives an empty name.
    std::string EntryNameOfNumber(const std::string& number) override {
        const std::string n = number.substr(0, number.find(" - "));
        for (std::size_t i = 0; i < numbers.size(); ++i)
            if (numbers[i] == n) return names[i];
        return {};
    }
    bool EntriesComplete() override { return true; }
    // The same text stands in the routing entries of the fixture, and an entry made from this
    // phonebook is expected to carry it.
    std::string Source() override { return "NetworkManager"; }
};


class LCRDialogTest : public FileIOTest {
protected:
    void SetUp() override {
        qtApp();
        FileIOTest::SetUp();
        // This fixture works with an engine of its own, so the inherited io goes first. phonebook
        // and help are entered into services before the engine is constructed from it.
        io.reset();
        services.phonebook = &book;
        services.help = &help;
        ini.UseDefaultsForConnections = true;
        // Milliseconds, while the dialog shows minutes: 600000 / 60000 = 10 for the test call and
        // 3600000 / 60000 = 60 for the refresh.
        ini.DialUp.LCRCalcInterval = 600000;
        ini.DialUp.LCRCheckInterval = 3600000;
        ini.DialUp.ShowLCRIcon = true;
        engine = std::make_unique<TCalcFileIO>(ini, services);
        LoadLcrTariff(*engine, ini, dirs.root / "program", data);
        // A fatal assertion inside LoadLcrTariff leaves only that function, so SetUp has to stop
        // by itself before it builds on a tariff that was not loaded.
        if (HasFatalFailure()) return;
        for (auto [name, zone] : {std::pair{"0191011 - Tag-Net", "Tagtarif"}, {"0192022 - Nacht-Net", "Nachttarif"},
                                  {"0193033 - Pauschal-Net", "Pauschal"}, {"0194044 - Pauschal-Zwei", "Pauschal"}}) {
            TConnectionDefault r = NewConnectionDefault(name, "anna");
            // v writes into r, so the tariff file and the zone have to be set before r is handed
            // to the engine.
            auto v = ConnDef(r);
            v.SetTariffFile("PHONE.LCR");
            v.SetZone(zone);
            ASSERT_GE(engine->AddConnectionDefault(r), 0);
        }
        // The list is filed under ANNA while the tests ask for anna, so finding it depends on a
        // lookup that ignores case. Priorities count from 0, and 0194044 is left out on purpose as
        // the number without a stored entry.
        ini.LCR = {{"ANNA", std::vector<TLCREntry>{{"0191011", true, 0, "NetworkManager"}, {"0192022", true, 1, "NetworkManager"}, {"0193033", true, 2, "NetworkManager"}}}};
        lcr = std::make_unique<TLCRClass>(*engine, nullptr);
    }
    void TearDown() override {
        // Answers left over from a failed test would otherwise be given to the next dialog. lcr
        // goes before engine because it was built on it.
        ModalAnswers::clear();
        lcr.reset();
        engine.reset();
        FileIOTest::TearDown();
    }

    static std::vector<std::string> column(QTreeWidget* view, int col) {
        std::vector<std::string> out;
        for (int i = 0; i < view->topLevelItemCount(); ++i) out.push_back(fromQ(view->topLevelItem(i)->text(col)));
        return out;
    }
    static std::vector<bool> checks(QTreeWidget* view) {
        std::vector<bool> out;
        for (int i = 0; i < view->topLevelItemCount(); ++i)
            out.push_back(view->topLevelItem(i)->checkState(0) == Qt::Checked);
        return out;
    }
    // GetLCREntry searches by the Name filled in here and completes the rest of the entry. If
    // nothing is found, the test is marked as failed but carries on with an entry holding just the
    // number.
    TLCREntry stored(const std::string& number) {
        TLCREntry e;
        e.Name = number;
        EXPECT_TRUE(lcr->GetLCREntry("anna", e)) << number;
        return e;
    }

    Book book;
    RecordingHelp help;
    std::unique_ptr<TCalcFileIO> engine;
    std::unique_ptr<TLCRClass> lcr;
};

TEST_F(LCRDialogTest, OpensFilledAndStoresRowsLengthsAndOptions) {
    const std::string title = engine->GetPhoneFileTitle("PHONE.LCR");
    // Runs later, inside RunLCRDialog, while the dialog is open. The locals captured by reference
    // are still alive then.
    ModalAnswers::push([&](QDialog& d) {
        auto* dlg = qobject_cast<TLCRDlg*>(&d);
        EXPECT_NE(dlg, nullptr);
        if (!dlg) return 0;
        EXPECT_EQ(d.windowTitle(), "Least Cost Routing");
        // The routing list first, by priority; the phonebook's other entry appended.
        EXPECT_EQ(column(dlg->LCRLV, 0), (std::vector<std::string>{"0191011", "0192022", "0193033", "0194044"}));
        EXPECT_EQ(fromQ(dlg->LCRLV->topLevelItem(0)->text(1)), title + ", Tagtarif");
        EXPECT_EQ(checks(dlg->LCRLV), (std::vector<bool>{true, true, true, false}));
        EXPECT_EQ(dlg->LCRCalcTariffEdit->value(), 10);
        EXPECT_EQ(dlg->LCRCalcTariffEdit->text(), "10 Minuten");
        EXPECT_EQ(dlg->LCRRefreshInterval->value(), 60);
        EXPECT_FALSE(dlg->LCRRefreshInterval->isEnabled()) << "routing is not activated";
        EXPECT_TRUE(dlg->AnimLCRIconChkBox->isEnabled());
        // This list is ordered by cost and not by priority, and it leaves out the unchecked
        // 0194044.
        EXPECT_EQ(column(dlg->LV, 1),
                  (std::vector<std::string>{"0191011 (Tag-Net)", "0193033 (Pauschal-Net)", "0192022 (Nacht-Net)"}));
        EXPECT_EQ(fromQ(dlg->LV->topLevelItem(0)->text(0)), engine->CostText(0.20));

        // Routing on, refresh every 30 minutes, a 5-minute test call, no icon.
        dlg->ActivateLCRChkBox->setChecked(true);
        EXPECT_TRUE(dlg->LCRRefreshInterval->isEnabled());
        dlg->LCRRefreshInterval->setValue(30);
        dlg->LCRCalcTariffEdit->setValue(5);
        EXPECT_EQ(ini.DialUp.LCRCalcInterval, 300000) << "the test length is stored while edited";
        // Half the call length gives half the cost: 0.20 for 10 minutes, 0.10 for 5.
        EXPECT_EQ(fromQ(dlg->LV->topLevelItem(0)->text(0)), engine->CostText(0.10));
        dlg->ShowLCRIconChkBox->setChecked(false);
        EXPECT_FALSE(dlg->AnimLCRIconChkBox->isEnabled());

        // The day tariff leaves the routing, the fourth connection joins it.
        dlg->LCRLV->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        dlg->LCRLV->topLevelItem(3)->setCheckState(0, Qt::Checked);
        // With the day tariff gone the next cheapest number moves up. The count stays at three
        // because one number left and another joined.
        EXPECT_EQ(column(dlg->LV, 1).front(), "0193033 (Pauschal-Net)");
        EXPECT_EQ(dlg->LV->topLevelItemCount(), 3);

        // Leads to the single help request checked after the dialog.
        dlg->HelpBtn->click();
        dlg->CloseBtn->click();
        return d.result();
    });
    RunLCRDialog(*lcr, *engine, nullptr);
    // Shows that the dialog really opened and used the answer; otherwise the checks inside it
    // would have been skipped unnoticed.
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_EQ(book.reads, 1);
    EXPECT_EQ(help.asked, (std::vector<std::pair<int, std::uint32_t>>{{1, 63}}));
    EXPECT_TRUE(ini.DialUp.LCRActivated);
    // 30 minutes * 60000. Unlike the test length, this value is checked only once the dialog has
    // closed.
    EXPECT_EQ(ini.DialUp.LCRCheckInterval, 1800000);
    EXPECT_EQ(ini.DialUp.LCRCalcInterval, 300000);
    EXPECT_FALSE(ini.DialUp.ShowLCRIcon);
    // Unchecking a row keeps its entry and only marks it as not taking part.
    EXPECT_FALSE(stored("0191011").Active);
    const TLCREntry added = stored("0194044");
    EXPECT_TRUE(added.Active);
    // The fourth row, counted from 0.
    EXPECT_EQ(added.Priority, 3);
    EXPECT_EQ(added.Phonebook, "NetworkManager") << "made from the phonebook the dialog lists";
    // Activated and no connection metered: routing runs again after the dialog.
    EXPECT_TRUE(lcr->Running);
}

TEST_F(LCRDialogTest, PriorityButtonsSwapRowsAndStoreBothPositions) {
    TLCRDlg dlg(*lcr, *engine, "anna");
    dlg.show();
    dlg.LCRLV->setFocus();
    dlg.LCRLV->setCurrentItem(dlg.LCRLV->topLevelItem(2)); // 0193033
    EXPECT_TRUE(dlg.PriorityPlusBtn->isEnabled());
    EXPECT_TRUE(dlg.PriorityMinusBtn->isEnabled());
    EXPECT_EQ(dlg.StatusBar->currentMessage(), "Pauschal-Net");
    // Rows 1 and 2 change places and each number's priority becomes its new row: 0193033 goes from
    // 2 to 1, 0192022 from 1 to 2.
    dlg.PriorityPlusBtn->click();
    EXPECT_EQ(column(dlg.LCRLV, 0), (std::vector<std::string>{"0191011", "0193033", "0192022", "0194044"}));
    EXPECT_EQ(dlg.LCRLV->currentItem(), dlg.LCRLV->topLevelItem(1)) << "the selection moves with the number";
    EXPECT_EQ(stored("0193033").Priority, 1);
    EXPECT_EQ(stored("0192022").Priority, 2);
    EXPECT_EQ(checks(dlg.LCRLV), (std::vector<bool>{true, true, true, false}));

    // Moving a checked number down into the row of a number without stored entry: that number
    // is stored as not taking part, and the marks stay with their numbers.
    dlg.LCRLV->setCurrentItem(dlg.LCRLV->topLevelItem(2)); // 0192022
    dlg.PriorityMinusBtn->click();
    EXPECT_EQ(column(dlg.LCRLV, 0), (std::vector<std::string>{"0191011", "0193033", "0194044", "0192022"}));
    EXPECT_EQ(checks(dlg.LCRLV), (std::vector<bool>{true, true, false, true}));
    EXPECT_FALSE(stored("0194044").Active);
    EXPECT_EQ(stored("0194044").Priority, 2);
    EXPECT_EQ(stored("0192022").Priority, 3);
    EXPECT_FALSE(dlg.PriorityMinusBtn->isEnabled()) << "the last row";

    std::vector<std::string> ordered;
    // Asks the routing class itself, so the order is shown to be stored and not just displayed.
    // The number that does not take part keeps its place in it.
    lcr->GetOrderedNumbers("anna", ordered);
    EXPECT_EQ(ordered, column(dlg.LCRLV, 0));

    // The first row cannot move up.
    dlg.LCRLV->setCurrentItem(dlg.LCRLV->topLevelItem(0));
    EXPECT_FALSE(dlg.PriorityPlusBtn->isEnabled());
}

TEST_F(LCRDialogTest, WithoutDefaultsNoRowCanBeCheckedAndGoneNumbersAreDropped) {
    // Set before the dialog is constructed, because the constructor already fills the lists.
    ini.UseDefaultsForConnections = false;
    book.numbers.erase(book.numbers.begin() + 2); // 0193033 left the phonebook, the last in the routing list
    book.names.erase(book.names.begin() + 2);
    TLCRDlg dlg(*lcr, *engine, "anna");
    EXPECT_EQ(column(dlg.LCRLV, 0), (std::vector<std::string>{"0191011", "0192022", "0194044"}));
    for (const auto& text : column(dlg.LCRLV, 1)) EXPECT_EQ(text, kLCRNoDefaultsText);
    // The entries of 0191011 and 0192022 are still stored as active; without defaults they are
    // shown unchecked all the same.
    EXPECT_EQ(checks(dlg.LCRLV), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(dlg.LV->topLevelItemCount(), 0);

    // The mark is taken back at once, yet the number gets a stored entry: inactive, with its row 2
    // as priority.
    dlg.LCRLV->topLevelItem(2)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(dlg.LCRLV->topLevelItem(2)->checkState(0), Qt::Unchecked);
    const TLCREntry e = stored("0194044");
    EXPECT_FALSE(e.Active);
    EXPECT_EQ(e.Priority, 2);

    // An empty phonebook disables the list.
    book.numbers.clear();
    book.names.clear();
    // The open dialog still shows the earlier phonebook, so the list has to be filled again by
    // hand.
    dlg.FillConnectionList();
    EXPECT_FALSE(dlg.LCRLV->isEnabled());
    EXPECT_EQ(dlg.LCRLV->topLevelItemCount(), 0);
}

} // namespace
} // namespace kalmora::test
