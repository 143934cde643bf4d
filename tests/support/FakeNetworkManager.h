#pragma once
// A small NetworkManager on a private dbus-daemon: the daemon is started by the test, the fake
// answers on its own connection from a worker thread, so that the program's blocking calls on
// the main thread are answered. The fake can answer late, leave the bus and come back, as the
// real service does when it hangs or restarts.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

#include "monitoring/TNetworkManagerDialUp.h"
#include "support/PrivateBus.h"

namespace kalmora::test {

class FakeNetworkManager : public QDBusVirtualObject {
public:
    struct Active {
        Active(QString id_ = {}, QString type_ = {}, uint state_ = 2, QList<QDBusObjectPath> devices_ = {},
               bool vpn_ = false, QString uuid_ = {})
            : id(std::move(id_)), type(std::move(type_)), state(state_), devices(std::move(devices_)), vpn(vpn_),
              uuid(std::move(uuid_)) {}
        QString id, type;
        uint state = 2;
        QList<QDBusObjectPath> devices;
        bool vpn = false;
        QString uuid; // of the profile; empty: "uuid-" and the name
    };
    struct Device {
        QString iface;
        uint type = 0;
        QString ipIface{}; // the interface its connection carries (a PPPoE link's "ppp0"); empty: its own
    };

    QMutex lock;
    std::map<int, Active> active;
    std::map<QString, Device> devices;
    std::map<int, kalmora::NMSettingsMap> settings; // without secrets
    std::map<int, kalmora::NMSettingsMap> secrets;
    QStringList calls; // "Deactivate <path>", "Activate <path>", "Update <n>", "Delete <n>", "Add <n>"
    std::map<QString, int> asked; // calls per method name
    QString updatedAddressesSignature;
    int nextSettings = 100;
    // Every answer goes out this much later (a service that hangs for a while); 0: at once.
    int replyDelayMs = 0;
    // The same for the calls of one method by its name ("GetSettings", "ActivateConnection"):
    // this much later, or never when negative. Before replyDelayMs.
    std::map<QString, int> methodDelayMs;
    // The same for every call to one object by its path (an active connection whose properties
    // come late while the list of them comes at once). Before methodDelayMs.
    std::map<QString, int> pathDelayMs;
    // Calls of these methods are answered with this D-Bus error name (the service refuses).
    std::map<QString, QString> methodErrors;
    // Messages handled so far (read without the lock).
    std::atomic<int> handled{0};
    // Late answers not sent yet (read without the lock).
    std::atomic<int> lateInFlight{0};
    // Questions left unanswered for good since the last reset (read without the lock).
    std::atomic<int> neverAnswered{0};
    // A question of the caller waits for its answer here: one that goes out late, or never.
    bool HoldsAQuestion() const { return lateInFlight.load() > 0 || neverAnswered.load() > 0; }

    static QString activePath(int n) { return QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/%1").arg(n); }
    static QString settingsPath(int n) { return QStringLiteral("/org/freedesktop/NetworkManager/Settings/%1").arg(n); }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection& conn) override {
        QMutexLocker guard(&lock);
        ++handled;
        const QString path = m.path(), iface = m.interface(), member = m.member();
        ++asked[member];
        const QVariantList args = m.arguments();
        const auto own = methodDelayMs.find(member);
        const auto object = pathDelayMs.find(path);
        const int delay = object != pathDelayMs.end() ? object->second
                          : own != methodDelayMs.end() ? own->second
                                                       : replyDelayMs;
        auto sendLate = [this, conn, delay](const QDBusMessage& answer) {
            if (delay < 0) {
                ++neverAnswered;
                return;
            }
            if (delay == 0) {
                conn.send(answer);
                return;
            }
            // The answer is made now and goes out later, from the fake's own thread.
            ++lateInFlight;
            QTimer::singleShot(delay, this, [this, conn, answer] {
                QDBusConnection(conn).send(answer);
                --lateInFlight;
            });
        };
        auto reply = [&](const QVariantList& out) {
            sendLate(m.createReply(out));
            return true;
        };
        auto unknown = [&] {
            sendLate(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), path));
            return true;
        };
        const auto refused = methodErrors.find(member);
        if (refused != methodErrors.end()) {
            calls << "Refused " + member;
            sendLate(m.createErrorReply(refused->second, QStringLiteral("Not allowed")));
            return true;
        }
        if (iface == QLatin1String("org.freedesktop.DBus.Properties")) {
            QVariantMap props;
            if (!properties(path, props)) return unknown();
            if (member == QLatin1String("GetAll")) return reply({QVariant::fromValue(props)});
            const QString name = args.value(1).toString();
            if (!props.contains(name)) return unknown();
            return reply({QVariant::fromValue(QDBusVariant(props.value(name)))});
        }
        if (path == QLatin1String("/org/freedesktop/NetworkManager")) {
            if (member == QLatin1String("DeactivateConnection")) {
                const QString p = qdbus_cast<QDBusObjectPath>(args.value(0)).path();
                calls << "Deactivate " + p;
                return reply({});
            }
            if (member == QLatin1String("ActivateConnection")) {
                const QString p = qdbus_cast<QDBusObjectPath>(args.value(0)).path();
                calls << "Activate " + p;
                return reply({QVariant::fromValue(QDBusObjectPath(activePath(99)))});
            }
            if (member == QLatin1String("GetDevices")) {
                QList<QDBusObjectPath> list;
                for (const auto& [p, d] : devices) list << QDBusObjectPath(p);
                return reply({QVariant::fromValue(list)});
            }
        }
        if (path == QLatin1String("/org/freedesktop/NetworkManager/Settings")) {
            if (member == QLatin1String("ListConnections")) {
                QList<QDBusObjectPath> list;
                for (const auto& [n, s] : settings) list << QDBusObjectPath(settingsPath(n));
                return reply({QVariant::fromValue(list)});
            }
            if (member == QLatin1String("AddConnection")) {
                const int n = nextSettings++;
                store(n, qdbus_cast<kalmora::NMSettingsMap>(args.value(0)));
                calls << QStringLiteral("Add %1").arg(n);
                reply({QVariant::fromValue(QDBusObjectPath(settingsPath(n)))});
                if (announces) announce(conn, n, "NewConnection");
                return true;
            }
        }
        for (auto& [n, s] : settings) {
            if (path != settingsPath(n)) continue;
            if (member == QLatin1String("GetSettings")) return reply({QVariant::fromValue(s)});
            if (member == QLatin1String("GetSecrets")) {
                kalmora::NMSettingsMap only;
                const QString setting = args.value(0).toString();
                if (secrets[n].contains(setting)) only[setting] = secrets[n][setting];
                return reply({QVariant::fromValue(only)});
            }
            if (member == QLatin1String("Update")) {
                const auto incoming = qdbus_cast<kalmora::NMSettingsMap>(args.value(0));
                const QVariant addresses = incoming.value(QStringLiteral("ipv4")).value(QStringLiteral("addresses"));
                if (addresses.canConvert<QDBusArgument>())
                    updatedAddressesSignature = addresses.value<QDBusArgument>().currentSignature();
                store(n, incoming);
                calls << QStringLiteral("Update %1").arg(n);
                reply({});
                if (announces) announce(conn, n, "Updated");
                return true;
            }
            if (member == QLatin1String("Update2")) {
                store(n, qdbus_cast<kalmora::NMSettingsMap>(args.value(0)));
                calls << QStringLiteral("Update2 %1 %2").arg(n).arg(args.value(1).toUInt());
                return reply({QVariant::fromValue(QVariantMap{})});
            }
            if (member == QLatin1String("Delete")) {
                const int gone = n; // the node of n goes with the erase
                calls << QStringLiteral("Delete %1").arg(gone);
                secrets.erase(gone);
                settings.erase(gone);
                reply({});
                if (announces) announce(conn, gone, "ConnectionRemoved");
                return true;
            }
        }
        return unknown();
    }

    // Tells of a change of the profile `n` as NetworkManager does: "NewConnection" and
    // "ConnectionRemoved" from its settings, "Updated" from the profile itself.
    static void announce(const QDBusConnection& conn, int n, const char* what) {
        const QString name = QString::fromLatin1(what);
        QDBusMessage signal =
            name == QLatin1String("Updated")
                ? QDBusMessage::createSignal(settingsPath(n), QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection"), name)
                : QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/NetworkManager/Settings"),
                                             QStringLiteral("org.freedesktop.NetworkManager.Settings"), name);
        if (name != QLatin1String("Updated")) signal << QVariant::fromValue(QDBusObjectPath(settingsPath(n)));
        QDBusConnection(conn).send(signal);
    }
    // The profile changes NetworkManager tells of its own commands (as it does); off: it tells
    // nothing, as a service whose signals are lost.
    bool announces = true;

    // Keeps the secrets ("password") apart from the settings, as NetworkManager does.
    void store(int n, kalmora::NMSettingsMap s) {
        for (auto it = s.begin(); it != s.end(); ++it)
            if (it.value().contains(QStringLiteral("password"))) {
                secrets[n][it.key()][QStringLiteral("password")] = it.value().take(QStringLiteral("password"));
            }
        settings[n] = s;
    }

private:
    bool properties(const QString& path, QVariantMap& props) {
        if (path == QLatin1String("/org/freedesktop/NetworkManager")) {
            QList<QDBusObjectPath> list;
            for (const auto& [n, a] : active) list << QDBusObjectPath(activePath(n));
            props[QStringLiteral("Version")] = QStringLiteral("1.42.4");
            props[QStringLiteral("ActiveConnections")] = QVariant::fromValue(list);
            return true;
        }
        for (const auto& [n, a] : active)
            if (path == activePath(n)) {
                props[QStringLiteral("Id")] = a.id;
                props[QStringLiteral("Uuid")] = a.uuid.isEmpty() ? QStringLiteral("uuid-") + a.id : a.uuid;
                props[QStringLiteral("Type")] = a.type;
                props[QStringLiteral("State")] = a.state;
                props[QStringLiteral("Devices")] = QVariant::fromValue(a.devices);
                props[QStringLiteral("Vpn")] = a.vpn;
                // The profile it runs: the one of its uuid, "/" when there is none.
                props[QStringLiteral("Connection")] = QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
                for (const auto& [sn, st] : settings)
                    if (st.value(QStringLiteral("connection")).value(QStringLiteral("uuid")) == props[QStringLiteral("Uuid")])
                        props[QStringLiteral("Connection")] = QVariant::fromValue(QDBusObjectPath(settingsPath(sn)));
                return true;
            }
        const auto d = devices.find(path);
        if (d != devices.end()) {
            props[QStringLiteral("Interface")] = d->second.iface;
            props[QStringLiteral("IpInterface")] = d->second.ipIface.isEmpty() ? d->second.iface : d->second.ipIface;
            props[QStringLiteral("DeviceType")] = d->second.type;
            return true;
        }
        return false;
    }
};

// A dial-up profile as NetworkManager lists it (uuid "uuid-<id>"; the number, when given, in the
// setting of its type).
inline kalmora::NMSettingsMap DialUpProfile(const QString& id, const QString& type, const QString& number = {}) {
    kalmora::NMSettingsMap s;
    s["connection"]["id"] = id;
    s["connection"]["type"] = type;
    s["connection"]["uuid"] = "uuid-" + id;
    if (!number.isEmpty()) s[type]["number"] = number;
    return s;
}

// A fake NetworkManager on a bus that someone else started: the fake answers on a connection of
// its own from a thread of its own. It lives as long as the process (Qt keeps a registered
// object's bookkeeping until then), so one is made per bus and cleared between tests.
struct NetworkManagerService {
    NetworkManagerService() {
        coreApp();
        qDBusRegisterMetaType<kalmora::NMSettingsMap>();
        qDBusRegisterMetaType<QList<QList<uint>>>();
        fake->moveToThread(&thread);
        thread.start();
    }
    // Puts the fake on the bus at `address` under NetworkManager's name.
    bool publish(const QString& address, const QString& connectionName = QStringLiteral("kalmora-fake-nm")) {
        busAddress = address;
        fakeConn = QDBusConnection::connectToBus(address, connectionName);
        if (!fakeConn.isConnected()) return false;
        // Registered from the fake's own thread: the connection hangs helpers below the object.
        bool registered = false;
        QMetaObject::invokeMethod(
            fake,
            [&] {
                registered = fakeConn.registerVirtualObject(QStringLiteral("/org/freedesktop/NetworkManager"), fake,
                                                            QDBusConnection::SubPath);
            },
            Qt::BlockingQueuedConnection);
        return registered && comeBack();
    }
    // The service leaves the bus (a restart, a crash): calls to its name find nobody.
    bool leave() { return fakeConn.unregisterService(QStringLiteral("org.freedesktop.NetworkManager")); }
    // It is back as a new process: under its name on a connection of its own (another unique
    // name on the bus), with what the fake holds then.
    bool comeBackAsNewProcess() {
        static int restarts = 0;
        leave();
        return !busAddress.isEmpty() &&
               publish(busAddress, QStringLiteral("kalmora-fake-nm-restarted-%1").arg(++restarts));
    }
    // It is back under its name, with what it held before.
    bool comeBack() { return fakeConn.registerService(QStringLiteral("org.freedesktop.NetworkManager")); }
    // It is back after a restart: the same active connections, numbered anew in their order from
    // `first` on, as a new NetworkManager numbers what it finds running. The new number of each
    // old one is in `renumbered`.
    bool comeBackRenumbered(int first = 1, std::map<int, int>* renumbered = nullptr) {
        {
            QMutexLocker l(&fake->lock);
            std::map<int, FakeNetworkManager::Active> now;
            for (auto& [n, a] : fake->active) {
                if (renumbered) (*renumbered)[n] = first;
                now[first++] = std::move(a);
            }
            fake->active = std::move(now);
        }
        return comeBack();
    }
    // Clears what the fake holds.
    void reset() {
        QMutexLocker l(&fake->lock);
        fake->active.clear();
        fake->devices.clear();
        fake->settings.clear();
        fake->secrets.clear();
        fake->calls.clear();
        fake->asked.clear();
        fake->announces = true;
        fake->updatedAddressesSignature.clear();
        fake->nextSettings = 100;
        fake->replyDelayMs = 0;
        fake->methodDelayMs.clear();
        fake->pathDelayMs.clear();
        fake->methodErrors.clear();
        fake->neverAnswered = 0;
    }
    // Ends the fake's thread when the test run ends.
    void stopThread() {
        thread.quit();
        thread.wait();
    }
    FakeNetworkManager* fake = new FakeNetworkManager; // lives as long as the process
    QThread thread;
    QDBusConnection fakeConn{QStringLiteral("none")};
    QString busAddress;
};

// The daemon, the fake on its own connection and thread, and the program's connection. One for
// the whole test run: Qt keeps a registered object's bookkeeping until the process ends, so
// the set-up is made once and each test starts from a cleared fake.
struct NetworkManagerOnPrivateBus {
    explicit NetworkManagerOnPrivateBus(const std::filesystem::path& dir) : bus(dir), fake(service.fake) {}
    // Puts the fake on the bus under NetworkManager's name.
    bool publish() { return service.publish(bus.address); }
    QDBusConnection client() { return QDBusConnection::connectToBus(bus.address, QStringLiteral("kalmora-client")); }
    // Clears what the fake holds.
    void reset() { service.reset(); }
    // Ends the daemon and the fake's thread when the test run ends.
    void shutDown() {
        bus.stop();
        service.stopThread();
    }
    PrivateBus bus;
    NetworkManagerService service;
    FakeNetworkManager* fake; // the service's
};

// The one fake NetworkManager of the test run, published on its private bus.
inline NetworkManagerOnPrivateBus& sharedNetworkManager() {
    static NetworkManagerOnPrivateBus* nm = [] {
        static std::filesystem::path dir = [] {
            std::string tmpl = (std::filesystem::temp_directory_path() / "kalmora-nm-XXXXXX").string();
            if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
            return std::filesystem::path(tmpl);
        }();
        auto* made = new NetworkManagerOnPrivateBus(dir);
        if (!made->bus.address.isEmpty()) made->publish();
        struct Ender : ::testing::Environment {
            NetworkManagerOnPrivateBus* nm;
            explicit Ender(NetworkManagerOnPrivateBus* n) : nm(n) {}
            void TearDown() override {
                nm->shutDown();
                std::error_code ec;
                std::filesystem::remove_all(dir, ec);
            }
        };
        ::testing::AddGlobalTestEnvironment(new Ender(made));
        return made;
    }();
    return *nm;
}

} // namespace kalmora::test
