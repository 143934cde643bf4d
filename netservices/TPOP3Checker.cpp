/*
 * Runs the mail check from the main thread and hands network work to one Worker thread. A
 * switched-on check makes the Worker call periodicPass, which works on locked copies of the
 * accounts and sends its findings back as queued calls to mailResult, tellRefused and rememberTls.
 * Requests of the user go through inSession and runRequest, which queue a job on the same Worker
 * and wait in a nested event loop. Because that loop keeps handling events, main-thread state can
 * change during a request. Abort flags end network work early, and a generation counter discards
 * results of a check that has since been switched off.
 */
#include "netservices/TPOP3Checker.h"

#include <QEventLoop>
#include <QPointer>

#include <utility>

#include "netservices/MailClientCommand.h"
#include "platform/Clock.h"
#include "settings/Services.h"
#include "settings/SettingsSections.h"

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

// The server's name is part of the text, so tellRefused, which compares whole texts, still tells
// the refusal of each server separately.
std::string tlsRefusedText(const std::string& server) {
    return "Kalmora hat sich nicht am POP3-Server \"" + server +
           "\" angemeldet: Der Server hat früher eine verschlüsselte Verbindung (TLS) angeboten, diesmal aber "
           "nicht. Ohne Verschlüsselung würde Ihr Kennwort lesbar übertragen; möglicherweise greift jemand in die "
           "Verbindung ein.";
}
} // namespace

// A request of the user: its job's abort flag, whether the job has finished, and the event loop
// that waits for it (main thread only).
struct TPOP3Checker::Request {
    std::atomic<bool> abort{false};
    std::atomic<bool> done{false};
    // The loop lives on the stack of runRequest and may be gone when the job's queued call
    // arrives; the QPointer is null by then, so the late quit does nothing.
    QPointer<QEventLoop> loop;
};

// The worker thread: runs queued jobs in order and, while running, a periodic pass every
// period. Idle, it waits on its condition variable.
class TPOP3Checker::Worker {
public:
    using Clock = std::chrono::steady_clock;

    Worker(std::chrono::milliseconds period, std::function<void()> pass)
        : period_(period), pass_(std::move(pass)), thread_([this] { run(); }) {}
    // Waits for the job or pass under way, so whoever destroys the Worker should raise its abort
    // flag first. Jobs still queued are dropped without being run, since the loop in run() tests
    // quit_ before it takes the next one.
    ~Worker() {
        {
            // Set under the lock so that the change cannot fall between the worker's test of quit_
            // and its wait, where the wake-up would be lost and join() would hang.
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
    // Needs no notify: a worker sleeping until nextDue_ wakes at that time, finds running_ false
    // and then waits without a time limit. A pass already under way is not ended here; abortPass
    // does that.
    void pause() {
        std::lock_guard lock(m_);
        running_ = false;
        trigger_ = false;
    }
    bool running() {
        std::lock_guard lock(m_);
        return running_;
    }
    // Has an effect only while the Worker is running: run() tests running_ first, and resume()
    // clears a trigger left from before. A trigger set during a pass survives it and causes
    // another pass right after.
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
            // Jobs come before a due pass, so a request of the user waits at most for the work
            // already under way and for jobs queued ahead of it.
            if (!jobs_.empty()) {
                auto job = std::move(jobs_.front());
                jobs_.pop_front();
                // The lock is released while the job runs, so the main thread can submit, pause or
                // trigger without waiting for the network.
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
                // The period counts from the end of the pass, so a slow pass cannot make the next
                // one follow at once. With a period of 60 s, a pass that starts at second 60 and
                // takes 15 s is followed by one at second 135.
                nextDue_ = Clock::now() + period_;
                continue;
            }
            // A wake-up without cause does no harm, because the loop tests every condition again
            // before it acts.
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
                           IMailSettings& settings, MailCheckOptions options)
    : host_(host), messages_(messages), launcher_(launcher), clock_(clock), store_(settings),
      options_(std::move(options)) {
    if (!options_.client.clock) options_.client.clock = &clock_;
    // No worker exists and checking_ is still false here, so this only loads the settings and
    // accounts and starts no check.
    ReloadSettings();
}

// The flags must be raised before the worker is reset, because the reset joins the thread and
// would otherwise last as long as the network work. Doing it here, while the members still exist,
// lets the job finish using them.
TPOP3Checker::~TPOP3Checker() {
    stop_ = true;
    abortPass();
    if (request_) request_->abort = true;
    worker_.reset();  // the job under way ends within one wait slice
}

int TPOP3Checker::secondsOfDay() const { return clock_.now().secondOfDay(); }

void TPOP3Checker::beforeCheck() { host_.SetCheckCommandEnabled(false); }
void TPOP3Checker::afterCheck() { host_.SetCheckCommandEnabled(true); }

void TPOP3Checker::ensureWorker() {
    if (!worker_) worker_ = std::make_unique<Worker>(options_.period, [this] { periodicPass(generation_.load()); });
}

// stop_ has to be set before abortPass(): a pass that has not yet published its abort flag is
// missed by abortPass() but finds stop_ in its second test. The pass is not waited for; it may
// still run for a while after this returns, which is why its results carry a generation.
void TPOP3Checker::stopWorker() {
    stop_ = true;
    ++generation_;  // results of the pass under way are dropped
    abortPass();
    if (worker_) worker_->pause();
}

void TPOP3Checker::abortPass() {
    std::lock_guard lock(passMutex_);
    if (passAbort_) *passAbort_ = true;
}

// Switches the periodic check and returns at once if nothing changes. Switching on takes effect
// only when the check is not disabled, the settings enable it and there is at least one account;
// otherwise checking_ stays false. Switching off does not wait for a pass under way.
void TPOP3Checker::SetChecking(bool on) {
    if (on == checking_) return;
    if (worker_ && worker_->running()) {
        stopWorker();
        // The stopped pass can no longer enable the command itself, since its closing call is
        // dropped for its old generation; without this line the command could stay disabled.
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
        // Each new start of the check may tell the refusals again.
        toldRefused_.clear();
        stop_ = false;
        // The time of the start counts as the last check, so PassDue measures from here and not
        // from a check before the pause.
        lastCheck_ = secondsOfDay();
        worker_->resume();
    }
}

// The flag is set before SetChecking(false), so a check that is on takes the disabled branch there
// and also closes the message list. Passing false only lifts the block; the check has to be
// switched on again separately.
void TPOP3Checker::SetDisabled(bool value) {
    disabled_ = value;
    if (value) SetChecking(false);
}

// Stops the check, replaces settings and accounts, and restores the former state if the new
// settings permit it. An aborted pass may still be running meanwhile, so the worker's copies are
// replaced under their mutex.
void TPOP3Checker::ReloadSettings() {
    const bool was = checking_;
    SetChecking(false);
    settings_ = TPOP3Check{};
    accounts_.clear();
    store_.Load(settings_, accounts_);
    {
        std::lock_guard lock(accountsMutex_);
        workerAccounts_ = accounts_;
        workerInterval_ = settings_.CheckTime;
    }
    SetChecking(was);
}

// Makes one pass over the accounts, if one is due. The generation is taken when the pass starts:
// if it is 4 and the check is switched off meanwhile, generation_ becomes 5 and the queued calls
// still carrying 4 do nothing.
void TPOP3Checker::periodicPass(unsigned generation) {
    if (stop_) return;
    auto abort = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(passMutex_);
        passAbort_ = abort;
    }
    if (stop_) *abort = true;  // switched off before the flag was there to see
    auto post = [this](std::function<void()> fn) { QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection); };
    post([this, generation] {
        if (generation == generation_.load()) beforeCheck();
    });
    // Uses the interval stored by the previous pass; the current setting is stored only below, so
    // a changed CheckTime first counts for the due test of the next pass.
    if (!*abort && PassDue(secondsOfDay(), lastCheck_, interval_)) {
        TPOP3Accounts accounts;
        {
            // Copied so that the lock is not held during the network work, which would block
            // ReloadSettings on the main thread.
            std::lock_guard lock(accountsMutex_);
            accounts = workerAccounts_;
            if (!accounts.empty()) interval_ = workerInterval_;
        }
        if (!accounts.empty()) {
            MailSession session(options_.client, abort.get());
            PassResult r = session.CheckAccounts(accounts, true);
            // A pass that was stopped does not count as a check, so the time of the last complete
            // one stays.
            if (!r.stopped) lastCheck_ = secondsOfDay();
            learnTls(session.Tls());
            if (!session.Tls().refused.empty() || !session.Tls().certificates.empty())
                post([this, news = session.Tls(), generation] {
                    if (generation == generation_.load()) tellRefused(news, true);
                });
            // The abort flag is tested again because a request of the user may have ended this
            // pass; its count is then not shown.
            if (r.result && !*abort) {
                const std::int64_t total = r.total;
                post([this, total, generation] { mailResult(total, generation); });
            }
        }
    }
    post([this, generation] {
        if (generation == generation_.load()) afterCheck();
    });
    std::lock_guard lock(passMutex_);
    // With the flag withdrawn, a later abortPass() finds nothing to end.
    passAbort_.reset();
}

// Called on the worker. The worker's copy is marked at once so that the very next pass already
// requires TLS; accounts_ and the stored settings belong to the main thread and follow by a queued
// call.
void TPOP3Checker::learnTls(const TlsNews& news) {
    if (news.offered.empty()) return;
    {
        std::lock_guard lock(accountsMutex_);
        for (TPOP3AccountSettings& a : workerAccounts_)
            if (ServerListed(news.offered, a.Server)) a.TlsRequired = true;
    }
    QMetaObject::invokeMethod(this, [this, servers = news.offered] { rememberTls(servers); }, Qt::QueuedConnection);
}

void TPOP3Checker::rememberTls(const std::vector<std::string>& servers) {
    for (const std::string& server : servers) {
        bool learnt = false;
        for (TPOP3AccountSettings& a : accounts_)
            if (settings::SameMailServer(a.Server, server) && !a.TlsRequired) a.TlsRequired = learnt = true;
        // Stores only when an account was newly marked, so a server that offers TLS on every pass
        // is not written each time.
        if (learnt) store_.RememberTls(server);
    }
}

void TPOP3Checker::tellRefused(const TlsNews& news, bool once) {
    std::vector<std::pair<std::string, int>> told;  // text, kind
    for (const std::string& server : news.refused) told.emplace_back(tlsRefusedText(server), mkWarnung);
    for (const TlsNews::Certificate& c : news.certificates)
        told.emplace_back(CertificateRefusalText(c.server, c.why, c.detail), mkFehler);
    for (const auto& [text, kind] : told) {
        if (once) {
            // Refusals are compared by their whole text, so a certificate refusal whose text
            // differs from an earlier one is told even for the same server.
            if (std::find(toldRefused_.begin(), toldRefused_.end(), text) != toldRefused_.end()) continue;
            toldRefused_.push_back(text);
        }
        messages_.ProgMsgBox(text, {}, kind, mbOK);
    }
}

// Shows the count of a finished pass. The warning is fired for every pass that finds messages,
// even if they were there before, whereas the notice is not shown again while one is open.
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

void TPOP3Checker::WaitForWorker() {
    ensureWorker();
    std::atomic<bool> done{false};
    // The job takes `done` by reference, which is valid because this function does not return
    // before the job has set it.
    worker_->submit([this, &done] {
        done = true;
        QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);  // wakes the loop below
    });
    QEventLoop loop;
    while (!done) loop.processEvents(QEventLoop::WaitForMoreEvents);
}

// Both this function and the job hold the Request, so a job that outlasts a cancelled wait still
// has its flags. Returns true only if the job ended and was not cancelled.
bool TPOP3Checker::runRequest(Job job) {
    ensureWorker();
    abortPass();  // the request checks for itself
    auto request = std::make_shared<Request>();
    worker_->submit([this, request, job = std::move(job)] {
        // A request cancelled while still queued does not start its work at all, but is still
        // marked done.
        if (!request->abort) job(request->abort);
        request->done = true;
        QMetaObject::invokeMethod(
            this, [request] { if (request->loop) request->loop->quit(); }, Qt::QueuedConnection);
    });
    // Another request can be started from the event loop of this one. request_ names the
    // innermost, which is the one CancelRequest ends, and the outer one is put back after the
    // wait.
    const std::shared_ptr<Request> outer = std::exchange(request_, request);
    QEventLoop loop;
    request->loop = &loop;
    host_.OpenCheckInfo([this] { CancelRequest(); });
    // Ends with the job, the user's cancel or the program's end (which ends every event loop,
    // and lets none start again).
    if (!request->done) loop.exec();
    request_ = outer;
    host_.CloseCheckInfo();
    // Cancelled also when the job, told to stop, ended before this was reached (closing the check
    // window gives the worker time): what it read up to its stop is no answer to the request.
    cancelled_ = request->abort || !request->done;
    if (cancelled_) request->abort = true;  // the job stops within one wait slice
    return !cancelled_;
}

void TPOP3Checker::CancelRequest() {
    if (!request_) return;
    request_->abort = true;
    if (request_->loop) request_->loop->quit();
}

// The result and the TLS news are shared with the job, since after a cancel it may still write
// them when this function has returned. They are read only once runRequest reports the job done.
// What a cancelled session learnt of TLS is still remembered through learnTls, but its refusals
// are not told.
template <class R>
std::optional<R> TPOP3Checker::inSession(std::function<R(MailSession&)> work) {
    auto out = std::make_shared<std::optional<R>>();
    auto news = std::make_shared<TlsNews>();
    const bool done = runRequest([this, work = std::move(work), out, news](const std::atomic<bool>& abort) {
        MailSession session(options_.client, &abort);
        out->emplace(work(session));
        *news = session.Tls();
        learnTls(*news);
    });
    if (!done) return std::nullopt;
    requestNews_ = *news;
    tellRefused(*news, false);
    return std::move(*out);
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
    // Stays set until the message list has closed, because events handled during the wait or in
    // the modal list can call this function again.
    listRequest_ = true;
    host_.HideTaskbarButton();
    host_.SetMailIcon(false, {});
    beforeCheck();
    // A copy, because ReloadSettings may replace accounts_ while the request waits; r.failed
    // matches this copy by index.
    const TPOP3Accounts accounts = accounts_;
    std::optional<PassResult> pass = inSession<PassResult>([this, accounts](MailSession& session) {
        PassResult r = session.CheckAccounts(accounts, false);
        // The user's check counts as the last check for the periodic pass too.
        if (!r.stopped) lastCheck_ = secondsOfDay();
        return r;
    });
    afterCheck();
    if (!pass) {  // cancelled, or the program ends: nothing more to show
        listRequest_ = false;
        return;
    }
    PassResult& r = *pass;
    // Both sizes are tested since accounts_ may have become shorter during the wait.
    for (std::size_t i = 0; i < accounts_.size() && i < r.failed.size(); ++i) accounts_[i].Failed = r.failed[i];

    // Accounts refused for a cause already told (TLS dropped, the certificate refused): "not
    // online" would mislead. One message per cause.
    bool unexplained = false;
    // With two failed accounts both refused over TLS, `unexplained` stays false and no general
    // message appears; if one of them failed for another reason, it is shown.
    for (std::size_t i = 0; i < accounts.size() && i < r.failed.size(); ++i)
        unexplained = unexplained || (r.failed[i] && !requestNews_.LogOnRefused(accounts[i].Server));
    if (r.allFailed) {
        if (unexplained) {
            host_.BringToFront();
            messages_.ProgMsgBox(kAllFailed, kAllFailedCaption, mkFehler, mbOK);
        }
    } else if (r.headers.empty()) {
        host_.SetMailIcon(false, {});
        host_.BringToFront();
        messages_.ProgMsgBox(kNoMessages, {}, mkInformation, mbOK);
    } else {
        const IMailCheckHost::ListOutcome outcome = host_.RunMessageList(std::move(r.headers), settings_.EMailClient, *this);
        // A list closed from outside carries no decision of the user, so its "don't check again"
        // is ignored.
        if (!outcome.closedFromOutside && outcome.dontCheckAgain) SetDisabled(true);
    }
    listRequest_ = false;
}

void TPOP3Checker::CloseNewMailDialog() {
    host_.CloseMessageList();
    host_.SetMailIcon(false, {});
}

// The answer for the desktop's mail program arrives later through the callback; clientStarting_
// blocks a second question until then and is cleared before the answer is acted on.
void TPOP3Checker::StartEMailClient() {
    if (!settings_.EMailClient.empty()) return startEMailClient(settings_.EMailClient);
    if (clientStarting_) return;
    clientStarting_ = true;
    RequestEMailClientCommand(this, [this](const MailClientAnswer& answer) {
        clientStarting_ = false;
        if (answer.answered) return startEMailClient(answer.command);
        host_.BringToFront();
        messages_.ProgMsgBox(kMailClientUnknown, {}, mkFehler, mbOK);
    });
}

void TPOP3Checker::startEMailClient(const std::string& command) {
    if (StartCommandLine(launcher_, command)) {
        host_.SetMailIcon(false, {});
        return;
    }
    host_.BringToFront();
    messages_.ProgMsgBox(kMailProgramNotOpened, {}, mkFehler, mbOK);
}

// There are two levels of optional: the outer is empty when the request did not finish, the inner
// when the session could not deliver the message. Both become nullopt, and Cancelled() tells the
// first case apart.
std::optional<std::string> TPOP3Checker::ReadMessage(const MailHeader& entry) {
    const TPOP3Accounts accounts = accounts_;
    auto text = inSession<std::optional<std::string>>(
        [accounts, entry](MailSession& session) { return session.ReadMessage(accounts, entry); });
    if (!text) return std::nullopt;
    return std::move(*text);
}

// False covers a cancelled request as well as a failed deletion. After a cancel the job may
// already have reached the server, so false does not prove that the message is still there.
bool TPOP3Checker::DeleteMessage(const MailHeader& entry) {
    const TPOP3Accounts accounts = accounts_;
    return inSession<bool>([accounts, entry](MailSession& session) { return session.DeleteMessage(accounts, entry); })
        .value_or(false);
}

} // namespace kalmora
