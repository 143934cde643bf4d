/*
 * Checks how THelpToolsClass finds neighbouring programs through the registry, with its reads
 * answered from a map. The fixture installs a reader that logs each request and looks it up; a
 * test fills the map with set() and then calls a getter, which reads afresh each time. The last
 * test covers pure conversions that need no registry.
 */
#include <gtest/gtest.h>

#include <map>

#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "tests/support/TempDirs.h"

using namespace kalmora;
using RegRoot = THelpToolsClass::RegRoot;

namespace {

// A registry of text values keyed by root, key path and value name.
class SiblingsTest : public ::testing::Test {
protected:
    SiblingsTest() {
        // The reader captures this, so it works on the fixture's own map and log. A missing value
        // is nullopt, which is not the same as an empty text.
        h.ReadRegistryText = [this](RegRoot root, const std::string& key, const std::string& value)
            -> std::optional<std::string> {
            reads.push_back(key + "|" + value);
            auto it = values.find({root, key, value});
            if (it == values.end()) return std::nullopt;
            return it->second;
        };
    }
    void set(RegRoot root, const std::string& key, const std::string& value, const std::string& data) {
        values[{root, key, value}] = data;
    }
    kalmora::test::TempDirs dirs;
    std::map<std::tuple<RegRoot, std::string, std::string>, std::string> values;
    std::vector<std::string> reads;
    TIniEntries ini;
    CoreServices services;
    THelpToolsClass h{ini, services};
};

} // namespace

TEST_F(SiblingsTest, InstallFoldersFromTheirTwoPlaces) {
    EXPECT_EQ(h.GetMailerPath(), "");
    EXPECT_EQ(reads, (std::vector<std::string>{"Software\\Briefkron|InstallPath",
                                               "Software\\Ostrel Software\\Briefkron\\Options|InstallPath"}));
    set(RegRoot::CurrentUser, "Software\\Ostrel Software\\Briefkron\\Options", "InstallPath", "/opt/briefkron");
    // The getter adds the closing separator in the style of the path: a slash here, a backslash
    // for the drive path below, and none where one is already there, as in /opt/ww/.
    EXPECT_EQ(h.GetMailerPath(), "/opt/briefkron/");
    set(RegRoot::LocalMachine, "Software\\Briefkron", "InstallPath", "C:\\Programme\\Briefkron");
    // The machine-wide key wins over the user's for this program.
    EXPECT_EQ(h.GetMailerPath(), "C:\\Programme\\Briefkron\\");

    set(RegRoot::LocalMachine, "Software\\Wahlwache", "InstallPath", "/opt/ww/");
    EXPECT_EQ(h.GetDialerWarnerPath(), "/opt/ww/");
    set(RegRoot::CurrentUser, "Software\\Ostrel Software\\Wahlwache", "InstallPath", "/home/u/ww");
    // Here the order is the other way round: the user's own key wins over the machine-wide one,
    // which is still set.
    EXPECT_EQ(h.GetDialerWarnerPath(), "/home/u/ww/");
    set(RegRoot::CurrentUser, "Software\\Ostrel Software\\AdL\\Options", "InstallPath", "/opt/adl");
    EXPECT_EQ(h.GetAddressBookPath(), "/opt/adl/");
    EXPECT_EQ(h.GetPasswordListPath(), "");

    // Without a reader of its own, the user's registry hive is read.
    h.ReadRegistryText = nullptr;
    EXPECT_EQ(h.GetAddressBookPath(), "");
    auto hive = RegistryHive::current();
    ASSERT_TRUE(hive->writeValue(RegRoot::CurrentUser, "Software\\Ostrel Software\\AdL\\Options", "InstallPath",
                                 RegType::Text, "/opt/AdL"));
    EXPECT_EQ(h.GetAddressBookPath(), "/opt/AdL/");
}

TEST_F(SiblingsTest, TrafficMonitorRates) {
    const std::string key = "Software\\Ostrel Software\\Volumetra\\DataExchange";
    EXPECT_EQ(h.GetVolumetraRates(key), "");
    set(RegRoot::CurrentUser, key, "RcvdRate", "5,2 kB/s");
    set(RegRoot::CurrentUser, key, "SendRate", "1,1 kB/s");
    set(RegRoot::CurrentUser, key, "Connected", "NO");
    // Rates count only while Connected is exactly YES; NO, yes and a missing value give an empty
    // text.
    EXPECT_EQ(h.GetVolumetraRates(key), "");
    set(RegRoot::CurrentUser, key, "Connected", "yes");
    EXPECT_EQ(h.GetVolumetraRates(key), "");
    set(RegRoot::CurrentUser, key, "Connected", "YES");
    EXPECT_EQ(h.GetVolumetraRates(key), "E:5,2 kB/s; S:1,1 kB/s");
    values.erase({RegRoot::CurrentUser, key, "RcvdRate"});
    // A missing rate drops only its own part; the separator stays in front of the other.
    EXPECT_EQ(h.GetVolumetraRates(key), "; S:1,1 kB/s");
}

TEST(HotKeyAndUrls, SplitAndConvert) {
    // 49239 is 0xC057: the low part 0x57 is the key 87, and 0x4000 and 0x8000 together give 3. The
    // bit 0x2000 gives 4, so 0xE000 gives 7.
    EXPECT_EQ(THelpToolsClass::ShortCutModifiers(49239), 3u);
    EXPECT_EQ(THelpToolsClass::ShortCutKey(49239), 87u);
    EXPECT_EQ(THelpToolsClass::ShortCutModifiers(0x2000 | 'A'), 4u);
    EXPECT_EQ(THelpToolsClass::ShortCutModifiers(0xE000 | 'A'), 7u);
    EXPECT_EQ(THelpToolsClass::ShortCutModifiers('A'), 0u);
    // A drive path gets three slashes and its backslashes turned; a path that starts with a slash
    // brings the third itself.
    EXPECT_EQ(THelpToolsClass::PathToFileUrl("C:\\Programme\\Kalmora\\blank.htm"),
              "file:///C:/Programme/Kalmora/blank.htm");
    EXPECT_EQ(THelpToolsClass::PathToFileUrl("/usr/share/kalmora/blank.htm"), "file:///usr/share/kalmora/blank.htm");
    EXPECT_EQ(THelpToolsClass::PathToFileUrl(""), "");
}
