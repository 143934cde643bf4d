#include "platform/qt/LogindPower.h"

#include "platform/qt/Login1.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariant>

#include <atomic>

namespace kalmora {

namespace {

constexpr int kQueryTimeoutMs = 5000;
// PowerOff and Reboot return once polkit has decided, which may wait for the user.
constexpr int kRequestTimeoutMs = 120000;

// The German reading of logind's answer to CanPowerOff / CanReboot.
QString answerText(const QString& answer) {
    if (answer == QLatin1String("no")) return QStringLiteral("es ist für diesen Benutzer nicht erlaubt");
    if (answer == QLatin1String("challenge"))
        return QStringLiteral("es ist nur nach Bestätigung durch einen Administrator erlaubt");
    if (answer == QLatin1String("na")) return QStringLiteral("es ist auf diesem System nicht möglich");
    return QStringLiteral("systemd-logind antwortet „%1“").arg(answer);
}

} // namespace

LogindPower::LogindPower(QString busAddress) : busAddress_(std::move(busAddress)) {
    static std::atomic<int> serial{0};
    if (!busAddress_.isEmpty()) connectionName_ = QStringLiteral("kalmora-logind-%1").arg(++serial);
}

LogindPower::~LogindPower() {
    if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

bool LogindPower::refuse(const QString& text) {
    refusal_ = text.toStdString();
    return false;
}

bool LogindPower::endSession(Action action, bool /*force*/) {
    refusal_.clear();
    const bool reboot = action == Reboot;
    const QString what = reboot ? QStringLiteral("Der Rechner kann nicht neu gestartet werden: ")
                                : QStringLiteral("Der Rechner kann nicht ausgeschaltet werden: ");
    if (action == LogOff) return refuse(QStringLiteral("Das Abmelden vom Desktop wird nicht unterstützt."));

    QDBusConnection bus = busAddress_.isEmpty() ? QDBusConnection::systemBus()
                                                : QDBusConnection::connectToBus(busAddress_, connectionName_);
    if (!bus.isConnected())
        return refuse(what + QStringLiteral("Der Systembus ist nicht erreichbar (%1).").arg(bus.lastError().message()));

    QDBusMessage query = QDBusMessage::createMethodCall(login1::service(), login1::path(), login1::managerInterface(),
                                                        reboot ? QStringLiteral("CanReboot") : QStringLiteral("CanPowerOff"));
    QDBusReply<QString> answer = bus.call(query, QDBus::Block, kQueryTimeoutMs);
    if (!answer.isValid())
        return refuse(what + QStringLiteral("systemd-logind ist nicht erreichbar (%1).").arg(answer.error().message()));
    if (answer.value() != QLatin1String("yes")) return refuse(what + answerText(answer.value()) + QLatin1Char('.'));

    QDBusMessage request = QDBusMessage::createMethodCall(login1::service(), login1::path(), login1::managerInterface(),
                                                          reboot ? QStringLiteral("Reboot") : QStringLiteral("PowerOff"));
    request << QVariant(true); // interactive: polkit may ask the user
    QDBusMessage reply = bus.call(request, QDBus::Block, kRequestTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return refuse(what + QStringLiteral("systemd-logind hat abgelehnt (%1).").arg(reply.errorMessage()));
    return true;
}

} // namespace kalmora
