#include "platform/qt/LogindEvents.h"

#include "platform/qt/Login1.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <atomic>
#include <unistd.h>

namespace kalmora {

namespace {
constexpr int kCallTimeoutMs = 5000;
} // namespace

LogindEvents::LogindEvents(QString busAddress, QObject* parent) : QObject(parent), busAddress_(std::move(busAddress)) {
    static std::atomic<int> serial{0};
    connectionName_ = busAddress_.isEmpty() ? QString() : QStringLiteral("kalmora-logind-events-%1").arg(++serial);
}

LogindEvents::~LogindEvents() {
    releaseDelayLock();
    if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

static QDBusConnection busOf(const QString& address, const QString& name) {
    return address.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection::connectToBus(address, name);
}

bool LogindEvents::watch() {
    QDBusConnection bus = busOf(busAddress_, connectionName_);
    if (!bus.isConnected()) {
        error_ = QStringLiteral("Der Systembus ist nicht erreichbar.");
        return false;
    }
    bool ok = bus.connect(login1::service(), login1::path(), login1::managerInterface(), QStringLiteral("PrepareForSleep"), this,
                          SLOT(onPrepareForSleep(bool)));
    ok = bus.connect(login1::service(), login1::path(), login1::managerInterface(), QStringLiteral("PrepareForShutdown"), this,
                     SLOT(onPrepareForShutdown(bool))) && ok;
    return ok;
}

bool LogindEvents::takeDelayLock() {
    if (lockFd_ >= 0) return true;
    QDBusConnection bus = busOf(busAddress_, connectionName_);
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(login1::service(), login1::path(), login1::managerInterface(), QStringLiteral("Inhibit"));
    call << QStringLiteral("shutdown:sleep") << QStringLiteral("Kalmora")
         << QStringLiteral("Die laufende Verbindung wird gespeichert.") << QStringLiteral("delay");
    QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid() || !reply.value().isValid()) {
        error_ = reply.error().message();
        return false;
    }
    lockFd_ = ::dup(reply.value().fileDescriptor());
    return lockFd_ >= 0;
}

void LogindEvents::releaseDelayLock() {
    if (lockFd_ < 0) return;
    ::close(lockFd_);
    lockFd_ = -1;
}

void LogindEvents::onPrepareForSleep(bool start) { emit prepareForSleep(start); }
void LogindEvents::onPrepareForShutdown(bool start) { emit prepareForShutdown(start); }

} // namespace kalmora
