// A second start of the built program asks the running one to come forward: the line "RESTORE"
// on its request socket, what a second instance sends. On X11 (run under a virtual X server, see
// tests/CMakeLists.txt) the stacking order shows whether it came above another program's window:
// it does after the start-up with the tray icon switched on, and not while the program starts or
// with the tray icon off.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <csignal>
#include <functional>

#include "ProgramOnX11.h"
#include "platform/qt/LocalRequestServer.h"
#include "settings/TIniEntries.h"
#include "support/QtApp.h"

namespace kalmora::test {
namespace {

class SecondStart : public ProgramOnX11Test {
protected:
    // The program on the virtual X server, in `home`.
    void startOnX11(const ProgramHome& home) {
        run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
        ASSERT_TRUE(run->Started());
    }
    // The program answers "7FFC" with `ready` ("7FFC 0" while it starts).
    bool answersReady(const char* ready) {
        return WaitFor(
            [&] {
                const auto answer = run->Request("7FFC", 2s);
                return !run->Running() || (answer && *answer == ready);
            },
            60s) &&
               run->Running();
    }
};

TEST_F(SecondStart, TheProgramComesForwardOnlyWithTheTrayIconAfterItsStartUp) {
    struct Row {
        const char* what;
        const char* password; // a password: the start-up waits in its log-on window
        bool trayIcon;
        const char* ready; // the program's answer to "7FFC" meanwhile
        bool comes;
    };
    const Row rows[] = {
        {"tray icon on", "", true, "7FFC 1", true},
        {"tray icon off", "", false, "7FFC 1", false},
        {"starting", "geheim", true, "7FFC 0", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ProgramHome home;
        HomeSetup setup;
        setup.password = r.password;
        ASSERT_TRUE(home.Prepare(setup));
        TIniEntries ini;
        ASSERT_TRUE(home.LoadSettings(ini));
        ini.TrayiconVisible = r.trayIcon;
        ASSERT_TRUE(home.SaveSettings(ini));
        startOnX11(home);
        ASSERT_TRUE(answersReady(r.ready)) << output();
        ASSERT_TRUE(WaitFor([&] { return !x.shownWindowsOf(run->Pid()).empty(); }, 30s)) << output();

        // Another program's window lies above; then the second start's request comes.
        const xcb_window_t own = x.showOwnWindow();
        ASSERT_TRUE(x.above(own, x.shownWindowsOf(run->Pid())));
        run->Request(kRestoreRequest, 2s);
        // Two more requests: the restore request was handled before them.
        ASSERT_TRUE(run->Request("7FFC"));
        ASSERT_TRUE(run->Request("7FFC"));
        x.sync();
        if (r.comes) {
            EXPECT_TRUE(WaitFor([&] { return !x.above(own, x.shownWindowsOf(run->Pid())); }, 10s))
                << "the program did not come forward";
        } else {
            EXPECT_TRUE(x.above(own, x.shownWindowsOf(run->Pid()))) << "the program came forward";
        }
        run->Signal(SIGTERM);
        ASSERT_TRUE(run->WaitForExit(10s)) << output();
        run.reset();
    }
}

} // namespace
} // namespace kalmora::test
