// The built program on a virtual X server (the ctest entry program_x11_held_hand_over): A's link
// has no entry, so its start waits in the new-connection wizard; "Kalmora.crash", which holds A, is
// put back at its name as a copy of itself (it has no reserved room then). A ends, B comes and is held behind A in a file of its
// own. The disk's thread stands from then on (the slow disk's shim). The wizard is answered: A is
// stored and B taken up, its state handed to "Kalmora.crash". Killed then, the next start finds B
// on disk and stores it: B's own file never says "stored" while nothing else holds B. Where the
// file put back is locked by another process, its room cannot be reserved again and its saves go
// to the standing disk: on disk it holds A as saved in the wizard, before A had an entry, which
// no record names. A's store mark is in that file before A's record is appended, so the next
// start does not store A a second time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "PreloadedShims.h"
#include "ProgramOnX11.h"
#include "ProgramRun.h"
#include "ProgramWindows.h"
#include "engine/ConnectionRecord.h"
#include "engine/CrashFile.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kHeldLink = kActive + 1;

class HeldHandOverOnX11 : public ProgramOnX11Test, public ::testing::WithParamInterface<bool> {
protected:
    // The states in the state folder as the kill left them, each with its file and whether it is
    // marked stored.
    std::string describeStates() const {
        std::ostringstream out;
        for (const auto& f : fs::directory_iterator(home.CrashFile().parent_path())) {
            TCrashBuffer b;
            if (f.path().extension() != ".crash" || !CrashRecoveryFile(f.path()).ReadCrashFile(b)) continue;
            out << f.path().filename().string() << ": from " << b.StartSecond() << " to " << b.TickSecond()
                << " of \"" << b.Target() << "\""
                << (storedMark(b) ? ", marked stored" : "") << "\n";
        }
        return out.str();
    }
    static bool storedMark(const TCrashBuffer& b) { return b.Mark && b.Mark->Is == StoreMark::State::Stored; }
    // Whether a file of the state folder holds the connection that began at `start`, not marked
    // stored: the next start offers it.
    bool onDisk(std::int32_t start) const {
        for (const auto& f : fs::directory_iterator(home.CrashFile().parent_path())) {
            TCrashBuffer b;
            if (f.path().extension() == ".crash" && CrashRecoveryFile(f.path()).ReadCrashFile(b) &&
                b.StartSecond() == start && !storedMark(b))
                return true;
        }
        return false;
    }

    ProgramHome home;
};

TEST_P(HeldHandOverOnX11, AHeldConnectionTakenUpWhileTheDiskStandsIsStoredByTheNextStart) {
    const bool lockedByAnother = GetParam();
    if (Stopped()) return;
    HomeSetup setup;
    setup.requestOnCrashRecovery = false; // an offer is stored without a question
    ASSERT_TRUE(home.Prepare(setup));
    const fs::path log = home.root / "flushes.log", stand = home.root / "stand";
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnASlowDisk(OnThisDisplay(), log, 0ms, {}, stand));
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();

    // A's link has no entry: its state on disk, its wizard open.
    buses.Activate(kActive, "Neuzugang", "pppoe", kNMActivated);
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 20s)) << "A's start saved no state\n" << output();
    ASSERT_TRUE(WaitFor([&] { return WindowTitled(x, run->Pid(), "Kalmora - Neue Verbindung") != 0; }, 20s))
        << "no wizard; shown:" << ShownTitles(x, run->Pid()) << "\n" << output();
    const std::int32_t startA = home.CrashBuffer()->StartSecond();

    // The disk's thread stands from here on. "Kalmora.crash" is put back at its name, a copy (locked
    // by this process before it is put back, where another holds it).
    std::ofstream(stand) << "steht\n";
    const fs::path crash = home.CrashFile(), copy = crash.parent_path() / "Kalmora.copy";
    fs::copy_file(crash, copy);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    struct Other {
        int fd = -1;
        ~Other() {
            if (fd >= 0) ::close(fd);
        }
    } other;
    if (lockedByAnother) {
        other.fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other.fd, 0);
        ASSERT_EQ(::flock(other.fd, LOCK_EX | LOCK_NB), 0);
    }
    fs::rename(copy, crash);

    // A ends while its wizard is open; B comes and is held in a file of its own.
    buses.Deactivate(kActive);
    const auto apart = Clock::now() + 1s;
    WaitFor([&] { return Clock::now() >= apart; }, 2s);
    buses.Activate(kHeldLink, "DSL", "pppoe", kNMActivated);
    std::optional<std::pair<fs::path, TCrashBuffer>> heldB;
    ASSERT_TRUE(WaitFor([&] { return (heldB = home.HeldState("DSL")).has_value(); }, 10s))
        << "B has no state of its own on disk\n" << output();
    const std::int32_t startB = heldB->second.StartSecond();

    // The wizard answered: A is stored, B taken up and metered, the disk's thread standing.
    ASSERT_EQ(AnswerTheWizard(x, run->Pid()), "") << output();
    ASSERT_TRUE(WaitFor([&] { return home.Records(home.Setup.user, TodayText()).size() == 1; }, 20s))
        << "A was not stored\n" << output();
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << "B was not taken up\n" << output();
    std::ifstream flushes(log);
    ASSERT_NE(std::string(std::istreambuf_iterator<char>(flushes), {}).find("stands "), std::string::npos)
        << "the disk's thread never stood";
    run->Signal(SIGKILL);
    ASSERT_TRUE(run->WaitForExit(30s));
    fs::remove(stand);
    if (other.fd >= 0) ::close(std::exchange(other.fd, -1));
    buses.Deactivate(kHeldLink);
    const std::string statesAtTheKill = describeStates();
    EXPECT_TRUE(onDisk(startB)) << "nothing on disk holds B:\n" << statesAtTheKill;

    // The next start stores B, and A is not stored twice.
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    EXPECT_TRUE(WaitFor([&] { return home.CrashFiles().empty() && !home.CrashBuffer(); }, 60s))
        << "a connection left was not taken up\n" << output();
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(30s)) << output();
    EXPECT_EQ(run->ExitCode(), 0) << output();
    int a = 0, b = 0;
    const auto records = home.Records(home.Setup.user, TodayText());
    for (const TConnectionRecord& r : records) {
        const auto c = Conn(r);
        if (c.Start() == startA) {
            ++a;
            EXPECT_EQ(c.Target(), "Neuzugang") << "A stored under another entry";
        }
        if (c.Start() == startB) {
            ++b;
            EXPECT_EQ(c.Target(), "DSL") << "B stored under another entry\n" << statesAtTheKill;
        }
    }
    EXPECT_EQ(a, 1) << "A\n" << statesAtTheKill;
    EXPECT_EQ(b, 1) << "B";
    EXPECT_EQ(records.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(CrashFile, HeldHandOverOnX11, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("PutBackAndLockedByAnother") : std::string("PutBack");
                         });

} // namespace
} // namespace kalmora::test
