// The connection-detection dialog offscreen: the address check, the exclusive browser boxes and
// what "Speichern" stores.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "monitoring/ui/TDialUpNetworkDetectDlg.h"
#include "settings/HelpTopics.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/QtApp.h"

namespace kalmora::test {
namespace {

// Tests the connection-detection dialog from the address check to the stored settings. The address
// rule is checked alone first, then through the dialog, where a bad address gives a message and an
// empty one gives up the browser start. The dialog is filled from one settings object and stored
// into a fresh one, so the values found there must have come from its widgets. The help button and
// F1 are checked to lead to the same topic.
TEST(DetectDlg, AddressPrefixes) {
    for (const char* ok : {"http://a", "https://a", "ftp://ftp.a", "ftp.a", "gopher://x", "file:///tmp"})
        EXPECT_TRUE(IsValidStartAddress(ok)) << ok;
    for (const char* bad : {"www.a.de", "HTTP://a", "ftp://a", "file://x", " http://a"})
        EXPECT_FALSE(IsValidStartAddress(bad)) << bad;
}

TEST(DetectDlg, BoxesAddressAndStore) {
    qtApp();
    TIniEntries ini;
    ini.DialUp.StartWithBlankPage = true;
    ini.DialUp.StartUserDefApp = true;
    // The one program sits in slot 4 with the other slots empty, so the list must skip empty slots
    // to show a single row.
    ini.DialUp.UserDefApps[4] = {"/usr/bin/thunderbird", "", 5, true, 1};
    ScriptedMessages messages;
    TDialUpNetworkDetectDlg dlg(ini, &messages);
    dlg.show();
    auto* browser = dlg.findChild<QCheckBox*>("StdBrowserChkBox");
    auto* blank = dlg.findChild<QCheckBox*>("StartWithBlankPageChkBox");
    auto* url = dlg.findChild<QLineEdit*>("urlEdit");
    auto* list = dlg.findChild<QListWidget*>("AppView");
    ASSERT_TRUE(browser && blank && url && list);
    // isVisibleTo tells whether the box would show together with the dialog, so a box hidden on
    // purpose is told apart from one whose window is not open.
    EXPECT_FALSE(dlg.findChild<QCheckBox*>("IEButtonChkBox")->isVisibleTo(&dlg));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "thunderbird");
    EXPECT_FALSE(url->isEnabled());

    // Browser and blank page exclude each other: ticking one unticks the other, and the address
    // field opens with the browser box.
    browser->setChecked(true);
    EXPECT_FALSE(blank->isChecked());
    EXPECT_TRUE(url->isEnabled());
    url->setText("www.example.de");
    messages.expect("Die Adresse ist fehlerhaft.");
    EXPECT_FALSE(dlg.CheckAddress());
    url->setText("https://www.example.de");
    EXPECT_TRUE(dlg.CheckAddress());

    dlg.findChild<QCheckBox*>("UserDefChkBox")->setChecked(false);
    EXPECT_FALSE(list->isEnabled());
    dlg.findChild<QPushButton*>("SaveBtn")->click();
    TIniEntries out;
    dlg.Store(out);
    EXPECT_TRUE(out.DialUp.StartBrowser);
    EXPECT_FALSE(out.DialUp.StartWithBlankPage);
    EXPECT_EQ(out.DialUp.StartUrl, "https://www.example.de");
    EXPECT_FALSE(out.DialUp.StartUserDefApp);
    // Storing closes the gaps: the program read from slot 4 is written to slot 0, with its
    // CloseApp flag.
    EXPECT_EQ(out.DialUp.UserDefApps[0].Program, "/usr/bin/thunderbird");
    EXPECT_TRUE(out.DialUp.UserDefApps[0].CloseApp);
    EXPECT_TRUE(messages.done());

    // An empty address unticks the browser box.
    TDialUpNetworkDetectDlg again(out, &messages);
    again.findChild<QLineEdit*>("urlEdit")->setText("");
    again.CheckAddress();
    EXPECT_FALSE(again.findChild<QCheckBox*>("StdBrowserChkBox")->isChecked());
}

// "Hilfe" (left of "Speichern" and "Abbrechen") and F1 show the window's topic.
TEST(DetectDlg, HelpShowsTheWindowsTopic) {
    qtApp();
    TIniEntries ini;
    ScriptedMessages messages;
    RecordingHelp help;
    TDialUpNetworkDetectDlg dlg(ini, &messages, &help);
    dlg.show();
    auto* helpBtn = dlg.findChild<QPushButton*>("HelpBtn");
    ASSERT_TRUE(helpBtn);
    EXPECT_EQ(helpBtn->text(), "&Hilfe");
    EXPECT_LT(helpBtn->x(), dlg.findChild<QPushButton*>("SaveBtn")->x());
    helpBtn->click();
    auto* mail = dlg.findChild<QCheckBox*>("StdEMailChkBox");
    // F1 is sent to a check box and not to the window, so the key has to work from wherever the
    // focus is.
    mail->setFocus();
    QTest::keyClick(mail, Qt::Key_F1);
    ASSERT_EQ(help.asked.size(), 2u);
    for (const auto& call : help.asked) EXPECT_EQ(call.second, help::kDialUpDetection);
    EXPECT_TRUE(dlg.isVisible());
}

} // namespace
} // namespace kalmora::test
