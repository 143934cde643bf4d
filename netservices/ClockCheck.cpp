#include "netservices/ClockCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

std::string FormatDateTimeC(const LocalDateTime& t) {
    char buf[40];
    if (t.hour == 0 && t.minute == 0 && t.second == 0 && t.millisecond == 0)
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", t.day, t.month, t.year);
    else
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute,
                      t.second);
    return buf;
}

ClockCorrection DecideClockCorrection(double serverUnix, double localUnix) {
    ClockCorrection c;
    const double difference = serverUnix - localUnix;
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
        client_->disconnect(this);
        client_.release()->deleteLater(); // its destructor closes the connection
    }
}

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
        if (checking_) ApplyTime(unixSeconds);
    });
}

TNTPChecker::~TNTPChecker() { worker_.Stop(); }

void TNTPChecker::LoadSettings() {
    retries_ = std::clamp<int>(ini_.NTP.Retries, 1, kMaxRetries);
    hostName_ = QString::fromStdString(ini_.NTP.Server).trimmed();
}

void TNTPChecker::SetChecking(bool on) {
    if (on == checking_) return;
    checking_ = on;
    if (!on) {
        worker_.Stop();
        // The connection ended: a correction still waiting for its answer moves no start.
        if (correcting_) connectionGone_ = true;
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
    correcting_ = true;
    connectionGone_ = false;
    QPointer<TNTPChecker> self(this);
    const std::int64_t seconds = c.seconds;
    systemClock_.AskSynchronisation([self, seconds](const ClockSynchronisation& sync) {
        if (self) self->synchronisationAnswered(seconds, sync);
    });
}

void TNTPChecker::synchronisationAnswered(std::int64_t seconds, const ClockSynchronisation& sync) {
    if (!sync.Silence.empty()) return endCorrection(sync.Silence);
    if (sync.Automatic && sync.Synchronised) {
        // The system's own synchronisation keeps the clock: the check is only written down.
        qCInfo(lcClockCheck).noquote() << QStringLiteral("Uhrzeitabgleich mit %1: Abweichung %2 s; die Uhr stellt die "
                                                         "automatische Zeitsynchronisierung des Systems.")
                                              .arg(hostName_, QString::number(seconds));
        return endCorrection({});
    }
    // No tick from here until the answer: the clock may jump before the start has moved with it.
    host_.PauseMetering();
    // The difference holds whenever it is set; the instant is taken now, not when the time was
    // found. It keeps the milliseconds of now: the clock moves by whole seconds.
    const LocalDateTime now = clock_.now();
    const std::int64_t correctedUnix = LocalToUtc(now) + seconds;
    const LocalDateTime corrected = UtcToLocal(correctedUnix, now.millisecond);
    const std::int64_t usec = correctedUnix * 1000000 + std::int64_t{now.millisecond} * 1000;
    QPointer<TNTPChecker> self(this);
    systemClock_.SetTime(usec, [self, seconds, corrected](bool set, const std::string& reason) {
        if (self) self->setAnswered(seconds, corrected, set, reason);
    });
}

void TNTPChecker::setAnswered(std::int64_t seconds, const LocalDateTime& corrected, bool set, const std::string& reason) {
    if (set) {
        if (!connectionGone_) host_.ShiftConnectionStart(static_cast<double>(seconds) / 86400.0, corrected);
        ini_.NTP.LastUpdate = FormatDateTimeC(corrected);
        ini_.NTP.LastDiff = std::to_string(seconds) + " s";
        host_.SaveLastUpdate();
    }
    host_.ResumeMetering(!connectionGone_);
    endCorrection(set ? std::string() : reason);
}

void TNTPChecker::endCorrection(std::string refusal) {
    correcting_ = false;
    if (!refusal.empty()) {
        refusal = "Die Uhrzeit konnte nicht gestellt werden: " + refusal;
        qCWarning(lcClockCheck).noquote() << QString::fromStdString(refusal);
        if (refusalShown_) refusal.clear();
        refusalShown_ = true;
    }
    emit correctionEnded();
    // Told after the metering runs again: the box waits for the user.
    if (!refusal.empty()) messages_.ProgMsgBox(refusal, "", mkFehler, mbOK);
}

} // namespace kalmora
