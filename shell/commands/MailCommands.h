#pragma once
// The main window's mail commands and the "Netzdienste..." dialog: the mail tray icon and its
// menu reach the mail checker only through IMailChecker (ShellSeams.h). In the program the
// checker is the POP3 mail check of netservices/, made here unless a test handed in its own.

#include <QObject>

#include <memory>

#include "shell/main/ShellContext.h"

namespace kalmora {

class IHelp;
class IProcessLauncher;
class IMailWindowServices;
class TMainMoreDlgs;
class Tray;

class MailCommands : public QObject {
public:
    // `ownChecker`: make the program's mail check, its windows over `mailWindows`, when the context
    // has none.
    MailCommands(ShellContext& ctx, Tray& tray, TMainMoreDlgs& more, IProcessLauncher& launcher, IHelp* help,
                 IMailWindowServices& mailWindows, bool ownChecker);
    ~MailCommands() override;

    // A check pass runs: "Prüfe auf neue E-Mail..." waits for its end.
    void SetPassRunning(bool running);

    // The mail tray icon exists once the tray made its icons.
    void BindMailTrayIcon();

    // The connection's road calls these: a data connection was detected / the connection ended.
    void DataConnectionDetected();
    void ConnectionEnded();

    // The main window's flag that forbids Internet access during the next connection; the end of
    // a connection clears it.
    bool NoInternetNextConnection = false;

    // Commands.
    void ZeigedieneuenNachrichten1Click();
    void Dankeichhabeesbemerkt1Click();
    void berprfungausschalten1Click();
    void EMailClientstarten1Click();
    // "Netzdienste...": `fromPage` for a link of the set-up start page, which needs no enabled
    // main panel and opens the dialog locked; from the menu the dialog is locked while a
    // connection is metered.
    void Netzdienste1Click(bool fromPage);

private:
    class OwnChecker;
    void menuNetServices() { Netzdienste1Click(false); }

    ShellContext& ctx_;
    Tray& tray_;
    TMainMoreDlgs& more_;
    IHelp* help_;
    std::unique_ptr<OwnChecker> own_;
    bool passRunning_ = false;  // "Prüfe auf neue E-Mail..." waits for the running pass
};

} // namespace kalmora
