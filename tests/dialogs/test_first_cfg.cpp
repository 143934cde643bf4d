// The set-up start page with fake main-window commands.
#include <gtest/gtest.h>

#include <functional>

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include "components/Labels.h"
#include "dialogs/ModalRun.h"
#include "dialogs/TFirstCfgDlg.h"
#include "support/Fakes.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

using C = MainCommand;

// The main window as the page sees it: commands are recorded with their flag.
class FakeFirstCfgServices : public IFirstCfgServices {
public:
    explicit FakeFirstCfgServices(IMessages& messages) : messages_(messages) {}
    void RunCommand(MainCommand command, bool restricted) override {
        ran.push_back({command, restricted});
        if (during) during();
    }
    bool TariffFilesEnabled() override { return tariffs; }
    bool BudgetEnabled() override { return budget; }
    bool TrayIconActive() override { return tray; }
    IMessages& Messages() override { return messages_; }
    std::vector<std::pair<MainCommand, bool>> ran;
    std::function<void()> during; // what the main window does while a command runs
    bool tariffs = true, budget = true, tray = true;

private:
    IMessages& messages_;
};

class FirstCfgTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtApp(); }
    void TearDown() override {
        EXPECT_TRUE(messages.done());
        EXPECT_TRUE(ModalAnswers::clear());
    }
    test::ScriptedMessages messages;
    FakeFirstCfgServices main{messages};
    std::vector<std::pair<MainCommand, bool>>& ran = main.ran;
    bool &tariffs = main.tariffs, &budget = main.budget, &tray = main.tray;
};

TEST_F(FirstCfgTest, LinksRunTheirCommandsInOrder) {
    struct Case {
        int tag;
        std::vector<MainCommand> commands;
    } cases[] = {
        {0, {C::Providerzuweisen, C::Sondertarife, C::ProgrammKonfiguration, C::Netzdienste}},
        {1, {C::VerbindungsaufbaudurchKalmora, C::BeiVerbindung, C::AutoDisconnectCfg, C::LeastCostRouting}},
        {2, {C::Gebhrendateizuweisen}},
        {5, {C::Abrechnungsperioden}},
        {6, {C::BudgetCfg}},
        {9, {C::Netzdienste}},
    };
    TFirstCfgDlg dlg(main);
    EXPECT_EQ(dlg.Link(8), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        ran.clear();
        dlg.Link(c.tag)->Click();
        ASSERT_EQ(ran.size(), c.commands.size());
        for (std::size_t i = 0; i < ran.size(); ++i) {
            EXPECT_EQ(ran[i].first, c.commands[i]);
            EXPECT_FALSE(ran[i].second);
        }
    }
}

TEST_F(FirstCfgTest, WithoutTheTrayIconTheCommandsRunRestricted) {
    tray = false;
    TFirstCfgDlg dlg(main);
    dlg.Link(7)->Click();
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0], std::make_pair(C::ProgrammKonfiguration, true));
}

TEST_F(FirstCfgTest, LinksFollowTheBudgetCommandWithinOneTick) {
    budget = false;
    tariffs = false;
    ModalAnswers::push([this](QDialog& d) {
        auto& page = static_cast<TFirstCfgDlg&>(d);
        EXPECT_TRUE(page.MainLookTimer->isActive());
        EXPECT_EQ(page.MainLookTimer->interval(), 500);
        EXPECT_FALSE(page.Link(2)->isEnabled());
        EXPECT_FALSE(page.Link(5)->isEnabled());
        EXPECT_FALSE(page.Link(6)->isEnabled());
        EXPECT_TRUE(page.Link(7)->isEnabled());
        budget = true;
        page.MainLookTimerTimer(); // the next tick
        EXPECT_TRUE(page.Link(5)->isEnabled());
        EXPECT_TRUE(page.Link(6)->isEnabled());
        EXPECT_FALSE(page.Link(2)->isEnabled());
        // A link's window holds the budget command while it is open (a tick comes meanwhile):
        // once the window has closed, the links show the command as it is at once, so that a
        // click right afterwards is taken.
        main.during = [&] {
            budget = false;
            page.MainLookTimerTimer();
            EXPECT_FALSE(page.Link(6)->isEnabled());
            budget = true;
        };
        page.Link(5)->Click();
        main.during = nullptr;
        EXPECT_TRUE(page.Link(5)->isEnabled());
        EXPECT_TRUE(page.Link(6)->isEnabled()) << "greyed until the next tick";
        page.CloseBtn->click();
        return d.result();
    });
    EXPECT_TRUE(ShowFirstCfgPage(main, true, false));
}

TEST_F(FirstCfgTest, UncheckingTheBoxShowsTheHintOnce) {
    messages.expect("Um die Einrichtungshilfe später wieder anzuzeigen");
    ModalAnswers::push([](QDialog& d) {
        auto* box = d.findChild<QCheckBox*>("ShowOnStartUpChkBox");
        EXPECT_TRUE(box->isChecked());
        box->click(); // unchecked: the hint
        box->click(); // checked again: nothing
        box->click(); // unchecked once more: ... counted below
        d.findChild<QPushButton*>("CloseBtn")->click();
        return d.result();
    });
    messages.expect("Um die Einrichtungshilfe später wieder anzuzeigen");
    EXPECT_FALSE(ShowFirstCfgPage(main, true, false));
    EXPECT_EQ(messages.shown.size(), 2u);
}

TEST_F(FirstCfgTest, TheMarkerStandsBesideTheLinkUnderTheMouse) {
    TFirstCfgDlg dlg(main);
    dlg.show();
    QCoreApplication::processEvents();
    for (int tag : {0, 4, 9}) {
        SCOPED_TRACE(tag);
        THTTPLabel* link = dlg.Link(tag);
        link->OnGetFocusWindowActive();
        ASSERT_TRUE(dlg.MarkerLabel->isVisible());
        // Same row as the link, left of it, whatever panel either sits on.
        const QRect marker(dlg.MarkerLabel->mapTo(&dlg, QPoint(0, 0)), dlg.MarkerLabel->size());
        const QRect text(link->mapTo(&dlg, QPoint(0, 0)), link->size());
        EXPECT_GE(marker.center().y(), text.top());
        EXPECT_LE(marker.center().y(), text.bottom());
        EXPECT_LE(marker.right(), text.left());
        // A click on any link, at the start of its text where a user clicks, reaches the link.
        for (THTTPLabel* other : dlg.CfgLabels)
            EXPECT_EQ(dlg.childAt(other->mapTo(&dlg, QPoint(2, other->height() / 2))), other)
                << other->objectName().toStdString();
        link->OnLooseFocusWindowActive();
        EXPECT_FALSE(dlg.MarkerLabel->isVisible());
    }
    dlg.hide();
}

} // namespace
} // namespace kalmora
