// The log-on, new-user, user-management, user-picker and data-folder dialogs over a data folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "dialogs/DataFolderDialogs.h"
#include "dialogs/ModalRun.h"
#include "dialogs/UserDialogs.h"
#include "engine/test_fileio_fixture.h"
#include "support/UserDialogFixture.h"
#include "platform/qt/QtText.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

// Answers the next new-user dialog with a name and a password typed twice.
void answerNewUser(const QString& name, const QString& password, const QString& repeated = QString()) {
    // Captures by copy, because the answer runs only when a dialog opens, after this function has
    // returned and its reference parameters may be gone.
    ModalAnswers::push([=](QDialog& d) {
        EXPECT_EQ(d.objectName(), QStringLiteral("NewUserDlg"));
        d.findChild<QLineEdit*>(QStringLiteral("NewUsernameEdit"))->setText(name);
        d.findChild<QLineEdit*>(QStringLiteral("PasswordEdit"))->setText(password);
        // Tests for null, not for empty: leaving the argument out repeats the password, while an
        // empty but non-null string is entered as it is.
        d.findChild<QLineEdit*>(QStringLiteral("RePasswordEdit"))->setText(repeated.isNull() ? password : repeated);
        d.findChild<QPushButton*>(QStringLiteral("SaveBtn"))->click();
        return d.result();
    });
}

class UserDialogTest : public test::UserDialogFolderTest {
protected:
    // Reads the user list afresh and returns the record whose name matches exactly, or null. The
    // pointer leads into records_, which the next call replaces, so tests must fetch the record
    // again after each change and copy whatever they want to compare later.
    const TUserRecord* stored(const std::string& name) {
        records_ = userList();
        for (const auto& r : records_)
            if (User(r).Name() == name) return &r;
        return nullptr;
    }
    // Selects the one row with exactly this text; a missing or a duplicate row fails. The ASSERT
    // leaves only this helper, so the calling test carries on with the old selection.
    static void select(QListWidget* list, const QString& text) {
        const auto found = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        list->setCurrentItem(found.front());
    }
    // Replaces the fixture's users with user0, user1 and so on up to the given count.
    void fillUsers(int count) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.push_back("user" + std::to_string(i));
        writeUsers(names);
        std::filesystem::remove(file("USR2005.dat")); // made again from the new list
        // Without this, io could go on answering from the list it read before the files were
        // changed under it.
        io->InvalidateCaches();
    }
    // Owns the records that stored() points into, so that a returned pointer stays good after the
    // call ends.
    std::vector<TUserRecord> records_;
};

TEST_F(UserDialogTest, LogOnChecksThePasswordThroughTheStore) {
    TLoginDlg dlg(*io);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Anmeldung"));
    ASSERT_EQ(dlg.LV->count(), 2);
    EXPECT_EQ(dlg.LV->item(1)->text(), QStringLiteral("bert"));
    // No row is selected when the window opens, so there is nobody to log on yet.
    EXPECT_FALSE(dlg.LoginBtn->isEnabled());

    select(dlg.LV, QStringLiteral("bert"));
    EXPECT_TRUE(dlg.LoginBtn->isEnabled());
    dlg.PasswordEdit->setText(QStringLiteral("geheim")); // case counts
    // The expected message is registered before the click, since the click shows it before
    // returning.
    messages.expect("Das Passwort ist nicht korrekt.");
    dlg.LoginBtn->click();
    // A wrong password must leave no chosen user behind and keep the window open for another try.
    EXPECT_TRUE(dlg.ChosenUser().empty());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(messages.shown.back().kind, mkFehler);

    // Neither Escape nor the window's close command ends the log-on.
    dlg.reject();
    // QWidget::close returns false when the widget refuses the close event, so this checks the
    // refusal itself and the next line its effect.
    EXPECT_FALSE(dlg.close());
    EXPECT_TRUE(dlg.isVisible());

    dlg.PasswordEdit->setText(QStringLiteral("Geheim"));
    QTest::keyClick(dlg.PasswordEdit, Qt::Key_Return); // Enter in the password field logs on
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.ChosenUser(), "bert");
}

TEST_F(UserDialogTest, UserWithoutPasswordLogsOnWithAnyText) {
    // Both an empty field and arbitrary text must log anna on, as there is no stored password to
    // compare with.
    for (const char* typed : {"", "irgendwas"}) {
        ModalAnswers::push([typed](QDialog& d) {
            auto* dlg = dynamic_cast<TLoginDlg*>(&d);
            // EXPECT is used because this lambda returns a value, which rules out gtest's ASSERT
            // macros.
            EXPECT_NE(dlg, nullptr);
            select(dlg->LV, QStringLiteral("anna"));
            dlg->PasswordEdit->setText(QString::fromUtf8(typed));
            dlg->LoginBtn->click();
            return d.result();
        });
        EXPECT_EQ(RunLoginDialog(*io, nullptr), std::optional<std::string>("anna")) << typed;
    }
    ModalAnswers::push([](QDialog& d) {
        d.findChild<QPushButton*>(QStringLiteral("QuitBtn"))->click();
        return d.result();
    });
    // Quitting is told apart from a log-on by the missing value, not by an empty user name.
    EXPECT_EQ(RunLoginDialog(*io, nullptr), std::nullopt);
}

TEST_F(UserDialogTest, AUserMadeInTheLogOnWindowGetsTheRightsOfTheUserLoggedOn) {
    // At start-up the window offers "Neuer Nutzer" too, and the new user gets right 0 only; on a
    // switch the new user gets the rights of the one logged on (an administrator's: every
    // right), never the administrator flag itself, and a hashed password.
    TUserRights some{};
    // Two rights that are not neighbours, so a copied block can be told from one with only right 0
    // and from a full one.
    some[0] = some[4] = 1;
    TUserRights all{};
    // Only the defined rights are set. The comparison below covers the whole block, so entries
    // past kDefinedRights must remain zero in the new user's record.
    for (int i = 0; i < kDefinedRights; ++i) all[static_cast<std::size_t>(i)] = 1;
    TUserRights onlyEnd{};
    onlyEnd[0] = 1;
    ASSERT_TRUE(io->UpdateUserRecord("bert", "", 0, some));
    // The administrator's own block is left empty on purpose: the full set expected for emil can
    // then only come from RightsHeldBy honouring the administrator flag, not from copying the
    // stored block.
    ASSERT_TRUE(io->UpdateUserRecord("anna", "", 1, TUserRights{}));
    struct Case {
        const char* loggedOn; // empty: nobody yet (the start-up)
        const char* made;
        TUserRights rights;
    } cases[] = {{"", "carl", onlyEnd}, {"bert", "dora", some}, {"anna", "emil", all}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loggedOn);
        TLoginDlg dlg(*io);
        // Skipped in the start-up case, so carl shows what the window grants by itself, which is
        // right 0 alone.
        if (*c.loggedOn) dlg.SetNewUserRights(RightsHeldBy(*io, c.loggedOn));
        dlg.show();
        EXPECT_TRUE(dlg.NewUserBtn->isVisible());
        // The answer and the message are both prepared before the click, because the new-user
        // dialog and the announcement run inside it.
        answerNewUser(QString::fromUtf8(c.made), QStringLiteral("Sesam öffne"));
        messages.expect("Es wurde ein neuer Nutzer angelegt, dieser Nutzer besitzt die gleichen Rechte wie Sie selbst");
        dlg.NewUserBtn->click();
        EXPECT_TRUE(messages.done());
        EXPECT_TRUE(ModalAnswers::empty());
        const TUserRecord* rec = stored(c.made);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(User(*rec).Admin(), 0);
        EXPECT_EQ(User(*rec).Rights(), c.rights);
        // These samples separate the three cases: carl holds only 0, dora 0 and 4, emil all four.
        for (int right : {0, 3, 4, 19}) // the rights checks follow the block: no administrator
            EXPECT_EQ(io->UserHasRight(c.made, right), c.rights[static_cast<std::size_t>(right)] != 0) << right;
        // Being hashed is not enough, so the next line also checks that the stored hash accepts
        // the password that was typed.
        EXPECT_EQ(password::KindOf(User(*rec).PasswordField()), password::Kind::Hashed);
        EXPECT_TRUE(io->CheckUserPassword(c.made, "Sesam öffne"));
        EXPECT_EQ(dlg.LV->findItems(QString::fromUtf8(c.made), Qt::MatchExactly).size(), 1);
    }
    // Searches for the word before the umlaut only, so the result does not depend on how the ö
    // would be encoded in the file.
    EXPECT_EQ(readAll("KM-User.dat").find("Sesam"), std::string::npos) << "the password was written in the clear";
}

// What adding a user refuses, from the log-on window and from the user management.
TEST_F(UserDialogTest, AddingUsersRefusals) {
    struct Case {
        const char* what;
        int usersBefore;
        QString name;
        const char* message;
    } cases[] = {
        {"a name known in other case", 0, QStringLiteral("ANNA"), "Ein Nutzer mit diesem Namen existiert bereits."},
        {"the 201st user", 200, QStringLiteral("zweihunderteins"), "200 Nutzer verwalten"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Zero keeps the fixture's users, among them the anna that ANNA collides with. The other
        // case fills the list to exactly 200, so the next user is the first one too many.
        if (c.usersBefore) fillUsers(c.usersBefore);
        // Taken after the list is filled, so any difference found later comes from the two refused
        // attempts.
        const auto before = readAll("KM-User.dat");
        {
            TLoginDlg dlg(*io);
            dlg.SetNewUserRights(DefaultRights());
            dlg.show();
            // The row count is remembered and compared after the click, as a refused user must not
            // appear in the list either.
            const int shown = dlg.LV->count();
            // Both password fields get the same empty text, so the refusal cannot come from a
            // password mismatch.
            answerNewUser(c.name, QString());
            messages.expect(c.message); // and no announcement of a new user
            dlg.NewUserBtn->click();
            EXPECT_EQ(dlg.LV->count(), shown);
        }
        {
            TUserManagementDlg dlg(*io, "anna");
            dlg.show();
            const int shown = dlg.LV->count();
            // The user management opens a different dialog from the log-on window, with its own
            // field name, so answerNewUser cannot serve here.
            ModalAnswers::push([&](QDialog& d) {
                d.findChild<QLineEdit*>(QStringLiteral("UserNameEdit"))->setText(c.name);
                d.findChild<QPushButton*>(QStringLiteral("SaveBtn"))->click();
                return d.result();
            });
            messages.expect(c.message);
            dlg.AddBtn->click();
            EXPECT_EQ(dlg.LV->count(), shown);
        }
        const std::string after = readAll("KM-User.dat");
        EXPECT_EQ(after.size(), before.size());
        // Compares with == inside EXPECT_TRUE so that a failure prints the first differing
        // position instead of two whole binary files.
        EXPECT_TRUE(after == before) << "the user list changed at byte "
                                     << std::mismatch(after.begin(), after.end(), before.begin()).first - after.begin();
        EXPECT_TRUE(messages.done());
    }
}

TEST_F(UserDialogTest, NewUserDialogRules) {
    // With false the dialog may be cancelled; the instance built with true further down is the one
    // that insists on a user.
    TNewUserDlg dlg(false, &messages);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Neuen Nutzer aufnehmen"));
    // Forbidden characters cannot be typed; the name is cut at 30 characters.
    QTest::keyClicks(dlg.NewUsernameEdit, QStringLiteral("a\"b%c&d/e?f\\g"));
    // Of the 13 characters typed, the six forbidden ones are dropped one by one and the seven
    // letters stay.
    EXPECT_EQ(dlg.NewUsernameEdit->text(), QStringLiteral("abcdefg"));
    dlg.NewUsernameEdit->clear();
    QTest::keyClicks(dlg.NewUsernameEdit, QString(40, QLatin1Char('x')));
    EXPECT_EQ(dlg.NewUsernameEdit->text().size(), 30);

    // A name of blanks counts as no name, since the name is trimmed before it is judged.
    dlg.NewUsernameEdit->setText(QStringLiteral("   "));
    messages.expect("Es muss ein Nutzername eingegeben werden!");
    dlg.SaveBtn->click();
    // A refused save must not end the dialog, because the same instance is corrected and saved
    // again below.
    EXPECT_NE(dlg.result(), QDialog::Accepted);

    dlg.NewUsernameEdit->setText(QStringLiteral("  dora "));
    dlg.PasswordEdit->setText(QStringLiteral("abc"));
    // Differs from the password only in case, so the comparison has to be case-sensitive.
    dlg.RePasswordEdit->setText(QStringLiteral("ABC"));
    messages.expect("Das Passwort stimmt nicht mit der Passwortwiederholung überein!");
    dlg.SaveBtn->click();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.close()) << "only Speichern and Abbrechen close it";

    // Only the repetition is corrected. The save succeeds because the refusal left the name and
    // the first password in their fields.
    dlg.RePasswordEdit->setText(QStringLiteral("abc"));
    dlg.SaveBtn->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // The blanks around the name as entered are gone from the result.
    EXPECT_EQ(dlg.UserName(), QStringLiteral("dora"));

    TNewUserDlg forced(true, &messages);
    forced.show();
    EXPECT_FALSE(forced.CancelBtn->isVisible());
    // QDialog::reject is what Escape calls and would normally hide the dialog; with a forced first
    // user it has to be ignored.
    forced.reject();
    EXPECT_TRUE(forced.isVisible()) << "the first user cannot be skipped";
}

// Each forbidden character is refused while a name is typed, in both name fields.
TEST_F(UserDialogTest, ForbiddenNameCharacters) {
    TNewUserDlg newUser(false, &messages);
    TNewEditUserDlg editUser;
    // The two dialogs have separate name fields, and a character let through by one could create a
    // user that the other refuses.
    for (QLineEdit* field : {newUser.NewUsernameEdit, editUser.UserNameEdit}) {
        for (const char* c : {"\"", "%", "&", "/", "?", "\\"}) {
            field->clear();
            // The letter typed after the forbidden character shows that only that character is
            // swallowed and typing goes on.
            QTest::keyClicks(field, QStringLiteral("ab") + QString::fromLatin1(c) + QStringLiteral("c"));
            EXPECT_EQ(field->text(), QStringLiteral("abc")) << c << " in " << field->objectName().toStdString();
        }
        field->clear();
        // Hyphen, underscore, digits, blanks and parentheses are allowed, so a stricter filter
        // would fail here.
        QTest::keyClicks(field, QStringLiteral("Karl-Heinz_2 (Buero)"));
        EXPECT_EQ(field->text(), QStringLiteral("Karl-Heinz_2 (Buero)"));
    }
    // The limit differs from the new-user dialog, which stops at 30 characters.
    EXPECT_EQ(editUser.UserNameEdit->maxLength(), 128);
}

TEST_F(UserDialogTest, EngineAsksForTheFirstUserThroughTheDialog) {
    // The store is destroyed before its files are deleted, and a new one is built on the emptied
    // folder, so nothing read earlier can supply users.
    io.reset();
    std::filesystem::remove(file("KM-User.dat"));
    std::filesystem::remove(file("USR2005.dat")); // else the store restores its users
    io = std::make_unique<test::TestFileIO>(ini, services);
    // Has to be set before the store is first asked about its users, as that request is what opens
    // the dialog.
    io->AskNewUser = AskNewUserFunction(nullptr, &messages);
    ModalAnswers::push([](QDialog& d) {
        auto* dlg = dynamic_cast<TNewUserDlg*>(&d);
        EXPECT_NE(dlg, nullptr);
        EXPECT_FALSE(dlg->CancelBtn->isVisible());
        // The desktop's log-on name is only a suggestion; the name stored is the one entered over
        // it.
        EXPECT_EQ(dlg->NewUsernameEdit->text(), toQ(DesktopLogOnName()));
        dlg->NewUsernameEdit->setText(QStringLiteral("erster"));
        dlg->SaveBtn->click();
        return d.result();
    });
    // This call finds no user and so runs the dialog answered above; it then counts the user just
    // created.
    EXPECT_EQ(io->GetUserCount(), 1);
    EXPECT_EQ(io->GetFirstUserName(), "erster");
    // The first user becomes administrator without being asked, so that somebody can manage the
    // users.
    EXPECT_TRUE(io->IsUserAdmin("erster"));
}

TEST_F(UserDialogTest, ManagementAddsAndEditsUsers) {
    TUserManagementDlg dlg(*io, "anna");
    // Ticked before any editing and checked again at the very end, after one addition and three
    // edits.
    dlg.RecallUserChkBox->setChecked(true);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Benutzerverwaltung"));
    EXPECT_EQ(dlg.Pages->currentIndex(), 0);
    EXPECT_EQ(dlg.LV->count(), 2);
    // Both buttons act on the selected row and stay disabled while there is none.
    EXPECT_FALSE(dlg.DelBtn->isEnabled());
    EXPECT_FALSE(dlg.PropBtn->isEnabled());

    // "Hinzufügen...": every right ticked at first; untick two, password given.
    ModalAnswers::push([](QDialog& d) {
        auto* e = dynamic_cast<TNewEditUserDlg*>(&d);
        EXPECT_NE(e, nullptr);
        EXPECT_EQ(e->RightsLB->count(), 20);
        for (int i = 0; i < 20; ++i) EXPECT_EQ(e->RightsLB->item(i)->checkState(), Qt::Checked);
        EXPECT_TRUE(e->RightsLB->isEnabled());
        e->UserNameEdit->setText(QStringLiteral("carl"));
        e->PasswordEdit->setText(QStringLiteral("pw1"));
        // Rights 4 and 12 are unticked so that the stored block shows each row lands at its own
        // index.
        e->RightsLB->item(4)->setCheckState(Qt::Unchecked);
        e->RightsLB->item(12)->setCheckState(Qt::Unchecked);
        e->SaveBtn->click();
        return d.result();
    });
    dlg.AddBtn->click();
    ASSERT_EQ(dlg.LV->count(), 3);
    const TUserRecord* rec = stored("carl");
    ASSERT_NE(rec, nullptr);
    TUserRights want{};
    // The comparison yields 1 or 0 for each of the 20 rows; entries beyond them keep the zero from
    // the initialiser.
    for (int i = 0; i < 20; ++i) want[static_cast<std::size_t>(i)] = i != 4 && i != 12;
    EXPECT_EQ(User(*rec).Rights(), want);
    EXPECT_EQ(User(*rec).Admin(), 0);
    // Copied into a string because the next stored() call replaces the record that rec points to.
    const std::string hash = User(*rec).PasswordField();
    EXPECT_EQ(password::KindOf(hash), password::Kind::Hashed);

    // "Eigenschaften" without touching the password keeps the stored hash.
    select(dlg.LV, QStringLiteral("carl"));
    ModalAnswers::push([](QDialog& d) {
        auto* e = dynamic_cast<TNewEditUserDlg*>(&d);
        EXPECT_FALSE(e->UserNameEdit->isEnabled());
        EXPECT_FALSE(e->PasswordEdit->text().isEmpty()) << "a placeholder stands for the password";
        // The field must not reveal the real password, and saving the placeholder unchanged must
        // not make it the new password.
        EXPECT_NE(e->PasswordEdit->text(), QStringLiteral("pw1"));
        EXPECT_EQ(e->RightsLB->item(4)->checkState(), Qt::Unchecked);
        // One right is changed so that the edit really writes the record while the password field
        // is left alone.
        e->RightsLB->item(4)->setCheckState(Qt::Checked);
        e->SaveBtn->click();
        return d.result();
    });
    // The row picked above is not selected again for the later clicks on this button, so the list
    // has to keep its selection across a save.
    dlg.PropBtn->click();
    rec = stored("carl");
    EXPECT_EQ(User(*rec).PasswordField(), hash);
    EXPECT_EQ(User(*rec).Right(4), 1);
    EXPECT_TRUE(io->CheckUserPassword("carl", "pw1"));

    // Clearing the field removes the password; the context menu's "Nichts wählen" clears rights.
    ModalAnswers::push([](QDialog& d) {
        auto* e = dynamic_cast<TNewEditUserDlg*>(&d);
        // Real key presses are used because Qt emits textEdited for user input but not for setText
        // or clear, and the dialog must tell a password removed by the user from an untouched
        // placeholder.
        QTest::keyClick(e->PasswordEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e->PasswordEdit, Qt::Key_Delete);
        // The action is triggered directly, which does the same as choosing the menu entry without
        // opening a menu.
        e->findChild<QAction*>(QStringLiteral("SelectNoneItem"))->trigger();
        e->SaveBtn->click();
        return d.result();
    });
    dlg.PropBtn->click();
    rec = stored("carl");
    EXPECT_EQ(User(*rec).PasswordField(), "");
    EXPECT_EQ(User(*rec).Rights(), TUserRights{});

    // Making a user administrator gives the default rights block; the rights list is disabled.
    ModalAnswers::push([](QDialog& d) {
        auto* e = dynamic_cast<TNewEditUserDlg*>(&d);
        // click() emits clicked as a user's press does, whereas setChecked would only emit
        // toggled.
        e->AdminChkBox->click();
        EXPECT_FALSE(e->RightsLB->isEnabled());
        e->SaveBtn->click();
        return d.result();
    });
    dlg.PropBtn->click();
    rec = stored("carl");
    EXPECT_EQ(User(*rec).Admin(), 1);
    // The previous step left this block all zero, so the default rights found now come from the
    // change to administrator.
    EXPECT_EQ(User(*rec).Rights(), DefaultRights());
    EXPECT_TRUE(dlg.RecallUserChkBox->isChecked()) << "the caller's option is left as set";
}

TEST_F(UserDialogTest, OwnUserManagementRightIsRestored) {
    // The dialog is opened on behalf of bert, who then edits himself; that is the condition for
    // the protection tested here.
    TUserManagementDlg dlg(*io, "bert");
    dlg.show();
    select(dlg.LV, QStringLiteral("bert"));
    ModalAnswers::push([](QDialog& d) {
        auto* e = dynamic_cast<TNewEditUserDlg*>(&d);
        // Two rights are removed together to show that only right 3 is given back, while the
        // removal of right 5 holds.
        e->RightsLB->item(3)->setCheckState(Qt::Unchecked);
        e->RightsLB->item(5)->setCheckState(Qt::Unchecked);
        e->SaveBtn->click();
        return d.result();
    });
    messages.expect("Sie können sich nicht selbst die Rechte zum Ändern von Nutzern entziehen!");
    dlg.PropBtn->click();
    EXPECT_TRUE(io->UserHasRight("bert", 3));
    EXPECT_FALSE(io->UserHasRight("bert", 5));
    EXPECT_TRUE(io->CheckUserPassword("bert", "Geheim")) << "the untouched placeholder keeps the password";
}

TEST_F(UserDialogTest, DeletingUsers) {
    // The year is listed before the deletion, which has to reach the 2005 data file checked at the
    // end.
    io->YearList = {2005};
    io->ShownPeriod = 3;
    io->ShownYear = 2005;
    TUserManagementDlg dlg(*io, "anna");
    std::vector<std::string> providersRemoved;
    int rebuilds = 0;
    // The two hooks only record their calls, so the test can see that the dialog asks for this
    // work and how often.
    dlg.DeleteUserProviders = [&](const std::string& u) { providersRemoved.push_back(u); };
    dlg.RunDataRebuild = [&] { ++rebuilds; };
    dlg.show();

    select(dlg.LV, QStringLiteral("anna"));
    messages.expect("Sie können den gerade angemeldeten Nutzer nicht löschen!");
    // The Delete key in the list takes the same route as the button. For the user logged on it
    // ends with a refusal, before any question is put.
    QTest::keyClick(dlg.LV, Qt::Key_Delete);

    select(dlg.LV, QStringLiteral("bert"));
    messages.expect("Möchten Sie den Nutzer \"bert\" wirklich löschen?", mrNo);
    dlg.DelBtn->click();
    // Answering No leaves the list as it was, and bert stays selected for the second attempt.
    EXPECT_EQ(dlg.LV->count(), 2);

    // Two messages are expected in this order: the question, then the confirmation once the user
    // is gone.
    messages.expect("Möchten Sie den Nutzer \"bert\" wirklich löschen?", mrYes);
    messages.expect("Nutzer wurde gelöscht!", mrYes);
    dlg.DelBtn->click();
    EXPECT_EQ(dlg.LV->count(), 1);
    EXPECT_EQ(stored("bert"), nullptr);
    EXPECT_EQ(yearFile(2005).size(), 1u);
    EXPECT_EQ(providersRemoved, std::vector<std::string>{"bert"});
    // Exactly one rebuild and one provider removal, so neither the refused nor the declined
    // attempt triggered a hook.
    EXPECT_EQ(rebuilds, 1);
}

TEST_F(UserDialogTest, UserPicker) {
    ModalAnswers::push([](QDialog& d) {
        auto* p = dynamic_cast<TUserDelDlg*>(&d);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Einträge verschieben"));
        EXPECT_EQ(p->OKBtn->text(), QStringLiteral("Verschieben"));
        EXPECT_FALSE(p->UsersComboBox->isEditable()) << "typing into the list is refused";
        // Index 1 is the second name passed in; the picker returns the name itself, not its
        // position.
        p->UsersComboBox->setCurrentIndex(1);
        p->OKBtn->click();
        return d.result();
    });
    EXPECT_EQ(RunUserPicker(nullptr, {"anna", "bert"}, QStringLiteral("Einträge verschieben"), QStringLiteral("Nutzer:"),
                            QStringLiteral("Verschieben")),
              std::optional<std::string>("bert"));
    // The flag is checked on a dialog built directly, as the one inside RunUserPicker has gone by
    // then.
    TUserDelDlg topmost;
    EXPECT_TRUE(topmost.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(DataFolderDialogs, SetDataDirReturnsTheChosenFolder) {
    test::qtApp();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Daten"));
    ASSERT_TRUE(QDir().mkpath(folder));

    TSetDataDirDlg dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Datenordner festlegen"));
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
    // The folder is handed over in double quotes to show that they are stripped before the path
    // reaches the field.
    ModalAnswers::pushFolder(QLatin1Char('"') + folder + QLatin1Char('"'));
    dlg.BrowseBtn->click();
    EXPECT_EQ(dlg.DirectoryEdit->text(), folder) << "double quotes are removed";
    EXPECT_TRUE(dlg.OKBtn->isEnabled());
    // A null string plays the cancelled folder choice, which must not wipe the path picked before.
    ModalAnswers::pushFolder(QString()); // cancelled: the field stays
    dlg.BrowseBtn->click();
    EXPECT_EQ(dlg.DirectoryEdit->text(), folder);

    // Leaving the field with a folder that does not exist clears it.
    dlg.activateWindow();
    dlg.DirectoryEdit->setFocus();
    // This folder is never created, so the path is well formed but leads nowhere.
    dlg.DirectoryEdit->setText(dir.filePath(QStringLiteral("fehlt")));
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    // The event is sent by hand so that the check does not depend on the platform moving the
    // focus. sendEvent delivers it at once, so its effect is visible on the next line.
    QApplication::sendEvent(dlg.DirectoryEdit, &out);
    EXPECT_TRUE(dlg.DirectoryEdit->text().isEmpty());
    EXPECT_FALSE(dlg.OKBtn->isEnabled());

    ModalAnswers::push([&](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("DirectoryEdit"))->setText(folder);
        d.findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
        return d.result();
    });
    // The result ends in a slash although the path entered has none, so callers can append a file
    // name directly.
    EXPECT_EQ(RunSetDataDirDialog(nullptr), std::optional<QString>(folder + QLatin1Char('/')));
    EXPECT_TRUE(ModalAnswers::clear());
}

TEST(DataFolderDialogs, DataPathChangeGivesItsResultCodes) {
    test::qtApp();
    const struct {
        const char* button;
        int result;
    } cases[] = {{"MoveBtn", 2}, {"CopyBtn", 3}, {"NothingBtn", 4}};
    for (const auto& c : cases) {
        ModalAnswers::push([&](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Ordner für Datenablage"));
            // A plain QDialog would end here with result 0. The button click that follows can only
            // give its code if the dialog is still running.
            d.reject(); // neither Escape
            EXPECT_FALSE(d.close()); // nor the close command ends it
            d.findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
            return d.result();
        });
        EXPECT_EQ(RunDataPathChangeDialog(nullptr), c.result) << c.button;
    }
}

} // namespace
} // namespace kalmora
