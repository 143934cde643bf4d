// A file two programs change: each change is made to what the file holds under its lock, and
// the lock stays held until the last change this program staged is in place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Paths.h"
#include "platform/SharedFile.h"

namespace kalmora::paths {
namespace {

namespace fs = std::filesystem;

class SharedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kalmora-shared-file-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all);
        file = dir / "Provider.dat";
        std::ofstream(file) << "0";
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string contents() const {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Whether another program could take the file's lock now (it opens the file by its name).
    bool otherCouldLock() const {
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return locked;
    }
    static FileChange append(char c) {
        return [c](const std::optional<std::string>& now) { return std::optional<std::string>(now.value_or("") + c); };
    }

    fs::path dir, file;
};

TEST_F(SharedFileTest, ChangesStagedOneAfterTheOtherBuildOnEachOtherAndHoldTheLockUntilTheLastIsInPlace) {
    // The first is handed to the disk and not finished yet; the next one is made to what it holds.
    auto first = stageSharedChange(file, append('a'));
    ASSERT_TRUE(first);
    EXPECT_FALSE(otherCouldLock());
    auto second = stageSharedChange(file, append('b'));
    ASSERT_TRUE(second);
    // One done at once in between takes the file's name while the others are still to come.
    ASSERT_TRUE(changeSharedFile(file, append('c')));
    EXPECT_EQ(contents(), "0abc");
    EXPECT_FALSE(otherCouldLock()) << "the file in place is locked until the last change is finished";

    ASSERT_TRUE(finishSharedChange(*first));
    EXPECT_FALSE(otherCouldLock());
    ASSERT_TRUE(finishSharedChange(*second));
    EXPECT_EQ(contents(), "0abc");
    EXPECT_TRUE(otherCouldLock()) << "the lock goes with the last change";

    // Nothing pending: the next change reads the file again (another program changed it).
    std::ofstream(file) << "X";
    ASSERT_TRUE(changeSharedFile(file, append('d')));
    EXPECT_EQ(contents(), "Xd");
}

TEST_F(SharedFileTest, AChangeThatCannotBeMadeLeavesTheFileAndNoLock) {
    struct Row {
        const char* what;
        int cause;
        std::function<std::optional<StagedSharedChange>()> stage;
    };
    const int other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    const Row rows[] = {
        {"the temporary cannot be written (a full disk)", ENOSPC,
         [&] {
             return stageSharedChange(file, append('a'), [](int, std::string_view) {
                 errno = ENOSPC;
                 return false;
             });
         }},
        {"the change refuses", EINVAL,
         [&] { return stageSharedChange(file, [](const std::optional<std::string>&) { return std::optional<std::string>(); }); }},
        {"another program holds the lock past the bound", EAGAIN,
         [&] {
             EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
             auto staged = stageSharedChange(file, append('a'), {}, std::chrono::milliseconds(20));
             const int cause = errno;
             ::flock(other, LOCK_UN);
             errno = cause;
             return staged;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        errno = 0;
        EXPECT_FALSE(row.stage());
        EXPECT_EQ(errno, row.cause);
        EXPECT_EQ(contents(), "0");
        EXPECT_TRUE(otherCouldLock());
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary left";
    }
    ::close(other);
    // A failed change in a chain leaves the one before it to be finished.
    auto first = stageSharedChange(file, append('a'));
    ASSERT_TRUE(first);
    EXPECT_FALSE(stageSharedChange(file, [](const std::optional<std::string>&) { return std::optional<std::string>(); }));
    EXPECT_FALSE(otherCouldLock());
    ASSERT_TRUE(finishSharedChange(*first));
    EXPECT_EQ(contents(), "0a");
    EXPECT_TRUE(otherCouldLock());
}

} // namespace
} // namespace kalmora::paths
