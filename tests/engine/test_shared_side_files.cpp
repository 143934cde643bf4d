// Side files that two programs on one data folder (a folder shared with the group) both change:
// the categories and the programs of a connection. Each program's change is made to what the
// file holds when it is written, under the file's lock, so neither puts back the other's.
#include <gtest/gtest.h>

#include "engine/SideFiles.h"
#include "test_fileio_fixture.h"

namespace kalmora::test {
namespace {

class SharedSideFilesTest : public FileIOTest {
protected:
    std::vector<std::string> storedCategoryNames() const {
        std::vector<std::string> names;
        for (const auto& c : sidefiles::ParseCategories(readAll("Cats.dat"))) names.push_back(std::to_string(c.id) + ":" + c.Name);
        return names;
    }
};

TEST_F(SharedSideFilesTest, CategoriesOfTwoProgramsAreBothKept) {
    auto other = std::make_unique<TestFileIO>(ini, services);
    io->LoadCategories();
    other->LoadCategories();
    TCategory work{}, home{};
    ASSERT_TRUE(io->SetCategory(work, "Arbeit", ""));
    ASSERT_TRUE(io->SaveCategories());
    // The other program made its new category under the same id, from its own list.
    ASSERT_TRUE(other->SetCategory(home, "Privat", ""));
    EXPECT_EQ(home.id, work.id);
    ASSERT_TRUE(other->SaveCategories());
    EXPECT_EQ(storedCategoryNames(), (std::vector<std::string>{"1:Arbeit", "2:Privat"}));
    EXPECT_EQ(other->GetCategoryName(2), "Privat") << "the list becomes what the file holds";

    // One renames its category, the other removes its own: both changes stand.
    TCategory renamed = work;
    ASSERT_TRUE(io->SetCategory(renamed, "Büro", "Dienstlich"));
    ASSERT_TRUE(io->SaveCategories());
    other->Categories.DeleteCategory(2);
    ASSERT_TRUE(other->SaveCategories());
    EXPECT_EQ(storedCategoryNames(), (std::vector<std::string>{"1:Büro"}));
}

TEST_F(SharedSideFilesTest, ProgramsOfAConnectionKeepTheOtherProgramsBlocks) {
    auto other = std::make_unique<TestFileIO>(ini, services);
    TUserDefAppContent app;
    app.Program = "/usr/bin/true";
    app.Phase = 1;
    ASSERT_TRUE(io->SaveConnectionApps(TConnectionSpecificApps{"DSL", {app}}));
    ASSERT_TRUE(other->SaveConnectionApps(TConnectionSpecificApps{"Mobil", {app}}));
    const auto blocks = sidefiles::ParseConnectionApps(readAll("ConnApps.dat"));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].ConnectionName, "DSL");
    EXPECT_EQ(blocks[1].ConnectionName, "Mobil");
}

} // namespace
} // namespace kalmora::test
