// The device choice of a new provider entry, offscreen.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "monitoring/ui/TDialUpDeviceSelectDlg.h"
#include "monitoring/ui/TDialUpUi.h"
#include "settings/TIniEntries.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

// Checks which row the device choice starts on, when a choice is written back to the settings, and
// what callers get from it. The tests build the dialog on the fixture's `ini`, and a remembered
// device there steers the next dialog built on it. Where saving matters, a callback counts into
// `saves`. SetUp makes the Qt application first, since no widget can exist without one.
struct DeviceDlg : ::testing::Test {
    TIniEntries ini;
    int saves = 0;
    void SetUp() override { test::qtApp(); }
};

TEST_F(DeviceDlg, PreselectsTheAVMDeviceThenTheRememberedOne) {
    const std::vector<std::string> devices{"ttyS0", TDialUpDeviceSelectDlg::kAVMDevice, "eth0"};
    {
        TDialUpDeviceSelectDlg dlg(devices, ini, [&] { ++saves; });
        // The starting row is picked at the show, so a dialog that is merely constructed has no
        // device and OK stays off.
        EXPECT_FALSE(dlg.OKBtn->isEnabled());
        dlg.show();
        EXPECT_EQ(dlg.Device(), TDialUpDeviceSelectDlg::kAVMDevice);
        EXPECT_TRUE(dlg.OKBtn->isEnabled());
        EXPECT_EQ(ini.CallByCall.LastDevice, ""); // a preselection is not remembered
        EXPECT_EQ(saves, 0);
    }
    ini.CallByCall.LastDevice = "eth0";
    TDialUpDeviceSelectDlg dlg(devices, ini, [&] { ++saves; });
    dlg.show();
    EXPECT_EQ(dlg.Device(), "eth0");
    // A remembered name that is not in the list is passed over, and with no AVM device either, the
    // first row is taken.
    ini.CallByCall.LastDevice = "gone";
    TDialUpDeviceSelectDlg other({"ttyS0", "eth0"}, ini, {});
    other.show();
    EXPECT_EQ(other.Device(), "ttyS0");
}

TEST_F(DeviceDlg, ChoosingRemembersAtOnceAndThePrefixFollowsTheBox) {
    TDialUpDeviceSelectDlg dlg({"ttyS0", "ttyUSB0"}, ini, [&] { ++saves; });
    dlg.show();
    // Counting restarts after the show, so the 1 below belongs to the row change alone.
    saves = 0;
    dlg.findChild<QListWidget*>("DevicesLB")->setCurrentRow(1);
    EXPECT_EQ(ini.CallByCall.LastDevice, "ttyUSB0");
    EXPECT_EQ(saves, 1);
    auto* amt = dlg.findChild<QLineEdit*>("AmtEdit");
    EXPECT_FALSE(amt->isEnabled());
    EXPECT_EQ(dlg.Prefix(), "");
    dlg.findChild<QCheckBox*>("AmtCheck")->setChecked(true);
    EXPECT_TRUE(amt->isEnabled());
    EXPECT_EQ(amt->text(), "0");
    EXPECT_EQ(dlg.Prefix(), "0");
    dlg.findChild<QPushButton*>("OKBtn")->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(DeviceDlg, DoubleClickChoosesAndConfirms) {
    TDialUpDeviceSelectDlg dlg({"a", "b"}, ini, {});
    dlg.show();
    auto* list = dlg.DevicesLB;
    // The signal is emitted without a mouse press, so the handler must take over the item itself;
    // otherwise Device() would still give the first row, "a".
    emit list->itemDoubleClicked(list->item(1));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Device(), "b");
}

TEST_F(DeviceDlg, TheUiWrapperReturnsTheChoiceOrNothing) {
    TDialUpUi ui(nullptr, ini, [&] { ++saves; });
    // Queued before the call, because SelectDialUpDevice does not return until its modal dialog is
    // closed.
    test::whenModalShown([] {
        auto* dlg = qobject_cast<TDialUpDeviceSelectDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->AmtCheck->setChecked(true);
        dlg->AmtEdit->setText("9");
        dlg->OKBtn->click();
    });
    auto choice = ui.SelectDialUpDevice({"ttyS0"});
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->Device, "ttyS0");
    EXPECT_EQ(choice->Prefix, "9");
    test::whenModalShown([] { QApplication::activeModalWidget()->findChild<QPushButton*>("CancelBtn")->click(); });
    EXPECT_FALSE(ui.SelectDialUpDevice({"ttyS0"}).has_value());
}

} // namespace
} // namespace kalmora
