/*
 * Checks the loads and saves of single settings sections together with the parsers and text
 * formats they rest on. Some tests put raw text into the registry and load it, so that malformed,
 * missing or out-of-range values meet their fallbacks; others save an object and look at the
 * stored names and texts. Within a test the hive keeps its content, so a later load sees what
 * earlier put() and save calls left. The tests of the menu walk and of the conversions use neither
 * hive nor fixture.
 */
#include "test_settings_fixture.h"

#include "settings/SettingsSections.h"

using namespace kalmora;
using namespace kalmora::test;
using namespace kalmora::settings;

namespace {
}

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class SettingsSectionsTest : public SettingsFixture {};

TEST_F(SettingsSectionsTest, ProgramsAreSplitAtTheFirstThreeSeparators) {
    // The four bars in a row are two separators with nothing between them, so the parameters are
    // empty and the 2 still lands in the show state.
    put("Programs", "0", "Editor||notepad.exe||||2");
    // An empty text makes no program: five values are put and four are loaded. The names x and 7
    // to 9 also show that entries are found without consecutive numbers.
    put("Programs", "x", "");
    put("Programs", "7", "Rechner||calc||-a||b");
    put("Programs", "8", "Nur Text");
    put("Programs", "9", "A||B||C||3||mehr");
    TIniEntries ini;
    LoadPrograms(ini, *reg);
    ASSERT_EQ(ini.Programs.size(), 4u);
    EXPECT_EQ(ini.Programs[0].Description, "Editor");
    EXPECT_EQ(ini.Programs[0].CommandLine, "notepad.exe");
    EXPECT_EQ(ini.Programs[0].Parameters, "");
    EXPECT_EQ(ini.Programs[0].Show, 2);
    EXPECT_EQ(ini.Programs[1].Show, 1);  // a letter in place of the show state
    EXPECT_EQ(ini.Programs[2].Description, "Nur Text");
    EXPECT_EQ(ini.Programs[2].Show, 1);
    EXPECT_EQ(ini.Programs[3].Show, 1);  // "3||mehr" is no whole number
}

TEST_F(SettingsSectionsTest, ShortcutBarDefaultsAndActionLookup) {
    TIniEntries ini;
    // With no ControlList key in the hive the load supplies the default list. No lookup function
    // is passed, so no name is filtered out.
    LoadControlList(ini, *reg, {});
    EXPECT_EQ(ini.ControlList, DefaultControlList());

    // Names of no qualifying action are dropped, and the next save no longer has them.
    put("ControlList", "C0", "Statistik");
    put("ControlList", "C1", "KeinBild");
    LoadControlList(ini, *reg, [](const std::string& name) { return name != "KeinBild"; });
    EXPECT_EQ(ini.ControlList, std::vector<std::string>{"Statistik"});
    // The list now has one name, so the save has to delete C1 and not merely rewrite C0.
    ASSERT_TRUE(SaveControlList(ini, *reg));
    EXPECT_EQ(names("ControlList"), std::vector<std::string>{"C0"});

    put("ControlList", "C0", "KeinBild");
    LoadControlList(ini, *reg, [](const std::string& name) { return name != "KeinBild"; });
    // A key whose names are all dropped gives an empty list; the defaults do not step in as they
    // did for the missing key.
    EXPECT_TRUE(ini.ControlList.empty());
}

// The walk of the menu bar: which action the shortcut bar may show under a name.
TEST(FindMenuActionTest, QualifyingActionsOfTheMenuBar) {
    // The default arguments describe an item that qualifies: it has a handler, group 0 and an
    // image, and it is visible. Each rejected item in the first menu below breaks exactly one of
    // these conditions.
    auto item = [](std::string name, bool handler = true, int group = 0, bool image = true, bool visible = true) {
        return MenuItemInfo{std::move(name), handler, group, image, visible, {}};
    };
    // The parent has no image and does not qualify itself, yet its sub-items must be found, so the
    // walk has to descend into rejected items too.
    MenuItemInfo parent = item("Auswertung", true, 0, false);
    parent.subItems = {item("Statistik"), item("Tarifvergleich1")};
    // The position of a menu matters, because the menus at index 1 and index 5 are skipped as a
    // whole. The two empty menus keep the later ones in their places.
    const MenuBarInfo bar = {
        {item("Monatsabrechnungzeigen1"), item("OhneHandler", false), item("InGruppe", true, 2),
         item("OhneBild", true, 0, false), item("Versteckt", true, 0, true, false), parent},
        {item("Ueberwachen")},                    // Überwachung: skipped
        {item("statistik"), item("Doppelt")},     // exact names only
        {}, {},
        {item("ProgrammKonfiguration1")},         // Extras: skipped
        {item("Doppelt"), item("GnstigsterProvider1")},
    };
    struct Case { const char* name; bool found; };
    for (const Case& c : {Case{"Monatsabrechnungzeigen1", true}, Case{"OhneHandler", false}, Case{"InGruppe", false},
                          Case{"OhneBild", false}, Case{"Versteckt", false}, Case{"Auswertung", false},
                          Case{"Statistik", true}, Case{"Tarifvergleich1", true}, Case{"Ueberwachen", false},
                          Case{"ProgrammKonfiguration1", false}, Case{"GnstigsterProvider1", true}, Case{"", false}})
        EXPECT_EQ(FindMenuAction(bar, c.name) != nullptr, c.found) << c.name;
    // Compares addresses, so the result must point into bar itself and not to a copy. The same
    // name appears again in the last menu, which must not win.
    EXPECT_EQ(FindMenuAction(bar, "Doppelt"), &bar[2][1]); // the first one
    EXPECT_EQ(FindMenuAction(MenuBarInfo{}, "Statistik"), nullptr);
}

TEST_F(SettingsSectionsTest, LeastCostRoutingTree) {
    TIniEntries ini;
    ini.DialUp.LCRActivated = true;
    ini.DialUp.LCRCalcInterval = 180000;
    ini.DialUp.LCRCheckInterval = 120000;
    // The three users differ in their entries: a filled list, an empty list and no list at all.
    // Neither of the last two leaves a key in the hive.
    ini.LCR = {TLCRUser{"ANNA", std::vector<TLCREntry>{{"T-Online", true, 1, "NetworkManager"}, {"Arcor", false, 0, {}}}},
               TLCRUser{"BEN", std::vector<TLCREntry>{}}, TLCRUser{"CARL", std::nullopt}};
    ASSERT_TRUE(SaveLCRSettings(ini, *reg));
    // Changed after the save, so the load meets a negative priority in the hive; it is read as 0.
    put("LCR\\ANNA\\Arcor", "Priority", "-3");

    TIniEntries loaded;
    LoadLCRSettings(loaded, *reg, LoadContext{});
    EXPECT_TRUE(loaded.DialUp.LCRActivated);
    EXPECT_EQ(loaded.DialUp.LCRCalcInterval, 180000);
    ASSERT_EQ(loaded.LCR.size(), 1u);  // users without entries are not saved
    EXPECT_EQ(loaded.LCR[0].UserName, "ANNA");
    ASSERT_EQ(loaded.LCR[0].Entries->size(), 2u);
    EXPECT_EQ((*loaded.LCR[0].Entries)[0].Name, "T-Online");
    EXPECT_TRUE((*loaded.LCR[0].Entries)[0].Active);
    EXPECT_EQ((*loaded.LCR[0].Entries)[1].Priority, 0);
    // Each entry keeps the phonebook it was made from; an entry of unknown origin stays unknown.
    EXPECT_EQ((*loaded.LCR[0].Entries)[0].Phonebook, "NetworkManager");
    EXPECT_EQ((*loaded.LCR[0].Entries)[1].Phonebook, "");

    // A save with fewer entries leaves no old entry behind.
    ini.LCR = {TLCRUser{"BEN", std::vector<TLCREntry>{{"Freenet", true, 4, "pppd"}}}};
    ASSERT_TRUE(SaveLCRSettings(ini, *reg));
    EXPECT_FALSE(hive->keyExists(RegRoot::CurrentUser, std::string(settings::kInitializationKey) + "\\LCR\\ANNA"));
    // The target object still holds ANNA from the first load, so the load has to replace the list
    // and not add to it.
    LoadLCRSettings(loaded, *reg, LoadContext{});
    ASSERT_EQ(loaded.LCR.size(), 1u);
    EXPECT_EQ(loaded.LCR[0].UserName, "BEN");
    EXPECT_EQ(loaded.LCR[0].Entries->at(0).Phonebook, "pppd");
}

TEST_F(SettingsSectionsTest, ListColumnsFallBackToThirteenAndReadColours) {
    TIniEntries ini;
    LoadListColumns(ini, *reg);
    ASSERT_EQ(ini.ListColumns.size(), 13u);
    EXPECT_EQ(ini.ListColumns[0].FixBGColor, *parseColour("clBtnFace"));

    // The values under Cols decide how many columns there are: two values give two columns,
    // although ColWidths has just one. The x is no number and is read as column 0.
    put("CoList\\Cols", "0", "3");
    put("CoList\\Cols", "1", "x");
    put("CoList\\BGColorCol", "0", "clRed");
    // An unknown colour name falls back to clWindow, and the missing width of the second column
    // becomes 0.
    put("CoList\\BGColorCol", "1", "kein");
    put("CoList\\ColWidths", "0", "55");
    LoadListColumns(ini, *reg);
    ASSERT_EQ(ini.ListColumns.size(), 2u);
    EXPECT_EQ(ini.ListColumns[0].Col, 3);
    EXPECT_EQ(ini.ListColumns[1].Col, 0);
    EXPECT_EQ(ini.ListColumns[0].BGColor, 255);
    EXPECT_EQ(ini.ListColumns[1].BGColor, *parseColour("clWindow"));
    EXPECT_EQ(ini.ListColumns[0].Width, 55);
    EXPECT_EQ(ini.ListColumns[1].Width, 0);
}

TEST_F(SettingsSectionsTest, LastConfigIsTheOnlySaveOfTheLastProvider) {
    TIniEntries ini;
    ini.LastConfig.LastProvider = "Arcor";
    ini.ControlListVisible = true;
    ASSERT_TRUE(SaveLastConfig(ini, *reg));
    EXPECT_EQ(stored("LastConfig", "LastProvider"), "Arcor");
    // The last-used save reaches beyond its own section: it also stores this switch and the 18
    // display settings.
    EXPECT_EQ(stored("PROGRAM", "ControlListVisible"), "1");
    EXPECT_EQ(names("DisplaySettings").size(), 18u);

    ini.LastConfig.LastProvider = "other";
    // The full save works on the same section and must neither overwrite nor delete the stored
    // provider, so it cannot simply clear the section first.
    ASSERT_TRUE(SaveSettings(ini, *reg, "", env));
    EXPECT_EQ(stored("LastConfig", "LastProvider"), "Arcor");
    TIniEntries loaded;
    loadRegistry(loaded);
    EXPECT_EQ(loaded.LastConfig.LastProvider, "Arcor");
}

TEST_F(SettingsSectionsTest, SmallRegistrySaves) {
    TIniEntries ini;
    ini.ShowTipsTricks = false;
    ini.TipsTricksIndex = 4;
    ini.LastSelectedCategory = 9;
    ini.ISDNDouble = true;
    ini.RABATT = 0.2;
    ini.NTP.LastUpdate = "heute";
    ASSERT_TRUE(SaveTipsTricks(ini, *reg));
    ASSERT_TRUE(SaveCategorySelection(ini, *reg));
    ASSERT_TRUE(SaveShowFirstCfg(ini, *reg));
    ASSERT_TRUE(SaveTariffOptions(ini, *reg));
    ASSERT_TRUE(SaveNTPLastUpdate(ini, *reg));
    // The names stand in the order in which the calls above first wrote them, so swapping two of
    // the calls changes this list.
    EXPECT_EQ(names("PROGRAM"), (std::vector<std::string>{"ShowTipsTricks", "TipsTricksIndex", "ShowConnDiscDlg",
                                                          "LastSelectedCategory", "ShowFirstCfgOnStartup",
                                                          "ISDNDouble"}));
    EXPECT_EQ(stored("PROGRAM", "TipsTricksIndex"), "4");
    EXPECT_EQ(stored("RABATTE", "RABATT"), "20");
    EXPECT_EQ(names("CITY PLUS").size(), 8u);
    EXPECT_EQ(stored("Settings", "LastUpdate", "Software\\Ostrel Software\\Kalmora\\NTP"), "heute");
}

TEST_F(SettingsSectionsTest, MailAccountsClampAndShrink) {
    // A readable prefix takes the place of encryption. It shows in the hive that the save used the
    // cipher, and the counterpart below returns an empty text if the prefix is missing.
    const PasswordCipher encrypt = [](const std::string& p) { return "enc:" + p; };
    const PasswordCipher decrypt = [](const std::string& s) { return s.rfind("enc:", 0) == 0 ? s.substr(4) : ""; };
    TPOP3Check check{true, true, 300, "/usr/bin/thunderbird"};
    TPOP3Accounts accounts(3);
    for (std::size_t i = 0; i < 3; ++i) {
        accounts[i].Server = "pop" + std::to_string(i) + ".example";
        accounts[i].Password = "geheim" + std::to_string(i);
    }
    ASSERT_TRUE(SavePOP3Accounts(*reg, check, accounts, encrypt));
    accounts.resize(1);
    // The second save goes from three accounts to one, so the subkeys 1 and 2 have to disappear.
    ASSERT_TRUE(SavePOP3Accounts(*reg, check, accounts, encrypt));
    const std::string pop3 = "Software\\Ostrel Software\\Kalmora\\POP3";
    EXPECT_EQ(hive->subKeys(RegRoot::CurrentUser, pop3 + "\\Settings"), std::vector<std::string>{"0"});
    auto password = hive->readValue(RegRoot::CurrentUser, pop3 + "\\Settings\\0", "POP3PASSWORD");
    ASSERT_TRUE(password);
    EXPECT_EQ(password->type, RegType::Binary);
    EXPECT_EQ(password->data, "enc:geheim0");

    // Limits are applied on loading: a check time of 30 becomes 60 and, further down, 5000 becomes
    // 1800. Retries are held between 1 and 10, so 15 gives 10 and 0 gives 1.
    put("Settings", "POP3EMAILCHECKTIME", "30", pop3);
    put("Settings\\0", "POP3SERVERRETRIES", "15", pop3);
    // Without a stored port the load uses 110, the standard port of POP3.
    hive->deleteValue(RegRoot::CurrentUser, pop3 + "\\Settings\\0", "POP3PORT");
    TPOP3Check loadedCheck;
    TPOP3Accounts loaded;
    LoadPOP3Accounts(*reg, loadedCheck, loaded, decrypt);
    EXPECT_TRUE(loadedCheck.CheckEnabled);
    EXPECT_EQ(loadedCheck.CheckTime, 60);
    EXPECT_EQ(loadedCheck.EMailClient, "/usr/bin/thunderbird");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].Server, "pop0.example");
    EXPECT_EQ(loaded[0].Port, 110);
    EXPECT_EQ(loaded[0].Retries, 10);
    EXPECT_EQ(loaded[0].Password, "geheim0");

    put("Settings", "POP3EMAILCHECKTIME", "5000", pop3);
    put("Settings\\0", "POP3SERVERRETRIES", "0", pop3);
    LoadPOP3Accounts(*reg, loadedCheck, loaded, decrypt);
    EXPECT_EQ(loadedCheck.CheckTime, 1800);
    EXPECT_EQ(loaded[0].Retries, 1);
}

TEST_F(SettingsSectionsTest, MailAccountsKeepTheirTlsMemory) {
    // Three accounts, two on the same server (names compared without case): an offer of TLS is
    // stored with both; it survives a save and a load.
    TPOP3Accounts accounts(3);
    accounts[0].Server = "pop.a.example";
    accounts[1].Server = "pop.b.example";
    accounts[2].Server = "POP.A.example";
    ASSERT_TRUE(SavePOP3Accounts(*reg, TPOP3Check{}, accounts, {}));
    const std::string pop3 = "Software\\Ostrel Software\\Kalmora\\POP3";
    EXPECT_EQ(stored("Settings\\0", "POP3TLS", pop3), "NO");
    // The server is given in a third spelling and must still match the first and the third
    // account, while the second stays unmarked.
    ASSERT_TRUE(RememberPOP3Tls(*reg, "Pop.A.Example"));
    EXPECT_EQ(stored("Settings\\0", "POP3TLS", pop3), "YES");
    TPOP3Check check;
    TPOP3Accounts loaded;
    LoadPOP3Accounts(*reg, check, loaded, {});
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_TRUE(loaded[0].TlsRequired);
    EXPECT_FALSE(loaded[1].TlsRequired);
    EXPECT_TRUE(loaded[2].TlsRequired);
    // Saves what was just loaded and loads it again; a save that forgot the mark would turn it
    // back to false here.
    ASSERT_TRUE(SavePOP3Accounts(*reg, check, loaded, {}));
    LoadPOP3Accounts(*reg, check, loaded, {});
    EXPECT_TRUE(loaded[2].TlsRequired);
    // Two empty names do not count as the same server, so accounts without a server name do not
    // match each other.
    EXPECT_FALSE(SameMailServer("", ""));
}

TEST_F(SettingsSectionsTest, OldProviderEntries) {
    put("Provider\\ANNA", "ACTIVE", "YES");
    // Text that is no number gives the provider number -1. Further down, an empty UsePhonePeriods
    // is read as true and the missing FillDay as 1.
    put("Provider\\ANNA", "ProviderID", "x");
    put("Provider\\ANNA", "ProviderName", "Arcor");
    put("Provider\\ANNA", "UsePhonePeriods", "");
    put("Provider\\BEN", "FillDay", "15");
    put("Provider\\BEN", "ProviderID", "4");
    TOwningStringList<TProviderForOneUser2x> list;
    LoadProviderSettings(*reg, list);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Strings(0), "ANNA");
    const auto* anna = list.Objects(0);
    EXPECT_TRUE(anna->ACTIVE);
    EXPECT_EQ(anna->ProviderID, -1);
    EXPECT_EQ(anna->ProviderName, "Arcor");
    EXPECT_TRUE(anna->UsePhonePeriods);
    EXPECT_EQ(anna->FillDay, 1);
    EXPECT_EQ(list.Objects(1)->FillDay, 15);
    EXPECT_EQ(list.Objects(1)->ProviderID, 4);
    EXPECT_FALSE(list.Objects(1)->ISDNDouble);
}

TEST(SettingsConversionsTest, NumbersAndNames) {
    EXPECT_EQ(parseWholeNumber("42"), 42);
    EXPECT_EQ(parseWholeNumber(" -7"), -7);
    // The dollar sign marks a hexadecimal number: $FF is 15 * 16 + 15 = 255.
    EXPECT_EQ(parseWholeNumber("$FF"), 255);
    EXPECT_EQ(parseWholeNumber("12x"), std::nullopt);
    EXPECT_EQ(parseWholeNumber(""), std::nullopt);
    // One more than the largest 32-bit value is refused, while the same digits with a minus sign
    // are the smallest valid value. A parser therefore cannot check the digits alone and add the
    // sign afterwards.
    EXPECT_EQ(parseWholeNumber("2147483648"), std::nullopt);
    EXPECT_EQ(parseWholeNumber("-2147483648"), INT32_MIN);
    // Unlike parseWholeNumber this conversion has no failure result: it stops at the first
    // character that is no digit, gives 0 when no digit leads, and holds a number that is too
    // large at INT32_MAX.
    EXPECT_EQ(leadingDigitsValue("12x"), 12);
    EXPECT_EQ(leadingDigitsValue("x12"), 0);
    EXPECT_EQ(leadingDigitsValue("99999999999"), INT32_MAX);
    EXPECT_EQ(parseReal("1.5"), 1.5);
    EXPECT_EQ(parseReal(" 19.00 "), 19.0);
    // The decimal sign is a point, so a comma makes the text invalid; it is not cut off to give 1.
    // The text nan is refused as well.
    EXPECT_EQ(parseReal("1,5"), std::nullopt);
    EXPECT_EQ(parseReal("nan"), std::nullopt);
    EXPECT_EQ(parseHex("3f8"), 0x3F8);
    EXPECT_EQ(parseHex("3g8"), std::nullopt);
    EXPECT_EQ(parsePriority("TIMECRITICAL"), 6);
    EXPECT_EQ(parsePriority("Medium"), std::nullopt);
    EXPECT_EQ(colourText(255), "clRed");
    // A colour without a name is written with a dollar sign and eight hexadecimal digits, padded
    // with zeros.
    EXPECT_EQ(colourText(0x123456), "$00123456");
    EXPECT_EQ(parseColour("$80000005"), parseColour("clWindow"));
    EXPECT_EQ(fixedText(19, 2), "19.00");
    // The sign must be kept although the whole part is zero, and the decimals are filled up to
    // five places.
    EXPECT_EQ(fixedText(-0.5, 5), "-0.50000");
}
