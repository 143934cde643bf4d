// The program's own mail check, as the shell assembles it, against a loopback POP3 server that
// stays silent: the check window's "Abbrechen", its close box and Escape each end the user's
// request at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "netservices/FakePop3Server.h"
#include "netservices/MailSettings.h"
#include "netservices/ui/MailWindows.h"
#include "settings/SettingsIO.h"
#include "shell/main/ActionRegistry.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/assembly/StartUp.h"
#include "shell/main/TMain.h"
#include "support/Fakes.h"
#include "support/QtApp.h"
#include "support/ShellFakes.h"
#include "support/TempDirs.h"
#include "support/TestShellOptions.h"

using namespace kalmora;
using namespace kalmora::test;

namespace {

TUserPOP3CheckInfo* checkWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* info = qobject_cast<TUserPOP3CheckInfo*>(w); info && info->isVisible()) return info;
    return nullptr;
}

class MailCheckRoad : public ::testing::Test {
protected:
    MailCheckRoad() {
        clk.t = LocalDateTime{2026, 3, 15, 10, 0, 0, 0};
        setClock(&clk);
        dialogs.newUserName = "Anna";
    }
    ~MailCheckRoad() override {
        shell.reset();
        setClock(nullptr);
    }
    // The program with its own mail check (the system's monitors) and one account on the server.
    void make() {
        shell = std::make_unique<ShellAssembly>(TestShellOptions(messages, dialogs, clk));
        shell->StartUpSteps().currencySymbol = "€";
        messages.expect("Sie haben Kalmora das erste Mal gestartet.");
        ASSERT_TRUE(shell->MainOnCreate());
        shell->CompleteStartUp();
        TPOP3AccountSettings account;
        account.Server = "127.0.0.1";
        account.Port = server.port();
        account.AccountName = "anna";
        account.Password = "geheim";
        TPOP3Check check;
        check.CheckEnabled = true;
        ASSERT_NE(shell->SettingsEnv().Registry, nullptr);
        ASSERT_TRUE(HiveMailSettings(*shell->SettingsEnv().Registry).Save(check, {account}));
        ASSERT_NE(shell->Context().monitors.mail, nullptr);
        shell->Context().monitors.mail->ReloadSettings();
    }

    QApplication& app = qtApp();  // before the server: its socket needs the event loop
    FixedClock clk;
    ScriptedMessages messages;
    ScriptedShellDialogs dialogs;
    FakePop3Server server;
    std::unique_ptr<ShellAssembly> shell;
};

} // namespace

TEST_F(MailCheckRoad, TheCheckWindowEndsTheRequestAtOnce) {
    enum class End { CancelButton, CloseBox, Escape };
    for (End end : {End::CancelButton, End::CloseBox, End::Escape}) {
        SCOPED_TRACE(static_cast<int>(end));
        TempDirs dirs;  // a first start each time
        make();
        server.commands.clear();
        server.faultOn = "STAT";
        server.fault = FakePop3Server::Fault::Silent;
        bool windowSeen = false;
        server.onFault = [&] {
            TUserPOP3CheckInfo* info = checkWindow();
            windowSeen = info != nullptr;
            if (!info) return;
            EXPECT_TRUE(info->CancelBtn->isEnabled());
            switch (end) {
            case End::CancelButton: info->CancelBtn->click(); break;
            case End::CloseBox: info->close(); break;
            case End::Escape: QTest::keyClick(info, Qt::Key_Escape); break;
            }
        };
        bool late = false;
        QTimer guard;  // only when the request does not end: the test fails
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            late = true;
            server.dropConnections();
        });
        guard.start(20000);
        EXPECT_TRUE(shell->Main().Actions().trigger("ZeigedieneuenNachrichten1"));
        EXPECT_TRUE(windowSeen);
        EXPECT_FALSE(late);
        EXPECT_EQ(checkWindow(), nullptr);
        ASSERT_FALSE(server.commands.empty());
        EXPECT_EQ(server.commands.back(), "STAT");  // nothing more was asked of the server
        server.onFault = nullptr;
        shell.reset();  // the mail check's worker ends with it
    }
    EXPECT_TRUE(messages.done());
}
