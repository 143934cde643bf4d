// The dialogs of the automatic disconnect, offscreen: the time field, the slider labels, the
// shutdown countdown and the choice of the download window over a pretend desktop.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QStackedWidget>

#include "monitoring/ui/AutoDisconnectDlgs.h"
#include "settings/TIniEntries.h"
#include "support/FakeWindowSystem.h"
#include "support/Fakes.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

// Drives three dialogs of the automatic disconnect without a user: each test builds its dialogs,
// sets controls or calls their functions directly, and compares labels, enabled states and
// results. The fixture makes the Qt application exist before a widget is built. Time passes by
// calling Tick or AutoDisconnectShowTimerTimer, so nothing waits for a clock. The choice of a
// window runs against FakeWindowSystem, whose front window the test changes between ticks.
struct AutoDiscDlgs : ::testing::Test {
    void SetUp() override { test::qtApp(); }
};

TEST_F(AutoDiscDlgs, TimeFieldIsReadAsSecondsAndWrittenBack) {
    struct Case {
        const char* typed;
        const char* shown;
    };
    TDialupNetworkAutoDisconnectsDlg dlg([](double v) { return QString::number(v, 'f', 2).toStdString() + " €"; },
                                         QStringLiteral("€"));
    dlg.DiscTimeChkBox->setChecked(true);
    // Minutes above 59 carry into the hour: 12:75 becomes 13:15. An hour that is then too large
    // becomes 00 and does not wrap: 25:70 gives 26 hours and 10 minutes, shown as 00:10, not
    // 02:10. Text that is no time gives 00:00.
    for (const Case& c : {Case{"12:75", "13:15"}, Case{"25:70", "00:10"}, Case{"23:30", "23:30"},
                          Case{"ab:cd", "00:00"}, Case{"00:00", "00:00"}}) {
        dlg.DiscTimeEdit->setText(QString::fromLatin1(c.typed));
        dlg.NormaliseTimeField();
        EXPECT_EQ(dlg.DiscTimeEdit->text(), QString::fromUtf8(c.shown)) << c.typed;
    }
    // Stored as seconds of the day.
    TDialUpNetworkConnection d;
    dlg.DiscTimeEdit->setText(QStringLiteral("12:75"));
    dlg.Store(d);
    // Store applies the carry by itself, since NormaliseTimeField was not called for this text:
    // 12:75 is stored as 46800 + 900 = 47700.
    EXPECT_EQ(d.DisconnectAt, 13 * 3600 + 15 * 60);
    EXPECT_TRUE(d.DisconnectAtEnabled);
}

TEST_F(AutoDiscDlgs, SliderLabelsAndTheEnabling) {
    TDialupNetworkAutoDisconnectsDlg dlg([](double v) { return QString::number(v, 'f', 2).toStdString() + " €"; },
                                         QStringLiteral("€"));
    TDialUpNetworkConnection d;
    d.AutoDisconnectInterval = 5;
    d.DisconnectAfterMinutes = 30;
    d.DisconnectAfterCharge = 4;
    dlg.Load(d);
    EXPECT_EQ(dlg.AvailTimeLabel->text(), "5 Sekunden");
    EXPECT_EQ(dlg.MinLabel->text(), "Trennung nach 30 Minuten.");
    // The stored charge counts steps of 0.50: 4 is shown as 2.00, and slider position 20 below as
    // 10.00.
    EXPECT_EQ(dlg.ChargeLabel->text(), "Trennung ab einer Gebührenhöhe von 2.00 €.");
    dlg.ChargeTrackBar->setValue(20);
    EXPECT_EQ(dlg.ChargeLabel->text(), "Trennung ab einer Gebührenhöhe von 10.00 €.");

    // The time field and the shutdown boxes follow their check boxes.
    EXPECT_FALSE(dlg.DiscTimeEdit->isEnabled());
    EXPECT_FALSE(dlg.ShutDownChkBox->isEnabled());
    dlg.DiscTimeChkBox->setChecked(true);
    EXPECT_TRUE(dlg.DiscTimeEdit->isEnabled());
    // The forced shutdown hangs on the shutdown box, so ticking the time box alone does not open
    // it.
    EXPECT_FALSE(dlg.ForceShutDownChkBox->isEnabled());
    dlg.ShutDownChkBox->setChecked(true);
    EXPECT_TRUE(dlg.ForceShutDownChkBox->isEnabled());
    dlg.discBudgetChkBox->setChecked(true);
    // The budget has two levels: the main box opens no amount field by itself, and the day's box
    // opens the day's field only.
    EXPECT_FALSE(dlg.DayBudgetEdit->isEnabled());
    dlg.DayRateOverrunChkBox->setChecked(true);
    EXPECT_TRUE(dlg.DayBudgetEdit->isEnabled());
    EXPECT_FALSE(dlg.MonthBudgetEdit->isEnabled());

    // The help topic follows the page.
    EXPECT_EQ(dlg.HelpTopic(), 68u);
    dlg.Pages->setCurrentIndex(3);
    EXPECT_EQ(dlg.HelpTopic(), 62u);
}

TEST_F(AutoDiscDlgs, ShutdownCountdownClosesAfterItsSecondsOrOnAbort) {
    TShutdownInfoDlg dlg;
    dlg.show();
    EXPECT_EQ(dlg.CountLabel->text(), "15 Sekunden");
    dlg.Tick();
    EXPECT_EQ(dlg.CountLabel->text(), "14 Sekunden");
    // The first tick went from 15 to 14; 13 more leave 1, and the fifteenth closes the dialog.
    for (int i = 0; i < 13; ++i) dlg.Tick();
    EXPECT_TRUE(dlg.isVisible()) << "one second is left";
    dlg.Tick();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), TShutdownInfoDlg::CountdownOver);

    TShutdownInfoDlg other;
    // The empty third text leaves the built-in end of the sentence in place, as the right label
    // shows.
    other.SetTexts(QStringLiteral("Verbindung trennen"), QStringLiteral("Verbindung wird in"), QString());
    other.show();
    EXPECT_EQ(other.windowTitle(), "Verbindung trennen");
    EXPECT_EQ(other.RightLabel->text(), "heruntergefahren!");
    other.AbortBtn->click();
    // The abort has its own result, so a caller can tell it from a countdown that ran out.
    EXPECT_EQ(other.result(), TShutdownInfoDlg::Aborted);
}

TEST_F(AutoDiscDlgs, ChoosingTheDownloadWindow) {
    test::FakeWindowSystem desk;
    test::OkMessages messages;
    const auto mainWindow = desk.open("Kalmora");
    const auto download = desk.open("Download 42% - datei.zip");
    TAutoDisconnectDlg dlg(desk, &messages, mainWindow);
    const auto self = desk.open("Automatische Verbindungstrennung");
    // The dialog has to know its own window, or a tick could not tell "still in front" from a
    // window the user chose.
    dlg.SelfWindow = self;
    int beeps = 0;
    dlg.beep = [&] { ++beeps; };

    // The user brings the download window to the front.
    desk.front = self;
    dlg.Activate();
    EXPECT_FALSE(dlg.ActivateBtn->isEnabled());
    dlg.AutoDisconnectShowTimerTimer(); // still in front: keep waiting
    EXPECT_TRUE(dlg.SelectionRunning());
    // The style is set before the tick, because the tick stores it in TargetStyle together with
    // the chosen window.
    desk.windows[download].style = IWindowSystem::kStyleMapped;
    desk.front = download;
    dlg.AutoDisconnectShowTimerTimer();
    EXPECT_FALSE(dlg.SelectionRunning());
    EXPECT_EQ(dlg.Target, download);
    EXPECT_EQ(dlg.TargetStyle, IWindowSystem::kStyleMapped);
    EXPECT_EQ(dlg.InfoNotebook->currentIndex(), 1);
    EXPECT_EQ(dlg.WindowName->text(), "Download 42% - datei.zip");
    EXPECT_EQ(beeps, 1);
    dlg.ShutdownChkBox->setChecked(true);
    // Shutting down depends on disconnecting: unticking this box clears the shutdown box as well,
    // and with nothing left to do OK is disabled.
    dlg.DisconnectChkBox->setChecked(false);
    EXPECT_FALSE(dlg.ShutdownChkBox->isChecked());
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
    dlg.DisconnectChkBox->setChecked(true);
    dlg.ShutdownChkBox->setChecked(true);
    dlg.OKBtn->click();
    EXPECT_TRUE(dlg.Shutdown);

    // The dialog itself kept in front for 12 ticks, then the main window: unsuitable.
    TAutoDisconnectDlg again(desk, &messages, mainWindow);
    again.SelfWindow = self;
    desk.front = self;
    again.Activate();
    for (int i = 0; i < 12; ++i) again.AutoDisconnectShowTimerTimer();
    EXPECT_FALSE(again.SelectionRunning());
    // All dialogs of this test share the message list, so one entry also shows that the successful
    // choice above reported nothing.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].find("Wählen Sie das Downloadfenster aus"), std::string::npos);
    EXPECT_TRUE(again.ActivateBtn->isEnabled());
    desk.front = mainWindow;
    again.Activate();
    // The main window is refused on the first tick; the waiting time applies to the dialog's own
    // window.
    again.AutoDisconnectShowTimerTimer();
    EXPECT_EQ(messages.shown.size(), 2u);
    // No window in front at all.
    desk.front = 0;
    again.Activate();
    again.AutoDisconnectShowTimerTimer();
    EXPECT_EQ(messages.shown.back(), "Das Fenster ist ungültig, wahrscheinlich existiert es nicht mehr!");
    // The notebook is on page 0, whereas the valid choice above turned it to page 1.
    EXPECT_EQ(again.InfoNotebook->currentIndex(), 0);

    // Where other programs' windows cannot be seen, nothing can be chosen.
    desk.seesOthers = false;
    // A new dialog is needed here: the button is expected to be disabled straight after
    // construction, so the desktop has to be changed before that.
    TAutoDisconnectDlg blind(desk, &messages, mainWindow);
    EXPECT_FALSE(blind.ActivateBtn->isEnabled());
    EXPECT_NE(blind.UserInfoText->text().indexOf(QStringLiteral("nicht")), -1);
}

} // namespace
} // namespace kalmora
