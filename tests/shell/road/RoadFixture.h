#pragma once
// The main window over a first start with one user, a one-zone test tariff, a fake hub, a fixed
// clock and fake timer steps: the connection road's tests and the live windows' tests share it.

#include <gtest/gtest.h>

#include <QAction>
#include <QTableWidget>

#include <fstream>
#include <ostream>

#include "components/Panels.h"
#include "components/TTrayIcon95.h"
#include "engine/ConnDefFile.h"
#include "engine/ConnectionRecord.h"
#include "engine/TCalcFileIO.h"
#include "monitoring/MediaMode.h"
#include "monitoring/TConnectionsDefaultsChecker.h"
#include "platform/Paths.h"
#include "platform/qt/TMyTimer32.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/commands/ConnectionClassifier.h"
#include "shell/road/ConnectionRoad.h"
#include "shell/main/FileInUse.h"
#include "shell/road/Housekeeping.h"
#include "shell/main/RoadTime.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/assembly/StartUp.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"
#include "shell/main/Tray.h"
#include "support/FakeSystemClock.h"
#include "support/FakeTimerSteps.h"
#include "support/FakeTrayIcon.h"
#include "support/Fakes.h"
#include "support/PumpUntil.h"
#include "support/QtApp.h"
#include "support/ShellFakes.h"
#include "support/TempDirs.h"
#include "support/TestShellOptions.h"
#include "support/WarningFakes.h"
#include "support/ProgramFolder.h"

namespace kalmora {
namespace fs = std::filesystem;

namespace {

// One zone "Test": 6 cents a minute by day, 3 cents per two minutes at night and at the
// weekend; on working days no band covers 02:00 to 02:59.
const char* kTestTariff = R"([OPTIONS]
Activate10plus=NO

[COMMON]
FILENAME=Strassentest
VERSION=1.0
FILEDATE=01.01.2026

[REGIONENINDEX]
1=&Test,TEST

[ConnectPrice]
TEST=0

[TESTWERKTAG]
1=23456|0.06/0/0/08:00-17:59/60/0/0101-3112,Tag
2=23456|0.03/0/0/00:00-01:59/120/0/0101-3112,Nacht
3=23456|0.03/0/0/03:00-07:59/120/0/0101-3112,Morgen
4=23456|0.03/0/0/18:00-23:59/120/0/0101-3112,Abend

[TESTSASO]
1=178|0.03/0/0/00:00-23:59/120/0/0101-3112,Wochenende
)";

// Zone "Test" with CityPlus bands: 90-second units at 4 cents besides the day's 6 cents a minute.
constexpr const char* kCityPlusZone = R"([OPTIONS]
Activate10plus=NO

[COMMON]
FILENAME=Cityplustest
VERSION=1.0
FILEDATE=01.01.2026

[REGIONENINDEX]
1=&Test,TEST

[ConnectPrice]
TEST=0

[TESTWERKTAG]
1=23456|0.06/0/0/00:00-23:59/60/0/0101-3112,Tag
2=23456|0.04/0/0/00:00-23:59/90/0/7777-7777,CityPlus
[TESTSASO]
1=178|0.06/0/0/00:00-23:59/60/0/0101-3112,Wochenende
2=178|0.04/0/0/00:00-23:59/90/0/7777-7777,CityPlus
)";

// The CityPlus balances of Anna, Bert and Cora for one billing period of 2026 (-1: none stored).
struct CityPlusBalances {
    std::int32_t anna, bert, cora;
    bool operator==(const CityPlusBalances&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const CityPlusBalances& b) {
    return out << b.anna << "/" << b.bert << "/" << b.cora;
}

class RecordingWarnings : public IWarnings {
public:
    void FireWarning(int event, std::int32_t, const TTariffChangeData*, double) override { events.push_back(event); }
    std::vector<int> events;
    int count(int event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }
};

// The new-connection wizard: runs `during` while it is open, then answers "keep the settings".
class ScriptedWizard : public INewConnectionWizard {
public:
    NewConnectionWizardResult Run(const NewConnectionWizardInput& input) override {
        ++runs;
        name = input.ConnectionName;
        if (during) during();
        NewConnectionWizardResult r;
        r.Manual = true;
        return r;
    }
    std::function<void()> during;
    int runs = 0;
    std::string name;
};

// Stands for the monitoring commands' controller: bound actions follow their rules.
class MonitorCommands : public QObject {
public:
    void none() {}
};

class ConnectionRoadTest : public ::testing::Test {
protected:
    ConnectionRoadTest() {
        test::qtApp();
        programDir = dirs.root / "program";
        test::MakeProgramFolder(programDir);
        std::ofstream(programDir / "Rates.tst") << kTestTariff;
        at(2026, 3, 16, 9, 0, 0); // a Monday
        setClock(&clk);
        dialogs.newUserName = "Anna";
        media.Set(kMediaDataModem);
    }
    ~ConnectionRoadTest() override {
        shell.reset();
        setClock(nullptr);
    }

    // Time passes up to that moment (the clock since boot moves with it: no step of the clock).
    void at(int y, int mo, int d, int h, int mi, int s) {
        const LocalDateTime to{y, mo, d, h, mi, s, 0};
        clk.tick += (LocalToUtc(to) - LocalToUtc(clk.t)) * 1000 - clk.t.millisecond;
        clk.t = to;
    }
    // The clock moves on by `seconds`, one metering interval (one second) at a time.
    void run(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            std::string date;
            std::int32_t second = 0;
            road::SplitMoment(road::MomentOf(clk.t) + 1, date, second);
            clk.t = LocalDateTime{std::stoi(date.substr(4)), std::stoi(date.substr(2, 2)), std::stoi(date.substr(0, 2)),
                                  second / 3600, second / 60 % 60, second % 60, 0};
            clk.tick += 1000;
            steps.advance(1000);
            // The disk has done each tick's save before the next tick (which tells a failed one).
            if (shell) road().Keeper().File().Settle();
        }
    }

    // The shell over the fakes (a new program run; the one before is gone first).
    void makeShell() {
        shell.reset();
        const MonitorSet fakes{&hub, &tapi, &serial, &remote, nullptr, nullptr};
        ShellOptions o = test::TestShellOptions(messages, dialogs, clk, &fakes);
        o.monitors.media = &media;
        o.monitors.ras = ras;
        o.programDir = programDir;
        o.warnings = &warnings;
        o.sound = &sound;
        o.wizard = programWizard ? nullptr : &wizard;
        o.launcher = &launcher;
        o.systemClock = &timedated;
        shell = std::make_unique<ShellAssembly>(std::move(o));
        shell->StartUpSteps().currencySymbol = "€";
    }

    // A first start with user "Anna", the test tariff, crash recovery every 10 s and a lead
    // time of 30 s; a defaults entry for dial-up connections unless `defaults` is false.
    void start(bool defaults = true, bool neverRecord = false) {
        makeShell();
        messages.expect("Sie haben Kalmora das erste Mal gestartet.");
        ASSERT_TRUE(shell->MainOnCreate());
        shell->CompleteStartUp();
        ASSERT_TRUE(messages.done());
        TIniEntries& ini = shell->Ini();
        ini.ExtendedCfg.CrashRecoveryEnabled = true;
        ini.ExtendedCfg.CrashRecoveryInterval = 10;
        ini.ExtendedCfg.CURRENCYBASE = 100;
        ini.CT = 30;
        ini.UseDefaultsForConnections = true;
        ini.ShowConnDiscDlg = false;
        ini.Warnings.resize(kWarningCount);
        ini.Warnings[2].Active = true;
        ini.Warnings[2].Value = 12; // cents
        if (defaults) {
            TConnectionDefault entry{};
            shell->Classifier().Checker().FillDefaults(entry, 0);
            ConnDef(entry).SetName("DFÜ-Netzwerk");
            ConnDef(entry).SetNeverRecord(neverRecord);
            ASSERT_GE(shell->Engine().AddConnectionDefault(entry), 0);
        }
    }

    // Bert and Cora beside Anna, with every right.
    void addBertAndCora() {
        TUserRights rights;
        rights.fill(1);
        ASSERT_TRUE(shell->Engine().AddUser(2026, "Bert", "", 0, rights));
        ASSERT_TRUE(shell->Engine().AddUser(2026, "Cora", "", 0, rights));
    }
    // Stores each user's own balance of `period`, with one account per user while doing so.
    void storeCityPlus(int period, const CityPlusBalances& b) {
        TIniEntries& ini = shell->Ini();
        const bool shared = ini.CityPlus.CITYPLUSFORALLUSERS;
        ini.CityPlus.CITYPLUSFORALLUSERS = false;
        TCalcFileIO& e = shell->Engine();
        ASSERT_TRUE(e.SetCityPlusValue(period, 2026, "Anna", b.anna));
        ASSERT_TRUE(e.SetCityPlusValue(period, 2026, "Bert", b.bert));
        ASSERT_TRUE(e.SetCityPlusValue(period, 2026, "Cora", b.cora));
        ini.CityPlus.CITYPLUSFORALLUSERS = shared;
    }
    CityPlusBalances cityPlusBalances(int period) {
        TCalcFileIO& e = shell->Engine();
        return {e.GetCityPlusValue(period, 2026, "Anna"), e.GetCityPlusValue(period, 2026, "Bert"),
                e.GetCityPlusValue(period, 2026, "Cora")};
    }

    ConnectionRoad& road() { return shell->Road(); }
    RunningConnection& running() { return shell->Engine().Running; }
    fs::path periodFile() const { return dirs.data / "Kalmora" / "C032026.dat"; }
    std::vector<TConnectionRecord> stored() const {
        std::ifstream in(periodFile(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<TConnectionRecord> out(bytes.size() / ConnectionRecordSize);
        for (std::size_t i = 0; i < out.size(); ++i)
            std::copy_n(bytes.data() + i * ConnectionRecordSize, ConnectionRecordSize, out[i].begin());
        return out;
    }
    // Whether the crash-recovery file holds a connection once the disk has done what it was asked
    // (its room stays reserved while the program runs: an emptied file holds none).
    bool crashFileExists() {
        road().Keeper().File().Settle();
        TCrashBuffer b;
        return CrashRecoveryFile(road().Keeper().File().Path()).ReadCrashFile(b);
    }
    TCrashBuffer crashFile() {
        road().Keeper().File().Settle();
        TCrashBuffer b;
        const auto bytes = paths::readFile(road().Keeper().File().Path());
        EXPECT_TRUE(bytes && ParseCrashImage(*bytes, b));
        return b;
    }
    QString trayToolTip() { return shell->TrayIcons().KalmoraTrayicon()->GetToolTip(); }

    test::TempDirs dirs;
    test::FixedClock clk;
    test::ScriptedMessages messages;
    test::ScriptedShellDialogs dialogs;
    test::FakeTrayIcons trays;
    test::FakeTimerSteps steps;
    test::FakeMonitorHub hub;
    test::FakeTapi tapi;
    test::FakeSerial serial;
    test::FakeRemote remote;
    TMediaMode media;
    RecordingWarnings warnings;
    test::RecordingSound sound;
    test::RecordingProcessLauncher launcher;
    test::FakeSystemClock timedated{&clk}; // the clock service: accepts and moves `clk`
    ScriptedWizard wizard;
    bool programWizard = false; // the program's own wizard window instead of `wizard`
    fs::path programDir;
    TRAS* ras = nullptr; // the dial-up entries; none unless a test gives them
    std::unique_ptr<ShellAssembly> shell;
};

} // namespace

} // namespace kalmora
