/*
 * Writes settings as text, runs LoadSettings and checks the entries that come out. The tests cover
 * an empty registry, a complete one, single values that are out of range or unreadable, an INI
 * file as the source, repeated loads and a hive opened read-only. The result of the load tells
 * whether the configuration is complete: start-up values, a data folder and tariff files. The two
 * sources follow different rules for the same text, so some expectations depend on the source.
 * Tests that reopen the hive must first drop the fixture's hive and reg.
 */
#include "settings/SettingsSections.h"
#include "test_settings_fixture.h"

#include <functional>

using namespace kalmora;
using namespace kalmora::test;

namespace {
}

class SettingsLoadTest : public SettingsFixture {};

TEST_F(SettingsLoadTest, EmptyHiveIsAFirstStartWithEveryDefault) {
    TIniEntries ini;
    // With nothing stored the configuration cannot be complete, so the result is false although
    // the entries get their defaults.
    EXPECT_FALSE(loadRegistry(ini));

    // The data folder is set up on first use and written back at once.
    EXPECT_EQ(ini.ExtendedCfg.USERDEFDATAPATH, dataDir.string());
    // The move callback is asked once, with the folder that was just set up; the fixture only
    // records the call.
    EXPECT_EQ(movedTo, std::vector<std::string>{dataDir.string()});
    EXPECT_TRUE(ini.TariffUpdatesAvail);
    EXPECT_EQ(stored("PROGPARAMS", "USERDEFDATAPATH"), dataDir.string());
    EXPECT_TRUE(ini.PhoneFiles.empty());

    // The registry preamble.
    auto install = hive->readValue(RegRoot::LocalMachine, "SOFTWARE\\Kalmora", "InstallPath");
    ASSERT_TRUE(install);
    EXPECT_EQ(install->data, (dirs.root / "program").string() + "/");
    EXPECT_EQ(stored("Ostrel Software", "Kalmora", "Software"), "3.75");
    EXPECT_EQ(ini.VolumetraDataKey, "Software\\Ostrel Software\\Kalmora - Volumetra\\DataExchange");

    // A sample of the defaults of every kind.
    EXPECT_TRUE(ini.TAPISTART);
    EXPECT_TRUE(ini.CAPIRASSTART);
    EXPECT_EQ(ini.ComPort, 1);
    EXPECT_EQ(ini.MainWindowTransparentIntensity, 128);
    EXPECT_TRUE(ini.showMiniWindowTransparent);
    // This is the fixed now from the fixture's defaults, so the result does not depend on the
    // clock.
    EXPECT_EQ(ini.LastUpdate, 46000.5);
    EXPECT_TRUE(ini.ShowConnDiscDlg);
    EXPECT_EQ(ini.CT, 1);
    EXPECT_EQ(ini.TipsTricksIndex, 1);
    EXPECT_EQ(ini.HotKey, 49239);
    EXPECT_EQ(ini.CityWeekend.CWMonthPrice, 504);
    EXPECT_EQ(ini.CityPlus.SUMSECONDS, 36000);
    EXPECT_EQ(ini.TAX, 19);
    EXPECT_TRUE(ini.Holidays[0]);
    EXPECT_FALSE(ini.Holidays[1]);
    // Held as a fraction: a stored 25 becomes 0.25, so this default equals a stored 10.
    EXPECT_DOUBLE_EQ(ini.RABATT, 0.1);
    // Held as sixty times the stored number: a stored 3 becomes 180, so 600 equals a stored 10.
    EXPECT_EQ(ini.MINUTES, 600);
    EXPECT_EQ(ini.ExtendedCfg.CURRENCYBASE, 100);
    EXPECT_EQ(ini.ExtendedCfg.MINTPRIORITY, 5);
    EXPECT_EQ(ini.ExtendedCfg.SYSTIMECHECKPRIORITY, 4);
    EXPECT_EQ(ini.ExtendedCfg.COM1BaseAddress, 0x3F8);
    EXPECT_EQ(ini.ExtendedCfg.COM4BaseAddress, 0x2E8);
    EXPECT_EQ(ini.ExtendedCfg.CrashRecoveryInterval, 30);
    EXPECT_EQ(ini.StatusColors.ColorMiddle, 65535);
    EXPECT_EQ(ini.DialUp.StartUrl, "https://kalmora.example/welcome.htm");
    EXPECT_TRUE(ini.DialUp.StartBrowser);
    EXPECT_EQ(ini.DialUp.UserDefApps[19].ShowCmd, 5);
    EXPECT_EQ(ini.DialUp.LCRCalcInterval, 120000);
    EXPECT_EQ(ini.NTP.Server, settings::kTimeServerRegistry);
    EXPECT_EQ(ini.NTP.Retries, 1);
    EXPECT_TRUE(ini.ToolbarVisible);
    EXPECT_EQ(ini.MiniWindowPosX, -1);
    EXPECT_FALSE(ini.ShowTrayIconClockWnd);
    EXPECT_EQ(ini.Vermittla.Port, "4300");
    EXPECT_EQ(ini.SelItem, -1);
    ASSERT_EQ(ini.ListColumns.size(), 13u);
    // Col counts from 1, so the entry at index 12 has Col 13.
    EXPECT_EQ(ini.ListColumns[12].Col, 13);
    EXPECT_EQ(ini.ListColumns[0].Width, -1);
    EXPECT_TRUE(ini.ControlList.empty());  // the main window loads the shortcut bar itself

    // Lists: 13 warnings (only entry 6 has a value), 12 calendar months, the current year.
    ASSERT_EQ(ini.Warnings.size(), 13u);
    for (int i = 0; i < 13; ++i) {
        EXPECT_FALSE(ini.Warnings[static_cast<std::size_t>(i)].Active);
        EXPECT_TRUE(ini.Warnings[static_cast<std::size_t>(i)].FileName.empty());
        EXPECT_EQ(ini.Warnings[static_cast<std::size_t>(i)].Value, i == 6 ? 75 : 0);
    }
    ASSERT_EQ(ini.Periods.size(), 12u);
    // Day before month: 0101 is the first of January. February ends at 2902 even though the
    // current year here, 2026, has no such day.
    EXPECT_EQ(ini.Periods[0].Start, "0101");
    EXPECT_EQ(ini.Periods[1].End, "2902");
    EXPECT_EQ(ini.Periods[11].End, "3112");
    EXPECT_EQ(years.Years(), std::vector<std::int32_t>{2026});
}

TEST_F(SettingsLoadTest, CompleteConfigurationAndMissingStartUpValues) {
    putCompleteBase();
    {
        TIniEntries ini;
        EXPECT_TRUE(loadRegistry(ini));
        // The data folder is stored, so no default folder is set up and no move is asked for.
        EXPECT_TRUE(movedTo.empty());
        EXPECT_EQ(ini.PhoneFiles, std::vector<std::string>{"PHONE.TKM"});
    }
    // Each of the four start-up values is needed by itself for a complete configuration.
    for (const char* missing : {"TAPISTART", "CAPIRASSTART", "VermittlaStart", "NoMonitoring"}) {
        SCOPED_TRACE(missing);
        // Puts back what the previous round deleted, so exactly one value is missing each time.
        putCompleteBase();
        hive->deleteValue(RegRoot::CurrentUser, std::string(settings::kInitializationKey) + "\\StartUp", missing);
        TIniEntries ini;
        EXPECT_FALSE(loadRegistry(ini));
        if (std::string(missing) == "TAPISTART") {
            EXPECT_TRUE(ini.TAPISTART);
        }
    }
}

TEST_F(SettingsLoadTest, TariffFilesFromTheRegistryAndFromAnIniFile) {
    putCompleteBase();
    put("PhoneFiles", "1", "phone.tkm");  // the same file in another spelling
    put("PhoneFiles", "2", "PHONE.GONE");  // not in the data folder
    put("PhoneFiles", "3", "");
    TIniEntries ini;
    // From the registry the list is cleaned: the second spelling, the file that is gone and the
    // empty entry are dropped, and what remains still counts as complete.
    EXPECT_TRUE(loadRegistry(ini));
    EXPECT_EQ(ini.PhoneFiles, std::vector<std::string>{"PHONE.TKM"});

    // The same list from an INI file is taken whole, and the missing file makes it incomplete.
    const auto file = dirs.root / "import.ini";
    // The temporary stream is destroyed at the end of this statement, so the text is in the file
    // before the load reads it. All four start-up values and the data folder are given, which
    // leaves the missing tariff file as the reason for false.
    std::ofstream(file) << "[StartUp]\nTAPISTART=YES\nCAPIRASSTART=YES\nVermittlaStart=NO\nNoMonitoring=NO\n"
                        << "[PhoneFiles]\n0=PHONE.TKM\n1=phone.tkm\n2=Phone.Gone\n"
                        << "[PROGPARAMS]\nUSERDEFDATAPATH=" << dataDir.string() << "\n";
    TIniEntries fromIni;
    EXPECT_FALSE(settings::LoadSettings(fromIni, *iniStore, file.string(), env));
    // Doubles are still dropped and names put in capitals: Phone.Gone becomes PHONE.GONE.
    EXPECT_EQ(fromIni.PhoneFiles, (std::vector<std::string>{"PHONE.TKM", "PHONE.GONE"}));
}

// One value stored in the registry (and, where the case says so, in an INI file) and what
// the load makes of it.
struct ValueCase {
    const char* section;
    const char* name;
    const char* text;
    std::function<void(const TIniEntries&)> check;
};

TEST_F(SettingsLoadTest, StoredTextsAndWhatTheLoadMakesOfThem) {
    // 120 characters, to be cut to 100. The table keeps only the pointer from c_str(), so this
    // string must outlive it.
    static const std::string longZone(120, 'z');
    // A value out of range does not always get the default: COMCHECKINT is 500 when empty or
    // unreadable, but 100 for 50 and for 6000. AutoDisconnectInterval 25 is cut to 20, while
    // DisconnectAt 86400 falls back to 0 and 86399 stays. Some numbers are read leniently: CT 12x
    // gives 12, and DEVICEID loses its blanks, so 1 2 gives 12. LastSelectedCategory 300 becomes
    // 300 - 256 = 44. UserDefApp3 is entry 3, but Sales7 is entry 6, because the Discount names
    // count from 1.
    const ValueCase cases[] = {
        {"TELOPTIONS", "TAX", "16", [](const TIniEntries& e) { EXPECT_EQ(e.TAX, 19); }},
        {"TELOPTIONS", "TAX", "7.5", [](const TIniEntries& e) { EXPECT_EQ(e.TAX, 7.5); }},
        {"TELOPTIONS", "TAX", "x", [](const TIniEntries& e) { EXPECT_EQ(e.TAX, 19); }},
        {"RABATTE", "MINUTES", "x", [](const TIniEntries& e) { EXPECT_EQ(e.MINUTES, 600); }},
        {"RABATTE", "MINUTES", "3", [](const TIniEntries& e) { EXPECT_EQ(e.MINUTES, 180); }},
        {"RABATTE", "RABATT", "25", [](const TIniEntries& e) { EXPECT_DOUBLE_EQ(e.RABATT, 0.25); }},
        {"RABATTE", "SRActive", "YES", [](const TIniEntries& e) { EXPECT_TRUE(e.SRACTIVE); }},
        {"PROGPARAMS", "COMCHECKINT", "50", [](const TIniEntries& e) { EXPECT_EQ(e.ExtendedCfg.COMCHECKINT, 100); }},
        {"PROGPARAMS", "COMCHECKINT", "6000", [](const TIniEntries& e) { EXPECT_EQ(e.ExtendedCfg.COMCHECKINT, 100); }},
        {"PROGPARAMS", "COMCHECKINT", "", [](const TIniEntries& e) { EXPECT_EQ(e.ExtendedCfg.COMCHECKINT, 500); }},
        {"PROGPARAMS", "COMCHECKINT", "x", [](const TIniEntries& e) { EXPECT_EQ(e.ExtendedCfg.COMCHECKINT, 500); }},
        {"PROGPARAMS", "CrashRecoveryInterval", "700",
         [](const TIniEntries& e) { EXPECT_EQ(e.ExtendedCfg.CrashRecoveryInterval, 10); }},
        {"PROGPARAMS", "MINTERVAL", "11", [](const TIniEntries& e) { EXPECT_EQ(e.ExtendedCfg.MINTERVAL, 1); }},
        {"PROGPARAMS", "CURRENCYBASE", "0", [](const TIniEntries& e) { EXPECT_EQ(e.ExtendedCfg.CURRENCYBASE, 100); }},
        {"PROGPARAMS", "MINTPRIORITY", "lowest", [](const TIniEntries& e) { EXPECT_EQ(e.ExtendedCfg.MINTPRIORITY, 1); }},
        {"PROGPARAMS", "MINTPRIORITY", "Turbo", [](const TIniEntries& e) { EXPECT_EQ(e.ExtendedCfg.MINTPRIORITY, 5); }},
        {"PROGPARAMS", "COM2BaseAddress", "zz", [](const TIniEntries& e) { EXPECT_EQ(e.ExtendedCfg.COM2BaseAddress, 0x2F8); }},
        {"PROGPARAMS", "COM2BaseAddress", "3E8", [](const TIniEntries& e) { EXPECT_EQ(e.ExtendedCfg.COM2BaseAddress, 0x3E8); }},
        {"PROGPARAMS", "USERDEFDATAPATH", "", [](const TIniEntries& e) { EXPECT_EQ(e.ExtendedCfg.USERDEFDATAPATH, ""); }},
        {"PROGRAM", "CT", "12x", [](const TIniEntries& e) { EXPECT_EQ(e.CT, 12); }},
        {"PROGRAM", "CT", "-3", [](const TIniEntries& e) { EXPECT_EQ(e.CT, -3); }},
        {"PROGRAM", "ShowConnDiscDlg", "x", [](const TIniEntries& e) { EXPECT_FALSE(e.ShowConnDiscDlg); }},
        {"PROGRAM", "ShowConnDiscDlg", "2", [](const TIniEntries& e) { EXPECT_FALSE(e.ShowConnDiscDlg); }},
        {"PROGRAM", "CurrencyWarning", "x", [](const TIniEntries& e) { EXPECT_TRUE(e.CurrencyWarning); }},
        {"PROGRAM", "TipsTricksIndex", "0", [](const TIniEntries& e) { EXPECT_EQ(e.TipsTricksIndex, 1); }},
        {"PROGRAM", "HotKey", "x", [](const TIniEntries& e) { EXPECT_EQ(e.HotKey, 49239); }},
        {"PROGRAM", "ANIMICON", "", [](const TIniEntries& e) { EXPECT_TRUE(e.ANIMICON); }},
        {"PROGRAM", "ANIMICON", "yes", [](const TIniEntries& e) { EXPECT_FALSE(e.ANIMICON); }},
        {"PROGRAM", "LastSelectedCategory", "300", [](const TIniEntries& e) { EXPECT_EQ(e.LastSelectedCategory, 44); }},
        {"StartUp", "COM-PORT", "COM 3", [](const TIniEntries& e) { EXPECT_EQ(e.ComPort, 3); }},
        {"StartUp", "COM-PORT", "COM 7", [](const TIniEntries& e) { EXPECT_EQ(e.ComPort, 1); }},
        {"StartUp", "NoRouter", "", [](const TIniEntries& e) { EXPECT_FALSE(e.NoRouter); }},
        {"CITY PLUS", "PhoneProviderFileName", "phone.tkm",
         [](const TIniEntries& e) { EXPECT_EQ(e.CityPlus.PhoneProviderFileName, "PHONE.TKM"); }},
        {"CITY WEEKEND", "Zone", longZone.c_str(),
         [](const TIniEntries& e) { EXPECT_EQ(e.CityWeekend.Zone.size(), 100u); }},
        {"DEVICE", "DEVICEID", " 1 2", [](const TIniEntries& e) { EXPECT_EQ(e.Device.DEVICEID, 12); }},
        {"DEVICE", "DEVICEID", "-4", [](const TIniEntries& e) { EXPECT_EQ(e.Device.DEVICEID, 0); }},
        {"EVENTS", "EVENT6VALUE", "50", [](const TIniEntries& e) { EXPECT_EQ(e.Warnings[6].Value, 75); }},
        {"EVENTS", "EVENT7VALUE", "95", [](const TIniEntries& e) { EXPECT_EQ(e.Warnings[7].Value, 90); }},
        {"EVENTS", "EVENT12FILENAME", "ding.wav", [](const TIniEntries& e) { EXPECT_EQ(e.Warnings[12].FileName, "ding.wav"); }},
        {"EVENTS", "EVENT3ACTIVE", "YES", [](const TIniEntries& e) { EXPECT_TRUE(e.Warnings[3].Active); }},
        {"EVENTS", "EVENT13ACTIVE", "YES",
         [](const TIniEntries& e) {
             // EVENT13 lies one past the last entry, 12. The list must not grow, and no other
             // entry may be switched on.
             ASSERT_EQ(e.Warnings.size(), 13u);
             for (const auto& w : e.Warnings) EXPECT_FALSE(w.Active);
         }},
        {"PERIODS", "M2", "", [](const TIniEntries& e) { EXPECT_EQ(e.Periods[1].End, "2902"); }},
        {"PERIODS", "M1", "1511-1412", [](const TIniEntries& e) {
             // M1 goes to entry 0, and the dash parts the text into start and end.
             EXPECT_EQ(e.Periods[0].Start, "1511");
             EXPECT_EQ(e.Periods[0].End, "1412");
         }},
        {"Discount", "Sales7", "12.5", [](const TIniEntries& e) { EXPECT_EQ(e.Discount[6].Sales, 12.5); }},
        {"Discount", "Percent2", "x", [](const TIniEntries& e) { EXPECT_EQ(e.Discount[1].Percent, 0); }},
        {"DialUpNetworkConnection", "UserDefApp3ShowCmd", "1",
         [](const TIniEntries& e) { EXPECT_EQ(e.DialUp.UserDefApps[3].ShowCmd, 5); }},
        {"DialUpNetworkConnection", "UserDefApp3ShowCmd", "3",
         [](const TIniEntries& e) { EXPECT_EQ(e.DialUp.UserDefApps[3].ShowCmd, 3); }},
        {"DialUpNetworkConnection", "DisconnectAt", "86400", [](const TIniEntries& e) { EXPECT_EQ(e.DialUp.DisconnectAt, 0); }},
        {"DialUpNetworkConnection", "DisconnectAt", "86399",
         [](const TIniEntries& e) { EXPECT_EQ(e.DialUp.DisconnectAt, 86399); }},
        {"DialUpNetworkConnection", "AutoDisconnectInterval", "25",
         [](const TIniEntries& e) { EXPECT_EQ(e.DialUp.AutoDisconnectInterval, 20); }},
        {"DialUpNetworkConnection", "AutoDisconnectInterval", "-5",
         [](const TIniEntries& e) { EXPECT_EQ(e.DialUp.AutoDisconnectInterval, -5); }},
        {"DialUpNetworkConnection", "DisconnectAfterMinutes", "91",
         [](const TIniEntries& e) { EXPECT_EQ(e.DialUp.DisconnectAfterMinutes, 1); }},
        {"DialUpNetworkConnection", "ShowConnectTrayIcon", "YES",
         [](const TIniEntries& e) { EXPECT_FALSE(e.DialUp.ShowConnectTrayIcon); }},
        {"LCR", "LCRCalcInterval", "60000", [](const TIniEntries& e) { EXPECT_EQ(e.DialUp.LCRCalcInterval, 120000); }},
        {"LCR", "LCRCheckInterval", "5000000",
         [](const TIniEntries& e) { EXPECT_EQ(e.DialUp.LCRCheckInterval, 3600000); }},
        {"Vermittla", "Port", "abc", [](const TIniEntries& e) { EXPECT_EQ(e.Vermittla.Port, "4300"); }},
        {"Vermittla", "Port", "", [](const TIniEntries& e) { EXPECT_EQ(e.Vermittla.Port, "4300"); }},
        {"StatusColors", "ColorLeft", "clRed", [](const TIniEntries& e) { EXPECT_EQ(e.StatusColors.ColorLeft, 255); }},
        {"StatusColors", "ColorLeft", "$000000FF", [](const TIniEntries& e) { EXPECT_EQ(e.StatusColors.ColorLeft, 255); }},
        {"StatusColors", "ColorRight", "clMauve", [](const TIniEntries& e) { EXPECT_EQ(e.StatusColors.ColorRight, 32768); }},
        {"DisplaySettings", "ShowTrayIconClockWnd", "1",
         [](const TIniEntries& e) { EXPECT_FALSE(e.ShowTrayIconClockWnd); }},
        {"DisplaySettings", "MiniWindowBorder", "x", [](const TIniEntries& e) { EXPECT_FALSE(e.MiniWindowBorder); }},
        {"Statistic", "SelItem", "x", [](const TIniEntries& e) { EXPECT_EQ(e.SelItem, -1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "\\" + c.name + " = \"" + c.text + "\"");
        // Clears the whole section, so nothing from an earlier case can mask this one. It comes
        // before putCompleteBase, because StartUp and PROGPARAMS hold values of the base.
        hive->deleteKey(RegRoot::CurrentUser, std::string(settings::kInitializationKey) + "\\" + c.section);
        putCompleteBase();
        // Written last, so that it replaces a base value of the same name, as the empty
        // USERDEFDATAPATH does.
        put(c.section, c.name, c.text);
        TIniEntries ini;
        // The result is not checked: the cases are about single values, whether or not the
        // configuration is complete.
        loadRegistry(ini);
        c.check(ini);
        // The next case clears only its own section, so this one's value has to go here.
        hive->deleteValue(RegRoot::CurrentUser, std::string(settings::kInitializationKey) + "\\" + c.section, c.name);
    }
}

TEST_F(SettingsLoadTest, IniFileDiffersFromTheRegistry) {
    const auto file = dirs.root / "import.ini";
    std::ofstream(file) << "[TELOPTIONS]\nTAX=16\n[CITY PLUS]\nPhoneProviderFileName=phone.tkm\n"
                        << "[LastConfig]\nLastProvider=Arcor\n[PROGRAM]\nLastUpdate=0\n";
    TIniEntries ini;
    // Set before the load to show which entries an INI file leaves alone, even when the file names
    // them, as it does LastProvider.
    ini.LastConfig.LastProvider = "kept";
    ini.VolumetraPath = "kept";
    settings::LoadSettings(ini, *iniStore, file.string(), env);
    // The registry turns the same 16 into 19; from an INI file it stays.
    EXPECT_EQ(ini.TAX, 16);
    EXPECT_EQ(ini.CityPlus.PhoneProviderFileName, "phone.tkm");
    EXPECT_EQ(ini.LastConfig.LastProvider, "kept");
    EXPECT_EQ(ini.VolumetraPath, "kept");
    EXPECT_EQ(ini.LastUpdate, 46000.5);  // a stored 0 reads as missing from an INI file
    // The default server depends on the source of the load, since the file names none.
    EXPECT_EQ(ini.NTP.Server, settings::kTimeServerIni);
    // No data folder in the file: the default folder is set up and written to the registry.
    EXPECT_EQ(movedTo.size(), 1u);
    EXPECT_EQ(stored("PROGPARAMS", "USERDEFDATAPATH"), dataDir.string());
    // An INI load reads the shortcut bar; the file has none.
    EXPECT_TRUE(ini.ControlList.empty());

    // Opening the file again empties it, so TAX is the only value left. The load goes into the
    // same ini, and an unreadable TAX keeps the 16 from before, where the registry would give the
    // default 19.
    std::ofstream(file) << "[TELOPTIONS]\nTAX=x\n";
    settings::LoadSettings(ini, *iniStore, file.string(), env);
    EXPECT_EQ(ini.TAX, 16);
}

TEST_F(SettingsLoadTest, YearListKeepsValidYearsOnceAndAddsTheCurrentYear) {
    putCompleteBase();
    put("YEARS", "Y0", "1979");
    put("YEARS", "Y1", "2005");
    put("YEARS", "Y2", "2005");
    put("YEARS", "whatever", "2099");
    put("YEARS", "Y4", "x");
    // A year from before the load, to show that the list is replaced and not added to.
    years = {1999};
    TIniEntries ini;
    loadRegistry(ini);
    // 1979 and x are dropped, 2005 is kept once, and the value name does not matter, as the entry
    // called whatever shows. 2026 is not stored, so it is added at the end.
    EXPECT_EQ(years.Years(), (std::vector<std::int32_t>{2005, 2099, 2026}));
}

TEST_F(SettingsLoadTest, LoadingTwiceGivesTheSameLists) {
    putCompleteBase();
    put("EVENTS", "EVENT1ACTIVE", "YES");
    put("Programs", "0", "Editor||gedit||||2");
    TIniEntries ini;
    loadRegistry(ini);
    // The second load fills the same ini. Lists that were not emptied first would double, giving
    // 26 warnings instead of 13.
    loadRegistry(ini);
    EXPECT_EQ(ini.Warnings.size(), 13u);
    EXPECT_EQ(ini.Periods.size(), 12u);
    EXPECT_EQ(ini.PhoneFiles.size(), 1u);
    EXPECT_EQ(ini.Programs.size(), 1u);
    EXPECT_EQ(ini.ListColumns.size(), 13u);
    EXPECT_EQ(years.size(), 1u);
}

// A settings file of another user in a configuration folder that may be written: read as a
// read-only one, and what is told, at the start and by a save, names the file and its owner, not
// the folder.
TEST_F(SettingsLoadTest, AnotherUsersSettingsFileIsToldAsSuch) {
    // Giving a file to another user takes the superuser's rights, so the test is skipped without
    // them.
    if (::geteuid() != 0) GTEST_SKIP() << "another user's file needs the superuser";
    putCompleteBase();
    put("TELOPTIONS", "TAX", "7.00");
    // Both owners of the hive let go of it before the file is opened again. Until env.Registry is
    // set below it points at the destroyed reg, so nothing may be loaded in between.
    hive.reset();
    reg.reset();
    const std::filesystem::path file = dirs.config / "registry.db";
    // Only the file changes hands; the folder stays as it was, so the read-only state comes from
    // the file's owner.
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    hive = std::make_shared<RegistryHive>(file);
    ASSERT_TRUE(hive->readOnly());
    const auto report = hive->takeReport();
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("Die Einstellungsdatei " + file.string() + " wird nicht beschrieben: sie gehört dem Benutzer"),
              std::string::npos)
        << *report;
    EXPECT_NE(report->find("können aber nicht gespeichert werden"), std::string::npos) << *report;
    EXPECT_EQ(report->find("Konfigurationsordner"), std::string::npos) << *report;
    reg = std::make_unique<TTheRegIniFile>(&messages, hive);
    env.Registry = reg.get();

    TIniEntries ini;
    EXPECT_TRUE(loadRegistry(ini));
    EXPECT_DOUBLE_EQ(ini.TAX, 7.0);
    ini.TAX = 19;
    // Registered before the save, and done() afterwards checks that the message really came.
    messages.expect("Die Einstellungen können nicht gespeichert werden: die Einstellungsdatei " + file.string() +
                    " wird nicht beschrieben, denn sie gehört dem Benutzer");
    EXPECT_FALSE(settings::SaveSettingsOrReport(ini, env));
    ASSERT_TRUE(messages.done());
    EXPECT_EQ(messages.shown.back().text.find("Konfigurationsordner"), std::string::npos) << messages.shown.back().text;
    EXPECT_EQ(stored("TELOPTIONS", "TAX"), "7.00");
}

// A configuration folder that cannot be written: the hive is opened read-only, every stored
// setting is read, and a save says that settings cannot be saved and changes nothing.
TEST_F(SettingsLoadTest, ReadOnlyConfigurationFolderStillReadsEverySetting) {
    putCompleteBase();
    put("TELOPTIONS", "TAX", "7.00");
    // NO differs from the default, so a false entry below proves that the stored value was read.
    put("StartUp", "TAPISTART", "NO");
    hive.reset();
    reg.reset();
    // The probe answers no for every path, which gives a folder without write access and leaves
    // the real permissions alone.
    RegistryHive::setWriteProbe([](const std::filesystem::path&) { return false; });
    hive = std::make_shared<RegistryHive>(dirs.config / "registry.db");
    // The probe is static, so it is taken back at once or it would reach hives opened later. The
    // hive stays read-only, since it was built while the probe was in place.
    RegistryHive::setWriteProbe(nullptr);
    ASSERT_TRUE(hive->readOnly());
    auto report = hive->takeReport();
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("nicht gespeichert werden"), std::string::npos);
    reg = std::make_unique<TTheRegIniFile>(&messages, hive);
    env.Registry = reg.get();

    TIniEntries ini;
    EXPECT_TRUE(loadRegistry(ini));
    EXPECT_FALSE(ini.TAPISTART);
    EXPECT_DOUBLE_EQ(ini.TAX, 7.0);
    EXPECT_EQ(ini.ExtendedCfg.USERDEFDATAPATH, dataDir.string());
    EXPECT_EQ(ini.PhoneFiles, std::vector<std::string>{"PHONE.TKM"});
    EXPECT_TRUE(movedTo.empty());

    ini.TAX = 19;
    messages.expect("Die Einstellungen können nicht gespeichert werden");
    EXPECT_FALSE(settings::SaveSettingsOrReport(ini, env));
    EXPECT_EQ(stored("TELOPTIONS", "TAX"), "7.00");
}
