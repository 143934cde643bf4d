/*
 * Puts two requests to systemd-timedated over D-Bus, one for its synchronisation state and one to
 * shift the clock, and turns the replies into a struct or a German sentence. Both go through
 * ask(), which sends the call asynchronously and ties the waiting answer to pending_.
 * AskSynchronisation and SetTime therefore return before their callback runs, even when there is
 * no bus. Destroying the clock drops the answers still outstanding.
 */
#include "platform/qt/TimedatedClock.h"

#include "platform/qt/SystemBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QTimer>
#include <QVariant>

#include <memory>

namespace kalmora {

namespace {

const QString kService = QStringLiteral("org.freedesktop.timedate1");
const QString kPath = QStringLiteral("/org/freedesktop/timedate1");
const QString kInterface = QStringLiteral("org.freedesktop.timedate1");

bool silent(const QDBusMessage& reply) { return DBusUnanswered(QDBusError(reply)); }

QString silenceText() { return QStringLiteral("Der Zeitdienst systemd-timedated antwortet nicht."); }

// The German reading of timedated's refusal.
QString refusalText(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    const QString detail = reply.errorMessage();
    // Silence is tested first, as it carries no refusal to explain. The more specific error names
    // follow, and the last line takes whatever is left, showing the error name when the service
    // sent no message.
    if (silent(reply)) return silenceText();
    if (name == QLatin1String("org.freedesktop.timedate1.AutomaticTimeSyncEnabled"))
        return QStringLiteral("Die automatische Zeitsynchronisierung ist eingeschaltet.");
    if (name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied") ||
        name == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"))
        return QStringLiteral("Keine Berechtigung (%1).").arg(detail);
    if (DBusUnreachable(QDBusError(reply)) || name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject"))
        return QStringLiteral("systemd-timedated ist nicht erreichbar (%1).").arg(detail);
    return QStringLiteral("systemd-timedated hat abgelehnt (%1).").arg(detail.isEmpty() ? name : detail);
}

// Sends `call` and hands its reply to `answered` once it is there (or the deadline has passed);
// a bus that is not there answers at once, but still through the event loop.
void ask(QDBusConnection bus, const QDBusMessage& call, int deadlineMs, QObject* parent,
         std::function<void(const QDBusMessage&)> answered) {
    if (!bus.isConnected()) {
        // The missing bus is dressed up as an error reply under a name of the program's own, so
        // callers handle it like any other reply; SetTime looks for exactly this name.
        const QDBusMessage error = call.createErrorReply(QStringLiteral("org.kalmora.Error.NoBus"), bus.lastError().message());
        // With the parent as context, the queued call is dropped if the parent goes before the
        // event loop reaches it.
        QTimer::singleShot(0, parent, [answered = std::move(answered), error] { answered(error); });
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, deadlineMs), parent);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, parent,
                     [watcher, answered = std::move(answered)] {
                         // The watcher is still emitting finished and its reply is read next, so
                         // it may only be deleted later.
                         watcher->deleteLater();
                         answered(watcher->reply());
                     });
}

} // namespace

TimedatedClock::TimedatedClock(QString busAddress) : bus_(std::move(busAddress), "timedate") {}

TimedatedClock::~TimedatedClock() {
    // The watchers go first: no answer arrives after this.
    const auto watchers = pending_.children();
    // The list is a copy, because each deleted watcher removes itself from the children of
    // pending_.
    qDeleteAll(watchers);
}

QDBusConnection TimedatedClock::bus() const { return bus_.connection(); }

void TimedatedClock::AskSynchronisation(SynchronisationAnswer answered) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("GetAll"));
    // GetAll fetches both properties in one call, so they come from the same reply.
    call << kInterface;
    ask(bus(), call, DeadlineMs, &pending_, [answered = std::move(answered)](const QDBusMessage& reply) {
        ClockSynchronisation s;
        // An error other than silence, such as a missing service or bus, leaves the struct as
        // constructed: both flags false and Silence empty. A property missing from the map also
        // reads as false.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().at(0));
            s.Automatic = properties.value(QStringLiteral("NTP")).toBool();
            s.Synchronised = properties.value(QStringLiteral("NTPSynchronized")).toBool();
        } else if (silent(reply)) {
            s.Silence = silenceText().toStdString();
        }
        if (answered) answered(s);
    });
}

void TimedatedClock::SetTime(std::int64_t microseconds, SetAnswer answered) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("SetTime"));
    // The method's signature is a 64-bit integer and two booleans, here relative = true and
    // interactive = false. An argument of 1500000 moves the clock forward by 1.5 seconds, a
    // negative one moves it back.
    call << QVariant::fromValue<qlonglong>(microseconds) << QVariant(true) << QVariant(false);
    ask(bus(), call, DeadlineMs, &pending_, [answered = std::move(answered)](const QDBusMessage& reply) {
        if (!answered) return;
        if (reply.type() == QDBusMessage::ReplyMessage) return answered(true, {});
        // Caught before refusalText, which does not know this name and would report a refusal by
        // timedated.
        if (reply.errorName() == QLatin1String("org.kalmora.Error.NoBus"))
            return answered(false, QStringLiteral("Der Systembus ist nicht erreichbar (%1).")
                                       .arg(reply.errorMessage())
                                       .toStdString());
        answered(false, refusalText(reply).toStdString());
    });
}

} // namespace kalmora
