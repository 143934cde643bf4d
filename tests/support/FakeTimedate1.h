#pragma once
// The part of systemd-timedated (org.freedesktop.timedate1) that the program uses, as a fake on a
// private bus: SetTime is logged and answered, or refused with the error a test sets (the refusal
// of a system with automatic time synchronisation, for example); the properties NTP and
// NTPSynchronized answer what the test sets. A timedated that hangs (`silent`) counts the calls
// and never answers them. Header-only, no moc; it goes on
// a bus through VirtualService or BusServiceThread (support/PrivateBus.h).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>

#include <atomic>
#include <vector>

namespace kalmora::test {

inline const QString kTimedate1Service = QStringLiteral("org.freedesktop.timedate1");
inline const QString kTimedate1Path = QStringLiteral("/org/freedesktop/timedate1");

class FakeTimedate1 : public QDBusVirtualObject {
public:
    struct Call {
        qlonglong usec;
        bool relative, interactive;
    };
    // The properties "NTP" (automatic synchronisation on) and "NTPSynchronized".
    std::atomic<bool> automatic{false}, synchronised{false};
    // Hangs: every call is counted and left unanswered.
    std::atomic<bool> silent{false};
    // The calls that reached the fake, answered or not.
    std::atomic<int> received{0};
    // The error SetTime answers with; empty: accepted.
    void refuseWith(const QString& name, const QString& text) {
        QMutexLocker l(&mutex_);
        errorName_ = name;
        errorText_ = text;
    }
    std::vector<Call> calls() {
        QMutexLocker l(&mutex_);
        return calls_;
    }
    void reset() {
        QMutexLocker l(&mutex_);
        calls_.clear();
        silent = false;
        received = 0;
        errorName_.clear();
        errorText_.clear();
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection& conn) override {
        ++received;
        if (silent) return true; // the caller's call stays open until its own deadline
        QMutexLocker l(&mutex_);
        const QVariantList args = m.arguments();
        if (m.interface() == kTimedate1Service && m.member() == QLatin1String("SetTime") && args.size() == 3) {
            calls_.push_back({args[0].toLongLong(), args[1].toBool(), args[2].toBool()});
            if (!errorName_.isEmpty())
                conn.send(m.createErrorReply(errorName_, errorText_));
            else
                conn.send(m.createReply());
            return true;
        }
        if (m.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            const QVariantMap props{{QStringLiteral("NTP"), automatic.load()},
                                    {QStringLiteral("NTPSynchronized"), synchronised.load()}};
            if (m.member() == QLatin1String("GetAll")) {
                conn.send(m.createReply(QVariant::fromValue(props)));
                return true;
            }
            if (m.member() == QLatin1String("Get") && props.contains(args.value(1).toString())) {
                conn.send(m.createReply(QVariant::fromValue(QDBusVariant(props.value(args.value(1).toString())))));
                return true;
            }
        }
        conn.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), m.member()));
        return true;
    }

private:
    QMutex mutex_;
    std::vector<Call> calls_;
    QString errorName_, errorText_;
};

} // namespace kalmora::test
