#pragma once
// The month grid's charge column painted in a colour of its own (the settings' column colour), so
// that a test finds the grid's rows on the screen of a virtual X server.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ProgramWindows.h"
#include "X11Display.h"
#include "settings/TIniEntries.h"

namespace kalmora::test {

// The charge column's cells are painted in this colour (0x00BBGGRR as the settings keep it), so
// that the test finds the column on the screen.
constexpr std::int32_t kMarkerColour = 0xFF00FF;
constexpr std::uint32_t kMarkerPixel = 0xFF00FF; // 0xRRGGBB
constexpr int kChargeColumnType = 9;             // "Gebühr"

// The charge column painted in the marker colour and moved right after the date, in sight however
// wide the window is; false when the layout shows no charge column.
inline bool MarkTheChargeColumn(TIniEntries& ini) {
    auto charge = std::find_if(ini.ListColumns.begin(), ini.ListColumns.end(),
                               [](const TCListColumn& col) { return col.Col == kChargeColumnType; });
    if (charge == ini.ListColumns.end() || charge == ini.ListColumns.begin()) return false;
    charge->BGColor = kMarkerColour;
    std::rotate(ini.ListColumns.begin() + 1, charge, charge + 1);
    return true;
}

// A home prepared with `setup` whose month grid shows its charge column in the marker colour and
// one stored entry of today (01:00:00 to 01:01:00, 0,10 €).
inline ::testing::AssertionResult PrepareHomeWithAMarkedEntry(ProgramHome& home, const HomeSetup& setup = {}) {
    if (!home.Prepare(setup)) return ::testing::AssertionFailure() << "the home was not prepared";
    TIniEntries ini;
    if (!home.LoadSettings(ini)) return ::testing::AssertionFailure() << "the settings do not read";
    if (!MarkTheChargeColumn(ini)) return ::testing::AssertionFailure() << "the layout shows no charge column";
    if (!home.SaveSettings(ini)) return ::testing::AssertionFailure() << "the settings were not saved";
    ConnectionValues entry;
    entry.userName = home.Setup.user;
    entry.date = TodayText();
    entry.start = 3600;
    entry.end = 3660;
    entry.medium = "Modem";
    entry.charge = 0.10;
    entry.bandLabel = "Tag";
    if (!home.StoreEntries({entry})) return ::testing::AssertionFailure() << "the entry was not stored";
    return ::testing::AssertionSuccess();
}

// Today's connections of `user` for the grid to show, one an hour from 01:00, each a minute over
// the modem with its charge from `charges`.
inline std::vector<ConnectionValues> TodaysEntries(const std::string& user, const std::vector<double>& charges) {
    std::vector<ConnectionValues> entries;
    for (std::size_t i = 0; i < charges.size(); ++i) {
        ConnectionValues v;
        v.userName = user;
        v.date = TodayText();
        v.start = 3600 * static_cast<std::int32_t>(i + 1);
        v.end = v.start + 60;
        v.medium = "Modem";
        v.charge = charges[i];
        v.bandLabel = "Tag";
        entries.push_back(v);
    }
    return entries;
}

// Where the charge column's cells lie in the window, found by their colour.
struct ColumnArea {
    int left = 0, right = 0, top = 0, bottom = 0;
};
inline std::optional<ColumnArea> markedColumn(const WindowImage& image) {
    ColumnArea a{image.width, -1, image.height, -1};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y) == kMarkerPixel) {
                a.left = std::min(a.left, x);
                a.right = std::max(a.right, x);
                a.top = std::min(a.top, y);
                a.bottom = std::max(a.bottom, y);
            }
    if (a.right < 0) return std::nullopt;
    return a;
}

// The charge column's cells once the window shows them; nothing when it does not within `deadline`.
inline std::optional<ColumnArea> MarkedColumnShown(XDisplay& x, xcb_window_t window,
                                                   std::chrono::milliseconds deadline) {
    std::optional<ColumnArea> cells;
    WaitFor(
        [&] {
            const auto image = x.image(window);
            cells = image ? markedColumn(*image) : std::nullopt;
            return cells.has_value();
        },
        deadline);
    return cells;
}

// The charge column's cells once the grid shows more than one row of them and they stay where
// they are from one look to the next; nothing when they do not within `deadline`.
inline std::optional<ColumnArea> SteadyMarkedColumn(XDisplay& x, xcb_window_t window,
                                                    std::chrono::milliseconds deadline) {
    std::optional<ColumnArea> cells, before;
    const bool steady = WaitFor(
        [&] {
            before = cells;
            const auto image = x.image(window);
            cells = image ? markedColumn(*image) : std::nullopt;
            return cells && before && cells->bottom - cells->top > 30 && cells->left == before->left &&
                   cells->right == before->right && cells->top == before->top && cells->bottom == before->bottom;
        },
        deadline);
    return steady ? cells : std::nullopt;
}

// The title of the user picker of "Verschieben...".
inline constexpr const char* kPicker = "Verschieben von Verbindungseinträgen";

// The program's main window `main` and the marked entry's charge cells `cells` in it: the entry
// marked with a click, then "Eintrag verschieben..." from its context menu; the user picker's
// window once it is shown (0 after a failure the test has been told of).
inline xcb_window_t OpenThePicker(XDisplay& x, qint64 pid, xcb_window_t main, const ColumnArea& cells) {
    const auto place = x.screenPlace(main);
    if (!place) {
        ADD_FAILURE() << "the main window has no place";
        return 0;
    }
    const int atX = place->first + (cells.left + cells.right) / 2;
    const int atY = place->second + (cells.top + cells.bottom) / 2;
    x.click(atX, atY);
    if (!WaitFor([&] { return x.inputFocus() == main; }, std::chrono::seconds(30))) {
        ADD_FAILURE() << "the window did not take the keyboard";
        return 0;
    }
    const auto menus = [&] {
        std::size_t n = 0;
        for (xcb_window_t w : x.shownWindowsOf(pid)) n += x.isPopup(w) ? 1 : 0;
        return n;
    };
    x.click(atX, atY, 3);
    if (!WaitFor([&] { return menus() == 1; }, std::chrono::seconds(30))) {
        ADD_FAILURE() << "no context menu opened";
        return 0;
    }
    for (int i = 0; i < 4; ++i) x.type(kKeyDown);
    x.type(kKeyReturn);
    xcb_window_t picker = 0;
    WaitFor([&] { return (picker = WindowTitled(x, pid, kPicker)) != 0; }, std::chrono::seconds(30));
    EXPECT_NE(picker, 0u) << "the user picker did not open";
    return picker;
}

// The program's main window `main` and the first row's charge cells `cells` in it: the entry
// marked with a click, then the Delete key; the deletion's question ("Bestätigung") once it has
// the keyboard (0 after a failure the test has been told of).
inline xcb_window_t AskToDeleteTheMarkedEntry(XDisplay& x, qint64 pid, xcb_window_t main, const ColumnArea& cells) {
    const auto place = x.screenPlace(main);
    if (!place) {
        ADD_FAILURE() << "the main window has no place";
        return 0;
    }
    x.click(place->first + (cells.left + cells.right) / 2, place->second + cells.top + 4);
    if (!WaitFor([&] { return x.inputFocus() == main; }, std::chrono::seconds(30))) {
        ADD_FAILURE() << "the window did not take the keyboard";
        return 0;
    }
    x.type(kKeyDelete);
    xcb_window_t question = 0;
    if (!WaitFor([&] { return (question = WindowTitled(x, pid, "Bestätigung", Title::Is, {main})) != 0; },
                 std::chrono::seconds(30))) {
        ADD_FAILURE() << "the Delete key asked nothing; shown:" << ShownTitles(x, pid);
        return 0;
    }
    if (!WaitFor([&] { return x.inputFocus() == question; }, std::chrono::seconds(30))) {
        ADD_FAILURE() << "the keyboard is not at the question";
        return 0;
    }
    return question;
}

} // namespace kalmora::test
