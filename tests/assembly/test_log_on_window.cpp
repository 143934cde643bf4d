// The program's own log-on window "Anmeldung", as the start-up and "Als anderer Nutzer
// anmelden..." open it: "Neuer Nutzer" is offered both times, and a user made there gets the
// window's rights block (right 0 only at start-up, the logged-on user's rights on a switch) and
// never the administrator flag. The other start-up dialogs stay scripted.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "ProgramInProcess.h"
#include "dialogs/UserDialogs.h"
#include "engine/UserRecords.h"
#include "shell/main/ShellDialogs.h"

namespace kalmora {
namespace {

// The scripted start-up dialogs, but the log-on is the program's own window over the engine.
class ProgramLogOnWindow : public test::ScriptedShellDialogs {
public:
    explicit ProgramLogOnWindow(std::function<TFileIO*()> engine) : real_(nullptr, std::move(engine)) {}
    std::optional<std::string> Login(const LoginRequest& request) override {
        loginRequests.push_back(request);
        return real_.Login(request);
    }

private:
    QtShellDialogs real_;
};

class LogOnWindow : public test::ProgramInProcess {
protected:
    LogOnWindow() : logOn([this] { return shell ? static_cast<TFileIO*>(&shell->Engine()) : nullptr; }) {}

    // The next log-on window: "Neuer Nutzer" makes `made` (as the new-user dialog is filled
    // in), then `user` logs on with `password`.
    static void answerLogOn(const char* made, const char* user, const char* password, bool* offered) {
        ModalAnswers::push([=](QDialog& d) {
            EXPECT_EQ(d.objectName(), "LoginDlg");
            auto& dlg = dynamic_cast<TLoginDlg&>(d);
            *offered = dlg.NewUserBtn->isVisible() && dlg.NewUserBtn->isEnabled();
            ModalAnswers::push([made](QDialog& n) {
                EXPECT_EQ(n.objectName(), "NewUserDlg");
                n.findChild<QLineEdit*>("NewUsernameEdit")->setText(QString::fromUtf8(made));
                n.findChild<QPushButton*>("SaveBtn")->click();
                return n.result();
            });
            dlg.NewUserBtn->click();
            const auto found = dlg.LV->findItems(QString::fromUtf8(user), Qt::MatchExactly);
            EXPECT_EQ(found.size(), 1);
            if (!found.isEmpty()) dlg.LV->setCurrentItem(found.front());
            dlg.PasswordEdit->setText(QString::fromUtf8(password));
            dlg.LoginBtn->click();
            return d.result();
        });
    }

    ProgramLogOnWindow logOn;
};

TEST_F(LogOnWindow, AUserMadeThereGetsTheWindowsRightsAndNeverTheAdministratorFlag) {
    TUserRights onlyEnd{};
    onlyEnd[0] = 1;
    struct Row {
        const char* way;
        const char* made;
        TUserRights rights;
        // Opens the log-on window the row's way.
        std::function<void()> open;
    };
    const Row rows[] = {
        {"start-up", "Carla", onlyEnd, [this] { start(); }},
        // Anna's block: an administrator keeps the default block, every flag set.
        {"switch of the administrator Anna", "Dora", DefaultRights(),
         [this] { ASSERT_TRUE(shell->Main().Actions().trigger("mnuUserLogout")); }},
    };
    // A first start makes the administrator Anna; with a password she must log on.
    start();
    ASSERT_TRUE(shell->Engine().UpdateUserRecord("Anna", "anna1", 1, DefaultRights()));
    shellDialogs = &logOn;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.way);
        bool offered = false;
        answerLogOn(row.made, "Anna", "anna1", &offered);
        messages.expect("Es wurde ein neuer Nutzer angelegt");
        row.open();
        ASSERT_TRUE(shell);
        EXPECT_TRUE(ModalAnswers::empty()) << "the new-user dialog did not open";
        EXPECT_TRUE(messages.done());
        EXPECT_TRUE(offered) << "\"Neuer Nutzer\" is not offered";
        ASSERT_FALSE(logOn.loginRequests.empty());
        EXPECT_EQ(shell->Main().State.CurrentUser, "Anna");

        TCalcFileIO& e = shell->Engine();
        ASSERT_TRUE(e.UserExists(row.made));
        EXPECT_FALSE(e.IsUserAdmin(row.made));
        EXPECT_EQ(e.GetUserRights(row.made), row.rights);
        for (int right = 0; right < kDefinedRights; ++right)
            EXPECT_EQ(e.UserHasRight(row.made, right), row.rights[static_cast<std::size_t>(right)] != 0) << right;
    }
}

} // namespace
} // namespace kalmora
