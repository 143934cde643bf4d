#pragma once
// The tray of a desktop that speaks StatusNotifierItem (KDE Plasma, GNOME with its extension,
// most panels): org.kde.StatusNotifierWatcher on the session bus, with a host registered, as a
// fake that logs the items that register with it. It answers from a thread of its own
// (VirtualService, support/PrivateBus.h). The host's side of an item (its tool tip, a press on
// it) is asked with the functions below. Header-only, no moc.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QStringList>

#include <optional>

#include "support/PrivateBus.h"

namespace kalmora::test {

inline const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
inline const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
inline const QString kItemPath = QStringLiteral("/StatusNotifierItem");
inline const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

class FakeStatusNotifierWatcher : public QDBusVirtualObject {
public:
    // The bus names of the items registered so far.
    QStringList items() {
        QMutexLocker l(&mutex_);
        return items_;
    }

    // Qt's introspection of the object asks for this: the properties a program reads through it.
    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.kde.StatusNotifierWatcher\">"
                              "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
                              "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
                              "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
                              "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
                              "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
                              "</interface>");
    }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection& conn) override {
        if (m.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")) return false; // Qt answers
        QMutexLocker l(&mutex_);
        if (m.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            const QVariantMap props{{QStringLiteral("RegisteredStatusNotifierItems"), items_},
                                    {QStringLiteral("IsStatusNotifierHostRegistered"), true},
                                    {QStringLiteral("ProtocolVersion"), 0}};
            if (m.member() == QLatin1String("GetAll")) {
                conn.send(m.createReply(QVariant::fromValue(props)));
                return true;
            }
            const QString name = m.arguments().value(1).toString();
            if (m.member() == QLatin1String("Get") && props.contains(name)) {
                conn.send(m.createReply(QVariant::fromValue(QDBusVariant(props.value(name)))));
                return true;
            }
        }
        if (m.member() == QLatin1String("RegisterStatusNotifierItem")) {
            // A name, or an object path on the caller's own connection.
            const QString item = m.arguments().value(0).toString();
            items_ << (item.startsWith(QLatin1Char('/')) ? m.service() : item);
            conn.send(m.createReply());
            return true;
        }
        if (m.member() == QLatin1String("RegisterStatusNotifierHost")) {
            conn.send(m.createReply());
            return true;
        }
        conn.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), m.member()));
        return true;
    }

private:
    QMutex mutex_;
    QStringList items_;
};

// The title of an item's tool tip (ToolTip: icon name, pictures, title, text), asked as a host
// asks it; nothing without an answer within `ms`.
inline std::optional<QString> ItemToolTipTitle(const QDBusConnection& host, const QString& item, int ms = 5000) {
    QDBusMessage get = QDBusMessage::createMethodCall(item, kItemPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kItemInterface << QStringLiteral("ToolTip");
    const QDBusMessage reply = QDBusConnection(host).call(get, QDBus::Block, ms);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QDBusArgument tip = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().value<QDBusArgument>();
    QString icon, title, text;
    tip.beginStructure();
    tip >> icon;
    tip.beginArray();
    while (!tip.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        tip.beginStructure();
        tip >> width >> height >> pixels;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title >> text;
    tip.endStructure();
    return title;
}

// Presses the item as a host does on a click (Activate: the host reports no double click); false
// without an answer within `ms`.
inline bool ActivateItem(const QDBusConnection& host, const QString& item, int ms = 5000) {
    QDBusMessage call = QDBusMessage::createMethodCall(item, kItemPath, kItemInterface, QStringLiteral("Activate"));
    call << 0 << 0;
    return QDBusConnection(host).call(call, QDBus::Block, ms).type() == QDBusMessage::ReplyMessage;
}

// Asks the item for its menu at a place of the screen, as a host does on a right click (an item
// that exports no menu of its own shows it there itself); false without an answer within `ms`.
inline bool ShowItemContextMenu(const QDBusConnection& host, const QString& item, int x, int y, int ms = 5000) {
    QDBusMessage call = QDBusMessage::createMethodCall(item, kItemPath, kItemInterface, QStringLiteral("ContextMenu"));
    call << x << y;
    return QDBusConnection(host).call(call, QDBus::Block, ms).type() == QDBusMessage::ReplyMessage;
}

} // namespace kalmora::test
