// The serial-port windows, offscreen: the port choice, the base addresses and the modem lamps.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "dialogs/ModalRun.h"
#include "monitoring/ui/SerialPortDlgs.h"
#include "monitoring/ui/TapiDlgs.h"
#include "support/Fakes.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

// Drives the serial-port and TAPI windows without a user and checks what they hand back. Each test
// queues a lambda with ModalAnswers before the call that opens the modal dialog; the lambda finds
// widgets by object name, operates them and returns the dialog's result. Windows that need no
// modal run are built directly and inspected through their members. The tests share one message
// recorder per fixture.
struct SerialDlgs : ::testing::Test {
    test::OkMessages messages;
    void SetUp() override { test::qtApp(); }
    void TearDown() override { EXPECT_TRUE(ModalAnswers::clear()); }
};

TEST_F(SerialDlgs, PortChoiceOffersPresentPortsOnly) {
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.findChild<QRadioButton*>("Port1"), nullptr);
        EXPECT_TRUE(d.findChild<QRadioButton*>("Port3")->isChecked()) << "the current port is preselected";
        d.findChild<QRadioButton*>("Port5")->setChecked(true);
        d.findChild<QPushButton*>("OKBtn")->click();
        // Read after the click, so the caller gets what the OK button really set, not a result
        // made up by the test.
        return d.result();
    });
    int port = 3;
    // The port goes in as 3 and comes back as 5; the predicate accepts only these two, so Port1
    // has no button.
    EXPECT_TRUE(ChooseComPort(nullptr, &messages, port, [](int p) { return p == 3 || p == 5; }));
    EXPECT_EQ(port, 5);

    // No port at all: the message, and OK cannot be pressed.
    TCOMDirectDlg none({}, &messages);
    none.show();
    EXPECT_FALSE(none.OKBtn->isEnabled());
    // An exact count also shows that the accepted dialog above reported nothing; ASSERT stops
    // before shown[0] could be read from an empty list.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].find("keine freien COM - Schnittstellen"), std::string::npos);
}

TEST_F(SerialDlgs, BaseAddressesAreEditedAsHexTexts) {
    ModalAnswers::push([](QDialog& d) {
        auto* com2 = d.findChild<QComboBox*>("COM2CB");
        EXPECT_EQ(com2->currentText(), "2F8h");
        d.findChild<QComboBox*>("COM4CB")->setCurrentIndex(0);
        d.findChild<QCheckBox*>("NoComCheckChkBox")->setChecked(true);
        d.findChild<QPushButton*>("OKBtn")->click();
        return d.result();
    });
    std::array<std::uint16_t, 4> bases{0x3F8, 0x2F8, 0x3E8, 0x2E8};
    bool noCheck = false;
    EXPECT_TRUE(RunPortsCfgDlg(nullptr, &messages, bases, noCheck));
    // Item 0 is 3F8h, so COM4 now has the same address as COM1, and OK still accepts it.
    EXPECT_EQ(bases[3], 0x3F8);
    EXPECT_EQ(bases[1], 0x2F8);
    EXPECT_TRUE(noCheck);

    // A text that is no item: the message and the port's own standard.
    TPortsCfgDlg dlg(nullptr, &messages);
    dlg.SetValues(bases, false);
    dlg.COMCB[2]->setEditText(QStringLiteral("123h"));
    dlg.CheckList(2);
    EXPECT_EQ(messages.shown.back(), "Die Anschlussangabe ist inkorrekt!");
    EXPECT_EQ(dlg.COMCB[2]->currentText(), "3E8h");
}

TEST_F(SerialDlgs, ModemLampsAndTheNoDeviceWindow) {
    TModemStatusWindow w;
    ModemLeds leds;
    leds.DCD = true;
    leds.TxD = true;
    w.SetLeds(leds);
    EXPECT_EQ(w.LampColor(3), QColor(Qt::magenta)) << "DCD";
    EXPECT_EQ(w.LampColor(7), QColor(Qt::red)) << "TxD";
    // An unlit lamp takes the window's own button colour, so the expectation comes from the
    // palette.
    EXPECT_EQ(w.LampColor(0), w.palette().color(QPalette::Button)) << "RING off";
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    int closed = 0;
    w.onClosed = [&] { ++closed; };
    w.show();
    w.close();
    EXPECT_EQ(closed, 1);

    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Fehler bei TAPI - Initialisierung");
        d.findChild<QPushButton*>("OKBtn")->click();
        return d.result();
    });
    ShowTapiErrorWindow();
    // The high word gives the major number, 1 as "01"; the low word fills the decimals from the
    // left, so 4 reads "40" and 0xA reads "10".
    EXPECT_EQ(TapiVersionText(0x00010004), "01.40");
    EXPECT_EQ(TapiVersionText(0x0002000A), "02.10");
}

} // namespace
} // namespace kalmora
