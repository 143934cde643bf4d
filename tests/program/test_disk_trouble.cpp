// The built program on a disk in trouble: a slow one whose every flush takes longer than an end
// waits for a store, a home whose data and state share a file system with 0 or 4 KiB left, a
// state folder full while an earlier connection's store may still be open, a provider file whose
// lock another program holds while the store books. A connection is stored there at the end of its
// link, at the day split of one that has lasted a day, behind a window of a command, or at the end
// of the program while it runs; the program is killed at that moment, 3.5 s later or the moment
// the store's record is on disk, or ended by SIGTERM or logind's shutdown. The next start with
// room stores what the run before kept: every connection once (both parts of a day split,
// whatever moment ended the run), its bookings (the provider's month costs and free time, the used
// budget, the CityPlus allowance its calls in the zone "City" use) what the records say, every
// failure told once with what becomes of the connection; the file a run kept ready for a next
// connection goes with a run that ends and is taken silently from one that was killed. (Run under
// a virtual X server by the ctest entries program_x11_disk_trouble_*; elsewhere skipped.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "MarkedColumn.h"
#include "PreloadedShims.h"
#include "ProgramOnX11.h"
#include "ProgramRun.h"
#include "engine/BookingJournal.h"
#include "engine/ConnectionRecord.h"
#include "engine/CrashFile.h"
#include "engine/ReservedFile.h"
#include "engine/SideFiles.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class Trouble {
    SlowDisk,        // every flush 8 s: longer than the end gives a store (half of logind's 5 s)
    FullHome,        // data and state on one file system, nothing left
    FullHome4KiB,    // the same with 4 KiB left
    FullStateFolder, // the state folder alone, full since an earlier connection ended on it
    ProvidersLocked, // another program holds the lock of "Provider.dat" from before the store on
};
enum class Store {
    TheEnd,     // the link ends
    DaySplit,   // the connection has lasted a day: its first part is stored, the rest goes on
    BehindABox, // the link ends while the user picker of "Verschieben..." is open
    ProgramEnd, // the program is ended while the link runs
};
enum class Finish {
    KillAtOnce, // SIGKILL right at that moment
    KillLater,  // SIGKILL 3.5 s after it
    Sigterm,    // SIGTERM
    Shutdown,   // logind's PrepareForShutdown(true)
    KillAtTheRecord, // SIGKILL the moment the store's (first) record is in its period file
};
struct Case {
    Trouble trouble;
    Store store;
    Finish finish;
};

const char* NameOf(Trouble t) {
    switch (t) {
    case Trouble::SlowDisk: return "SlowDisk";
    case Trouble::FullHome: return "FullHome";
    case Trouble::FullHome4KiB: return "FullHome4KiB";
    case Trouble::FullStateFolder: return "FullStateFolder";
    case Trouble::ProvidersLocked: return "ProvidersLocked";
    }
    return "";
}
const char* NameOf(Store s) {
    switch (s) {
    case Store::TheEnd: return "TheEnd";
    case Store::DaySplit: return "DaySplit";
    case Store::BehindABox: return "BehindABox";
    case Store::ProgramEnd: return "ProgramEnd";
    }
    return "";
}
const char* NameOf(Finish f) {
    switch (f) {
    case Finish::KillAtOnce: return "KillAtOnce";
    case Finish::KillLater: return "KillLater";
    case Finish::Sigterm: return "Sigterm";
    case Finish::Shutdown: return "Shutdown";
    case Finish::KillAtTheRecord: return "KillAtTheRecord";
    }
    return "";
}
std::string NameOf(const Case& c) {
    return std::string(NameOf(c.trouble)) + "_" + NameOf(c.store) + "_" + NameOf(c.finish);
}
void PrintTo(const Case& c, std::ostream* os) { *os << NameOf(c); }

// All 64 combinations of the first four values of the three factors would take too long a run: the
// table is a Latin square of 16 rows. The troubles are its rows, the stores its columns, and each
// way of ending comes once in every row and every column (row i, column j: finish (i + j) mod 4),
// so every pair of values of any two of the three factors is met in exactly one row. Beyond the
// square: the day split killed the moment its first part's record is on disk, while its bookings
// wait for the provider file's lock (the part after the split has begun nowhere but on disk).
std::vector<Case> TheTable() {
    const Trouble troubles[] = {Trouble::SlowDisk, Trouble::FullHome, Trouble::FullHome4KiB, Trouble::FullStateFolder};
    const Store stores[] = {Store::TheEnd, Store::DaySplit, Store::BehindABox, Store::ProgramEnd};
    const Finish finishes[] = {Finish::KillAtOnce, Finish::KillLater, Finish::Sigterm, Finish::Shutdown};
    std::vector<Case> table;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) table.push_back({troubles[i], stores[j], finishes[(i + j) % 4]});
    table.push_back({Trouble::ProvidersLocked, Store::DaySplit, Finish::KillAtTheRecord});
    return table;
}

// The local clock of a process with this zone: UTC until `at` (seconds since the epoch), then a
// day ahead (its summer time). A connection that runs over `at` has lasted a day by the clock it
// reads: the day split comes within seconds. The summer time lasts almost a week, so that none of
// its local times comes again while a test runs (its end puts the clock back a day: a local time
// met twice is read as the later one, as if the clock had been set a day ahead).
std::string ZoneJumpingADayAt(std::time_t at) {
    std::tm utc{};
    ::gmtime_r(&at, &utc);
    const int second = utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec;
    const auto time = [](int s) {
        char text[16];
        std::snprintf(text, sizeof text, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
        return std::string(text);
    };
    // Zero-based days of the year; the end is given in the summer time's own clock.
    return "KAL0KAS-24," + std::to_string(utc.tm_yday) + "/" + time(second) + "," + std::to_string(utc.tm_yday) + "/" +
           time(second + 160 * 3600);
}

class DiskTrouble : public ProgramOnX11Test, public ::testing::WithParamInterface<Case> {
protected:
    void TearDown() override {
        ProgramOnX11Test::TearDown();
        if (zoneSet_) {
            if (zoneBefore_) ::setenv("TZ", zoneBefore_->c_str(), 1);
            else ::unsetenv("TZ");
            ::tzset();
        }
    }
    // This process and the programs it starts read the local time of `zone`.
    void setZone(const std::string& zone) {
        if (!zoneSet_) {
            if (const char* before = std::getenv("TZ")) zoneBefore_ = before;
            zoneSet_ = true;
        }
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    static void holdUntil(Clock::time_point until) {
        WaitFor([&] { return Clock::now() >= until; },
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now() + 1s));
    }
    // The states of connections in the state folder: the running one's, those held, those set aside.
    std::vector<TCrashBuffer> states() const {
        std::vector<TCrashBuffer> out;
        for (const fs::path& f : home.CrashFiles()) {
            TCrashBuffer b;
            if (CrashRecoveryFile(f).ReadCrashFile(b)) out.push_back(b);
        }
        return out;
    }
    // The user's records in the periods of `dates`, each period once.
    std::vector<TConnectionRecord> records() const {
        std::vector<TConnectionRecord> out;
        std::set<fs::path> read;
        for (const std::string& date : dates_)
            if (read.insert(home.PeriodFile(date)).second)
                for (TConnectionRecord& r : home.Records(home.Setup.user, date)) out.push_back(std::move(r));
        return out;
    }
    // The states and records as they stand, for a failure message.
    std::string describe() const {
        std::ostringstream out;
        for (const TCrashBuffer& b : states())
            out << "state " << b.StartDate() << " from " << b.StartSecond() << " to " << b.TickSecond() << "\n";
        for (const TConnectionRecord& r : records())
            out << "record " << Conn(r).Date() << " from " << Conn(r).Start() << " to " << Conn(r).End() << "\n";
        return out.str();
    }
    // The files of runs in the state folder that hold no connection ("Kalmora.held.*": one kept
    // ready for a next connection).
    std::vector<fs::path> emptyHeldFiles() const {
        std::vector<fs::path> out;
        for (const auto& f : fs::directory_iterator(home.CrashFile().parent_path())) {
            TCrashBuffer b;
            if (f.path().filename().string().starts_with("Kalmora.held.") && f.path().extension() == ".crash" &&
                !CrashRecoveryFile(f.path()).ReadCrashFile(b))
                out.push_back(f.path());
        }
        return out;
    }
    // The files of runs in the state folder, and those a start set aside ("Kalmora.<n>.crash", also
    // as unreadable ones).
    std::vector<fs::path> leftOver() const {
        std::vector<fs::path> out;
        for (const auto& f : fs::directory_iterator(home.CrashFile().parent_path())) {
            const std::string name = f.path().filename().string();
            if (name.starts_with("Kalmora.held.") || (name != "Kalmora.crash" && name.find(".crash") != std::string::npos))
                out.push_back(f.path());
        }
        return out;
    }
    // The store's journal and the summaries note hold nothing, no state is left.
    bool nothingOpen() const {
        const fs::path stateFolder = home.CrashFile().parent_path();
        return home.CrashFiles().empty() && !ReadProtectingFile(BookingJournalPath(home.CrashFile())).has_value() &&
               !ReadProtectingFile(stateFolder / "Kalmora.summaries").has_value();
    }

    ProgramHome home;
    std::set<std::string> dates_;

private:
    bool zoneSet_ = false;
    std::optional<std::string> zoneBefore_;
};

TEST_P(DiskTrouble, EveryConnectionIsStoredOnceWithItsBookings) {
    if (Stopped()) return;
    const Case c = GetParam();
    std::optional<SmallFileSystem> small;
    if (c.trouble != Trouble::SlowDisk && c.trouble != Trouble::ProvidersLocked) {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs the superuser";
        small.emplace(home, c.trouble == Trouble::FullStateFolder);
        if (!small->Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    HomeSetup setup;
    setup.provider = "freenet.de_Standard"; // 2,51 ct a minute
    setup.budget = 50;
    setup.cityPlus = 7200; // two hours a month, 90 s a unit
    setup.requestOnCrashRecovery = false;
    std::size_t before = 0;
    if (c.store == Store::BehindABox) {
        ASSERT_TRUE(PrepareHomeWithAMarkedEntry(home, setup));
        before = 1;
    } else {
        ASSERT_TRUE(home.Prepare(setup));
    }
    dates_.insert(TodayText());
    // What the accounts of a period hold beyond what its records say before the program runs (the
    // entry stored by hand): the run's own bookings must leave it as it is.
    const auto beyondTheRecords = [&](const std::string& date) {
        const auto a = home.ProviderAccounts(home.Setup.user, date);
        return std::tuple{a.stored.providerCosts - a.records.providerCosts, a.stored.freeLeft - a.records.freeLeft,
                          a.stored.usedBudget - a.records.usedBudget, a.stored.cityPlusLeft - a.records.cityPlusLeft};
    };
    std::map<fs::path, std::tuple<double, std::int32_t, double, std::int32_t>> beyondBefore;
    beyondBefore[home.PeriodFile(TodayText())] = beyondTheRecords(TodayText());
    std::set<std::pair<std::string, std::int32_t>> byHand;
    for (const TConnectionRecord& r : records()) byHand.insert({Conn(r).Date(), Conn(r).Start()});

    const fs::path slow = home.root / "slow", flushes = home.root / "flushes.log";
    RunOptions options = OnThisDisplay();
    if (c.trouble == Trouble::SlowDisk) options = OnASlowDisk(options, flushes, 8s, slow);
    // At the day split, the day's jump comes some time after the start: time for an earlier
    // connection and for B to be on disk. A start that took longer than that is begun again with
    // a later jump.
    std::optional<Clock::time_point> jump;
    std::int32_t jumpSecond = -1;
    const auto margin = c.trouble == Trouble::FullStateFolder ? 30s : 8s;
    for (auto lead = margin + 30s;; lead *= 2) {
        if (c.store == Store::DaySplit) {
            const std::time_t at = std::time(nullptr) + lead.count();
            jump = Clock::now() + lead;
            jumpSecond = static_cast<std::int32_t>(at % 86400);
            setZone(ZoneJumpingADayAt(at));
        }
        run = std::make_unique<ProgramRun>(home, buses, QStringList{}, options);
        ASSERT_TRUE(run->Started());
        ASSERT_TRUE(run->WaitUntilReady()) << output();
        if (!jump || Clock::now() < *jump - margin) break;
        run->Signal(SIGKILL);
        ASSERT_TRUE(run->WaitForExit(30s));
        ASSERT_LT(lead, 10min) << "no start came before the day's jump";
    }
    xcb_window_t main = 0;
    std::optional<ColumnArea> cells;
    if (c.store == Store::BehindABox) {
        main = WaitForMainWindow();
        ASSERT_NE(main, 0u) << output();
        cells = MarkedColumnShown(x, main, 30s);
        ASSERT_TRUE(cells) << "the stored entry is not on the screen";
    }

    // The earlier connection A ends on the full state folder (its record appended in the data
    // folder's room); its store may still be open when B comes.
    std::optional<std::int32_t> startA;
    if (c.trouble == Trouble::FullStateFolder) {
        buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
        ASSERT_TRUE(run->WaitMetering(true, 20s)) << output();
        ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 10s)) << "A is not on disk\n" << output();
        startA = home.CrashBuffer()->StartSecond();
        ASSERT_TRUE(small->FillBut(0)) << "the file system could not be filled";
        holdUntil(Clock::now() + 2s);
        buses.Deactivate(kActive);
        ASSERT_TRUE(run->WaitMetering(false, 20s)) << output();
        EXPECT_TRUE(WaitFor([&] { return records().size() == before + 1; }, 20s))
            << "A's record was not appended at its end\n"
            << output();
    }

    // B, the connection stored in trouble.
    if (jump) {
        ASSERT_LT(Clock::now(), *jump - 8s) << "A took longer than the time to the day's jump";
        holdUntil(*jump - 6s);
    }
    const int linkB = kActive + 1;
    bool linkUp = true;
    buses.Activate(linkB, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << output();
    std::optional<TCrashBuffer> b;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const TCrashBuffer& s : states())
                if (!startA || s.StartSecond() != *startA) b = s;
            return b.has_value();
        },
        10s))
        << "B is not on disk\n"
        << output();
    const std::int32_t startB = b->StartSecond();
    const std::string dateB = b->StartDate();
    xcb_window_t picker = 0;
    if (c.store == Store::BehindABox) {
        picker = OpenThePicker(x, run->Pid(), main, *cells);
        ASSERT_NE(picker, 0u) << output();
    }
    // The other program's lock of the provider file, held until the run has ended.
    struct Lock {
        int fd = -1;
        void release() {
            if (fd >= 0) ::close(std::exchange(fd, -1));
        }
        ~Lock() { release(); }
    } providersLock;
    switch (c.trouble) {
    case Trouble::SlowDisk: std::ofstream{slow}; break;
    case Trouble::FullHome: ASSERT_TRUE(small->FillBut(0)) << "the file system could not be filled"; break;
    case Trouble::FullHome4KiB: ASSERT_TRUE(small->FillBut(4096)) << "the file system could not be filled"; break;
    case Trouble::FullStateFolder: break; // full since A
    case Trouble::ProvidersLocked:
        providersLock.fd = ::open((home.DataFolder() / sidefiles::ProvidersFile).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(providersLock.fd, 0);
        ASSERT_EQ(::flock(providersLock.fd, LOCK_EX | LOCK_NB), 0);
        break;
    }
    if (jump) {
        ASSERT_LT(Clock::now(), *jump) << "B came after the day's jump";
    } else {
        holdUntil(Clock::now() + 2s); // B lasts a moment
    }

    // The moment of the store.
    switch (c.store) {
    case Store::TheEnd:
    case Store::BehindABox:
        buses.Deactivate(linkB);
        linkUp = false;
        break;
    case Store::DaySplit:
        // The first tick after the jump writes the first part's end and the part after it before
        // the first part's store: the split is under way once that part is on disk (or through:
        // the first part stored).
        ASSERT_TRUE(WaitFor(
            [&] {
                const auto afterTheJump = [&](std::int32_t second) {
                    return second >= jumpSecond && second <= jumpSecond + 30;
                };
                for (const TCrashBuffer& s : states())
                    if (s.StartDate() != dateB && afterTheJump(s.StartSecond())) return true;
                for (const TConnectionRecord& r : records())
                    if (Conn(r).Date() == dateB && Conn(r).Start() == startB) return true;
                return false;
            },
            30s))
            << "no day split after " << jumpSecond << "\n"
            << describe() << output();
        break;
    case Store::ProgramEnd:
        if (c.finish == Finish::KillAtOnce || c.finish == Finish::KillLater) run->Signal(SIGTERM);
        break;
    }
    switch (c.finish) {
    case Finish::KillAtOnce: run->Signal(SIGKILL); break;
    case Finish::KillLater:
        holdUntil(Clock::now() + 3500ms);
        if (run->Running()) run->Signal(SIGKILL);
        break;
    case Finish::Sigterm: run->Signal(SIGTERM); break;
    case Finish::Shutdown: ASSERT_TRUE(buses.PrepareForShutdown(true)); break;
    case Finish::KillAtTheRecord:
        ASSERT_TRUE(WaitFor(
            [&] {
                for (const TConnectionRecord& r : records())
                    if (Conn(r).Date() == dateB && Conn(r).Start() == startB) return true;
                return false;
            },
            30s))
            << "B's record was not stored\n"
            << describe() << output();
        run->Signal(SIGKILL);
        break;
    }
    ASSERT_TRUE(run->WaitForExit(60s)) << "the program did not end\n" << output();
    const bool killed =
        c.finish == Finish::KillAtOnce || c.finish == Finish::KillLater || c.finish == Finish::KillAtTheRecord;
    // A run that ended let the file it kept ready for a next connection go (on a disk that answers
    // within the end's bound); one that was killed leaves it to the next start.
    if (!killed && c.trouble != Trouble::SlowDisk) {
        EXPECT_EQ(emptyHeldFiles(), std::vector<fs::path>{}) << "left by a run that ended";
    }
    const std::vector<fs::path> spares = emptyHeldFiles();
    providersLock.release();
    if (c.finish == Finish::Sigterm || c.finish == Finish::Shutdown) {
        EXPECT_TRUE(run->ExitedNormally()) << output();
    }
    if (linkUp) buses.Deactivate(linkB);
    if (jump) dates_.insert(TodayText());
    // A failure is told once: why, and what becomes of the connection, in one message (those
    // nobody answered are told on standard error at the end).
    {
        const std::string said = output();
        std::map<std::string, int> lines;
        std::istringstream out(said);
        for (std::string line; std::getline(out, line);) {
            if (!line.starts_with("Kalmora: ")) continue;
            ++lines[line];
            if (line.find("konnte nicht gespeichert werden") != std::string::npos) {
                EXPECT_NE(line.find("Programmstart"), std::string::npos) << "told without what becomes of it: " << line;
            }
        }
        for (const auto& [line, times] : lines) EXPECT_EQ(times, 1) << "told more than once: " << line;
    }

    // The next start, with room on a fast disk.
    if (small) small->Empty();
    fs::remove(slow);
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    EXPECT_TRUE(WaitFor([&] { return nothingOpen(); }, 60s))
        << "what the run before kept was not stored: " << records().size() << " records, " << home.CrashFiles().size()
        << " states\n"
        << output();
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(30s)) << output();
    EXPECT_EQ(run->ExitCode(), 0) << output();
    // The empty files a run left (one kept ready for a next connection) were taken without a word:
    // nothing offered as unreadable, nothing set aside, no file of a run left.
    EXPECT_EQ(leftOver(), std::vector<fs::path>{}) << spares.size() << " empty files of the run before";
    EXPECT_EQ(output().find("kann nicht angeboten werden"), std::string::npos) << output();

    // Every connection once: A, B (at a day split its first part and the part after it, whatever
    // moment ended the run: that part is on disk before the first part's store writes anything).
    const auto stored = records();
    std::map<std::pair<std::string, std::int32_t>, int> starts;
    for (const TConnectionRecord& r : stored) ++starts[{Conn(r).Date(), Conn(r).Start()}];
    for (const auto& [start, times] : starts)
        EXPECT_EQ(times, 1) << "stored " << times << " times: the connection of " << start.first << " from "
                            << start.second;
    if (startA) {
        EXPECT_EQ((starts[{dateB, *startA}]), 1) << "A";
    }
    EXPECT_EQ((starts[{dateB, startB}]), 1) << "B";
    std::size_t partsOfB = 1;
    if (c.store == Store::DaySplit) {
        partsOfB = 2;
        const auto second = std::find_if(stored.begin(), stored.end(), [&](const TConnectionRecord& r) {
            return Conn(r).Date() != dateB;
        });
        EXPECT_TRUE(second != stored.end()) << "the part after the split is lost\n" << describe();
        const auto first = std::find_if(stored.begin(), stored.end(), [&](const TConnectionRecord& r) {
            return Conn(r).Date() == dateB && Conn(r).Start() == startB;
        });
        if (second != stored.end() && first != stored.end()) {
            EXPECT_EQ(Conn(*second).Start(), Conn(*first).End()) << "the part after the split begins where B's first ends";
        }
    }
    EXPECT_EQ(stored.size(), before + (startA ? 1 : 0) + partsOfB);
    // The run's connections are calls of the zone "City" that the allowance pays (one killed
    // before its state was saved past its start lasts no time, as that state says, and uses none).
    for (const TConnectionRecord& r : stored) {
        const ConstConnView v = Conn(r);
        if (byHand.contains({v.Date(), v.Start()})) continue;
        EXPECT_TRUE(v.HasFlag(cfCityPlus)) << "priced without the allowance: the connection of " << v.Date() << " from "
                                           << v.Start();
        if (v.End() != v.Start()) {
            EXPECT_GT(v.CityPlusUnits(), 0) << "not paid by the allowance: the connection of " << v.Date() << " from "
                                            << v.Start() << " to " << v.End();
        }
    }

    // The bookings of every period are what its records say.
    std::set<fs::path> periods;
    for (const std::string& date : dates_) {
        const fs::path period = home.PeriodFile(date);
        if (!periods.insert(period).second) continue;
        const auto [costs, freeTime, budget, cityPlus] = beyondTheRecords(date);
        const auto [costsBefore, freeTimeBefore, budgetBefore, cityPlusBefore] = beyondBefore[period];
        EXPECT_NEAR(costs, costsBefore, 1e-9) << "the month costs of " << date;
        EXPECT_EQ(freeTime, freeTimeBefore) << "the provider's free time of " << date;
        EXPECT_NEAR(budget, budgetBefore, 1e-9) << "the used budget of " << date;
        EXPECT_EQ(cityPlus, cityPlusBefore) << "the CityPlus balance of " << date;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DiskTrouble, ::testing::ValuesIn(TheTable()),
                         [](const ::testing::TestParamInfo<Case>& info) { return NameOf(info.param); });

} // namespace
} // namespace kalmora::test
