// The program's start-up dialogs: the log-on window and the new-user dialog of the user store,
// bound into the shell's dialog factory.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "dialogs/ModalRun.h"
#include "engine/test_fileio_fixture.h"
#include "support/UserDialogFixture.h"
#include "platform/qt/QtText.h"
#include "shell/main/ShellDialogs.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

class ShellDialogsTest : public test::UserDialogFolderTest {
protected:
    // The lambda reads `io` when it is called, not when the fixture is built, so the dialogs see
    // whatever store the fixture holds at that moment.
    QtShellDialogs dialogs{nullptr, [this]() -> TFileIO* { return io.get(); }};
};

TEST_F(ShellDialogsTest, TheLogOnWindowOffersThePreselectedUserAndChecksThePassword) {
    messages.expect("Das Passwort ist nicht korrekt.");
    // The answers are queued before Login is called, because Login only returns once the dialog
    // has its result.
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "LoginDlg");
        auto* list = d.findChild<QListWidget*>("LV");
        EXPECT_EQ(list->count(), 2);
        const auto selected = list->selectedItems();
        EXPECT_EQ(selected.size(), 1);
        // EXPECT_EQ does not stop the lambda, and ASSERT_EQ cannot stand in a lambda that returns
        // a value, so this test keeps front() off an empty list.
        if (selected.size() == 1) {
            EXPECT_EQ(selected.front()->text(), "bert");
        }
        auto* password = d.findChild<QLineEdit*>("PasswordEdit");
        password->setText("falsch");
        d.findChild<QPushButton*>("LoginBtn")->click();
        EXPECT_EQ(d.result(), QDialog::Rejected) << "a wrong password keeps the window open";
        password->setText("Geheim");
        d.findChild<QPushButton*>("LoginBtn")->click();
        return d.result();
    });
    LoginRequest request;
    request.users = {"anna", "bert"};
    request.preselected = "BERT";
    // "BERT" found its user regardless of case, and the answer has the spelling of the user list,
    // "bert".
    EXPECT_EQ(dialogs.Login(request), std::optional<std::string>("bert"));

    // "Beenden": nobody logs on.
    ModalAnswers::push([](QDialog& d) {
        d.findChild<QPushButton*>("QuitBtn")->click();
        return d.result();
    });
    EXPECT_EQ(dialogs.Login(request), std::nullopt);
}

TEST_F(ShellDialogsTest, TheNewUserDialogStartsWithTheSuggestedNameAndGivesWhatWasTyped) {
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "NewUserDlg");
        auto* name = d.findChild<QLineEdit*>("NewUsernameEdit");
        EXPECT_EQ(name->text(), "kalle");
        EXPECT_FALSE(d.findChild<QPushButton*>("CancelBtn")->isVisible()) << "the first user cannot be cancelled";
        name->setText("Karl");
        d.findChild<QLineEdit*>("PasswordEdit")->setText("pw");
        d.findChild<QLineEdit*>("RePasswordEdit")->setText("pw");
        d.findChild<QPushButton*>("SaveBtn")->click();
        return d.result();
    });
    // Both strings are in-out arguments: "kalle" goes in as the suggestion and is overwritten with
    // "Karl". The true below marks the first user, which hides the cancel button.
    std::string name = "kalle", password;
    EXPECT_TRUE(dialogs.NewUser(name, password, true));
    EXPECT_EQ(name, "Karl");
    EXPECT_EQ(password, "pw");
}

TEST(ShellDialogsWithoutEngine, NobodyLogsOnUnchecked) {
    test::qtApp();
    // Built without a source for the engine. The request does name a user, so the empty answer
    // comes from the missing password check, not from an empty list.
    QtShellDialogs dialogs;
    LoginRequest request;
    request.users = {"anna"};
    EXPECT_EQ(dialogs.Login(request), std::nullopt);
}

} // namespace
} // namespace kalmora
