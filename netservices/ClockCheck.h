#pragma once
// The clock check: once per data connection, a while after it came up, the clock is compared
// with a time server (TTimeClient) and corrected through the system's clock service; the running
// connection's start moves with the clock, so its duration and charge stay right.
//
// TNTPThread is one check: the first wait, then up to Retries queries, then the result to the
// checker. It runs on the main thread's event loop: the wait is a timer and the query is
// asynchronous, so nothing blocks and no lock is needed. TNTPChecker holds the settings, is
// switched on and off by the main window and applies a result (ApplyTime).

#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "netservices/TimeProtocol.h"

namespace kalmora {

// The clock check's log ("kalmora.clockcheck"): checks that set nothing because the system keeps
// the clock, and refusals of the clock service.
Q_DECLARE_LOGGING_CATEGORY(lcClockCheck)

class IClock;
class IMessages;
class ISystemClock;
struct ClockSynchronisation;
class TIniEntries;

// What the clock check needs of the main window.
class IClockCheckHost {
public:
    virtual ~IClockCheckHost() = default;
    // Stops the metering timer and clears the flag that lets the metering tick work.
    virtual void PauseMetering() = 0;
    // The clock was just moved by `differenceDays` (it now shows `corrected`, local time): moves
    // the start of the connection under way at this moment, if there is one.
    virtual void ShiftConnectionStart(double differenceDays, const LocalDateTime& corrected) = 0;
    // Sets the flag again and restarts the metering timer when a connection is metered at this
    // moment.
    virtual void ResumeMetering() = 0;
    // Stores LastUpdate and LastDiff of the live settings (SaveNTPLastUpdate).
    virtual void SaveLastUpdate() = 0;
};

// A local date and time as the settings keep it ("c" format): "dd.mm.yyyy hh:nn:ss", the date
// alone at midnight.
std::string FormatDateTimeC(const LocalDateTime& t);

// The correction that ApplyTime makes, as a pure decision: the whole seconds to move the
// clock (halves to even) and whether they are to be set: not below one second of difference,
// and within the limit (a clock that is ahead is corrected by any amount, one that is behind
// by at most 86399 s).
struct ClockCorrection {
    std::int64_t seconds = 0;
    bool apply = false;
};
ClockCorrection DecideClockCorrection(double serverUnix, double localUnix);

class TNTPThread : public QObject {
    Q_OBJECT
public:
    explicit TNTPThread(QObject* parent = nullptr);

    QString Host;
    quint16 Port = 37;
    int Retries = 1;
    int FirstWaitMs = 100000;
    // Passed to each query (tests shorten them).
    int ReadTimeoutMs = 2500;
    int GuardMs = 60000;
    std::int64_t EarliestUnix = ProgramBuildDayUnix();

    // Starts a check: the first wait, then the queries. A running check starts its wait anew.
    void Start();
    // Cancels the wait or the query; nothing is reported.
    void Stop();
    bool Idle() const { return !wait_.isActive() && !client_; }
    int Attempts() const { return attempts_; }

signals:
    // A time was found (UTC seconds since 1970).
    void timeFound(qint64 unixSeconds);
    // The check ended, with or without a time.
    void checkEnded();

private:
    void nextAttempt();
    void attemptEnded(bool ok, qint64 unixSeconds);

    QTimer wait_;
    std::unique_ptr<TTimeClient> client_;
    int attempts_ = 0;
    int left_ = 0;
};

class TNTPChecker : public QObject {
    Q_OBJECT
public:
    TNTPChecker(TIniEntries& ini, IClockCheckHost& host, ISystemClock& systemClock, IMessages& messages,
                const IClock& clock, QObject* parent = nullptr);
    ~TNTPChecker() override;

    // Retries (1..10) and host from the live settings.
    void LoadSettings();
    // On: a check is started (one per switch-on); off: a waiting or running check is cancelled.
    void SetChecking(bool on);
    bool Checking() const { return checking_; }
    // Applies a time found (UTC seconds since 1970): moves the clock by the whole seconds it is
    // off, and only when the clock moved moves the connection's start with it and stores
    // LastUpdate and LastDiff. Below a second of difference nothing happens; while the system's
    // own synchronisation keeps the clock the check is logged, not shown. A refusal (a clock
    // service silent past its deadline among them) is shown once per run. The clock service
    // answers later, and a time found while a correction waits for its answer is dropped
    // (logged). Each correction that was started ends with correctionEnded.
    //
    // The set itself: the clock is moved relative to the time the service reads when it sets
    // it, so the call's own delay is not lost. The metering pauses while the set waits for its
    // answer, at most PauseMs: a tick must not see the moved clock before the start has moved
    // with it, and a long pause would let a unit's end pass unwatched. Whether a connection runs
    // is decided when the clock has moved (ShiftConnectionStart). What happened counts: a set
    // answered after the pause still moves the start then, and one whose answer is a failure
    // (silence past the deadline) while the clock did move, which the wall clock against the
    // monotonic one shows, counts as set.
    void ApplyTime(std::int64_t serverUnix);
    // A correction waits for the clock service.
    bool Correcting() const { return correcting_; }

    static constexpr int kPauseMs = 2000;
    // How long the metering pauses for a set's answer (tests shorten it).
    int PauseMs = kPauseMs;

    TNTPThread& Worker() { return worker_; }
    QString Host() const { return hostName_; }
    int Retries() const { return retries_; }

signals:
    // A correction that ApplyTime started has its answer: set, refused or left to the system.
    void correctionEnded();

private:
    void synchronisationAnswered(const ClockSynchronisation& sync);
    void setAnswered(bool set, const std::string& reason);
    // The wall clock's milliseconds minus the monotonic ones: it changes when the clock is set.
    std::int64_t clockOffsetMs() const;
    // Ends a correction; a refusal not empty is logged and shown (once per run).
    void endCorrection(std::string refusal);

    TIniEntries& ini_;
    IClockCheckHost& host_;
    ISystemClock& systemClock_;
    IMessages& messages_;
    const IClock& clock_;
    TNTPThread worker_;
    // The metering's pause while a set waits for its answer.
    QTimer pause_;
    bool checking_ = false;
    bool correcting_ = false;
    // The correction under way: the seconds the clock is moved by, and clockOffsetMs() before.
    std::int64_t seconds_ = 0;
    std::int64_t offsetBeforeSet_ = 0;
    bool refusalShown_ = false;
    int retries_ = 1;
    QString hostName_;
};

} // namespace kalmora
