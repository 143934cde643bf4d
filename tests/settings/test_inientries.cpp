/*
 * Exercises the settings object as a plain value: what a fresh one holds, what Assign carries
 * over, and how GetWarning and the Clear calls behave at their limits. fillSample writes
 * recognisable values into one object, Assign copies them into another, and the tests compare the
 * two field by field. Assign is a filtered copy: the target's VolumetraDataKey stays as it was,
 * and LCR users without an entry list are left out. Assigning an object to itself is the
 * exception, where even such users stay.
 */
#include "settings/TIniEntries.h"

#include <gtest/gtest.h>

using namespace kalmora;

namespace {

// Entries is an optional list, so a user built here has one even if the vector is empty. That
// differs from a user holding std::nullopt, which Assign skips.
TLCRUser lcrUser(const std::string& name, std::vector<TLCREntry> entries) {
    return TLCRUser{name, std::move(entries)};
}

// A source object with a value in every group, so that a copy that forgets a group shows.
void fillSample(TIniEntries& ini) {
    ini.PhoneFiles = {"PHONE.TKM", "PHONE.ARC"};
    ini.TAPISTART = true;
    ini.ComPort = 3;
    ini.LastConfig.LastUser = "ANNA";
    ini.TariffUpdatesAvail = true;
    ini.HotKey = 49239;
    ini.LastUpdate = 40000.5;
    ini.MiniWindowPosX = -1;
    ini.ExtendedCfg.USERDEFDATAPATH = "/home/anna/Kalmora";
    ini.ExtendedCfg.COM3BaseAddress = 0x3E8;
    // Warnings starts out empty, so it has to be sized before index 6 can be written. The count is
    // 13, which makes 0 to 12 the valid indexes.
    ini.Warnings.assign(kWarningCount, TWarningEntry{});
    ini.Warnings[6] = TWarningEntry{"alarm.wav", 80, true, true, false};
    ini.CityPlus.Zone = "City";
    ini.LOGVermittla = true;
    ini.Device.DeviceName = "ISDN";
    ini.Periods = {{"0101", "3101"}, {"0102", "2902"}};
    ini.TAX = 19;
    ini.Holidays[18] = true;
    ini.WDRabatt = 0.25;
    ini.Discount[6].Sales = 12.5;
    ini.ListColumns = {TCListColumn{1, 2, 3, 4, 5, 6}, TCListColumn{7, 8, 9, 10, 11, 12}};
    ini.StatusColors.ColorMiddle = 65535;
    ini.DialUp.UserDefApps[19].Program = "/usr/bin/true";
    ini.DialUp.LCRCalcInterval = 120000;
    ini.OnlineUpdate.Server = "update.example";
    ini.NTP.Server = "ptbtime1.ptb.de";
    ini.ToolbarVisible = true;
    // Three users, the middle one with no entry list at all. Assign should turn ANNA, GHOST, BEN
    // into ANNA, BEN, so BEN moves from index 2 to index 1.
    ini.LCR = {lcrUser("ANNA", {{"T-Online", true, 1, "NetworkManager"}, {"Arcor", false, 0, {}}}),
               TLCRUser{"GHOST", std::nullopt},
               lcrUser("BEN", {{"Freenet", true, 5, "pppd"}})};
    ini.Vermittla = {"server.lan", "4711"};
    ini.Programs = {{"Editor", "/usr/bin/gedit", "-s", 2}};
    ini.VolumetraPath = "/opt/volumetra";
    // Must differ from the empty default and from the key a test gives its copy, or it would not
    // show whose key survived an Assign.
    ini.VolumetraDataKey = "Software\\Ostrel Software\\Volumetra\\DataExchange";
    ini.CallByCall.LastDevice = "ppp0";
    ini.MainWindowTransparentIntensity = 200;
    ini.ControlList = {"Statistik", "Tarifvergleich1"};
    ini.SelItem = 4;
    ini.SelSubItem = -1;
}

} // namespace

TEST(TIniEntriesTest, FreshObjectIsEmptyExceptVermittlaPort) {
    TIniEntries ini;
    EXPECT_TRUE(ini.PhoneFiles.empty());
    EXPECT_TRUE(ini.Warnings.empty());
    EXPECT_TRUE(ini.Periods.empty());
    EXPECT_TRUE(ini.LCR.empty());
    EXPECT_TRUE(ini.Programs.empty());
    EXPECT_TRUE(ini.ControlList.empty());
    EXPECT_TRUE(ini.ListColumns.empty());
    EXPECT_FALSE(ini.TAPISTART);
    EXPECT_EQ(ini.ComPort, 0);
    EXPECT_EQ(ini.SelItem, 0);
    EXPECT_EQ(ini.TAX, 0.0);
    EXPECT_EQ(ini.ExtendedCfg.CURRENCYBASE, 0);
    EXPECT_TRUE(ini.ExtendedCfg.USERDEFDATAPATH.empty());
    EXPECT_FALSE(ini.Holidays[0]);
    EXPECT_EQ(ini.Vermittla.Port, "4300");
    EXPECT_TRUE(ini.Vermittla.Server.empty());
}

TEST(TIniEntriesTest, AssignCopiesEveryGroupButTheDataExchangeKey) {
    TIniEntries source;
    fillSample(source);
    TIniEntries copy;
    // Set before Assign, so the last check can tell a key left alone from one that was overwritten
    // or cleared.
    copy.VolumetraDataKey = "own key";
    // Shows that lists are replaced and not appended to: with appending, Programs would hold two
    // entries afterwards and the first would be "stale".
    copy.Programs = {{"stale", "", "", 1}};
    copy.Assign(source);

    EXPECT_EQ(copy.PhoneFiles, source.PhoneFiles);
    EXPECT_TRUE(copy.TAPISTART);
    EXPECT_EQ(copy.ComPort, 3);
    EXPECT_EQ(copy.LastConfig.LastUser, "ANNA");
    EXPECT_EQ(copy.HotKey, 49239);
    EXPECT_EQ(copy.LastUpdate, 40000.5);
    EXPECT_EQ(copy.ExtendedCfg.USERDEFDATAPATH, "/home/anna/Kalmora");
    EXPECT_EQ(copy.ExtendedCfg.COM3BaseAddress, 0x3E8);
    // ASSERT ends the test here if the size is wrong, because the next checks index the vector
    // without a bounds check.
    ASSERT_EQ(copy.Warnings.size(), 13u);
    EXPECT_EQ(copy.Warnings[6].FileName, "alarm.wav");
    EXPECT_EQ(copy.Warnings[6].Value, 80);
    EXPECT_EQ(copy.CityPlus.Zone, "City");
    EXPECT_TRUE(copy.LOGVermittla);
    EXPECT_EQ(copy.Device.DeviceName, "ISDN");
    ASSERT_EQ(copy.Periods.size(), 2u);
    EXPECT_EQ(copy.Periods[1].End, "2902");
    EXPECT_EQ(copy.TAX, 19);
    EXPECT_TRUE(copy.Holidays[18]);
    // Values such as 0.25, 12.5 and 40000.5 are exact in binary, so comparing them with EXPECT_EQ
    // needs no tolerance.
    EXPECT_EQ(copy.WDRabatt, 0.25);
    EXPECT_EQ(copy.Discount[6].Sales, 12.5);
    ASSERT_EQ(copy.ListColumns.size(), 2u);
    EXPECT_EQ(copy.ListColumns[1].Width, 12);
    EXPECT_EQ(copy.StatusColors.ColorMiddle, 65535);
    EXPECT_EQ(copy.DialUp.UserDefApps[19].Program, "/usr/bin/true");
    EXPECT_EQ(copy.OnlineUpdate.Server, "update.example");
    EXPECT_EQ(copy.NTP.Server, "ptbtime1.ptb.de");
    EXPECT_EQ(copy.Vermittla.Port, "4711");
    ASSERT_EQ(copy.Programs.size(), 1u);
    EXPECT_EQ(copy.Programs[0].Description, "Editor");
    EXPECT_EQ(copy.VolumetraPath, "/opt/volumetra");
    EXPECT_EQ(copy.CallByCall.LastDevice, "ppp0");
    EXPECT_EQ(copy.MainWindowTransparentIntensity, 200);
    EXPECT_EQ(copy.ControlList, source.ControlList);
    EXPECT_EQ(copy.SelSubItem, -1);

    // The copy keeps its own data-exchange key.
    EXPECT_EQ(copy.VolumetraDataKey, "own key");
}

TEST(TIniEntriesTest, AssignCopiesOnlyLcrUsersWithEntryListsAndIsIndependent) {
    TIniEntries source;
    fillSample(source);
    TIniEntries copy;
    copy.Assign(source);

    ASSERT_EQ(copy.LCR.size(), 2u);
    EXPECT_EQ(copy.LCR[0].UserName, "ANNA");
    EXPECT_EQ(copy.LCR[1].UserName, "BEN");
    // Entries can be dereferenced without a check because Assign passes on just the users that
    // have a list.
    ASSERT_EQ(copy.LCR[0].Entries->size(), 2u);
    EXPECT_EQ((*copy.LCR[0].Entries)[1].Name, "Arcor");

    (*copy.LCR[0].Entries)[0].Priority = 99;
    // Writes to the copy after Assign must not reach the source. Shared entries would show up
    // below as 99, 1 and 3 in place of the sample's 1, 80 and 2.
    copy.Warnings[6].Value = 1;
    copy.Programs[0].Show = 3;
    EXPECT_EQ((*source.LCR[0].Entries)[0].Priority, 1);
    EXPECT_EQ(source.Warnings[6].Value, 80);
    EXPECT_EQ(source.Programs[0].Show, 2);
    // The filter works on the copy; the source still holds GHOST.
    EXPECT_EQ(source.LCR.size(), 3u);
}

// Follows the round trip of a settings dialog: live is copied to dialog, one value is edited, and
// dialog is copied back. The key survives because neither direction carries it, not because the
// dialog returns it.
TEST(TIniEntriesTest, LiveObjectKeepsItsDataExchangeKeyWhenADialogCopyComesBack) {
    TIniEntries live;
    fillSample(live);
    TIniEntries dialog;
    dialog.Assign(live);
    // The dialog's key is still empty here, so an Assign that did copy it would wipe the live key
    // on the way back.
    EXPECT_TRUE(dialog.VolumetraDataKey.empty());
    dialog.TAX = 7;
    live.Assign(dialog);
    EXPECT_EQ(live.TAX, 7);
    EXPECT_EQ(live.VolumetraDataKey, "Software\\Ostrel Software\\Volumetra\\DataExchange");
}

TEST(TIniEntriesTest, AssignFromItselfChangesNothing) {
    TIniEntries ini;
    fillSample(ini);
    // An Assign that emptied the target's lists before reading the source would lose them here,
    // since both are the same object.
    ini.Assign(ini);
    EXPECT_EQ(ini.PhoneFiles.size(), 2u);
    EXPECT_EQ(ini.Warnings.size(), 13u);
    EXPECT_EQ(ini.Periods.size(), 2u);
    EXPECT_EQ(ini.LCR.size(), 3u);  // not even the user without entries is dropped
    EXPECT_EQ(ini.Programs.size(), 1u);
    EXPECT_EQ(ini.ControlList.size(), 2u);
    EXPECT_FALSE(ini.VolumetraDataKey.empty());
}

TEST(TIniEntriesTest, GetWarningOutsideTheListGivesAZeroEntry) {
    TIniEntries ini;
    fillSample(ini);
    EXPECT_EQ(ini.GetWarning(6).FileName, "alarm.wav");
    // 13 is the first index past the end, -1 lies below the start and 1000 far outside. The index
    // is streamed into each check so that a failure names the one at fault.
    for (int index : {-1, 13, 1000}) {
        TWarningEntry w = ini.GetWarning(index);
        EXPECT_TRUE(w.FileName.empty()) << index;
        EXPECT_EQ(w.Value, 0) << index;
        EXPECT_FALSE(w.Active) << index;
        EXPECT_FALSE(w.WarnWindow) << index;
    }
}

TEST(TIniEntriesTest, ClearOperationsEmptyTheirListOnly) {
    TIniEntries ini;
    fillSample(ini);
    ini.ClearPeriods();
    ini.ClearLCR();
    ini.ClearWarnings();
    ini.ClearPrograms();
    ini.ClearControlList();
    EXPECT_TRUE(ini.Periods.empty());
    EXPECT_TRUE(ini.LCR.empty());
    EXPECT_TRUE(ini.Warnings.empty());
    EXPECT_TRUE(ini.Programs.empty());
    EXPECT_TRUE(ini.ControlList.empty());
    // PhoneFiles has not been cleared above and acts as the control: its two names must still be
    // there.
    EXPECT_EQ(ini.PhoneFiles.size(), 2u);
}
