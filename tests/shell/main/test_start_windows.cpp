/*
 * Drives the start-up windows and the menu lookup through real Qt widgets, with clicks and key
 * presses in place of a user. The splash tests play the timer's end by hand, so no test sits out
 * the real interval. The tips tests share one settings object with the dialog and count its save
 * callback, which separates what changes in memory from what is stored. The menu tests build small
 * menu bars and ask which submenu an action belongs to. Each test needs the Qt application first,
 * from the fixture or by its own call.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "settings/TIniEntries.h"
#include "shell/main/MenuSearch.h"
#include "shell/main/StartWindows.h"
#include "support/Fakes.h"
#include "support/QtApp.h"

using namespace kalmora;

namespace {

class StartWindows : public ::testing::Test {
protected:
    // Qt widgets cannot be made without an application object; the fixture's constructor runs
    // before the test body makes its first window.
    StartWindows() { test::qtApp(); }
};

// Runs `shown` when `w` has been shown, after every other watcher saw it.
class ShowSpy : public QObject {
public:
    // Qt runs filters set on the application before those set on the widget itself, so this one
    // comes after them but before the widget handles the event. The filter drops out by itself
    // when the spy is destroyed.
    ShowSpy(QWidget& w, std::function<void()> shown) : shown_(std::move(shown)) { w.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show) shown_();
        // False passes the event on; true would swallow it and the window would miss its own show
        // event.
        return false;
    }

private:
    std::function<void()> shown_;
};

TEST_F(StartWindows, TheSplashClosesAtOnceOnlyWithItsFlagOrAClick) {
    {
        TStartWindow splash;
        splash.show();
        EXPECT_TRUE(splash.StartUpWaitTimer().isActive());
        EXPECT_EQ(splash.StartUpWaitTimer().interval(), 2600);
        EXPECT_EQ(splash.size(), QSize(400, 247));
        // With the flag set beforehand, close() takes effect at once and also stops the running
        // timer.
        splash.MayClose = true;
        splash.close();
        EXPECT_FALSE(splash.isVisible());
        EXPECT_FALSE(splash.StartUpWaitTimer().isActive());
    }
    {
        // Without the flag the close waits for the timer's end; the timer's end is played here.
        TStartWindow splash;
        splash.show();
        bool openWhenTheTimeWasUp = false;
        // The call is queued, so it runs only when close() below processes events while it waits.
        // It must therefore be queued first; otherwise the close would last until the real timer
        // ends after 2600 ms.
        QTimer::singleShot(0, &splash, [&] {
            openWhenTheTimeWasUp = splash.isVisible();
            splash.StartUpWaitTimerTimer();
        });
        splash.close();
        // The variable starts as false, so this also fails if the queued call never ran. True
        // means close() had left the splash visible until then.
        EXPECT_TRUE(openWhenTheTimeWasUp);
        EXPECT_FALSE(splash.isVisible());
        EXPECT_TRUE(splash.MayClose);
    }
    {
        TStartWindow splash;
        splash.show();
        QTest::mouseClick(&splash, Qt::LeftButton);
        EXPECT_FALSE(splash.isVisible());
        EXPECT_TRUE(splash.MayClose);
    }
}

// Whatever window of the program is shown while the splash stands (a message, a dialog, the
// main window), the splash goes at once; a menu or a tool tip leaves it standing.
TEST_F(StartWindows, TheSplashGoesTheMomentAnotherWindowIsShown) {
    struct Row {
        const char* what;
        std::function<QWidget*()> make;
        bool splashGoes;
    };
    // The rows hold functions, not widgets, so each window is made only in its own pass, after
    // that pass's splash is up.
    const std::vector<Row> rows = {
        {"a message box", [] { return new QMessageBox(QMessageBox::Warning, "Kalmora", "Achtung"); }, true},
        {"a dialog", [] { return new QDialog; }, true},
        {"a main window", [] { return new QWidget; }, true},
        {"a pop-up menu", [] { return new QMenu; }, false},
        {"a tool tip", [] { return new QLabel(nullptr, Qt::ToolTip); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TStartWindow splash;
        splash.show();
        std::unique_ptr<QWidget> other(row.make());
        // Starts as true, so a show event that never reaches the spy fails the rows where the
        // splash must go.
        bool standingWhenShown = true;
        ShowSpy spy(*other, [&] { standingWhenShown = splash.isVisible(); });
        other->show();
        // Checked twice: here as it was during the other window's show event, and below after
        // show() has returned.
        EXPECT_EQ(!standingWhenShown, row.splashGoes);
        EXPECT_EQ(!splash.isVisible(), row.splashGoes);
        if (row.splashGoes) {
            EXPECT_TRUE(splash.MayClose) << "a close that follows does not wait";
        }
        other->hide();
    }
}

TEST_F(StartWindows, TipsCycleOneToTwentySixAndOnlyOkStoresThem) {
    TIniEntries ini;
    ini.TipsTricksIndex = 27; // past the last: the first tip
    ini.ShowTipsTricks = true;
    int saves = 0;
    // The dialog deletes itself after closing, so nothing here frees it; the QPointer turns null
    // then and makes that testable.
    QPointer<TDoYouKnowDlg> dlg = new TDoYouKnowDlg(ini, [&] { ++saves; });
    dlg->show();
    EXPECT_EQ(dlg->TipLabel()->text(), TipText(1));
    // The index in memory moves on as soon as a tip is shown: 27 wraps to tip 1 and leaves 2 as
    // the next. Only the save callback and the check box wait for "OK".
    EXPECT_EQ(ini.TipsTricksIndex, 2);
    auto* next = dlg->findChild<QPushButton*>(QStringLiteral("NextTipBtn"));
    ASSERT_NE(next, nullptr);
    QStringList seen{dlg->TipLabel()->text()};
    for (int i = 0; i < 26; ++i) {
        QTest::mouseClick(next, Qt::LeftButton);
        seen << dlg->TipLabel()->text();
    }
    EXPECT_EQ(seen.first(), seen.last()); // 26 presses come back to the first tip
    // The list holds 27 texts, tip 1 at both ends. Without the last one, 26 must remain after
    // duplicates are removed, which proves that all tips differ.
    seen.removeLast();
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), 26);
    EXPECT_TRUE(TipText(26).contains(QStringLiteral("Verwaltung - Voreinstellungen f. Verbindungsziele")));

    // The close box stores nothing and frees the window.
    dlg->TipsChkBox()->setChecked(false);
    dlg->close();
    // Deferred deletions normally wait for the event loop, which does not run here, so they are
    // carried out by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
    EXPECT_EQ(saves, 0);
    // The box was unchecked before closing, so a setting that is still true shows that the close
    // box discarded the change.
    EXPECT_TRUE(ini.ShowTipsTricks);

    // "OK" and Esc store the check box and the index after the last tip shown.
    for (bool byEscape : {false, true}) {
        // Set anew in each pass, since showing tip 26 moves the index to 27.
        ini.TipsTricksIndex = 26;
        dlg = new TDoYouKnowDlg(ini, [&] { ++saves; });
        dlg->show();
        EXPECT_EQ(dlg->TipLabel()->text(), TipText(26));
        dlg->TipsChkBox()->setChecked(false);
        if (byEscape)
            QTest::keyClick(dlg, Qt::Key_Escape);
        else
            QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dlg.isNull());
        EXPECT_FALSE(ini.ShowTipsTricks);
        EXPECT_EQ(ini.TipsTricksIndex, 27);
        // Switched back on so that the Esc pass has to clear it itself.
        ini.ShowTipsTricks = true;
    }
    EXPECT_EQ(saves, 2);
}

TEST_F(StartWindows, CommandLineSwitchesListTheSwitchesAndOpenTheirHelp) {
    test::RecordingHelp help;
    TCMDLineParamDlg dlg(&help);
    dlg.show();
    QStringList texts;
    for (auto* label : dlg.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("[/User:X]  [/UseTAPI]  [/UseCom:Y]  [/UseCAPIRAS]")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Der für X angegebene Nutzer wird beim Programmstart eingestellt.")));
    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("HelpBtn")), Qt::LeftButton);
    EXPECT_EQ(help.asked, (std::vector<std::pair<int, std::uint32_t>>{{1, 96}}));
    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("CloseBtn")), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
}

TEST(MenuSearch, FindsTheStructureSubmenuOfAZoneAndTheMenuOfAnAction) {
    test::qtApp();
    QMenuBar bar;
    // Three menus come first, which makes "Tarife" the fourth on the bar.
    for (const char* title : {"Datei", "Überwachung", "Ansicht"}) bar.addMenu(QString::fromUtf8(title));
    QMenu* tariffs = bar.addMenu(QStringLiteral("Tarife"));
    QMenu* first = tariffs->addMenu(QStringLiteral("Telekom"));
    // The number sits on the submenu's own action, the one the lookup returns, so a caller can
    // read the zone from the result.
    first->menuAction()->setData(0);
    QAction* city = first->addAction(QStringLiteral("City"));
    QMenu* second = tariffs->addMenu(QStringLiteral("Arcor"));
    second->menuAction()->setData(1);
    QAction* region = second->addAction(QStringLiteral("Region"));
    // The bar is only its parent; the action hangs in no menu, and ownership alone gives it no
    // group.
    QAction* loose = new QAction(QStringLiteral("Frei"), &bar);

    // An ASSERT, because the next line dereferences the result.
    ASSERT_EQ(FindMenuGroupOfAction(region, &bar), second->menuAction());
    EXPECT_EQ(FindMenuGroupOfAction(region, &bar)->data().toInt(), 1);
    EXPECT_EQ(FindMenuGroupOfAction(city, &bar), first->menuAction());
    EXPECT_EQ(FindMenuGroupOfAction(loose, &bar), nullptr);
    QMenuBar shortBar;
    // An action may hang in several menus. Here "City" lies directly in the only top-level menu
    // with no submenu around it, so this bar yields no group although the other one does.
    shortBar.addMenu(QStringLiteral("Datei"))->addAction(city);
    EXPECT_EQ(FindMenuGroupOfAction(city, &shortBar), nullptr);

    // Added to the submenu that already holds "City", so the two count as belonging together;
    // "Region" lies in the neighbouring submenu and does not.
    QAction* voice = first->addAction(QStringLiteral("Voice"));
    EXPECT_TRUE(ActionInClientItems(voice, city));
    EXPECT_FALSE(ActionInClientItems(region, city));
    EXPECT_FALSE(ActionInClientItems(loose, city));
    EXPECT_FALSE(ActionInClientItems(nullptr, city));
}

} // namespace
