#include "netservices/TPOP3Checker.h"

#include <QEventLoop>

#include "netservices/MailClientCommand.h"
#include "platform/Clock.h"
#include "settings/Services.h"

namespace kalmora {

namespace {
constexpr const char* kNoAccount =
    "Kalmora kann die Posteingangsüberprüfung nicht starten, da kein Mailkonto eingerichtet wurde!\r\r"
    "Öffnen Sie den Dialog \"Netzdienste\" und erstellen Sie ein Mailkonto.";
constexpr const char* kAllFailed =
    "Kalmora konnte auf Ihre POP3-Server nicht zugreifen.\rSind Sie überhaupt online?\r"
    "Greift gerade ein anderes Programm darauf zu?";
constexpr const char* kAllFailedCaption = "Fehler beim Zugriff auf die POP3-Server";
constexpr const char* kNoMessages = "Auf Ihren POP3-Server(n) befinden sich keine Nachrichten!";
constexpr const char* kClientFailed = "Ihr E-Mail-Programm konnte nicht geöffnet werden!";
} // namespace

// The worker thread: runs queued jobs in order and, while running, a periodic pass every
// period. Idle, it waits on its condition variable.
class TPOP3Checker::Worker {
public:
    using Clock = std::chrono::steady_clock;

    Worker(std::chrono::milliseconds period, std::function<void()> pass)
        : period_(period), pass_(std::move(pass)), thread_([this] { run(); }) {}
    ~Worker() {
        {
            std::lock_guard lock(m_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void submit(std::function<void()> job) {
        {
            std::lock_guard lock(m_);
            jobs_.push_back(std::move(job));
        }
        cv_.notify_all();
    }
    // The first pass follows one period after the start.
    void resume() {
        {
            std::lock_guard lock(m_);
            running_ = true;
            trigger_ = false;
            nextDue_ = Clock::now() + period_;
        }
        cv_.notify_all();
    }
    void pause() {
        std::lock_guard lock(m_);
        running_ = false;
        trigger_ = false;
    }
    bool running() {
        std::lock_guard lock(m_);
        return running_;
    }
    void trigger() {
        {
            std::lock_guard lock(m_);
            trigger_ = true;
        }
        cv_.notify_all();
    }

private:
    void run() {
        std::unique_lock lock(m_);
        while (!quit_) {
            if (!jobs_.empty()) {
                auto job = std::move(jobs_.front());
                jobs_.pop_front();
                lock.unlock();
                job();
                lock.lock();
                continue;
            }
            if (running_ && (trigger_ || Clock::now() >= nextDue_)) {
                trigger_ = false;
                lock.unlock();
                pass_();
                lock.lock();
                nextDue_ = Clock::now() + period_;
                continue;
            }
            if (running_) cv_.wait_until(lock, nextDue_);
            else cv_.wait(lock);
        }
    }

    std::chrono::milliseconds period_;
    std::function<void()> pass_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool quit_ = false;
    bool running_ = false;
    bool trigger_ = false;
    Clock::time_point nextDue_{};
    std::thread thread_;  // last: starts once the members above exist
};

TPOP3Checker::TPOP3Checker(IMailCheckHost& host, IMessages& messages, IProcessLauncher& launcher, const IClock& clock,
                           SettingsLoader load, MailCheckOptions options)
    : host_(host), messages_(messages), launcher_(launcher), clock_(clock), load_(std::move(load)),
      options_(std::move(options)) {
    ReloadSettings();
}

TPOP3Checker::~TPOP3Checker() {
    stop_ = true;
    quitting_ = true;
    worker_.reset();
}

int TPOP3Checker::secondsOfDay() const { return clock_.now().secondOfDay(); }

void TPOP3Checker::beforeCheck() { host_.SetCheckCommandEnabled(false); }
void TPOP3Checker::afterCheck() { host_.SetCheckCommandEnabled(true); }

void TPOP3Checker::ensureWorker() {
    if (!worker_) worker_ = std::make_unique<Worker>(options_.period, [this] { periodicPass(generation_.load()); });
}

void TPOP3Checker::stopWorker() {
    stop_ = true;
    ++generation_;  // results of the pass under way are dropped
    if (worker_) worker_->pause();
}

void TPOP3Checker::SetChecking(bool on) {
    if (on == checking_) return;
    if (worker_ && worker_->running()) {
        stopWorker();
        afterCheck();
    }
    if (disabled_) {
        CloseNewMailDialog();
        checking_ = false;
        afterCheck();
        return;
    }
    if (on && !settings_.CheckEnabled) {
        if (checking_) {
            CloseNewMailDialog();
            checking_ = false;
            afterCheck();
        }
        return;
    }
    checking_ = on;
    if (accounts_.empty()) {
        checking_ = false;
        afterCheck();
        return;
    }
    if (on) {
        ensureWorker();
        stop_ = false;
        lastCheck_ = secondsOfDay();
        worker_->resume();
    }
}

void TPOP3Checker::SetDisabled(bool value) {
    disabled_ = value;
    if (value) SetChecking(false);
}

void TPOP3Checker::ReloadSettings() {
    const bool was = checking_;
    SetChecking(false);
    settings_ = TPOP3Check{};
    accounts_.clear();
    if (load_) load_(settings_, accounts_);
    {
        std::lock_guard lock(accountsMutex_);
        workerAccounts_ = accounts_;
        workerInterval_ = settings_.CheckTime;
    }
    SetChecking(was);
}

void TPOP3Checker::periodicPass(unsigned generation) {
    if (stop_) return;
    auto post = [this](std::function<void()> fn) { QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection); };
    post([this, generation] {
        if (generation == generation_.load()) beforeCheck();
    });
    if (!stop_ && PassDue(secondsOfDay(), lastCheck_, interval_)) {
        TPOP3Accounts accounts;
        {
            std::lock_guard lock(accountsMutex_);
            accounts = workerAccounts_;
            if (!accounts.empty()) interval_ = workerInterval_;
        }
        if (!accounts.empty()) {
            MailSession session(options_.client, &stop_);
            PassResult r = session.CheckAccounts(accounts, true);
            if (!r.stopped) lastCheck_ = secondsOfDay();
            if (r.result && !stop_) {
                const std::int64_t total = r.total;
                post([this, total, generation] { mailResult(total, generation); });
            }
        }
    }
    post([this, generation] {
        if (generation == generation_.load()) afterCheck();
    });
}

void TPOP3Checker::mailResult(std::int64_t total, unsigned generation) {
    if (generation != generation_.load() || !checking_) return;
    if (total <= 0) {
        host_.SetMailIcon(false, {});
        return;
    }
    host_.SetMailIcon(true, std::to_string(total) + " Nachricht(en) befinden sich auf Ihren POP3-Server(n).");
    if (settings_.NewMailMsg && !host_.NoticeOpen()) host_.ShowNotice(total, settings_.EMailClient);
    host_.FireNewMailWarning();
}

void TPOP3Checker::TriggerPeriodicPass() {
    if (worker_) worker_->trigger();
}

void TPOP3Checker::runOnWorker(const std::function<void()>& job) {
    ensureWorker();
    QEventLoop loop;
    auto done = std::make_shared<std::atomic<bool>>(false);
    worker_->submit([this, &job, done] {
        job();
        *done = true;
        QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);  // wakes the loop below
    });
    while (!*done) loop.processEvents(QEventLoop::WaitForMoreEvents);
}

void TPOP3Checker::ShowNewMessages() {
    if (accounts_.empty()) {
        host_.BringToFront();
        messages_.ProgMsgBox(kNoAccount, {}, mkFehler, mbOK);
        return;
    }
    if (listRequest_) {
        // The list of an earlier request is being read or shown: that one stays in charge.
        host_.RaiseMessageList();
        return;
    }
    listRequest_ = true;
    host_.OpenCheckInfo();
    host_.HideTaskbarButton();
    host_.SetMailIcon(false, {});
    beforeCheck();
    PassResult r;
    const TPOP3Accounts accounts = accounts_;
    runOnWorker([&] {
        MailSession session(options_.client, &quitting_);
        r = session.CheckAccounts(accounts, false);
        lastCheck_ = secondsOfDay();
    });
    for (std::size_t i = 0; i < accounts_.size() && i < r.failed.size(); ++i) accounts_[i].Failed = r.failed[i];
    host_.CloseCheckInfo();
    afterCheck();

    if (r.allFailed) {
        host_.BringToFront();
        messages_.ProgMsgBox(kAllFailed, kAllFailedCaption, mkFehler, mbOK);
    } else if (r.headers.empty()) {
        host_.SetMailIcon(false, {});
        host_.BringToFront();
        messages_.ProgMsgBox(kNoMessages, {}, mkInformation, mbOK);
    } else {
        const IMailCheckHost::ListOutcome outcome = host_.RunMessageList(std::move(r.headers), settings_.EMailClient, *this);
        if (!outcome.closedFromOutside && outcome.dontCheckAgain) SetDisabled(true);
    }
    listRequest_ = false;
}

void TPOP3Checker::CloseNewMailDialog() {
    host_.CloseMessageList();
    host_.SetMailIcon(false, {});
}

void TPOP3Checker::StartEMailClient() {
    const std::string command = settings_.EMailClient.empty() ? GetEMailClientCommand() : settings_.EMailClient;
    if (StartCommandLine(launcher_, command)) {
        host_.SetMailIcon(false, {});
        return;
    }
    host_.BringToFront();
    messages_.ProgMsgBox(kClientFailed, {}, mkFehler, mbOK);
}

std::optional<std::vector<std::string>> TPOP3Checker::ReadMessage(const MailHeader& entry) {
    std::optional<std::vector<std::string>> text;
    const TPOP3Accounts accounts = accounts_;
    runOnWorker([&] {
        MailSession session(options_.client, &quitting_);
        text = session.ReadMessage(accounts, entry);
    });
    return text;
}

bool TPOP3Checker::DeleteMessage(const MailHeader& entry) {
    bool ok = false;
    const TPOP3Accounts accounts = accounts_;
    runOnWorker([&] {
        MailSession session(options_.client, &quitting_);
        ok = session.DeleteMessage(accounts, entry);
    });
    return ok;
}

} // namespace kalmora
