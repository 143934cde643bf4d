// The program's own monitors are made before the settings are loaded: their polls follow the
// settings once they are there, and again after every save of the configuration.
#include <gtest/gtest.h>

#include <QDialog>
#include <QToolButton>

#include "dialogs/ModalRun.h"
#include "monitoring/TCAPIRASMonitor.h"
#include "monitoring/TComPortClass.h"
#include "platform/qt/TMyTimer32.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/road/MonitorBinding.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/assembly/StartUp.h"
#include "shell/main/TMain.h"
#include "support/Fakes.h"
#include "support/QtApp.h"
#include "support/ShellFakes.h"
#include "support/TempDirs.h"
#include "support/TestShellOptions.h"

namespace kalmora {
namespace {

// Shared set-up for a program start with scripted dialogs and messages at a fixed time. The clock
// is installed by pointer, so clk has to outlive its use.
class MonitorTimingsTest : public ::testing::Test {
protected:
    MonitorTimingsTest() {
        test::qtApp();
        clk.t = LocalDateTime{2026, 3, 16, 9, 0, 0, 0};
        setClock(&clk);
        dialogs.newUserName = "Anna";
    }
    // This body runs before the members are destroyed, so the global clock pointer is reset while
    // clk still exists. Clearing the answers keeps one left over by a failed assertion from
    // reaching the next test.
    ~MonitorTimingsTest() override {
        ModalAnswers::clear();
        setClock(nullptr);
    }
    test::TempDirs dirs;
    test::FixedClock clk;
    test::ScriptedMessages messages;
    test::ScriptedShellDialogs dialogs;
};

TEST_F(MonitorTimingsTest, ThePollsFollowTheSettingsAtStartAndAfterASave) {
    // As a local, the shell is destroyed before the fixture that holds the messages, dialogs and
    // clock it was given.
    ShellAssembly shell(test::TestShellOptions(messages, dialogs, clk));
    shell.StartUpSteps().currencySymbol = "€";
    messages.expect("Sie haben Kalmora das erste Mal gestartet.");
    ASSERT_TRUE(shell.MainOnCreate());
    shell.CompleteStartUp();
    ASSERT_NE(shell.SystemMonitorSet(), nullptr);
    // These references are kept across both saves, so the checks below read the same monitor
    // objects each time.
    TCAPIRASMonitor& hub = shell.SystemMonitorSet()->Hub();
    TComPortClass& com = shell.SystemMonitorSet()->ComPort();
    TIniEntries& ini = shell.Ini();
    // The dial-up watch: NetworkManager where it answers, else pppd's links (a Linux system has
    // /sys/class/net).
    TRAS* ras = hub.RAS();
    ASSERT_NE(ras, nullptr);
    // Compared with the loaded settings instead of fixed numbers, so the check holds whatever the
    // defaults are.
    EXPECT_EQ(com.Interval(), static_cast<std::uint32_t>(ini.ExtendedCfg.COMCHECKINT));
    EXPECT_EQ(ras->Watch.Timer().GetInterval(), static_cast<std::uint32_t>(ini.ExtendedCfg.RASCHECKINT));

    // The second row lowers both values again: after 2500 and 700 the polls must drop to 500 and
    // 250, so an update that works only once fails.
    const struct {
        int ras, com;
    } saves[] = {{2500, 700}, {500, 250}};
    for (const auto& save : saves) {
        ini.ExtendedCfg.RASCHECKINT = save.ras;
        ini.ExtendedCfg.COMCHECKINT = save.com;
        // Queued before the action is triggered, because the dialog is answered while trigger is
        // still running.
        ModalAnswers::push([](QDialog& d) {
            d.findChild<QToolButton*>("SaveBtn")->click();
            return d.result();
        });
        ASSERT_TRUE(shell.Main().Actions().trigger("ProgrammKonfiguration1"));
        EXPECT_EQ(com.Interval(), static_cast<std::uint32_t>(save.com));
        EXPECT_EQ(ras->Watch.Timer().GetInterval(), static_cast<std::uint32_t>(save.ras));
    }
    EXPECT_TRUE(messages.done());
}

} // namespace
} // namespace kalmora
