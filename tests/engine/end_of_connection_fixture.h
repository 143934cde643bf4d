#pragma once
// The whole engine on a fresh data folder, as the end of a connection drives it: the tariff
// source tests/engine/data/endconn-city.rates, the provider tariffs
// tests/engine/data/endconn-provider.ini, billing periods the calendar months, the user "anna"
// with a budget of 20 in March 2005. 15 March 2005 is a Tuesday, 31 March 2005 a Thursday,
// 19 March 2005 a Saturday.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "engine/BookingJournal.h"
#include "engine/TCalcFileIO.h"
#include "engine/TFileIO_DataFile.h"
#include "engine/TProviderClass.h"
#include "platform/Paths.h"
#include "settings/LogFiles.h"
#include "support/OlderCrashFile.h"
#include "test_fileio_fixture.h"

namespace kalmora::test {


namespace fs = std::filesystem;

inline std::int32_t At(const std::string& hhmmss) {
    return std::stoi(hhmmss.substr(0, 2)) * 3600 + std::stoi(hhmmss.substr(3, 2)) * 60 + std::stoi(hhmmss.substr(6, 2));
}

// The engine object with failures of the operating system's open and writes injected on request.
class TestEngine : public TCalcFileIO {
public:
    using TCalcFileIO::TCalcFileIO;
    std::function<int(const std::string& path, int flags)> failOpen;
    std::function<void(int step)> storeStep;
    // Called before every write of a data file or of the booking journal (tests stop the program here).
    std::function<void()> beforeWrite;
    // Folders on a full disk: a write there fills the blocks its file has (4096 bytes each) and
    // then fails with ENOSPC, as a file system without a free block does.
    std::vector<fs::path> fullFolders;
    // The bytes the full folders' file system still has free, in whole blocks of 4096 (taken
    // by the first writes that need a new block).
    std::int64_t fullFoldersFree = 0;
    // Writes to a file whose name starts with one of these (a file replaced whole is written
    // under ".<name>.") fail with the error of the counter: the counter's first `spared` writes
    // succeed, the ones after fail while `error` is set, up to the `last`th write. `anyFile`:
    // every write counts, whatever its file.
    struct FailingWrites {
        std::vector<std::string> names;
        int spared = 0;
        int error = 0;
        int seen = 0;
        int last = INT32_MAX;
        bool anyFile = false;
    } failing;

    // The year summary's last serial of a period, as the year file holds it.
    std::int32_t StoredLastSerial(int period, int year, const std::string& user) {
        auto f = OpenDataFile(YearFilePath(year), Access::Read);
        if (!f) return -1;
        TUserYearRecord yr{};
        return FindYearRecord(*f, user, yr) >= 0 ? Year(yr).LastSerial(period) : -1;
    }

protected:
    int SysOpen(const std::string& path, int flags) override {
        if (failOpen)
            if (int e = failOpen(path, flags)) return -e;
        return TCalcFileIO::SysOpen(path, flags);
    }
    ssize_t SysWrite(int fd, const void* buf, std::size_t n, std::int64_t off) override {
        if (beforeWrite) beforeWrite();
        std::error_code ec;
        const fs::path file = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
        if (failing.error && !ec) {
            const std::string name = file.filename().string();
            const bool named = failing.anyFile || std::any_of(failing.names.begin(), failing.names.end(), [&](const std::string& n) {
                return name.starts_with(n) || name.starts_with("." + n + ".");
            });
            if (named && ++failing.seen > failing.spared && failing.seen <= failing.last) return -failing.error;
        }
        const bool full = std::any_of(fullFolders.begin(), fullFolders.end(),
                                      [&](const fs::path& d) { return !ec && fs::equivalent(file.parent_path(), d, ec); });
        if (full) {
            struct stat st {};
            if (::fstat(fd, &st) != 0) return -errno;
            std::int64_t blocks = (static_cast<std::int64_t>(st.st_size) + 4095) / 4096 * 4096;
            const std::int64_t end = off + static_cast<std::int64_t>(n);
            if (end > blocks) {
                const std::int64_t granted = std::min((end - blocks + 4095) / 4096 * 4096, fullFoldersFree / 4096 * 4096);
                fullFoldersFree -= granted;
                blocks += granted;
            }
            if (off >= blocks) return -ENOSPC;
            n = std::min<std::size_t>(n, static_cast<std::size_t>(blocks - off));
        }
        return TCalcFileIO::SysWrite(fd, buf, n, off);
    }
    void OnStoreStep(int step) override {
        if (storeStep) storeStep(step);
    }
};

// The main window as the engine sees it: ending a connection deletes the crash-recovery file
// unless the engine holds it.
class MainWindowShell : public RecordingShell {
public:
    TCalcFileIO* engine = nullptr;
    void ConnectionEnded() override {
        RecordingShell::ConnectionEnded();
        if (engine) engine->DeleteCrashFile();
    }
};

class EndOfConnectionTest : public FileIOTest {
protected:
    void SetUp() override {
        FileIOTest::SetUp();
        io.reset(); // the engine object is the one file layer of these tests
        writeUsers({"anna"});
        program = dirs.root / "program";
        fs::create_directories(program);
        fs::copy_file(KALMORA_TEST_DATA "/endconn-city.rates", program / "Rates.end");
        fs::copy_file(KALMORA_TEST_DATA "/endconn-provider.ini", program / "Provider.ini");

        ini.ExtendedCfg.DontCheckRatesFiles = true;
        ini.CityPlus.SUMSECONDS = 36000;
        ini.CityPlus.CPMaxMultiplyer = 2;
        ini.LOGCONNECTIONS = true;
        services.shell = &mainShell;
        MakeEngine();
        std::array<double, 12> budgets{}, used{};
        budgets[2] = 20; // March
        ASSERT_TRUE(engine->WriteBudgets(1, 2005, "anna", &budgets, &used, nullptr));
    }
    // A second user, "bert", with a budget of 20 in March 2005 too: a move books the used amount
    // onto it.
    void AddBertWithABudget() {
        ASSERT_TRUE(engine->AddUser(2005, "bert", "", 0, DefaultRights()));
        std::array<double, 12> budgets{}, used{};
        budgets[2] = 20;
        ASSERT_TRUE(engine->WriteBudgets(1, 2005, "bert", &budgets, &used, nullptr));
    }
    // The engine and its collaborators as the program sets them up at start.
    void MakeEngine() {
        logs.reset();
        mainShell.engine = nullptr;
        engine.reset();
        providers.reset();
        keeper.reset();
        crashFile.reset();
        engine = std::make_unique<TestEngine>(ini, services);
        engine->SetTariffFolders(program, data);
        ASSERT_TRUE(engine->RateReader().CompileRateFile("Rates.end"));
        ini.PhoneFiles = {"PHONE.END"};
        engine->CollectTarifFiles(ini.PhoneFiles, data);
        ASSERT_TRUE(engine->LoadTarifStructures());
        ASSERT_TRUE(engine->SelectTarifZone(0, 0));
        engine->UpdateHolidayYear(2005);

        providers = MakeProviderTariffs(*engine, program, data);
        engine->ProviderUsage = providers.get();
        engine->Providers = providers.get();

        crashFile = std::make_unique<CrashRecoveryFile>(dirs.state / "Kalmora.crash");
        keeper = std::make_unique<CrashFileKeeper>(*crashFile);
        engine->CrashKeeper = keeper.get();
        mainShell.engine = engine.get();

        logs = std::make_unique<TDiagnosticLogs>(*engine, &clk);
        logs->OpenConnectsLog();
        engine->DiagnosticLogs = logs.get();

        engine->LoggedOnUser = [] { return std::string("anna"); };
        engine->ConnectionView.MediaMode = 4; // Voice
        engine->ShownPeriod = 3;
        engine->ShownYear = 2005;
    }
    void TearDown() override {
        logs.reset();
        mainShell.engine = nullptr;
        engine.reset();
        FileIOTest::TearDown();
    }

    // The main window at the start of a connection: dates, start second, target, the crash file.
    void Start(const std::string& date, const std::string& time, const std::string& target = "0301234567") {
        RunningConnection& r = engine->Running;
        r = RunningConnection{};
        r.StartDate = date;
        r.NextDate = engine->NextDayText(date);
        r.ProviderDate = r.StartDate;
        r.ProviderNextDate = r.NextDate;
        r.StartSecond = r.ProviderStartSecond = At(time);
        r.Target = target;
        engine->FixedCategory = 0;
        std::ofstream(crashFile->Path(), std::ios::binary) << "running connection";
    }
    // The provider entry of the user made current, and its free time read as the main window does.
    int UseProvider(const std::string& name) {
        const int index = providers->IndexOfProvider(name);
        providers->AddUserProvider("anna", name);
        providers->SelectUserProvider("anna", true, index);
        RunningConnection& r = engine->Running;
        std::int32_t p = 0, y = 0;
        engine->GetPeriodOfDate(r.ProviderDate, p, y);
        providers->GetRemainingFreeTime(p, y, "anna", index, r.ProviderFreeSecondsThis, r.ProviderDate);
        std::int32_t np = 0, ny = 0;
        engine->GetPeriodOfDate(r.ProviderNextDate, np, ny);
        r.ProviderFreeSecondsNext = -1;
        if (np != p || ny != y)
            providers->GetRemainingFreeTime(np, ny, "anna", index, r.ProviderFreeSecondsNext, r.ProviderNextDate);
        return index;
    }
    // The last metering tick at `tick`; the present moment `now` (the same day unless given).
    void MeterUntil(const std::string& tick, const std::string& now, int y = 2005, int m = 3, int d = 15) {
        engine->Running.EndSecond = At(tick);
        const std::int32_t s = At(now);
        clk.t = {y, m, d, s / 3600, s / 60 % 60, s % 60};
    }
    void End(bool cityPlus = false, bool provider = false, bool twoChannels = false, bool cityWeekend = false) {
        engine->SaveFinishedConnection(false, cityWeekend, cityPlus, false, provider, "City", "City", twoChannels);
    }
    // What changes left open completed by the housekeeping's try or, with `nextStart`, by the
    // next start (the engine made anew): no summaries note is left.
    void CompleteLeftOpen(bool nextStart) {
        if (nextStart) {
            engine->CrashKeeper = nullptr;
            MakeEngine();
            engine->CompleteInterruptedStore();
        } else {
            EXPECT_TRUE(engine->CompleteOpenStore());
        }
        EXPECT_FALSE(engine->SummariesOpen());
        EXPECT_FALSE(fs::exists(dirs.state / "Kalmora.summaries"));
    }
    // Anna's connection on `date` (15 March unless given) from `start` to `end` (seconds of the
    // day) over "Freinetz", booked as the window books its entry form: a connection of its own,
    // no journal, the crash-recovery file left alone; with `change` the entry of that serial of
    // 15 March replaced. True when it was stored.
    bool BookByHand(std::int32_t start, std::int32_t end, bool cityPlus, std::optional<std::int32_t> change,
                    const std::string& date = "15032005") {
        const int index = providers->IndexOfProvider("Freinetz");
        RunningConnection r;
        r.StartDate = r.ProviderDate = date;
        r.NextDate = r.ProviderNextDate = engine->NextDayText(date);
        r.StartSecond = r.ProviderStartSecond = start;
        r.EndSecond = end;
        r.Target = "0301234567";
        std::int32_t period = 0, year = 0;
        engine->GetPeriodOfDate(date, period, year);
        providers->GetRemainingFreeTime(period, year, "anna", index, r.ProviderFreeSecondsThis, r.ProviderDate);
        r.ProviderFreeSecondsNext = -1;
        TCalcFileIO::BookingOptions options;
        options.Connection = &r;
        options.User = "anna";
        options.KeepTimes = true;
        options.Medium = "Voice";
        options.Category = 0;
        options.ZoneName = "City";
        options.ProviderIndex = index;
        options.Quiet = true;
        options.UseJournal = false;
        if (change) {
            options.ChangeSerial = *change;
            options.ChangeDate = "15.03.2005";
        }
        return engine->BookConnection(false, false, cityPlus, false, true, "City", "City", false, options);
    }
    // Anna's free time left of "Freinetz" and her CityPlus balance (the allowance while none is
    // set) in March 2005, or in the billing period of 2005 that holds `date`.
    std::int32_t FreeTimeLeftIn(const std::string& date) {
        std::int32_t period = 0, year = 0, left = -1;
        engine->GetPeriodOfDate(date, period, year);
        providers->GetRemainingFreeTime(period, year, "anna", providers->IndexOfProvider("Freinetz"), left, date);
        return left;
    }
    std::int32_t CityPlusIn(const std::string& date) {
        std::int32_t period = 0, year = 0;
        engine->GetPeriodOfDate(date, period, year);
        const std::int32_t balance = engine->GetCityPlusValue(period, year, "anna");
        return balance < 0 ? 36000 : balance;
    }
    std::int32_t FreeTimeLeftInMarch() { return FreeTimeLeftIn("15032005"); }
    std::int32_t CityPlusInMarch() { return CityPlusIn("15032005"); }
    // Anna's entry by hand of 15 March from `start` for 400 s over "Freinetz" with CityPlus, 300 s
    // of free time granted: it uses both. Its record, and both accounts once it is booked.
    struct EntryOnTheAccounts {
        TConnectionRecord record{};
        std::int32_t freeLeft = -1, cityPlus = -1;
    };
    EntryOnTheAccounts BookAnEntryUsingFreeTimeAndCityPlus(std::int32_t start) {
        providers->SetPeriodValue(3, 2005, "anna", providers->IndexOfProvider("Freinetz"), 300, "15032005");
        EntryOnTheAccounts entry;
        EXPECT_TRUE(BookByHand(start, start + 400, /*cityPlus*/ true, std::nullopt));
        entry.record = periodFile("C032005.dat").back();
        EXPECT_GT(Conn(entry.record).FreeSecondsThis(), 0);
        EXPECT_GT(Conn(entry.record).CityPlusUnits(), 0);
        entry.freeLeft = FreeTimeLeftInMarch();
        entry.cityPlus = CityPlusInMarch();
        return entry;
    }
    // What `entry` used of the free time and of CityPlus is back on its accounts.
    void ExpectGivenBack(const EntryOnTheAccounts& entry) {
        const auto c = Conn(entry.record);
        EXPECT_EQ(FreeTimeLeftInMarch(), std::min(entry.freeLeft + c.FreeSecondsThis(), 300));
        EXPECT_EQ(CityPlusInMarch(), entry.cityPlus + c.CityPlusUnits() * 90);
    }

    // The values of a stored connection: date, start and end, units, band label, charge, zone.
    static ConnectionValues Values(const std::string& date, const std::string& from, const std::string& to,
                                   std::int32_t units, const std::string& band, double charge,
                                   const std::string& zone = "City") {
        ConnectionValues v;
        v.date = date;
        v.start = At(from);
        v.end = At(to);
        v.units = units;
        v.zoneName = zone;
        v.bandLabel = band;
        v.charge = charge;
        return v;
    }
    // The provider part of stored values: charged over the provider `index` named `name`.
    static void Provider(ConnectionValues& v, int index, const std::string& name, double charge, std::int32_t units) {
        v.flags |= cfProviderCharged;
        v.providerCharge = charge;
        v.providerUnits = units;
        v.providerIndex = index;
        v.providerName = name;
    }
    // The record expected at the end of the period file, serial filled in.
    static TConnectionRecord Expected(ConnectionValues v, std::int32_t serial) {
        v.userName = "anna";
        v.medium = "Voice";
        v.tariffName = "PHONE.END";
        if (v.target.empty()) v.target = "0301234567";
        TConnectionRecord rec = BuildConnectionRecord(v);
        Conn(rec).SetSerial(serial);
        return rec;
    }
    void ExpectStored(const std::string& file, const std::vector<TConnectionRecord>& expected) {
        const std::string bytes = readAll(file);
        ASSERT_EQ(bytes.size(), expected.size() * ConnectionRecordSize);
        for (std::size_t i = 0; i < expected.size(); ++i)
            for (std::size_t b = 0; b < ConnectionRecordSize; ++b)
                ASSERT_EQ(static_cast<std::uint8_t>(bytes[i * ConnectionRecordSize + b]), expected[i][b])
                    << "record " << i << ", byte " << b;
    }
    double Used(int period) {
        std::array<double, 12> b{}, u{};
        engine->GetBudgets(1, 2005, "anna", b, u);
        return u[static_cast<std::size_t>(period - 1)];
    }
    std::pair<std::int32_t, double> Summary(int period) {
        TPeriodCounts counts{};
        TPeriodSums sums{};
        engine->GetPeriodTotals(period, 2005, "anna", counts, sums);
        return {counts[static_cast<std::size_t>(period - 1)], sums[static_cast<std::size_t>(period - 1)]};
    }
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        std::ifstream in(data / "Connects.log", std::ios::binary);
        for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, l.size() - 1)); // drop the "\r"
        return lines;
    }
    bool CrashFileExists() const { return fs::exists(crashFile->Path()); }
    // After a tariff error in March: its message, no record, no budget, the tray inactive and
    // the crash-recovery file left for the caller, which may delete it.
    void ExpectNothingStoredAfterTariffError() {
        EXPECT_EQ(messages.shown.back().caption, "Fehler in Tarifstruktur");
        EXPECT_FALSE(fs::exists(data / "C032005.dat"));
        EXPECT_DOUBLE_EQ(Used(3), 0);
        EXPECT_EQ(mainShell.toolTip, "Kalmora (inaktiv)");
        EXPECT_TRUE(CrashFileExists());
        EXPECT_FALSE(keeper->Held());
    }

    MainWindowShell mainShell;
    fs::path program;
    std::unique_ptr<TestEngine> engine;
    std::unique_ptr<TProviderClass> providers;
    std::unique_ptr<CrashRecoveryFile> crashFile;
    std::unique_ptr<CrashFileKeeper> keeper;
    std::unique_ptr<TDiagnosticLogs> logs;
};

} // namespace kalmora::test
