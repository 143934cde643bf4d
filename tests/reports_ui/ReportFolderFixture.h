#pragma once
// A fresh data folder for the report windows: monthly billing periods, the users Anna and Bernd,
// the engine over it, a fixed clock in March 2005 and the report context of Anna's log-on.
// A test sets what differs in prepare() (before the engine is made), then stores its entries.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "engine/TCalcFileIO.h"
#include "engine/UserRecords.h"
#include "platform/Clock.h"
#include "reports/ReportContext.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/QtApp.h"
#include "support/TempDirs.h"

namespace kalmora::test {

// The program's services of the report windows: every right granted, the housekeeping timer
// stopped and nothing metered, unless a test says otherwise.
class FakeReportServices : public reports::IReportServices {
public:
    std::function<bool(int right)> Right = [](int) { return true; };
    std::function<bool()> Running = [] { return false; };
    std::function<void(bool run)> SetRunning = [](bool) {};
    std::function<bool()> Metered = [] { return false; };

    bool CheckUserRight(int right) override { return Right(right); }
    bool HousekeepingRunning() const override { return Running(); }
    void SetHousekeeping(bool run) override { SetRunning(run); }
    bool ConnectionMetered() const override { return Metered(); }
};

class ReportFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        clk.t.year = 2005;
        clk.t.month = 3;
        clk.t.day = 20;
        data = dirs.data / "Kalmora";
        std::filesystem::create_directories(data);
        ini.ExtendedCfg.USERDEFDATAPATH = data.string();
        ini.ExtendedCfg.CURRENCYBASE = 100;
        static const char* months[] = {"0101-3101", "0102-2902", "0103-3103", "0104-3004", "0105-3105", "0106-3006",
                                       "0107-3107", "0108-3108", "0109-3009", "0110-3110", "0111-3011", "0112-3112"};
        for (const char* m : months) ini.Periods.push_back({std::string(m, 4), std::string(m + 5, 4)});
        services.messages = &messages;
        services.progress = &progress;
        services.shell = &shell;
        prepare();
        setClock(&clk);
        setSleeper(&sleeper);
        engine = std::make_unique<TCalcFileIO>(ini, services);
        std::string bytes;
        for (const char* n : {"Anna", "Bernd"}) {
            const auto r = NewUserRecord(n, "", 0, DefaultRights());
            bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
        }
        std::ofstream(data / "KM-User.dat", std::ios::binary) << bytes;
        ASSERT_TRUE(engine->LoadUsers(3, 2005));

        ctx.Engine = engine.get();
        ctx.Ini = &ini;
        ctx.Services = services;
        ctx.LoggedOnUser = "Anna";
        ctx.MonthNames = {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September",
                          "Oktober", "November", "Dezember"};
    }
    void TearDown() override {
        engine.reset();
        setClock(nullptr);
        setSleeper(nullptr);
        EXPECT_TRUE(messages.done()) << "an expected message was not shown";
    }
    // What differs before the engine is made (the day, the tax, further services).
    virtual void prepare() {}

    // A connection of `seconds` from `start`, 3 units, zone "Fern"; the test adds what it needs.
    static ConnectionValues connection(const std::string& user, const std::string& date, int start, int seconds,
                                       double charge) {
        ConnectionValues v;
        v.userName = user;
        v.date = date;
        v.start = start;
        v.end = start + seconds;
        v.units = 3;
        v.charge = charge;
        v.zoneName = "Fern";
        return v;
    }
    void store(const ConnectionValues& v) {
        TPeriodCounts counts{};
        TPeriodSums sums{};
        ASSERT_TRUE(engine->AddEntry(v, counts, sums));
    }

    TempDirs dirs;
    std::filesystem::path data;
    TIniEntries ini;
    ScriptedMessages messages;
    NullProgress progress;
    RecordingShell shell;
    FixedClock clk;
    RecordingSleeper sleeper{&clk};
    CoreServices services;
    std::unique_ptr<TCalcFileIO> engine;
    FakeReportServices program;
    reports::ReportContext ctx{program};
};

} // namespace kalmora::test
