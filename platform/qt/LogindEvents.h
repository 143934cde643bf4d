#pragma once
// What systemd-logind tells the program (org.freedesktop.login1.Manager on the system bus):
// PrepareForSleep and PrepareForShutdown, and a "delay" inhibitor lock (Inhibit with
// "shutdown:sleep") that the program holds while it meters a connection, so that a shutdown
// waits until the connection is stored. Without logind the program goes on without the lock.
// The lock is asked for without waiting: the descriptor arrives with logind's answer, and is let
// go at once when the lock was released meanwhile. How long logind waits for a delay lock
// (its property InhibitDelayMaxUSec) is read once, also without waiting.

#include <QObject>
#include <QString>

#include "platform/qt/SystemBus.h"

namespace kalmora {

class LogindEvents : public QObject {
    Q_OBJECT
public:
    // `busAddress` empty: the system bus; otherwise the bus at that address (tests).
    explicit LogindEvents(QString busAddress = {}, QObject* parent = nullptr);
    ~LogindEvents() override;

    static constexpr int kInhibitDeadlineMs = 5000;

    // Subscribes to the two signals and asks for logind's longest delay; false when the bus is
    // not there.
    bool watch();
    // The longest logind delays a shutdown for a delay lock, as it answered (0 before it has,
    // or when it could not be read).
    qint64 shutdownDelayMs() const { return delayMaxMs_; }
    // Asks for the delay lock (once) without waiting: the lock arrives with logind's answer.
    // False when the bus is not there.
    bool takeDelayLock();
    // Releases it, and one still on its way as soon as it arrives; the pending shutdown or
    // sleep goes on.
    void releaseDelayLock();
    bool holdsDelayLock() const { return lockFd_ >= 0; }
    // The question for the lock waits for logind's answer.
    bool askingForLock() const { return asking_; }
    QString lastError() const { return error_; }

    // How long logind may leave the question unanswered (tests shorten it).
    int InhibitDeadlineMs = kInhibitDeadlineMs;

signals:
    // logind told its longest delay of a shutdown (InhibitDelayMaxUSec), in milliseconds.
    void shutdownDelayKnown(qint64 ms);
    // logind answered the question for the lock: `held` whether the lock is held now.
    void delayLockAnswered(bool held);
    // start true: the machine is about to sleep / shut down; false: it woke up / was cancelled.
    void prepareForSleep(bool start);
    void prepareForShutdown(bool start);

private slots:
    void onPrepareForSleep(bool start);
    void onPrepareForShutdown(bool start);

private:
    // Takes this object off the bus, before `bus_` closes its connection (see SystemBus).
    void unwatch();

    SystemBus bus_;
    bool watching_ = false; // subscribed to the two signals
    int lockFd_ = -1;
    bool asking_ = false; // the question is out
    bool wanted_ = false; // the lock is to be held when the answer comes
    QString error_;
    qint64 delayMaxMs_ = 0;
};

} // namespace kalmora
