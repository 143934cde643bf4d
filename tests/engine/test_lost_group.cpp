// A data folder shared with a reader group (0750) that the user who writes it is not in: a file
// rewritten there cannot keep the group it had. It is written all the same (nothing is lost), and
// the user is told once that the group's members can no longer read it.

#include "test_fileio_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include "engine/SideFiles.h"
#include "support/FileModes.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

// A group the writing user is not in (it need not have a name).
constexpr gid_t kReaders = 4242;

// This process as kOtherUser (real and effective, every thread) for the life of the object; the
// superuser again afterwards.
class AsTheOtherUser {
public:
    AsTheOtherUser() { ok_ = ::setresuid(kOtherUser, kOtherUser, 0) == 0; }
    ~AsTheOtherUser() {
        if (ok_ && ::setresuid(0, 0, 0) != 0) std::abort();
    }
    AsTheOtherUser(const AsTheOtherUser&) = delete;
    AsTheOtherUser& operator=(const AsTheOtherUser&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

gid_t groupOf(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
}

TEST_F(FileIOTest, AFileThatCannotKeepItsReaderGroupIsWrittenAndToldOnce) {
    if (!CanGiveAway()) GTEST_SKIP() << "a folder of another user and group needs the superuser";
    TUserProviderList list;
    ASSERT_TRUE(sidefiles::SaveUserProviders(data, list, nullptr));
    const fs::path providers = data / "Provider.dat";
    ASSERT_TRUE(fs::exists(providers));
    // The folder and its file the writer's, shared with the readers' group; the folders above let
    // the writer through.
    ::chmod(dirs.root.c_str(), 0711);
    ::chmod(dirs.data.c_str(), 0711);
    ASSERT_EQ(::chown(data.c_str(), kOtherUser, kReaders), 0);
    ASSERT_EQ(::chmod(data.c_str(), 0750), 0);
    ASSERT_EQ(::chown(providers.c_str(), kOtherUser, kReaders), 0);
    ASSERT_EQ(::chmod(providers.c_str(), 0640), 0);
    const auto before = paths::readFile(providers);

    TUserProviderList one;
    one.push_back(std::make_unique<TUserProviderEntry>());
    one.back()->UserName = "Anna";
    one.back()->ProviderName = "Provider A";
    {
        const AsTheOtherUser writer;
        ASSERT_TRUE(writer.ok());
        EXPECT_TRUE(io->SaveUserProviders(one)) << "the file was not written";
    }
    EXPECT_NE(paths::readFile(providers), before) << "the file was not written";
    EXPECT_NE(groupOf(providers), kReaders) << "the group was kept: nothing to tell";
    messages.expect("gehört nicht mehr der Gruppe „4242“");
    io->TellDiskFailure();
    ASSERT_TRUE(messages.done()) << "the lost group was not told";
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find(providers.string()), std::string::npos) << messages.shown[0].text;
    EXPECT_NE(messages.shown[0].text.find("gehört nicht zu dieser Gruppe"), std::string::npos) << messages.shown[0].text;
    EXPECT_NE(messages.shown[0].text.find("können die Datei nicht mehr lesen"), std::string::npos)
        << messages.shown[0].text;

    // The group given back by hand and lost again at the next write: not told again.
    ASSERT_EQ(::chown(providers.c_str(), kOtherUser, kReaders), 0);
    {
        const AsTheOtherUser writer;
        ASSERT_TRUE(writer.ok());
        EXPECT_TRUE(io->SaveUserProviders(list));
    }
    EXPECT_NE(groupOf(providers), kReaders);
    io->TellDiskFailure();
    EXPECT_EQ(messages.shown.size(), 1u) << messages.shown.back().text;
}

} // namespace
} // namespace kalmora::test
