// The check list box: radio rules, toggling by click and keys, disabled lines, moving lines, and
// the list's options (drawing styles, sorting, selection modes, columns, whole lines, tab stops).
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <stdexcept>
#include <vector>

#include "components/TMyCheckListBox.h"
#include "support/QtApp.h"

using namespace kalmora;

namespace {

struct Box : ::testing::Test {
    // Has to stay above `box`, because members are built in declaration order and the list is a
    // widget that needs the application.
    bool appReady = (test::qtApp(), true);
    TMyCheckListBox box;
    std::vector<int> changes;
    int clicks = 0;

    void SetUp() override {
        for (const char* t : {"A", "B", "C"}) box.Add(t);
        // `changes` collects the line numbers OnStateChange reports and `clicks` counts
        // OnClickCheck. The two are kept apart because a click can raise the second without the
        // first.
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
    // Clicks the middle of the whole line, not the check. Left to right this toggles as well,
    // since a press counts anywhere on the line.
    void click(int row) {
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {},
                          box.visualItemRect(box.item(row)).center());
    }
};

TEST_F(Box, RadioModeChecksExactlyOneLine) {
    box.SetCheckKind(ckRadioButtons);
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(box.CheckedIndex(), 0);
    // Drops whatever the switch of kind reported, so that the checks below see the effect of
    // SetCheckedIndex alone.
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
    // OnClickCheck answers the click itself, so it fires even though the state of the line stays
    // as it was.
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
    // Starting from unchecked (0), the clicks lead to grayed (2), checked (1), unchecked (0) and
    // grayed again.
    EXPECT_EQ(seen, (std::vector<int>{2, 1, 0, 2}));
    EXPECT_EQ(clicks, 4);
}

TEST_F(Box, KeysToggleAndSetAllEnabledLines) {
    box.SetItemEnabled(1, false);
    box.setFocus();
    box.SetItemIndex(0);
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 0}));
    // Space has already raised OnClickCheck, so the counter starts afresh for the plus key.
    clicks = 0;
    QTest::keyClick(&box, Qt::Key_Plus);
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 1}));  // the disabled line stays
    // Setting several lines by one key counts as one click, not as one per line.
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
    // Has no effect with check boxes, where several lines may be checked and CheckedIndex reads -1
    // even with one checked.
    box.SetCheckedIndex(2);
    EXPECT_FALSE(box.GetChecked(2));
    try {
        // Three lines have the indexes 0 to 2, so 3 is the first one out of range. FAIL() is
        // reached when nothing is thrown.
        box.GetState(3);
        FAIL();
    } catch (const std::out_of_range& e) {
        // Compares the message byte for byte, so a changed wording or source encoding makes this
        // fail.
        EXPECT_STREQ(e.what(), "Listenindex überschreitet das Maximum (3)");
    }
    box.Delete(1);
    EXPECT_EQ(box.Count(), 2);
    EXPECT_EQ(box.Text(1), "C");
}

TEST_F(Box, GraySelectionShowsTheButtonFaceWithoutFocus) {
    // Highlight and button face get two strong, different colours, so the sampled pixel tells
    // which of them filled the line.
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


// Switching sorting on puts the lines in order, each keeping its state and enabled flag (in
// radio mode the checked line too); new lines then go to their place. Switched off, the order
// stays and new lines go to the end.
TEST_F(Box, SortingMovesLinesWithTheirStatesAndEnabledFlags) {
    struct Line {
        const char* text;
        int state;
        bool enabled;
    };
    struct Case {
        TCheckKind kind;
        std::vector<Line> lines;  // as added
        // The expected order takes no account of upper and lower case: alpha, Beta, mitte, Zeta.
        // By character codes the capitals B and Z would come before the small letters.
        std::vector<Line> sorted;
    } cases[] = {
        {ckCheckBoxes,
         {{"mitte", 1, true}, {"Zeta", 2, false}, {"alpha", 0, false}, {"Beta", 1, true}},
         {{"alpha", 0, false}, {"Beta", 1, true}, {"mitte", 1, true}, {"Zeta", 2, false}}},
        {ckRadioButtons,
         {{"c", 0, true}, {"b", 1, false}, {"a", 0, true}},
         {{"a", 0, true}, {"b", 1, false}, {"c", 0, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A list of its own for each case, so that the kind, the sorting and the lines of one case
        // do not carry over into the next.
        TMyCheckListBox list;
        list.SetAllowGrayed(true);
        for (const Line& l : c.lines) {
            list.Add(QString::fromUtf8(l.text));
            list.SetState(list.Count() - 1, static_cast<TCheckBoxState>(l.state));
            list.SetItemEnabled(list.Count() - 1, l.enabled);
        }
        list.SetCheckKind(c.kind);
        list.SetSorted(true);
        EXPECT_TRUE(list.Sorted());
        ASSERT_EQ(list.Count(), static_cast<int>(c.sorted.size()));
        for (int i = 0; i < list.Count(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list.Text(i), QString::fromUtf8(c.sorted[i].text));
            EXPECT_EQ(list.GetState(i), c.sorted[i].state);
            EXPECT_EQ(list.ItemEnabled(i), c.sorted[i].enabled);
        }
        if (c.kind == ckRadioButtons) {
            EXPECT_EQ(list.CheckedIndex(), 1);
        }
        list.Add(QStringLiteral("bz"));
        EXPECT_EQ(list.Text(2), QStringLiteral("bz"));
        list.SetSorted(false);
        list.Add(QStringLiteral("aaa"));
        EXPECT_EQ(list.Text(2), QStringLiteral("bz"));
        EXPECT_EQ(list.Text(list.Count() - 1), QStringLiteral("aaa"));
    }
}

// One line, several by toggling clicks, or several by Shift and Ctrl: what two clicks select.
TEST_F(Box, SelectionFollowsMultiSelectAndExtendedSelect) {
    // The two options and the modifier of the second click, then the selection mode Qt must be in
    // and the lines expected to be selected. ExtendedSelect counts only together with MultiSelect:
    // in the first case it is on, yet Ctrl still leaves a single line selected.
    struct Case {
        bool multi, extended;
        Qt::KeyboardModifiers second;
        QAbstractItemView::SelectionMode mode;
        std::vector<bool> selected;
    } cases[] = {
        {false, true, Qt::ControlModifier, QAbstractItemView::SingleSelection, {false, false, true}},
        {false, false, {}, QAbstractItemView::SingleSelection, {false, false, true}},
        {true, false, {}, QAbstractItemView::MultiSelection, {true, false, true}},
        {true, true, {}, QAbstractItemView::ExtendedSelection, {false, false, true}},
        {true, true, Qt::ControlModifier, QAbstractItemView::ExtendedSelection, {true, false, true}},
        {true, true, Qt::ShiftModifier, QAbstractItemView::ExtendedSelection, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "MultiSelect " << c.multi << ", ExtendedSelect " << c.extended
                                        << ", modifiers " << c.second.toInt());
        // Starts the case without the selection the case before it left, which a toggling click
        // would otherwise build on.
        box.clearSelection();
        box.SetMultiSelect(c.multi);
        box.SetExtendedSelect(c.extended);
        EXPECT_EQ(box.selectionMode(), c.mode);
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, box.visualItemRect(box.item(0)).center());
        QTest::mouseClick(box.viewport(), Qt::LeftButton, c.second, box.visualItemRect(box.item(2)).center());
        std::vector<bool> selected;
        for (int i = 0; i < box.Count(); ++i) selected.push_back(box.Selected(i));
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(box.SelCount(), static_cast<int>(std::count(selected.begin(), selected.end(), true)));
    }
    // With several lines selectable, SetSelected works on the line alone.
    box.SetMultiSelect(true);
    box.clearSelection();
    box.SetSelected(0, true);
    box.SetSelected(1, true);
    box.SetSelected(0, false);
    EXPECT_EQ(box.SelCount(), 1);
    EXPECT_TRUE(box.Selected(1));
}

// Which style lets OnDrawItem draw a line's text area, and what it is given: the line without
// its check area, the selected line's colours and state.
TEST_F(Box, OwnerDrawStylesHandTheTextAreaToOnDrawItem) {
    // What the handler was given in one call. The pen and brush colours are copied because the
    // painter is not available after the drawing.
    struct Call {
        int index;
        QRect rect;
        TOwnerDrawState state;
        QColor pen, brush;
    };
    std::vector<Call> calls;
    // Differs from the palette colours set below, so a pixel of this colour can be put down to the
    // handler.
    const QColor drawn(0, 170, 0);
    QPalette pal = box.palette();
    pal.setColor(QPalette::Highlight, QColor(200, 0, 0));
    pal.setColor(QPalette::HighlightedText, QColor(1, 2, 3));
    pal.setColor(QPalette::Base, QColor(255, 255, 255));
    box.setPalette(pal);
    box.SetItemIndex(1);
    box.SetItemEnabled(2, false);
    // `byEvent` is true where an owner-draw or virtual style meets a handler. The standard style
    // ignores the handler, and the other styles without one fall back to the list's own drawing.
    struct Case {
        TListBoxStyle style;
        bool handler, byEvent;
    } cases[] = {
        {lbStandard, true, false},         {lbOwnerDrawFixed, true, true},  {lbOwnerDrawVariable, true, true},
        {lbVirtual, true, true},           {lbVirtualOwnerDraw, true, true}, {lbOwnerDrawFixed, false, false},
        {lbVirtualOwnerDraw, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << ", handler " << c.handler);
        box.SetStyle(c.style);
        box.SetOnDrawItem(c.handler ? TDrawItemEvent([&](TMyCheckListBox& control, QPainter& canvas, int index,
                                                        const QRect& r, TOwnerDrawState state) {
            EXPECT_EQ(&control, &box);
            calls.push_back({index, r, state, canvas.pen().color(), canvas.brush().color()});
            canvas.fillRect(r, drawn);
        })
                                    : TDrawItemEvent());
        // Setting the style or the handler may already have led to drawing, so the calls are
        // dropped before the one picture that counts.
        calls.clear();
        // `grab()` draws the viewport at once, so the handler has run for the visible lines when
        // it returns.
        const QImage shot = box.viewport()->grab().toImage();
        const QRect line = box.visualItemRect(box.item(0));
        const QPoint text(line.right() - 3, line.center().y());
        EXPECT_EQ(shot.pixelColor(text) == drawn, c.byEvent);
        ASSERT_EQ(calls.size(), c.byEvent ? 3u : 0u);
        if (!c.byEvent) continue;
        const int area = box.CheckAreaWidth();
        // The handler's rectangle is the line with its left edge moved right by the check area, so
        // filling it does not paint over the check.
        EXPECT_EQ(calls[0].rect, line.adjusted(area, 0, 0, 0));
        EXPECT_EQ(calls[0].state, 0u);
        EXPECT_EQ(calls[0].brush, QColor(255, 255, 255));
        // Tests the one bit, as the selected line may carry further flags, whereas the plain line
        // and the disabled one are compared with their full value.
        EXPECT_TRUE(calls[1].state & odSelected);
        EXPECT_EQ(calls[1].pen, QColor(1, 2, 3));
        EXPECT_EQ(calls[1].brush, QColor(200, 0, 0));
        EXPECT_EQ(calls[2].state, static_cast<TOwnerDrawState>(odDisabled));
    }
}

// Line heights by style: the font and the check set them for the standard style and for a
// fixed owner-draw list that draws nothing itself (then at least ItemHeight); the other styles
// take ItemHeight, and only lbOwnerDrawVariable asks OnMeasureItem line by line.
TEST_F(Box, LineHeightsFollowTheStyleAndOnMeasureItem) {
    // The larger of the font's height and the check's height plus 4. With a font 15 high and a
    // check of 13 the line is 17 high.
    const int natural = std::max(box.fontMetrics().height(),
                                 box.style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, &box) + 4);
    box.SetOnMeasureItem([](TMyCheckListBox&, int index, int& height) {
        if (index == 1) height = 3 * height;
    });
    box.SetItemHeight(0);   // refused
    box.SetItemHeight(-4);  // refused
    EXPECT_EQ(box.ItemHeight(), natural);
    // Seven more than the natural height, so that the expected heights tell the stored value from
    // the one made by font and check.
    box.SetItemHeight(natural + 7);
    const int stored = natural + 7;
    struct Case {
        TListBoxStyle style;
        bool drawEvent;
        // The measuring handler stays set in all cases, so a single 3 * stored in the table shows
        // that the other styles do not ask it. The fixed style without a draw event gives the
        // larger of natural and stored, here the stored one.
        std::vector<int> heights;
    } cases[] = {
        {lbStandard, false, {natural, natural, natural}},
        {lbStandard, true, {natural, natural, natural}},
        {lbOwnerDrawFixed, false, {stored, stored, stored}},
        {lbOwnerDrawFixed, true, {stored, stored, stored}},
        {lbVirtual, true, {stored, stored, stored}},
        {lbOwnerDrawVariable, true, {stored, 3 * stored, stored}},
        {lbVirtualOwnerDraw, true, {stored, stored, stored}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << ", OnDrawItem " << c.drawEvent);
        box.SetStyle(c.style);
        box.SetOnDrawItem(c.drawEvent ? TDrawItemEvent([](TMyCheckListBox&, QPainter&, int, const QRect&,
                                                          TOwnerDrawState) {})
                                      : TDrawItemEvent());
        std::vector<int> heights;
        for (int i = 0; i < box.Count(); ++i) heights.push_back(box.visualItemRect(box.item(i)).height());
        EXPECT_EQ(heights, c.heights);
    }
    // A small stored height: a fixed owner-draw list without OnDrawItem still fits the font.
    box.SetItemHeight(2);
    box.SetStyle(lbOwnerDrawFixed);
    box.SetOnDrawItem({});
    EXPECT_EQ(box.visualItemRect(box.item(0)).height(), natural);
}

// The sideways scroll range follows the widest line: its text and the check area, or what
// OnGetItemWidth says when the list is owner-drawn by OnDrawItem; tab stops widen tabbed text.
TEST_F(Box, TheScrollRangeFollowsTheWidestLine) {
    box.Clear();
    box.Add(QStringLiteral("kurz"));
    box.Add(QStringLiteral("a\tb"));
    const QFontMetrics fm = box.fontMetrics();
    const int area = box.CheckAreaWidth();
    // The width of a text is measured with one more "x" behind it, which leaves some room at the
    // end, and the check area is added.
    EXPECT_EQ(box.GetItemWidth(0), fm.horizontalAdvance(QStringLiteral("kurzx")) + area);

    box.SetTabWidth(-3);
    EXPECT_EQ(box.TabWidth(), 0);
    box.SetTabWidth(60);  // a stop every 15 "W"s
    const int stop = static_cast<int>(std::lround(fm.horizontalAdvance(QLatin1Char('W')) * 15.0));
    EXPECT_GE(box.GetItemWidth(1), stop + fm.horizontalAdvance(QStringLiteral("bx")) + area);
    EXPECT_LT(box.GetItemWidth(1), stop + fm.horizontalAdvance(QStringLiteral("bx")) + area + 3);

    box.resize(120, 120);
    // Qt puts off the layout of an item view, so it is forced here; otherwise the scroll bar could
    // still show the range of the settings before.
    const auto range = [this] {
        box.doItemsLayout();
        return box.horizontalScrollBar()->maximum();
    };
    EXPECT_GT(range(), 0);
    // Without the wide stops both short texts fit into 120 pixels again and nothing is left to
    // scroll.
    box.SetTabWidth(0);
    EXPECT_EQ(range(), 0);

    const auto wide = [](TMyCheckListBox&, int index, int& width) { width = index == 1 ? 900 : 10; };
    struct Case {
        TListBoxStyle style;
        bool drawEvent, widthEvent;
        // The event counts when the style is owner-drawn or virtual and OnDrawItem is set too. The
        // last three cases each lack one of these conditions or the event itself.
        int widest;  // 0: the text's
    } cases[] = {
        {lbOwnerDrawFixed, true, true, 900},  {lbOwnerDrawVariable, true, true, 900}, {lbVirtual, true, true, 900},
        {lbStandard, true, true, 0},          {lbOwnerDrawFixed, false, true, 0},     {lbOwnerDrawFixed, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << ", OnDrawItem " << c.drawEvent
                                        << ", OnGetItemWidth " << c.widthEvent);
        box.SetStyle(c.style);
        box.SetOnDrawItem(c.drawEvent ? TDrawItemEvent([](TMyCheckListBox&, QPainter&, int, const QRect&,
                                                          TOwnerDrawState) {})
                                      : TDrawItemEvent());
        box.SetOnGetItemWidth(c.widthEvent ? TGetItemWidthEvent(wide) : TGetItemWidthEvent());
        EXPECT_EQ(box.GetItemWidth(1), (c.widest ? c.widest : fm.horizontalAdvance(QStringLiteral("a\tbx"))) + area);
        EXPECT_EQ(range() > 0, c.widest > 0);
    }
    // Without AutoScroll the list does not scroll sideways.
    box.SetStyle(lbOwnerDrawFixed);
    box.SetOnDrawItem([](TMyCheckListBox&, QPainter&, int, const QRect&, TOwnerDrawState) {});
    box.SetOnGetItemWidth(wide);
    // Moves the list sideways first, so that the 0 read below proves that switching AutoScroll off
    // brings it back to the left edge.
    box.horizontalScrollBar()->setValue(40);
    box.SetAutoScroll(false);
    EXPECT_FALSE(box.AutoScroll());
    EXPECT_EQ(box.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(box.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Columns: lines flow down into columns of (width + Columns - 3) / Columns pixels; AutoScroll
// reads true only without columns, and negative counts mean none.
TEST_F(Box, ColumnsLetTheLinesFlowSideways) {
    box.Clear();
    for (int i = 0; i < 30; ++i) box.Add(QStringLiteral("Zeile %1").arg(i));
    box.resize(203, 100);
    EXPECT_TRUE(box.AutoScroll());
    struct Case {
        int set, columns, width;
        bool autoScroll;
    } cases[] = {{2, 2, 101, false}, {3, 3, 67, false}, {-1, 0, 0, true}, {0, 0, 0, true}, {4, 4, 51, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        box.SetColumns(c.set);
        EXPECT_EQ(box.Columns(), c.columns);
        EXPECT_EQ(box.ColumnWidth(), c.width);
        EXPECT_EQ(box.AutoScroll(), c.autoScroll);
        const QRect first = box.visualItemRect(box.item(0));
        // Counts the lines that share the left edge of the first one, which is the length of the
        // first column. The line at that index is then the top of the second column, or does not
        // exist if all lines stand in one.
        int perColumn = 1;
        while (perColumn < box.Count() && box.visualItemRect(box.item(perColumn)).left() == first.left()) ++perColumn;
        if (c.columns > 0) {
            // Ends the test if no second column exists, because `item()` gives a null pointer for
            // an index past the end.
            ASSERT_LT(perColumn, box.Count());
            const QRect next = box.visualItemRect(box.item(perColumn));
            EXPECT_EQ(first.width(), c.width);
            EXPECT_EQ(next.top(), first.top());
            EXPECT_EQ(next.left(), first.left() + c.width);
        } else {
            EXPECT_EQ(perColumn, box.Count());
        }
    }
    // The column width follows the list's width.
    box.SetColumns(2);
    // (303 + 2 - 3) / 2 = 151, so the width is worked out anew on resizing and not kept from
    // SetColumns.
    box.resize(303, 100);
    EXPECT_EQ(box.ColumnWidth(), 151);
    EXPECT_EQ(box.visualItemRect(box.item(0)).width(), 151);
}

// With IntegralHeight the list keeps to whole lines, at least one; without it any height.
TEST_F(Box, IntegralHeightKeepsWholeLines) {
    const int line = box.ItemHeight();
    // The part of the height that is not viewport, such as the frame. It is added to the whole
    // lines, since `resize` sets the outer height.
    const int around = box.height() - box.viewport()->height();
    // With 17 pixels a line and 2 around, a request for 2 + 51 + 8 = 61 becomes 53, three whole
    // lines. A request for 4 has no room for a line and is raised to 19.
    struct Case {
        bool on;
        int asked, got;
    } cases[] = {
        {true, around + 3 * line + line / 2, around + 3 * line},
        {true, around + 5 * line, around + 5 * line},
        {true, around + 2, around + line},
        {false, around + 3 * line + line / 2, around + 3 * line + line / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.on << " " << c.asked);
        box.SetIntegralHeight(c.on);
        box.resize(150, c.asked);
        EXPECT_EQ(box.height(), c.got);
    }
    // Switching it on fits the present height.
    box.resize(150, around + 2 * line + 3);
    box.SetIntegralHeight(true);
    EXPECT_EQ(box.height(), around + 2 * line);
}

// Another check list box's lines come with their states and enabled flags; a plain list of texts
// comes as new lines.
TEST_F(Box, SetItemsCopiesLinesWithTheirStatesAndEnabledFlags) {
    box.SetAllowGrayed(true);
    box.SetState(0, cbChecked);
    box.SetState(1, cbGrayed);
    box.SetItemEnabled(1, false);
    TMyCheckListBox copy;
    // This line must be gone after SetItems, which replaces the contents and does not add to them.
    copy.Add("old");
    copy.SetItems(box);
    ASSERT_EQ(copy.Items(), (QStringList{"A", "B", "C"}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copy.GetState(i), box.GetState(i));
        EXPECT_EQ(copy.ItemEnabled(i), box.ItemEnabled(i));
    }
    copy.SetItems(QStringList{"X", "Y"});
    ASSERT_EQ(copy.Items(), (QStringList{"X", "Y"}));
    EXPECT_EQ(copy.GetState(0), cbUnchecked);
    EXPECT_TRUE(copy.ItemEnabled(0));
}

// The line at a point of the client area, the rectangle of a line and of the place after the last
// one, and the first line shown.
TEST_F(Box, PlacesOfTheLines) {
    const QRect first = box.visualItemRect(box.item(0)), last = box.visualItemRect(box.item(2));
    // One line height under the middle of the last line: inside the list but on no line.
    const QPoint below = last.center() + QPoint(0, last.height());
    struct Case {
        QPoint at;
        // Decides what the free place under the lines gives: -1 if the line must exist, otherwise
        // the number of lines, here 3. The last two points lie outside the viewport and give -1
        // even with false.
        bool existing;
        int line;
    } cases[] = {
        {first.center(), true, 0},
        {last.center(), false, 2},
        {below, true, -1},
        {below, false, 3},
        {QPoint(-1, first.center().y()), false, -1},
        {QPoint(first.center().x(), box.viewport()->height()), false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y() << " " << c.existing);
        EXPECT_EQ(box.ItemAtPos(c.at, c.existing), c.line);
    }
    EXPECT_EQ(box.ItemRect(0), first);
    // The index equal to the number of lines is still valid and names the place where the next
    // line would go. Beyond it, and below 0, the rectangle is empty.
    EXPECT_EQ(box.ItemRect(3), last.translated(0, last.height()));
    EXPECT_TRUE(box.ItemRect(4).isEmpty());
    EXPECT_TRUE(box.ItemRect(-1).isEmpty());

    for (int i = 0; i < 30; ++i) box.Add(QString::number(i));
    EXPECT_EQ(box.TopIndex(), 0);
    box.SetTopIndex(10);
    EXPECT_EQ(box.TopIndex(), 10);
    EXPECT_EQ(box.ItemAtPos(QPoint(5, 1), true), 10);
}

// Between BeginUpdate and the last EndUpdate the lines are not drawn.
TEST_F(Box, UpdatesWaitForTheLastEnd) {
    // The calls nest: two begins need two ends, and the first end leaves the drawing switched off.
    box.BeginUpdate();
    box.BeginUpdate();
    box.Add("D");
    EXPECT_FALSE(box.viewport()->updatesEnabled());
    box.EndUpdate();
    EXPECT_FALSE(box.viewport()->updatesEnabled());
    box.EndUpdate();
    EXPECT_TRUE(box.viewport()->updatesEnabled());
    // The count must not fall below zero here, or the next BeginUpdate would start from a wrong
    // level.
    box.EndUpdate(); // one too many changes nothing
    EXPECT_TRUE(box.viewport()->updatesEnabled());
}

// bsSingle: a sunken frame with Ctl3D, a plain one-pixel line without; bsNone: no frame, the lines
// take the whole control.
TEST_F(Box, BorderStyleAndCtl3D) {
    EXPECT_EQ(box.BorderStyle(), bsSingle);
    EXPECT_TRUE(box.Ctl3D());
    // Ctl3D makes a difference for bsSingle only; both bsNone rows expect the same frame.
    struct Case {
        TBorderStyle style;
        bool ctl3D;
        QFrame::Shape shape;
        QFrame::Shadow shadow;
    } cases[] = {
        {bsSingle, true, QFrame::StyledPanel, QFrame::Sunken},
        {bsSingle, false, QFrame::Box, QFrame::Plain},
        {bsNone, true, QFrame::NoFrame, QFrame::Plain},
        {bsNone, false, QFrame::NoFrame, QFrame::Plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.style << " " << c.ctl3D);
        box.SetBorderStyle(c.style);
        box.SetCtl3D(c.ctl3D);
        EXPECT_EQ(box.frameShape(), c.shape);
        // Without a frame the shadow cannot be seen, so it is not compared for bsNone.
        if (c.shape != QFrame::NoFrame) {
            EXPECT_EQ(box.frameShadow(), c.shadow);
        }
        EXPECT_EQ(box.frameWidth() > 0, c.style == bsSingle);
        if (c.style == bsSingle && !c.ctl3D) {
            EXPECT_EQ(box.frameWidth(), 1);
        }
    }
}

// A press on a line toggles it wherever it lands; right to left only on the check.
TEST_F(Box, RightToLeftOnlyTheCheckToggles) {
    struct Case {
        Qt::LayoutDirection direction;
        bool onCheck;
        int state;
    } cases[] = {
        {Qt::LeftToRight, true, cbChecked},
        {Qt::LeftToRight, false, cbChecked},
        {Qt::RightToLeft, true, cbChecked},
        {Qt::RightToLeft, false, cbUnchecked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.direction == Qt::RightToLeft ? "rtl" : "ltr") << " " << c.onCheck);
        box.setLayoutDirection(c.direction);
        // Each case starts unchecked, so the state afterwards tells directly whether the click
        // toggled.
        box.SetState(1, cbUnchecked);
        const QRect r = box.visualItemRect(box.item(1));
        const int check = box.CheckAreaWidth();
        // The check is on the left from left to right and on the right from right to left. For a
        // click on the check this gives the left end in the first direction and the right end in
        // the second.
        const bool atLeft = (c.direction == Qt::LeftToRight) == c.onCheck;
        const QPoint at(atLeft ? r.left() + check / 2 : r.right() - check / 2, r.center().y());
        // Far from the check's edge: the middle of the text, or of the check.
        const QPoint text(c.direction == Qt::LeftToRight ? r.left() + check + (r.width() - check) / 2
                                                         : r.left() + (r.width() - check) / 2,
                          r.center().y());
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, c.onCheck ? at : text);
        EXPECT_EQ(box.GetState(1), c.state);
    }
}

}  // namespace
