#pragma once
// The mail check: while a data connection is metered, a worker thread counts the messages on
// every POP3 account at a fixed rhythm and the checker shows the result through the main
// window's mail tray icon, the notice window and warning event 9. On the user's request it
// reads the headers of all messages into the message list, from which single messages are
// read or deleted.
//
// Threads: every POP3 connection runs on the one worker, one at a time (periodic passes and
// the user's requests queue there; a request ends a periodic pass under way, since it checks
// itself). The main thread never blocks on the network: it submits a request and waits for
// its answer in an event loop of its own, so metering goes on. That wait ends when the job is
// done, when the user cancels in the check window and when the program quits (quitting ends
// every event loop); the job's own abort flag then ends its network wait within one slice.
// Results reach the main thread as queued calls. The worker sleeps on a condition variable
// when idle.
//
// TLS: a server that offered TLS is remembered with its accounts (IMailSettings); a later
// log-on without TLS is refused and the user is told so in German (once per server while the
// periodic check runs, after every request of the user).

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "netservices/MailPass.h"
#include "netservices/MailSettings.h"
#include "settings/TelTypes.h"

namespace kalmora {

class IClock;
class IMessages;
class IProcessLauncher;

// What the message list asks of the checker.
class IMailActions {
public:
    virtual ~IMailActions() = default;
    // The whole message, its lines ended by LF; nullopt when it cannot be read (or is no
    // longer there) or the action was cancelled.
    virtual std::optional<std::string> ReadMessage(const MailHeader& entry) = 0;
    virtual bool DeleteMessage(const MailHeader& entry) = 0;
    virtual void CloseConnection() = 0;
    // Whether the last action ended by the user's cancel or the program's end (nothing to report).
    virtual bool Cancelled() const = 0;
};

// What the checker needs of the main window and of its three windows (main thread only).
class IMailCheckHost {
public:
    virtual ~IMailCheckHost() = default;
    // On: the mail tray icon is shown and animated with the tip. Off: animation and icon off.
    virtual void SetMailIcon(bool on, const std::string& toolTip) = 0;
    // The main window's command "Prüfe auf neue E-Mail..." (off while a pass runs).
    virtual void SetCheckCommandEnabled(bool enabled) = 0;
    virtual void FireNewMailWarning() = 0;
    virtual void BringToFront() = 0;
    virtual void HideTaskbarButton() = 0;

    virtual bool NoticeOpen() = 0;
    virtual void ShowNotice(std::int64_t total, const std::string& emailClient) = 0;
    // The check window while a request of the user runs; `cancel` is called when the user ends
    // it (its "Abbrechen", close box or Escape), and the window closes.
    virtual void OpenCheckInfo(std::function<void()> cancel) = 0;
    virtual void CloseCheckInfo() = 0;
    struct ListOutcome {
        bool closedFromOutside = false;
        bool dontCheckAgain = false;
    };
    // Shows the message list modally.
    virtual ListOutcome RunMessageList(std::vector<MailHeader> headers, const std::string& emailClient,
                                       IMailActions& actions) = 0;
    virtual void RaiseMessageList() = 0;
    // Ends the message list from outside (the end of the connection); nothing when none is open.
    virtual void CloseMessageList() = 0;
};

struct MailCheckOptions {
    Pop3ClientOptions client;  // client.clock: nullptr is the checker's clock
    std::chrono::milliseconds period{60000};  // between periodic passes
};

class TPOP3Checker : public QObject, public IMailActions {
public:
    TPOP3Checker(IMailCheckHost& host, IMessages& messages, IProcessLauncher& launcher, const IClock& clock,
                 IMailSettings& settings, MailCheckOptions options = {});
    ~TPOP3Checker() override;

    void SetChecking(bool on);
    void SetDisabled(bool value);
    void ReloadSettings();
    void ShowNewMessages();
    void CloseNewMailDialog();
    // Starts the mail program of the settings, else the desktop's (asked without waiting); a
    // start asked for while the desktop's answer is awaited adds nothing.
    void StartEMailClient();
    bool EMailClientStarting() const { return clientStarting_; }
    // Ends the user's request under way at once (the check window's cancel).
    void CancelRequest();

    bool Checking() const { return checking_; }
    bool Disabled() const { return disabled_; }
    const TPOP3Check& Settings() const { return settings_; }
    const TPOP3Accounts& Accounts() const { return accounts_; }

    // IMailActions (main thread; the work runs on the worker while the event loop runs).
    std::optional<std::string> ReadMessage(const MailHeader& entry) override;
    bool DeleteMessage(const MailHeader& entry) override;
    // Every action closes its own connection; nothing stays open between them.
    void CloseConnection() override {}
    bool Cancelled() const override { return cancelled_; }

    // Tests: the period has passed now (the worker makes its periodic pass at once).
    void TriggerPeriodicPass();
    // Tests: returns once the worker has finished what it was doing.
    void WaitForWorker();
    // Tests: the worker's last-check time.
    int LastCheck() const { return lastCheck_.load(); }

private:
    void startEMailClient(const std::string& command);
    bool clientStarting_ = false;
    class Worker;
    struct Request;
    using Job = std::function<void(const std::atomic<bool>& abort)>;

    void beforeCheck();
    void afterCheck();
    void mailResult(std::int64_t total, unsigned generation);
    void periodicPass(unsigned generation);  // on the worker
    void ensureWorker();
    void stopWorker();
    // Ends the periodic pass under way (its result is dropped).
    void abortPass();
    // Runs the user's request on the worker, with the check window open, and waits for it in an
    // event loop of its own. False when it ended first (cancel, or the program's end).
    bool runRequest(Job job);
    // Runs `work` in a session of its own as the user's request; nullopt when it did not finish.
    template <class R>
    std::optional<R> inSession(std::function<R(MailSession&)> work);
    // On the worker: the servers that offered TLS are required to from now on (and remembered
    // on the main thread).
    void learnTls(const TlsNews& news);
    void rememberTls(const std::vector<std::string>& servers);
    // Tells the user of servers refused for offering no TLS or for their certificate (`once`:
    // each once while checking).
    void tellRefused(const TlsNews& news, bool once);
    int secondsOfDay() const;

    IMailCheckHost& host_;
    IMessages& messages_;
    IProcessLauncher& launcher_;
    const IClock& clock_;
    IMailSettings& store_;
    MailCheckOptions options_;

    TPOP3Check settings_;
    TPOP3Accounts accounts_;
    bool checking_ = false;
    bool disabled_ = false;
    bool listRequest_ = false;  // a ShowNewMessages is under way
    bool cancelled_ = false;    // the last request ended before its job
    std::shared_ptr<Request> request_;       // the request under way
    std::vector<std::string> toldRefused_;   // refusals told while the periodic check runs
    TlsNews requestNews_;                    // what the last request learnt of TLS

    // Shared with the worker.
    std::mutex accountsMutex_;
    TPOP3Accounts workerAccounts_;
    int workerInterval_ = 60;
    std::atomic<bool> stop_{false};      // the periodic check is off: no pass starts
    std::mutex passMutex_;
    std::shared_ptr<std::atomic<bool>> passAbort_;  // ends the periodic pass under way
    std::atomic<int> lastCheck_{0};
    std::atomic<int> interval_{0};       // as stored by the previous pass; 0 in a new worker
    std::atomic<unsigned> generation_{0};
    std::unique_ptr<Worker> worker_;
};

} // namespace kalmora
