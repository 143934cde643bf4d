#pragma once
// A test of the built program on a virtual X server (the ctest entries of tests/CMakeLists.txt
// run it under xvfb-run): skipped elsewhere, failed when the run asks for X11. A program still
// running after the test is ended with SIGTERM.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <csignal>
#include <memory>
#include <string>

#include "ProgramRun.h"
#include "X11Display.h"
#include "support/QtApp.h"

namespace kalmora::test {

class ProgramOnX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            if (qEnvironmentVariableIsSet("KALMORA_REQUIRE_X11")) FAIL() << "not running on X11";
            GTEST_SKIP() << "not running on X11";
        }
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
        ASSERT_TRUE(x.ok());
    }
    void TearDown() override {
        if (run && run->Running()) {
            run->Signal(SIGTERM);
            EXPECT_TRUE(run->WaitForExit(10s)) << output();
        }
    }
    // The program's main window: its one shown window, once it is there (0 after 30 s).
    xcb_window_t WaitForMainWindow() {
        xcb_window_t main = 0;
        WaitFor(
            [&] {
                const auto shown = x.shownWindowsOf(run->Pid());
                main = shown.size() == 1 ? shown.front() : 0;
                return main != 0;
            },
            30s);
        return main;
    }
    // The set-up failed or skipped the test: nothing more to prepare.
    bool Stopped() const { return IsSkipped() || HasFatalFailure(); }
    std::string output() { return run ? run->Output().toStdString() : std::string(); }

    ProgramBuses& buses = ProgramBuses::Shared();
    std::unique_ptr<ProgramRun> run;
    XDisplay x;
};

} // namespace kalmora::test
