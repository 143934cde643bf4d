// The built program's month grid on a virtual X server, driven as a user drives it: the mouse
// clicks a column header, then "Entfernen" comes from the menu or the Delete key, and whatever
// question follows is answered "Ja". The period file keeps every record: a header click sorts
// and marks nothing. (Run by the ctest entry program_x11_month_grid; elsewhere skipped.)
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "ProgramRun.h"
#include "MarkedColumn.h"
#include "X11Display.h"
#include "settings/TIniEntries.h"
#include "support/QtApp.h"

namespace kalmora::test {
namespace {

class MonthGridOnX11;
struct EntfernenWay {
    const char* name;
    bool focusGridFirst; // a click into the grid's free area before the header click
    // The user's way to "Entfernen" after the header click.
    std::function<void(MonthGridOnX11&)> entfernen;
};

void PrintTo(const EntfernenWay& c, std::ostream* os) { *os << c.name; }

class MonthGridOnX11 : public ::testing::TestWithParam<EntfernenWay> {
protected:
    void SetUp() override {
        if (!RunningOnX11(x)) GTEST_SKIP() << "not running on X11";
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
    }
    void TearDown() override {
        if (run && run->Running()) {
            run->Request("7FFD 32");
            run->WaitForExit(10s);
        }
    }
    std::string output() { return run ? run->Output().toStdString() : std::string(); }
    // The live records of today's billing period, by number.
    std::set<std::int32_t> liveNumbers() const {
        std::set<std::int32_t> out;
        for (const auto& r : home.Records(home.Setup.user, TodayText()))
            if (Conn(r).IsLive()) out.insert(Conn(r).Serial());
        return out;
    }
    // The program's windows other than the main window: its menus (`popups`) or the others.
    std::vector<xcb_window_t> windows(bool popups) {
        std::vector<xcb_window_t> out;
        for (xcb_window_t w : x.shownWindowsOf(run->Pid()))
            if (w != mainWindow && x.isPopup(w) == popups) out.push_back(w);
        return out;
    }
    std::vector<xcb_window_t> dialogs() { return windows(false); }

public:
    // "Entfernen" from the menu bar by keys. B opens "Überwachung" first (both it and
    // "Bearbeiten" carry it); Right goes on to "Bearbeiten" and then into its first item
    // "Verbindungseintrag", whose third item is "Entfernen...". Each key waits for the menu it opens.
    void entfernenFromTheMenu() {
        auto menuPlace = [&] {
            const auto menus = windows(true);
            return menus.size() == 1 ? x.screenPlace(menus.front()) : std::nullopt;
        };
        ASSERT_TRUE(x.type('b', {kKeyAltL}));
        std::optional<std::pair<int, int>> first;
        ASSERT_TRUE(WaitFor([&] { return (first = menuPlace()).has_value(); }, 30s)) << "no menu opened";
        ASSERT_TRUE(x.type(kKeyRight));
        ASSERT_TRUE(WaitFor(
            [&] {
                const auto now = menuPlace();
                return now && now->first > first->first;
            },
            30s))
            << "the next menu did not open";
        ASSERT_TRUE(x.type(kKeyRight));
        ASSERT_TRUE(WaitFor([&] { return windows(true).size() == 2; }, 30s)) << "the submenu did not open";
        ASSERT_TRUE(x.type(kKeyDown));
        ASSERT_TRUE(x.type(kKeyDown));
        ASSERT_TRUE(x.type(kKeyReturn));
    }
    // The Delete key, to whatever has the keyboard.
    void deleteKey() { ASSERT_TRUE(x.type(kKeyDelete)); }

protected:
    XDisplay x;
    ProgramBuses& buses = ProgramBuses::Shared();
    ProgramHome home;
    std::unique_ptr<ProgramRun> run;
    xcb_window_t mainWindow = 0;
};

TEST_P(MonthGridOnX11, AHeaderClickThenEntfernenAndJaKeepsEveryRecord) {
    const EntfernenWay& c = GetParam();
    ASSERT_TRUE(home.Prepare({}));
    {
        TIniEntries ini;
        ASSERT_TRUE(home.LoadSettings(ini));
        ASSERT_TRUE(MarkTheChargeColumn(ini)) << "the layout shows no charge column";
        // A header click other than the date's switches the menu's sort by date off, and the
        // program keeps that in its settings: the sign that the click reached the grid.
        ini.SortConnectListAscending = true;
        ASSERT_TRUE(home.SaveSettings(ini));
    }
    // Three connections of today, whose charges sort them as 2, 3, 1.
    ASSERT_TRUE(home.StoreEntries(TodaysEntries(home.Setup.user, {0.30, 0.10, 0.20})));
    ASSERT_EQ(liveNumbers(), (std::set<std::int32_t>{1, 2, 3}));

    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();

    std::vector<xcb_window_t> shown;
    ASSERT_TRUE(WaitFor([&] { return !(shown = x.shownWindowsOf(run->Pid())).empty(); }, 30s)) << output();
    ASSERT_EQ(shown.size(), 1u);
    mainWindow = shown.front();
    // The grid shows the three rows: their charge cells appear on the screen.
    const std::optional<ColumnArea> cells = SteadyMarkedColumn(x, mainWindow, 30s);
    ASSERT_TRUE(cells) << "the charge column is not on the screen";
    const auto place = x.screenPlace(mainWindow);
    ASSERT_TRUE(place);
    const int centre = place->first + (cells->left + cells->right) / 2;

    if (c.focusGridFirst) x.click(centre, place->second + cells->bottom + 20); // below the last row
    // The header lies right above the first row.
    x.click(centre, place->second + cells->top - 6);
    // The click made the window the active one: the keys go there.
    ASSERT_TRUE(WaitFor([&] { return x.inputFocus() == mainWindow; }, 30s)) << "the window did not take the keyboard";
    c.entfernen(*this);
    if (HasFatalFailure()) return;

    // A question or a message follows: "Ja" where there is a question, OK otherwise.
    xcb_window_t dialog = 0;
    std::string title;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (xcb_window_t w : dialogs())
                if (!(title = x.title(w)).empty()) {
                    dialog = w;
                    return true;
                }
            return false;
        },
        30s))
        << "Entfernen brought no window";
    ASSERT_TRUE(WaitFor([&] { return x.inputFocus() == dialog; }, 30s)) << "the keyboard is not at \"" << title << "\"";
    if (title == "Bestätigung")
        ASSERT_TRUE(x.type('j'));
    else
        ASSERT_TRUE(x.type(kKeyReturn));
    ASSERT_TRUE(WaitFor([&] { return dialogs().empty(); }, 30s)) << title;
    // Whatever the answer started is done once the program answers again.
    ASSERT_TRUE(run->Request("7FFC").has_value()) << output();

    EXPECT_EQ(liveNumbers(), (std::set<std::int32_t>{1, 2, 3})) << "asked in \"" << title << "\"";
    EXPECT_EQ(title, "Fehler"); // nothing was marked: the program says so
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(10s)) << output();
    TIniEntries after;
    ASSERT_TRUE(home.LoadSettings(after));
    EXPECT_FALSE(after.SortConnectListAscending) << "the header click did not reach the grid";
}

// "Entfernen" from the menu bar, or the Delete key in the grid that the user clicked into before.
const EntfernenWay kWays[] = {
    {"menu", false, [](MonthGridOnX11& t) { t.entfernenFromTheMenu(); }},
    {"DeleteKey", true, [](MonthGridOnX11& t) { t.deleteKey(); }},
};

INSTANTIATE_TEST_SUITE_P(Ways, MonthGridOnX11, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<EntfernenWay>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kalmora::test
