#pragma once
// What systemd-logind tells the program (org.freedesktop.login1.Manager on the system bus):
// PrepareForSleep and PrepareForShutdown, and a "delay" inhibitor lock (Inhibit with
// "shutdown:sleep") that the program holds while it meters a connection, so that a shutdown
// waits until the connection is stored. Without logind the program goes on without the lock.

#include <QObject>
#include <QString>

namespace kalmora {

class LogindEvents : public QObject {
    Q_OBJECT
public:
    // `busAddress` empty: the system bus; otherwise the bus at that address (tests).
    explicit LogindEvents(QString busAddress = {}, QObject* parent = nullptr);
    ~LogindEvents() override;

    // Subscribes to the two signals; false when the bus is not there.
    bool watch();
    // Takes the delay lock (once); false when logind refused or is missing.
    bool takeDelayLock();
    // Releases it; the pending shutdown or sleep goes on.
    void releaseDelayLock();
    bool holdsDelayLock() const { return lockFd_ >= 0; }
    QString lastError() const { return error_; }

signals:
    // start true: the machine is about to sleep / shut down; false: it woke up / was cancelled.
    void prepareForSleep(bool start);
    void prepareForShutdown(bool start);

private slots:
    void onPrepareForSleep(bool start);
    void onPrepareForShutdown(bool start);

private:
    QString busAddress_;
    QString connectionName_;
    int lockFd_ = -1;
    QString error_;
};

} // namespace kalmora
