#pragma once
// The part of systemd-logind (org.freedesktop.login1.Manager) that the program uses, as a fake
// on a private bus: Inhibit hands out a real file descriptor and the fake sees when every holder
// has closed it; PowerOff, Reboot and their Can* questions are logged; PrepareForShutdown and
// PrepareForSleep are sent from the fake's connection. It answers from a thread of its own
// (VirtualService, support/PrivateBus.h). A logind that hangs: the calls a test names are logged
// and never answered. Header-only, no moc.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QStringList>

#include <atomic>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "support/PrivateBus.h"

namespace kalmora::test {

inline const QString kLogin1Service = QStringLiteral("org.freedesktop.login1");
inline const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
inline const QString kLogin1Manager = QStringLiteral("org.freedesktop.login1.Manager");

class FakeLogin1 : public QDBusVirtualObject {
public:
    ~FakeLogin1() override { closeLocks(); }

    // One lock handed out by Inhibit: its arguments and the fake's end of the pipe.
    struct Lock {
        QStringList args; // what, who, why, mode
        int readEnd = -1;
    };

    // What CanPowerOff and CanReboot answer; a refused PowerOff or Reboot answers an error.
    void setCanAnswer(const QString& answer) {
        QMutexLocker l(&mutex_);
        canAnswer_ = answer;
    }
    void setRefuseRequests(bool refuse) {
        QMutexLocker l(&mutex_);
        refuse_ = refuse;
    }
    // The methods ("Inhibit", "CanPowerOff", ...) that are logged and never answered.
    void setSilent(const QStringList& members) {
        QMutexLocker l(&mutex_);
        silent_ = members;
    }
    // The calls in order: "CanPowerOff", "PowerOff true", "Inhibit shutdown:sleep delay", ...
    QStringList calls() {
        QMutexLocker l(&mutex_);
        return calls_;
    }
    int inhibits() {
        QMutexLocker l(&mutex_);
        return static_cast<int>(locks_.size());
    }
    // The arguments of the last lock handed out.
    QStringList lastInhibit() {
        QMutexLocker l(&mutex_);
        return locks_.empty() ? QStringList{} : locks_.back().args;
    }
    // Whether the holders of lock `n` (0 the first) have all closed it; waits up to `ms`.
    bool released(std::size_t n, int ms = 0) {
        int fd = -1;
        {
            QMutexLocker l(&mutex_);
            if (n >= locks_.size()) return false;
            fd = locks_[n].readEnd;
        }
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 1 && (p.revents & POLLHUP);
    }
    // Whether every lock handed out so far has been let go.
    bool allReleased() {
        std::size_t n = 0;
        {
            QMutexLocker l(&mutex_);
            n = locks_.size();
        }
        for (std::size_t i = 0; i < n; ++i)
            if (!released(i)) return false;
        return true;
    }
    // Forgets the calls and closes the fake's ends of the locks.
    void reset() {
        QMutexLocker l(&mutex_);
        calls_.clear();
        closeLocksLocked();
        canAnswer_ = QStringLiteral("yes");
        refuse_ = false;
        silent_.clear();
        delayMaxUSec_ = 5000000;
    }

    QString introspect(const QString&) const override { return {}; }

    // What the property InhibitDelayMaxUSec answers (logind's default: five seconds).
    void setInhibitDelayMax(qulonglong usec) {
        QMutexLocker l(&mutex_);
        delayMaxUSec_ = usec;
    }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection& conn) override {
        if (m.path() == kLogin1Path && m.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
            m.member() == QLatin1String("Get") && m.arguments().value(0).toString() == kLogin1Manager &&
            m.arguments().value(1).toString() == QLatin1String("InhibitDelayMaxUSec")) {
            QMutexLocker l(&mutex_);
            conn.send(m.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(delayMaxUSec_)))));
            return true;
        }
        if (m.path() != kLogin1Path || m.interface() != kLogin1Manager) {
            conn.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), m.member()));
            return true;
        }
        QMutexLocker l(&mutex_);
        const QString member = m.member();
        const QVariantList args = m.arguments();
        if (silent_.contains(member)) {
            // Hangs: the caller's call stays open until its own deadline.
            calls_ << (member == QLatin1String("Inhibit") ? QStringLiteral("Inhibit %1 %2 unanswered").arg(args.value(0).toString(), args.value(3).toString())
                                                          : member + QStringLiteral(" unanswered"));
            return true;
        }
        if (member == QLatin1String("Inhibit") && args.size() == 4) {
            int fds[2];
            if (::pipe(fds) != 0) {
                conn.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("pipe")));
                return true;
            }
            Lock lock;
            for (const QVariant& a : args) lock.args << a.toString();
            lock.readEnd = fds[0];
            locks_.push_back(lock);
            calls_ << QStringLiteral("Inhibit %1 %2").arg(lock.args.value(0), lock.args.value(3));
            {
                const QDBusUnixFileDescriptor handed(fds[1]); // a copy goes to the caller
                ::close(fds[1]);
                conn.send(m.createReply(QVariant::fromValue(handed)));
            }
            return true;
        }
        if (member == QLatin1String("CanPowerOff") || member == QLatin1String("CanReboot")) {
            calls_ << member;
            conn.send(m.createReply(canAnswer_));
            return true;
        }
        if (member == QLatin1String("PowerOff") || member == QLatin1String("Reboot")) {
            calls_ << member + (args.value(0).toBool() ? QStringLiteral(" true") : QStringLiteral(" false"));
            if (refuse_)
                conn.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                             QStringLiteral("Interactive authentication required.")));
            else
                conn.send(m.createReply());
            return true;
        }
        conn.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member));
        return true;
    }

private:
    void closeLocks() {
        QMutexLocker l(&mutex_);
        closeLocksLocked();
    }
    void closeLocksLocked() {
        for (Lock& lock : locks_)
            if (lock.readEnd >= 0) ::close(lock.readEnd);
        locks_.clear();
    }

    QMutex mutex_;
    QStringList calls_;
    std::vector<Lock> locks_;
    QString canAnswer_ = QStringLiteral("yes");
    bool refuse_ = false;
    QStringList silent_;
    qulonglong delayMaxUSec_ = 5000000;
};

} // namespace kalmora::test
