// The wait window "Vorbereitung der Tarifinformationen": it finds the stale sources, compiles
// them once shown with its progress bar at the share of sources started, refuses to close
// while it compiles, and closes by itself.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QTimer>

#include <filesystem>

#include "dialogs/TTarifConvertUserInfoWnd.h"
#include "engine/test_fileio_fixture.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

namespace fs = std::filesystem;

// Records the progress bar at each step and tries to close the window meanwhile.
class ProbedWindow : public TTarifConvertUserInfoWnd {
public:
    using TTarifConvertUserInfoWnd::TTarifConvertUserInfoWnd;
    void setPercent(int percent) override {
        TTarifConvertUserInfoWnd::setPercent(percent);
        shown.push_back(ProgressBar->value());
        busyDuring.push_back(Busy());
        close();
        reject();
        visibleAfterClose.push_back(isVisible());
    }
    std::vector<int> shown;
    std::vector<bool> busyDuring, visibleAfterClose;
};

class TariffConvertWindowTest : public test::FileIOTest {
protected:
    void SetUp() override {
        test::qtApp();
        FileIOTest::SetUp();
        program = dirs.root / "program";
        fs::create_directories(program);
    }
    void addSource(const std::string& name) {
        // The tariff source of the engine tests.
        const fs::path engineData = fs::path(KALMORA_TEST_DATA).parent_path().parent_path() / "engine" / "data";
        fs::copy_file(engineData / "charge-city.rates", program / name);
    }
    fs::path program;
};

TEST_F(TariffConvertWindowTest, CompilesEverySourceWithProgressAndClosesByItself) {
    for (const char* n : {"Rates.ct1", "Rates.ct2", "Rates.ct3"}) addSource(n);
    ProbedWindow window(program, data, services);
    EXPECT_EQ(window.objectName(), "TarifConvertUserInfoWnd");
    EXPECT_EQ(window.windowTitle(), "Vorbereitung der Tarifinformationen");
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(window.ShowTimer->interval(), 200);
    EXPECT_FALSE(window.ShowTimer->isActive());

    EXPECT_FALSE(window.CheckRateFiles());
    EXPECT_EQ(window.Sources, (std::vector<std::string>{"Rates.ct1", "Rates.ct2", "Rates.ct3"}));

    window.ShowTimer->setInterval(0); // the test does not wait the 200 ms
    EXPECT_EQ(window.exec(), QDialog::Accepted);
    EXPECT_EQ(window.shown, (std::vector<int>{0, 50, 100}));
    EXPECT_EQ(window.busyDuring, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(window.visibleAfterClose, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(window.Busy());
    EXPECT_FALSE(window.isVisible());
    for (const char* n : {"Phone.ct1", "Phone.ct2", "Phone.ct3"}) EXPECT_TRUE(fs::exists(data / n)) << n;

    // Nothing is stale any more.
    ProbedWindow again(program, data, services);
    EXPECT_TRUE(again.CheckRateFiles());
}

TEST_F(TariffConvertWindowTest, TheEngineShowsItThroughTheCompileWindow) {
    addSource("Rates.ct1");
    TariffConvertWindow wait(ini, services);
    wait.ShowDelayMs = 0;
    TRateReaderClass reader(program, data, services);
    wait.ShowModal(reader, {"Rates.ct1"});
    EXPECT_TRUE(fs::exists(data / "Phone.ct1"));
    // A window closed before its first tick compiles nothing.
    ProbedWindow early(program, data, services);
    early.Sources = {"Rates.ct1"};
    fs::remove(data / "Phone.ct1");
    QTimer::singleShot(0, &early, [&] { early.close(); });
    early.exec();
    EXPECT_FALSE(fs::exists(data / "Phone.ct1"));
}

} // namespace
} // namespace kalmora
