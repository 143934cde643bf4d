#pragma once
// A dbus-daemon of the test's own, for fakes of system services (NetworkManager, logind). A
// fake answers on its own connection from a worker thread, so that the program's blocking
// calls on the main thread are answered. Header-only.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/prctl.h>

namespace kalmora::test {

inline QCoreApplication& coreApp() {
    static int argc = 1;
    static char name[] = "kalmora-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                 : new QCoreApplication(argc, argv);
    return *app;
}

// A dbus-daemon of our own, listening on a socket in `dir`: a session bus, or one configured as
// a system bus (the program's system services: NetworkManager, logind, timedated). Two buses
// may share a folder: their files are named after the type. With `anyUser` every local user
// may connect (else only the test process's).
enum class BusType { Session, System };

class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& dir, BusType type = BusType::Session, bool anyUser = false) {
        const char* name = type == BusType::System ? "system" : "session";
        // The session bus keeps the names it always had ("bus.conf", "bus").
        const auto conf = dir / (type == BusType::System ? "system-bus.conf" : "bus.conf");
        const auto socket = dir / (type == BusType::System ? "system-bus" : "bus");
        std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig><type>"
                            << name << "</type><listen>unix:path=" << socket.string()
                            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                               "<allow own=\"*\"/>"
                            << (anyUser ? "<allow user=\"*\"/>" : "") << "</policy></busconfig>\n";
        // The daemon ends with the test process, also when that one crashes.
        daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + QString::fromStdString(conf.string()), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (daemon_.waitForStarted(10000) && daemon_.waitForReadyRead(10000))
            address = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() { stop(); }
    void stop() {
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    QString address;

private:
    QProcess daemon_;
};

// A fake service on a private bus, answering from a thread of its own (the code under test
// waits for its answers on the main thread). `start` registers `object` at `path` under
// `service` (its slots, or a QDBusVirtualObject as it handles its messages); the destructor
// takes it off the bus and ends the thread.
// The object is taken off its connection before the connection closes: Qt closes a connection
// on its own D-Bus thread and there disconnects every object still registered on it, calling the
// object's disconnectNotify() after letting go of its locks. An object deleted right after stop()
// (a fixture's fake) could be freed in that moment, and Qt's thread would crash on it.
class BusServiceThread {
public:
    ~BusServiceThread() { stop(); }
    bool start(const QString& address, QObject* object, const QString& path, const QString& service) {
        connection_ = QStringLiteral("fake-") + service;
        path_ = path;
        thread_.start();
        object->moveToThread(&thread_);
        QDBusConnection bus = QDBusConnection::connectToBus(address, connection_);
        if (!bus.isConnected()) return false;
        bool registered = false;
        if (auto* handler = qobject_cast<QDBusVirtualObject*>(object))
            // From the object's own thread: the connection hangs helpers below it.
            QMetaObject::invokeMethod(
                handler, [&] { registered = bus.registerVirtualObject(path, handler, QDBusConnection::SingleNode); },
                Qt::BlockingQueuedConnection);
        else
            registered = bus.registerObject(path, object, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        return registered && bus.registerService(service);
    }
    void stop() {
        if (!thread_.isRunning()) return;
        // Off the connection at once, under the connection's lock, before it closes.
        QDBusConnection(connection_).unregisterObject(path_);
        QDBusConnection::disconnectFromBus(connection_);
        thread_.quit();
        thread_.wait();
    }
    // The fake's own connection (its signals go out on it).
    QDBusConnection connection() const { return QDBusConnection(connection_); }

private:
    QString connection_, path_;
    QThread thread_;
};

// A fake service that handles its messages itself (a QDBusVirtualObject) on a bus that someone
// else started, with the signals of its object. `Fake` lives as long as this object.
template <class Fake>
class VirtualService {
public:
    VirtualService(QString serviceName, QString objectPath)
        : name_(std::move(serviceName)), path_(std::move(objectPath)), fake(std::make_unique<Fake>()) {}
    ~VirtualService() { stop(); }
    bool publish(const QString& address) { return thread_.start(address, fake.get(), path_, name_); }
    // Sends `member` of `interface` from the service's object with `args`.
    bool emitSignal(const QString& interface, const QString& member, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createSignal(path_, interface, member);
        m.setArguments(args);
        return thread_.connection().send(m);
    }
    void stop() { thread_.stop(); }

private:
    QString name_, path_;
    BusServiceThread thread_;

public:
    std::unique_ptr<Fake> fake;
};

// A test fixture with a private bus and a fake service of type Fake on it (startFake).
template <class Fake>
class BusServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        coreApp();
        ASSERT_TRUE(dir.isValid());
        bus = std::make_unique<PrivateBus>(dir.path().toStdString());
        address = bus->address;
        ASSERT_FALSE(address.isEmpty()) << "dbus-daemon did not start (package dbus)";
    }
    void TearDown() override {
        service.stop();
        fake.reset();
        bus.reset();
    }
    void startService(const QString& path, const QString& name) {
        fake = std::make_unique<Fake>();
        ASSERT_TRUE(service.start(address, fake.get(), path, name));
    }

    QTemporaryDir dir;
    std::unique_ptr<PrivateBus> bus;
    QString address;
    BusServiceThread service;
    std::unique_ptr<Fake> fake;
};

} // namespace kalmora::test
