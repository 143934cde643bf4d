// The tariff comparison over three compiled structures (engine/tool_fixture.h): its field
// checks, the structure choice, a run and the printout into a memory sink.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include "components/TMyCheckListBox.h"
#include "dialogs/ModalRun.h"
#include "dialogs/TTarifCompareDlg.h"
#include "engine/tool_fixture.h"
#include "platform/Clock.h"
#include "support/QtApp.h"

namespace kalmora::test {
namespace {

// Drives the tariff comparison dialog through its slots and buttons, with the clock held at
// 15.03.2005 10:00:00 so that default fields and prices are repeatable. SetUp compiles two
// structures before a test builds a dialog, and open() then runs the start steps by hand. A
// message has to be announced with msgs.expect before the step that raises it, and a modal dialog
// needs its answer pushed before the click that opens it. Printed jobs collect in `printed`, which
// outlives each sink.
class TarifCompareTest : public ToolFixture {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is built.
        qtApp();
        fixed.t = {2005, 3, 15, 10, 0, 0};
        setClock(&fixed);
        // The expected texts, such as 15.03.2005 and 10:01:00, depend on these separators, so they
        // are set here and not taken from the machine.
        engine.Locale.DateSeparator = '.';
        engine.Locale.TimeSeparator = ':';
        compile("a", Source("Dritter"));
        compile("b", Source("Erster"));
    }
    void TearDown() override {
        // The clock holds a pointer to the member `fixed`, so it is reset before the fixture goes
        // away.
        setClock(nullptr);
        ToolFixture::TearDown();
    }
    // The printer callback reads cancelPrinter at each call, so a test may change it after
    // opening. It captures `this`, so the dialog must not outlive the fixture.
    std::unique_ptr<TTarifCompareDlg> open(bool shown = false) {
        auto dlg = std::make_unique<TTarifCompareDlg>(engine, [this](QWidget*) -> std::unique_ptr<reports::ITextSink> {
            if (cancelPrinter) return nullptr;
            auto sink = std::make_unique<ForwardSink>();
            sink->target = &printed;
            return sink;
        });
        if (shown) dlg->show();
        dlg->EntryConnectTimeExit(); // as the first show does
        // Calling the timer slot directly loads the structures without an event loop. With no
        // structure to find, this same call reports it and closes the dialog.
        dlg->ShowTimerTimer();
        return dlg;
    }
    // The dialog owns the sink it is given, while the tests read the output afterwards. Forwarding
    // to a fixture member keeps the lines. `target` must be set before the first call, as it is
    // used without a null check.
    struct ForwardSink : reports::ITextSink {
        reports::MemoryTextSink* target = nullptr;
        bool BeginJob(const QString& t) override { return target->BeginJob(t); }
        bool WriteLine(const reports::TextLine& l) override { return target->WriteLine(l); }
        bool NewPage() override { return target->NewPage(); }
        bool EndJob() override { return target->EndJob(); }
    };

    FixedClock fixed;
    reports::MemoryTextSink printed;
    bool cancelPrinter = false;
};

} // namespace

TEST_F(TarifCompareTest, FieldChecks) {
    auto dlg = open();
    EXPECT_EQ(dlg->EntryDate->text(), "15.03.2005");
    EXPECT_EQ(dlg->EntryTimeFrom->text(), "10:00:00");
    EXPECT_EQ(dlg->EntryTimeTo->text(), "10:01:00");
    EXPECT_EQ(dlg->EntryConnectTime->text(), "00:01:00");

    // 23:00:00 plus two hours is 25:00:00, which wraps past midnight to 01:00:00.
    dlg->EntryTimeFrom->setText("23:00:00");
    dlg->EntryConnectTime->setText("02:00:00");
    dlg->EntryConnectTimeExit();
    EXPECT_EQ(dlg->EntryTimeTo->text(), "01:00:00");

    // A duration stays below one day, so 24:00:00 is refused. 00:60:00 is a short time but fails
    // on its minutes.
    msgs.expect("Die Abgabe im Feld \"Verbindungsdauer\" ist ungültig!");
    dlg->EntryConnectTime->setText("24:00:00");
    dlg->EntryConnectTimeExit();
    msgs.expect("Die Abgabe im Feld \"Verbindungsdauer\" ist ungültig!");
    dlg->EntryConnectTime->setText("00:60:00");
    dlg->EntryConnectTimeExit();

    // "bis" changed: the duration is bis - von, a day more when negative; equal gives 0.
    dlg->EntryTimeTo->setText("22:30:00");
    // 22:30 minus 23:00 is minus 30 minutes, and the added day makes it 23:30:00.
    dlg->EntryTimeToExit();
    EXPECT_EQ(dlg->EntryConnectTime->text(), "23:30:00");
    dlg->EntryTimeTo->setText("23:00:00");
    dlg->EntryTimeToExit();
    EXPECT_EQ(dlg->EntryConnectTime->text(), "00:00:00");

    // "von" checked while "bis" still holds 25:00:00.
    dlg->EntryTimeTo->setText("25:00:00");
    dlg->EntryTimeFrom->setText("00:00:00");
    msgs.expect("Die Verbindungsdauer darf 23 Stunden 59 Minuten und 59 Sekunden nicht überschreiten.");
    // From 00:00:00 to 25:00:00 is 25 hours, so leaving "von" reports the duration. The bad hour
    // itself is reported only when "bis" is left.
    dlg->EntryTimeFromExit();
    msgs.expect("Ungültige Uhrzeit im Feld \"Bis\".");
    dlg->EntryTimeToExit();

    // The first date has the right form but does not exist, the second has a year of two digits.
    // Both get the same message.
    for (const char* date : {"31.02.2026", "01.01.26"}) {
        dlg->EntryDate->setText(date);
        msgs.expect("Ungültiges Datum. Datum in der Form TT.MM.JJJJ angeben.");
        dlg->EntryDateExit();
    }
    dlg->EntryDate->setText("01.03.2026");
    dlg->EntryDateExit();
    EXPECT_EQ(dlg->EntryDate->text(), "01.03.2026");

    // Any field still invalid stops the run.
    dlg->EntryTimeTo->setText("25:00:00");
    // The run repeats the field checks, so their messages come first and the general one last. The
    // list stays empty because nothing was computed.
    msgs.expect("Die Verbindungsdauer darf");
    msgs.expect("Ungültige Uhrzeit im Feld \"Bis\".");
    msgs.expect("Legen Sie zuerst die Werte");
    dlg->CalcBtn->click();
    EXPECT_EQ(dlg->CheapList->topLevelItemCount(), 0);
}

TEST_F(TarifCompareTest, RunChooseStructuresAndPrint) {
    auto dlg = open();
    ASSERT_EQ(dlg->Tool().Structures().size(), 2u);
    EXPECT_TRUE(dlg->CloseBtn->isEnabled());
    EXPECT_FALSE(dlg->PrintBtn->isEnabled());
    msgs.expect("Die Liste enthält keine Einträge!");
    // The slot is called directly because click() does nothing on a disabled button.
    dlg->PrintBtnClick();

    // City over midnight: 23:00 to 01:00 on a Tuesday, 120 units of 0.06.
    dlg->EntryTimeFrom->setText("23:00:00");
    dlg->EntryConnectTime->setText("02:00:00");
    // Setting text and calling click() move no focus, so the exit slot has to be called for "bis"
    // to become 01:00:00.
    dlg->EntryConnectTimeExit(); // leaving the field
    dlg->CalcBtn->click();
    ASSERT_EQ(dlg->CheapList->topLevelItemCount(), 2);
    EXPECT_EQ(dlg->CheapList->topLevelItem(0)->text(2), "City");
    // Two hours are 7200 seconds; 120 units means 60 seconds each, and 120 * 0.06 gives 7.20.
    EXPECT_NEAR(dlg->Rows()[0].Cost, 120 * 0.06, 1e-9);
    EXPECT_TRUE(dlg->PrintBtn->isEnabled());

    // The holiday button prices the Tuesday with the weekend bands.
    dlg->FTagBtn->setChecked(true);
    dlg->CalcBtn->click();
    EXPECT_NEAR(dlg->Rows()[0].Cost, 120 * 0.03, 1e-9);
    // Released again so that the later runs use the weekday bands.
    dlg->FTagBtn->setChecked(false);

    // Region "Internet": two zones per structure; without "Erster", only "Dritter"'s.
    dlg->RegionGroup->setCurrentRow(kInternetRegionGroup);
    EXPECT_EQ(dlg->SelectedRegionGroup(), kInternetRegionGroup);
    // The answer is queued first because the selection dialog runs inside the click below. OK is
    // available only while at least one provider is checked, which the three expectations follow.
    ModalAnswers::push([](QDialog& d) {
        auto& sel = dynamic_cast<TPhoneProviderSelectDlg&>(d);
        EXPECT_EQ(sel.SelLB->Text(0), "Dritter");
        EXPECT_TRUE(sel.OKBtn->isEnabled());
        sel.SelNoneBtn->click();
        EXPECT_FALSE(sel.OKBtn->isEnabled());
        // Entry 0 is "Dritter", so after clearing all marks it is the only one chosen.
        sel.SelLB->ToggleClickCheck(0);
        EXPECT_TRUE(sel.OKBtn->isEnabled());
        sel.OKBtn->click();
        return d.result();
    });
    dlg->PhoneProviderSelectBtn->click();
    EXPECT_TRUE(dlg->Tool().Structures()[0].Info.Active);
    EXPECT_FALSE(dlg->Tool().Structures()[1].Info.Active);
    // "Abbrechen" keeps the choice.
    ModalAnswers::push([](QDialog& d) {
        auto& sel = dynamic_cast<TPhoneProviderSelectDlg&>(d);
        // Marking all would switch structure 1 back on if the marks took effect before OK. It must
        // still be inactive after the cancel.
        sel.SelAllBtn->click();
        sel.CancelBtn->click();
        return d.result();
    });
    dlg->PhoneProviderSelectBtn->click();
    EXPECT_FALSE(dlg->Tool().Structures()[1].Info.Active);

    dlg->CalcBtn->click();
    ASSERT_EQ(dlg->CheapList->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(dlg->CheapList->topLevelItem(i)->text(1), "Dritter");

    dlg->PrintBtn->click();
    ASSERT_EQ(printed.Jobs.size(), 1u);
    const auto& job = printed.Jobs[0];
    EXPECT_EQ(job.Title, "Kalmora druckt Tarifvergleich");
    // A heading, the column titles and one line for each of the two rows.
    ASSERT_EQ(job.Lines.size(), 4);
    EXPECT_EQ(job.Lines[0].toStdString(), "Kalmora Tarifvergleich für den 15.03.2005 23:00:00 - 01:00:00 Uhr");
    EXPECT_EQ(job.Lines[1].toStdString(), "  Verbindungspreis     Anbieter");
    EXPECT_TRUE(job.Lines[2].endsWith("     Dritter"));
    // The name column starts at the same place in both lines: replacing "Anbieter" (8 characters)
    // with "Dritter" (7) accounts for the whole difference in length.
    EXPECT_EQ(job.Lines[2].size(), job.Lines[1].size() - 8 + 7);
    EXPECT_EQ(job.Styled[0].Font.Family, "Times New Roman");
    EXPECT_EQ(job.Styled[2].Font.Points, 8);

    // The callback now returns null, so no job begins and the count stays at 1.
    cancelPrinter = true;
    dlg->PrintBtn->click();
    EXPECT_EQ(printed.Jobs.size(), 1u);

    // Group 16 matches nothing.
    dlg->RegionGroup->setCurrentRow(0);
    dlg->EntryTimeFrom->setText("10:00:00");
    // Structure 1 is off since the selection above, so this leaves no active structure. The empty
    // result also disables printing again.
    dlg->Tool().Structures()[0].Info.Active = false;
    msgs.expect("Keine passenden Tarife gefunden!");
    dlg->CalcBtn->click();
    EXPECT_FALSE(dlg->PrintBtn->isEnabled());
}

TEST_F(TarifCompareTest, NoStructureClosesAfterLoading) {
    std::filesystem::remove(data / "Phone.a");
    std::filesystem::remove(data / "Phone.b");
    // The empty printer callback is enough here because this test never prints.
    TTarifCompareDlg dlg(engine, {});
    dlg.show();
    msgs.expect("Konnte keine Telefonanbieter finden!");
    dlg.ShowTimerTimer();
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(TarifCompareTest, CloseIsRefusedWhileBusy) {
    auto dlg = open(true);
    // The disabled close button is what makes reject() refuse, so the test needs no real
    // computation.
    dlg->CloseBtn->setEnabled(false); // as while computing
    dlg->reject();
    EXPECT_TRUE(dlg->isVisible());
    dlg->CloseBtn->setEnabled(true);
    dlg->CloseBtn->click();
    EXPECT_FALSE(dlg->isVisible());
}

} // namespace kalmora::test
