#include "platform/qt/TimedatedClock.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QVariant>

#include <atomic>

namespace kalmora {

namespace {

const QString kService = QStringLiteral("org.freedesktop.timedate1");
const QString kPath = QStringLiteral("/org/freedesktop/timedate1");
const QString kInterface = QStringLiteral("org.freedesktop.timedate1");
// Not interactive: polkit decides at once.
constexpr int kTimeoutMs = 10000;

// The German reading of timedated's refusal.
QString refusalText(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    const QString detail = reply.errorMessage();
    if (name == QLatin1String("org.freedesktop.timedate1.AutomaticTimeSyncEnabled"))
        return QStringLiteral("Die automatische Zeitsynchronisierung ist eingeschaltet.");
    if (name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied") ||
        name == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"))
        return QStringLiteral("Keine Berechtigung (%1).").arg(detail);
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
        name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return QStringLiteral("systemd-timedated ist nicht erreichbar (%1).").arg(detail);
    return QStringLiteral("systemd-timedated hat abgelehnt (%1).").arg(detail.isEmpty() ? name : detail);
}

} // namespace

TimedatedClock::TimedatedClock(QString busAddress) : busAddress_(std::move(busAddress)) {
    static std::atomic<int> serial{0};
    if (!busAddress_.isEmpty()) connectionName_ = QStringLiteral("kalmora-timedate-%1").arg(++serial);
}

TimedatedClock::~TimedatedClock() {
    if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

QDBusConnection TimedatedClock::bus() const {
    return busAddress_.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection::connectToBus(busAddress_, connectionName_);
}

ClockSynchronisation TimedatedClock::Synchronisation() {
    ClockSynchronisation s;
    QDBusConnection connection = bus();
    if (!connection.isConnected()) return s;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("GetAll"));
    call << kInterface;
    const QDBusMessage reply = connection.call(call, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return s;
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().at(0));
    s.Automatic = properties.value(QStringLiteral("NTP")).toBool();
    s.Synchronised = properties.value(QStringLiteral("NTPSynchronized")).toBool();
    return s;
}

bool TimedatedClock::SetTime(std::int64_t unixMicroseconds, std::string& reason) {
    reason.clear();
    QDBusConnection bus = this->bus();
    if (!bus.isConnected()) {
        reason = QStringLiteral("Der Systembus ist nicht erreichbar (%1).").arg(bus.lastError().message()).toStdString();
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("SetTime"));
    call << QVariant::fromValue<qlonglong>(unixMicroseconds) << QVariant(false) << QVariant(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    reason = refusalText(reply).toStdString();
    return false;
}

} // namespace kalmora
