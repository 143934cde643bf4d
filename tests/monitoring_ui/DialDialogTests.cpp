// The dial dialog and the dial-up log-on dialogs offscreen, with a scripted dial-up service, a
// scripted dialer and virtual time; the small settings dialogs of the monitors.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "../monitoring/FakeDialUp.h"
#include "../monitoring/ScriptedDialer.h"
#include "dialogs/ModalRun.h"
#include "monitoring/Dialer.h"
#include "monitoring/RASMessages.h"
#include "monitoring/TICSMonitor.h"
#include "monitoring/TNetworkManagerDialUp.h"
#include "monitoring/TRAS.h"
#include "monitoring/ui/DialUpLogOnDlgs.h"
#include "monitoring/ui/TAVMProbSolDlg.h"
#include "monitoring/ui/TDialUpUi.h"
#include "monitoring/ui/TICSCfgDlg.h"
#include "monitoring/ui/TRASInternalDiallDlg.h"
#include "settings/TIniEntries.h"
#include "support/FakeNetworkManager.h"
#include "support/FakeTimerSteps.h"
#include "support/Fakes.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

using test::ScriptedDialer;

// Drives the dial dialog, the log-on dialogs and the monitors' settings dialogs without a real
// connection. The plain tests use a scripted service and dialer with virtual time, so a test
// decides when a dial fails, connects or is repeated. The NetworkManager tests run against a fake
// on a private bus with real delays, and therefore wait for a condition before they check. Answers
// to modal dialogs and message boxes have to be queued before the call that opens them, because
// that call blocks until the dialog closes.
struct HelpCalls : IHelp {
    std::vector<std::uint32_t> contexts;
    bool ShowHelpContext(std::uint32_t c) override {
        contexts.push_back(c);
        return true;
    }
    bool HelpCommand(int, std::uint32_t) override { return true; }
};

// Fixture with two entries: "Arcor" with a saved password and "T-Online" without one. `ras` works
// on a plain pointer to `service`, so it is declared after it and destroyed before it. The entries
// are filled in before TRAS is built.
struct DialUp : ::testing::Test {
    test::FakeTimerSteps steps;
    test::FakeDialUp service;
    std::unique_ptr<TRAS> ras;
    ScriptedDialer dialer;
    void SetUp() override {
        test::qtApp();
        test::FakeDialUp::Entry a;
        a.name = "Arcor";
        a.props.LocalPhoneNumber = "0192 070";
        a.params.UserName = "arcor";
        a.params.Password = "internet";
        a.params.PasswordSaved = true;
        test::FakeDialUp::Entry b;
        b.name = "T-Online";
        b.params.UserName = "kunde";
        // A password is present although PasswordSaved is false, so a dialog that ignores the flag
        // would show this text and fail the test.
        b.params.Password = "nicht gespeichert";
        b.params.PasswordSaved = false;
        service.entries = {a, b};
        ras = std::make_unique<TRAS>(&service, nullptr, nullptr);
    }
    // An answer left in the queue means that an expected dialog never opened, which fails the test
    // here.
    void TearDown() override { EXPECT_TRUE(ModalAnswers::clear()); }
};

TEST_F(DialUp, FieldsFollowTheEntryAndThePasswordOnlyWhenSaved) {
    TRASInternalDiallDlg dlg(*ras, dialer, 1, false);
    dlg.show();
    EXPECT_EQ(dlg.CCB->currentText(), "T-Online");
    EXPECT_EQ(dlg.UserNameEdit->text(), "kunde");
    EXPECT_EQ(dlg.PasswordEdit->text(), "");
    // Changing the entry reloads the fields. "Arcor" has its password marked as saved, so this
    // time it is filled in.
    dlg.CCB->setCurrentIndex(0);
    EXPECT_EQ(dlg.UserNameEdit->text(), "arcor");
    EXPECT_EQ(dlg.PasswordEdit->text(), "internet");
    EXPECT_EQ(dlg.PhoneNoEdit->text(), "0192070"); // dialled without blanks
    EXPECT_EQ(dlg.PasswordEdit->echoMode(), QLineEdit::Password);
    dlg.VisiblePWBtn->click();
    EXPECT_EQ(dlg.PasswordEdit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(dlg.RedialEdit->value(), 1);
    EXPECT_EQ(dlg.TimeOutEdit->value(), 1);
    EXPECT_EQ(TRASInternalDiallDlg::Current(), &dlg);
}

TEST_F(DialUp, OneFailedAttemptLeavesVerbindenEnabledAndNothingArmed) {
    TRASInternalDiallDlg dlg(*ras, dialer, 0, false);
    dlg.show();
    dlg.ConnectBtn->click();
    EXPECT_FALSE(dlg.ConnectBtn->isEnabled());
    // The scripted dialer notes a dial as entry, user name and password joined by "|", which shows
    // that the values came from the fields.
    ASSERT_EQ(dialer.dials, std::vector<std::string>{"Arcor|arcor|internet"});
    dialer.notify(2);
    dialer.notify(kRasDisconnected, 10, "Die Anmeldung ist fehlgeschlagen.");
    EXPECT_TRUE(dlg.ConnectBtn->isEnabled());
    // The redial count starts at 1, as the test above checks, so a single failure uses up the
    // attempts and no timer for another one may be left.
    EXPECT_FALSE(dlg.Session().NextAttemptPending());
    EXPECT_EQ(dialer.hangUps, 1);
    EXPECT_EQ(dlg.Proto->item(0)->text(), "Stelle Verbindung zu Arcor her.");
    // The last line of the log is built from the error number and text handed to notify: 10 and
    // the message become "Fehler 10: ...".
    EXPECT_EQ(dlg.Proto->item(dlg.Proto->count() - 1)->text(), "Fehler 10: Die Anmeldung ist fehlgeschlagen.");
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(DialUp, ThreeAttemptsFiveSecondsApartThenConnectedCloses) {
    TRASInternalDiallDlg dlg(*ras, dialer, 0, false);
    dlg.show();
    dlg.RedialEdit->setValue(3);
    dlg.TimeOutEdit->setValue(5);
    // The user name is changed by hand before the dial, to see that a redial takes the edited
    // field and not the entry's stored name.
    dlg.UserNameEdit->setText("anders");
    dlg.ConnectBtn->click();
    dialer.notify(kRasDisconnected);
    // The pause is entered in seconds and the clock runs in milliseconds: 5 becomes 5000. The
    // second dial has to be out by then, since the next notification is meant for it.
    steps.advance(5000);
    dialer.notify(kRasDisconnected, 6, "x");
    // A failed attempt is hung up before the pause, so two failures make two hang-ups.
    EXPECT_EQ(dialer.hangUps, 2);
    steps.advance(5000);
    ASSERT_EQ(dialer.dials.size(), 3u);
    EXPECT_EQ(dialer.dials[2], "Arcor|anders|internet");
    dialer.notify(kRasConnected);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Still 2: the third attempt connected, and closing the dialog must leave that connection up.
    EXPECT_EQ(dialer.hangUps, 2);
}

TEST_F(DialUp, AutomaticDialNeedsUserNameAndPassword) {
    {
        // The flag for automatic dialling is set, but the password field is empty. One second is
        // four times the 250 ms delay measured below, so silence here means that no dial is
        // coming.
        TRASInternalDiallDlg dlg(*ras, dialer, 1, true); // T-Online: no saved password
        dlg.show();
        steps.advance(1000);
        EXPECT_TRUE(dialer.dials.empty());
    }
    TRASInternalDiallDlg dlg(*ras, dialer, 0, true);
    dlg.show();
    // Pins the delay from both sides: nothing at 249 ms, one dial at 250 ms.
    steps.advance(249);
    EXPECT_TRUE(dialer.dials.empty());
    steps.advance(1);
    EXPECT_EQ(dialer.dials.size(), 1u);
    steps.advance(1000);
    EXPECT_EQ(dialer.dials.size(), 1u); // one-shot
}

TEST_F(DialUp, CancelDuringADialClosesAndTheDialRunsOn) {
    auto dlg = std::make_unique<TRASInternalDiallDlg>(*ras, dialer, 0, false);
    dlg->show();
    dlg->ConnectBtn->click();
    dlg->CancelBtn->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dialer.hangUps, 0); // not hung up
    dialer.notify(kRasConnected); // ignored
    dlg.reset();
    // The dialer outlives the dialog, so the dialog has to take its callback out when it is
    // destroyed. A callback left behind would be called on a deleted object.
    EXPECT_FALSE(dialer.OnNotify);
    EXPECT_EQ(TRASInternalDiallDlg::Current(), nullptr);
    // When the connection comes up, the dial-up watch finds it like any other.
    std::vector<std::uint16_t> found;
    ras->OnConnect = [&](std::uint16_t state) { found.push_back(state); };
    // The watch is started while the service has no link yet, so the link added next counts as new
    // and is reported.
    ASSERT_TRUE(ras->Init(1000));
    ras->Start();
    service.addLink(5, kRasConnected, "Arcor");
    // One poll is made by hand, so the test need not let the interval of 1000 pass.
    ras->Watch.PollTick();
    EXPECT_EQ(found.size(), 1u);
    EXPECT_EQ(ras->ConnectionHandle(), 5u);
}

TEST_F(DialUp, TheDialUpWindowsOpenTheDialDialog) {
    TIniEntries ini;
    TDialUpUi ui(nullptr, ini, {});
    ui.ShowDialDialog({"Arcor"}, 0, false); // nothing bound: nothing opens
    ui.BindRAS(ras.get());
    // Connect followed by Cancel leaves the modal loop at once, while the dial already handed to
    // the service stays recorded. That record is what is checked after the call.
    ModalAnswers::push([&](QDialog& d) {
        EXPECT_EQ(d.objectName(), "TRASInternalDiallDlg");
        d.findChild<QPushButton*>("ConnectBtn")->click();
        d.findChild<QPushButton*>("CancelBtn")->click();
        return d.result();
    });
    ui.ShowDialDialog({"Arcor", "T-Online"}, 0, false);
    EXPECT_EQ(service.dialled, std::vector<std::string>{"Arcor"}); // the service's plain dialer
}

TEST_F(DialUp, PasswordDialogEnablesOKOnlyWithBoth) {
    TDialUpNetworkPWAndUNSetDlg dlg("Arcor", "", "");
    dlg.show();
    EXPECT_TRUE(dlg.EntryEdit->isReadOnly());
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
    // The OK button is judged anew when either field changes: one filled field is not enough, and
    // clearing one later turns it off again.
    dlg.UserNameEdit->setText("u");
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
    dlg.PasswordEdit->setText("p");
    EXPECT_TRUE(dlg.OKBtn->isEnabled());
    EXPECT_EQ(dlg.PasswordEdit->echoMode(), QLineEdit::Password);
    dlg.UserNameEdit->clear();
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
}

TEST_F(DialUp, ConnectDialogAsksForMissingLogOnDataAndNeverShowsThePassword) {
    test::ScriptedMessages messages;
    HelpCalls help;
    TKalmoraDialUpNetworkConnectDlg dlg(*ras, &messages, &help);
    // Two entries plus the leading row for no connection make three.
    EXPECT_EQ(dlg.ConnectWithCB->count(), 3);
    EXPECT_EQ(dlg.ConnectWithCB->itemText(0), "(kein Verbindungsaufbau)");
    EXPECT_TRUE(dlg.ShowConnectTrayIconChkBox->isEnabled());
    EXPECT_TRUE(dlg.ChooseEntry("Arcor")); // not visible yet: no question
    dlg.show();
    EXPECT_EQ(dlg.Entry(), "Arcor");
    EXPECT_EQ(dlg.CInfo->topLevelItem(0)->text(1), "arcor");
    EXPECT_EQ(dlg.CInfo->topLevelItem(1)->text(1), "(festgelegt)");

    // No saved password: asked; the log-on dialog stores both.
    messages.expect("Möchten Sie jetzt diese Angaben festlegen?", mrYes);
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "TDialUpNetworkPWAndUNSetDlg");
        d.findChild<QLineEdit*>("PasswordEdit")->setText("neu");
        d.findChild<QPushButton*>("OKBtn")->click();
        return d.result();
    });
    dlg.ChooseEntry("T-Online");
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(messages.shown.back().caption, "Kalmora 3.75");
    EXPECT_EQ(service.entry("T-Online")->params.Password, "neu");
    EXPECT_EQ(dlg.CInfo->topLevelItem(1)->text(1), "(nicht festgelegt)"); // the service still says not saved
    // Goes through all rows of the table, so the password may not turn up in some other row
    // either.
    for (int i = 0; i < dlg.CInfo->topLevelItemCount(); ++i)
        EXPECT_NE(dlg.CInfo->topLevelItem(i)->text(1), "neu");

    // A refused store gives the rights message.
    service.entries[1].name = "T-Online"; // still there
    ras->ReadEntries();
    messages.expect("Möchten Sie jetzt", mrYes);
    messages.expect("Konnte Einstellungen nicht festlegen, wahrscheinlich fehlen Ihnen die erforderlichen Rechte!");
    ModalAnswers::push([&](QDialog& d) {
        // The entry is removed while the log-on dialog is open. The choice was still valid when it
        // was made, but the store that follows OK finds no "T-Online" and fails.
        service.entries.pop_back(); // the entry goes: the store fails
        d.findChild<QPushButton*>("OKBtn")->click();
        return d.result();
    });
    // Goes back to the row for no connection first, so that "T-Online" below is a fresh choice.
    dlg.ConnectWithCB->setCurrentIndex(0);
    dlg.ChooseEntry("T-Online");
    EXPECT_TRUE(messages.done());
    dlg.HelpBtn->click();
    EXPECT_EQ(help.contexts, std::vector<std::uint32_t>{64});
    // Without a connection chosen, Entry() is empty and the details of the previous entry have to
    // be cleared as well.
    dlg.ConnectWithCB->setCurrentIndex(0);
    EXPECT_EQ(dlg.Entry(), "");
    EXPECT_EQ(dlg.CInfo->topLevelItem(0)->text(1), "");
}

// Over NetworkManager the log-on window shows "(festgelegt)" once NetworkManager has taken the
// new log-on data, and when it refuses them what it keeps; the refusal is told as a missing
// right, with NetworkManager's reason.
struct LogOnCase {
    const char* name;
    // Makes the fake answer "Update" with a permission error instead of taking the data.
    bool refused;
    // The text expected in the password row once the answer is in. The password itself is not
    // shown in either case.
    const char* shown;
};
// GoogleTest finds this function by its name and prints the case's name; without it, a failure
// would show the raw bytes of the struct.
void PrintTo(const LogOnCase& c, std::ostream* os) { *os << c.name; }

class LogOnWindowOverNetworkManager : public ::testing::TestWithParam<LogOnCase> {};

TEST_P(LogOnWindowOverNetworkManager, ShowsTheLogOnDataAsNetworkManagerKeepsThem) {
    const LogOnCase& c = GetParam();
    test::qtApp();
    test::NetworkManagerOnPrivateBus& nm = test::sharedNetworkManager();
    ASSERT_FALSE(nm.bus.address.isEmpty()) << "dbus-daemon did not start";
    nm.reset();
    {
        // The fake's tables are changed under its lock. The inner block releases it before the
        // service starts asking, since holding it through the waits below would block whoever else
        // needs it.
        QMutexLocker l(&nm.fake->lock);
        nm.fake->settings[2] = test::DialUpProfile("Mobil", "gsm", "*99#");
        // The answer is held back for 300 ms, so there is a time in which the change is under way
        // and the window can be checked before the outcome is known.
        nm.fake->methodDelayMs["Update"] = 300;
        if (c.refused)
            nm.fake->methodErrors["Update"] =
                QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection.PermissionDenied");
    }
    TNetworkManagerDialUp svc(nm.client(), nullptr);
    // The entries arrive asynchronously. TRAS and the dialog are built after they are known, so
    // that "Mobil" can be chosen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return svc.Usable() && svc.EntriesKnown(); }, 5000));
    std::vector<std::string> failures;
    DialUpNotices notices;
    notices.Failed = [&](const std::string& text) { failures.push_back(text); };
    svc.SetNotices(notices);
    TRAS ras(&svc, nullptr, nullptr);
    test::ScriptedMessages messages;
    HelpCalls help;
    TKalmoraDialUpNetworkConnectDlg dlg(ras, &messages, &help);
    dlg.show();
    // The profile has no user name or password, so choosing it leads to the question and then to
    // the log-on dialog.
    messages.expect("Möchten Sie jetzt diese Angaben festlegen?", mrYes);
    ModalAnswers::push([](QDialog& d) {
        d.findChild<QLineEdit*>("UserNameEdit")->setText("kunde");
        d.findChild<QLineEdit*>("PasswordEdit")->setText("geheim");
        d.findChild<QPushButton*>("OKBtn")->click();
        return d.result();
    });
    dlg.ChooseEntry("Mobil");
    // The question comes once the missing data has been noticed, which may be after ChooseEntry
    // has returned. Waiting for both queues to empty shows that question and dialog have been
    // dealt with.
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.done() && ModalAnswers::empty(); }, 5000));
    ASSERT_TRUE(svc.Pending()) << "NetworkManager answered at once";
    // While the update is pending, the row may be empty or say "(nicht festgelegt)"; it just must
    // not claim success yet.
    EXPECT_NE(dlg.CInfo->topLevelItem(1)->text(1), "(festgelegt)") << "shown before NetworkManager took them";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !svc.Pending(); }, 5000));
    EXPECT_EQ(dlg.CInfo->topLevelItem(1)->text(1), c.shown);
    // After a refusal the window goes back to what NetworkManager holds. The profile never had a
    // user name, so the typed "kunde" disappears again.
    EXPECT_EQ(dlg.CInfo->topLevelItem(0)->text(1), c.refused ? "" : "kunde");
    EXPECT_EQ(failures, c.refused ? std::vector<std::string>{"Konnte Einstellungen nicht festlegen, wahrscheinlich "
                                                             "fehlen Ihnen die erforderlichen Rechte! NetworkManager "
                                                             "meldet: Not allowed"}
                                  : std::vector<std::string>{});
}

// The last argument makes the test names end in "Taken" and "Refused" instead of an index.
// GoogleTest accepts letters, digits and underscores there, so a new case needs a name without
// blanks.
INSTANTIATE_TEST_SUITE_P(Cases, LogOnWindowOverNetworkManager,
                         ::testing::Values(LogOnCase{"Taken", false, "(festgelegt)"},
                                           LogOnCase{"Refused", true, "(nicht festgelegt)"}),
                         [](const ::testing::TestParamInfo<LogOnCase>& info) { return info.param.name; });

// ---- windows that wait for NetworkManager's secrets ----------------------------------------------

// NetworkManager with the profile "Mobil" (user "eplus", password "gprs" when `withLogOnData`,
// else none) and "DSL" (none), whose secrets come `secretsDelayMs` after they are asked for.
struct SlowSecrets {
    explicit SlowSecrets(bool withLogOnData, int secretsDelayMs = 200) {
        test::qtApp();
        // Without a bus the constructor stops here: `known` stays false, and `svc` and `ras` stay
        // null. A test must therefore assert `known` before it uses `*ras`.
        if (nm.bus.address.isEmpty()) return;
        // The fake is shared between tests, so profiles, secrets and delays of an earlier test are
        // cleared before new ones are set.
        nm.reset();
        {
            QMutexLocker l(&nm.fake->lock);
            nm.fake->settings[2] = test::DialUpProfile("Mobil", "gsm", "*99#");
            nm.fake->settings[3] = test::DialUpProfile("DSL", "pppoe");
            if (withLogOnData) {
                nm.fake->settings[2]["gsm"]["username"] = "eplus";
                nm.fake->secrets[2]["gsm"]["password"] = "gprs";
            }
            // The delay gives a test time to choose or type something between the request for the
            // secrets and their arrival.
            nm.fake->methodDelayMs["GetSecrets"] = secretsDelayMs;
        }
        svc = std::make_unique<TNetworkManagerDialUp>(nm.client(), nullptr);
        known = QTest::qWaitFor([&] { return svc->Usable() && svc->EntriesKnown(); }, 5000);
        ras = std::make_unique<TRAS>(svc.get(), nullptr, nullptr);
    }
    // Tells how often "GetSecrets" was asked for so far; the counter is read under the fake's
    // lock.
    int secretsAsked() {
        QMutexLocker l(&nm.fake->lock);
        return nm.fake->asked["GetSecrets"];
    }
    test::NetworkManagerOnPrivateBus& nm = test::sharedNetworkManager();
    std::unique_ptr<TNetworkManagerDialUp> svc;
    // Declared after `svc`, whose plain pointer it was given, so it is destroyed first.
    std::unique_ptr<TRAS> ras;
    bool known = false;
};

// "Verbindungsaufbau durch Kalmora" asks for missing log-on data at most once per choice made
// while it is visible: never for the stored choice made before or at the show, once for a
// choice even when it is made again before its data came in, and never for a choice left before
// its data came in.
TEST(ConnectDialogOverNetworkManager, AsksOncePerChoiceMadeWhileVisible) {
    SlowSecrets slow(false);
    ASSERT_TRUE(slow.known) << "NetworkManager did not answer";
    test::ScriptedMessages messages;
    HelpCalls help;
    TKalmoraDialUpNetworkConnectDlg dlg(*slow.ras, &messages, &help);
    // The password row stays empty until the entry's data is in, then it holds one of the two
    // texts in brackets. A filled row therefore means that the answer has arrived.
    auto rowShown = [&] { return !dlg.CInfo->topLevelItem(1)->text(1).isEmpty(); };
    // Sets the row of the box, as a user would, rather than calling ChooseEntry.
    auto choose = [&](const char* entry) { dlg.ConnectWithCB->setCurrentIndex(dlg.ConnectWithCB->findText(entry)); };

    ASSERT_TRUE(dlg.ChooseEntry("Mobil")); // the stored choice, before the show
    dlg.show();
    ASSERT_TRUE(QTest::qWaitFor(rowShown, 5000));
    EXPECT_EQ(dlg.CInfo->topLevelItem(1)->text(1), "(nicht festgelegt)");
    EXPECT_TRUE(messages.shown.empty()) << "asked about the choice made at the show";

    // Chosen, left for "DSL" and chosen again, all before NetworkManager answered: one question,
    // for the choice that stands.
    messages.expect("Möchten Sie jetzt diese Angaben festlegen?", mrNo);
    choose("DSL");
    choose("Mobil");
    choose("(kein Verbindungsaufbau)");
    choose("Mobil");
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.done() && rowShown(); }, 5000));
    // A surplus question could come only with a late answer. So the test waits until at least two
    // requests were made and the fake holds none, and counts the questions after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.secretsAsked() >= 2 && !slow.nm.fake->HoldsAQuestion(); }, 5000));
    QCoreApplication::processEvents(); // any answer still on its way arrives
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(dlg.Entry(), "Mobil");
}

// The dial window fills the fields once NetworkManager's secrets are in, but what the user typed
// meanwhile stays.
TEST(DialWindowOverNetworkManager, WhatIsTypedWhileTheSecretsAreReadStays) {
    // User name and password are guarded separately: a typed field keeps its text, and the
    // untouched one is still filled from the secrets. With "ich" typed as the name alone, the
    // result is "ich" with "gprs".
    const struct {
        const char* name;
        const char* typedUser;
        const char* typedPassword;
        const char* user;
        const char* password;
    } rows[] = {
        {"nothing typed", "", "", "eplus", "gprs"},
        {"name typed", "ich", "", "ich", "gprs"},
        {"password typed", "", "geheim", "eplus", "geheim"},
        {"both typed", "ich", "geheim", "ich", "geheim"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SlowSecrets slow(true);
        ASSERT_TRUE(slow.known) << "NetworkManager did not answer";
        ScriptedDialer dialer;
        TRASInternalDiallDlg dlg(*slow.ras, dialer, 0, false);
        dlg.show();
        ASSERT_EQ(dlg.CCB->currentText(), "Mobil");
        // Key events are sent instead of calling setText, because Qt emits textEdited for typing
        // but not for setText. An empty string sends no keys and leaves the field untouched.
        QTest::keyClicks(dlg.UserNameEdit, QString::fromUtf8(row.typedUser));
        QTest::keyClicks(dlg.PasswordEdit, QString::fromUtf8(row.typedPassword));
        // Nobody types in the phone number, so its being filled is the sign that the entry's data
        // has arrived and the other two fields can be judged.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.PhoneNoEdit->text().isEmpty(); }, 5000)) << "never read";
        EXPECT_EQ(dlg.UserNameEdit->text().toStdString(), row.user);
        EXPECT_EQ(dlg.PasswordEdit->text().toStdString(), row.password);
    }
}

TEST(MonitorSettingsDialogs, AdvancedSwitches) {
    test::qtApp();
    TIniEntries ini;
    ini.RASonCAPITrace = true;
    ini.NoFRITZDSL = false;
    ini.NoRouter = true;
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Erweitert");
        // This box is the reverse of its setting: RASonCAPITrace true shows it unticked, and
        // ticking it stores false. The other two boxes have the same sense as their settings.
        EXPECT_FALSE(d.findChild<QCheckBox*>("NoRASChkBox")->isChecked());
        EXPECT_TRUE(d.findChild<QCheckBox*>("NoRouter")->isChecked());
        d.findChild<QCheckBox*>("NoRASChkBox")->setChecked(true);
        d.findChild<QCheckBox*>("NoFRITZDSL")->setChecked(true);
        d.findChild<QPushButton*>("OKBtn")->click();
        return d.result();
    });
    EXPECT_TRUE(EditAdvancedMonitoring(ini, nullptr));
    EXPECT_FALSE(ini.RASonCAPITrace);
    EXPECT_TRUE(ini.NoFRITZDSL);
    EXPECT_TRUE(ini.NoRouter);
    // The second round changes a box and cancels; the setting must keep its value and the function
    // must answer false.
    ModalAnswers::push([](QDialog& d) {
        d.findChild<QCheckBox*>("NoRouter")->setChecked(false);
        d.findChild<QPushButton*>("CancelBtn")->click();
        return d.result();
    });
    EXPECT_FALSE(EditAdvancedMonitoring(ini, nullptr));
    EXPECT_TRUE(ini.NoRouter);
}

TEST(MonitorSettingsDialogs, VermittlaConfiguration) {
    test::qtApp();
    TIniEntries ini;
    ini.Vermittla.Server = "alt";
    ini.Vermittla.Port = "4300";
    // The client needs a memo to write to, but its text plays no part here, so this one drops
    // everything.
    struct : IMonitorMemo {
        int LineCount() const override { return 0; }
        void Clear() override {}
        void Append(const std::string&) override {}
    } memo;
    TICSMonitor client(ICSServices{&memo, nullptr, nullptr, nullptr});
    HelpCalls help;
    int saves = 0, reconnects = 0;
    ModalAnswers::push([&](QDialog& d) {
        auto* server = d.findChild<QLineEdit*>("ServerEdit");
        auto* port = d.findChild<QSpinBox*>("PortEdit");
        auto* ok = d.findChild<QPushButton*>("OKBtn");
        EXPECT_EQ(server->text(), "alt");
        EXPECT_EQ(port->value(), 4300);
        EXPECT_EQ(port->minimum(), 1024);
        EXPECT_EQ(port->maximum(), 4998);
        server->clear();
        EXPECT_FALSE(ok->isEnabled());
        // The blanks around the name are there on purpose: the stored server must come out without
        // them.
        server->setText(" router.fritz.box ");
        EXPECT_TRUE(ok->isEnabled());
        // QSpinBox limits setValue to its range, so 9999 becomes the maximum 4998, which is then
        // stored as the text "4998".
        port->setValue(9999); // clamped to the range
        d.findChild<QPushButton*>("HelpBtn")->click();
        ok->click();
        return d.result();
    });
    // OK stores to `ini`, saves, and hands the values to the running client, port before server.
    // Both are strings, so a swapped order would still compile; the checks on `client` catch it.
    EXPECT_TRUE(ConfigureVermittla(
        ini, &help, [&] { ++saves; },
        [&](const std::string& p, const std::string& s) {
            client.SetPort(p);
            client.SetServer(s);
        },
        [&] {
            if (client.ActionsEnabled()) ++reconnects;
        },
        nullptr));
    EXPECT_EQ(ini.Vermittla.Server, "router.fritz.box");
    EXPECT_EQ(ini.Vermittla.Port, "4998");
    EXPECT_EQ(client.Server, "router.fritz.box");
    EXPECT_EQ(client.Port, "4998");
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(reconnects, 0); // the client is off: its actions are disabled
    EXPECT_EQ(help.contexts, std::vector<std::uint32_t>{87});
}

} // namespace
} // namespace kalmora
