/*
 * Turns a wish to end the session into two bus calls in a row: a question whether it is allowed,
 * then the request itself. endSession() sends the question, its watcher calls sendRequest() on
 * "yes", and answer() closes the exchange by handing the result to the stored callback. pending_
 * covers both steps and asking_ only the first, which tells the destructor what is left to do.
 * Refusals found before anything is sent bypass this state and go through a zero timer.
 */
#include "platform/qt/LogindPower.h"

#include "platform/qt/Login1.h"
#include "platform/qt/SystemBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <QVariant>

namespace kalmora {

namespace {

// The German reading of logind's answer to CanPowerOff / CanReboot.
QString answerText(const QString& answer) {
    // Each text is a clause without a full stop: the caller adds the stop and answer() puts the
    // sentence's beginning in front. "na" for a power-off thus reads "Der Rechner kann nicht
    // ausgeschaltet werden: es ist auf diesem System nicht möglich."
    if (answer == QLatin1String("no")) return QStringLiteral("es ist für diesen Benutzer nicht erlaubt");
    if (answer == QLatin1String("challenge"))
        return QStringLiteral("es ist nur nach Bestätigung durch einen Administrator erlaubt");
    if (answer == QLatin1String("na")) return QStringLiteral("es ist auf diesem System nicht möglich");
    return QStringLiteral("systemd-logind antwortet „%1“").arg(answer);
}

} // namespace

LogindPower::LogindPower(QString busAddress) : bus_(std::move(busAddress), "logind") {}

LogindPower::~LogindPower() {
    // The program ends before logind said whether it may: the request goes out all the same.
    if (asking_) sendRequest();
    // Still true after the sendRequest() above, which clears only asking_, so a request sent at
    // the last moment is waited for too.
    if (pending_) {
        // The process ends right after this, and a call only queued would go with it: the bus
        // answers a call once it has read everything sent before it on the same connection. A
        // short wait is fine here: the window is gone.
        bus_.connection().call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
                 QDBus::Block, kLeaveDeadlineMs);
    }
    // A copy of the list, since each deleted child removes itself from the parent's own list.
    const auto watchers = watchers_.children();
    qDeleteAll(watchers);
}

void LogindPower::answer(bool accepted, const QString& refusal) {
    // The state is cleared and the callback moved out before it is called. It runs once at most,
    // and it may call endSession() again without being refused as a second request or having its
    // new callback overwritten.
    pending_ = asking_ = false;
    const QString what = reboot_ ? QStringLiteral("Der Rechner kann nicht neu gestartet werden: ")
                                 : QStringLiteral("Der Rechner kann nicht ausgeschaltet werden: ");
    if (Answer answered = std::exchange(answered_, nullptr))
        answered(accepted, accepted ? std::string() : (what + refusal).toStdString());
}

void LogindPower::endSession(Action action, bool /*force*/, Answer answered) {
    const bool reboot = action == Reboot;
    // Works on its own copies of the callback and of the action, because reboot_ and answered_ may
    // belong to a request that is still running. A reboot refused during a power-off is so
    // reported as a reboot, and the power-off keeps its callback.
    auto refuseLater = [this, reboot, answered](const QString& why) {
        // Told through the event loop too, as every answer.
        QTimer::singleShot(0, &watchers_, [reboot, answered, why] {
            const QString what = reboot ? QStringLiteral("Der Rechner kann nicht neu gestartet werden: ")
                                        : QStringLiteral("Der Rechner kann nicht ausgeschaltet werden: ");
            if (answered) answered(false, (what + why).toStdString());
        });
    };
    // Checked before any member is written, so a refused call leaves the running request as it
    // was.
    if (pending_) return refuseLater(QStringLiteral("Eine Anfrage an systemd-logind läuft bereits."));
    if (action == LogOff) {
        QTimer::singleShot(0, &watchers_, [answered] {
            if (answered) answered(false, "Das Abmelden vom Desktop wird nicht unterstützt.");
        });
        return;
    }
    QDBusConnection bus = bus_.connection();
    if (!bus.isConnected())
        return refuseLater(QStringLiteral("Der Systembus ist nicht erreichbar (%1).").arg(bus.lastError().message()));

    // From here on, each way out has to pass through answer(), or later calls would be refused as
    // a second request.
    pending_ = asking_ = true;
    reboot_ = reboot;
    answered_ = std::move(answered);
    QDBusMessage query = QDBusMessage::createMethodCall(login1::service(), login1::path(), login1::managerInterface(),
                                                        reboot ? QStringLiteral("CanReboot") : QStringLiteral("CanPowerOff"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(query, QueryDeadlineMs), &watchers_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &watchers_, [this, watcher] {
        watcher->deleteLater();
        // sendRequest() clears the flag, so a question already overtaken by the request cannot
        // send it a second time.
        if (!asking_) return;
        asking_ = false;
        const QDBusPendingReply<QString> reply = *watcher;
        if (reply.isError()) {
            if (DBusUnanswered(reply.error())) return answer(false, QStringLiteral("systemd-logind antwortet nicht."));
            return answer(false, QStringLiteral("systemd-logind ist nicht erreichbar (%1).").arg(reply.error().message()));
        }
        // Only "yes" leads on; "challenge" is refused here although the request itself is sent
        // with the interactive flag.
        if (reply.value() != QLatin1String("yes")) return answer(false, answerText(reply.value()) + QLatin1Char('.'));
        sendRequest();
    });
}

void LogindPower::sendRequest() {
    // Only the question is over: pending_ stays true until the request is answered, and reboot_
    // still selects the method.
    asking_ = false;
    QDBusConnection bus = bus_.connection();
    QDBusMessage request = QDBusMessage::createMethodCall(login1::service(), login1::path(), login1::managerInterface(),
                                                          reboot_ ? QStringLiteral("Reboot") : QStringLiteral("PowerOff"));
    request << QVariant(true); // interactive: polkit may ask the user
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(request, kRequestDeadlineMs), &watchers_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &watchers_, [this, watcher] {
        watcher->deleteLater();
        // The reply's content is not read: the absence of an error counts as acceptance, and a
        // missed deadline as a refusal.
        if (watcher->isError())
            return answer(false, DBusUnanswered(watcher->error())
                                     ? QStringLiteral("systemd-logind antwortet nicht.")
                                     : QStringLiteral("systemd-logind hat abgelehnt (%1).").arg(watcher->error().message()));
        answer(true, {});
    });
}

} // namespace kalmora
