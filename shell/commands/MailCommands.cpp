/*
 * Connects the main window's mail commands and the network services dialog to the mail check held
 * in the shell context. If the context has no checker and one is asked for, OwnChecker wraps the
 * POP3 checker, and its pointer goes into ctx_.monitors.mail, which the commands then read. A
 * detected data connection starts the mail and clock checks, and the end of the connection stops
 * them. A saved dialog makes the checker reload its settings and restarts it when its enabled
 * setting has flipped.
 */
#include "shell/commands/MailCommands.h"

#include <QCheckBox>

#include "components/TTrayIcon95.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "netservices/MailSettings.h"
#include "netservices/TPOP3Checker.h"
#include "netservices/ui/MailWindows.h"
#include "netservices/ui/NetServicesDialogs.h"
#include "platform/qt/QtText.h"
#include "settings/Services.h"
#include "settings/SettingsIO.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "settings/WarningModel.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/MainState.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"
#include "shell/main/Tray.h"

namespace kalmora {

// The program's mail check behind the main window's interface; its settings are those of the
// settings hive (none without one).
class MailCommands::OwnChecker : public IMailChecker, private IMailSettings {
public:
    // The member order matters: registry_ and host_ are declared before checker_, so both are
    // ready when checker_ receives host_ and this object as its settings source.
    OwnChecker(ShellContext& ctx, IMailWindowServices& mailWindows, IProcessLauncher& launcher)
        : registry_(ctx.settingsEnv.Registry), host_(ctx.messages, launcher, mailWindows),
          checker_(host_, ctx.messages, launcher, ctx.clock, *this) {}
    // The body runs while host_ and checker_ are still alive, so checking stops before either is
    // destroyed.
    ~OwnChecker() override { checker_.SetChecking(false); }

    void ShowNewMessages() override { checker_.ShowNewMessages(); }
    void SetChecking(bool on) override { checker_.SetChecking(on); }
    void SetDisabled(bool value) override { checker_.SetDisabled(value); }
    bool Checking() const override { return checker_.Checking(); }
    void StartEMailClient() override { checker_.StartEMailClient(); }
    void ReloadSettings() override { checker_.ReloadSettings(); }
    bool CheckEnabled() const override { return checker_.Settings().CheckEnabled; }
    void CloseNewMailDialog() override { checker_.CloseNewMailDialog(); }

private:
    // Without a settings hive both structures stay as the checker passed them in.
    void Load(TPOP3Check& check, TPOP3Accounts& accounts) override {
        if (registry_) HiveMailSettings(*registry_).Load(check, accounts);
    }
    void RememberTls(const std::string& server) override {
        if (registry_) HiveMailSettings(*registry_).RememberTls(server);
    }

    TTheRegIniFile* registry_;
    QtMailCheckHost host_;
    TPOP3Checker checker_;
};

MailCommands::MailCommands(ShellContext& ctx, Tray& tray, TMainMoreDlgs& more, IProcessLauncher& launcher,
                           IHelp* help, IMailWindowServices& mailWindows, bool ownChecker)
    : ctx_(ctx), tray_(tray), more_(more), help_(help) {
    // A checker already in the context wins; own_ stays empty then, and the destructor leaves that
    // checker alone.
    if (ownChecker && !ctx_.monitors.mail) {
        own_ = std::make_unique<OwnChecker>(ctx_, mailWindows, launcher);
        ctx_.monitors.mail = own_.get();
    }
    // Without a checker the mail commands stay unbound (and disabled).
    if (ctx_.monitors.mail) {
        // Evaluated when the action states are worked out, so it follows passRunning_ after this
        // constructor has ended.
        auto mayCheck = [this] { return !passRunning_; };
        ctx_.actions.bind("ZeigedieneuenNachrichten1", this, &MailCommands::ZeigedieneuenNachrichten1Click, mayCheck);
        ctx_.actions.bind("TrayCheckMail", this, &MailCommands::ZeigedieneuenNachrichten1Click, mayCheck);
        ctx_.actions.bind("Dankeichhabeesbemerkt1", this, &MailCommands::Dankeichhabeesbemerkt1Click);
        ctx_.actions.bind("berprfungausschalten1", this, &MailCommands::berprfungausschalten1Click);
        ctx_.actions.bind("EMailClientstarten1", this, &MailCommands::EMailClientstarten1Click);
    }
    // Bound even without a mail checker, because the dialog also holds the clock settings and the
    // flag for the next connection.
    ctx_.actions.bind("Netzdienste1", this, &MailCommands::menuNetServices, [this] { return !ctx_.main.Busy(); });
}

MailCommands::~MailCommands() {
    // Clears the shared pointer before own_ is destroyed, and only if it still points to this
    // object's checker.
    if (own_ && ctx_.monitors.mail == own_.get()) ctx_.monitors.mail = nullptr;
}

void MailCommands::SetPassRunning(bool running) {
    // Set before the refresh, since the condition bound in the constructor reads it.
    passRunning_ = running;
    ctx_.actions.updateActionStates();
}

void MailCommands::BindMailTrayIcon() {
    if (TTrayIcon95* icon = tray_.MailTrayIcon()) icon->OnClick = [this](TTrayIcon95*) { ZeigedieneuenNachrichten1Click(); };
}

void MailCommands::DataConnectionDetected() {
    // The flag holds back the clock check as well as the mail check, so this test comes before
    // both.
    if (NoInternetNextConnection) return;
    if (ctx_.monitors.clockCheck) ctx_.monitors.clockCheck->SetChecking(ctx_.ini.NTP.Enabled);
    if (!ctx_.monitors.mail) return;
    // Lifts a switch-off made by berprfungausschalten1Click during an earlier connection; that one
    // lasts no longer than its connection.
    ctx_.monitors.mail->SetDisabled(false);
    ctx_.monitors.mail->SetChecking(true);
}

void MailCommands::ConnectionEnded() {
    // The flag holds for one connection only: the next one may use the Internet services again.
    NoInternetNextConnection = false;
    if (ctx_.monitors.clockCheck) ctx_.monitors.clockCheck->SetChecking(false);
    if (!ctx_.monitors.mail) return;
    ctx_.monitors.mail->SetChecking(false);
    ctx_.monitors.mail->CloseNewMailDialog();
}

void MailCommands::ZeigedieneuenNachrichten1Click() {
    if (!ctx_.monitors.mail) return;
    ctx_.monitors.mail->ShowNewMessages();
    ctx_.main.HideTaskbarButton();
}

void MailCommands::Dankeichhabeesbemerkt1Click() {
    if (TTrayIcon95* icon = tray_.MailTrayIcon()) {
        icon->SetAnimate(false);
        icon->SetActive(false);
    }
}

void MailCommands::berprfungausschalten1Click() {
    // Does nothing when no check is active, so the message appears only after a real switch-off.
    if (!ctx_.monitors.mail || !ctx_.monitors.mail->Checking()) return;
    ctx_.monitors.mail->SetDisabled(true);
    Dankeichhabeesbemerkt1Click();
    ctx_.messages.ProgMsgBox("Die Posteingangsprüfung wurde abgeschaltet!", {}, mkInformation, mbOK);
}

void MailCommands::EMailClientstarten1Click() {
    if (ctx_.monitors.mail) ctx_.monitors.mail->StartEMailClient();
}

void MailCommands::Netzdienste1Click(bool fromPage) {
    // The start page's link skips the busy test, but it still needs a settings hive and the user
    // right.
    if (!fromPage && ctx_.main.Busy()) return;
    if (!ctx_.settingsEnv.Registry || !more_.CheckUserRight(15)) return;
    TNetServicesDlg dialog({ctx_.messages, *ctx_.settingsEnv.Registry, ctx_.ini, *ctx_.settingsEnv.Registry, help_},
                           &ctx_.main);
    ApplyFormFont(&dialog, ctx_.ini);
    dialog.Locked = fromPage || ctx_.state.Metering;
    dialog.AllInternetOptionsOffChckBox->setChecked(NoInternetNextConnection);
    ExecModal(dialog);
    // Closing without saving leaves the flag, the clock check and the mail check untouched.
    if (!dialog.Saved) return;
    NoInternetNextConnection = dialog.AllInternetOptionsOffChckBox->isChecked();
    if (dialog.ClockSettingsChanged && ctx_.monitors.clockCheck) ctx_.monitors.clockCheck->LoadSettings();
    IMailChecker* mail = ctx_.monitors.mail;
    if (!mail) return;
    // Read before ReloadSettings, because the comparison below needs the old value.
    const bool wasEnabled = mail->CheckEnabled();
    mail->ReloadSettings();
    // Only a flipped setting restarts the check. Switched on during a metered data connection, the
    // calls are checking off, disabled off, checking on; switched off, the last call passes false.
    // Without a data connection checking stays off until DataConnectionDetected.
    if (mail->CheckEnabled() != wasEnabled) {
        mail->SetChecking(false);
        mail->SetDisabled(false);
        if (ctx_.state.Metering && ctx_.state.DataConnection) mail->SetChecking(mail->CheckEnabled());
    }
}

} // namespace kalmora
