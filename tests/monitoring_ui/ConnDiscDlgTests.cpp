// "Verbindung beendet", offscreen: the countdown, its restart, the preselection and the right
// to add categories.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "monitoring/ui/TConnDiscDlg.h"
#include "support/Fakes.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

// Checks the dialog shown after a connection has ended, using callbacks into the fixture. The
// callbacks read the fixture's categories and editing right at the moment they are called, so a
// test can change both while the dialog is open. They capture the fixture, which must therefore
// outlive the dialog; the tests keep their dialogs as locals. The countdown is advanced by calling
// Tick.
struct ConnDisc : ::testing::Test {
    test::OkMessages messages;
    std::vector<CategoryChoice> categories{{3, "Privat"}, {1, "Arbeit"}};
    bool mayEdit = false;
    int edits = 0;
    ConnDiscServices services() {
        ConnDiscServices s;
        s.categories = [this] { return categories; };
        s.mayEditCategories = [this] { return mayEdit; };
        s.editCategories = [this](QWidget*) {
            ++edits;
            // Acts as an editor in which the user added one category; the dialog has to ask for
            // the list again to see it.
            categories.push_back({7, "Neu"});
        };
        s.messages = &messages;
        return s;
    }
    ConnDiscRequest request(std::int32_t preselected = 0) {
        ConnDiscRequest r;
        r.ConnTarget = "Arcor & Co";
        r.ConnTime = "00:05:00";
        r.ConnCost = "0,50 €";
        r.PreselectedCategory = preselected;
        return r;
    }
    void SetUp() override { test::qtApp(); }
};

TEST_F(ConnDisc, ClosesAfterThirtySecondsAndAClickGivesThirtyMore) {
    TConnDiscDlg dlg(request(), services());
    dlg.show();
    EXPECT_EQ(dlg.ConnTarget->text(), "Arcor & Co");
    EXPECT_EQ(dlg.CatCB->itemText(0), "Keine Kategorie");
    // "Arbeit" is second in the fixture's list but comes first here, so the dialog orders the
    // categories itself.
    EXPECT_EQ(dlg.CatCB->itemText(1), "Arbeit");
    for (int i = 0; i < 25; ++i) dlg.Tick();
    EXPECT_EQ(dlg.windowTitle(), "Verbindung beendet (Auto - Schließen in 5 Sek.)");
    QTest::mouseClick(dlg.ConnTime, Qt::LeftButton);
    EXPECT_EQ(dlg.SecondsShown(), 0);
    // SecondsShown counts upwards from the click, so 29 ticks leave one second and the thirtieth
    // closes the dialog.
    for (int i = 0; i < 29; ++i) dlg.Tick();
    EXPECT_TRUE(dlg.isVisible());
    dlg.Tick();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.windowTitle(), "Verbindung beendet (Auto - Schließen in 0 Sek.)");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(ConnDisc, PreselectionAndAnswer) {
    {
        TConnDiscDlg dlg(request(3), services());
        dlg.show();
        EXPECT_EQ(dlg.CatCB->currentText(), "Privat");
        EXPECT_EQ(dlg.Answer().SelectedCategory, 3);
        // The category is its stored number, 3, while the index is its line: 0 is "Keine
        // Kategorie", 1 "Arbeit", 2 "Privat".
        EXPECT_EQ(dlg.Answer().SelectedIndex, 2);
    }
    TConnDiscDlg gone(request(9), services());
    gone.show();
    EXPECT_EQ(gone.CatCB->currentIndex(), 0) << "a category that no longer exists";
    EXPECT_FALSE(gone.EverUseThisCatChkBox->isEnabled());
    EXPECT_FALSE(gone.Answer().EverUseThisCat);
}

TEST_F(ConnDisc, AddingCategoriesNeedsTheRightAndNotShownAgainIsExplained) {
    TConnDiscDlg dlg(request(), services());
    dlg.show();
    for (int i = 0; i < 10; ++i) dlg.Tick();
    dlg.AddCatBtn->click(); // no right: the countdown runs on
    EXPECT_EQ(edits, 0);
    EXPECT_EQ(dlg.SecondsShown(), 10);
    EXPECT_TRUE(dlg.CountdownRunning());
    mayEdit = true;
    dlg.CatCB->setCurrentIndex(1);
    // Moves the count from 10 to 14, so the 0 after the edit can only come from a restart.
    for (int i = 0; i < 4; ++i) dlg.Tick();
    dlg.AddCatBtn->click();
    EXPECT_EQ(edits, 1);
    // The fixed first line, the two original categories and the new one.
    EXPECT_EQ(dlg.CatCB->count(), 4);
    EXPECT_EQ(dlg.CatCB->currentIndex(), 1) << "the chosen line stays";
    EXPECT_EQ(dlg.SecondsShown(), 0);
    EXPECT_TRUE(dlg.CountdownRunning());

    dlg.NShowAgain->click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].find("Verbindungszusammenfassung deaktiviert"), std::string::npos);
    QTest::mouseClick(&dlg, Qt::LeftButton);
    dlg.NShowAgain->click(); // unticked: no message
    EXPECT_EQ(messages.shown.size(), 1u);
    // The third click ticks the box again: the message comes with every ticking, and the answer
    // ends up true.
    dlg.NShowAgain->click();
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_TRUE(dlg.Answer().NShowAgain);
}

} // namespace
} // namespace kalmora
