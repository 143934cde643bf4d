// The set-up page "Kalmora Einrichtungshilfe" that the built program shows at its start while
// "Diese Einrichtungshilfe bei jedem Programmstart anzeigen." is ticked: each of its links, clicked
// as a user clicks it, opens the configuration windows it names, with a tray area on the desktop
// and without one, on a bare X server and under a window manager (which makes the page the active
// window, as a desktop does). (On a virtual X server: run by the ctest entry
// program_x11_set_up_page, elsewhere skipped; the rows under a window manager need icewm.)
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ProgramOnX11.h"
#include "ProgramWindows.h"
#include "settings/TIniEntries.h"
#include "support/FakeStatusNotifierWatcher.h"

namespace kalmora::test {
namespace {

constexpr const char* kPageTitle = "Kalmora Einrichtungshilfe";
constexpr std::uint32_t kLinkColour = 0x800080;  // the links' purple on the page's white
constexpr std::uint32_t kHoverColour = 0x000080; // the navy of the link under the mouse

struct DesktopRow {
    const char* name;
    bool trayArea;
    bool windowManager;
};
void PrintTo(const DesktopRow& r, std::ostream* os) { *os << r.name; }

class SetUpPageAtStart : public ProgramOnX11Test, public ::testing::WithParamInterface<DesktopRow> {
protected:
    void SetUp() override {
        ProgramOnX11Test::SetUp();
        if (Stopped()) return;
        ASSERT_TRUE(x.hasXTest()) << "the X server has no XTEST";
        if (GetParam().windowManager) {
            const QString icewm = QStandardPaths::findExecutable(QStringLiteral("icewm"));
            if (icewm.isEmpty()) GTEST_SKIP() << "icewm is not installed (package icewm): no window manager to run under";
            ASSERT_TRUE(x.windowManager().empty()) << "a window manager runs on the display already";
            windowManager.start(icewm, {});
            ASSERT_TRUE(windowManager.waitForStarted()) << "icewm did not start";
            ASSERT_TRUE(WaitFor([&] { return !x.windowManager().empty() || windowManager.state() == QProcess::NotRunning; },
                                30s) &&
                        windowManager.state() == QProcess::Running)
                << "icewm did not take the display";
        }
        {
            QMutexLocker lock(&buses.NetworkManager().lock);
            buses.NetworkManager().settings[7] = DialUpProfile(QStringLiteral("DSL"), QStringLiteral("pppoe"));
        }
        if (GetParam().trayArea) {
            ASSERT_TRUE(tray.publish(buses.SessionAddress()));
        }
    }
    void TearDown() override {
        ProgramOnX11Test::TearDown();
        run.reset();
        if (GetParam().trayArea) tray.stop();
        if (windowManager.state() != QProcess::NotRunning) {
            windowManager.terminate();
            EXPECT_TRUE(windowManager.waitForFinished()) << "icewm did not end";
        }
        QMutexLocker lock(&buses.NetworkManager().lock);
        buses.NetworkManager().settings.clear();
    }
    // The program's shown windows (menus and tool tips aside) with their titles.
    std::vector<std::pair<xcb_window_t, std::string>> windows() {
        std::vector<std::pair<xcb_window_t, std::string>> out;
        for (xcb_window_t w : x.shownWindowsOf(run->Pid()))
            if (!x.isPopup(w)) out.emplace_back(w, x.title(w));
        return out;
    }
    std::optional<xcb_window_t> windowTitled(const std::string& title) {
        for (const auto& [w, t] : windows())
            if (t == title) return w;
        return std::nullopt;
    }
    // A shown window other than those in `known`, once there is one.
    std::optional<std::pair<xcb_window_t, std::string>> newWindow(const std::set<xcb_window_t>& known) {
        std::optional<std::pair<xcb_window_t, std::string>> found;
        WaitFor(
            [&] {
                for (const auto& w : windows())
                    if (!known.count(w.first) && !w.second.empty()) found = w;
                return found.has_value() || !run->Running();
            },
            30s);
        return found;
    }
    // The vertical middle of each link on the page, top to bottom, and the left edge of the
    // links' text, as the page's pixels show them.
    struct Links {
        int left = -1;
        std::vector<int> middles;
    };
    Links linksOf(xcb_window_t page) {
        Links out;
        const auto image = x.image(page);
        if (!image) return out;
        // A link's rows of purple pixels lie closer together than the gap between two links
        // (the dots of an "Ü" above its letter included).
        constexpr int kGapBetweenLinks = 5;
        int top = -1, last = -1;
        for (int y = 0; y < image->height; ++y) {
            bool purple = false;
            for (int px = 0; px < image->width; ++px)
                if (image->at(px, y) == kLinkColour) {
                    purple = true;
                    if (out.left < 0 || px < out.left) out.left = px;
                }
            if (!purple) continue;
            if (top >= 0 && y - last >= kGapBetweenLinks) {
                out.middles.push_back((top + last) / 2);
                top = -1;
            }
            if (top < 0) top = y;
            last = y;
        }
        if (top >= 0) out.middles.push_back((top + last) / 2);
        return out;
    }
    // Whether the link whose text is at `middle` of the page shows the look of the link under the
    // mouse (its text navy).
    bool hovered(xcb_window_t page, int middle) {
        const auto image = x.image(page);
        if (!image) return false;
        for (int y = std::max(0, middle - 3); y <= std::min(image->height - 1, middle + 3); ++y)
            for (int px = 0; px < image->width; ++px)
                if (image->at(px, y) == kHoverColour) return true;
        return false;
    }
    VirtualService<FakeStatusNotifierWatcher> tray{kWatcherService, kWatcherPath};
    QProcess windowManager;
};

// Started with the box ticked, the program shows the page; a click on each link opens the
// configuration windows the link names, one after the other (each closed with Escape).
TEST_P(SetUpPageAtStart, EachLinkOpensItsWindows) {
    ProgramHome home;
    ASSERT_TRUE(home.Prepare({}));
    TIniEntries ini;
    ASSERT_TRUE(home.LoadSettings(ini));
    ini.ShowFirstCfgOnStartup = true;
    ini.SHOWSTARTWND = true; // as a user has it: the start window comes first
    ASSERT_TRUE(home.SaveSettings(ini));
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    std::optional<xcb_window_t> page;
    ASSERT_TRUE(WaitFor([&] { return (page = windowTitled(kPageTitle)).has_value(); }, 30s))
        << "the page did not come\n" << output();
    const auto place = x.screenPlace(*page);
    ASSERT_TRUE(place);
    x.point(0, 0); // off the page: no link is highlighted
    Links links;
    ASSERT_TRUE(WaitFor([&] { return (links = linksOf(*page)).middles.size() == 9; }, 10s))
        << "the page shows " << links.middles.size() << " links";

    // The windows of each link, in the order of the links on the page.
    const std::vector<std::vector<std::string>> expected = {
        {"Provider konfigurieren", "Rabatt/Sondertarife", "Programmkonfiguration", "Netzdienste"},
        {"Verbindungsaufbau durch Kalmora", "Bei Erkennung einer DFÜ-Netzwerk/CAPI Verbindung", "Automatische Trennung...",
         "Least Cost Routing"},
        {"Tarifstrukturen"},
        {"Provider konfigurieren"},
        {"Rabatt/Sondertarife"},
        {"Abrechnungsperioden"},
        {"Budgetkonfiguration"},
        {"Programmkonfiguration"},
        {"Netzdienste"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("link " + std::to_string(i + 1));
        std::set<xcb_window_t> before;
        for (const auto& w : windows()) before.insert(w.first);
        // The mouse over the link, which turns navy once the page takes the mouse again: a click
        // while a window of the link before still blocked the page would open nothing. (On a
        // bare X server nothing gives the page the keyboard back, so that is no sign.)
        const int linkX = place->first + links.left + 4, linkY = place->second + links.middles[i];
        x.point(linkX, linkY);
        ASSERT_TRUE(WaitFor([&] { return hovered(*page, links.middles[i]) || !run->Running(); }, 30s))
            << "the link does not answer the mouse";
        x.click(linkX, linkY);
        std::vector<std::string> opened;
        for (std::size_t n = 0; n < expected[i].size(); ++n) {
            const auto window = newWindow(before);
            if (!window) break;
            opened.push_back(window->second);
            x.close(window->first);
            ASSERT_TRUE(WaitFor([&] { return !IsShown(x, run->Pid(), window->first) || !run->Running(); }, 30s))
                << "\"" << window->second << "\" did not close";
        }
        EXPECT_EQ(opened, expected[i]) << output();
        ASSERT_TRUE(run->Running()) << output();
        ASSERT_TRUE(windowTitled(kPageTitle)) << "the page went";
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, SetUpPageAtStart,
                         ::testing::Values(DesktopRow{"WithATrayArea", true, false},
                                           DesktopRow{"WithoutATrayArea", false, false},
                                           DesktopRow{"WithATrayAreaUnderAWindowManager", true, true},
                                           DesktopRow{"WithoutATrayAreaUnderAWindowManager", false, true}),
                         [](const ::testing::TestParamInfo<DesktopRow>& info) { return info.param.name; });

} // namespace
} // namespace kalmora::test
