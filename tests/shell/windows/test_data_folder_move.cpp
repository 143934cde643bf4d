// The main window's data-folder move: empty names the default data folder, and a transfer
// marks the tariff files for a check at the next start. The file rules are datafiles'.

#include "shell/road/RoadFixture.h"

#include "platform/Paths.h"

namespace kalmora {
namespace {

class DataFolderMoveTest : public ConnectionRoadTest {};

TEST_F(DataFolderMoveTest, StartsFromTheDefaultFolderAndFlagsTheTariffCheck) {
    makeShell();
    const fs::path home = paths::defaultDataDir(), target = dirs.root / "neu";
    fs::create_directories(home);
    ASSERT_TRUE(paths::writeFileAtomic(home / "C032006.dat", "march"));
    TMainMoreDlgs& more = shell->MoreDlgs();
    shell->Ini().TariffUpdatesAvail = false;

    EXPECT_TRUE(more.MoveDataFolder(home.string() + "/", "", true)); // the same folder: nothing to do
    EXPECT_FALSE(shell->Ini().TariffUpdatesAvail);

    int copies = 0;
    more.copyDataFile = [&](const std::string& from, const std::string& to) {
        ++copies;
        return paths::writeFileAtomic(to, paths::readFile(from).value_or(""));
    };
    messages.expect("Es wird empfohlen Kalmora zu beenden");
    EXPECT_TRUE(more.MoveDataFolder("", target.string(), true));
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(paths::readFile(target / "C032006.dat").value_or(""), "march");
    EXPECT_TRUE(fs::is_directory(home)); // the default data folder stays
    EXPECT_TRUE(shell->Ini().TariffUpdatesAvail);
}

} // namespace
} // namespace kalmora
