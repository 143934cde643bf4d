#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <memory>
#include <vector>

#include "components/TRBBar.h"
#include "support/QtApp.h"

using namespace kalmora;

namespace {

struct AppFirst {
    AppFirst() { test::qtApp(); }
};

class RBBar : public ::testing::Test, private AppFirst {
protected:
    RBBar() {
        QFont f = bar.font();
        f.setPixelSize(11);
        bar.setFont(f);
        bar.AnimationStyle = TRBBAnimationStyle::asNone;
        // The geometry is the client area's: without a frame it is the whole bar.
        bar.SetBorderStyle(bsNone);
    }
    TRBBar bar;
};

TEST_F(RBBar, CaptionsStackFromBothEdgesAroundTheOpenGroup) {
    bar.resize(100, 200);
    TRBBarGroup* a = bar.Groups().Add(QStringLiteral("A"));
    TRBBarGroup* b = bar.Groups().Add(QStringLiteral("B"));
    ASSERT_EQ(bar.VisibleGroup(), 0);
    EXPECT_EQ(bar.CaptionRect(*a), QRect(0, 0, 100, 20));
    EXPECT_EQ(bar.ContentRect(*a), QRect(0, 20, 100, 160));
    EXPECT_EQ(bar.CaptionRect(*b), QRect(0, 180, 100, 20));
    bar.SetVisibleGroup(1);
    EXPECT_EQ(bar.CaptionRect(*a), QRect(0, 0, 100, 20));
    EXPECT_EQ(bar.CaptionRect(*b), QRect(0, 20, 100, 20));
    EXPECT_EQ(bar.ContentRect(*b), QRect(0, 40, 100, 160));
    bar.SetVisibleGroupAtOnce(-1);
    EXPECT_EQ(bar.CaptionRect(*a), QRect(0, 160, 100, 20));
    EXPECT_EQ(bar.CaptionRect(*b), QRect(0, 180, 100, 20));

    bar.SetAlignment(TRBBAlignment::baHorizontal);
    bar.ActivateGroup(0);
    EXPECT_EQ(bar.CaptionRect(*a), QRect(0, 0, 20, 200));
    EXPECT_EQ(bar.CaptionRect(*b), QRect(80, 0, 20, 200));
}

TEST_F(RBBar, LargeItemsFollowTheSpacingAndTheirCaptionsTakeOneOrTwoLines) {
    bar.resize(128, 400);
    bar.show();
    TRBBarGroup* g = bar.Groups().Add(QStringLiteral("Verknüpfungen"));
    TRBBarItem* first = g->Items.Add(QStringLiteral("Kurz"), 0);
    TRBBarItem* second = g->Items.Add(QStringLiteral("Voreinstellungen für Verbindungsziele und mehr"), 1);
    const QRect content = bar.ContentRect(*g);
    EXPECT_EQ(bar.ItemHeight(*g), 32 + 22 + 2);
    EXPECT_EQ(bar.IconRect(*first), QRect((128 - 32) / 2, content.top() + 12, 32, 32));
    EXPECT_EQ(bar.IconRect(*second).top() - bar.IconRect(*first).top(), 56 + 12);
    const int lineHeight = QFontMetrics(bar.font()).height();
    EXPECT_EQ(bar.ItemCaptionRect(*first).height(), lineHeight);
    EXPECT_EQ(bar.ItemCaptionRect(*second).height(), 2 * lineHeight);
    EXPECT_EQ(bar.ItemCaptionRect(*second).left(), 12);
    EXPECT_EQ(bar.VisibleItemCount(*g), (content.height() - 12) / (56 + 12));

    // Painting cuts the long caption and says so; a caption that fits clears the mark.
    bar.grab();
    EXPECT_TRUE(second->Truncated);
    EXPECT_FALSE(first->Truncated);
    second->SetCaption(QStringLiteral("Statistik"));
    bar.grab();
    EXPECT_FALSE(second->Truncated);
}

// A vertical bar as wide as its captions need draws each caption whole, on one line or broken
// between words; a pixel narrower it cuts the caption that set the width.
TEST_F(RBBar, AsWideAsItsCaptionsNeedItDrawsEachWhole) {
    struct Case {
        const char* caption;
        TRBBImageSize size;
    };
    const Case cases[] = {
        {"Monatsabrechnung", TRBBImageSize::isLarge},
        {"Programmkonfiguration", TRBBImageSize::isLarge},
        {"Günstigster Provider", TRBBImageSize::isLarge},
        {"Prüfung / Neuaufbau Verbindungsdaten", TRBBImageSize::isLarge},
        {"Kommandozeilenparameter", TRBBImageSize::isSmall},
    };
    bar.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        bar.Groups().Clear();
        TRBBarGroup* g = bar.Groups().Add(QStringLiteral("Verknüpfungen"));
        g->SetImageSize(c.size);
        TRBBarItem* item = g->Items.Add(QString::fromUtf8(c.caption), 0);
        const int width = bar.WidthForCaptions(*g);
        bar.resize(width, 400);
        bar.grab();
        EXPECT_FALSE(item->Truncated) << width;
        bar.resize(width - 1, 400);
        bar.grab();
        EXPECT_TRUE(item->Truncated) << width - 1;
    }
    // A horizontal bar's captions have a room of their own.
    bar.SetAlignment(TRBBAlignment::baHorizontal);
    EXPECT_EQ(bar.WidthForCaptions(*bar.Groups().GetItem(0)), 0);
}

TEST_F(RBBar, PropertyClampsGradientAndTiles) {
    bar.SetAnimationSpeed(0);
    EXPECT_EQ(bar.AnimationSpeed(), 1);
    bar.SetAnimationSpeed(250);
    EXPECT_EQ(bar.AnimationSpeed(), 100);
    bar.SetButtonClickDelay(10);
    EXPECT_EQ(bar.ButtonClickDelay(), 50);

    QPixmap tile(10, 10);
    tile.fill(Qt::red);
    auto columns = [&](bool fromOrigin) {
        std::vector<int> xs;
        for (const QPoint& t : TileBitmap(nullptr, QRect(5, 0, 22, 10), tile, Qt::white, fromOrigin))
            if (std::find(xs.begin(), xs.end(), t.x()) == xs.end()) xs.push_back(t.x());
        return xs;
    };
    EXPECT_EQ(columns(false), (std::vector<int>{5, 15, 25}));
    EXPECT_EQ(columns(true), (std::vector<int>{0, 10, 20}));

    QImage image(20, 3, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        FillGradient(p, QRect(0, 0, 20, 1), QColor(10, 20, 30), QColor(200, 200, 200), true);
        FillGradient(p, QRect(0, 1, 20, 2), QColor(0, 0, 0), QColor(100, 50, 0), true);
    }
    EXPECT_EQ(QColor(image.pixel(5, 0)), QColor(10, 20, 30)); // one line: the start colour alone
    EXPECT_EQ(QColor(image.pixel(5, 2)), QColor(100, 50, 0));
}

TEST_F(RBBar, ClicksOpenGroupsRunItemsAndScroll) {
    bar.resize(120, 300);
    bar.show();
    TRBBarGroup* a = bar.Groups().Add(QStringLiteral("A"));
    TRBBarGroup* b = bar.Groups().Add(QStringLiteral("B"));
    for (int i = 0; i < 8; ++i) a->Items.Add(QStringLiteral("Eintrag %1").arg(i), i, static_cast<std::uintptr_t>(100 + i));
    std::vector<std::uintptr_t> clicked;
    bar.OnItemClick = [&](TRBBarItem& item) { clicked.push_back(item.Data); };
    std::vector<int> groupClicks;
    bar.OnGroupClick = [&](TRBBarGroup& g) { groupClicks.push_back(g.Index()); };

    const QPoint icon = bar.IconRect(*a->Items.GetItem(1)).center();
    QTest::mouseMove(&bar, icon);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, icon);
    EXPECT_EQ(clicked, std::vector<std::uintptr_t>{101});

    // The next-items button scrolls one item at a time.
    ASSERT_TRUE(bar.CanScrollNext(*a));
    const QPoint next = bar.NextButtonRect(*a).center();
    QTest::mouseMove(&bar, next);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, next);
    EXPECT_EQ(a->StartItem(), 1);
    EXPECT_TRUE(bar.CanScrollPrev(*a));

    // A caption opens its group on release; with a slide, the groups move until the end.
    bar.AnimationStyle = TRBBAnimationStyle::asLinear;
    bar.SetAnimationSpeed(100);
    const QPoint caption = bar.CaptionRect(*b).center();
    QTest::mouseMove(&bar, caption);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, caption);
    EXPECT_TRUE(bar.Animating());
    EXPECT_EQ(bar.GroupAt(caption), -1); // no clicks while it slides
    int steps = 0;
    while (bar.Animating() && steps < 100) {
        bar.AnimationTick();
        ++steps;
    }
    EXPECT_EQ(bar.VisibleGroup(), 1);
    EXPECT_EQ(groupClicks, std::vector<int>{1});
    EXPECT_EQ(steps, 4); // 260 pixels of content at 100 per step, then the end
    EXPECT_EQ(b->SlideOffset, 0);
}

TEST_F(RBBar, ADraggedItemLandsAtTheInsertMarkOfTheGroupItsCaptionOpened) {
    bar.resize(120, 400);
    bar.show();
    TRBBarGroup* a = bar.Groups().Add(QStringLiteral("A"));
    TRBBarGroup* b = bar.Groups().Add(QStringLiteral("B"));
    TRBBarItem* moved = a->Items.Add(QStringLiteral("wandert"), 0);
    a->Items.Add(QStringLiteral("bleibt"), 1);
    b->Items.Add(QStringLiteral("x"), 2);
    b->Items.Add(QStringLiteral("y"), 3);
    TRBBar::SetDraggedItem(moved);

    // Over a caption the group timer runs; its end opens that group.
    EXPECT_TRUE(bar.DragOverAt(bar.CaptionRect(*b).center()));
    EXPECT_TRUE(bar.GroupTimerActive());
    bar.GroupTimerTick();
    ASSERT_EQ(bar.VisibleGroup(), 1);
    // Onto an item: refused; between the two items: the insert mark at 1.
    EXPECT_FALSE(bar.DragOverAt(bar.IconRect(*b->Items.GetItem(0)).center()));
    EXPECT_FALSE(bar.GroupTimerActive());
    const QRect second = bar.IconRect(*b->Items.GetItem(1));
    const QPoint between(5, (bar.ItemCaptionRect(*b->Items.GetItem(0)).bottom() + second.top()) / 2 + 4);
    ASSERT_TRUE(bar.DragOverAt(between));
    EXPECT_EQ(bar.InsertPosition(), 1);
    bar.grab(); // the mark paints
    bar.DropDragged();
    TRBBar::SetDraggedItem(nullptr);
    ASSERT_EQ(b->Items.Count(), 3);
    EXPECT_EQ(b->Items.GetItem(1), moved);
    EXPECT_EQ(a->Items.Count(), 1);
    EXPECT_EQ(bar.InsertPosition(), -1);
}

} // namespace

namespace {
// The flat border: a sunken one-pixel edge (shadow top and left, highlight bottom and right)
// over whatever the groups paint; without it the edge is the groups' own.
TEST_F(RBBar, FlatBorderDrawsASunkenEdge) {
    bar.resize(60, 80);
    TRBBarGroup* g = bar.Groups().Add(QStringLiteral("A"));
    g->SetStyle(TRBBGroupBackgroundStyle::gbColor);
    g->SetColor(QColor(10, 200, 10));
    QPalette pal = bar.palette();
    pal.setColor(QPalette::Dark, QColor(1, 2, 3));
    pal.setColor(QPalette::Light, QColor(250, 251, 252));
    bar.setPalette(pal);
    struct Case {
        bool on;
    } cases[] = {{true}, {false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        bar.SetFlatBorder(c.on);
        EXPECT_EQ(bar.FlatBorder(), c.on);
        const QImage shot = bar.grab().toImage();
        const QPoint topLeft(0, 40), left(0, 50), right(59, 50), bottom(30, 79);
        EXPECT_EQ(shot.pixelColor(left) == QColor(1, 2, 3), c.on);
        EXPECT_EQ(shot.pixelColor(topLeft) == QColor(1, 2, 3), c.on);
        EXPECT_EQ(shot.pixelColor(right) == QColor(250, 251, 252), c.on);
        EXPECT_EQ(shot.pixelColor(bottom) == QColor(250, 251, 252), c.on);
        EXPECT_EQ(shot.pixelColor(30, 50), QColor(10, 200, 10)); // the inside is the group's
    }
}

// The frame around the client area: by default a sunken two-pixel edge (Ctl3D), without Ctl3D a
// plain line, bsNone none, the flat border a sunken one-pixel edge (it sets Ctl3D off and bsSingle).
// The groups lie in the client area and a click lands in it.
TEST_F(RBBar, BorderStyleFramesTheClientArea) {
    const TRBBar fresh;
    EXPECT_EQ(fresh.BorderStyle(), bsSingle);
    EXPECT_TRUE(fresh.Ctl3D());
    EXPECT_EQ(fresh.BorderWidth(), 2);

    QPalette pal = bar.palette();
    const QColor dark(1, 2, 3), light(250, 251, 252), shadow(4, 5, 6), face(7, 8, 9), text(11, 12, 13),
        group(10, 200, 10);
    pal.setColor(QPalette::Dark, dark);
    pal.setColor(QPalette::Light, light);
    pal.setColor(QPalette::Shadow, shadow);
    pal.setColor(QPalette::Button, face);
    pal.setColor(QPalette::WindowText, text);
    bar.setPalette(pal);
    bar.resize(100, 200);
    bar.show();
    TRBBarGroup* a = bar.Groups().Add(QStringLiteral("A"));
    TRBBarGroup* b = bar.Groups().Add(QStringLiteral("B"));
    a->SetStyle(TRBBGroupBackgroundStyle::gbColor);
    a->SetColor(group);
    struct Case {
        TBorderStyle style;
        bool ctl3D, flat;
        int width;
        QColor outer, inner; // the frame's left edge, from the outside in
    } cases[] = {
        {bsSingle, true, false, 2, dark, shadow},
        {bsSingle, false, false, 1, text, group},
        {bsNone, true, false, 0, group, group},
        {bsNone, true, true, 1, dark, group},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.style << " " << c.ctl3D << " " << c.flat);
        bar.SetFlatBorder(false);
        bar.SetBorderStyle(c.style);
        bar.SetCtl3D(c.ctl3D);
        bar.SetFlatBorder(c.flat);
        if (c.flat) {
            EXPECT_EQ(bar.BorderStyle(), bsSingle);
            EXPECT_FALSE(bar.Ctl3D());
        }
        ASSERT_EQ(bar.BorderWidth(), c.width);
        bar.ActivateGroup(0);
        const int w = c.width;
        EXPECT_EQ(bar.CaptionRect(*a), QRect(0, 0, 100 - 2 * w, 20));
        EXPECT_EQ(bar.CaptionRect(*b), QRect(0, 200 - 2 * w - 20, 100 - 2 * w, 20));
        const QImage shot = bar.grab().toImage();
        EXPECT_EQ(shot.pixelColor(0, 100), c.outer);
        EXPECT_EQ(shot.pixelColor(1, 100), c.inner);
        EXPECT_EQ(shot.pixelColor(50, 100), group);
        // The last pixel row of the bar is the frame's, or the second caption's.
        const QPoint onB = bar.CaptionRect(*b).center() + QPoint(w, w);
        QTest::mouseMove(&bar, onB);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, onB);
        EXPECT_EQ(bar.VisibleGroup(), 1);
    }
    // As wide as the captions need, the frame included.
    bar.SetFlatBorder(false);
    bar.SetBorderStyle(bsSingle);
    bar.SetCtl3D(true);
    TRBBarItem* item = b->Items.Add(QStringLiteral("Programmkonfiguration"), 0);
    bar.ActivateGroup(1);
    const int need = bar.WidthForCaptions(*b);
    bar.resize(need, 400);
    bar.grab();
    EXPECT_FALSE(item->Truncated);
    bar.resize(need - 1, 400);
    bar.grab();
    EXPECT_TRUE(item->Truncated);
}

// Over a caption the hand; elsewhere, and after the mouse has left, the rest cursor.
TEST_F(RBBar, TheRestCursorShowsAwayFromTheCaptions) {
    bar.resize(100, 200);
    bar.show();
    TRBBarGroup* a = bar.Groups().Add(QStringLiteral("A"));
    bar.Groups().Add(QStringLiteral("B"));
    EXPECT_EQ(bar.RestCursor().shape(), Qt::ArrowCursor);
    bar.SetRestCursor(Qt::CrossCursor);
    EXPECT_EQ(bar.cursor().shape(), Qt::CrossCursor);
    const QPoint caption = bar.CaptionRect(*a).center(), content = bar.ContentRect(*a).center();
    struct Step {
        QPoint at;
        bool press;
        Qt::CursorShape shape;
    } steps[] = {
        {caption, false, Qt::PointingHandCursor},
        {content, false, Qt::CrossCursor},
        {caption, false, Qt::PointingHandCursor},
        {content, true, Qt::CrossCursor},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.at.x() << "," << s.at.y() << " " << s.press);
        QTest::mouseMove(&bar, s.at);
        if (s.press) QTest::mouseClick(&bar, Qt::LeftButton, {}, s.at);
        EXPECT_EQ(bar.cursor().shape(), s.shape);
    }
    QTest::mouseMove(&bar, caption);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bar, &leave);
    EXPECT_EQ(bar.cursor().shape(), Qt::CrossCursor);
}

} // namespace

namespace {

QPixmap Filled(QSize size, const QColor& colour) {
    QPixmap p(size);
    p.fill(colour);
    return p;
}

// Each switch with and without its event: the event draws exactly when both are there (a
// caption then shows nothing of its own face; the open group's items still come over the drawn
// background), whatever the event leaves on the painter touches nothing drawn after it.
TEST_F(RBBar, CustomDrawingTakesOverCaptionsAndBackgroundOnlyWithItsSwitchAndEvent) {
    bar.resize(100, 200);
    TBarImageList images(QSize(32, 32));
    images.SetImage(0, Filled(QSize(32, 32), QColor(200, 0, 0)));
    bar.SetLargeImages(&images);
    TRBBarGroup* a = bar.Groups().Add(QStringLiteral("A"));
    TRBBarGroup* b = bar.Groups().Add(QStringLiteral("B"));
    for (TRBBarGroup* g : {a, b}) {
        g->SetStyle(TRBBGroupBackgroundStyle::gbColor);
        g->SetColor(QColor(0, 0, 200));
        g->SetCaptionColor(QColor(230, 230, 0));
    }
    TRBBarItem* item = a->Items.Add(QStringLiteral("Eins"), 0);
    ASSERT_EQ(bar.VisibleGroup(), 0);

    const QColor customCaption(200, 0, 200), customBackground(0, 180, 0);
    struct Call {
        const TRBBar* sender;
        const TRBBarGroup* group;
        QRect rect;
        TRBBGroupState state;
    };
    std::vector<Call> captionCalls, groupCalls;
    const auto drawCaption = [&](TRBBar& sender, QPainter& canvas, const TRBBarGroup& group, const QRect& r,
                                 TRBBGroupState state) {
        captionCalls.push_back({&sender, &group, r, state});
        canvas.fillRect(r, customCaption);
        canvas.setClipRect(QRect(0, 0, 1, 1)); // left behind on purpose
    };
    const auto drawGroup = [&](TRBBar& sender, QPainter& canvas, const TRBBarGroup& group, const QRect& r) {
        groupCalls.push_back({&sender, &group, r, TRBBGroupState::gsNormal});
        canvas.fillRect(r, customBackground);
        canvas.setClipRect(QRect(0, 0, 1, 1));
    };

    const QPoint inCaptionA(5, 5), inCaptionB(5, bar.CaptionRect(*b).top() + 5), inContent(5, 150),
        inIcon = bar.IconRect(*item).center();
    for (int mask = 0; mask < 16; ++mask) {
        const bool captionOn = mask & 1, captionEvent = mask & 2, groupOn = mask & 4, groupEvent = mask & 8;
        SCOPED_TRACE(testing::Message() << "caption switch " << captionOn << ", event " << captionEvent
                                        << "; group switch " << groupOn << ", event " << groupEvent);
        bar.SetCustomDrawGroupCaption(captionOn);
        bar.SetCustomDrawGroup(groupOn);
        bar.OnDrawGroupCaption = captionEvent ? TRBBGroupCaptionDrawEvent(drawCaption) : nullptr;
        bar.OnDrawGroup = groupEvent ? TRBBGroupDrawEvent(drawGroup) : nullptr;
        captionCalls.clear();
        groupCalls.clear();
        const QImage shot = bar.grab().toImage();

        const bool customCaptions = captionOn && captionEvent, customGroup = groupOn && groupEvent;
        const QColor caption = customCaptions ? customCaption : QColor(230, 230, 0);
        EXPECT_EQ(shot.pixelColor(inCaptionA), caption);
        EXPECT_EQ(shot.pixelColor(inCaptionB), caption);
        // The caption's own face: its top edge in the button highlight; none of it when drawn.
        EXPECT_EQ(shot.pixelColor(20, 0), customCaptions ? customCaption : bar.palette().color(QPalette::Light));
        EXPECT_EQ(shot.pixelColor(inContent), customGroup ? customBackground : QColor(0, 0, 200));
        EXPECT_EQ(shot.pixelColor(inIcon), QColor(200, 0, 0));

        ASSERT_EQ(captionCalls.size(), customCaptions ? 2u : 0u);
        for (std::size_t i = 0; i < captionCalls.size(); ++i) {
            const TRBBarGroup* g = i == 0 ? a : b;
            EXPECT_EQ(captionCalls[i].sender, &bar);
            EXPECT_EQ(captionCalls[i].group, g);
            EXPECT_EQ(captionCalls[i].rect, bar.CaptionRect(*g));
            EXPECT_EQ(captionCalls[i].state, TRBBGroupState::gsNormal);
        }
        ASSERT_EQ(groupCalls.size(), customGroup ? 1u : 0u);
        if (customGroup) {
            EXPECT_EQ(groupCalls[0].sender, &bar);
            EXPECT_EQ(groupCalls[0].group, a);
            EXPECT_EQ(groupCalls[0].rect, bar.ContentRect(*a));
        }
    }

    // The event is told the caption's state: the mouse over B's caption makes it hot.
    bar.SetCustomDrawGroupCaption(true);
    bar.OnDrawGroupCaption = drawCaption;
    QMouseEvent move(QEvent::MouseMove, QPointF(inCaptionB), bar.mapToGlobal(QPointF(inCaptionB)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    captionCalls.clear();
    bar.grab();
    ASSERT_EQ(captionCalls.size(), 2u);
    EXPECT_EQ(captionCalls[0].state, TRBBGroupState::gsNormal);
    EXPECT_EQ(captionCalls[1].state, TRBBGroupState::gsOver);
}

// The three image lists: a list that goes leaves the bar with none (and the bar paints on, large
// items at the size they have without a list); a change of a list repaints the bar.
TEST_F(RBBar, ImageListsAreWatchedUntilTheyGo) {
    bar.resize(100, 200);
    TRBBarGroup* g = bar.Groups().Add(QStringLiteral("A"));
    g->Items.Add(QStringLiteral("Eins"), 0);
    using Getter = const TBarImageList* (TRBBar::*)() const;
    using Setter = void (TRBBar::*)(const TBarImageList*);
    struct Case {
        const char* name;
        Getter get;
        Setter set;
    } cases[] = {{"LargeImages", &TRBBar::LargeImages, &TRBBar::SetLargeImages},
                 {"SmallImages", &TRBBar::SmallImages, &TRBBar::SetSmallImages},
                 {"GroupImages", &TRBBar::GroupImages, &TRBBar::SetGroupImages}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = std::make_unique<TBarImageList>(QSize(48, 48));
        list->SetImage(0, Filled(QSize(48, 48), Qt::red));
        (bar.*c.set)(list.get());
        EXPECT_EQ((bar.*c.get)(), list.get());
        bar.grab();
        list.reset();
        EXPECT_EQ((bar.*c.get)(), nullptr);
        EXPECT_EQ(bar.ImageSize(*g), QSize(32, 32));
        bar.grab(); // paints without the list
    }

    // Storing a list lets go of the one before: its changes no longer reach the bar.
    TBarImageList first, second;
    bar.SetLargeImages(&first);
    bar.SetLargeImages(&second);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    QCoreApplication::processEvents(); // the first paint
    bar.installEventFilter(&counter);
    first.SetImage(0, Filled(QSize(32, 32), Qt::blue));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    second.SetImage(0, Filled(QSize(32, 32), Qt::blue));
    EXPECT_TRUE(test::pumpUntil([&] { return counter.paints > 0; }));
}

} // namespace
