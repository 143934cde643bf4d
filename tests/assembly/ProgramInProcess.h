#pragma once
// The program as main() assembles it, run inside the test process: the shell is built from
// ProgramOptions (the factory main() uses) and only what lies at the program's edge is the
// test's: the clock (with the paced timers' virtual steps), the scripted answers of message
// boxes, shell dialogs and modal windows, the program folder, the desktop's global keys, other
// programs' windows and the serial devices' modem lines where a test gives them; the
// system and session bus addresses point at a private dbus-daemon with a fake NetworkManager,
// the other folders are temporary. The system's monitors are the program's own. Each start is a
// new program run over the same folders, so what one run leaves behind (settings, data files) is
// the next run's.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/ModalRun.h"
#include "engine/ConnDefFile.h"
#include "engine/ConnectionRecord.h"
#include "engine/TCalcFileIO.h"
#include "monitoring/SerialLines.h"
#include "monitoring/TConnectionsDefaultsChecker.h"
#include "support/FakeNetworkManager.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/commands/ConnectionClassifier.h"
#include "shell/main/MainState.h"
#include "shell/assembly/ProgramOptions.h"
#include "monitoring/SystemDialUp.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/road/MonitorBinding.h"
#include "shell/main/TMain.h"
#include "support/CityTariff.h"
#include "support/FakeTimerSteps.h"
#include "support/Fakes.h"
#include "support/QtApp.h"
#include "support/ShellFakes.h"
#include "support/TempDirs.h"
#include "support/ProgramFolder.h"

namespace kalmora::test {

namespace fs = std::filesystem;

// The dial-up connection NetworkManager reports, and its device.
inline constexpr const char* kDslName = "DSL-Zugang";
inline constexpr const char* kModemName = "Mobilfunk";
inline const QString kDslDevice = QStringLiteral("/org/freedesktop/NetworkManager/Devices/5");
inline const QString kModemDevice = QStringLiteral("/org/freedesktop/NetworkManager/Devices/6");

class ProgramInProcess : public ::testing::Test {
protected:
    // The bus addresses go to the environment before anything asks for the system bus.
    static void SetUpTestSuite() {
        // A German desktop: its currency is the euro.
        qputenv("LC_ALL", "de_DE.UTF-8");
        qtApp();
        NetworkManagerOnPrivateBus& bus = sharedNetworkManager();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.bus.address.toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.bus.address.toUtf8());
    }

    ProgramInProcess() {
        programDir = dirs.root / "program";
        MakeProgramFolder(programDir);
        std::ofstream(programDir / kCityTariffSource) << kCityTariff;
        clk.t = LocalDateTime{2026, 3, 16, 9, 0, 0, 0}; // a Monday
        setClock(&clk);
        dialogs.newUserName = "Anna";
        nm().reset();
        QMutexLocker lock(&nm().fake->lock);
        nm().fake->devices[kDslDevice] = {QStringLiteral("ppp0"), 14};
        nm().fake->devices[kModemDevice] = {QStringLiteral("ttyUSB0"), 8};
        // A window that opens without a queued answer would wait for a user: it fails the test.
        // It is one still open at two looks in a row.
        QObject::connect(&modalGuard_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            // The windows of work close themselves once it is done, however long it takes on a
            // loaded machine: the tariff compile's wait window, the recalculation's.
            if (w && (w->objectName() == QLatin1String("TarifConvertUserInfoWnd") ||
                      w->objectName() == QLatin1String("TReCalculateDlg")))
                w = nullptr;
            if (w && w == modalSeen_) {
                ADD_FAILURE() << "unexpected window: " << w->objectName().toStdString();
                w->hide(); // ends its modal loop, whatever its buttons would allow
                w = nullptr;
            }
            modalSeen_ = w;
        });
        modalGuard_.start(2500);
    }
    ~ProgramInProcess() override {
        end();
        ModalAnswers::clear();
        setClock(nullptr);
    }

    static NetworkManagerOnPrivateBus& nm() { return sharedNetworkManager(); }

    // A run of the program as main() makes it, up to its message loop.
    void start() {
        end();
        ProgramEdges edges;
        edges.clock = &clk;
        edges.messages = &messages;
        edges.dialogs = shellDialogs ? shellDialogs : &dialogs;
        edges.programDir = programDir;
        edges.desktopKeys = desktopKeys;
        edges.launcher = launcher;
        edges.windows = windows;
        edges.serialLines = serialLines;
        shell = std::make_unique<ShellAssembly>(ProgramOptions(commandLine, edges));
        if (!started_) messages.expect("Sie haben Kalmora das erste Mal gestartet.");
        started_ = true;
        ASSERT_TRUE(shell->MainOnCreate());
        if (aroundStartUp)
            aroundStartUp([this] { shell->CompleteStartUp(); });
        else
            shell->CompleteStartUp();
        settleDialUp();
        ASSERT_TRUE(messages.done());
    }
    // Runs the start-up of every run after its window is made (empty: as main() runs it).
    std::function<void(const std::function<void()>& startUp)> aroundStartUp;
    // The run ends as main() ends it after the message loop.
    void end() {
        if (!shell) return;
        shell->Finish();
        shell.reset();
    }

    // A second run after the settings were changed as the configuration saves them; `change`
    // edits the live settings of the run before.
    void restartWith(const std::function<void(TIniEntries&)>& change) {
        if (!shell) start();
        change(shell->Ini());
        ASSERT_TRUE(shell->SaveSettings());
        start();
    }
    // The connection-defaults entry of a dial-up connection, as the defaults dialog stores it.
    void storeDefaults(const std::string& name, bool neverRecord = false) {
        TConnectionDefault entry{};
        shell->Classifier().Checker().FillDefaults(entry, 0);
        ConnDef(entry).SetName(name);
        ConnDef(entry).SetNeverRecord(neverRecord);
        ASSERT_GE(shell->Engine().AddConnectionDefault(entry), 0);
    }

    // One connection of the DSL entry, `seconds` long, metered and stored for Anna through the
    // road (its defaults stored, no summary at its end), in a run started for it.
    void storeOneConnection(int seconds = 90) {
        start();
        storeDefaults(kDslName);
        restartWith([](TIniEntries& ini) { ini.ShowConnDiscDlg = false; });
        activate(1, kDslName, "pppoe", kDslDevice);
        ASSERT_TRUE(passUntil([this] { return metering(); }));
        pass(seconds);
        deactivate(1);
        ASSERT_TRUE(passUntil([this] { return !metering(); }));
    }

    // The answer to the next new-connection wizard: `whileOpen` runs while it waits for the
    // user, then the settings are kept as they are ("manuell") and the wizard is finished.
    void answerWizard(std::function<void(QDialog&)> whileOpen = {}) {
        ModalAnswers::push([whileOpen](QDialog& d) {
            EXPECT_EQ(d.objectName(), "TNewConnectionFoundDlg");
            if (whileOpen) whileOpen(d);
            if (auto* manual = d.findChild<QRadioButton*>("RB2")) manual->setChecked(true);
            auto* next = d.findChild<QPushButton*>("NextBtn");
            for (int i = 0; i < 5 && next && next->isEnabled() && d.result() != QDialog::Accepted; ++i) next->click();
            return d.result();
        });
    }

    // ---- windows -------------------------------------------------------------------------------
    // The answer to the next window shown through ExecModal: checks its name, runs `act`.
    static void answer(const char* objectName, std::function<void(QDialog&)> act) {
        ModalAnswers::push([objectName, act](QDialog& d) {
            EXPECT_EQ(d.objectName(), objectName);
            act(d);
            return d.result();
        });
    }
    // A control of a window by its object name (a failure when it has none).
    template <class W>
    static W* child(QWidget& w, const char* name) {
        auto* c = w.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // ---- NetworkManager ----------------------------------------------------------------------
    void activate(int n, const char* id, const char* type, const QString& device) {
        QMutexLocker lock(&nm().fake->lock);
        nm().fake->active[n] = {QString::fromUtf8(id), QString::fromUtf8(type), 2, {QDBusObjectPath(device)}, false};
    }
    void activateVpn(int n, const char* id) {
        QMutexLocker lock(&nm().fake->lock);
        nm().fake->active[n] = {QString::fromUtf8(id), QStringLiteral("vpn"), 2, {}, true};
    }
    void deactivate(int n) {
        QMutexLocker lock(&nm().fake->lock);
        nm().fake->active.erase(n);
    }

    // ---- time --------------------------------------------------------------------------------
    // `seconds` pass, one second at a time: the clock moves, the paced timers step, and what
    // they posted is delivered.
    void pass(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clk.t = plusSeconds(clk.t, 1);
            clk.tick += 1000;
            steps.advance(1000);
            QCoreApplication::processEvents();
            settleDialUp();
        }
    }
    // The program asks NetworkManager without waiting: its answers are in before time moves on
    // (NetworkManager on the bus answers within moments; one that is not there is no question).
    void settleDialUp() {
        SystemMonitors* monitors = shell ? shell->SystemMonitorSet() : nullptr;
        TDialUpChoice* dialUp = monitors ? monitors->DialUp() : nullptr;
        if (dialUp) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialUp->Answered(); }, 5000)) << "NetworkManager never answered";
        }
    }
    // Time passes (a second at a time, at most `limit` seconds) until `done`.
    bool passUntil(const std::function<bool()>& done, int limit = 30) {
        for (int i = 0; i < limit && !done(); ++i) pass(1);
        return done();
    }
    // Forward by `seconds`, over midnight into the next day (and month, and year).
    static LocalDateTime plusSeconds(LocalDateTime t, int seconds) {
        std::int64_t s = t.hour * 3600 + t.minute * 60 + t.second + seconds;
        for (; s >= 86400; s -= 86400) {
            static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
            if (++t.day > kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0)) {
                t.day = 1;
                if (++t.month > 12) {
                    t.month = 1;
                    ++t.year;
                }
            }
        }
        t.hour = static_cast<int>(s / 3600);
        t.minute = static_cast<int>(s / 60 % 60);
        t.second = static_cast<int>(s % 60);
        return t;
    }
    static std::int32_t secondOfDay(const LocalDateTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

    // ---- what a user sees ----------------------------------------------------------------------
    bool metering() const { return shell->Main().State.Metering; }
    // A command of the registry, or an item the program made at run time (a zone, a dial-up entry).
    QAction* action(const char* name) const {
        if (QAction* a = shell->Main().Actions().action(name)) return a;
        return shell->Main().findChild<QAction*>(QString::fromUtf8(name));
    }
    bool enabled(const char* name) const {
        QAction* a = action(name);
        return a && a->isEnabled();
    }
    // The enabled state of every command of the main window, and of every item of its menus.
    std::map<QString, bool> commandStates() const {
        std::map<QString, bool> out;
        for (QAction* a : shell->Main().Actions().all()) out[a->objectName()] = a->isEnabled();
        for (QMenu* m : shell->Main().findChildren<QMenu*>())
            for (QAction* a : m->actions())
                if (!a->isSeparator() && !a->objectName().isEmpty()) out[a->objectName()] = a->isEnabled();
        return out;
    }
    // The monitor log of the main window shows `line`.
    bool memoShows(const char* line) const {
        return shell->Main().Monitor->toPlainText().contains(QString::fromUtf8(line));
    }
    // The records of March 2026 in the data folder.
    fs::path periodFile() const { return dirs.data / "Kalmora" / "C032026.dat"; }
    std::vector<TConnectionRecord> stored() const {
        std::ifstream in(periodFile(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<TConnectionRecord> out(bytes.size() / ConnectionRecordSize);
        for (std::size_t i = 0; i < out.size(); ++i)
            std::copy_n(bytes.data() + i * ConnectionRecordSize, ConnectionRecordSize, out[i].begin());
        return out;
    }
    std::string logFile(const char* name) const {
        std::ifstream in(dirs.data / "Kalmora" / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    TempDirs dirs;
    FixedClock clk;
    FakeTimerSteps steps;
    ScriptedMessages messages;
    ScriptedShellDialogs dialogs;
    // The command line of the next start.
    std::vector<std::string> commandLine{"kalmora"};
    // The start-up dialogs of the next start; null: `dialogs`.
    IShellDialogs* shellDialogs = nullptr;
    fs::path programDir;
    // The desktop's global keys; empty: the desktop's own (none without X11).
    std::function<std::unique_ptr<IGlobalHotKey>()> desktopKeys;
    // What starts programs and opens documents; null: the desktop's.
    IProcessLauncher* launcher = nullptr;
    // Other programs' windows; null: the desktop's.
    IWindowSystem* windows = nullptr;
    // The modem lines of the serial devices; empty: read from the devices.
    std::function<std::unique_ptr<ISerialLineReader>()> serialLines;
    std::unique_ptr<ShellAssembly> shell;

private:
    bool started_ = false;
    QTimer modalGuard_;
    QPointer<QWidget> modalSeen_;
};

} // namespace kalmora::test
