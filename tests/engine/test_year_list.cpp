// The one year list: the settings load it from the hive, the file layer adds a new year of a
// stored connection, walks it when a user is deleted and removes a deleted year, and every
// change reaches the hive.

#include "test_fileio_fixture.h"

#include "platform/RegistryHive.h"
#include "settings/SettingsIO.h"
#include "settings/TTheRegIniFile.h"

namespace kalmora::test {
namespace {

const std::string kInit = "Software\\Ostrel Software\\Kalmora\\Initialization";

class YearListTest : public FileIOTest {
protected:
    void SetUp() override {
        FileIOTest::SetUp();
        hive = std::make_shared<RegistryHive>(dirs.config / "registry.db");
        reg = std::make_unique<TTheRegIniFile>(&messages, hive);
        env.Registry = reg.get();
        env.Years = &ini.Years;
        env.Messages = &messages;
        env.CurrentYear = 2005;
        put("PROGPARAMS", "USERDEFDATAPATH", data.string());
        put("YEARS", "Y0", "2003");
        put("YEARS", "Y1", "2004");
        settings::LoadSettings(ini, *reg, "", env);
        io->SaveSettings = [this] { ASSERT_TRUE(settings::SaveSettings(ini, *reg, "", env)); };
    }
    void put(const std::string& section, const std::string& name, const std::string& value) {
        ASSERT_TRUE(hive->writeValue(RegRoot::CurrentUser, kInit + "\\" + section, name, RegType::Text, value));
    }
    // The years the hive holds, as a fresh load finds them.
    std::vector<std::int32_t> storedYears() {
        TIniEntries fresh;
        settings::SettingsEnvironment e = env;
        TYearList years;
        e.Years = &years;
        settings::LoadSettings(fresh, *reg, "", e);
        return years.Years();
    }
    void store(const std::string& user, const std::string& date) {
        ConnectionValues v;
        v.userName = user;
        v.date = date;
        v.start = 3600;
        v.end = 3700;
        v.charge = 0.5;
        TPeriodCounts counts{};
        TPeriodSums sums{};
        ASSERT_TRUE(io->AddEntry(v, counts, sums)) << user << " " << date;
    }
    std::vector<std::string> yearNames(int year) const {
        std::vector<std::string> out;
        for (const auto& r : yearFile(year)) out.push_back(Year(r).Name());
        return out;
    }

    std::shared_ptr<RegistryHive> hive;
    std::unique_ptr<TTheRegIniFile> reg;
    settings::SettingsEnvironment env;
};

TEST_F(YearListTest, AddDeleteUserAndDeleteYearWorkOnTheOneListOfTheSettings) {
    // The file layer sees the years the settings loaded (the current year added).
    EXPECT_EQ(io->YearList.Years(), (std::vector<std::int32_t>{2003, 2004, 2005}));
    EXPECT_EQ(&io->YearList, &ini.Years);

    writeUsers({"Anna", "Bernd"});
    for (int y : {2003, 2004}) ASSERT_TRUE(io->LoadUsers(1, y)); // year files of both users
    store("Anna", "10032005");
    store("Bernd", "10032006"); // a new year: in the list and in the hive
    EXPECT_EQ(ini.Years.Years(), (std::vector<std::int32_t>{2003, 2004, 2005, 2006}));
    EXPECT_EQ(storedYears(), (std::vector<std::int32_t>{2003, 2004, 2005, 2006}));

    // Deleting a user walks every year of that list.
    ASSERT_TRUE(io->DeleteUser(3, 2005, "Bernd"));
    for (int y : {2003, 2004, 2005, 2006}) EXPECT_EQ(yearNames(y), std::vector<std::string>{"Anna"}) << y;

    ASSERT_TRUE(io->DeleteYear("2004"));
    EXPECT_FALSE(std::filesystem::exists(file("USR2004.dat")));
    EXPECT_EQ(ini.Years.Years(), (std::vector<std::int32_t>{2003, 2005, 2006}));
    EXPECT_EQ(storedYears(), (std::vector<std::int32_t>{2003, 2005, 2006}));

    // A copy of the settings made for a dialog and assigned back leaves the live list alone.
    TIniEntries copy;
    copy.Assign(ini);
    store("Anna", "10032007");
    ini.Assign(copy);
    EXPECT_TRUE(ini.Years.Contains(2007));
}

} // namespace
} // namespace kalmora::test
