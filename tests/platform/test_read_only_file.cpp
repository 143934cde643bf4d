// The tests' read-only file (tests/support/ReadOnlyFile.h): what it makes unwritable becomes
// writable and deletable again also when the test that held it is killed, so that no test leaves
// a file in the machine's temporary folder that nobody can delete.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/ReadOnlyFile.h"
#include "support/TempDirs.h"

namespace kalmora::test {
namespace {

// Polls `done` until it holds or `deadline` has passed.
template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(ReadOnlyFileDeathTest, AFileOfAKilledTestCanBeDeletedAfterwards) {
    TempDirs dirs;
    const std::filesystem::path file = dirs.root / "locked.dat";
    std::ofstream(file) << "stored";
    // Only the immutable flag outlives its process: with the mode alone (a user other than root,
    // a file system without the flag such as tmpfs) a killed test leaves nothing undeletable.
    if (!ReadOnlyFile(file).immutable())
        GTEST_SKIP() << "the immutable flag cannot be set on " << file
                     << " (not root, or its file system has no such flag): nothing to test";
    // The test holding it dies without its destructors, as at a sanitizer's report or a timeout.
    EXPECT_EXIT(
        {
            ReadOnlyFile locked(file);
            std::fputs(locked.immutable() && locked.holds() ? "unwritable\n" : "writable\n", stderr);
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "unwritable");
    EXPECT_TRUE(waitUntil(
        [&] {
            std::error_code ec;
            return std::filesystem::remove(file, ec) && !ec;
        },
        std::chrono::seconds(10)))
        << "the file of the killed test cannot be deleted";
}

} // namespace
} // namespace kalmora::test
