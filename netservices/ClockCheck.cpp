/*
 * Turns the answer of a time server into a correction of the system clock, in steps that each wait
 * for a callback. SetChecking hands host and retries to the worker, whose timer leads to a chain
 * of queries. A time found goes through ApplyTime, the question about the system's own
 * synchronisation and the set itself, and endCorrection closes that chain. The correcting_ flag
 * spans it, so seconds_ and offsetBeforeSet_ belong to one correction at a time. Around the set
 * the order matters: pause the metering, set, shift the connection's start, resume.
 */
#include "netservices/ClockCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QLoggingCategory>
#include <QPointer>

#include "platform/Clock.h"
#include "platform/qt/TimedatedClock.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"

namespace kalmora {

Q_LOGGING_CATEGORY(lcClockCheck, "kalmora.clockcheck")

namespace {
constexpr std::int64_t kMaxBehindSeconds = 86399;
constexpr int kMaxRetries = 10;
} // namespace

// The milliseconds take part in the midnight test though they are not printed: 00:00:00.000 gives
// the date alone, while 00:00:00.500 gives the date with "00:00:00".
std::string FormatDateTimeC(const LocalDateTime& t) {
    char buf[40];
    if (t.hour == 0 && t.minute == 0 && t.second == 0 && t.millisecond == 0)
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", t.day, t.month, t.year);
    else
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute,
                      t.second);
    return buf;
}

// Takes UTC seconds, positive difference meaning that the local clock is behind. 1000 against
// 997.4 gives 2.6, so 3 s are set; 2.5 rounds to 2. 86399.5 rounds to 86400 and is past the limit,
// while -200000 is applied, since the limit bounds the positive side.
ClockCorrection DecideClockCorrection(double serverUnix, double localUnix) {
    ClockCorrection c;
    const double difference = serverUnix - localUnix;
    // Converting NaN or infinity to an integer is undefined, so such input leaves here with apply
    // false.
    if (!std::isfinite(difference)) return c;
    c.seconds = static_cast<std::int64_t>(std::nearbyint(difference));
    // Below a second there is nothing to set: the clock moves by whole seconds.
    c.apply = std::fabs(difference) >= 1.0 && c.seconds != 0 && c.seconds <= kMaxBehindSeconds;
    return c;
}

// ---- TNTPThread -------------------------------------------------------------------------------

TNTPThread::TNTPThread(QObject* parent) : QObject(parent) {
    wait_.setSingleShot(true);
    connect(&wait_, &QTimer::timeout, this, [this] {
        // Retries is read when the wait ends, not in Start(), so a value changed during the wait
        // still counts.
        left_ = std::clamp(Retries, 1, kMaxRetries);
        nextAttempt();
    });
}

void TNTPThread::Start() {
    Stop();
    attempts_ = 0;
    wait_.start(std::max(0, FirstWaitMs));
}

void TNTPThread::Stop() {
    wait_.stop();
    left_ = 0;
    if (client_) {
        // Disconnected first, so a late finished signal cannot start another attempt. Releasing
        // the pointer makes Idle() true at once, although the object lives on until the event loop
        // deletes it.
        client_->disconnect(this);
        client_.release()->deleteLater(); // its destructor closes the connection
    }
}

// Runs one query, or ends the check when no attempts are left or no host is set. With Retries 3,
// left_ goes 2, 1, 0 and the fourth call emits checkEnded.
void TNTPThread::nextAttempt() {
    if (left_ <= 0 || Host.isEmpty()) {
        left_ = 0;
        emit checkEnded();
        return;
    }
    --left_;
    ++attempts_;
    client_ = std::make_unique<TTimeClient>();
    client_->HostName = Host;
    client_->Port = Port;
    client_->ReadTimeoutMs = ReadTimeoutMs;
    client_->GuardMs = GuardMs;
    client_->EarliestUnix = EarliestUnix;
    // Connected before Query(), so that even an end signalled inside that call would reach
    // attemptEnded.
    connect(client_.get(), &TTimeClient::finished, this, &TNTPThread::attemptEnded);
    client_->Query();
}

void TNTPThread::attemptEnded(bool ok, qint64 unixSeconds) {
    // The client is still inside its own signal: it goes once that returned.
    if (client_) {
        client_->disconnect(this);
        client_.release()->deleteLater();
    }
    if (ok) {
        left_ = 0;
        emit timeFound(unixSeconds);
        emit checkEnded();
        return;
    }
    nextAttempt();
}

// ---- TNTPChecker ------------------------------------------------------------------------------

TNTPChecker::TNTPChecker(TIniEntries& ini, IClockCheckHost& host, ISystemClock& systemClock, IMessages& messages,
                         const IClock& clock, QObject* parent)
    : QObject(parent), ini_(ini), host_(host), systemClock_(systemClock), messages_(messages), clock_(clock) {
    connect(&worker_, &TNTPThread::timeFound, this, [this](qint64 unixSeconds) {
        // A time is applied only while checking is switched on.
        if (checking_) ApplyTime(unixSeconds);
    });
    pause_.setSingleShot(true);
    connect(&pause_, &QTimer::timeout, this, [this] {
        // The set waits on; its answer still moves the start when it comes.
        qCInfo(lcClockCheck).noquote() << QStringLiteral("Uhrzeitabgleich mit %1: systemd-timedated hat nach %2 ms "
                                                         "noch nicht geantwortet; die Zeitmessung läuft weiter.")
                                              .arg(hostName_, QString::number(PauseMs));
        host_.ResumeMetering();
    });
}

TNTPChecker::~TNTPChecker() { worker_.Stop(); }

// The values reach the worker at the next switch-on; a check already waiting keeps its host and
// retries.
void TNTPChecker::LoadSettings() {
    retries_ = std::clamp<int>(ini_.NTP.Retries, 1, kMaxRetries);
    hostName_ = QString::fromStdString(ini_.NTP.Server).trimmed();
}

void TNTPChecker::SetChecking(bool on) {
    // Switching on twice must not restart the first wait. Switching off ends the worker but leaves
    // a correction under way to finish.
    if (on == checking_) return;
    checking_ = on;
    if (!on) {
        worker_.Stop();
        return;
    }
    worker_.Host = hostName_;
    worker_.Retries = retries_;
    worker_.Start();
}

void TNTPChecker::ApplyTime(std::int64_t serverUnix) {
    if (correcting_) {
        // Started once: the clock service has not answered the running correction yet.
        qCInfo(lcClockCheck).noquote() << QStringLiteral("Uhrzeitabgleich mit %1: die vorige Korrektur wartet noch auf "
                                                         "systemd-timedated; diese Zeit wird nicht verwendet.")
                                              .arg(hostName_);
        return;
    }
    const LocalDateTime now = clock_.now();
    const double localUnix = static_cast<double>(LocalToUtc(now)) + now.millisecond / 1000.0;
    const ClockCorrection c = DecideClockCorrection(static_cast<double>(serverUnix), localUnix);
    if (!c.apply) return;
    // Set before the question goes out: an answer given inside the call would clear the flag, and
    // setting it afterwards would block later corrections.
    correcting_ = true;
    // The difference holds whenever the clock is moved by it.
    seconds_ = c.seconds;
    // The answer may come after this object is gone; the guarded pointer then turns it into
    // nothing.
    QPointer<TNTPChecker> self(this);
    systemClock_.AskSynchronisation([self](const ClockSynchronisation& sync) {
        if (self) self->synchronisationAnswered(sync);
    });
}

std::int64_t TNTPChecker::clockOffsetMs() const {
    const LocalDateTime now = clock_.now();
    return LocalToUtc(now) * 1000 + now.millisecond - clock_.tickMs();
}

void TNTPChecker::synchronisationAnswered(const ClockSynchronisation& sync) {
    // Silence carries the reason as text and is passed on as the refusal; the clock is left alone.
    if (!sync.Silence.empty()) return endCorrection(sync.Silence);
    if (sync.Automatic && sync.Synchronised) {
        // The system's own synchronisation keeps the clock: the check is only written down.
        qCInfo(lcClockCheck).noquote() << QStringLiteral("Uhrzeitabgleich mit %1: Abweichung %2 s; die Uhr stellt die "
                                                         "automatische Zeitsynchronisierung des Systems.")
                                              .arg(hostName_, QString::number(seconds_));
        return endCorrection({});
    }
    // No tick while the set waits: the clock may move before the start has moved with it.
    host_.PauseMetering();
    pause_.start(std::max(0, PauseMs));
    // Baseline for setAnswered. Elapsed time cancels out of the offset, so a correction of 3 s
    // shows as growth of about 3000 ms; 2501 to 3499 count as moved.
    offsetBeforeSet_ = clockOffsetMs();
    QPointer<TNTPChecker> self(this);
    // The service takes microseconds: 3 s become 3000000.
    systemClock_.SetTime(seconds_ * 1000000, [self](bool set, const std::string& reason) {
        if (self) self->setAnswered(set, reason);
    });
}

void TNTPChecker::setAnswered(bool set, const std::string& reason) {
    // Read before stop(), which would make it false. False means the pause ran out and the
    // metering was already resumed.
    const bool paused = pause_.isActive();
    pause_.stop();
    // An answer that says otherwise while the clock moved by the correction all the same (set
    // after the service's deadline): it was set.
    const bool moved = set || std::llabs(clockOffsetMs() - offsetBeforeSet_ - seconds_ * 1000) < 500;
    if (moved) {
        if (!set || !paused)
            qCInfo(lcClockCheck).noquote() << QStringLiteral("Uhrzeitabgleich mit %1: systemd-timedated hat die Uhr "
                                                             "um %2 s gestellt, %3.")
                                                  .arg(hostName_, QString::number(seconds_),
                                                       set ? QStringLiteral("nachdem die Zeitmessung weiterlief")
                                                           : QStringLiteral("aber nicht rechtzeitig geantwortet"));
        const LocalDateTime corrected = clock_.now();
        // The shift is in days, so 43200 s are 0.5. It comes before ResumeMetering, or a tick
        // would measure from the old start with the new clock.
        host_.ShiftConnectionStart(static_cast<double>(seconds_) / 86400.0, corrected);
        ini_.NTP.LastUpdate = FormatDateTimeC(corrected);
        ini_.NTP.LastDiff = std::to_string(seconds_) + " s";
        host_.SaveLastUpdate();
    }
    // After a late refusal nothing is left to resume. A late success resumes again, so the
    // metering restarts from the shifted start.
    if (paused || moved) host_.ResumeMetering();
    endCorrection(moved ? std::string() : reason);
}

void TNTPChecker::endCorrection(std::string refusal) {
    // Cleared before the signal, so a slot of correctionEnded may call ApplyTime again.
    correcting_ = false;
    if (!refusal.empty()) {
        refusal = "Die Uhrzeit konnte nicht gestellt werden: " + refusal;
        qCWarning(lcClockCheck).noquote() << QString::fromStdString(refusal);
        // Emptying the text suppresses the box for later refusals; they have been logged by then.
        if (refusalShown_) refusal.clear();
        refusalShown_ = true;
    }
    emit correctionEnded();
    // Told after the metering runs again: the box waits for the user.
    if (!refusal.empty()) messages_.ProgMsgBox(refusal, "", mkFehler, mbOK);
}

} // namespace kalmora
