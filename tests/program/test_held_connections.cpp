// The built program with the zone "City" in the menu and no lead time in the settings, and a
// dial-up connection "Kabel" whose defaults entry names the zone "Deutschland" and a lead time of
// its own. A's link has no entry: its start waits in the new-connection wizard, and its link ends
// meanwhile; B's link ("Kabel") comes and goes and is held behind it. B's state is saved from the
// moment it is seen as B's own entry gives it, not as the menu has it for A: killed then, the
// next start stores B in its own zone and with its own lead time; stored by the end of the
// program, a held file of B that outlived its record (a kill or a power cut before its removal
// reached the disk) is found stored at the next start and never stored a second time.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "engine/ConnectionRecord.h"
#include "engine/CrashFile.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kOwnLead = 20; // B's own lead time, in seconds
constexpr int kLinkB = kActive + 1;

// How B's held state comes to the next start.
enum class HeldEnd {
    Killed,             // the program is killed while B is held
    FileOutlivesRecord, // the end of the program stores B, and B's held file stays behind its record
};

class HeldBehindAStart : public ::testing::TestWithParam<HeldEnd> {
protected:
    void SetUp() override {
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
    }
    std::string output() { return run ? run->Output().toStdString() : std::string(); }
    std::vector<TConnectionRecord> records() const { return home.Records(home.Setup.user, TodayText()); }
    // B's held state, once its file holds it.
    std::optional<std::pair<fs::path, TCrashBuffer>> heldB() const { return home.HeldState("Kabel"); }
    // The program started again; once it has taken up what it found, ended.
    void startAgainAndEnd() {
        run = std::make_unique<ProgramRun>(home, buses);
        ASSERT_TRUE(run->Started());
        ASSERT_TRUE(run->WaitUntilReady()) << output();
        ASSERT_TRUE(WaitFor([&] { return home.CrashFiles().empty() && !home.CrashBuffer(); }, 60s))
            << "a connection left was not taken up\n"
            << output();
        ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
        ASSERT_TRUE(run->WaitForExit(30s)) << output();
    }
    static void holdFor(std::chrono::milliseconds span) {
        const auto until = Clock::now() + span;
        WaitFor([&] { return Clock::now() >= until; }, span + 1s);
    }

    ProgramBuses& buses = ProgramBuses::Shared();
    ProgramHome home;
    std::unique_ptr<ProgramRun> run;
};

TEST_P(HeldBehindAStart, TheHeldConnectionIsStoredOnceWithItsOwnEntry) {
    HomeSetup setup;
    setup.requestOnCrashRecovery = false; // an offer is accepted without a question
    setup.moreConnections = {{"Kabel", "Deutschland", kOwnLead}};
    ASSERT_TRUE(home.Prepare(setup));
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();

    // A's link has no entry: its start saves its state, then opens the new-connection wizard.
    buses.Activate(kActive, "Neuzugang", "pppoe", kNMActivated);
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 20s))
        << "A's start saved no state\n"
        << output();
    buses.Deactivate(kActive);
    holdFor(1s);

    // B while A's start waits in the wizard: held, its state on disk at once.
    const std::int32_t beforeB = SecondOfDayNow();
    buses.Activate(kLinkB, "Kabel", "pppoe", kNMActivated);
    ASSERT_TRUE(WaitFor([&] { return heldB().has_value(); }, 10s))
        << "B has no state of its own on disk\n"
        << output();
    const std::int32_t heldAt = SecondOfDayNow();
    holdFor(2s);
    const std::int32_t endB = SecondOfDayNow();
    buses.Deactivate(kLinkB);
    // B's end in its file.
    ASSERT_TRUE(WaitFor([&] { return heldB() && heldB()->second.TickSecond() >= endB; }, 10s))
        << "B's end is not in its file\n"
        << output();
    const std::int32_t endSeen = SecondOfDayNow();
    ASSERT_TRUE(records().empty()) << "A was stored with its wizard open";
    const auto [heldFile, heldState] = *heldB();
    std::string heldBytes;
    {
        std::ifstream in(heldFile, std::ios::binary);
        heldBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    if (GetParam() == HeldEnd::Killed) {
        run->Signal(SIGKILL);
        ASSERT_TRUE(run->WaitForExit(30s));
        startAgainAndEnd();
    } else {
        // The end of the program stores A, then B, and lets B's files go.
        run->Signal(SIGTERM);
        ASSERT_TRUE(run->WaitForExit(30s)) << output();
        ASSERT_EQ(records().size(), 2u) << "A and B were not stored\n" << output();
        ASSERT_TRUE(home.HeldStates().empty()) << "B's held file stays";
        // B's held file as it was before its record: it outlived the record.
        {
            std::ofstream out(heldFile, std::ios::binary);
            out << heldBytes;
        }
        fs::permissions(heldFile, fs::perms::owner_read | fs::perms::owner_write);
        startAgainAndEnd();
    }

    const auto stored = records();
    ASSERT_EQ(stored.size(), 2u) << "A and B, each stored once\n" << output();
    const auto a = Conn(stored[0]), b = Conn(stored[1]);
    ASSERT_NE(a.ZoneName(), "Deutschland") << "the menu has the zone B's entry names";
    EXPECT_EQ(b.Target(), "Kabel");
    EXPECT_EQ(b.ZoneName(), "Deutschland") << "B is stored in the zone the menu had for A";
    EXPECT_EQ(b.LeadTime(), kOwnLead);
    // From the second its link was seen, less its own lead time.
    EXPECT_THAT(b.Start(), Between(beforeB - kOwnLead, heldAt - kOwnLead));
    EXPECT_EQ(heldState.StartSecond(), b.Start()) << "B's held state starts elsewhere than its record";
    EXPECT_THAT(b.End(), EndBetween(endB, endSeen));
}

INSTANTIATE_TEST_SUITE_P(Ends, HeldBehindAStart, ::testing::Values(HeldEnd::Killed, HeldEnd::FileOutlivesRecord),
                         [](const auto& info) {
                             return info.param == HeldEnd::Killed ? "Killed" : "FileOutlivesRecord";
                         });

} // namespace
} // namespace kalmora::test
