#pragma once
// A test of the program as a user starts it: the shared buses with their fakes reset, a home of
// the test's own prepared as a first start leaves it, and the program started there and through
// its start-up.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ProgramRun.h"

namespace kalmora::test {

class StartedProgramTest : public ::testing::Test {
protected:
    // How the home is prepared; a test that needs another set-up says it here.
    virtual HomeSetup Setup() const { return {}; }

    void SetUp() override {
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
        ASSERT_TRUE(home.Prepare(Setup()));
        run = std::make_unique<ProgramRun>(home, buses);
        ASSERT_TRUE(run->Started());
        ASSERT_TRUE(run->WaitUntilReady()) << output();
    }
    std::string output() { return run ? run->Output().toStdString() : std::string(); }

    ProgramBuses& buses = ProgramBuses::Shared();
    ProgramHome home;
    std::unique_ptr<ProgramRun> run;
};

} // namespace kalmora::test
