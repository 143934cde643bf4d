// The mail-check windows and the network-services dialogs, offscreen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include "dialogs/ModalRun.h"
#include "netservices/MailClientCommand.h"
#include "netservices/MailSettings.h"
#include "netservices/ui/MailWindows.h"
#include "netservices/ui/NetServicesDialogs.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "settings/MailCipher.h"
#include "settings/SettingsSections.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "support/FakeXdgMime.h"
#include "support/Fakes.h"
#include "support/QtApp.h"
#include "support/TempDirs.h"

using namespace kalmora;
using namespace kalmora::test;

namespace {

// Starts no process: each startDetached call is noted by its program name and answered with `ok`.
// The arguments are dropped, so a test can check which program was asked for but not with what.
class RecordingLauncher : public IProcessLauncher {
public:
    bool startDetached(const std::string& program, const std::vector<std::string>&, const std::string&) override {
        started.push_back(program);
        return ok;
    }
    void openDocument(const std::string&, std::function<void()>) override {}
    std::vector<std::string> started;
    bool ok = true;
};

// Plays the mail server for the list window. A header is recorded before the matching switch is
// looked at, so a refused read or delete is in the vectors as well.
class FakeActions : public IMailActions {
public:
    std::optional<std::string> ReadMessage(const MailHeader& e) override {
        read.push_back(e);
        if (!readable) return std::nullopt;
        return std::string("Subject: Hallo\n\nText\n");
    }
    bool DeleteMessage(const MailHeader& e) override {
        deleted.push_back(e);
        return deletable;
    }
    void CloseConnection() override {}
    bool Cancelled() const override { return cancelled; }
    std::vector<MailHeader> read, deleted;
    // The switches can be flipped between two clicks of one test. `cancelled` is only reported
    // through Cancelled() and makes nothing fail by itself, so a cancelled action needs `readable`
    // or `deletable` set to false too.
    bool readable = true, deletable = true, cancelled = false;
};

// The host is the same for every header, so messages of two accounts differ by `account` alone.
// That is what the renumbering test relies on.
MailHeader header(const char* account, std::int64_t n, const char* subject = "Betreff") {
    MailHeader h;
    h.from = "anna@example.org";
    h.subject = subject;
    h.size = 2048;
    h.number = n;
    h.host = "pop.example";
    h.account = account;
    return h;
}

// The main window as the mail windows see it: the mail icon's state and the warnings fired.
class FakeMailWindowServices : public IMailWindowServices {
public:
    void SetMailIcon(bool on, const std::string&) override { iconOn = on; }
    void SetCheckCommandEnabled(bool enabled) override { checkEnabled = enabled; }
    void FireNewMailWarning() override { ++warnings; }
    void BringToFront() override {}
    void HideTaskbarButton() override {}
    void ShowNewMessages() override { ++listsShown; }
    void ApplyFormFont(QWidget*) override {}

    // Starts as true so that a test can see the icon being switched off.
    bool iconOn = true;
    bool checkEnabled = true;
    int warnings = 0;
    int listsShown = 0;
};

// Each test gets its own recorders, but the mail client source and the modal answers are set
// through static functions and outlive the test. SetUp and TearDown therefore put them into a
// known state.
class MailWindows : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        // A fixed source keeps the buttons independent of the desktop the tests run on. Tests that
        // need a mail program put in a source of their own.
        SetEMailClientCommandSource([] { return std::string(); });
    }
    void TearDown() override {
        // Without this the lambda of this test would still answer in the next one.
        SetEMailClientCommandSource({});
        EXPECT_TRUE(ModalAnswers::clear());
    }

    TempDirs dirs;
    ScriptedMessages messages;
    RecordingLauncher launcher;
    FakeActions actions;
    FakeMailWindowServices mainWindow;
    // These two are only shorter names for fields of mainWindow, so they must be declared after
    // it.
    bool& iconOn = mainWindow.iconOn;
    int& warnings = mainWindow.warnings;
};

} // namespace

// The command is looked at per window: the first two are opened while the source names none, the
// third after it was replaced.
TEST_F(MailWindows, MailButtonsNeedACommand) {
    auto* notice = new TNewMailMsgsDlg(messages, launcher, mainWindow);
    notice->SetTotal(3);
    notice->show();
    EXPECT_EQ(notice->Label1->text(), "Sie haben 3 Nachricht(en) in Ihrem Postfach.");
    EXPECT_FALSE(notice->MailClientBtn->isEnabled());
    notice->close();  // frees itself; the close box leaves the icon blinking
    EXPECT_TRUE(iconOn);

    TNewMailDlg list(messages, launcher, actions, mainWindow);
    list.FillMessageList({header("A", 1)});
    list.show();
    EXPECT_FALSE(list.MailClientBtn->isEnabled());
    // The notice and the list share mainWindow, so this counts both windows together: one warning
    // in all.
    EXPECT_EQ(warnings, 1);

    SetEMailClientCommandSource([] { return std::string("thunderbird -compose"); });
    TNewMailDlg withClient(messages, launcher, actions, mainWindow);
    withClient.show();
    EXPECT_TRUE(withClient.MailClientBtn->isEnabled());
    withClient.MailClientBtn->click();
    // The command is split before it is started: "thunderbird -compose" reaches the launcher as
    // the program "thunderbird".
    EXPECT_EQ(launcher.started, std::vector<std::string>{"thunderbird"});
}

// The notice and the list ask the desktop for its mail program without waiting: the button is
// off until the answer comes, and stays off with the reason when xdg-mime hangs.
TEST_F(MailWindows, MailButtonWaitsForTheDesktopsAnswer) {
    FakeXdgMime xdgMime(dirs.root / "xdg");
    xdgMime.PutOnPath();
    FakeXdgMime::PutDesktopFile(dirs.data / "applications", "post.desktop", "post --compose %u");
    // Each row gives the script the fake xdg-mime runs, whether a command is known afterwards, and
    // the text the tooltip must contain. The first script answers after 0.2 s; the second sleeps
    // far beyond the deadline, and `exec` lets the sleep take the shell's place so that no child
    // is left when the process is ended.
    const struct {
        const char* xdgMime;
        bool enabled;
        const char* toolTip;
    } cases[] = {{"sleep 0.2\necho post.desktop", true, ""},
                 {"exec sleep 30", false, "xdg-mime hat nicht rechtzeitig geantwortet"}};
    for (const auto& c : cases) {
        // With no source set, the windows fall back on asking xdg-mime. It is set anew in each
        // round so that the answer of the round before does not count.
        SetEMailClientCommandSource({});
        // 500 ms leaves room for the 200 ms answer and still ends the 30 s sleep quickly.
        SetEMailClientQueryDeadline(500);
        xdgMime.Does(c.xdgMime);
        // The notice deletes itself after closing, so it is made with new and held by a QPointer,
        // while the list lives on the stack.
        QPointer<TNewMailMsgsDlg> notice = new TNewMailMsgsDlg(messages, launcher, mainWindow);
        TNewMailDlg list(messages, launcher, actions, mainWindow);
        notice->show();
        list.show();
        // Both windows are up before the script can have answered, so both buttons must still be
        // off here, also in the round that ends with a command.
        EXPECT_FALSE(notice->MailClientBtn->isEnabled()) << c.xdgMime;
        EXPECT_FALSE(list.MailClientBtn->isEnabled()) << c.xdgMime;
        // In the hanging round no command ever becomes known, so the second half of the condition
        // holds from the start and the wait is for the process to end.
        ASSERT_TRUE(pumpUntil([&] { return !xdgMime.Running() && KnownEMailClientCommand().has_value() == c.enabled; }))
            << c.xdgMime;
        // The tooltip is polled as well, because a window may get its text a little later than the
        // process ends.
        ASSERT_TRUE(pumpUntil([&] { return list.MailClientBtn->toolTip().contains(QString::fromUtf8(c.toolTip)); }))
            << c.xdgMime;
        EXPECT_EQ(notice->MailClientBtn->isEnabled(), c.enabled) << c.xdgMime;
        EXPECT_EQ(list.MailClientBtn->isEnabled(), c.enabled) << c.xdgMime;
        // Two windows were opened but the script ran once: the list shares the query the notice
        // began.
        EXPECT_EQ(xdgMime.Runs(), 1) << "the list asked again";
        notice->close();
        list.close();
        // Takes away the record of runs, so the next round can expect exactly 1 again.
        std::filesystem::remove(dirs.root / "xdg" / "runs");
    }
    // The deadline is a global setting too, so the normal value is put back for the tests that
    // follow.
    SetEMailClientQueryDeadline(kMailClientQueryMs);
}

// OK is the button that stops the icon; closing by the close box leaves it on, as
// MailButtonsNeedACommand checks.
TEST_F(MailWindows, NoticeCloseStopsTheIcon) {
    QPointer<TNewMailMsgsDlg> notice = new TNewMailMsgsDlg(messages, launcher, mainWindow);
    // A command handed over directly switches the button on, although the source set in SetUp
    // names none.
    notice->SetEMailClient("/usr/bin/post");
    notice->show();
    EXPECT_TRUE(notice->MailClientBtn->isEnabled());
    notice->OKBtn->click();
    EXPECT_FALSE(iconOn);
    // No event loop runs here, so the deletion the notice has asked for must be delivered by hand
    // before the pointer can become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(notice.isNull());
}

TEST_F(MailWindows, CheckInfoCancelsTheRequestWhenTheUserClosesIt) {
    // "Abbrechen", the close box and Escape each end the request once; the checker's own close
    // is no cancel.
    const std::function<void(TUserPOP3CheckInfo&)> ways[] = {
        [](TUserPOP3CheckInfo& w) { w.CancelBtn->click(); },
        [](TUserPOP3CheckInfo& w) { w.close(); },
        [](TUserPOP3CheckInfo& w) { QTest::keyClick(&w, Qt::Key_Escape); },
        [](TUserPOP3CheckInfo& w) {
            // MayClose marks the close as the checker's own; without it the same close() counts as
            // a cancel, as the second way shows.
            w.MayClose = true;
            w.close();
        },
    };
    // A new window and a new counter for each way, so that one way's cancel is not counted for the
    // next.
    for (std::size_t i = 0; i < std::size(ways); ++i) {
        TUserPOP3CheckInfo info;
        int cancels = 0;
        info.OnCancel = [&] { ++cancels; };
        info.show();
        EXPECT_EQ(info.CancelBtn->text(), "Abbrechen");
        ways[i](info);
        EXPECT_FALSE(info.isVisible()) << i;
        // Closing a window that is already closed must not call OnCancel a second time.
        info.close();
        // Ways 0 to 2 are the user's and give one cancel; way 3 is the checker's and gives none.
        EXPECT_EQ(cancels, i < 3 ? 1 : 0) << i;
    }
}

// POP3 numbers messages by their place in the mailbox, so after a delete the later ones of that
// account move down by one. Here A/1, A/2, A/3, B/3 lose A/2 and become A/1, A/2, B/3. Without the
// renumbering the next read or delete would name the wrong message.
TEST_F(MailWindows, DeleteRenumbersTheLaterMessagesOfTheAccount) {
    TNewMailDlg list(messages, launcher, actions, mainWindow);
    // A/3 and B/3 have the same number and host, so only the account name keeps B/3 from being
    // renumbered with A.
    ASSERT_EQ(list.FillMessageList({header("A", 1), header("A", 2), header("A", 3), header("B", 3)}), 4);
    list.show();
    EXPECT_EQ(list.MailInfoLabel->text(), "Auf Ihren Posteingangsserver(n) befinden sich 4 neue Nachricht(en).");
    EXPECT_FALSE(list.DeleteBtn->isEnabled());
    // The size of 2048 bytes is shown as 2048 / 1024 = 2.
    EXPECT_EQ(list.LV->topLevelItem(0)->text(2), "2 KB");
    EXPECT_EQ(list.LV->topLevelItem(3)->text(3), "B@pop.example");

    list.LV->setCurrentItem(list.LV->topLevelItem(1));
    EXPECT_TRUE(list.DeleteBtn->isEnabled());
    // The answer must be scripted before the click, because the question is asked and answered
    // inside click().
    messages.expect("Möchten Sie die ausgewählte Nachricht wirklich löschen?", mrYes);
    list.DeleteBtn->click();
    ASSERT_EQ(actions.deleted.size(), 1u);
    // The server is given the number from before the renumbering.
    EXPECT_EQ(actions.deleted[0].number, 2);
    ASSERT_EQ(list.Entries().size(), 3u);
    EXPECT_EQ(list.Entries()[0].number, 1);
    EXPECT_EQ(list.Entries()[1].number, 2);  // A/3 moved up
    EXPECT_EQ(list.Entries()[2].number, 3);  // B/3 unchanged
    EXPECT_EQ(list.LV->topLevelItemCount(), 3);
    EXPECT_EQ(list.MailInfoLabel->text(), "Auf Ihren Posteingangsserver(n) befinden sich 3 neue Nachricht(en).");

    // A mailbox that changed meanwhile refuses the delete.
    actions.deletable = false;
    // The line is selected explicitly, so this part does not depend on what the list selects after
    // a delete.
    list.LV->setCurrentItem(list.LV->topLevelItem(0));
    messages.expect("wirklich löschen?", mrYes);
    messages.expect("Konnte Mail nicht löschen, entweder wurde die Mail bereits abgeholt");
    list.DeleteBtn->click();
    // A refused delete leaves the list as it was: the line goes only when DeleteMessage has
    // returned true.
    EXPECT_EQ(list.LV->topLevelItemCount(), 3);
    EXPECT_TRUE(messages.done());
}

TEST_F(MailWindows, ReadingShowsTheTextInAWindowOfItsOwn) {
    TNewMailDlg list(messages, launcher, actions, mainWindow);
    list.FillMessageList({header("A", 1, "Teil 1 Teil 2")});
    list.show();
    EXPECT_EQ(list.LV->topLevelItem(0)->text(1), "Teil 1 Teil 2");
    list.LV->setCurrentItem(list.LV->topLevelItem(0));
    list.ReadMailBtn->click();
    // The reading window is found through the list, so it has to be a child of it.
    auto* text = list.findChild<QPlainTextEdit*>("MailText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->toPlainText(), "Subject: Hallo\n\nText\n");

    actions.readable = false;
    messages.expect("Konnte Mail vom Server nicht empfangen!");
    list.ReadMailBtn->click();
    EXPECT_TRUE(messages.done());
    // The user cancelled the read (or the program ends): no error to tell.
    actions.cancelled = true;
    list.ReadMailBtn->click();
    list.LV->setCurrentItem(list.LV->topLevelItem(0));
    actions.deletable = false;
    // Only the question is scripted. The delete fails as well, but after a cancel no second
    // message may follow.
    messages.expect("wirklich löschen?", mrYes);
    list.DeleteBtn->click();
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(list.LV->topLevelItemCount(), 1);
}

TEST_F(MailWindows, HostRunsTheListAndReadsTheCheckBox) {
    QtMailCheckHost host(messages, launcher, mainWindow);
    // RunMessageList returns only when the list is closed, so the user's part is queued beforehand
    // and runs inside that call.
    ModalAnswers::push([](QDialog& d) {
        d.findChild<QCheckBox*>("DontCheckAgainChkBox")->setChecked(true);
        d.findChild<QPushButton*>("CloseBtn")->click();
        return d.result();
    });
    auto outcome = host.RunMessageList({header("A", 1)}, {}, actions);
    EXPECT_TRUE(outcome.dontCheckAgain);
    // Closing by the window's own button must not look like a close from outside.
    EXPECT_FALSE(outcome.closedFromOutside);

    host.OpenCheckInfo({});
    host.CloseCheckInfo();
    // The check window is no notice: opening and closing it leaves NoticeOpen() false.
    EXPECT_FALSE(host.NoticeOpen());
    host.ShowNotice(2, {});
    EXPECT_TRUE(host.NoticeOpen());
}

// ---- network services ---------------------------------------------------------------------------

namespace {

// `reg` is the store the dialog reads and writes, `ini` holds the live clock settings. Tests look
// at both, since a save has to reach the store before the live settings may change.
class NetServices : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        ini.NTP.Server = "time-a-g.nist.gov";
        ini.NTP.Retries = 2;
        ini.NTP.Enabled = true;
    }
    void TearDown() override { EXPECT_TRUE(ModalAnswers::clear()); }
    // `reg` is passed twice, as the store of the mail settings and as that of the clock settings.
    // AFailedSaveIsToldAndNothingCountsAsSaved passes two separate ones.
    TNetServicesDlg::Services services() { return {messages, reg, ini, reg, nullptr}; }
    // Runs the dialog with `drive` as the user.
    void run(TNetServicesDlg& dlg, std::function<void(TNetServicesDlg&)> drive) {
        // ExecModal blocks, so `drive` is queued first and runs while the dialog is open.
        ModalAnswers::push([&dlg, drive](QDialog&) {
            drive(dlg);
            return dlg.result();
        });
        ExecModal(dlg);
    }
    // Is called from within `drive`: the click opens a second modal dialog on top of the first,
    // which takes the answer pushed just before.
    void addAccount(TNetServicesDlg& dlg, const char* server, const char* user, const char* password) {
        ModalAnswers::push([=](QDialog& d) {
            d.findChild<QLineEdit*>("POP3ServerAddressEdit")->setText(server);
            d.findChild<QLineEdit*>("KontoNameEdit")->setText(user);
            d.findChild<QLineEdit*>("PasswordEdit")->setText(password);
            d.findChild<QPushButton*>("OKBtn")->click();
            return d.result();
        });
        dlg.AddAccountBtn->click();
    }

    // Must stay the first member: the hive behind `reg` is created in the folders of TempDirs, and
    // members are destroyed in reverse order, so the folders also outlast it.
    TempDirs dirs;
    ScriptedMessages messages;
    TTheRegIniFile reg;
    TIniEntries ini;
};

} // namespace

TEST_F(NetServices, AccountDialogRefusesIncompleteAccounts) {
    struct Case {
        const char *server, *user, *password;
        int port;
        const char* message;
    } cases[] = {
        {"", "anna", "pw", 110, "Die Adresse für den Posteingang (POP3) ist notwendig."},
        {"pop.example", "anna", "pw", 0, "Bitte geben Sie den Serveranschluß ein!"},
        {"pop.example", "", "pw", 110, "Die Angabe des Inhabers des POP3-Kontos ist notwendig!"},
        {"pop.example", "anna", "", 110, "Sie müssen Ihr Paßwort eingeben"},
    };
    // Each row spoils one field and leaves the others valid, so the message belongs to that field
    // alone.
    for (const Case& c : cases) {
        TPOP3AccountsCfg dlg(messages);
        dlg.POP3ServerAddressEdit->setText(c.server);
        dlg.KontoNameEdit->setText(c.user);
        dlg.PasswordEdit->setText(c.password);
        dlg.POP3PortEdit->setValue(c.port);
        messages.expect(c.message);
        dlg.OKBtn->click();
        EXPECT_FALSE(dlg.Accepted) << c.message;
    }
    EXPECT_TRUE(messages.done());
    TPOP3AccountsCfg dlg(messages);
    // The blanks around the name must be gone from Account.Server below; stored with them it would
    // not be a usable host name.
    dlg.POP3ServerAddressEdit->setText(" pop.example ");
    dlg.KontoNameEdit->setText("anna");
    dlg.PasswordEdit->setText("geheim");
    dlg.ServerRetriesSlider->setValue(3);
    EXPECT_EQ(dlg.ServerRetriesLabel->text(), "3 Versuch(e)");
    dlg.OKBtn->click();
    EXPECT_TRUE(dlg.Accepted);
    EXPECT_EQ(dlg.Account.Server, "pop.example");
    // The port was not touched, so 110 is what a new dialog starts with.
    EXPECT_EQ(dlg.Account.Port, 110);
    EXPECT_EQ(dlg.Account.Retries, 3);
}

TEST_F(NetServices, MailSettingsAreStoredWithoutPasswordsInClear) {
    TNetServicesDlg dlg(services());
    run(dlg, [&](TNetServicesDlg& d) {
        addAccount(d, "pop.b.example", "ben", "GeheimesWort1");
        addAccount(d, "pop.a.example", "anna", "GeheimesWort2");
        ASSERT_EQ(d.AccountsLV->topLevelItemCount(), 2);
        EXPECT_EQ(d.AccountsLV->topLevelItem(0)->text(0), "anna@pop.a.example");  // sorted
        // Removing the first line removes anna's account, whatever the order of the lines.
        d.AccountsLV->setCurrentItem(d.AccountsLV->topLevelItem(0));
        d.RemoveAccountBtn->click();
        addAccount(d, "pop.c.example", "carl", "GeheimesWort3");
        d.EmailCheck->setChecked(true);
        // The slider counts minutes and the store seconds: 5 becomes 5 * 60 = 300 below.
        d.EmailCheckSlider->setValue(5);
        d.EMailClientEdit->setText("/usr/bin/post");
        d.SaveBtn->click();
    });
    EXPECT_TRUE(dlg.Saved);
    EXPECT_FALSE(dlg.ClockSettingsChanged);  // only the mail settings changed

    TPOP3Check check;
    TPOP3Accounts accounts;
    const std::string phrase = MailPassPhrase();
    // The loader does not know the cipher; the caller hands it the function that turns the stored
    // text back into the password.
    settings::LoadPOP3Accounts(reg, check, accounts, [&](const std::string& s) { return DecryptString(s, phrase); });
    EXPECT_TRUE(check.CheckEnabled);
    EXPECT_EQ(check.CheckTime, 300);
    EXPECT_EQ(check.EMailClient, "/usr/bin/post");
    ASSERT_EQ(accounts.size(), 2u);
    // The accounts come back in the order they were added, ben before carl, with anna's gone.
    EXPECT_EQ(accounts[0].AccountName, "ben");
    EXPECT_EQ(accounts[0].Password, "GeheimesWort1");
    EXPECT_EQ(accounts[1].AccountName, "carl");

    // No password lies in the hive (or its write-ahead log) in the clear.
    std::string bytes;
    // New rows may still be in the log and not in the main file, so both are searched. The log may
    // be missing, hence the test on the result of readFile.
    for (const char* name : {"registry.db", "registry.db-wal"})
        if (auto b = paths::readFile(dirs.config / name)) bytes += *b;
    ASSERT_FALSE(bytes.empty());
    // Shows that the bytes read really hold the accounts; otherwise the search for the passwords
    // would prove nothing.
    EXPECT_NE(bytes.find("pop.c.example"), std::string::npos);
    // The three passwords share this beginning, so one search covers them all, that of the removed
    // account included.
    EXPECT_EQ(bytes.find("GeheimesWort"), std::string::npos);
}

TEST_F(NetServices, EditKeepsTheLineBoundToItsAccount) {
    TNetServicesDlg dlg(services());
    run(dlg, [&](TNetServicesDlg& d) {
        addAccount(d, "pop.z.example", "zoe", "pw1");
        addAccount(d, "pop.a.example", "anna", "pw2");
        d.AccountsLV->setCurrentItem(d.AccountsLV->topLevelItem(1));  // zoe, sorted last
        ModalAnswers::push([](QDialog& a) {
            EXPECT_EQ(a.windowTitle(), "Konto pop.z.example bearbeiten");
            EXPECT_EQ(a.findChild<QLineEdit*>("PasswordEdit")->echoMode(), QLineEdit::Password);
            // The new name moves the line from the last place to the first, as "aaron" sorts
            // before "anna". An edit bound to the line's place would then change the wrong
            // account.
            a.findChild<QLineEdit*>("KontoNameEdit")->setText("aaron");
            a.findChild<QPushButton*>("OKBtn")->click();
            return a.result();
        });
        d.EditAccountBtn->click();
        d.SaveBtn->click();
    });
    TPOP3Check check;
    TPOP3Accounts accounts;
    // No decrypting function is passed, as this test does not look at the passwords.
    settings::LoadPOP3Accounts(reg, check, accounts, {});
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].AccountName, "aaron");
    EXPECT_EQ(accounts[0].Server, "pop.z.example");
    EXPECT_EQ(accounts[1].AccountName, "anna");
    EXPECT_FALSE(check.CheckEnabled);  // the box was not ticked
}

TEST_F(NetServices, TlsMemoryStaysWithItsServer) {
    // Stored: a and c must use TLS, b not yet. While the dialog is open the mail check learns
    // that b offers TLS; the user moves a to another server and changes only c's password.
    auto stored = [](const char* server, bool tls) {
        TPOP3AccountSettings a;
        a.Server = server;
        a.AccountName = "anna";
        a.Password = "pw";
        a.TlsRequired = tls;
        return a;
    };
    // Works on the same store as the dialog, so it can play the mail check that writes while the
    // dialog is open.
    HiveMailSettings hive(reg);
    ASSERT_TRUE(hive.Save(TPOP3Check{}, {stored("pop.a.example", true), stored("pop.b.example", false),
                                         stored("pop.c.example", true)}));
    auto edit = [](TNetServicesDlg& d, const char* line, const char* field, const char* text) {
        // The line is looked up by its full text each time, as an edit may change the order of the
        // lines.
        const auto items = d.AccountsLV->findItems(QString::fromUtf8(line), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        d.AccountsLV->setCurrentItem(items.front());
        ModalAnswers::push([=](QDialog& a) {
            a.findChild<QLineEdit*>(field)->setText(text);
            a.findChild<QPushButton*>("OKBtn")->click();
            return a.result();
        });
        d.EditAccountBtn->click();
    };
    TNetServicesDlg dlg(services());
    run(dlg, [&](TNetServicesDlg& d) {
        // The dialog has already read its accounts, so saving must take this flag from the store
        // and not from its own older copy. The capitals show that server names are compared
        // without regard to case.
        hive.RememberTls("POP.B.example");  // the mail check, meanwhile
        edit(d, "anna@pop.a.example", "POP3ServerAddressEdit", "pop.x.example");
        edit(d, "anna@pop.c.example", "PasswordEdit", "neu");
        d.SaveBtn->click();
    });
    TPOP3Check check;
    TPOP3Accounts accounts;
    hive.Load(check, accounts);
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_EQ(accounts[2].Password, "neu");
    EXPECT_EQ(accounts[0].Server, "pop.x.example");
    EXPECT_FALSE(accounts[0].TlsRequired);  // another server starts without the memory
    EXPECT_TRUE(accounts[1].TlsRequired);   // learnt while the dialog was open
    EXPECT_TRUE(accounts[2].TlsRequired);   // kept through the edit
}

TEST_F(NetServices, RemovingTheOnlyAccountSwitchesTheCheckOff) {
    TPOP3Check check{false, true, 600, ""};
    TPOP3AccountSettings only;
    only.Server = "pop.example";
    only.AccountName = "anna";
    settings::SavePOP3Accounts(reg, check, {only}, {});
    TNetServicesDlg dlg(services());
    run(dlg, [&](TNetServicesDlg& d) {
        EXPECT_TRUE(d.EmailCheck->isChecked());
        // 600 seconds in the store are shown as 10 minutes.
        EXPECT_EQ(d.EmailCheckLabel->text(), "10 Minute(n)");
        ASSERT_EQ(d.AccountsLV->topLevelItemCount(), 1);
        d.AccountsLV->setCurrentItem(d.AccountsLV->topLevelItem(0));
        d.RemoveAccountBtn->click();
        EXPECT_FALSE(d.RemoveAccountBtn->isEnabled());
        // The box was ticked on opening and the test never unticks it, so it is the empty account
        // list that makes the check be stored as off.
        d.SaveBtn->click();
    });
    TPOP3Accounts accounts;
    settings::LoadPOP3Accounts(reg, check, accounts, {});
    EXPECT_TRUE(accounts.empty());
    EXPECT_FALSE(check.CheckEnabled);
}

TEST_F(NetServices, TimeServerFieldStoresTheHost) {
    struct Case {
        std::string field;
        bool enabled;
        std::string host;
    } cases[] = {
        {"Physikalisch-Technische Bundesanstalt = ptbtime1.ptb.de", true, "ptbtime1.ptb.de"},
        {"zeit.example.org", true, "zeit.example.org"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        // The round before has saved another host into `ini`, so both values are set back before
        // the next dialog reads them.
        ini.NTP.Server = "time-a-g.nist.gov";
        ini.NTP.Enabled = true;
        TNetServicesDlg dlg(services());
        run(dlg, [&](TNetServicesDlg& d) {
            // A stored host that belongs to a built-in server is shown as that server's whole
            // entry, not as the bare host.
            EXPECT_EQ(d.NTPServer->currentText().toStdString(), BuiltInTimeServers()[0]);
            d.NTPServer->setEditText(QString::fromStdString(c.field));
            d.SaveBtn->click();
        });
        EXPECT_TRUE(dlg.ClockSettingsChanged) << c.field;
        // Saving updates the live settings at once. Of an entry in the form "name = host" only the
        // part after the sign is kept.
        EXPECT_EQ(ini.NTP.Enabled, c.enabled) << c.field;
        EXPECT_EQ(ini.NTP.Server, c.host) << c.field;
    }
    EXPECT_EQ(BuiltInTimeServers().size(), 11u);
}

namespace {
// A write probe that refuses every path, so a store can be made read-only without changing file
// rights, which would not stop a superuser.
bool neverWritable(const std::filesystem::path&) { return false; }
} // namespace

// Settings that cannot be written are not reported as saved: the dialog says so and stays open,
// and the live clock settings keep what the store holds.
TEST_F(NetServices, AFailedSaveIsToldAndNothingCountsAsSaved) {
    struct Case {
        const char* name;
        bool mailWritable;
        bool clockWritable;
    } cases[] = {{"mail settings", false, true}, {"clock settings", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ini.NTP.Server = "time-a-g.nist.gov";
        ini.NTP.Enabled = true;
        auto store = [](bool writable) {
            // The probe is global, so it is set only while this hive is being opened and taken
            // back right after. The hive keeps what it found then.
            RegistryHive::setWriteProbe(writable ? nullptr : neverWritable);
            auto hive = std::make_shared<RegistryHive>(paths::configDir() / RegistryHive::kFileName);
            RegistryHive::setWriteProbe(nullptr);
            return std::make_unique<TTheRegIniFile>(nullptr, hive);
        };
        auto mail = store(c.mailWritable);
        auto clock = store(c.clockWritable);
        TNetServicesDlg dlg({messages, *mail, ini, *clock, nullptr});
        bool open = false;
        run(dlg, [&](TNetServicesDlg& d) {
            d.NTPServer->setEditText("zeit.example.org");
            messages.expect("Die Einstellungen der Netzdienste konnten nicht gespeichert werden!");
            d.SaveBtn->click();
            // Read before reject() ends the dialog: result() is 0 as long as nothing has accepted
            // it.
            open = d.result() == 0;
            d.reject();
        });
        EXPECT_TRUE(messages.done());
        EXPECT_TRUE(open);
        EXPECT_FALSE(dlg.Saved);
        EXPECT_FALSE(dlg.ClockSettingsChanged);
        // Holds in both rounds: even when only the mail store refuses, the new host does not reach
        // the live settings.
        EXPECT_EQ(ini.NTP.Server, "time-a-g.nist.gov");
    }
}

TEST_F(NetServices, LockedDialogKeepsTheInternetSwitch) {
    TNetServicesDlg dlg(services());
    dlg.Locked = true;
    // Ticked by the program before the dialog opens. The lock disables the box, so the user cannot
    // untick it, and Cancel must leave it as it is.
    dlg.AllInternetOptionsOffChckBox->setChecked(true);
    run(dlg, [&](TNetServicesDlg& d) {
        EXPECT_FALSE(d.AllInternetOptionsOffChckBox->isEnabled());
        EXPECT_FALSE(d.EmailCheckSlider->isEnabled());
        d.CancelBtn->click();
    });
    EXPECT_FALSE(dlg.Saved);
    EXPECT_TRUE(dlg.AllInternetOptionsOffChckBox->isChecked());
}

TEST_F(NetServices, SearchAcceptsOnlyExecutables) {
    TNetServicesDlg dlg(services());
    const auto plain = dirs.root / "brief.txt";
    // Mode 0600 has no execute bit, which is why this file must be refused and the field left
    // alone.
    ASSERT_TRUE(paths::writeFileAtomic(plain, "x", 0600));
    ModalAnswers::pushFile(QString::fromStdString(plain.string()));
    dlg.FileSearchBtn->click();
    EXPECT_EQ(dlg.EMailClientEdit->text(), "");
    ModalAnswers::pushFile(QStringLiteral("/bin/sh"));
    dlg.FileSearchBtn->click();
    EXPECT_EQ(dlg.EMailClientEdit->text(), "/bin/sh");
    // Both queued files were taken, so the refused choice did come from a file dialog.
    EXPECT_TRUE(ModalAnswers::empty());
}
