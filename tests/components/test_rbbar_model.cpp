/*
 * Checks a bar model of groups and items against a host that keeps the open group's index in a
 * field and logs calls made to it. The group list takes the host's address when built and calls
 * back into it while groups are added, deleted and shown, and again from its own destructor, so
 * the tests declare the bar before the groups. They then compare the host's index, event list and
 * repaint count with what each change should cause.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "components/RBBarModel.h"
#include "support/QtApp.h"

using namespace kalmora;

namespace {

// A bar that records what the model asks of it.
class RecordingBar : public IRBBarHost {
public:
    // -1 stands for no open group; the model writes it back when the last group is deleted.
    int visible = -1;
    int visibleItems = 0;
    int repaints = 0;
    std::vector<std::string> events;
    int VisibleGroup() const override { return visible; }
    void SetVisibleGroupAtOnce(int index) override { visible = index; }
    // Logged, unlike SetVisibleGroupAtOnce, so the event list tells which of the two ways the
    // model took.
    void ShowGroup(int index) override {
        events.push_back("show " + std::to_string(index));
        visible = index;
    }
    int VisibleItemCount(const TRBBarGroup&) const override { return visibleItems; }
    void Repaint() override { ++repaints; }
    // The caption is read during the call, so the model has to report a group while it still
    // exists.
    void GroupDeleted(TRBBarGroup& g) override { events.push_back("group " + g.Caption().toStdString()); }
    void ItemDeleted(TRBBarItem& i) override { events.push_back("item " + i.Caption().toStdString()); }
    QString BarName() const override { return QStringLiteral("LeftPanel"); }
};

TEST(RBBarModel, StartItemIsClampedToTheItemsAndTheVisibleRows) {
    test::qtApp();
    RecordingBar bar;
    TRBBarGroups groups(&bar);
    TRBBarGroup* g = groups.Add(QStringLiteral("Verknüpfungen"));
    EXPECT_EQ(bar.visible, 0); // the first group opens at once
    g->SetStartItem(5);
    EXPECT_EQ(g->StartItem(), 0); // no items
    for (int i = 0; i < 10; ++i) g->Items.Add(QString::number(i), i);
    bar.visibleItems = 4;
    // The upper limit is the smaller of count minus visible rows and count minus one. With 10
    // items and 4 rows, 8 becomes 10 - 4 = 6; with 0 rows the limit is the last index, 9; with 12
    // rows the difference is negative and the start is 0.
    const struct {
        int value, visibleItems, start;
    } cases[] = {{8, 4, 6}, {-3, 4, 0}, {5, 4, 5}, {9, 0, 9}, {12, 0, 9}, {3, 12, 0}};
    for (const auto& c : cases) {
        bar.visibleItems = c.visibleItems;
        g->SetStartItem(c.value);
        EXPECT_EQ(g->StartItem(), c.start) << c.value << " with " << c.visibleItems << " visible";
    }
    EXPECT_EQ(g->GetNamePath(), QStringLiteral("LeftPanel.Groups[0]"));
    EXPECT_THROW(groups.GetItem(1), std::out_of_range);
    try {
        g->Items.GetItem(10);
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Index out of range");
    }
}

TEST(RBBarModel, DestroyingGroupsMovesTheOpenGroupAndFiresTheEvents) {
    test::qtApp();
    // Deleting the open group 0 opens the one that slides into its place; deleting before the open
    // group shifts its index from 2 to 1; deleting behind it changes nothing; deleting the open
    // last group falls back to the new last, 1.
    const struct {
        int open, destroyed, openAfter;
    } cases[] = {{0, 0, 0}, {2, 0, 1}, {1, 2, 1}, {2, 2, 1}};
    for (const auto& c : cases) {
        RecordingBar bar;
        TRBBarGroups groups(&bar);
        for (const char* n : {"A", "B", "C"}) groups.Add(QString::fromUtf8(n));
        bar.visible = c.open;
        groups.Delete(groups.GetItem(c.destroyed));
        EXPECT_EQ(bar.visible, c.openAfter) << c.open << " " << c.destroyed;
        EXPECT_EQ(groups.Count(), 2);
    }
    RecordingBar bar;
    {
        // The inner block ends the list while the bar is still there to record what the destructor
        // reports.
        TRBBarGroups groups(&bar);
        TRBBarGroup* only = groups.Add(QStringLiteral("Einzige"));
        only->Items.Add(QStringLiteral("eins"), 0);
        only->Items.Add(QStringLiteral("zwei"), 1);
        groups.Delete(only);
        EXPECT_EQ(bar.visible, -1);
        EXPECT_EQ(bar.events, (std::vector<std::string>{"item eins", "item zwei", "group Einzige"}));
        groups.Add(QStringLiteral("Neu"));
        bar.events.clear();
    }
    EXPECT_EQ(bar.events, std::vector<std::string>{"group Neu"}); // the list's end clears it
}

TEST(RBBarModel, ItemsMoveBetweenListsAndKeepTheirFields) {
    test::qtApp();
    RecordingBar bar;
    TRBBarGroups groups(&bar);
    TRBBarGroup* a = groups.Add(QStringLiteral("A"));
    TRBBarGroup* b = groups.Add(QStringLiteral("B"));
    auto names = [](const TRBBarItems& items) {
        std::string s;
        for (int i = 0; i < items.Count(); ++i) s += items.GetItem(i)->Caption().toStdString();
        return s;
    };
    TRBBarItem* x = a->Items.Add(QStringLiteral("x"), 0, 42);
    TRBBarItem* y = a->Items.Add(QStringLiteral("y"), 1);
    a->Items.Add(QStringLiteral("z"), 2);
    x->MoveTo(y, true); // onto the next item, before it: no change
    EXPECT_EQ(names(a->Items), "xyz");
    // With false the item lands behind its target: x leaves the front of xyz and follows z.
    x->MoveTo(a->Items.GetItem(2), false);
    EXPECT_EQ(names(a->Items), "yzx");
    TRBBarItem* w = b->Items.Add(QStringLiteral("w"), 3);
    x->MoveTo(w, true);
    EXPECT_EQ(names(a->Items), "yz");
    EXPECT_EQ(names(b->Items), "xw");
    EXPECT_EQ(x->Group(), b);
    EXPECT_EQ(x->Data, 42u);
    // An index past the end appends, and y leaves group a by the same call.
    b->Items.Insert(y, 99);
    EXPECT_EQ(names(b->Items), "xwy");
    EXPECT_EQ(y->Index(), 2);
    // Neither call changes the list: null adds nothing, and -1 does not bring y to the front.
    b->Items.Insert(nullptr, 0);
    b->Items.Insert(y, -1);
    EXPECT_EQ(names(b->Items), "xwy");

    // A copy of the groups holds equal groups with the items' data unchanged; a change shows.
    x->Truncated = true;
    b->SetStyle(TRBBGroupBackgroundStyle::gbGradient);
    b->SetImageSize(TRBBImageSize::isSmall);
    TRBBarGroups copy;
    copy.Assign(groups);
    EXPECT_TRUE(copy == groups);
    EXPECT_EQ(copy.GetItem(1)->Items.GetItem(0)->Data, 42u);
    EXPECT_TRUE(copy.GetItem(1)->Items.GetItem(0)->Truncated);
    EXPECT_EQ(copy.GetItem(1)->ImageSize(), TRBBImageSize::isSmall);
    copy.GetItem(1)->Items.GetItem(2)->SpareValue = 1;
    EXPECT_FALSE(copy == groups);
    copy.GetItem(1)->Items.GetItem(2)->SpareValue = 0;
    copy.GetItem(0)->SetImageSize(TRBBImageSize::isSmall); // not compared
    EXPECT_TRUE(copy == groups);
    // A group's own copy leaves its image size.
    TRBBarGroups single;
    TRBBarGroup* s = single.Add(QStringLiteral("S"));
    // Takes over b's caption and three items but not its small image size, whereas Assign on the
    // whole list above did carry that size.
    s->Assign(*b);
    EXPECT_EQ(s->ImageSize(), TRBBImageSize::isLarge);
    EXPECT_EQ(s->Caption(), QStringLiteral("B"));
    EXPECT_EQ(s->Items.Count(), 3);

    // The open group's repaint rules.
    bar.visible = 0;
    const int before = bar.repaints;
    b->SetColor(Qt::red); // not open
    a->SetStartColor(Qt::blue); // open, but not a gradient
    EXPECT_EQ(bar.repaints, before);
    a->SetColor(Qt::green);
    EXPECT_EQ(bar.repaints, before + 1);
    b->MakeVisible(true);
    EXPECT_EQ(bar.events.back(), "show 1");
}

} // namespace
