/*
 * Saves one filled settings object into a registry hive and checks the outcome: names and order of
 * the stored values, their text forms, shrinking lists, a reload, the trip through an INI file,
 * and saves that fail or meet a locked hive. Each test starts from the same sample object, so a
 * changed sample value must be followed in the expected texts. The fixture supplies the hive, the
 * store reg, the environment env, the expected messages and the list years; a test that changes
 * env or years affects its own later calls. Tests that need a successful load create the tariff
 * files first, because a load without them reports a first start.
 */
#include "settings/SettingsSections.h"
#include "test_settings_fixture.h"

#include "platform/Paths.h"
#include "settings/SettingsTable.h"
#include "support/PostedToTheWindow.h"

#include <chrono>
#include <mutex>
#include <unistd.h>

using namespace kalmora;
using namespace kalmora::test;

namespace {


// A settings object with a value in every kind of field.
void fillSample(TIniEntries& ini) {
    ini.PhoneFiles = {"PHONE.TKM", "PHONE.ARC"};
    ini.TAPISTART = false;
    ini.CAPIRASSTART = true;
    ini.ComPort = 2;
    ini.LastConfig = {"TKM", "City", "ARC", "Fern", "ANNA", "Arcor"};
    ini.showMainWindowTransparent = true;
    ini.MainWindowTransparentIntensity = 200;
    ini.LastUpdate = 45000.25;
    // A negative number, stored as -2, so the sign has to survive the text form.
    ini.CT = -2;
    ini.HotKey = 49239;
    ini.TipsTricksIndex = 7;
    ini.LastSelectedCategory = 3;
    ini.ShowConnDiscDlg = true;
    // The text test later expects YES for D0201 and NO for D0101, so set and unset days are both
    // covered.
    ini.Holidays[1] = true;
    ini.Holidays[18] = true;
    // The list gets its full size before entries are set by index. The stored names run from
    // EVENT0 to EVENT12, so index 12 below is the last entry.
    ini.Warnings.assign(kWarningCount, TWarningEntry{});
    ini.Warnings[0] = {"start.wav", 0, true, true, false};
    ini.Warnings[6] = {"", 80, true, false, false};
    ini.Warnings[12] = {"ende.wav", 5, false, true, false};
    ini.CityWeekend = {true, "City", "PHONE.TKM", 504};
    ini.CityPlus = {true, "Nah", "PHONE.TKM", 36000, true, 2399, true, 3};
    // Discounts are fractions here and whole percent in the hive. 0.125 is 12.5 percent and is
    // stored as 12, while 0.375 is 37.5 percent and is stored as 38, so the two halves pin
    // rounding to the even neighbour.
    ini.RABATT = 0.125;
    // Stored as whole minutes: 150 seconds are 2.5 minutes, the hive gets 2, and a load gives back
    // 120.
    ini.MINUTES = 150;
    ini.RabatteActive = true;
    ini.SRACTIVE = true;
    ini.WDRabatt = 0.375;
    ini.WERabatt = 0.5;
    ini.FDRabatt = 0.25;
    ini.LOGRAS = true;
    // A negative device number is stored as 0, and the save also puts that 0 into the object, so
    // the -3 is gone after the first save.
    ini.Device = {-3, "ISDN-Karte"};
    ini.Periods.clear();
    // Builds day and month texts with a padded month: for m = 3 the period runs from 0103 to 2803.
    // A save joins the two with a hyphen.
    for (int m = 1; m <= 12; ++m) {
        char start[16], end[16];
        std::snprintf(start, sizeof start, "01%02d", m);
        std::snprintf(end, sizeof end, "28%02d", m);
        ini.Periods.push_back({start, end});
    }
    // Replaces the first period after the loop, so that M1 is stored as 0101-3101 and has an end
    // day of its own, unlike M12 with 0112-2812.
    ini.Periods[0] = {"0101", "3101"};
    ini.PHONEPRICE = 21.95;
    ini.OTHERCOSTS = 1.5;
    ini.TAX = 19;
    auto& x = ini.ExtendedCfg;
    x.CURRENCYBASE = 100;
    x.MINTERVAL = 2;
    x.SYSTIMECHECKINT = 1500;
    x.COMCHECKINT = 400;
    x.RASCHECKINT = 2000;
    // Priorities are numbers in the object and names in the hive: 6 is written as TimeCritical,
    // and the 0 below as Idle.
    x.MINTPRIORITY = 6;
    x.SYSTIMECHECKPRIORITY = 0;
    x.COMCHECKPRIORITY = 3;
    x.RASCHECKPRIORITY = 4;
    x.DECIMALPLACES4 = true;
    x.CrashRecoveryEnabled = true;
    x.CrashRecoveryInterval = 45;
    // Decimal 1016 is 0x3F8; the address is stored as hexadecimal digits without a prefix, so the
    // expected text is 3F8.
    x.COM1BaseAddress = 1016;
    x.COM2BaseAddress = 0x2F8;
    x.COM3BaseAddress = 0x3E8;
    x.COM4BaseAddress = 0x2E8;
    ini.Discount[0] = {1.5, 100};
    // The array counts from 0 and the stored names from 1, so slot 6 is written as Sales7. Sales
    // keep four decimals, which holds 12.3456 in full, while Percent gets two.
    ini.Discount[6] = {0, 12.3456};
    // A colour with a known name is stored by that name: 255 becomes clRed and 0x80000005 becomes
    // clWindow, while 0x123456 becomes $00123456. The cast is needed because 0x80000005 exceeds
    // the signed 32-bit range and a brace list rejects such a narrowing.
    ini.ListColumns = {TCListColumn{1, 255, 0, static_cast<std::int32_t>(0x80000005), 0x123456, 80},
                       TCListColumn{4, 0, 0, 0, 0, 120}};
    ini.StatusColors = {30, 70, 255, 65535, 32768, 0};
    ini.DialUp.StartBrowser = true;
    ini.DialUp.StartUrl = "https://example.org/start";
    // Gives each slot a show state first; slot 0 is then replaced as a whole, so its stored state
    // is 3 and not 5.
    for (auto& slot : ini.DialUp.UserDefApps) slot.ShowCmd = 5;
    ini.DialUp.UserDefApps[0] = {"/usr/bin/mail", "-q", 3, true, 1};
    ini.DialUp.AutoDisconnectInterval = 7;
    ini.DialUp.DisconnectAfterMinutes = 30;
    ini.DialUp.DisconnectAfterCharge = 4;
    ini.DialUp.DisconnectAt = 3600;
    ini.DialUp.DiscDayOverrunRate = 2.5;
    ini.DialUp.DiscMonthOverrunRate = 30;
    ini.DialUp.ConnectWith = "T-Online";
    ini.DialUp.ShowConnectTrayIcon = true;
    ini.DialUp.LCRActivated = true;
    ini.DialUp.LCRCalcInterval = 300000;
    ini.DialUp.LCRCheckInterval = 600000;
    ini.NTP = {true, "01.01.2026 10:00:00", "3 s", 2, "ptbtime1.ptb.de"};
    ini.ToolbarVisible = false;
    // ANNA has two entries and BEN an empty list. A user without entries gets no key, so a load
    // after the save finds one user.
    ini.LCR = {TLCRUser{"ANNA", std::vector<TLCREntry>{{"T-Online", true, 1, "NetworkManager"}, {"Arcor", false, 2, "pppd"}}},
               TLCRUser{"BEN", std::vector<TLCREntry>{}}};
    ini.Vermittla = {"server.lan", "4711"};
    // The equals sign in the second program's parameters has to survive the INI form, where the
    // same sign parts a name from its value.
    ini.Programs = {{"Editor", "gedit", "", 2}, {"Rechner", "gnome-calculator", "--mode=advanced", 1}};
    ini.VolumetraPath = "/opt/volumetra/volumetra";
    ini.CallByCall.LastDevice = "ppp0";
    ini.ControlList = {"Statistik", "Tarifvergleich1"};
    ini.SelItem = 3;
    ini.SelSubItem = 1;
    ini.MiniWindowPosX = 100;
    ini.MiniWindowPosY = -1;
    ini.ShowStateWindowOnIconClick = true;
}

} // namespace

class SettingsSaveTest : public SettingsFixture {
protected:
    // Adds the fixture's data folder, which the free function above cannot reach. Tests call this
    // one, so that the stored data path points to the folder where they create their files.
    void sample(TIniEntries& ini) {
        fillSample(ini);
        ini.ExtendedCfg.USERDEFDATAPATH = dataDir.string();
    }
};

// Compares whole lists of names, so an added, dropped or moved value fails here just like a
// renamed one. A change to what a save writes, or to its order, has to be repeated in these lists.
TEST_F(SettingsSaveTest, SaveIntoAnEmptyHiveWritesSectionsAndValuesInOrder) {
    years = {2004, 2005};
    TIniEntries ini;
    sample(ini);
    ASSERT_TRUE(settings::SaveSettings(ini, *reg, "", env));

    // The expected order is not alphabetical, StartUp stands before LastConfig, so both the order
    // of writing and the order in which the hive lists its keys matter.
    auto sections = hive->subKeys(RegRoot::CurrentUser, settings::kInitializationKey);
    ASSERT_TRUE(sections);
    EXPECT_EQ(*sections,
              (std::vector<std::string>{"StartUp", "LastConfig", "PhoneFiles", "ShowTransparent", "PROGRAM", "HOLIDAY",
                                        "EVENTS", "CITY WEEKEND", "CITY PLUS", "RABATTE", "LOG", "DEVICE", "YEARS",
                                        "PERIODS", "TELOPTIONS", "PROGPARAMS", "Discount", "CoList", "StatusColors",
                                        "DialUpNetworkConnection", "Toolbars", "DisplaySettings", "LCR", "Vermittla",
                                        "Programs", "RAS Device", "ControlList", "Statistic"}));
    EXPECT_EQ(names("StartUp"), (std::vector<std::string>{"TAPISTART", "CAPIRASSTART", "VermittlaStart", "NoMonitoring",
                                                          "COM-PORT", "RASonCAPITrace", "NoFRITZDSL", "NoRouter"}));
    EXPECT_EQ(names("LastConfig"), (std::vector<std::string>{"PhoneProviderOnStartup", "TarifZoneOnStartup",
                                                             "LastPhoneProvider", "LastTarifzone", "LastUser"}));
    EXPECT_EQ(names("PROGRAM"),
              (std::vector<std::string>{"LastUpdate", "ReadDUNCsOnStartUp", "CurrencyWarning", "ShowConnDiscDlg",
                                        "LastSelectedCategory", "ControlListVisible", "CT", "RECALLOPT1", "RECALLOPT2",
                                        "SetWinUserOnStartup", "CREATEBAK", "DATETIME", "ANIMICON",
                                        "BChannelStateTrayIcon", "BChannelISDNIconNo", "TrayiconVisible",
                                        "OFFICE97FONT", "VOICECHECK", "SHOWSTARTWND", "ShowTipsTricks",
                                        "TipsTricksIndex", "HotKey", "UseDefaultsForConnections", "ISDNDouble",
                                        "SortConnectListAscending", "ShowFirstCfgOnStartup", "TariffUpdatesAvail"}));
    EXPECT_EQ(names("RABATTE"), (std::vector<std::string>{"RABATT", "MINUTES", "ACTIVE", "SRActive", "WDRabatt",
                                                          "WERabatt", "FDRabatt"}));
    EXPECT_EQ(names("LOG"), (std::vector<std::string>{"LOGTAPI", "LOGRAS", "LOGCOM", "LOGCAPI", "LOGVermittla",
                                                      "LOGCONNECTIONS"}));
    auto events = names("EVENTS");
    // Four values for each of 13 warnings make 52. The size is asserted rather than expected,
    // because the iterator range and the indices below would run past the end of a shorter list.
    ASSERT_EQ(events.size(), 52u);
    EXPECT_EQ((std::vector<std::string>(events.begin(), events.begin() + 5)),
              (std::vector<std::string>{"EVENT0ACTIVE", "EVENT0VALUE", "EVENT0FILENAME", "EVENT0WARNWINDOW",
                                        "EVENT1ACTIVE"}));
    EXPECT_EQ(events.back(), "EVENT12WARNWINDOW");
    auto progparams = names("PROGPARAMS");
    // Single positions stand in for the whole list here: a value inserted in the middle moves the
    // ones behind it and fails the later checks.
    ASSERT_EQ(progparams.size(), 24u);
    EXPECT_EQ(progparams[5], "MINTPRIORITY");
    EXPECT_EQ(progparams[10], "DontCheckRatesFiles");
    EXPECT_EQ(progparams[14], "USERDEFDATAPATH");
    EXPECT_EQ(progparams[23], "InetActivateOnNotDUNConnection");
    auto discount = names("Discount");
    // Seven slots with two values each, percent before sales, make 14.
    ASSERT_EQ(discount.size(), 14u);
    EXPECT_EQ(discount[0], "Percent1");
    EXPECT_EQ(discount[1], "Sales1");
    auto dialUp = names("DialUpNetworkConnection");
    // Five general values come first, then 20 program slots with four values each, then 20 further
    // values. Slot n starts at 5 + 4 * n, so the last value of slot 19 stands at 5 + 76 + 3 = 84.
    ASSERT_EQ(dialUp.size(), 5u + 80u + 20u);
    EXPECT_EQ(dialUp[5], "UserDefApp0");
    EXPECT_EQ(dialUp[8], "UserDefApp0CloseApp");
    EXPECT_EQ(dialUp[84], "UserDefApp19CloseApp");
    EXPECT_EQ(dialUp.back(), "ConnectTrayIconDblClick");
    // The NTP values have a path of their own outside the initialization key. That is why the path
    // is passed here and why the section list above has no NTP.
    EXPECT_EQ(names("Settings", "Software\\Ostrel Software\\Kalmora\\NTP"),
              (std::vector<std::string>{"Enabled", "Retries", "NTP-Server", "LastUpdate", "LastDiff"}));
    EXPECT_EQ(names("LCR"), (std::vector<std::string>{"LCRActivated", "ShowLCRIcon", "AnimLCRIcon", "LCRCalcInterval",
                                                      "LCRCheckInterval"}));
    // Columns are stored by property, not by column: each of the six subkeys holds one property,
    // with the column index as the value name.
    EXPECT_EQ(hive->subKeys(RegRoot::CurrentUser, std::string(settings::kInitializationKey) + "\\CoList"),
              (std::vector<std::string>{"Cols", "FixBGColorCol", "FixFGColorCol", "BGColorCol", "FGColorCol",
                                        "ColWidths"}));
}

TEST_F(SettingsSaveTest, SavedTextForms) {
    years = {2004, 2005};
    TIniEntries ini;
    sample(ini);
    ASSERT_TRUE(settings::SaveSettings(ini, *reg, "", env));
    struct Expect {
        const char* section;
        const char* name;
        // An empty optional demands that the value is absent from the hive, which is not the same
        // as an empty text.
        std::optional<std::string> text;
    };
    // The text form depends on the value, not just on its type. Some switches are stored as YES or
    // NO and others as 1 or 0, such as ShowConnDiscDlg; the number of decimals differs too, so
    // 45000.25 becomes 45000.25000 for LastUpdate while 19 becomes 19.00 for TAX.
    const Expect expected[] = {
        {"StartUp", "TAPISTART", "NO"},
        {"StartUp", "COM-PORT", "COM 2"},
        {"LastConfig", "LastProvider", std::nullopt},  // only the last-used save writes it
        {"PhoneFiles", "1", "PHONE.ARC"},
        {"ShowTransparent", "showMainWindowTransparent", "1"},
        {"ShowTransparent", "MainWindowTransparentIntensity", "200"},
        {"PROGRAM", "LastUpdate", "45000.25000"},
        {"PROGRAM", "CT", "-2"},
        {"PROGRAM", "HotKey", "49239"},
        {"PROGRAM", "ShowConnDiscDlg", "1"},
        {"HOLIDAY", "D0201", "YES"},
        {"HOLIDAY", "D0101", "NO"},
        {"EVENTS", "EVENT6VALUE", "80"},
        {"EVENTS", "EVENT12FILENAME", "ende.wav"},
        {"CITY PLUS", "CPMaxMultiplyer", "3"},
        {"RABATTE", "RABATT", "12"},
        {"RABATTE", "WDRabatt", "38"},
        {"RABATTE", "WERabatt", "50"},
        {"RABATTE", "MINUTES", "2"},
        {"RABATTE", "SRActive", "YES"},
        {"DEVICE", "DEVICEID", "0"},
        {"YEARS", "Y0", "2004"},
        {"YEARS", "Y1", "2005"},
        {"PERIODS", "M1", "0101-3101"},
        {"PERIODS", "M12", "0112-2812"},
        {"TELOPTIONS", "TAX", "19.00"},
        {"TELOPTIONS", "PHONEPRICE", "21.95"},
        {"PROGPARAMS", "COM1BaseAddress", "3F8"},
        {"PROGPARAMS", "MINTPRIORITY", "TimeCritical"},
        {"PROGPARAMS", "SYSTIMECHECKPRIORITY", "Idle"},
        {"PROGPARAMS", "DECIMALPLACES4", "YES"},
        {"Discount", "Percent1", "1.50"},
        {"Discount", "Sales7", "12.3456"},
        {"Discount", "Sales1", "100.0000"},
        {"CoList\\FixBGColorCol", "0", "clRed"},
        {"CoList\\BGColorCol", "0", "clWindow"},
        {"CoList\\FGColorCol", "0", "$00123456"},
        {"CoList\\ColWidths", "1", "120"},
        {"StatusColors", "ColorMiddle", "clYellow"},
        {"DialUpNetworkConnection", "UserDefApp0ShowCmd", "3"},
        {"DialUpNetworkConnection", "UserDefApp0CloseApp", "YES"},
        {"DialUpNetworkConnection", "DiscDayOverrunRate", "2.50000"},
        {"LCR\\ANNA\\Arcor", "Priority", "2"},
        {"LCR\\ANNA\\T-Online", "Activated", "YES"},
        {"Programs", "1", "Rechner||gnome-calculator||--mode=advanced||1"},
        {"ControlList", "C1", "Tarifvergleich1"},
        {"RAS Device", "LastDevice", "ppp0"},
        {"Statistic", "SelSubItem", "1"},
    };
    for (const auto& e : expected) {
        // The rows share one check, so a failure needs this trace to tell which section and value
        // it belongs to.
        SCOPED_TRACE(std::string(e.section) + "\\" + e.name);
        EXPECT_EQ(stored(e.section, e.name), e.text);
    }
    EXPECT_EQ(ini.Device.DEVICEID, 0);  // the object holds the stored value
    // BEN's list exists but is empty, and even so the save must not create a key for him.
    EXPECT_FALSE(hive->keyExists(RegRoot::CurrentUser, std::string(settings::kInitializationKey) + "\\LCR\\BEN"));
}

// Saves twice into the same hive, the second time with shorter lists. Values of the first save
// that the second does not overwrite must be deleted, or a later load would read them as entries.
TEST_F(SettingsSaveTest, ListsShrinkWithoutLeftoversAndAnEmptyTariffListRemovesItsKey) {
    years = {2001, 2002, 2003};
    TIniEntries ini;
    sample(ini);
    // Grows the two sample columns to eight by adding six copies of the given column. After the
    // cut to five below, three values must disappear from each of the six column subkeys.
    ini.ListColumns.resize(8, TCListColumn{2, 0, 0, 0, 0, 10});
    ASSERT_TRUE(settings::SaveSettings(ini, *reg, "", env));
    years = {2003};
    ini.ListColumns.resize(5);
    // An empty file list has to remove the key itself and not just its values, as the check on
    // keyExists shows.
    ini.PhoneFiles.clear();
    ini.Programs.resize(1);
    ASSERT_TRUE(settings::SaveSettings(ini, *reg, "", env));
    EXPECT_EQ(names("YEARS"), std::vector<std::string>{"Y0"});
    for (const char* sub : {"Cols", "FixBGColorCol", "FixFGColorCol", "BGColorCol", "FGColorCol", "ColWidths"})
        EXPECT_EQ(names(std::string("CoList\\") + sub).size(), 5u) << sub;
    EXPECT_FALSE(hive->keyExists(RegRoot::CurrentUser, std::string(settings::kInitializationKey) + "\\PhoneFiles"));
    EXPECT_EQ(names("Programs"), std::vector<std::string>{"0"});

    TIniEntries loaded;
    EXPECT_FALSE(loadRegistry(loaded));  // no tariff file: a first start again
    // The rest of the settings is read even though the load returns false: five stored columns
    // arrive, not the 13 of the fallback.
    EXPECT_EQ(loaded.ListColumns.size(), 5u);
}

TEST_F(SettingsSaveTest, RegistryLoadGivesBackWhatWasSaved) {
    years = {2005};
    TIniEntries ini;
    sample(ini);
    // The file on disk is named Phone.tkm while the sample says PHONE.TKM. The load must accept it
    // and still give back the name as it was saved.
    touchDataFile("Phone.tkm");
    touchDataFile("PHONE.ARC");
    ASSERT_TRUE(settings::SaveSettings(ini, *reg, "", env));
    // The full save leaves out the last provider. Without this second save the loop below would
    // find a difference at LastProvider.
    settings::SaveLastConfig(ini, *reg);
    TIniEntries loaded;
    EXPECT_TRUE(loadRegistry(loaded));
    // Compares text forms instead of raw fields, since a rounded value may differ as a number and
    // still have the same text: 0.125 and 0.12 both read 12. Rows added to the table are covered
    // without a change here.
    for (const auto& row : settings::valueTable()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(settings::formatValue(row, loaded), settings::formatValue(row, ini));
    }
    EXPECT_EQ(loaded.PhoneFiles, ini.PhoneFiles);
    EXPECT_EQ(loaded.Warnings[0].FileName, "start.wav");
    EXPECT_EQ(loaded.Periods[11].End, "2812");
    // Asserted before the index below is used. BEN had no entries and was not saved, so ANNA is
    // the one user left.
    ASSERT_EQ(loaded.LCR.size(), 1u);
    EXPECT_EQ(loaded.LCR[0].Entries->size(), 2u);
    EXPECT_EQ(loaded.Programs.size(), 2u);
    EXPECT_EQ(loaded.ListColumns[0].BGColor, static_cast<std::int32_t>(0x80000005));
    EXPECT_EQ(loaded.RABATT, 0.12);   // whole percent
    EXPECT_EQ(loaded.MINUTES, 120);   // whole minutes
    // The stored year 2005 is kept, and after the load the shared list also holds 2026, which this
    // test did not enter.
    EXPECT_EQ(years.Years(), std::vector<std::int32_t>({2005, 2026}));
}

// The values travel from the first hive to live, from there through the INI file to imported, and
// through a second hive to back. The final comparison is with live and not with original, because
// live already carries the rounding of the first save.
TEST_F(SettingsSaveTest, HiveToIniToHiveKeepsEveryValueTheIniFormCarries) {
    years = {2005};
    TIniEntries original;
    sample(original);
    touchDataFile("Phone.tkm");
    touchDataFile("PHONE.ARC");
    ASSERT_TRUE(settings::SaveSettings(original, *reg, "", env));
    TIniEntries live;
    live.VolumetraDataKey = "live key";
    ASSERT_TRUE(loadRegistry(live));

    const auto file = dirs.root / "export" / "settings.ini";
    std::filesystem::create_directories(file.parent_path());
    // A folder not shared with the group, whatever the umask.
    std::filesystem::permissions(file.parent_path(), std::filesystem::perms(0755));
    // The unnamed stream closes the file at the end of the statement, so the content is on disk
    // before the export replaces it. The stale section and the group's read permission are there
    // to be lost.
    std::ofstream(file) << "[Old]\nstale=1\n";
    std::filesystem::permissions(file, std::filesystem::perms(0640));
    ASSERT_TRUE(settings::ExportSettingsToIni(live, *iniStore, file.string(), env));
    // The replaced file is the user's alone: it keeps its owner's permissions only.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms(0600));
    auto doc = IniDocument::load(file);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->hasSection("Old"));  // the export starts from an empty file
    // Counts the folder's entries; a temporary file left by the export would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                            std::filesystem::directory_iterator()),
              1);  // written beside the file and renamed over it: nothing else is left

    // An export that cannot be written leaves the old file as it was.
    const auto locked = dirs.root / "locked";
    std::filesystem::create_directories(locked);
    std::ofstream(locked / "settings.ini") << "[Old]\nstale=1\n";
    // The folder loses its write permission, while the old file keeps its own. That is enough to
    // stop the export, which has to create and rename a file inside the folder.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::access(locked.c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_FALSE(settings::ExportSettingsToIni(live, *iniStore, (locked / "settings.ini").string(), env));
        auto old = IniDocument::load(locked / "settings.ini");
        ASSERT_TRUE(old);
        EXPECT_TRUE(old->hasSection("Old"));
    }
    // Restores the permissions, since an ordinary user cannot delete the contents of a folder that
    // is not writable.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    // These checks look at the first, successful export, read into doc before the failed one. The
    // least-cost lists are left out of the INI form, while the NTP values and the column lists
    // have sections there.
    EXPECT_FALSE(doc->hasSection("LCR"));
    EXPECT_TRUE(doc->hasSection("NTP"));
    EXPECT_TRUE(doc->hasSection("ColWidths"));

    // Import into another object and save it to a fresh hive.
    TIniEntries imported;
    // The import must leave this field alone, so it gets a text that occurs nowhere else in the
    // test.
    imported.LastConfig.LastProvider = "unchanged";
    imported.DialUp.LCRActivated = true;
    int validated = 0;
    // The hook refers to a local counter and is therefore valid only while this test runs. The
    // count shows that one import validates the providers once.
    env.ValidateUserProviders = [&] { ++validated; };
    // The answer must be in place before the import starts, because the question is asked during
    // the call.
    messages.expect("ÜBERSCHREIBEN", mrYes);
    EXPECT_EQ(settings::ImportSettingsFromIni(imported, *iniStore, file.string(), env), settings::ImportResult::Imported);
    EXPECT_EQ(validated, 1);
    EXPECT_EQ(messages.shown.back().kind, mkBestaetigung);
    EXPECT_TRUE(imported.LCR.empty());
    EXPECT_EQ(imported.LastConfig.LastProvider, "unchanged");

    // A fresh hive makes sure that no value of the first save can stand in for one that the export
    // or import lost.
    auto hive2 = std::make_shared<RegistryHive>(dirs.root / "second.db");
    TTheRegIniFile reg2(&messages, hive2);
    env.Registry = &reg2;
    ASSERT_TRUE(settings::SaveSettings(imported, reg2, "", env));
    TIniEntries back;
    ASSERT_TRUE(settings::LoadSettings(back, reg2, "", env));

    for (const auto& row : settings::valueTable()) {
        // The last provider is written by the last-used save alone, and the least-cost group is
        // not part of the INI form, so this trip carries neither.
        if (row.name == "LastProvider" || row.group == settings::Group::LCR) continue;
        SCOPED_TRACE(row.name);
        EXPECT_EQ(settings::formatValue(row, back), settings::formatValue(row, live));
    }
    EXPECT_EQ(back.PhoneFiles, live.PhoneFiles);
    EXPECT_EQ(back.Programs.size(), live.Programs.size());
    EXPECT_EQ(back.Programs[1].Parameters, "--mode=advanced");
    EXPECT_EQ(back.ListColumns.size(), live.ListColumns.size());
    EXPECT_EQ(back.Warnings[12].FileName, "ende.wav");
    EXPECT_EQ(back.Periods[0].End, "3101");
    EXPECT_TRUE(back.LCR.empty());
    EXPECT_EQ(years.Years(), std::vector<std::int32_t>({2005, 2026}));
}

TEST_F(SettingsSaveTest, ImportDeclinedChangesNothing) {
    TIniEntries ini;
    sample(ini);
    messages.expect("ÜBERSCHREIBEN", mrNo);
    // The test creates no x.ini, and the result is still Declined, so the refusal is settled
    // before a missing file could matter.
    EXPECT_EQ(settings::ImportSettingsFromIni(ini, *iniStore, (dirs.root / "x.ini").string(), env),
              settings::ImportResult::Declined);
    EXPECT_EQ(ini.Programs.size(), 2u);
}

// A registry store whose writes of one value fail.
class FailingRegistry : public TTheRegIniFile {
public:
    FailingRegistry(IMessages* m, std::shared_ptr<RegistryHive> h, std::string failing)
        : TTheRegIniFile(m, std::move(h)), failing_(std::move(failing)) {}
    void WriteString(const std::string& name, const std::string& value) override {
        // The base class writes first and the error is set afterwards. The new value has thus been
        // handed to the hive when the save notices the failure, and it takes a rollback to remove
        // it.
        TTheRegIniFile::WriteString(name, value);
        // Compares the value name alone, so a value called TAX would fail in whatever section it
        // is written.
        if (name == failing_) ErrorCode = 5;
    }

private:
    std::string failing_;
};

TEST_F(SettingsSaveTest, FailedHiveWriteIsReportedAndStoresNothing) {
    TIniEntries ini;
    sample(ini);
    ASSERT_TRUE(settings::SaveSettings(ini, *reg, "", env));
    // Works on the same hive as reg, so the helper stored() shows what the failing save left
    // behind.
    FailingRegistry failing(&messages, hive, "TAX");
    env.Registry = &failing;
    ini.TAX = 7;
    // PROGRAM is written before TELOPTIONS, so CT has already been written as 99 when TAX fails.
    // Finding -2 afterwards proves that earlier writes are undone as well.
    ini.CT = 99;
    EXPECT_FALSE(settings::SaveSettings(ini, failing, "", env));
    // The whole save is one transaction: the values written before the failure are gone too.
    EXPECT_EQ(stored("TELOPTIONS", "TAX"), "19.00");
    EXPECT_EQ(stored("PROGRAM", "CT"), "-2");

    messages.expect("Fehler beim Speichern der Einstellungen!");
    // This variant takes no store argument and works with the one in env, which is why env was
    // pointed at the failing store above.
    EXPECT_FALSE(settings::SaveSettingsOrReport(ini, env));
    EXPECT_EQ(messages.shown.back().kind, mkFehler);
    EXPECT_TRUE(messages.done());
}

// Every key and value below `path`, as text: what a failed group must leave as it was.
std::string Snapshot(RegistryHive& hive, const std::string& path) {
    std::string out;
    // Lists the values of a key first and then descends into its subkeys, so two snapshots are
    // equal only if names, data and order agree. The value types are not part of the text. A
    // missing path counts as an empty list and adds nothing.
    for (const std::string& name : hive.valueNames(RegRoot::CurrentUser, path).value_or(std::vector<std::string>{}))
        out += path + "\\" + name + "=" + hive.readValue(RegRoot::CurrentUser, path, name)->data + "\n";
    for (const std::string& key : hive.subKeys(RegRoot::CurrentUser, path).value_or(std::vector<std::string>{}))
        out += Snapshot(hive, path + "\\" + key);
    return out;
}

// A save while a second instance holds the hive's write lock returns at once, and the window
// reads the saved values at once. When the other instance holds the lock past the busy timeout,
// none of its values is stored, the window shows the stored ones again, and the failure is told
// then as a failed save is told, with the reason. A group of writes (the least-cost lists) fares
// the same.
TEST_F(SettingsSaveTest, ASaveThatFindsTheHiveBusyStoresNothingAndSaysSo) {
    TIniEntries ini;
    sample(ini);
    ASSERT_TRUE(settings::SaveSettings(ini, *reg, "", env));
    // Taken from the committed state. Each later comparison with it shows that a failed group
    // neither stored nor removed a value.
    const std::string before = Snapshot(*hive, settings::kInitializationKey);
    // The timeout is set on the class and not on one hive, so it is changed just for the opening
    // of busyHive and set again with -1 right after.
    RegistryHive::setBusyTimeout(0); // the writer gives up at once instead of after its wait
    // This is the instance under test; hive plays the other instance and holds the write lock.
    auto busyHive = std::make_shared<RegistryHive>(dirs.config / "registry.db");
    RegistryHive::setBusyTimeout(-1);
    // Takes the failure reports posted by the hive and carries them out in run(), so the message
    // appears at a point the test controls.
    PostedToTheWindow window;
    settings::TellSaveFailuresLater(*busyHive, messages, window.post());
    TTheRegIniFile busyStore(&messages, busyHive);
    env.Registry = &busyStore;
    ini.TAX = 7;
    ini.CT = 99;
    // With the list empty, the least-cost save further down would remove ANNA's key, a change that
    // the snapshots would show.
    ini.LCR.clear();

    ASSERT_TRUE(hive->begin()); // the second instance's save
    // Returns true although the values will not be stored, because the write is still pending at
    // this point. The failure becomes known after the wait below.
    EXPECT_TRUE(settings::SaveSettingsOrReport(ini, env));
    EXPECT_TRUE(messages.done());
    // Read through the saving instance, which already sees its own pending value although nothing
    // has been committed.
    EXPECT_EQ(busyHive->readValue(RegRoot::CurrentUser, std::string(settings::kInitializationKey) + "\\TELOPTIONS", "TAX")->data,
              "7.00");
    // Two minutes are an upper limit and not the expected duration. The message is announced only
    // after this wait, so one shown earlier would be unexpected.
    ASSERT_TRUE(busyHive->waitForWrites(std::chrono::minutes(2)));
    messages.expect(settings::kSaveBusyMessage);
    window.run();
    EXPECT_TRUE(messages.done());
    // After the failure the saving instance must drop its pending 7.00 and show the stored values
    // again.
    EXPECT_EQ(Snapshot(*busyHive, settings::kInitializationKey), before);
    {
        // Bundles the writes of the least-cost save into one group. Commit() returns true for the
        // same reason as the save above: the result is not known yet.
        TSettingsStore::Update group(busyStore);
        settings::SaveLCRSettings(ini, busyStore);
        EXPECT_TRUE(group.Commit());
    }
    ASSERT_TRUE(busyHive->waitForWrites(std::chrono::minutes(2)));
    messages.expect(settings::kSaveBusyMessage);
    window.run();
    EXPECT_TRUE(messages.done());
    // The lock is held until both attempts have failed, so neither can succeed late. Nothing was
    // written in this transaction, so the commit itself changes no value.
    EXPECT_TRUE(hive->commit());
    // The lock is free by now, but the hive still reports why its last write failed, and the
    // message text below must match that reason.
    EXPECT_TRUE(busyHive->busy());
    EXPECT_EQ(Snapshot(*hive, settings::kInitializationKey), before);
    EXPECT_EQ(Snapshot(*busyHive, settings::kInitializationKey), before);
    EXPECT_STREQ(settings::SaveFailedMessage(*busyHive), settings::kSaveBusyMessage);
    // The window is local to this test, so the hive has to stop posting to it before it is
    // destroyed.
    settings::StopTellingSaveFailures(*busyHive);
}

TEST_F(SettingsSaveTest, ErrorReportKeepsItsLineFirstAndGetsNothingWhileTheWindowCloses) {
    TIniEntries ini;
    sample(ini);
    const auto report = dataDir / "Kalmora.err";
    std::ofstream(report) << "14.12.2026 10:00:00 Zugriffsverletzung\n";
    ASSERT_TRUE(settings::AppendSettingsToErrorReport(ini, *iniStore, report, false, env));
    iniStore->SetOpen(false);
    auto text = paths::readFile(report);
    ASSERT_TRUE(text);
    // A search with rfind from position 0 can match only at the very start, so this checks that
    // the report still begins with its old line.
    EXPECT_EQ(text->rfind("14.12.2026 10:00:00 Zugriffsverletzung\n", 0), 0u);
    EXPECT_NE(text->find("[StartUp]"), std::string::npos);

    // Opening the stream truncates the report, so the settings added by the first call are gone
    // and the exact comparison below reveals even one added character.
    std::ofstream(report) << "line only\n";
    // With true as the fourth argument the call still reports success, but it leaves the file
    // untouched.
    ASSERT_TRUE(settings::AppendSettingsToErrorReport(ini, *iniStore, report, true, env));
    EXPECT_EQ(paths::readFile(report), "line only\n");
}
