// The built program on a virtual X server (the ctest entry program_x11_failed_replacement): a
// connection is stored with its bookings (the provider's free time, the used budget, the CityPlus
// allowance), but the replacement of "Provider.dat" fails on the disk's thread: another program
// removes its temporary while the disk's thread stands at its flush (the slow disk's shim). The
// user is told, and deletes the entry by hand. The deletion gives back only what the entry booked,
// and neither this run nor the next start sets an account back to what the failed store would have
// left: with no record left, no budget is used, the free time and the allowance are whole.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "MarkedColumn.h"
#include "PreloadedShims.h"
#include "ProgramOnX11.h"
#include "ProgramRun.h"
#include "ProgramWindows.h"
#include "engine/BookingJournal.h"
#include "engine/ConnectionRecord.h"
#include "engine/ReservedFile.h"
#include "settings/TIniEntries.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The connection's charge is booked on the budget, or paid by the CityPlus allowance (its calls in
// the zone "City"): the provider's free time is used either way.
class FailedReplacementOnX11 : public ProgramOnX11Test, public ::testing::WithParamInterface<bool> {
protected:
    // The lines of the slow disk's log that begin with `kind` ("stands ", "goes ").
    int linesOf(const std::string& kind) const {
        int n = 0;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) n += line.starts_with(kind);
        return n;
    }
    // The path of the file the disk's thread stands at, once it stands.
    std::string standingAt() const {
        std::string at;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("stands ")) at = line.substr(7);
        return at;
    }
    int live() const {
        int n = 0;
        for (const auto& r : home.Records(home.Setup.user, TodayText())) n += Conn(r).IsLive() ? 1 : 0;
        return n;
    }
    // Neither the store's journal nor the deletion's note holds anything.
    bool nothingOpen() const {
        return !ReadProtectingFile(BookingJournalPath(home.CrashFile())).has_value() &&
               !ReadProtectingFile(home.state / "kalmora" / "Kalmora.summaries").has_value();
    }
    // Answers each box "Fehler beim Speichern" that is shown; how many were.
    int answerFailures() {
        int answered = 0;
        while (const xcb_window_t box = WindowTitled(x, run->Pid(), "Fehler beim Speichern")) {
            const std::string answer = AnswerBox(x, run->Pid(), box);
            EXPECT_EQ(answer, "");
            if (!answer.empty()) break;
            ++answered;
        }
        return answered;
    }
    // The accounts of today's period as the files hold them against what the records say.
    void expectAccountsOfTheRecords(const std::string& when) {
        const auto a = home.ProviderAccounts(home.Setup.user, TodayText());
        EXPECT_EQ(a.records.count, 0) << when;
        EXPECT_EQ(a.stored.freeLeft, a.records.freeLeft) << "the provider's free time " << when;
        EXPECT_EQ(a.stored.freeLeft, granted) << "the provider's free time " << when;
        EXPECT_NEAR(a.stored.usedBudget, a.records.usedBudget, 1e-9) << "the used budget " << when;
        EXPECT_NEAR(a.stored.usedBudget, 0, 1e-9) << "the used budget " << when;
        EXPECT_EQ(a.stored.cityPlusLeft, a.records.cityPlusLeft) << "the CityPlus balance " << when;
        EXPECT_NEAR(a.stored.providerCosts, a.records.providerCosts, 1e-9) << "the month costs " << when;
    }

    ProgramHome home;
    fs::path log, stand;
    std::int32_t granted = 0;
};

TEST_P(FailedReplacementOnX11, ADeletedEntryLeavesTheAccountsAsItsRecordsSayInThisRunAndTheNext) {
    if (Stopped()) return;
    HomeSetup setup;
    setup.provider = "T-Online_surftime_30_(umgerechnet)"; // with free time
    setup.budget = 50;
    const bool cityPlus = GetParam();
    if (cityPlus) setup.cityPlus = 7200; // two hours a month
    setup.requestOnCrashRecovery = false;
    ASSERT_TRUE(home.Prepare(setup));
    {
        TIniEntries ini;
        ASSERT_TRUE(home.LoadSettings(ini));
        ASSERT_TRUE(MarkTheChargeColumn(ini)) << "the layout shows no charge column";
        ASSERT_TRUE(home.SaveSettings(ini));
    }
    granted = home.ProviderAccounts(home.Setup.user, TodayText()).stored.freeLeft;
    ASSERT_GT(granted, 0) << "the provider grants no free time";

    log = home.root / "flushes.log";
    stand = home.root / "stand";
    run = std::make_unique<ProgramRun>(home, buses, QStringList{},
                                       StandingOnlyAt(OnASlowDisk(OnThisDisplay(), log, 0ms, {}, stand), "/.Provider.dat."));
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    const xcb_window_t mainWindow = WaitForMainWindow();
    ASSERT_NE(mainWindow, 0u) << output();

    // A connection of a few seconds, stored at its end; the disk's thread stands at the flush of
    // the new "Provider.dat", whose temporary another program removes meanwhile.
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << output();
    const auto link = Clock::now() + 3s;
    WaitFor([&] { return Clock::now() >= link; }, 4s);
    std::ofstream(stand) << "steht\n";
    buses.Deactivate(kActive);
    ASSERT_TRUE(WaitFor([&] { return linesOf("stands ") > 0; }, 30s))
        << "the disk's thread never came to the new Provider.dat\n" << output();
    const fs::path temporary = standingAt();
    ASSERT_TRUE(temporary.filename().string().starts_with(".Provider.dat.")) << temporary;
    ASSERT_TRUE(fs::remove(temporary)) << temporary;
    fs::remove(stand);
    ASSERT_TRUE(WaitFor([&] { return linesOf("goes ") > 0; }, 30s)) << output();
    ASSERT_EQ(live(), 1) << "the connection was not stored\n" << output();
    {
        const auto stored = home.ProviderAccounts(home.Setup.user, TodayText());
        ASSERT_LT(stored.records.freeLeft, granted) << "the connection used no free time";
        if (cityPlus) {
            ASSERT_LT(stored.records.cityPlusLeft, setup.cityPlus) << "the connection used no CityPlus allowance";
        } else {
            ASSERT_GT(stored.records.usedBudget, 0) << "the connection used no budget";
        }
    }

    // Told, and answered.
    int told = 0;
    ASSERT_TRUE(WaitFor([&] { return (told += answerFailures()) > 0; }, 30s))
        << "the failed replacement was not told; shown:" << ShownTitles(x, run->Pid()) << "\n" << output();

    // The entry deleted by hand: its charge cell marks it, the Delete key asks, "j" answers.
    const std::optional<ColumnArea> cells = MarkedColumnShown(x, mainWindow, 30s);
    ASSERT_TRUE(cells) << "the stored connection is not on the screen";
    const xcb_window_t question = AskToDeleteTheMarkedEntry(x, run->Pid(), mainWindow, *cells);
    ASSERT_NE(question, 0u);
    ASSERT_EQ(AnswerBox(x, run->Pid(), question, 'j'), "");
    // Deleted, and whatever the store left open completed (the housekeeping retries it).
    EXPECT_TRUE(WaitFor(
        [&] {
            told += answerFailures();
            return live() == 0 && nothingOpen();
        },
        30s))
        << "the deletion or the store was not completed; shown:" << ShownTitles(x, run->Pid()) << "\n" << output();
    EXPECT_EQ(live(), 0) << "the entry was not deleted";
    expectAccountsOfTheRecords("after the deletion");
    told += answerFailures();
    EXPECT_EQ(told, 1) << "the failure was not told once";
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(30s)) << output();
    EXPECT_EQ(run->ExitCode(), 0) << output();

    // The next start sets nothing back.
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    EXPECT_TRUE(WaitFor([&] { return nothingOpen(); }, 30s)) << "a journal or note stays\n" << output();
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(30s)) << output();
    EXPECT_EQ(run->ExitCode(), 0) << output();
    expectAccountsOfTheRecords("after the next start");
}

INSTANTIATE_TEST_SUITE_P(Bookings, FailedReplacementOnX11, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("CityPlus") : std::string("Budget");
                         });

} // namespace
} // namespace kalmora::test
