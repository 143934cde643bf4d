// The seconds prompt and the 10plus / instant-discount dialog, through their callers' protocols.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include "dialogs/ModalRun.h"
#include "dialogs/TSR10plusDlg.h"
#include "dialogs/TTimeCfgDlg.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

// Finds a child widget by object name and type. A miss is reported through EXPECT, because gtest's
// ASSERT macros need a function that returns void, so the caller still receives the null pointer.
template <class W>
W* child(QDialog& d, const char* name) {
    auto* w = d.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

TEST(TimeCfgDialog, BoundsWithoutWrapAndCancelKeepsTheOldValue) {
    test::qtApp();
    struct Case {
        const char* name;
        int start, steps; // steps > 0 up, < 0 down
        bool ok;
        int expected;
    } cases[] = {
        {"up stops at 60", 58, 5, true, 60},
        {"down stops at 5", 7, -5, true, 5},
        {"a value below the range shows and gives 5", 2, 0, true, 5},
        {"Cancel keeps the caller's value", 20, 3, false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is queued before AskSeconds because the dialog is answered inside that call.
        // Capturing by reference works since c outlives it.
        ModalAnswers::push([&](QDialog& d) {
            EXPECT_EQ(d.objectName(), "TTimeCfgDlg");
            auto* spin = child<QSpinBox>(d, "TimeEdit");
            EXPECT_FALSE(spin->wrapping());
            // With wrapping off, stepBy stops at the bounds: 58 + 5 = 63 gives 60, and 7 - 5 = 2
            // gives 5. With wrapping on, the value would jump to the other end instead.
            spin->stepBy(c.steps);
            child<QPushButton>(d, c.ok ? "OKBtn" : "CancelBtn")->click();
            return d.result();
        });
        int seconds = c.start;
        EXPECT_EQ(AskSeconds(seconds, false), c.ok);
        // In the Cancel case the spin box already stands at 23, yet the caller's variable must
        // still hold 20.
        EXPECT_EQ(seconds, c.expected);
    }
    EXPECT_TRUE(ModalAnswers::clear());
}

class SR10plusTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        ini.RABATT = 0;     // below the slider's minimum
        ini.MINUTES = 5400; // 90 minutes, above its maximum
        ini.RabatteActive = true;
        // The settings hold discounts as fractions and the sliders show whole percents, so 0.1
        // appears as 10 and 0.99 as 99.
        ini.WDRabatt = 0.1;
        ini.WERabatt = 0;
        ini.FDRabatt = 0.99;
        ini.SRACTIVE = true;
    }
    TIniEntries ini;
    test::RecordingHelp help;
};

TEST_F(SR10plusTest, ShowsClampedValuesAndSavesThem) {
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(child<QTabWidget>(d, "SonderTarifeCfg")->currentIndex(), 0);
        EXPECT_EQ(child<QSlider>(d, "RabattTrackBar")->value(), 1);
        EXPECT_EQ(child<QLabel>(d, "RabattLabel")->text(), QStringLiteral("Rabatt für &Verbindungen: 1%"));
        EXPECT_EQ(child<QSlider>(d, "MinTrackBar")->value(), 60);
        EXPECT_EQ(child<QLabel>(d, "MinLabel")->text(),
                  QStringLiteral("Rabatt wird ab vollendeter 60. Gesprächs&minute gewährt."));
        EXPECT_EQ(child<QSlider>(d, "SR1TrackBar")->value(), 10);
        EXPECT_EQ(child<QSlider>(d, "SR3TrackBar")->value(), 99);
        // Only this slider is moved. Its 25 comes back as WERabatt 0.25, while the other two
        // instant discounts must survive the save unchanged.
        child<QSlider>(d, "SR2TrackBar")->setValue(25);
        EXPECT_EQ(child<QLabel>(d, "SR2Label")->text(), QStringLiteral("Verminderung des Preises am &Wochenende um 25%."));
        // Help is pressed before Save to show that it leaves the dialog open; the recorded request
        // is checked after the run.
        child<QPushButton>(d, "HelpBtn")->click();
        child<QPushButton>(d, "SaveBtn")->click();
        return d.result();
    });
    // Starts as the opposite of the expected result, so a true can only come from the dialog.
    bool instant = false;
    ASSERT_TRUE(RunSR10plusDialog(ini, false, &help, nullptr, &instant));
    EXPECT_TRUE(instant);
    // Saving stores what the sliders show, even if nobody moved them: RABATT 0 was raised to 1%,
    // and 5400 seconds, or 90 minutes, were cut to 60 minutes, which is 3600 seconds.
    EXPECT_DOUBLE_EQ(ini.RABATT, 0.01);
    EXPECT_DOUBLE_EQ(ini.MINUTES, 3600);
    EXPECT_TRUE(ini.RabatteActive);
    EXPECT_DOUBLE_EQ(ini.WDRabatt, 0.1);
    EXPECT_DOUBLE_EQ(ini.WERabatt, 0.25);
    EXPECT_DOUBLE_EQ(ini.FDRabatt, 0.99);
    ASSERT_EQ(help.asked.size(), 1u);
    EXPECT_EQ(help.asked[0].second, 98u);
}

TEST_F(SR10plusTest, LockedInstantDiscountStoresNoAndCancelChangesNothing) {
    ModalAnswers::push([](QDialog& d) {
        auto* box = child<QCheckBox>(d, "SRActiveChkBox");
        // SRACTIVE is true in the fixture, but with the second argument true the box is shown
        // unticked and locked, and Save then writes that false back.
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(box->isEnabled());
        child<QPushButton>(d, "SaveBtn")->click();
        return d.result();
    });
    bool instant = true;
    ASSERT_TRUE(RunSR10plusDialog(ini, true, nullptr, nullptr, &instant));
    EXPECT_FALSE(ini.SRACTIVE);
    EXPECT_FALSE(instant);

    // Set again because the first save cleared it; otherwise the unticked box under Cancel could
    // not be told from the stored value.
    ini.SRACTIVE = true;
    ModalAnswers::push([](QDialog& d) {
        child<QSlider>(d, "RabattTrackBar")->setValue(50);
        child<QCheckBox>(d, "SRActiveChkBox")->setChecked(false);
        child<QPushButton>(d, "CancelBtn")->click();
        return d.result();
    });
    EXPECT_FALSE(RunSR10plusDialog(ini, false, nullptr));
    // The 0.01 stems from the first save in this test. The slider's 50 would have become 0.5 had
    // Cancel stored it.
    EXPECT_DOUBLE_EQ(ini.RABATT, 0.01);
    EXPECT_TRUE(ini.SRACTIVE);
    EXPECT_TRUE(ModalAnswers::clear());
}

} // namespace
} // namespace kalmora
