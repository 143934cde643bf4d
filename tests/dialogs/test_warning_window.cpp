// The warning window under the offscreen platform: it opens on the page of its event, its
// budget choice and its disconnect button reach the core, several can be open at once, and the
// tariff-change texts are made from the real band records.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include "dialogs/TWarningDlg.h"
#include "engine/ProviderTariff.h"
#include "engine/TariffRecords.h"
#include "settings/FireWarning.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/QtApp.h"
#include "support/WarningFakes.h"

using namespace kalmora;
using namespace kalmora::test;

namespace {

// Wires a real dispatcher, tools and presenter to fake desktop services and a fake budget. Members
// are initialised in the order they are declared, and later ones take references or pointers to
// earlier ones, so their order must be kept: the application comes before anything that may create
// widgets, ini before tools and presenter, and the dispatcher last.
struct Window : WarningDesktop {
    QApplication& app = qtApp();
    TIniEntries ini;
    FakeBudget budget;
    THelpToolsClass tools{ini, services()};
    QtWarningPresenter presenter{ini};
    TWarningDispatcher dispatcher{tools, &presenter, &budget};

    Window() {
        ini.Warnings.resize(kWarningCount);
        ini.ExtendedCfg.CURRENCYBASE = 100;
        // Every warning starts from the same record, so a test sets only the fields of the warning
        // it fires.
        for (auto& w : ini.Warnings) w = {"", 80, true, true, false};
    }
    // Returns the one open window, or null if there is none. The count is a non-fatal check, so
    // callers assert on the pointer before using it.
    TWarningDlg* only() {
        auto open = presenter.openWindows();
        EXPECT_EQ(open.size(), 1);
        return open.isEmpty() ? nullptr : open.front();
    }
    // Qt carries out deleteLater through a posted DeferredDelete event, and no event loop runs
    // here. The tests therefore deliver these events themselves, for all receivers, before they
    // look at which windows remain.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

} // namespace

TEST(WarningWindow, OpensOnThePageOfItsEventWithItsTexts) {
    Window t;
    // The limit is given in hundredths: 1250 is shown as 12,50 €.
    t.ini.Warnings[kWarnCostLimit].Value = 1250;
    t.dispatcher.FireWarning(kWarnCostLimit, 0, nullptr, 0);
    TWarningDlg* dlg = t.only();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Warnung"));
    EXPECT_TRUE(dlg->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(dlg->parentWidget(), nullptr) << "a top-level window of its own";
    // The warning must not block the program, so FireWarning returns with the window still open
    // and the test works on it afterwards.
    EXPECT_FALSE(dlg->isModal());
    EXPECT_EQ(dlg->WarningNotebook->currentIndex(), 0);
    EXPECT_EQ(dlg->MoneyLabel->text(), QStringLiteral("12,50 €"));
    EXPECT_TRUE(dlg->MoneyLabel->font().bold());
    EXPECT_EQ(dlg->CloseBtn->text(), QStringLiteral("Schließen"));
    EXPECT_EQ(dlg->DisconnectBtn->text(), QStringLiteral("DFÜ-Netzwerk-Verbindung trennen"));
    EXPECT_TRUE(dlg->DisconnectBtn->isEnabled());
    dlg->CloseBtn->click();
    Window::settle();
    EXPECT_TRUE(t.presenter.openWindows().isEmpty());
    // Counts the windows that were closed, so one warning gives exactly one.
    EXPECT_EQ(t.shell.taskbarHides, 1);
    EXPECT_EQ(t.budget.loads, 0) << "only the budget page touches the budget layer";
}

TEST(WarningWindow, FreeTimePageChangesItsWording) {
    Window t;
    // Set before the warning is fired, so that the window finds no connection when it opens and
    // disables its button.
    t.connection.connected = false;
    t.dispatcher.FireWarning(kWarnProviderFreeTime, 0, nullptr, 600);
    TWarningDlg* dlg = t.only();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->WarningNotebook->currentIndex(), 2);
    // The 600 passed in are seconds, shown as hours, minutes and seconds.
    EXPECT_EQ(dlg->TimeLabel->text(), QStringLiteral("00:10:00 Stunden"));
    EXPECT_EQ(dlg->TimeLabel1->text(), QStringLiteral("Von Ihren Providerfreistunden sind nur noch"));
    EXPECT_EQ(dlg->TimeLabel2->text(), QStringLiteral("übrig."));
    EXPECT_EQ(dlg->TimeLabel3->text(), QStringLiteral("Nach Ablauf der Freistunden ist die Verbindung kostenpflichtig!"));
    EXPECT_EQ(dlg->TimeLabel3->font(), dlg->TimeLabel2->font());
    EXPECT_FALSE(dlg->DisconnectBtn->isEnabled()) << "nothing to hang up";
    dlg->CloseBtn->click();
    Window::settle();
}

TEST(WarningWindow, BudgetChoiceReachesTheCore) {
    // The new margin is the one fired with plus the button's step: 3 + 5 = 8, up to 3 + 20 = 23.
    // Choosing a further warning also clears Warned so that it can fire again; the cancel choice
    // sets the margin to 0 and leaves Warned set.
    struct Case {
        const char* button;
        int margin;
        bool warned;
    } cases[] = {{"MPercentCancel", 0, true},
                 {"MPercent5", 8, false},
                 {"MPercent10", 13, false},
                 {"MPercent15", 18, false},
                 {"MPercent20", 23, false}};
    for (const auto& c : cases) {
        Window t;
        // Set beforehand, as by a warning that has already fired; otherwise a cleared flag would
        // prove nothing.
        t.ini.Warnings[kWarnBudget].Warned = true;
        // The 83% in the text is the warning's value of 80 plus the margin of 3, and 83.0 is the
        // amount spent. The first button's tip follows from both: 83 + 5 = 88%, at 1 € for each
        // percent 88,00 €.
        t.dispatcher.FireWarning(kWarnBudget, 3, nullptr, 83.0);
        TWarningDlg* dlg = t.only();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->WarningNotebook->currentIndex(), 3);
        EXPECT_EQ(dlg->WarningMonthBudgetLabel->text(),
                  QStringLiteral("Sie haben soeben 83% des Monatsbudgets überschritten"));
        EXPECT_EQ(dlg->MonthBudgetValue->text(), QStringLiteral("83,00 €"));
        EXPECT_TRUE(dlg->MPercentCancel->isChecked());
        EXPECT_EQ(dlg->MPercentCancel->toolTip(), QStringLiteral("Warnung ausschalten."));
        EXPECT_EQ(dlg->MPercent5->toolTip(), QStringLiteral("Warnung bei 88%\ndes Monatsbudgets\n(ca. 88,00 €)."));
        // The margin of the fired warning is already in the budget layer while the window is open,
        // before any choice.
        EXPECT_EQ(t.budget.margin, 3);
        auto* b = dlg->findChild<QToolButton*>(QLatin1String(c.button));
        ASSERT_NE(b, nullptr);
        b->click();
        // MPercentCancel was checked at first, so a count of one shows that the click moved the
        // mark and did not add a second.
        int checked = 0;
        for (auto* other : dlg->findChildren<QToolButton*>())
            if (other->isChecked()) ++checked;
        EXPECT_EQ(checked, 1) << "one exclusive group";
        dlg->CloseBtn->click();
        Window::settle();
        // Read only after the window has closed, when the choice must have taken effect.
        EXPECT_EQ(t.budget.margin, c.margin) << c.button;
        EXPECT_EQ(t.budget.loads, 1);
        EXPECT_EQ(t.ini.Warnings[kWarnBudget].Warned, c.warned) << c.button;
        EXPECT_TRUE(t.presenter.openWindows().isEmpty());
    }
}

TEST(WarningWindow, EscapeClosesLikeTheCloseButton) {
    Window t;
    t.dispatcher.FireWarning(kWarnBudget, 0, nullptr, 60.0);
    TWarningDlg* dlg = t.only();
    ASSERT_NE(dlg, nullptr);
    dlg->MPercent15->click();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the dialog, so the test does not depend on which widget has the focus.
    QApplication::sendEvent(dlg, &esc);
    Window::settle();
    EXPECT_TRUE(t.presenter.openWindows().isEmpty());
    // The margin fired with is 0, so the 15 is the button's step alone: Escape keeps the choice
    // made and does not drop it.
    EXPECT_EQ(t.budget.margin, 15);
    EXPECT_EQ(t.shell.taskbarHides, 1);
}

TEST(WarningWindow, SeveralAreOpenAtOnceAndCloseIndependently) {
    Window t;
    // Left at its defaults, since only the page is tested here; the dispatcher is given a pointer
    // to it.
    TTariffChangeData change;
    t.dispatcher.FireWarning(kWarnCostLimit, 0, nullptr, 0);
    t.dispatcher.FireWarning(kWarnUnitLimit, 0, nullptr, 0);
    t.dispatcher.FireWarning(kWarnTariffChange, 0, &change, 0);
    auto open = t.presenter.openWindows();
    ASSERT_EQ(open.size(), 3);
    // The presenter lists the windows in the order in which they were fired.
    EXPECT_EQ(open[0]->WarningNotebook->currentIndex(), 0);
    EXPECT_EQ(open[1]->WarningNotebook->currentIndex(), 1);
    EXPECT_EQ(open[2]->WarningNotebook->currentIndex(), 4);
    // The middle window is closed, so the check would notice if its neighbours were closed along
    // with it.
    open[1]->CloseBtn->click();
    Window::settle();
    EXPECT_EQ(t.presenter.openWindows().size(), 2);
    EXPECT_EQ(t.shell.taskbarHides, 1);
}

TEST(WarningWindow, DisconnectHangsUpOrStaysOpenWithTheMessage) {
    Window t;
    t.dispatcher.FireWarning(kWarnTimeLimit, 0, nullptr, 0);
    TWarningDlg* dlg = t.only();
    ASSERT_NE(dlg, nullptr);
    // The first attempt fails and the second succeeds on the same window, so the button has to
    // remain usable after the message.
    t.connection.hangUpWorks = false;
    t.messages.expect("Die Verbindung konnte nicht getrennt werden!");
    dlg->DisconnectBtn->click();
    Window::settle();
    EXPECT_TRUE(t.messages.done());
    ASSERT_EQ(t.presenter.openWindows().size(), 1) << "a failed hang-up keeps the window";
    t.connection.hangUpWorks = true;
    dlg->DisconnectBtn->click();
    Window::settle();
    // Both attempts are counted, the failed one included.
    EXPECT_EQ(t.connection.hangUps, 2);
    EXPECT_FALSE(t.connection.connected);
    EXPECT_TRUE(t.presenter.openWindows().isEmpty());
}

TEST(WarningWindow, FormFontFollowsTheSetting) {
    Window t;
    // Set before firing, so the window is built with the setting in force.
    t.ini.OFFICE97FONT = true;
    t.dispatcher.FireWarning(kWarnUnitLimit, 0, nullptr, 0);
    TWarningDlg* dlg = t.only();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->UnitLabel->font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(dlg->CloseBtn->font().family(), QStringLiteral("DejaVu Sans"));
}

TEST(WarningWindow, TariffChangeTextsFromTheBandRecords) {
    Window t;
    TTariffBandRecord day{}, night{};
    // The phone band's start units decide its wording: with 1 the text names units and their
    // length, 1 TE u. á 60,00 Sek., while night with 0 gives length and price, 90,00 Sek./0,062 €.
    day.SetStartUnits(1);
    day.SetUnitLength(60);
    day.SetUnitPrice(0.06);
    day.SetLabel("Tag");
    night.SetStartUnits(0);
    night.SetUnitLength(90);
    // Prices show at least two decimals but keep further ones that count: 0.01 gives 0,01, 0.062
    // gives 0,062 and 0.0002 gives 0,0002.
    night.SetUnitPrice(0.062);
    night.SetLabel("Mondschein");
    ProviderBand before, after;
    before.UnitLength = 60;
    before.UnitPrice = 0.01;
    before.ProviderName = "freenet";
    after.UnitLength = 1;
    after.UnitPrice = 0.0002;
    // Both bands carry the same provider name, so the change shows only in length and price.
    after.ProviderName = "freenet";

    // In both calls the old band comes first; swapping the arguments would swap the old and the
    // new charge in the text.
    const TTariffChangeData phone = PhoneBandChange(day, night);
    const TTariffChangeData provider = ProviderBandChange(before, after);
    t.dispatcher.FireWarning(kWarnTariffChange, 0, &phone, 0);
    t.dispatcher.FireWarning(kWarnTariffChange, 0, &provider, 0);
    auto open = t.presenter.openWindows();
    ASSERT_EQ(open.size(), 2);
    EXPECT_EQ(open[0]->TariffChangeLabel->text(),
              QStringLiteral("So eben hat der Tarif gewechselt:\n\nAlte Gebühr: 1 TE u. á 60,00 Sek. (Tag)\n\n"
                             "Neue Gebühr: 90,00 Sek./0,062 € (Mondschein)"));
    EXPECT_EQ(open[1]->TariffChangeLabel->text(),
              QStringLiteral("So eben hat der Tarif gewechselt:\n\nAlte Gebühr: 60,00 Sek./0,01 € (freenet)\n\n"
                             "Neue Gebühr: 1,00 Sek./0,0002 € (freenet)"));
}
