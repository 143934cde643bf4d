// The check list box: radio rules, toggling by click and keys, disabled lines, moving lines.
#include <gtest/gtest.h>

#include <QTest>

#include <stdexcept>
#include <vector>

#include "components/TMyCheckListBox.h"
#include "support/QtApp.h"

using namespace kalmora;

namespace {

struct Box : ::testing::Test {
    bool appReady = (test::qtApp(), true);
    TMyCheckListBox box;
    std::vector<int> changes;
    int clicks = 0;

    void SetUp() override {
        for (const char* t : {"A", "B", "C"}) box.Add(t);
        box.OnStateChange = [this](int i) { changes.push_back(i); };
        box.OnClickCheck = [this] { ++clicks; };
        box.resize(200, 120);
        box.show();
    }
    std::vector<int> states() const {
        std::vector<int> out;
        for (int i = 0; i < box.Count(); ++i) out.push_back(box.GetState(i));
        return out;
    }
    void click(int row) {
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {},
                          box.visualItemRect(box.item(row)).center());
    }
};

TEST_F(Box, RadioModeChecksExactlyOneLine) {
    box.SetCheckKind(ckRadioButtons);
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(box.CheckedIndex(), 0);
    changes.clear();
    box.SetCheckedIndex(2);
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(changes, std::vector<int>{2});
    box.SetCheckedIndex(-5);
    EXPECT_EQ(box.CheckedIndex(), 0);
    EXPECT_TRUE(box.GetChecked(0));
    // Unchecking the checked line is refused.
    box.SetChecked(0, false);
    EXPECT_EQ(box.CheckedIndex(), 0);
    // Grayed reads as unchecked.
    EXPECT_FALSE(box.AllowGrayed());
}

TEST_F(Box, ClickOnTheCheckedRadioLineChangesNothing) {
    box.SetCheckKind(ckRadioButtons);
    changes.clear();
    click(0);
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 0}));
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(clicks, 1);
    click(1);
    EXPECT_EQ(states(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(changes, std::vector<int>{1});
    EXPECT_EQ(box.ItemIndex(), 1);
}

TEST_F(Box, ClicksCycleThroughGrayedWhenAllowed) {
    box.SetAllowGrayed(true);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        click(1);
        seen.push_back(box.GetState(1));
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 1, 0, 2}));
    EXPECT_EQ(clicks, 4);
}

TEST_F(Box, KeysToggleAndSetAllEnabledLines) {
    box.SetItemEnabled(1, false);
    box.setFocus();
    box.SetItemIndex(0);
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 0}));
    clicks = 0;
    QTest::keyClick(&box, Qt::Key_Plus);
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 1}));  // the disabled line stays
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(&box, Qt::Key_Minus);
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 0}));
    // Neither a click nor Space toggles a disabled line.
    click(1);
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_EQ(box.GetState(1), cbUnchecked);
    // "+" does nothing in radio mode.
    box.SetCheckKind(ckRadioButtons);
    clicks = 0;
    QTest::keyClick(&box, Qt::Key_Plus);
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(clicks, 0);
}

TEST_F(Box, LinesKeepTheirStateWhenMoved) {
    box.SetChecked(0, true);
    box.SetItemEnabled(2, false);
    box.Exchange(0, 2);
    EXPECT_EQ(box.Text(0), "C");
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 1}));
    EXPECT_FALSE(box.ItemEnabled(0));
    EXPECT_TRUE(box.ItemEnabled(2));
    box.Move(2, 0);
    EXPECT_EQ(box.Text(0), "A");
    EXPECT_TRUE(box.GetChecked(0));
}

TEST_F(Box, CheckBoxModeHasNoCheckedIndexAndBadIndexesThrow) {
    box.SetChecked(1, true);
    EXPECT_EQ(box.CheckedIndex(), -1);
    box.SetCheckedIndex(2);
    EXPECT_FALSE(box.GetChecked(2));
    try {
        box.GetState(3);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Listenindex überschreitet das Maximum (3)");
    }
    box.Delete(1);
    EXPECT_EQ(box.Count(), 2);
    EXPECT_EQ(box.Text(1), "C");
}

TEST_F(Box, GraySelectionShowsTheButtonFaceWithoutFocus) {
    QPalette pal = box.palette();
    pal.setColor(QPalette::Highlight, QColor(200, 0, 0));
    pal.setColor(QPalette::Button, QColor(0, 160, 0));
    box.setPalette(pal);
    box.SetItemIndex(1);
    box.clearFocus();
    auto background = [this] {
        const QRect r = box.visualItemRect(box.item(1));
        return box.viewport()->grab().toImage().pixelColor(r.right() - 2, r.center().y());
    };
    EXPECT_EQ(background(), QColor(200, 0, 0));
    box.SetGraySelection(true);
    EXPECT_EQ(background(), QColor(0, 160, 0));
}

}  // namespace
