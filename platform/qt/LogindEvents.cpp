/*
 * Passes logind's sleep and shutdown signals on as Qt signals and holds a delay lock in the form
 * of an open file descriptor. watch() subscribes and asks for the longest delay, while
 * takeDelayLock() and releaseDelayLock() may follow each other in any order, even with a question
 * still out. Two flags settle that case: asking_ keeps a second question from going out, and
 * wanted_ decides whether an arriving descriptor is kept. The answers reach the object through
 * watchers, so they need a running event loop.
 */
#include "platform/qt/LogindEvents.h"

#include "platform/qt/Login1.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace kalmora {

LogindEvents::LogindEvents(QString busAddress, QObject* parent)
    : QObject(parent), bus_(std::move(busAddress), "logind-events") {}

LogindEvents::~LogindEvents() {
    releaseDelayLock();
    unwatch();
}

bool LogindEvents::watch() {
    QDBusConnection bus = bus_.connection();
    if (!bus.isConnected()) {
        error_ = QStringLiteral("Der Systembus ist nicht erreichbar.");
        return false;
    }
    // Set before subscribing, so that unwatch() also takes back a watch() of which only one
    // subscription succeeded.
    watching_ = true;
    bool ok = bus.connect(login1::service(), login1::path(), login1::managerInterface(), QStringLiteral("PrepareForSleep"), this,
                          SLOT(onPrepareForSleep(bool)));
    // The call stands left of "&& ok", so the second signal is subscribed to even when the first
    // failed.
    ok = bus.connect(login1::service(), login1::path(), login1::managerInterface(), QStringLiteral("PrepareForShutdown"), this,
                     SLOT(onPrepareForShutdown(bool))) && ok;
    QDBusMessage get = QDBusMessage::createMethodCall(login1::service(), login1::path(),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << login1::managerInterface() << QStringLiteral("InhibitDelayMaxUSec");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, InhibitDeadlineMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isError()) return; // the default delay holds
        bool read = false;
        const qulonglong usec = reply.value().variant().toULongLong(&read);
        if (!read || usec == 0) return;
        // Microseconds become milliseconds: 5000000 gives 5000. The cap of one day (86400000 ms)
        // cuts huge values before the conversion to a signed type.
        delayMaxMs_ = static_cast<qint64>(std::min<qulonglong>(usec / 1000, 24ULL * 3600 * 1000));
        emit shutdownDelayKnown(delayMaxMs_);
    });
    return ok;
}

void LogindEvents::unwatch() {
    if (!std::exchange(watching_, false)) return;
    QDBusConnection bus = bus_.connection();
    bus.disconnect(login1::service(), login1::path(), login1::managerInterface(), QStringLiteral("PrepareForSleep"), this,
                   SLOT(onPrepareForSleep(bool)));
    bus.disconnect(login1::service(), login1::path(), login1::managerInterface(), QStringLiteral("PrepareForShutdown"), this,
                   SLOT(onPrepareForShutdown(bool)));
}

bool LogindEvents::takeDelayLock() {
    wanted_ = true;
    // True means held or asked for, not yet granted; delayLockAnswered brings the result. After a
    // release during the question, a new call only sets wanted_ again and the running question
    // serves it.
    if (lockFd_ >= 0 || asking_) return true;
    QDBusConnection bus = bus_.connection();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(login1::service(), login1::path(), login1::managerInterface(), QStringLiteral("Inhibit"));
    call << QStringLiteral("shutdown:sleep") << QStringLiteral("Kalmora")
         << QStringLiteral("Die laufende Verbindung wird gespeichert.") << QStringLiteral("delay");
    asking_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, InhibitDeadlineMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        asking_ = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (reply.isError() || !reply.value().isValid()) {
            error_ = reply.isError() ? reply.error().message() : QStringLiteral("systemd-logind gab keine Sperre.");
            emit delayLockAnswered(false);
            return;
        }
        // Released (or the shutdown came) while logind answered: the lock goes at once.
        // Close-on-exec (::dup would drop the flag): a program started while it is held must not
        // keep logind waiting after this program has let it go.
        if (wanted_) lockFd_ = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        // Also false when the lock was no longer wanted or the duplication failed, as lockFd_ is
        // then still -1. The reply closes its own descriptor, so only the duplicate keeps the
        // lock.
        emit delayLockAnswered(lockFd_ >= 0);
    });
    return true;
}

void LogindEvents::releaseDelayLock() {
    // Cleared before the check, because a question may be out while no descriptor is held yet.
    wanted_ = false;
    if (lockFd_ < 0) return;
    ::close(lockFd_);
    // Keeps a second release, such as the destructor's, from closing a number since given to
    // another file.
    lockFd_ = -1;
}

void LogindEvents::onPrepareForSleep(bool start) { emit prepareForSleep(start); }
void LogindEvents::onPrepareForShutdown(bool start) { emit prepareForShutdown(start); }

} // namespace kalmora
