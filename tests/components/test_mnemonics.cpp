// Alt plus the marked letter of a label or button reaches its control without any help of ours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "support/QtApp.h"

namespace {

TEST(Mnemonics, AltAndTheMarkedLetterReachTheControl) {
    kalmora::test::qtApp();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel("&Name:", &window);
    auto* edit = new QLineEdit(&window);
    label->setBuddy(edit);
    auto* box = new QCheckBox("&Beep", &window);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(box);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(window.isActiveWindow());
    box->setFocus();

    QTest::keyClick(&window, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(edit->hasFocus());
    // A button takes the focus and is pressed at once; the click itself follows on a short timer.
    QTest::keyClick(&window, Qt::Key_B, Qt::AltModifier);
    EXPECT_TRUE(box->hasFocus());
    EXPECT_TRUE(box->isDown());
}

}  // namespace
