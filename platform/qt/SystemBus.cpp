/*
 * Gives the clients of system services their bus connection, sorts call errors into silence and
 * absence, and passes bus signals to a plain function. A private connection is opened by the first
 * connection() call; the shared system bus is never closed here.
 */
#include "platform/qt/SystemBus.h"

#include <QDBusError>

#include <atomic>

namespace kalmora {

bool DBusUnanswered(const QDBusError& error) {
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
           error.type() == QDBusError::TimedOut;
}

bool DBusUnreachable(const QDBusError& error) {
    // Matched by name, since NameHasNoOwner has no QDBusError type of its own.
    const QString name = error.name();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NoServer");
}

SystemBus::SystemBus(QString address, const char* purpose) : address_(std::move(address)) {
    // One counter serves all purposes, so no two objects share a connection: "logind" and then
    // "timedate" give kalmora-logind-1 and kalmora-timedate-2.
    static std::atomic<int> serial{0};
    if (!address_.isEmpty()) name_ = QStringLiteral("kalmora-%1-%2").arg(QLatin1String(purpose)).arg(++serial);
}

SystemBus::~SystemBus() {
    if (!name_.isEmpty()) QDBusConnection::disconnectFromBus(name_);
}

QDBusConnection SystemBus::connection() const {
    // Once the name is registered, connectToBus returns that same connection instead of opening
    // another.
    return address_.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection::connectToBus(address_, name_);
}

bool DBusSignalRelay::connectTo(QDBusConnection bus, const QString& service, const QString& path,
                                const QString& iface, const QString& name) {
    return bus.connect(service, path, iface, name, this, SLOT(relay(QDBusMessage)));
}

} // namespace kalmora
