// The provider dialogs over a provider catalogue and "Provider.dat" in a temporary data folder:
// configuration, add and activate, the properties with their two sub-dialogs, and the
// write-back of the properties.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

#include <fstream>

#include "components/TMyCheckListBox.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProviderDialogs.h"
#include "dialogs/ProviderPropertiesDialogs.h"
#include "engine/TProviderClass.h"
#include "platform/qt/QtText.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/QtApp.h"
#include "support/TempDirs.h"

namespace kalmora {
namespace {

// Sorted by name: 0 Alpha Net (10 free hours a month), 1 Beta Online (none), 2 Daily Free (per day).
const char* kCatalogue = R"([PROVIDER]
1=Beta_Online,BETA
2=Alpha_Net,ALPHA
3=Daily_Free,DAILY
[ALPHA]
FREISTUNDEN=36000
GRUNDBETRAG=1483
[ALPHAWERKTAG]
1=00:00-23:59/60/0.029
[BETA]
GRUNDBETRAG=500
[BETAWERKTAG]
1=00:00-23:59/60/0.01
[DAILY]
FREISTUNDEN=1800
FreeHoursPerDay=YES
[DAILYWERKTAG]
1=00:00-23:59/60/0.02
)";
// These are positions after sorting, not the numbers in [PROVIDER]: Alpha Net is entry 2 there but
// index 0 here, because its name sorts first.
constexpr int kAlpha = 0, kBeta = 1, kDaily = 2;

// Looks a widget up by type and object name. A miss is recorded with the name, and the null
// pointer is still returned because a fatal ASSERT_NE cannot be used in a function with a return
// value. Renaming a widget in a dialog therefore has to be followed here.
template <class W>
W* child(QDialog& d, const char* name) {
    auto* w = d.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}
std::string text(QDialog& d, const char* label) { return fromQ(child<QLabel>(d, label)->text()); }

// Answers to modal dialogs are queued before the dialog is opened, because the opening call does
// not return until an answer has closed the window. When an answer clicks a button that opens a
// nested dialog, that dialog takes the next answer in the queue, so answers are pushed from the
// outermost window inwards.
class ProviderDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        // The tests store and read free time for month 3 of 2026 with the day "10032026", so the
        // clock has to stand on that date. The correction window's "03/2026" depends on it too.
        clk.t = {2026, 3, 10, 9, 0, 0};
        setClock(&clk);
        static const char* months[] = {"0101-3101", "0102-2902", "0103-3103", "0104-3004", "0105-3105", "0106-3006",
                                       "0107-3107", "0108-3108", "0109-3009", "0110-3110", "0111-3011", "0112-3112"};
        // Splits each entry at the dash: "0103-3103" becomes the pair "0103" and "3103", offset 5
        // skipping four digits and the dash.
        for (const char* m : months) ini.Periods.push_back({std::string(m, 4), std::string(m + 5, 4)});
        // With a base of 100 the catalogue's GRUNDBETRAG=1483 is expected on screen as 14,83 €.
        ini.ExtendedCfg.CURRENCYBASE = 100;
        services.messages = &messages;
        program = dirs.root / "program";
        // The folder must exist before load() runs, since an ofstream creates a file but not its
        // directory.
        std::filesystem::create_directories(program);
        providers = load();
    }
    void TearDown() override {
        EXPECT_TRUE(messages.done()) << "an expected message was not shown";
        // The answer queue is static and outlives the fixture, so it is emptied as well as
        // checked; a leftover answer would otherwise be handed to a dialog of the next test.
        EXPECT_TRUE(ModalAnswers::clear()) << "an expected dialog was not shown";
        // The clock is a member of the fixture, so the global pointer to it has to be taken back
        // before the fixture is destroyed.
        setClock(nullptr);
    }
    // Builds a new provider object over the same two folders. The data folder is left as it is, so
    // calling this again after a dialog has run shows what really reached "Provider.dat",
    // independently of the object in memory.
    std::unique_ptr<TProviderClass> load(const char* catalogue = kCatalogue) {
        // The stream is a temporary that closes at the end of this statement, so the catalogue is
        // complete on disk before the provider object below is constructed.
        std::ofstream(program / "Provider.ini", std::ios::trunc) << catalogue;
        ProviderContext c;
        c.tools = &tools;
        c.programDir = program;
        c.dataDir = dirs.data;
        c.homepageUrl = "https://www.kalmora.de";
        return std::make_unique<TProviderClass>(c);
    }
    ProviderDialogContext context(TProviderClass& p) {
        ProviderDialogContext c{p, tools, "anna"};
        // The callback reads the member when it is called, so a test switches metering by setting
        // the flag and needs no other setup.
        c.metering = [this] { return metering; };
        c.messages = &messages;
        return c;
    }
    // The remaining free time of March 2026 as stored.
    std::int32_t left(TProviderClass& p, int index) {
        // Starts at 0, so a lookup that leaves it untouched reads as no free time.
        std::int32_t s = 0;
        p.GetRemainingFreeTime(3, 2026, "anna", index, s, "10032026");
        return s;
    }

    test::TempDirs dirs;
    test::FixedClock clk;
    test::ScriptedMessages messages;
    TIniEntries ini;
    CoreServices services;
    // Built from the two members above, which therefore have to be declared first.
    THelpToolsClass tools{ini, services};
    std::filesystem::path program;
    bool metering = false;
    // Declared last and so destroyed first, while the tools it was given a pointer to and the
    // temporary folders still exist.
    std::unique_ptr<TProviderClass> providers;
};

TEST_F(ProviderDialogsTest, ConfigurationShowsTheFiguresOfTheSelectedEntry) {
    providers->AddUserProvider("anna", "Alpha Net");
    providers->AddUserProvider("anna", "Daily Free");
    providers->AddUserProvider("bert", "Beta Online");
    providers->SetPeriodValue(3, 2026, "anna", kAlpha, 30000, "10032026");
    ModalAnswers::push([](QDialog& d) {
        auto* lv = child<QTreeWidget>(d, "LV");
        EXPECT_EQ(lv->topLevelItemCount(), 2) << "only the logged-on user's entries";
        // isHidden() reads the label's own flag, whereas isVisible() would also be false if a
        // parent window were not on screen.
        EXPECT_FALSE(child<QLabel>(d, "FirstCfgLabel")->isHidden());
        EXPECT_EQ(text(d, "FreeHoursLabel"), "-");
        EXPECT_FALSE(child<QToolButton>(d, "PropertiesBtn")->isEnabled());
        lv->topLevelItem(0)->setSelected(true);
        EXPECT_EQ(text(d, "Label2"), "Gewährte Freistunden pro Monat:");
        EXPECT_EQ(text(d, "FreeHoursLabel"), "10:00:00 Stunden");
        // 30000 s were stored above: 8 hours take 28800 s, and the remaining 1200 s are 20
        // minutes.
        EXPECT_EQ(text(d, "AvailFreeHoursLabel"), "08:20:00 Stunden");
        EXPECT_EQ(text(d, "BaseValueLabel"), "14,83 €");
        EXPECT_TRUE(child<QToolButton>(d, "DelBtn")->isEnabled());
        // Setting an item selected from code adds to the selection instead of replacing it, so the
        // first row is released before the second is chosen.
        lv->topLevelItem(0)->setSelected(false);
        lv->topLevelItem(1)->setSelected(true);
        EXPECT_EQ(text(d, "Label2"), "Gewährte Freistunden pro Tag:");
        // Daily Free grants 1800 s, which is half an hour, and the caption switches to the day
        // because of FreeHoursPerDay=YES.
        EXPECT_EQ(text(d, "FreeHoursLabel"), "00:30:00 Stunden");
        child<QPushButton>(d, "SaveBtn")->click();
        return d.result();
    });
    EXPECT_FALSE(ShowProviderConfig(context(*providers), true));
}

TEST_F(ProviderDialogsTest, DeleteIsDisabledWhileMeteringAndACancelledQuestionKeepsTheEntry) {
    providers->AddUserProvider("anna", "Alpha Net");
    metering = true;
    ModalAnswers::push([](QDialog& d) {
        child<QTreeWidget>(d, "LV")->topLevelItem(0)->setSelected(true);
        EXPECT_FALSE(child<QToolButton>(d, "DelBtn")->isEnabled());
        EXPECT_TRUE(child<QToolButton>(d, "PropertiesBtn")->isEnabled());
        child<QPushButton>(d, "SaveBtn")->click();
        return d.result();
    });
    ShowProviderConfig(context(*providers), false);

    metering = false;
    // The answers are used in this order: the first click on the delete button meets No, the
    // second meets Yes.
    messages.expect("Möchten Sie den Provider \"Alpha Net\" wirklich löschen?", mrNo);
    messages.expect("Möchten Sie den Provider \"Alpha Net\" wirklich löschen?", mrYes);
    ModalAnswers::push([&](QDialog& d) {
        auto* lv = child<QTreeWidget>(d, "LV");
        lv->topLevelItem(0)->setSelected(true);
        child<QToolButton>(d, "DelBtn")->click();
        EXPECT_EQ(lv->topLevelItemCount(), 1);
        // load() reads the file afresh while the dialog is still open, so this looks past the list
        // on screen.
        EXPECT_EQ(load()->CountUserProviders("anna"), 1) << "still in Provider.dat";
        // The refused deletion leaves the row selected, so the button can be clicked again without
        // a new selection.
        child<QToolButton>(d, "DelBtn")->click();
        EXPECT_EQ(lv->topLevelItemCount(), 0);
        EXPECT_EQ(text(d, "FreeHoursLabel"), "-");
        child<QPushButton>(d, "SaveBtn")->click();
        return d.result();
    });
    ShowProviderConfig(context(*providers), false);
    EXPECT_EQ(load()->CountUserProviders("anna"), 0);
}

TEST_F(ProviderDialogsTest, AddingSavesAnEntryWithTheDefaults) {
    providers->AddUserProvider("anna", "Alpha Net");
    ModalAnswers::push([](QDialog& d) {
        // Opens the add dialog, which is answered by the second function pushed below; the lines
        // after the click run once that dialog has closed.
        child<QToolButton>(d, "AddBtn")->click();
        auto* lv = child<QTreeWidget>(d, "LV");
        EXPECT_EQ(lv->topLevelItemCount(), 2);
        EXPECT_TRUE(lv->topLevelItem(1)->isSelected());
        // Beta Online has no FREISTUNDEN, and a selected entry without free hours shows zero,
        // unlike the "-" shown when nothing is selected.
        EXPECT_EQ(text(d, "FreeHoursLabel"), "00:00:00 Stunden");
        child<QPushButton>(d, "SaveBtn")->click();
        return d.result();
    });
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "TProviderAddDlg");
        auto* list = child<TMyCheckListBox>(d, "ProvidersLB");
        EXPECT_EQ(list->Count(), 2) << "Alpha Net is the user's already";
        EXPECT_EQ(list->Text(0), QStringLiteral("Beta Online"));
        EXPECT_EQ(list->CheckedIndex(), 0);
        EXPECT_EQ(text(d, "BaseValueLabel"), "5,00 €");
        // Moves the tick to Daily Free to see the caption follow, then back to Beta Online. The
        // last tick decides which provider is added.
        list->SetChecked(1, true);
        EXPECT_EQ(text(d, "Label2"), "Gewährte Freistunden pro Tag:");
        list->SetChecked(0, true);
        child<QPushButton>(d, "OKBtn")->click();
        return d.result();
    });
    ShowProviderConfig(context(*providers), false);

    auto reread = load();
    TUserProviderEntry* e = reread->FindUserProvider("anna", kBeta);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ProviderName, "Beta Online");
    EXPECT_EQ(e->FollowBillingPeriods, 1);
    EXPECT_EQ(e->RefillDay, 1);
    EXPECT_EQ(e->DoubleWhenBundled, 1);
    EXPECT_EQ(e->ShareActive, 0);
    // Alpha Net was added before it, so the new entry is the user's second and carries number 1.
    EXPECT_EQ(e->EntryNo, 1);
}

TEST_F(ProviderDialogsTest, AUserWithEveryProviderGetsAnEmptyList) {
    // With all three catalogue entries taken there is nothing left to offer, so the add dialog can
    // only be left through its cancel button.
    for (const char* name : {"Alpha Net", "Beta Online", "Daily Free"}) providers->AddUserProvider("anna", name);
    ModalAnswers::push([](QDialog& d) {
        child<QToolButton>(d, "AddBtn")->click();
        EXPECT_EQ(child<QTreeWidget>(d, "LV")->topLevelItemCount(), 3);
        child<QPushButton>(d, "SaveBtn")->click();
        return d.result();
    });
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(child<TMyCheckListBox>(d, "ProvidersLB")->Count(), 0);
        EXPECT_FALSE(child<QPushButton>(d, "OKBtn")->isEnabled());
        child<QPushButton>(d, "CancelBtn")->click();
        return d.result();
    });
    ShowProviderConfig(context(*providers), false);
}

TEST_F(ProviderDialogsTest, AnEmptyCatalogueNamesTheHomepage) {
    auto empty = load("[PROVIDER]\n");
    // Expected before the dialog is constructed, so it does not matter whether the message comes
    // from the constructor or from showing the window. The address at its end is the homepageUrl
    // set in load().
    messages.expect("Es ist kein Provider in der Datei Provider.ini definiert. Legen Sie mit Hilfe des Kalmora - Editor "
                    "einen Provider an bzw. Laden Sie das Tarifupdate aus dem Internet https://www.kalmora.de.");
    TProviderAddDlg add(context(*empty));
    ModalAnswers::push([](QDialog& d) {
        EXPECT_FALSE(child<QPushButton>(d, "OKBtn")->isEnabled());
        child<QPushButton>(d, "CancelBtn")->click();
        return d.result();
    });
    EXPECT_EQ(ExecModal(add), QDialog::Rejected);
}

TEST_F(ProviderDialogsTest, ActivationOffersTheUsersEntriesWithTheFirstSelected) {
    // Added against the sorted order on purpose for the checks: the list keeps the order of
    // adding, so row 0 is Daily Free and row 1 is Alpha Net.
    providers->AddUserProvider("anna", "Daily Free");
    providers->AddUserProvider("anna", "Alpha Net");
    ModalAnswers::push([](QDialog& d) {
        auto* lv = child<QTreeWidget>(d, "LV");
        EXPECT_EQ(lv->topLevelItemCount(), 2);
        EXPECT_TRUE(child<QPushButton>(d, "OKBtn")->isEnabled());
        lv->clearSelection();
        EXPECT_FALSE(child<QPushButton>(d, "OKBtn")->isEnabled());
        lv->topLevelItem(1)->setSelected(true);
        child<QPushButton>(d, "OKBtn")->click();
        return d.result();
    });
    // The result is the provider's catalogue index, not the row: row 1 was chosen and 0 comes
    // back.
    EXPECT_EQ(ChooseProviderToActivate(context(*providers)), kAlpha);
    ModalAnswers::push([](QDialog& d) {
        child<QPushButton>(d, "OKBtn")->click();
        return d.result();
    });
    // Confirmed without touching the list, so the preselected row 0 counts, and that is Daily Free
    // with index 2.
    EXPECT_EQ(ChooseProviderToActivate(context(*providers)), kDaily);
}

// ---- the write-back and the properties ------------------------------------------------------------

TEST_F(ProviderDialogsTest, WriteBackRescalesTheRemainingTimeWhenTheShareIsSwitched) {
    providers->AddUserProvider("anna", "Alpha Net");
    providers->SetPeriodValue(3, 2026, "anna", kAlpha, 30000, "10032026");
    // Only the beginning of the message is given; the properties test further down matches the
    // same hint with an even shorter part.
    const char* hint = "Es ist empfehlenswert im Menü Datei die Funktion Neuberechnung";
    struct Step {
        const char* name;
        bool share;
        std::int32_t expectedLeft;
    } steps[] = {
        {"switched on at 25 %: min(30000, 9000)", true, 9000},
        {"switched off again: min(9000 + 36000 - 9000, 36000)", false, 36000},
    };
    // The steps build on each other and must stay in this order: 25 % of 36000 s is 9000 s, and
    // the second step starts from the 9000 s the first one stored.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        messages.expect(hint);
        ProviderProperties props;
        props.Share = s.share;
        props.SharePercent = 25;
        props.FollowBilling = true;
        WriteProviderProperties(context(*providers), kAlpha, props);
        EXPECT_EQ(left(*providers, kAlpha), s.expectedLeft);
    }
    EXPECT_EQ(messages.shown[0].kind, mkInformation);
}

TEST_F(ProviderDialogsTest, CorrectionsThatWouldLeaveTheGrantOrZeroAreRefused) {
    // Each case starts from a grant of 36000 s. The first would reach 35000 + 3600 = 38600 s, the
    // second 3600 - 7200 = -3600 s, and the third has no time to apply.
    struct Case {
        const char* name;
        std::int32_t available;
        bool add;
        const char* entry;
        const char* message;
    } cases[] = {
        {"one hour more than granted", 35000, true, "01:00:00",
         "Sie können nicht mehr Freistunden angeben, als der Provider gewährt!"},
        {"two hours below zero", 3600, false, "02:00:00", "Die Anzahl Freistunden muss immer größer / gleich 0 betragen!"},
        {"nothing typed", 3600, false, "", "Die Zeitangabe ist nicht korrekt!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.expect(c.message);
        // A new dialog for each case, so that the zero correction checked below cannot come from
        // an earlier entry.
        TProviderFreeHoursEditDlg dlg(tools, &messages);
        dlg.SetValues(36000, c.available);
        (c.add ? dlg.AddBtn : dlg.MinBtn)->click();
        // The field is given bare digits, so "01:00:00" is entered as "010000"; the colons in the
        // table are there for the reader.
        dlg.AddSubEdit->setText(QString::fromLatin1(c.entry).remove(':'));
        EXPECT_FALSE(dlg.AddSubEditExit());
        EXPECT_EQ(dlg.GetCorrection(), 0);
    }
    // Minutes and seconds are not limited to 59; a new entry replaces the previous one.
    TProviderFreeHoursEditDlg dlg(tools, &messages);
    dlg.SetValues(36000, 3600);
    dlg.AddBtn->click();
    // Read as 00:90:00, which is 90 minutes or 5400 s.
    dlg.AddSubEdit->setText("009000");
    ASSERT_TRUE(dlg.AddSubEditExit());
    EXPECT_EQ(dlg.GetCorrection(), 5400);
    dlg.AddSubEdit->setText("000100");
    ASSERT_TRUE(dlg.AddSubEditExit());
    EXPECT_EQ(dlg.GetCorrection(), 60);
    // 3600 + 60 s. Had the first entry been kept as well, the label would show 02:31:00.
    EXPECT_EQ(fromQ(dlg.AvailFreeHoursLabel->text()), "01:01:00 Std.");
}

TEST_F(ProviderDialogsTest, AProviderWithoutFreeHoursRefusesRefillAndCorrection) {
    providers->AddUserProvider("anna", "Beta Online");
    // Expected twice, once for each button. No dialog answer is queued, because the correction
    // window must not open.
    messages.expect("Dieser Provider gewährt keine Freistunden!");
    messages.expect("Dieser Provider gewährt keine Freistunden!");
    TProviderPropertiesDlg dlg(context(*providers), *providers->FindUserProvider("anna", kBeta));
    dlg.FillFreeHoursBtn->click();
    dlg.EditProvFreeHoursBtn->click();
}

TEST_F(ProviderDialogsTest, MeteringDisablesTheFreeHoursControls) {
    providers->AddUserProvider("anna", "Alpha Net");
    metering = true;
    TProviderPropertiesDlg dlg(context(*providers), *providers->FindUserProvider("anna", kAlpha));
    EXPECT_FALSE(dlg.InfoLabel->isHidden());
    // The casts give the differently typed controls one common type, which the initializer list
    // needs.
    for (QWidget* w : {static_cast<QWidget*>(dlg.FreeHoursChkBox), static_cast<QWidget*>(dlg.EditProvFreeHoursBtn),
                       static_cast<QWidget*>(dlg.FillFreeHoursBtn)})
        EXPECT_FALSE(w->isEnabled());
    // The double counting option does not touch the free time and stays available while metering
    // runs.
    EXPECT_TRUE(dlg.ISDNDoubleChkBox->isEnabled());
}

TEST_F(ProviderDialogsTest, PropertiesRoadWritesFlagsDayAndPercentToTheFile) {
    providers->AddUserProvider("anna", "Alpha Net");
    TUserProviderEntry* entry = providers->FindUserProvider("anna", kAlpha);
    entry->RefillDay = 31; // outside the dialog's days
    providers->SetPeriodValue(3, 2026, "anna", kAlpha, 30000, "10032026");
    // Expected once, although the dialog changes several things before it is confirmed.
    messages.expect("Es ist empfehlenswert");
    // Four windows are answered in this test, in the order of the clicks: the properties, the
    // periods opened by FillFreeHoursBtn, and the correction window twice.
    ModalAnswers::push([](QDialog& d) {
        auto* part = child<QCheckBox>(d, "PartChkBox");
        EXPECT_FALSE(child<QSpinBox>(d, "PartEdit")->isEnabled());
        part->setChecked(true);
        child<QSpinBox>(d, "PartEdit")->setValue(50);
        child<QCheckBox>(d, "ISDNDoubleChkBox")->setChecked(false);
        child<QPushButton>(d, "FillFreeHoursBtn")->click();
        child<QPushButton>(d, "EditProvFreeHoursBtn")->click();
        child<QPushButton>(d, "EditProvFreeHoursBtn")->click();
        // Each correction adds 1800 s, so the label stands at 33600 s. The 50 % share set above
        // does not lower this figure yet.
        EXPECT_EQ(text(d, "AvailFreeHoursLabel"), "09:20:00 Stunden") << "30000 s and two corrections";
        child<QPushButton>(d, "OKBtn")->click();
        return d.result();
    });
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "TProviderPeriodsDlg");
        // The stored day 31 is not among the choices, so the box falls back to the first day.
        EXPECT_EQ(child<QComboBox>(d, "ProvDayCB")->currentText(), QStringLiteral("1."));
        auto* follow = child<QCheckBox>(d, "PhonePeriodsChkBox");
        EXPECT_TRUE(follow->isChecked());
        EXPECT_FALSE(child<QComboBox>(d, "ProvDayCB")->isEnabled());
        follow->setChecked(false);
        EXPECT_TRUE(child<QComboBox>(d, "ProvDayCB")->isEnabled());
        // The box starts with day 1 at index 0, so index 14 is day 15, the RefillDay checked at
        // the end.
        child<QComboBox>(d, "ProvDayCB")->setCurrentIndex(14);
        child<QPushButton>(d, "ApplyBtn")->click();
        return d.result();
    });
    for (int opening = 0; opening < 2; ++opening)
        ModalAnswers::push([](QDialog& d) {
            EXPECT_EQ(text(d, "DateLabel"), "03/2026");
            child<QToolButton>(d, "AddBtn")->click();
            child<QLineEdit>(d, "AddSubEdit")->setText("003000");
            child<QPushButton>(d, "SaveBtn")->click();
            return d.result();
        });
    ASSERT_TRUE(EditProviderProperties(context(*providers), *entry));

    auto reread = load();
    TUserProviderEntry* e = reread->FindUserProvider("anna", kAlpha);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ShareActive, 1);
    EXPECT_EQ(e->SharePercent, 50);
    EXPECT_EQ(e->DoubleWhenBundled, 0);
    EXPECT_EQ(e->FollowBillingPeriods, 0);
    EXPECT_EQ(e->RefillDay, 15);
    // Share on: min(30000, 18000) = 18000, then the correction of 3600 s on top.
    std::int32_t s = 0;
    reread->GetRemainingFreeTime(3, 2026, "anna", kAlpha, s, "10032026");
    // The total is 21600 s. The share limits the stored 30000 s before the correction is added;
    // limiting the displayed 33600 s instead would give 18000.
    EXPECT_EQ(s, 18000 + 3600);
}

} // namespace
} // namespace kalmora
