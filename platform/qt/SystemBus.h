#pragma once
// The system services' bus and what their silence looks like, shared by every client of a system
// service (NetworkManager, logind, timedated).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>

class QDBusError;

namespace kalmora {

// The service did not answer within the call's deadline: it is there but hangs (or the call
// timed out on its way).
bool DBusUnanswered(const QDBusError& error);
// The service is not on the bus (not started, or gone), or the bus itself is gone.
bool DBusUnreachable(const QDBusError& error);

// The system bus, or a private bus at `address` (tests) on a connection of its own that is closed
// when this object goes.
// An object subscribed to a signal on the connection (QDBusConnection::connect) unsubscribes
// before this object goes, in its own thread: Qt closes the connection on its D-Bus thread and
// there disconnects every object still subscribed, calling the object's disconnectNotify() after
// letting go of its locks. An owner destroyed right after its SystemBus member (the members go
// before the QObject) could be freed in that moment, and Qt's thread would crash on it.
class SystemBus {
public:
    // `purpose` names the private connection ("logind", "timedate"); unused for the system bus.
    SystemBus(QString address, const char* purpose);
    ~SystemBus();
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;

    QDBusConnection connection() const;

private:
    QString address_;
    QString name_; // of the private connection
};

// Hands the D-Bus signals it is connected to over to a function: Qt connects D-Bus signals to
// slots only.
class DBusSignalRelay : public QObject {
    Q_OBJECT
public:
    explicit DBusSignalRelay(std::function<void(const QDBusMessage&)> handle, QObject* parent = nullptr)
        : QObject(parent), handle_(std::move(handle)) {}
    // The signal `name` of `iface` sent by `service` from `path` (empty: from any path).
    bool connectTo(QDBusConnection bus, const QString& service, const QString& path, const QString& iface,
                   const QString& name);

public slots:
    void relay(const QDBusMessage& message) {
        if (handle_) handle_(message);
    }

private:
    std::function<void(const QDBusMessage&)> handle_;
};

} // namespace kalmora
