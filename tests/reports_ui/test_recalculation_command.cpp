// The main window's recalculation command: the recalculation window asks for the billing month
// with the period prompt, runs, and monitoring and the clock check come back afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "dialogs/TReCalculateDlg.h"
#include "engine/TCalcFileIO.h"
#include "engine/test_fileio_fixture.h"
#include "reports/ui/TStatistikOptionsDlg.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

// Drives the recalculation command as a user would and checks what it leaves behind. The command
// blocks in modal windows, so a zero-interval timer running inside their event loops finds the
// active one, answers the prompt and records the order of events. The fixture swaps its io for an
// engine with a logged-on user, built from the same ini and services, and drops that engine before
// the base cleans up.
class RecalculationCommandTest : public test::FileIOTest {
protected:
    void SetUp() override {
        test::qtApp();
        FileIOTest::SetUp();
        io.reset();
        writeUsers({"Anna"});
        engine = std::make_unique<TCalcFileIO>(ini, services);
        engine->LoggedOnUser = [] { return std::string("Anna"); };
    }
    void TearDown() override {
        engine.reset();
        FileIOTest::TearDown();
    }
    std::unique_ptr<TCalcFileIO> engine;
};

TEST_F(RecalculationCommandTest, ThePromptAnsweredRunsTheMonthAndMonitoringResumes) {
    int prompts = 0, windows = 0;
    bool windowBeforeMonth = false;
    const TReCalculateDlg* seen = nullptr;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* prompt = qobject_cast<TStatistikOptionsDlg*>(modal); prompt && prompt->isVisible()) {
            // No window of the run lies behind the prompt.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<TReCalculateDlg*>(w) && w->isVisible()) windowBeforeMonth = true;
            // Each tick that sees the prompt counts, but just the first one clicks OK, so a final
            // count of 1 also shows that the prompt was gone by the next tick.
            if (prompts++ == 0) {
                EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Neuberechnung"));
                EXPECT_EQ(prompt->_MonthEdit->Value(), 3);
                prompt->OKBtn->click();
            }
        } else if (auto* w = qobject_cast<TReCalculateDlg*>(modal); w && w != seen) {
            // Remembering the window keeps later ticks from counting it again, as it stays modal
            // for several of them.
            seen = w;
            ++windows;
            EXPECT_EQ(w->Month, 3);
        }
    });
    watch.start(0);
    shell.housekeeping = true;
    RunRecalculationCommand(*engine, nullptr);
    watch.stop();
    EXPECT_FALSE(windowBeforeMonth);
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(shell.monthViewLoads, 1) << "the month was recalculated and the view reloaded";
    EXPECT_TRUE(shell.housekeeping) << "the clock check runs again";
}

} // namespace
} // namespace kalmora
