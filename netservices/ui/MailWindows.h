#pragma once
// The three windows of the mail check and the Qt side of the checker:
// - TNewMailMsgsDlg "Sie haben Post!": the notice after a periodic check (modeless, on top,
//   frees itself);
// - TNewMailDlg "Sie haben Post!": the message list (modal; read, delete, mail program);
// - TUserPOP3CheckInfo "Überprüfe Mailserver...": shown while a request of the user runs (the
//   headers, or one message read or deleted); "Abbrechen", its close box and Escape end the
//   request at once;
// - TMailTextWindow: one message as read-only text (no temporary file holds mail);
// - QtMailCheckHost: the checker's IMailCheckHost over these windows and the main window's hooks.

#include <QDialog>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

#include "netservices/TPOP3Checker.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace kalmora {

class IMessages;
class IProcessLauncher;
class TRePosApp;

// What the mail windows need of the main window. The program implements it once
// (shell/assembly/ShellMailWindowServices); tests implement it with fakes.
class IMailWindowServices {
public:
    virtual ~IMailWindowServices() = default;
    // The mail tray icon: shown and animated with its tip, or hidden.
    virtual void SetMailIcon(bool on, const std::string& toolTip) = 0;
    // "Prüfe auf neue E-Mail..." enabled or not (a pass is running).
    virtual void SetCheckCommandEnabled(bool enabled) = 0;
    virtual void FireNewMailWarning() = 0;      // warning event 9
    virtual void BringToFront() = 0;            // the main window
    virtual void HideTaskbarButton() = 0;
    virtual void ShowNewMessages() = 0;         // the main window's command "Zeige die neuen Nachrichten"
    virtual void ApplyFormFont(QWidget* window) = 0;
};

class TNewMailMsgsDlg : public QDialog {
    Q_OBJECT
public:
    TNewMailMsgsDlg(IMessages& messages, IProcessLauncher& launcher, IMailWindowServices& mainWindow);
    void SetEMailClient(const std::string& client) { emailClient_ = client; }
    // Label1 formatted with the number of messages.
    void SetTotal(std::int64_t total);

    QLabel* Label1;
    QPushButton* OKBtn;
    QPushButton* MailClientBtn;
    QPushButton* ShowNewMailsBtn;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void OKBtnClick();
    void MailClientBtnClick();
    void ShowNewMailsBtnClick();

    IMessages& messages_;
    IProcessLauncher& launcher_;
    IMailWindowServices& main_;
    std::string emailClient_;
    std::string command_;
};

class TNewMailDlg : public QDialog {
    Q_OBJECT
public:
    TNewMailDlg(IMessages& messages, IProcessLauncher& launcher, IMailActions& actions, IMailWindowServices& mainWindow,
                QWidget* parent = nullptr);
    ~TNewMailDlg() override;

    // Fills the list; returns the number of lines.
    int FillMessageList(std::vector<MailHeader> headers);
    void SetEMailClient(const std::string& client) { command_ = client; }
    // Ends the window from outside (the end of the connection).
    void CloseFromOutside();
    bool ClosedFromOutside() const { return closedFromOutside_; }
    const std::vector<MailHeader>& Entries() const { return entries_; }

    QLabel* MailInfoLabel;
    QTreeWidget* LV;
    QPushButton* ReadMailBtn;
    QPushButton* DeleteBtn;
    QPushButton* MailClientBtn;
    QCheckBox* DontCheckAgainChkBox;
    QPushButton* CloseBtn;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateButtons();
    void updateInfo();
    // The selected line, or -1 (also while an action of the window runs).
    int selectedRow() const;
    void sizeColumns();
    void ReadMailBtnClick();
    void DeleteBtnClick();
    void MailClientBtnClick();

    IMessages& messages_;
    IProcessLauncher& launcher_;
    IMailActions& actions_;
    IMailWindowServices& main_;
    std::vector<MailHeader> entries_;  // one per list line, in the same order
    std::string command_;
    bool closedFromOutside_ = false;
    bool acting_ = false;  // a read or delete is under way
    TRePosApp* rePos_;
};

class TUserPOP3CheckInfo : public QDialog {
    Q_OBJECT
public:
    explicit TUserPOP3CheckInfo(QWidget* parent = nullptr);
    // Set by the checker before it closes the window itself; any other close is the user's cancel.
    bool MayClose = false;
    // The user ends the request ("Abbrechen", the close box, Escape); empty: the window only
    // closes and the request runs on.
    std::function<void()> OnCancel;
    QPushButton* CancelBtn;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void userCancels();
};

class TMailTextWindow : public QDialog {
    Q_OBJECT
public:
    // `text`: the message as received, its lines ended by LF.
    TMailTextWindow(const std::string& text, QWidget* parent);
};

class QtMailCheckHost : public IMailCheckHost {
public:
    QtMailCheckHost(IMessages& messages, IProcessLauncher& launcher, IMailWindowServices& mainWindow);
    ~QtMailCheckHost() override;

    void SetMailIcon(bool on, const std::string& toolTip) override;
    void SetCheckCommandEnabled(bool enabled) override;
    void FireNewMailWarning() override;
    void BringToFront() override;
    void HideTaskbarButton() override;
    bool NoticeOpen() override;
    void ShowNotice(std::int64_t total, const std::string& emailClient) override;
    void OpenCheckInfo(std::function<void()> cancel) override;
    void CloseCheckInfo() override;
    ListOutcome RunMessageList(std::vector<MailHeader> headers, const std::string& emailClient,
                               IMailActions& actions) override;
    void RaiseMessageList() override;
    void CloseMessageList() override;

private:
    IMessages& messages_;
    IProcessLauncher& launcher_;
    IMailWindowServices& main_;
    QPointer<TNewMailMsgsDlg> notice_;
    QPointer<TNewMailDlg> list_;
    QPointer<TUserPOP3CheckInfo> info_;
};

} // namespace kalmora
