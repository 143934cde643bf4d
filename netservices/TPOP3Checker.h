#pragma once
// The mail check: while a data connection is metered, a worker thread counts the messages on
// every POP3 account at a fixed rhythm and the checker shows the result through the main
// window's mail tray icon, the notice window and warning event 9. On the user's request it
// reads the headers of all messages into the message list, from which single messages are
// read or deleted.
//
// Threads: every POP3 connection runs on the one worker, one at a time (periodic passes and
// the user's requests queue there). The main thread never blocks on the network: it submits a
// request and waits for its answer with the event loop running, so metering goes on. Results
// reach the main thread as queued calls. The worker stops on an atomic flag that the client
// reads between steps and in every wait slice, and sleeps on a condition variable when idle.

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
#include "settings/TelTypes.h"

namespace kalmora {

class IClock;
class IMessages;
class IProcessLauncher;

// What the message list asks of the checker.
class IMailActions {
public:
    virtual ~IMailActions() = default;
    // The whole message as lines; nullopt when it cannot be read (or is no longer there).
    virtual std::optional<std::vector<std::string>> ReadMessage(const MailHeader& entry) = 0;
    virtual bool DeleteMessage(const MailHeader& entry) = 0;
    virtual void CloseConnection() = 0;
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
    virtual void OpenCheckInfo() = 0;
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
    Pop3ClientOptions client;
    std::chrono::milliseconds period{60000};  // between periodic passes
};

class TPOP3Checker : public QObject, public IMailActions {
public:
    using SettingsLoader = std::function<void(TPOP3Check&, TPOP3Accounts&)>;

    TPOP3Checker(IMailCheckHost& host, IMessages& messages, IProcessLauncher& launcher, const IClock& clock,
                 SettingsLoader load, MailCheckOptions options = {});
    ~TPOP3Checker() override;

    void SetChecking(bool on);
    void SetDisabled(bool value);
    void ReloadSettings();
    void ShowNewMessages();
    void CloseNewMailDialog();
    void StartEMailClient();

    bool Checking() const { return checking_; }
    bool Disabled() const { return disabled_; }
    const TPOP3Check& Settings() const { return settings_; }
    const TPOP3Accounts& Accounts() const { return accounts_; }

    // IMailActions (main thread; the work runs on the worker while the event loop runs).
    std::optional<std::vector<std::string>> ReadMessage(const MailHeader& entry) override;
    bool DeleteMessage(const MailHeader& entry) override;
    // Every action closes its own connection; nothing stays open between them.
    void CloseConnection() override {}

    // Tests: the period has passed now (the worker makes its periodic pass at once).
    void TriggerPeriodicPass();
    // Tests: returns once the worker has finished what it was doing.
    void WaitForWorker() { runOnWorker([] {}); }
    // Tests: the worker's last-check time.
    int LastCheck() const { return lastCheck_.load(); }

private:
    class Worker;

    void beforeCheck();
    void afterCheck();
    void mailResult(std::int64_t total, unsigned generation);
    void periodicPass(unsigned generation);  // on the worker
    void ensureWorker();
    void stopWorker();
    // Runs `job` on the worker and waits for it with the event loop running.
    void runOnWorker(const std::function<void()>& job);
    int secondsOfDay() const;

    IMailCheckHost& host_;
    IMessages& messages_;
    IProcessLauncher& launcher_;
    const IClock& clock_;
    SettingsLoader load_;
    MailCheckOptions options_;

    TPOP3Check settings_;
    TPOP3Accounts accounts_;
    bool checking_ = false;
    bool disabled_ = false;
    bool listRequest_ = false;  // a ShowNewMessages is under way

    // Shared with the worker.
    std::mutex accountsMutex_;
    TPOP3Accounts workerAccounts_;
    int workerInterval_ = 60;
    std::atomic<bool> stop_{false};      // ends a periodic pass
    std::atomic<bool> quitting_{false};  // ends everything (destruction)
    std::atomic<int> lastCheck_{0};
    std::atomic<int> interval_{0};       // as stored by the previous pass; 0 in a new worker
    std::atomic<unsigned> generation_{0};
    std::unique_ptr<Worker> worker_;
};

} // namespace kalmora
