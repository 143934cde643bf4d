/*
 * Checks two settings stores, one over a registry-like hive and one over an INI file, first
 * through their own methods and last through the interface they share. A test picks an area or a
 * file, sets Section, then reads or writes by value name. The error code is checked straight after
 * the call it belongs to, because a later call on the same store can replace it. A missing value
 * is 1 in the hive and -1 in the INI file, so the shared test asks ValueMissing instead.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "settings/SettingsSections.h"
#include "platform/Paths.h"
#include "settings/TTheIniFile.h"
#include "settings/TTheRegIniFile.h"
#include "support/Fakes.h"
#include "support/TempDirs.h"

using namespace kalmora;
namespace fs = std::filesystem;

namespace {


class RegStore : public ::testing::Test {
protected:
    test::TempDirs dirs;
    test::ScriptedMessages messages;
    // messages has to stay declared above the store that is given its address: members are built
    // in order and destroyed in reverse, so it outlives the store.
    TTheRegIniFile reg{&messages};
    void SetUp() override {
        reg.SetArea(settings::kInitializationKey);
        reg.Section = "PROGRAM";
    }
    void TearDown() override { EXPECT_TRUE(messages.done()); }
};

} // namespace

TEST_F(RegStore, AreaWithOrWithoutBackslashesAddressesOneKey) {
    reg.WriteString("CT", "7");
    // Backslashes at either end of the area do not matter, so all three spellings reach the value
    // written above. Reading it as ct also shows that value names ignore case.
    for (std::string area : {std::string("\\") + settings::kInitializationKey, std::string(settings::kInitializationKey) + "\\", std::string("\\") + settings::kInitializationKey + "\\"}) {
        reg.SetArea(area);
        EXPECT_EQ(reg.ReadString("ct", "d"), "7") << area;
        EXPECT_EQ(reg.GetErrorCode(), 0);
    }
}

// A read creates its section key on the way, so even a failed lookup leaves a key behind. The
// second keyExists asks in lower case, as key names ignore case.
TEST_F(RegStore, ReadOfAMissingKeyGivesTheDefaultAndCreatesTheKey) {
    reg.Section = "NEW";
    EXPECT_FALSE(reg.Hive().keyExists(RegRoot::CurrentUser, std::string(settings::kInitializationKey) + "\\NEW"));
    EXPECT_EQ(reg.ReadString("X", "def"), "def");
    EXPECT_EQ(reg.GetErrorCode(), 1);
    EXPECT_TRUE(reg.ValueMissing());
    EXPECT_TRUE(reg.Hive().keyExists(RegRoot::CurrentUser, std::string(settings::kInitializationKey) + "\\new"));
}

TEST_F(RegStore, ReadsOfTypedValues) {
    // The whole text must parse: 12x gives 99 with code 2 as an integer and 2.5 with code 6 as a
    // float. ReadBool follows the integer reading, where 1 is true, another integer false and
    // anything else the default. The last row is one above the largest 32-bit int, so only the
    // float read succeeds.
    struct Case { const char* stored; int intResult, intCode; bool boolResult; double floatResult; int floatCode; };
    // Default 99 / true / 2.5 for every read; a null `stored` leaves the value missing.
    const Case cases[] = {
        {nullptr, 99, 1, true, 2.5, 1},
        {"", 99, 0, true, 2.5, 0},
        {"12", 12, 0, false, 12, 0},
        {"-5", -5, 0, false, -5, 0},
        {"12x", 99, 2, true, 2.5, 6},
        {"1", 1, 0, true, 1, 0},
        {"2", 2, 0, false, 2, 0},
        {"YES", 99, 2, true, 2.5, 6},
        {"0.125", 99, 2, true, 0.125, 0},
        {"1,5", 99, 2, true, 2.5, 6},
        {"2147483648", 99, 2, true, 2147483648.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "<missing>");
        // Without this the previous row's text would still be stored. The missing row gives code 1
        // for the float read too, so the reads before it did not store their defaults.
        reg.DeleteValue("V");
        if (c.stored) reg.WriteString("V", c.stored);
        EXPECT_EQ(reg.ReadInteger("V", 99), c.intResult);
        EXPECT_EQ(reg.GetErrorCode(), c.intCode);
        EXPECT_EQ(reg.ReadBool("V", true), c.boolResult);
        EXPECT_DOUBLE_EQ(reg.ReadFloat("V", 2.5), c.floatResult);
        EXPECT_EQ(reg.GetErrorCode(), c.floatCode);
    }
}

TEST_F(RegStore, WritesTextForms) {
    // Floats are stored as text with five decimals and a dot, so 19 becomes 19.00000. Booleans
    // become 1 or 0, the form ReadBool understands.
    reg.WriteFloat("F", 19);
    reg.WriteFloat("G", -0.125);
    reg.WriteInteger("I", -42);
    reg.WriteBool("B", true);
    reg.WriteBool("C", false);
    EXPECT_EQ(reg.ReadString("F", ""), "19.00000");
    EXPECT_EQ(reg.ReadString("G", ""), "-0.12500");
    EXPECT_EQ(reg.ReadString("I", ""), "-42");
    EXPECT_EQ(reg.ReadString("B", ""), "1");
    EXPECT_EQ(reg.ReadString("C", ""), "0");
    std::string longText(3000, 'x');
    reg.WriteString("Long", longText);
    EXPECT_EQ(reg.ReadString("Long", ""), longText);
    // The explicit length keeps the zero bytes; the literal alone would end at the first one.
    std::string bytes("\x01\0\xFF\0", 4);
    reg.WriteBinary("POP3PASSWORD", bytes);
    EXPECT_EQ(reg.ReadString("pop3password", ""), bytes);
    EXPECT_EQ(reg.Hive().readValue(RegRoot::CurrentUser, std::string(settings::kInitializationKey) + "\\PROGRAM", "POP3PASSWORD")->type,
              RegType::Binary);
}

TEST_F(RegStore, ListReadsAndDeletes) {
    // The old entry proves that listing a section without values clears the list.
    std::vector<std::string> list{"stale"};
    reg.Section = "Empty";
    reg.ReadValueNames(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(reg.GetErrorCode(), 1);

    reg.Section = "YEARS";
    reg.WriteString("Y1", "2005");
    reg.WriteString("Y0", "2004");
    reg.ReadValueNames(list);
    // Names come back in the order they were written, not sorted.
    EXPECT_EQ(list, (std::vector<std::string>{"Y1", "Y0"}));
    EXPECT_FALSE(reg.DeleteValue("Y7"));
    EXPECT_EQ(reg.GetErrorCode(), 3);
    EXPECT_TRUE(reg.DeleteValue("y1"));
    EXPECT_EQ(reg.GetErrorCode(), 0);

    // With no section, the keys directly below the area are listed. Empty is among them because
    // ReadValueNames created it, while PROGRAM from SetUp is absent since nothing was read or
    // written there.
    reg.Section = "";
    reg.ReadSubKeys(list);
    EXPECT_EQ(list, (std::vector<std::string>{"Empty", "YEARS"}));
}

TEST_F(RegStore, EraseSectionKeepsOrDeletesTheSectionKey) {
    reg.Section = "CoList";
    reg.WriteString("Own", "1");
    reg.Section = "CoList\\Cols";
    reg.WriteString("C0", "a");
    reg.Section = "CoList\\Cols\\Deep";
    reg.WriteString("D", "b");
    reg.Section = "CoList\\Widths";
    reg.WriteString("W", "c");
    for (int i = 0; i < 20; ++i) { // enough nested keys that the walk's list must grow while walked
        reg.Section = "CoList\\Many\\K" + std::to_string(i) + "\\X";
        reg.WriteString("V", "d");
    }

    reg.Section = "CoList";
    // False clears the keys below the section but keeps its own values, so Own is still 1. True
    // removes the section key as well, and gives code 4 when the section never existed.
    reg.EraseSection(false);
    EXPECT_EQ(reg.GetErrorCode(), 0);
    std::vector<std::string> list;
    reg.ReadSubKeys(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(reg.ReadString("Own", ""), "1");

    reg.EraseSection(true);
    EXPECT_EQ(reg.GetErrorCode(), 0);
    EXPECT_FALSE(reg.Hive().keyExists(RegRoot::CurrentUser, std::string(settings::kInitializationKey) + "\\CoList"));
    reg.Section = "NeverThere";
    reg.EraseSection(true);
    EXPECT_EQ(reg.GetErrorCode(), 4);
}

TEST_F(RegStore, MissingAreaOrSectionIsReported) {
    // Messages are scripted before the calls that show them, here one for the read and one for the
    // write.
    messages.expect("Bitte Area und Section angeben.");
    messages.expect("Bitte Area und Section angeben.");
    reg.Section = "";
    EXPECT_EQ(reg.ReadString("X", "d"), "d");
    reg.WriteString("X", "v"); // needs a section too
    reg.SetArea("");
    messages.expect("Bitte Area und Section angeben.");
    std::vector<std::string> list;
    reg.ReadValueNames(list);
    EXPECT_EQ(messages.shown.size(), 3u);
    EXPECT_EQ(messages.shown[0].kind, -1);
}

TEST_F(RegStore, AGroupOfWritesIsOneTransaction) {
    reg.WriteString("A", "old");
    try {
        TSettingsStore::Update group(reg);
        reg.WriteString("A", "new");
        reg.WriteString("B", "new");
        // Leaving the block by exception undoes the whole group: A is old again and B is gone.
        // Leaving it normally keeps the writes.
        throw std::runtime_error("save failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(reg.ReadString("A", ""), "old");
    EXPECT_EQ(reg.ReadString("B", "none"), "none");
    {
        TSettingsStore::Update group(reg);
        reg.WriteString("A", "new");
        EXPECT_EQ(reg.Hive().depth(), 1);
    }
    EXPECT_EQ(reg.Hive().depth(), 0);
    EXPECT_EQ(reg.ReadString("A", ""), "new");
}

namespace {

class IniStore : public ::testing::Test {
protected:
    test::TempDirs dirs;
    test::ScriptedMessages messages;
    TTheIniFile ini{&messages};
    fs::path file = dirs.data / "export.ini";
    // Name and location come first because SetOpen acts on them, and setting another name later
    // closes the file.
    void openOn(const fs::path& f) {
        ini.SetIniFileName(f.string());
        ini.SetIniLocation(loUser);
        ini.SetOpen(true);
        ini.Section = "PROGRAM";
    }
    void TearDown() override { EXPECT_TRUE(messages.done()); }
};

} // namespace

TEST_F(IniStore, OpeningAMissingFileLeavesNothingUntilTheFirstChangeIsSaved) {
    openOn(file);
    EXPECT_EQ(ini.GetErrorCode(), 2);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ini.ReadString("X", "d"), "d");
    EXPECT_EQ(ini.GetErrorCode(), -1);
    // Closing without a change writes nothing, so a mere look at a missing file does not create
    // it.
    ini.SetOpen(false);
    EXPECT_FALSE(fs::exists(file));

    ini.SetOpen(true);
    ini.WriteString("X", "1");
    EXPECT_FALSE(fs::exists(file)); // written once, when flushed or closed
    ini.Section = "Other";
    ini.WriteString("Y", "2");
    // The close saves the pending changes of both sections together.
    ini.SetIniFileName("other.ini"); // closes
    EXPECT_FALSE(ini.GetOpen());
    auto doc = IniDocument::load(file);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->text(), "[PROGRAM]\nX=1\n\n[Other]\nY=2\n");
}

TEST_F(IniStore, ReadOnlyFileIsMadeWritable) {
    fs::permissions(file.parent_path(), fs::perms(0755)); // not shared with the group, whatever the umask
    std::ofstream(file) << "[PROGRAM]\nA=1\n";
    ::chmod(file.c_str(), 0444);
    openOn(file);
    EXPECT_EQ(ini.GetErrorCode(), 0);
    // Opening alone has already set the owner's write bit, before any value is written.
    struct stat st{};
    ::stat(file.c_str(), &st);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    ini.WriteString("A", "2");
    EXPECT_TRUE(ini.Flush());
    EXPECT_EQ(IniDocument::load(file)->value("PROGRAM", "A"), "2");
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // writable, and the user's alone
}

TEST_F(IniStore, ReadsOfTypedValues) {
    std::ofstream(file) << "[PROGRAM]\nZero=0\nEmpty=\nText=abc\nNum=12\nReal=0.125\nOne=1\nTwo=2\nYes=YES\n";
    openOn(file);
    // The codes depend on the method. A missing value is -1 for integer and bool but -3 for float;
    // the text abc is -2 for integer, -3 for float and 0 for bool. A stored 0 makes ReadFloat
    // return its default 2.5, still with code 0.
    struct Case { const char* name; int intResult, intCode; double floatResult; int floatCode; bool boolResult; int boolCode; };
    const Case cases[] = {
        {"Missing", 99, -1, 2.5, -3, true, -1},
        {"Zero", 0, 0, 2.5, 0, false, 0},
        {"Empty", 99, -2, 2.5, 0, true, 0},
        {"Text", 99, -2, 2.5, -3, true, 0},
        {"Num", 12, 0, 12, 0, false, 0},
        {"Real", 99, -2, 0.125, 0, true, 0},
        {"One", 1, 0, 1, 0, true, 0},
        {"Two", 2, 0, 2, 0, false, 0},
        {"Yes", 99, -2, 2.5, -3, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ini.ReadInteger(c.name, 99), c.intResult);
        EXPECT_EQ(ini.GetErrorCode(), c.intCode);
        EXPECT_DOUBLE_EQ(ini.ReadFloat(c.name, 2.5), c.floatResult);
        EXPECT_EQ(ini.GetErrorCode(), c.floatCode);
        EXPECT_EQ(ini.ReadBool(c.name, true), c.boolResult);
        EXPECT_EQ(ini.GetErrorCode(), c.boolCode);
    }
    EXPECT_EQ(ini.ReadString("", "d"), "");
}

TEST_F(IniStore, SectionReads) {
    std::ofstream(file) << "[S]\na=1\nb=x=y\n[Empty]\n";
    openOn(file);
    ini.Section = "s";
    std::vector<std::string> list;
    // True lists bare values, false name=value pairs. Only the first equals sign separates, so
    // b=x=y has the value x=y.
    ini.ReadSectionValues(list, true);
    EXPECT_EQ(list, (std::vector<std::string>{"1", "x=y"}));
    ini.ReadSectionValues(list, false);
    EXPECT_EQ(list, (std::vector<std::string>{"a=1", "b=x=y"}));
    ini.ReadSection(list);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
    ini.Section = "Empty";
    ini.ReadSection(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(ini.GetErrorCode(), -1);
    ini.Section = "S";
    ini.EraseSection();
    ini.ReadSection(list);
    EXPECT_EQ(ini.GetErrorCode(), -1);
}

TEST_F(IniStore, ANameThatWouldNotReadBackIsReportedNotWritten) {
    openOn(file);
    // Written out, the line would be A=B=v and read back as name A with value B=v, so the write is
    // dropped. The next good write sets the code back to 0.
    ini.WriteString("A=B", "v");
    EXPECT_EQ(ini.GetErrorCode(), TTheIniFile::kWriteDropped);
    ini.WriteString("A", "v");
    EXPECT_EQ(ini.GetErrorCode(), 0);
    EXPECT_EQ(ini.ReadString("A", "d"), "v");
}

TEST_F(IniStore, FailedOpenIsANullDocument) {
    // The parent folder is missing, so the open fails with code 3, yet GetOpen stays true. Reads
    // then act as if the value were missing, changes are dropped with their own code, and closing
    // does not create the folder.
    fs::path nowhere = dirs.data / "no-such-folder" / "x.ini";
    openOn(nowhere);
    EXPECT_EQ(ini.GetErrorCode(), 3);
    EXPECT_TRUE(ini.GetOpen());
    EXPECT_EQ(ini.ReadString("A", "d"), "d");
    EXPECT_EQ(ini.GetErrorCode(), -1);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("A", 1.5), 1.5);
    EXPECT_EQ(ini.GetErrorCode(), -3);
    ini.WriteString("A", "v");
    EXPECT_EQ(ini.GetErrorCode(), TTheIniFile::kWriteDropped);
    ini.EraseSection();
    EXPECT_EQ(ini.GetErrorCode(), TTheIniFile::kWriteDropped);
    ini.SetOpen(false);
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
}

TEST_F(IniStore, NeedsAnOpenFileAndASection) {
    // The first message comes from reading before any file is open, the second from an empty
    // section on an open file; both have the same text.
    messages.expect("Bitte Dateiname angeben.");
    ini.Section = "S";
    EXPECT_EQ(ini.ReadInteger("A", 5), 5);
    openOn(file);
    ini.Section = "";
    messages.expect("Bitte Dateiname angeben.");
    ini.WriteString("A", "1");
    EXPECT_EQ(messages.shown.size(), 2u);
}

TEST_F(IniStore, LocationsAndDefFilePath) {
    ini.SetDefFilePath(dirs.data.string());
    EXPECT_EQ(ini.GetDefFilePath(), dirs.data.string() + "/");
    std::ofstream(dirs.data / "KM-USER.INI") << "[S]\nk=v\n";
    // The file is found without regard to case, and FullPath reports the name as it is on disk.
    ini.SetIniFileName("km-user.ini");
    ini.SetIniLocation(loDefUser);
    ini.SetOpen(true);
    ini.Section = "S";
    EXPECT_EQ(ini.ReadString("k", ""), "v");
    EXPECT_EQ(ini.FullPath(), dirs.data / "KM-USER.INI");

    // The program folder is never written: a changed shipped file goes to the data folder.
    fs::path prog = dirs.root / "prog";
    fs::create_directories(prog);
    ::setenv("KALMORA_PROGRAM_DIR", prog.c_str(), 1);
    std::ofstream(prog / "Provider.ini") << "[P]\nname=shipped\n";
    // This folder does not exist yet, so the first open falls back to the shipped file. Saving
    // creates the folder and the changed copy, which then wins over the shipped one on reopening.
    ini.DataFolder = dirs.data / "Kalmora";
    ini.SetIniFileName("Provider.ini");
    ini.SetIniLocation(loProgDir);
    ini.SetOpen(true);
    ini.Section = "P";
    EXPECT_EQ(ini.ReadString("name", ""), "shipped");
    ini.WriteString("name", "own");
    ini.SetOpen(false);
    EXPECT_EQ(IniDocument::load(prog / "Provider.ini")->value("P", "name"), "shipped");
    EXPECT_EQ(IniDocument::load(dirs.data / "Kalmora" / "Provider.ini")->value("P", "name"), "own");
    ini.SetOpen(true);
    EXPECT_EQ(ini.ReadString("name", ""), "own");
    ::unsetenv("KALMORA_PROGRAM_DIR");
}

// Both stores behave alike through the common interface.
TEST(SettingsStores, SameOperationsThroughTheInterface) {
    test::TempDirs dirs;
    TTheRegIniFile reg;
    reg.SetArea(settings::kInitializationKey);
    TTheIniFile ini;
    ini.SetIniFileName((dirs.data / "s.ini").string());
    ini.SetOpen(true);
    // The casts give the list one element type; &reg and &ini are different pointer types, and the
    // loop would not compile without them.
    for (TSettingsStore* s : {static_cast<TSettingsStore*>(&reg), static_cast<TSettingsStore*>(&ini)}) {
        SCOPED_TRACE(s->IsRegistry() ? "registry" : "ini");
        s->Section = "EVENTS";
        {
            TSettingsStore::Update group(*s);
            s->WriteBool("EVENT0ACTIVE", true);
            s->WriteInteger("EVENT0VALUE", 300);
            s->WriteFloat("LastUpdate", 46000.5);
            s->WriteString("EVENT0FILENAME", "ding.wav");
        }
        EXPECT_TRUE(s->Flush());
        EXPECT_TRUE(s->ReadBool("event0active", false));
        EXPECT_EQ(s->ReadInteger("EVENT0VALUE", 0), 300);
        EXPECT_DOUBLE_EQ(s->ReadFloat("LastUpdate", 0), 46000.5);
        EXPECT_EQ(s->ReadString("EVENT0FILENAME", ""), "ding.wav");
        s->ReadString("Nope", "");
        EXPECT_TRUE(s->ValueMissing());
        std::vector<std::string> names;
        s->ReadNames(names);
        EXPECT_EQ(names, (std::vector<std::string>{"EVENT0ACTIVE", "EVENT0VALUE", "LastUpdate", "EVENT0FILENAME"}));
        // Erasing empties the section but leaves it usable, as the next write shows.
        s->EraseSection();
        s->ReadNames(names);
        EXPECT_TRUE(names.empty());
        s->WriteString("again", "1");
        EXPECT_EQ(s->ReadString("AGAIN", ""), "1");
    }
}
