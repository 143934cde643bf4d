#pragma once
// A dbus-daemon of the test's own, for fakes of system services (NetworkManager, logind). A
// fake answers on its own connection from a worker thread, so that the program's blocking
// calls on the main thread are answered. Header-only.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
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

// A dbus-daemon of our own, listening on a socket in `dir`.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& dir) {
        const auto conf = dir / "bus.conf";
        std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig><type>session</type><listen>unix:path="
                            << (dir / "bus").string()
                            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                               "<allow own=\"*\"/></policy></busconfig>\n";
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
// `service`; the destructor takes it off the bus and ends the thread.
class BusServiceThread {
public:
    ~BusServiceThread() { stop(); }
    bool start(const QString& address, QObject* object, const QString& path, const QString& service) {
        connection_ = QStringLiteral("fake-") + service;
        thread_.start();
        object->moveToThread(&thread_);
        QDBusConnection bus = QDBusConnection::connectToBus(address, connection_);
        return bus.isConnected() && bus.registerObject(path, object,
                                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
               bus.registerService(service);
    }
    void stop() {
        if (!thread_.isRunning()) return;
        QDBusConnection::disconnectFromBus(connection_);
        thread_.quit();
        thread_.wait();
    }

private:
    QString connection_;
    QThread thread_;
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
