// The built program meters a link and is killed in its middle. Beside its crash-recovery file the
// period file holds a connection of the same entry that began in the very second the killed one
// began, and ended in it: a short link before it, stored (here by the project's own writer, as
// the entry form stores one, so that the seconds fall where they must whatever the machine's
// speed). The file holds another connection all the same: the next start stores it, leaves no
// state file behind, and stores nothing twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "StartedProgram.h"
#include "engine/ConnectionRecord.h"
#include "engine/CrashFile.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

// The state of the one connection kept in the state folder's files, when there is exactly one.
std::optional<TCrashBuffer> OnlyState(const ProgramHome& home) {
    const std::vector<fs::path> files = home.CrashFiles();
    TCrashBuffer buffer;
    if (files.size() != 1 || !CrashRecoveryFile(files.front()).ReadCrashFile(buffer)) return std::nullopt;
    return buffer;
}

// A home whose start offers no kept connection: the next start stores it without a question.
class SameStartSecond : public StartedProgramTest {
protected:
    HomeSetup Setup() const override {
        HomeSetup setup;
        setup.requestOnCrashRecovery = false;
        return setup;
    }
};

TEST_F(SameStartSecond, AKilledLinkThatBeganInTheSecondAStoredOneBeganAndEndedIsStoredAtTheNextStart) {
    const auto records = [&] { return home.Records(home.Setup.user, TodayText()); };

    // The link, metered for a while (saved after its start), and the program killed.
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    std::optional<TCrashBuffer> state;
    ASSERT_TRUE(WaitFor(
        [&] {
            state = OnlyState(home);
            return state && ((state->TickSecond() - state->StartSecond()) % 86400 + 86400) % 86400 > 4;
        },
        60s))
        << "the link's state was not saved again\n"
        << output();
    run->Signal(SIGKILL);
    ASSERT_TRUE(run->WaitForExit(30s));
    buses.Deactivate(kActive);
    const std::optional<TCrashBuffer> left = OnlyState(home);
    ASSERT_TRUE(left) << "the killed run left no state";
    const TCrashBuffer killed = *left;
    ASSERT_TRUE(records().empty());

    // The short link before it, of the same entry, stored from that second to the next.
    ConnectionValues shortLink;
    shortLink.userName = killed.UserName();
    shortLink.date = killed.StartDate();
    shortLink.start = killed.StartSecond();
    shortLink.end = (killed.StartSecond() + 1) % 86400;
    shortLink.medium = killed.Medium();
    shortLink.zoneName = killed.ZoneName();
    shortLink.target = killed.Target();
    ASSERT_TRUE(home.StoreEntries({shortLink}));
    ASSERT_EQ(records().size(), 1u);

    // The next start stores the killed link: one record more, no state file left.
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    EXPECT_TRUE(WaitFor([&] { return records().size() == 2 && home.CrashFiles().empty(); }, 60s))
        << "the link killed in its middle is lost: " << records().size() << " records of 2, "
        << home.CrashFiles().size() << " state files left\n"
        << output();
    run->Signal(SIGTERM);
    ASSERT_TRUE(run->WaitForExit(60s)) << output();

    const auto all = records();
    EXPECT_EQ(all.size(), 2u) << "a connection stored twice, or the killed one lost";
    const auto killedRecord = std::find_if(all.begin(), all.end(), [&](const TConnectionRecord& r) {
        return Conn(r).Start() == killed.StartSecond() && Conn(r).End() == killed.TickSecond();
    });
    EXPECT_NE(killedRecord, all.end()) << "no record of the killed link up to its last second saved";
    EXPECT_TRUE(home.CrashFiles().empty());
}

} // namespace
} // namespace kalmora::test
