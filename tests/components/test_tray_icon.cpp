// The tray icon component against a recording notification area.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMenu>
#include <QPixmap>

#include <string>
#include <vector>

#include "components/TTrayIcon95.h"
#include "support/FakeTrayIcon.h"
#include "support/QtApp.h"

using namespace kalmora;
using kalmora::test::RecordingTrayIcon;

namespace {

// Builds a plain 16 x 16 icon. The tests tell pictures apart by cacheKey, which copies of a QIcon
// share and separately built icons do not, so no pixels need comparing.
QIcon coloured(Qt::GlobalColor c) {
    QPixmap p(16, 16);
    p.fill(c);
    return QIcon(p);
}

// Holds one component and a bare pointer to the recording icon inside it. A test calls make()
// before it touches either; the icon pointer is valid only as long as the component that owns the
// fake.
class TrayIcon : public ::testing::Test {
protected:
    // Pictures need the application: it is made before the members below, also when this
    // fixture's tests run alone.
    struct ApplicationFirst {
        ApplicationFirst() { kalmora::test::qtApp(); }
    } application;
    TTrayIcon95* make() {
        auto fake = std::make_unique<RecordingTrayIcon>();
        // The address is taken before the move below hands the fake over and leaves the local
        // pointer empty.
        icon = fake.get();
        // A second call replaces the earlier component, and icon then refers to the new fake.
        tray = std::make_unique<TTrayIcon95>(nullptr, std::move(fake));
        return tray.get();
    }
    RecordingTrayIcon* icon = nullptr;
    std::unique_ptr<TTrayIcon95> tray;
    QIcon def = coloured(Qt::gray), one = coloured(Qt::red), three = coloured(Qt::green),
          four = coloured(Qt::blue);
};

} // namespace

TEST_F(TrayIcon, TextsAreCutAndTheTipIsSent) {
    TTrayIcon95* t = make();
    t->SetActive(true);
    const QString seventy(70, QLatin1Char('x'));
    t->SetToolTip(seventy);
    // The limits differ by text: 62 characters for the tip, 63 for the balloon title and 255 for
    // the balloon text.
    EXPECT_EQ(t->GetToolTip(), seventy.left(62));
    EXPECT_EQ(icon->toolTip, seventy.left(62));
    t->SetInfoTitle(QString(70, QLatin1Char('t')));
    t->SetBalloonStyleTooltip(QString(300, QLatin1Char('b')));
    EXPECT_EQ(t->GetInfoTitle().size(), 63);
    EXPECT_EQ(t->GetBalloonStyleTooltip().size(), 255);
    // A character outside the basic plane is not split at the cut.
    t->SetToolTip(QString(61, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x93\x9E") +
                  QStringLiteral("zz"));
    EXPECT_EQ(t->GetToolTip(), QString(61, QLatin1Char('a')));
}

TEST_F(TrayIcon, AddingWithoutATipSendsTheEmptyTipOnceMore) {
    TTrayIcon95* t = make();
    t->SetDefaultIcon(def);
    EXPECT_TRUE(icon->tipsSent.empty()); // nothing is sent while inactive
    t->SetActive(true);
    EXPECT_TRUE(icon->visible);
    EXPECT_TRUE(t->GetIconAddedToSysTray());
    EXPECT_EQ(icon->tipsSent.size(), 1u);
    // Activation sends one tip directly; the repeat for an empty tip arrives through the event
    // loop, so events have to be processed before the second entry can be seen.
    QCoreApplication::processEvents();
    EXPECT_EQ(icon->tipsSent, (std::vector<QString>{QString(), QString()}));
    EXPECT_EQ(icon->icon.cacheKey(), def.cacheKey());

    t->SetActive(false);
    EXPECT_FALSE(icon->visible);
    EXPECT_FALSE(t->GetIconAddedToSysTray());
}

// The owner sets the tip on every tick; the notification area hears of it only when it changes
// (and once more after the icon was taken away and added again).
TEST_F(TrayIcon, TheTipIsSentOnlyWhenItChanges) {
    TTrayIcon95* t = make();
    t->SetDefaultIcon(def);
    // Set while inactive, the tip is only stored; SetActive sends it.
    t->SetToolTip(QStringLiteral("0,12 €"));
    t->SetActive(true);
    QCoreApplication::processEvents();
    for (int tick = 0; tick < 5; ++tick) t->SetToolTip(QStringLiteral("0,12 €"));
    t->SetToolTip(QStringLiteral("0,18 €"));
    t->SetToolTip(QStringLiteral("0,18 €"));
    t->SetIcon(1, one);
    t->SetShowIcon(1); // a new picture with the same tip
    // One entry from the activation and one from the change to 0,18. The five equal ticks, the
    // repeated text and the new picture add none, nor does the event loop, since the tip is not
    // empty.
    EXPECT_EQ(icon->tipsSent, (std::vector<QString>{QStringLiteral("0,12 €"), QStringLiteral("0,18 €")}));
    t->SetActive(false);
    // Taking the icon away drops the memory of what was sent, so the same text goes out again as
    // the third entry.
    t->SetActive(true);
    EXPECT_EQ(icon->tipsSent.back(), QStringLiteral("0,18 €"));
    EXPECT_EQ(icon->tipsSent.size(), 3u);
}

TEST_F(TrayIcon, WithoutANotificationAreaTheIconIsActiveButNotAdded) {
    TTrayIcon95* t = make();
    icon->available = false;
    t->SetToolTip(QStringLiteral("Kalmora (inaktiv)"));
    t->SetActive(true);
    // GetActive tells what was asked for, GetIconAddedToSysTray what was achieved; without a
    // notification area the two differ.
    EXPECT_TRUE(t->GetActive());
    EXPECT_FALSE(t->GetIconAddedToSysTray());
}

TEST_F(TrayIcon, FramesCycleAndEmptyOnesAreSkipped) {
    TTrayIcon95* t = make();
    t->SetDefaultIcon(def);
    t->SetIcon(1, one);
    t->SetIcon(3, three);
    t->SetIcon(4, four);
    t->SetAnimate(true); // ignored while inactive
    EXPECT_FALSE(t->GetAnimate());
    t->SetActive(true);
    t->SetInterval(800);
    t->SetAnimate(true);
    EXPECT_TRUE(t->FrameTimerActive());
    // Drops the pictures sent by the activation and the start, so the list below holds the steps
    // alone.
    icon->iconsSent.clear();
    // The cycle visits the filled slots 1, 3 and 4, passes over the empty ones, then shows the
    // default picture as a frame of its own before starting again at 1.
    for (int i = 0; i < 5; ++i)
        t->AnimationTimerTick();
    EXPECT_EQ(icon->iconsSent, (std::vector<qint64>{one.cacheKey(), three.cacheKey(), four.cacheKey(),
                                                    def.cacheKey(), one.cacheKey()}));
    EXPECT_TRUE(t->FrameTimerActive());

    // A new interval while animating: the frames go on at the new pace.
    t->SetInterval(200);
    EXPECT_TRUE(t->FrameTimerActive());

    // Inactive, the animation keeps stepping without sending; back on, it shows at once.
    t->SetActive(false);
    EXPECT_TRUE(t->GetAnimate());
    icon->iconsSent.clear();
    // The five steps above ended on slot 1. This hidden one moves on to slot 3 without sending,
    // which is why the green picture appears on reactivation.
    t->AnimationTimerTick();
    EXPECT_TRUE(icon->iconsSent.empty());
    t->SetActive(true);
    EXPECT_EQ(icon->icon.cacheKey(), three.cacheKey());

    // Stopping puts the default picture back at once, without waiting for another step.
    t->SetAnimate(false);
    EXPECT_FALSE(t->FrameTimerActive());
    EXPECT_EQ(icon->icon.cacheKey(), def.cacheKey());
}

TEST_F(TrayIcon, WithAllFramesEmptyEveryStepShowsTheDefault) {
    TTrayIcon95* t = make();
    t->SetDefaultIcon(def);
    t->SetActive(true);
    t->SetAnimate(true);
    icon->iconsSent.clear();
    // No slot is filled, so each step ends at the default, and it is sent again even though the
    // picture is the same: three steps, three entries.
    for (int i = 0; i < 3; ++i)
        t->AnimationTimerTick();
    EXPECT_EQ(icon->iconsSent, (std::vector<qint64>(3, def.cacheKey())));
}

TEST_F(TrayIcon, ShowIconChoosesAFixedPicture) {
    TTrayIcon95* t = make();
    t->SetDefaultIcon(def);
    t->SetIcon(3, three);
    t->SetActive(true);
    t->SetShowIcon(3);
    EXPECT_EQ(icon->icon.cacheKey(), three.cacheKey());
    // A new tip must leave the chosen picture alone; the same is checked below for the default.
    t->SetToolTip(QStringLiteral("eins"));
    EXPECT_EQ(icon->icon.cacheKey(), three.cacheKey());
    // Slot 7 was not filled, so the default is shown in its place; -1 further down, which names no
    // slot, gives the same.
    t->SetShowIcon(7);
    EXPECT_EQ(icon->icon.cacheKey(), def.cacheKey());
    t->SetToolTip(QStringLiteral("zwei"));
    EXPECT_EQ(icon->icon.cacheKey(), def.cacheKey());
    t->SetShowIcon(-1);
    EXPECT_EQ(icon->icon.cacheKey(), def.cacheKey());
}

TEST_F(TrayIcon, PressesCallTheirEvents) {
    TTrayIcon95* t = make();
    std::vector<std::string> calls;
    t->OnClick = [&](TTrayIcon95* s) {
        EXPECT_EQ(s, t);
        calls.push_back("click");
    };
    t->OnDblClick = [&](TTrayIcon95*) { calls.push_back("double"); };
    t->OnRightClick = [&](TTrayIcon95*, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
        EXPECT_EQ(b, Qt::RightButton);
        EXPECT_EQ(m, Qt::NoModifier);
        calls.push_back("right " + std::to_string(x) + "," + std::to_string(y));
    };
    t->SetActive(true);
    // This single call accounts for both "click" and "double" in the expected list, in that order.
    icon->doubleClick();
    // The right click reports the cursor position held by the notification area, so it is set
    // before the press.
    icon->cursor = QPoint(640, 1010);
    icon->contextClick(); // no menu: the right click still comes
    EXPECT_EQ(calls, (std::vector<std::string>{"click", "double", "right 640,1010"}));
    EXPECT_TRUE(icon->popups.empty());
}

// A tray that cannot report a double click reports an activation: the press the icon listens for.
TEST_F(TrayIcon, AnActivationIsThePressTheIconListensFor) {
    struct Case {
        const char* name;
        bool click, doubleClick; // the events set
        std::vector<std::string> calls;
    };
    // An activation calls one handler at most: OnClick if it is set, otherwise OnDblClick. With
    // both set the double click stays silent.
    const Case cases[] = {
        {"a click", true, false, {"click"}},
        {"a double click", false, true, {"double"}},
        {"both: the click", true, true, {"click"}},
        {"neither", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new component, so handlers set for an earlier row are gone.
        TTrayIcon95* t = make();
        std::vector<std::string> calls;
        if (c.click) t->OnClick = [&](TTrayIcon95*) { calls.push_back("click"); };
        if (c.doubleClick) t->OnDblClick = [&](TTrayIcon95*) { calls.push_back("double"); };
        t->SetActive(true);
        icon->activate();
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(TrayIcon, AllowPopupDecidesOnlyTheMenu) {
    TTrayIcon95* t = make();
    QMenu menu;
    t->SetPopupMenu(&menu);
    bool allow = false;
    int asked = 0, right = 0;
    // The flag arrives as true and the handler may clear it, so a handler that leaves it alone
    // lets the menu open.
    t->OnPopupMenuPopup = [&](TTrayIcon95*, bool& allowPopup) {
        ++asked;
        EXPECT_TRUE(allowPopup);
        allowPopup = allow;
    };
    t->OnRightClick = [&](TTrayIcon95*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++right; };
    t->SetActive(true);
    // Refused: the handler is asked and no menu opens, yet OnRightClick is still called, hence two
    // right clicks for one popup at the end.
    icon->contextClick();
    EXPECT_TRUE(icon->popups.empty());
    allow = true;
    icon->contextClick();
    // ASSERT ends the test here if the count is wrong, before popups[0] is read.
    ASSERT_EQ(icon->popups.size(), 1u);
    EXPECT_EQ(icon->popups[0].menu, &menu);
    EXPECT_EQ(icon->popups[0].at, icon->cursor);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(right, 2);
}

TEST_F(TrayIcon, TheFactoryFakeKeepsTheIconsOfEveryComponent) {
    // Has to exist before the components: built without an icon of their own, they get theirs from
    // this factory, which lists them in order of creation, a at 0 and b at 1.
    kalmora::test::FakeTrayIcons fakes;
    {
        TTrayIcon95 a, b;
        ASSERT_EQ(fakes.icons.size(), 2u);
        b.SetToolTip(QStringLiteral("Belegte B-Kanäle auf diesem Computer"));
        b.SetActive(true);
        EXPECT_TRUE(fakes.icons[1]->visible);
        EXPECT_EQ(fakes.icons[1]->toolTip, QStringLiteral("Belegte B-Kanäle auf diesem Computer"));
        EXPECT_FALSE(fakes.icons[0]->visible);
    }
    // The components are gone at the end of the block, and their icons have left the list with
    // them.
    EXPECT_TRUE(fakes.icons.empty());
}
