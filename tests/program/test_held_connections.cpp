// The built program on a slow disk (every flush 4.5 s longer) with two dial-up connections whose
// defaults entries differ: "DSL" in the zone the settings use ("City"), with the user's provider
// and the settings' lead time (none), and "Kabel" in the zone "Deutschland", without a provider
// and with a lead time of its own. A's link ("DSL") ends and its store waits for the disk; B's link ("Kabel")
// comes and goes meanwhile and is held behind it. B's state is saved from the moment it is seen
// as B's own entry gives it, not as the menu has it for A: killed then, the next start stores B
// in its own zone, without A's provider and with its own lead time; stored by the program, a
// held file of B that outlived its record (a kill or a power cut before its removal reached the
// disk) is found stored at the next start and never stored a second time.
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

#include "PreloadedShims.h"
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
    FileOutlivesRecord, // the program stores B, and B's held file stays behind its record
};

class HeldBehindAStore : public ::testing::TestWithParam<HeldEnd> {
protected:
    void SetUp() override {
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
    }
    std::string output() { return run ? run->Output().toStdString() : std::string(); }
    std::vector<TConnectionRecord> records() const { return home.Records(home.Setup.user, TodayText()); }
    // The held connections' files in the state folder with the state each holds.
    std::vector<std::pair<fs::path, TCrashBuffer>> heldStates() const {
        std::vector<std::pair<fs::path, TCrashBuffer>> out;
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(home.CrashFile().parent_path(), ec)) {
            TCrashBuffer buffer;
            if (f.path().filename().string().starts_with("Kalmora.held.") &&
                CrashRecoveryFile(f.path()).ReadCrashFile(buffer))
                out.emplace_back(f.path(), buffer);
        }
        return out;
    }
    // B's held state, once its file holds it.
    std::optional<std::pair<fs::path, TCrashBuffer>> heldB() const {
        for (const auto& held : heldStates())
            if (held.second.Target() == "Kabel") return held;
        return std::nullopt;
    }
    // The program started on a disk with speed; once it has taken up what it found, ended.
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

// Off for now: the store's journal is written in its reserved room at once, so A's store no
// longer waits for the slow disk and B is metered as the next connection instead of held; with a
// full home in place of the slow disk B had no held state within 5 s either. The row needs
// another way to keep A's store open without a window.
TEST_P(HeldBehindAStore, DISABLED_TheHeldConnectionIsStoredOnceWithItsOwnEntry) {
    HomeSetup setup;
    setup.requestOnCrashRecovery = false; // an offer is accepted without a question
    setup.provider = "T-Online_surftime_30_(umgerechnet)";
    setup.moreConnections = {{"Kabel", "Deutschland", kOwnLead}};
    ASSERT_TRUE(home.Prepare(setup));
    // The disk is slow from A's end until B's end is in its file.
    const fs::path log = home.root / "flushes.log", slow = home.root / "slow";
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnASlowDisk({}, log, 4500ms, slow));
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();

    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << output();
    holdFor(3s);
    std::ofstream(slow) << "langsam\n";
    buses.Deactivate(kActive);
    ASSERT_TRUE(run->WaitMetering(false, 20s)) << output();

    // B while A's store waits for the disk: held, its state on disk at once.
    const std::int32_t beforeB = SecondOfDayNow();
    buses.Activate(kLinkB, "Kabel", "pppoe", kNMActivated);
    ASSERT_TRUE(WaitFor([&] { return heldB().has_value(); }, 5s))
        << "B has no state of its own on disk\n"
        << output();
    const std::int32_t heldAt = SecondOfDayNow();
    ASSERT_TRUE(records().empty()) << "A was stored before B came: no slow disk";
    holdFor(2s);
    const std::int32_t endB = SecondOfDayNow();
    buses.Deactivate(kLinkB);
    // B's end in its file.
    ASSERT_TRUE(WaitFor([&] { return heldB() && heldB()->second.TickSecond() >= endB; }, 5s))
        << "B's end is not in its file\n"
        << output();
    const std::int32_t endSeen = SecondOfDayNow();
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
        // The program stores A, then B, and lets B's files go (the disk is fast again).
        fs::remove(slow);
        ASSERT_TRUE(WaitFor([&] { return records().size() == 2 && heldStates().empty() && !home.CrashBuffer(); },
                            60s))
            << "A and B were not stored\n"
            << output();
        ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
        ASSERT_TRUE(run->WaitForExit(60s)) << output();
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
    ASSERT_NE(a.ZoneName(), "Deutschland") << "A's entry names the zone B's does";
    EXPECT_FALSE(a.ProviderName().empty()) << "A is stored without its provider";
    EXPECT_EQ(b.Target(), "Kabel");
    EXPECT_EQ(b.ZoneName(), "Deutschland") << "B is stored in A's zone";
    EXPECT_TRUE(b.ProviderName().empty()) << "B is stored with A's provider " << b.ProviderName();
    EXPECT_EQ(b.LeadTime(), kOwnLead);
    // From the second its link was seen, less its own lead time.
    EXPECT_THAT(b.Start(), Between(beforeB - kOwnLead, heldAt - kOwnLead));
    EXPECT_EQ(heldState.StartSecond(), b.Start()) << "B's held state starts elsewhere than its record";
    EXPECT_THAT(b.End(), EndBetween(endB, endSeen));
}

INSTANTIATE_TEST_SUITE_P(Ends, HeldBehindAStore, ::testing::Values(HeldEnd::Killed, HeldEnd::FileOutlivesRecord),
                         [](const auto& info) {
                             return info.param == HeldEnd::Killed ? "Killed" : "FileOutlivesRecord";
                         });

} // namespace
} // namespace kalmora::test
